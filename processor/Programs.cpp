// The 12 programs with their channels A and B: defaults, the program switch, the channel switch and
// copy, the path accessors, and the guard that keeps bulk changes and the parameter listener from
// writing the same channel at once.
#include "processor/ChannelWriteScope.h"
#include "processor/FadedSuspension.h"

#include <cmath>

using gt::kNumParameters;

namespace
{
constexpr const char* kDefaultPresetPath = "800 Rhythm Main.vtsp";

bool validProgram(int index)
{
    return index >= 0 && index < gt::kNumPrograms;
}

bool validChannel(int channel)
{
    return channel == 0 || channel == 1;
}

} // namespace

// What a parameter object holds after setValue(raw): a switch keeps the raw value, the others snap
// it to their range.
float GlimmerhausenTessarynAudioProcessor::heldValueOf(int index, float raw) const
{
    if (gt::parameterTable()[static_cast<size_t>(index)].kind == gt::ParameterKind::Switch)
        return raw;
    const auto* ranged =
        static_cast<const juce::RangedAudioParameter*>(parameters_[static_cast<size_t>(index)]);
    return ranged->convertTo0to1(ranged->convertFrom0to1(raw));
}

// With the guard held. Two threads may set one parameter at once; the object then holds the later
// value, but the listener calls can store out of order. A listener call whose value the object no
// longer holds stores the object's current value instead, so the last store is always the newest.
float GlimmerhausenTessarynAudioProcessor::liveValueToStore(int index, float value,
                                                            const float* listenerRaw) const
{
    if (listenerRaw == nullptr)
        return value;
    const float now = parameters_[static_cast<size_t>(index)]->getValue();
    if (now == heldValueOf(index, *listenerRaw))
        return value;
    const float current = sanitise(index, now);
    return std::isnan(current) ? value : current;
}

void GlimmerhausenTessarynAudioProcessor::storeLiveValue(int index, float value, const float* listenerRaw)
{
    auto store = [&]
    {
        programs_[static_cast<size_t>(currentProgram_.load())]
            .active()
            .values[static_cast<size_t>(index)]
            .store(liveValueToStore(index, value, listenerRaw));
    };
    if (channelWriter_.load() == std::this_thread::get_id())
    {
        store();
        return;
    }
    if (channelWriteMutex_.try_lock())
    {
        store();
        drainPendingChannelWrites();
        channelWriteMutex_.unlock();
        drainPendingAfterUnlock();
        return;
    }
    // A bulk change holds the channels: leave the value to its end. The mark comes before the second
    // try, so either that try or the holder's check after unlocking sees it.
    pendingChannelWrites_.fetch_or(std::uint64_t{1} << index);
    if (channelWriteMutex_.try_lock())
    {
        drainPendingChannelWrites();
        channelWriteMutex_.unlock();
        drainPendingAfterUnlock();
    }
}

// A listener on another thread may have marked its parameter while this one held the guard, after
// this one's drain, and failed its own second try: whoever unlocks looks once more.
void GlimmerhausenTessarynAudioProcessor::drainPendingAfterUnlock()
{
    while (pendingChannelWrites_.load() != 0 && channelWriteMutex_.try_lock())
    {
        drainPendingChannelWrites();
        channelWriteMutex_.unlock();
    }
}

// Called with the guard held: the live channel takes the current value of every marked parameter.
void GlimmerhausenTessarynAudioProcessor::drainPendingChannelWrites()
{
    std::uint64_t pending = pendingChannelWrites_.exchange(0);
    auto& channel = programs_[static_cast<size_t>(currentProgram_.load())].active();
    for (int i = 0; pending != 0; ++i, pending >>= 1)
    {
        if ((pending & 1u) == 0)
            continue;
        const float v = sanitise(i, parameters_[static_cast<size_t>(i)]->getValue());
        if (!std::isnan(v))
            channel.values[static_cast<size_t>(i)].store(v);
    }
}

void GlimmerhausenTessarynAudioProcessor::initialisePrograms()
{
    ChannelWriteScope guard(*this);
    currentProgram_.store(0);
    for (auto& program : programs_)
    {
        program.activeChannel.store(0);
        for (auto& channel : program.channels)
        {
            channel.presetPath = kDefaultPresetPath;
            for (int i = 0; i < kNumParameters; ++i)
                channel.values[static_cast<size_t>(i)].store(
                    parameterInfos_[static_cast<size_t>(i)].normalisedDefault());
            for (size_t t = 0; t < textParameterInfos_.size(); ++t)
                channel.texts[t] = textParameterInfos_[t].defaultValue;
        }
    }
    // Plain setValue: neither the listener nor the host hears of it.
    for (int i = 0; i < kNumParameters; ++i)
        parameters_[static_cast<size_t>(i)]->setValue(
            parameterInfos_[static_cast<size_t>(i)].normalisedDefault());
    for (size_t t = 0; t < textParameterInfos_.size(); ++t)
        currentTextValues_[t] = textParameterInfos_[t].defaultValue;
}

void GlimmerhausenTessarynAudioProcessor::setCurrentProgram(int index)
{
    if (!validProgram(index))
        return;
    {
        ChannelWriteScope guard(*this);
        currentProgram_.store(index);
        FadedSuspension suspended(*this);
        moduleUpdatesEnabled_.store(false);
        auto& channel = programs_[static_cast<size_t>(index)].active();
        // Locked parameters too: a program brings its own input channel.
        for (int i = 0; i < kNumParameters; ++i)
            setParameterValueNotifyingHost(i, channel.values[static_cast<size_t>(i)].load());
        for (int t = 0; t < getNumTextParameters(); ++t)
            setTextParameter(t, channel.texts[static_cast<size_t>(t)]);
        applyAllParametersIfPrepared();
    }
    refreshAllControls_.store(true);
    refreshChannelButton_.store(true);
    refreshPresetName_.store(true);
    // On the message thread the changes above reached the host one by one as edits. From any other
    // thread (a host choosing the program through its program parameter with the editor closed) they
    // reach it as the plug-in's own value changes with the next audio block, on the host's audio
    // thread. They are not announced again from the message thread: that thread is not one the host
    // knows while no editor is open, and an edit sent from it would come back to the processor after a
    // host's own later change and overwrite it.
    if (juce::MessageManager::existsAndIsCurrentThread())
        updateHostDisplay(ChangeDetails().withProgramChanged(true));
}

// The host lists each program under the file name of its active channel's preset. Presets saved on
// Windows keep backslashes in their stored path, so both separators end a folder name here.
const juce::String GlimmerhausenTessarynAudioProcessor::getProgramName(int index)
{
    if (!validProgram(index))
        return {};
    const auto& program = programs_[static_cast<size_t>(index)];
    const juce::String path = program.channels[program.activeChannel.load() == 1 ? 1 : 0].presetPath;
    const int slash = juce::jmax(path.lastIndexOfChar('/'), path.lastIndexOfChar('\\'));
    const juce::String file = path.substring(slash + 1);
    const int dot = file.lastIndexOfChar('.');
    return dot > 0 ? file.substring(0, dot) : file;
}

void GlimmerhausenTessarynAudioProcessor::copyChannel(int from, int to)
{
    if (!validChannel(from) || !validChannel(to) || from == to)
        return;
    ChannelWriteScope guard(*this);
    auto& program = programs_[static_cast<size_t>(currentProgram_.load())];
    auto& source = program.channels[static_cast<size_t>(from)];
    auto& target = program.channels[static_cast<size_t>(to)];
    for (int i = 0; i < kNumParameters; ++i)
        target.values[static_cast<size_t>(i)].store(source.values[static_cast<size_t>(i)].load());
    target.texts = source.texts;
}

// The editor's A/B button: the newly active channel's values become the live ones, except that a
// locked parameter keeps its live value (and the new channel its stored one).
void GlimmerhausenTessarynAudioProcessor::switchChannel(int channel)
{
    if (!validChannel(channel))
        return;
    ChannelWriteScope guard(*this);
    programs_[static_cast<size_t>(currentProgram_.load())].activeChannel.store(channel);
    FadedSuspension suspended(*this);
    moduleUpdatesEnabled_.store(false);
    for (int i = 0; i < kNumParameters; ++i)
        if (!isStaticParameterLocked(parameterInfos_[static_cast<size_t>(i)].name))
            setParameterValueNotifyingHost(i, getParameterValue(i));
    for (int t = 0; t < getNumTextParameters(); ++t)
        setTextParameter(t, getTextParameter(t));
    applyAllParametersIfPrepared();
}

juce::String GlimmerhausenTessarynAudioProcessor::getPresetPath(int channel)
{
    if (!validChannel(channel))
        return {};
    return programs_[static_cast<size_t>(currentProgram_.load())]
        .channels[static_cast<size_t>(channel)]
        .presetPath;
}

juce::String GlimmerhausenTessarynAudioProcessor::getCurrentPresetPath()
{
    return programs_[static_cast<size_t>(currentProgram_.load())].active().presetPath;
}

void GlimmerhausenTessarynAudioProcessor::setCurrentPresetPath(const juce::String& path)
{
    ChannelWriteScope guard(*this);
    programs_[static_cast<size_t>(currentProgram_.load())].active().presetPath = path;
}

juce::String GlimmerhausenTessarynAudioProcessor::getCurrentIrPath()
{
    ChannelWriteScope guard(*this);
    return programs_[static_cast<size_t>(currentProgram_.load())].active().texts[0];
}

void GlimmerhausenTessarynAudioProcessor::setCurrentIrPath(const juce::String& path)
{
    // setTextParameter stores the path in the live channel, unless the loader could not take it.
    setTextParameter(0, path);
}

void GlimmerhausenTessarynAudioProcessor::applyAllParametersIfPrepared()
{
    if (!prepared_.load(std::memory_order_acquire))
        return;
    for (auto* flag : {&refreshCabinetA_, &refreshCabinetB_, &refreshCabinetLayout_, &refreshMicrophoneA_,
                       &refreshMicrophoneB_, &refreshIrPath_, &refreshAllControls_})
        flag->store(true);
    applyAllParameters(false);
}

juce::File GlimmerhausenTessarynAudioProcessor::getPresetFolder()
{
    return juce::File::getSpecialLocation(juce::File::userDocumentsDirectory)
        .getChildFile("Velmor")
        .getChildFile("Presets")
        .getChildFile("GlimmerhausenTessaryn");
}
