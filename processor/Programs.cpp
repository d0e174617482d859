// The 12 programs with their channels A and B: defaults, the program switch, the channel switch and
// copy, the path accessors, and the record of bulk changes with the worker's part of them. The thread
// rule is at the top of ProgramState.h.
#include "processor/FadedSuspension.h"
#include "processor/HostUiCall.h"
#include "processor/RecordToken.h"

#include "dsp/RampLength.h"
#include "modules/FollowUpThreads.h"

#include <cmath>
#include <cstring>
#include <thread>

using gt::kNumParameters;
namespace param = gt::param;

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

// A store into a slot that raced a bulk change is repeated at most this often; past it, the change
// that raced it stores last anyway.
constexpr int kMaxSyncRounds = 64;
} // namespace

bool GlimmerhausenTessarynAudioProcessor::onAudioThread() noexcept
{
    return InsideCallbackMark::isActive() || (RunsCallbackMark::isActive() && !gt::HostUiCall::isActive());
}

bool GlimmerhausenTessarynAudioProcessor::tryTakeRecordToken(bool recordRuns) noexcept
{
    bool expected = false;
    if (!recordToken_.compare_exchange_strong(expected, true))
        return false;
    if (recordRuns)
        recordSeq_.fetch_add(1);
    return true;
}

// The message thread outside the audio callback: the one thread on which a bulk change tells the
// host at once and waits for its module work.
bool GlimmerhausenTessarynAudioProcessor::onMessageThread() const noexcept
{
    return !InsideCallbackMark::isActive() && gt::isMessageThread();
}

void GlimmerhausenTessarynAudioProcessor::releaseRecordToken(bool recordRuns)
{
    if (recordRuns)
        recordSeq_.fetch_add(1);
    recordToken_.store(false);
    gt::wake(recordSeq_);
    gt::wake(recordToken_);
    // A request left while the token was held is recorded by whoever holds it next; look once more
    // so it does not wait for the worker.
    serveLeftRequests();
}

// Records the program and channel switches other threads left while the token was taken. Runs
// wherever the token is released and on the worker; lock-free like the records themselves.
void GlimmerhausenTessarynAudioProcessor::serveLeftRequests()
{
    while (leftProgram_.load() >= 0 || leftChannel_.load() >= 0)
    {
        if (!tryTakeRecordToken())
            return; // the holder serves them when it releases the token
        const bool tellNow = onMessageThread();
        const int program = leftProgram_.exchange(-1);
        if (validProgram(program))
            recordProgram(program, tellNow);
        const int channel = leftChannel_.exchange(-1);
        if (validChannel(channel))
            recordChannel(channel, tellNow);
        recordSeq_.fetch_add(1);
        recordToken_.store(false);
        gt::wake(recordSeq_);
        gt::wake(recordToken_);
        if (validProgram(program) || validChannel(channel))
            handBulkChangeOver(false);
    }
}

gt::ChannelState& GlimmerhausenTessarynAudioProcessor::liveChannel() noexcept
{
    const int slot = liveSlot_.load();
    return programs_[static_cast<size_t>(slot >> 1)].channels[static_cast<size_t>(slot & 1)];
}

// What a parameter object holds after setValue(raw): a switch reads back on at 0.5 and above, the
// others snap the value to their range.
float GlimmerhausenTessarynAudioProcessor::heldValueOf(int index, float raw) const noexcept
{
    if (gt::parameterTable()[static_cast<size_t>(index)].kind == gt::ParameterKind::Switch)
        return raw >= 0.5f ? 1.0f : 0.0f;
    const auto* ranged =
        static_cast<const juce::RangedAudioParameter*>(parameters_[static_cast<size_t>(index)]);
    return ranged->convertTo0to1(ranged->convertFrom0to1(raw));
}

// The live channel takes the parameter object's value: the value the change was made with when the
// object still holds it (a choice stored as k / (steps + 1e-6) stays so), else the object's own.
// A bulk change may move the live channel or set the object meanwhile: the store is repeated until
// the slot it went to is still live and the object still holds what was stored, so the last store
// for a parameter is always its newest value.
void GlimmerhausenTessarynAudioProcessor::syncLiveValue(int index, float madeWith) noexcept
{
    auto* object = parameters_[static_cast<size_t>(index)];
    for (int round = 0; round < kMaxSyncRounds; ++round)
    {
        const int slot = liveSlot_.load();
        const float raw = object->getValue();
        auto& stored = programs_[static_cast<size_t>(slot >> 1)]
                           .channels[static_cast<size_t>(slot & 1)]
                           .values[static_cast<size_t>(index)];
        float v = sanitise(index, madeWith);
        if (std::isnan(v) || heldValueOf(index, v) != raw)
        {
            const float current = stored.load();
            v = heldValueOf(index, current) == raw ? current : sanitise(index, raw);
        }
        if (std::isnan(v))
            return;
        stored.store(v);
        if (liveSlot_.load() == slot && object->getValue() == raw)
            return;
    }
}

// With the token held: the object and the live channel take the value; the host hears of it now
// (message thread) or from the worker. A record of many values gathers their notices in `notices`
// and hands them to the worker at once.
void GlimmerhausenTessarynAudioProcessor::recordValue(int index, float value, bool tellHostNow,
                                                      std::uint64_t* notices) noexcept
{
    auto* object = parameters_[static_cast<size_t>(index)];
    object->setValue(value);
    syncLiveValue(index, value);
    if (tellHostNow)
    {
        const TellingHostMark telling;
        object->sendValueChangedMessageToListeners(object->getValue());
    }
    else if (notices != nullptr)
    {
        *notices |= std::uint64_t{1} << index;
    }
    else
    {
        hostNotices_.fetch_or(std::uint64_t{1} << index);
    }
}

// With the token held: the program's active channel becomes live and the objects take its values;
// locked parameters too: a program brings its own input channel.
void GlimmerhausenTessarynAudioProcessor::recordProgram(int index, bool tellHostNow) noexcept
{
    auto& program = programs_[static_cast<size_t>(index)];
    const int channel = program.activeChannel.load() == 1 ? 1 : 0;
    currentProgram_.store(index);
    liveSlot_.store(index * 2 + channel);
    recordChannelValues(program.channels[static_cast<size_t>(channel)], tellHostNow, false);
    refreshAllControls_.store(true);
    refreshChannelButton_.store(true);
    refreshPresetName_.store(true);
}

// With the token held: the channel becomes live and the objects take its values, except that a
// locked parameter keeps its live value (and the channel its stored one).
void GlimmerhausenTessarynAudioProcessor::recordChannel(int channel, bool tellHostNow) noexcept
{
    const int program = currentProgram_.load();
    auto& state = programs_[static_cast<size_t>(program)];
    state.activeChannel.store(channel);
    liveSlot_.store(program * 2 + channel);
    recordChannelValues(state.channels[static_cast<size_t>(channel)], tellHostNow, true);
}

// With the token held: the objects take a channel's values (with keepLocked, not the locked
// parameters'). The host's notices of them reach the worker in one step.
void GlimmerhausenTessarynAudioProcessor::recordChannelValues(const gt::ChannelState& incoming,
                                                              bool tellHostNow, bool keepLocked) noexcept
{
    std::uint64_t notices = 0;
    for (int i = 0; i < kNumParameters; ++i)
        if (!keepLocked || !isStaticParameterLocked(parameterInfos_[static_cast<size_t>(i)].name))
            recordValue(i, incoming.values[static_cast<size_t>(i)].load(), tellHostNow, &notices);
    if (notices != 0)
        hostNotices_.fetch_or(notices);
}

// After a record: the module work goes to the worker. The message thread waits for it, so the
// editor and the host see the change complete when the call returns; any other thread returns. In
// real time the worker prepares the change while the old state plays on, then fades out, commits
// and fades in; in an offline render the output starts fading out at the next block (the worker
// releases the fade once it has applied the change). Lock-free and allocation-free up to the
// wait, so the audio thread may call it.
void GlimmerhausenTessarynAudioProcessor::handBulkChangeOver(bool waitForWorker)
{
    bulkInFlight_.fetch_add(1);
    if (!waitForWorker && isNonRealtime())
    {
        switchFade_.hold();
        bulkFadeHolds_.fetch_add(1);
    }
    jobs_.fetch_or(kJobApply);
    followUps_.request();
    if (waitForWorker)
        followUps_.waitForPending();
}

void GlimmerhausenTessarynAudioProcessor::initialisePrograms()
{
    currentProgram_.store(0);
    liveSlot_.store(0);
    {
        const std::lock_guard<std::mutex> lock(textLock_);
        for (auto& program : programs_)
        {
            program.activeChannel.store(0);
            for (auto& channel : program.channels)
            {
                channel.presetPath = kDefaultPresetPath;
                for (size_t t = 0; t < textParameterInfos_.size(); ++t)
                    channel.texts[t] = textParameterInfos_[t].defaultValue;
            }
        }
    }
    for (auto& program : programs_)
        for (auto& channel : program.channels)
            for (int i = 0; i < kNumParameters; ++i)
                channel.values[static_cast<size_t>(i)].store(
                    parameterInfos_[static_cast<size_t>(i)].normalisedDefault());
    // Plain setValue: neither the listener nor the host hears of it.
    for (int i = 0; i < kNumParameters; ++i)
        parameters_[static_cast<size_t>(i)]->setValue(
            parameterInfos_[static_cast<size_t>(i)].normalisedDefault());
}

void GlimmerhausenTessarynAudioProcessor::setCurrentProgram(int index)
{
    if (!validProgram(index))
        return;
    const bool messageThread = onMessageThread();
    // A program the host picks through the plug-in's controller, on its own thread, is told to the
    // host there and then (HostUiCall.h); its module work goes to the worker all the same.
    const bool tellHostNow = messageThread || (!InsideCallbackMark::isActive() && gt::HostUiCall::isActive());
    {
        const FadedSuspension faded(*this, messageThread);
        {
            RecordToken token(*this, tellHostNow);
            if (!token.held())
            {
                // Another thread is recording: it (or the worker) records this one right after.
                leftProgram_.store(index);
                leftChannel_.store(-1);
                followUps_.request();
                return;
            }
            recordProgram(index, tellHostNow);
        }
        handBulkChangeOver(faded.waitsForWorker());
    }
    // On the message thread the changes above reached the host one by one as edits; in a call through
    // the controller the wrapper tells the host of them as a change of all values when the call ends
    // (HostUiCall.h). From any other thread they reach it as the plug-in's own value changes,
    // sent by the worker, with the next audio block. They are not announced again from the message
    // thread: that thread is not one the host knows while no editor is open, and an edit sent from it
    // would come back to the processor after a host's own later change and overwrite it. The host
    // knows the program it picked through the controller already.
    if (messageThread)
        updateHostDisplay(ChangeDetails().withProgramChanged(true));
}

// The host lists each program under the file name of its active channel's preset. Presets saved on
// Windows keep backslashes in their stored path, so both separators end a folder name here.
const juce::String GlimmerhausenTessarynAudioProcessor::getProgramName(int index)
{
    if (!validProgram(index))
        return {};
    const auto& program = programs_[static_cast<size_t>(index)];
    const juce::String path =
        copyText(program.channels[program.activeChannel.load() == 1 ? 1 : 0].presetPath);
    const int slash = juce::jmax(path.lastIndexOfChar('/'), path.lastIndexOfChar('\\'));
    const juce::String file = path.substring(slash + 1);
    const int dot = file.lastIndexOfChar('.');
    return dot > 0 ? file.substring(0, dot) : file;
}

juce::String GlimmerhausenTessarynAudioProcessor::copyText(const juce::String& text) const
{
    const std::lock_guard<std::mutex> lock(textLock_);
    return text;
}

void GlimmerhausenTessarynAudioProcessor::copyChannel(int from, int to)
{
    if (!validChannel(from) || !validChannel(to) || from == to)
        return;
    RecordToken token(*this, true);
    auto& program = programs_[static_cast<size_t>(currentProgram_.load())];
    auto& source = program.channels[static_cast<size_t>(from)];
    auto& target = program.channels[static_cast<size_t>(to)];
    for (int i = 0; i < kNumParameters; ++i)
        target.values[static_cast<size_t>(i)].store(source.values[static_cast<size_t>(i)].load());
    const std::lock_guard<std::mutex> lock(textLock_);
    target.texts = source.texts;
}

// The editor's A/B button: the newly active channel's values become the live ones, except that a
// locked parameter keeps its live value (and the new channel its stored one).
void GlimmerhausenTessarynAudioProcessor::switchChannel(int channel)
{
    if (!validChannel(channel))
        return;
    const bool messageThread = onMessageThread();
    const FadedSuspension faded(*this, messageThread);
    {
        RecordToken token(*this, messageThread);
        if (!token.held())
        {
            leftChannel_.store(channel);
            followUps_.request();
            return;
        }
        recordChannel(channel, messageThread);
    }
    handBulkChangeOver(faded.waitsForWorker());
}

juce::String GlimmerhausenTessarynAudioProcessor::getPresetPath(int channel)
{
    if (!validChannel(channel))
        return {};
    return copyText(programs_[static_cast<size_t>(currentProgram_.load())]
                        .channels[static_cast<size_t>(channel)]
                        .presetPath);
}

juce::String GlimmerhausenTessarynAudioProcessor::getCurrentPresetPath()
{
    return copyText(liveChannel().presetPath);
}

// With the record token (the editor's thread waits for it, as for a record): no program or channel
// switch moves the live channel between finding it and storing into it, which would leave the path
// in the channel just left.
void GlimmerhausenTessarynAudioProcessor::setCurrentPresetPath(const juce::String& path)
{
    const RecordToken token(*this, true, false);
    const std::lock_guard<std::mutex> lock(textLock_);
    liveChannel().presetPath = path;
}

juce::String GlimmerhausenTessarynAudioProcessor::getCurrentIrPath()
{
    return copyText(liveChannel().texts[0]);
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

// ---------------------------------------------------------------------------------------------
// The worker's part.

// Three reasons to hold follow-ups back, each with its own owner: no preparation yet (the worker's
// first one pushes every value; a pad moved before it must not let them through), a bulk change
// not yet applied (the worker's application pushes every value), and the editor's microphone pad
// setting both axes (the pad's gesture).
bool GlimmerhausenTessarynAudioProcessor::followUpsAllowed() const noexcept
{
    return moduleUpdatesEnabled_.load() && bulkInFlight_.load() == 0 &&
           prepared_.load(std::memory_order_acquire);
}

// A state load made from inside the audio callback: the bytes are copied into a buffer allocated up
// front and parsed by the worker. False when both buffers are busy or the state is too large for
// them (a host loads states on its own threads; this path only keeps the callback safe).
bool GlimmerhausenTessarynAudioProcessor::handStateBlobOver(const void* data, int sizeInBytes,
                                                            Bulk kind) noexcept
{
    if (data == nullptr || sizeInBytes <= 0 || static_cast<size_t>(sizeInBytes) > kHandedStateBytes)
        return false;
    for (auto& slot : handedStates_)
    {
        for (int from : {0, 2})
        {
            int expected = from;
            if (!slot.phase.compare_exchange_strong(expected, 1))
                continue;
            std::memcpy(slot.bytes.data(), data, static_cast<size_t>(sizeInBytes));
            slot.size.store(sizeInBytes);
            slot.kind.store(kind);
            slot.order.store(handedOrder_.fetch_add(1) + 1);
            slot.phase.store(2);
            followUps_.request();
            return true;
        }
    }
    return false;
}

// On the worker: handed states are parsed and recorded in the order they were handed over.
void GlimmerhausenTessarynAudioProcessor::serveHandedStateBlobs()
{
    for (;;)
    {
        HandedState* next = nullptr;
        for (auto& slot : handedStates_)
            if (slot.phase.load() == 2 && (next == nullptr || slot.order.load() < next->order.load()))
                next = &slot;
        if (next == nullptr)
            return;
        int expected = 2;
        if (!next->phase.compare_exchange_strong(expected, 3))
            continue;
        auto root = parsePatchBlock(next->bytes.data(), next->size.load());
        const Bulk kind = next->kind.load();
        next->phase.store(0);
        if (root != nullptr)
            recordState(*root, kind, false);
    }
}

// A state document from the host: recorded with the token held (the worker may wait for it), then
// its module work handed over like any bulk change.
void GlimmerhausenTessarynAudioProcessor::recordState(const juce::XmlElement& root, Bulk kind,
                                                      bool tellHostNow)
{
    {
        const FadedSuspension faded(*this, tellHostNow);
        {
            RecordToken token(*this, true);
            if (kind == Bulk::State)
                readHostState(root, tellHostNow);
            else if (!readCurrentProgramXml(root, tellHostNow))
                return;
        }
        handBulkChangeOver(faded.waitsForWorker());
    }
    if (tellHostNow)
        updateHostDisplay(ChangeDetails().withProgramChanged(true));
}

// On the worker: every value again to the modules. In real time the whole change is prepared while
// the old state plays on, and the audio thread commits it at one block start between the fades
// (applyBulkChangeInAudioTime), so that no other thread has to run while the output is silent.
// Otherwise (a change the audio thread cannot commit, a message-thread change offline) the output
// fades out first (unless a message-thread change already holds it silent), no block runs while the
// modules take the values, and processing resumes only once the cabinet and impulse responses the
// change rebuilds are staged (without them a block would play a cleared cabinet, then the response
// arriving at once). The next block after the last release fades in.
// Offline, the render's next block waits for this pass before it starts (waitForWorkersIfOffline),
// so no block could fade out meanwhile: the change is applied between blocks at once, the same
// sample in every run, rather than after waiting for a block that cannot come.
void GlimmerhausenTessarynAudioProcessor::applyBulkChange()
{
    const int covered = bulkInFlight_.load();
    const int recordHolds = bulkFadeHolds_.exchange(0);
    // The full push hands the modules every current value: the follow-ups left so far are covered
    // by it; those that arrive from here on run after it.
    deferredFollowUps_.store(0);
    bool done = false;
    if (fadedByCaller_.load() == 0 && !isNonRealtime() && prepared_.load(std::memory_order_acquire))
        done = applyBulkChangeInAudioTime();
    if (!done)
    {
        const std::uint32_t ticket = switchFade_.hold();
        if (fadedByCaller_.load() == 0 && !isNonRealtime())
            switchFade_.waitUntilSilent(ticket);
        suspendRequests_.fetch_add(1);
        while (blockActive_.load())
            blockActive_.wait(true);
        applyAllParametersIfPrepared();
        cabinet_.waitForPendingRebuilds();
        irLoader_.waitForPendingLoads();
        suspendRequests_.fetch_sub(1);
        switchFade_.release();
    }
    bulkInFlight_.fetch_sub(covered);
    for (int i = 0; i < recordHolds; ++i)
        switchFade_.release();
}

// On the worker, while the old state plays on: everything the change does that takes long or waits
// is done ahead, and the audio thread commits the rest at one block start. The amplifier model the
// change makes heard prepares its channel at its factor on its spare stages; the cabinet builds the
// response of the new settings and holds it staged; the values the small modules and the processor
// take are staged. Then the output fades out and the first block that starts silent commits it all
// and fades in; a new impulse-response path or resample setting is read and held staged the same way.
// False, with nothing changed, when the amplifier cannot prepare its channel this way.
bool GlimmerhausenTessarynAudioProcessor::applyBulkChangeInAudioTime()
{
    std::array<float, kNumParameters> values{};
    for (int i = 0; i < kNumParameters; ++i)
        values[static_cast<size_t>(i)] = currentValue(i);
    auto v = [&values](int i) { return gt::actedValue(i, values[static_cast<size_t>(i)]); };
    const juce::String irPath = copyText(liveChannel().texts[0]);
    const juce::String irSet = gt::isIrPathTooLong(irPath) ? juce::String() : irPath;
    irLoader_.waitForPendingLoads();
    const bool irReload = irLoader_.getTextParameter(0) != irSet ||
                          irLoader_.isAutoResampleOn() != (v(param::autoIrResampleOn) > 0.0f);

    const std::lock_guard<std::mutex> ampSwitch(ampSwitchMutex_);
    const int a =
        juce::jlimit(0, 2, static_cast<juce::AudioParameterChoice*>(parameters_[param::ampType])->getIndex());
    // Held until the change is committed: the model's own work waits meanwhile.
    auto ampLock = withAmpModel(a, [](auto& amp) { return amp.lockForBulkChange(); });
    auto& amp = *amps_[static_cast<size_t>(a)];
    sendParameter(amp, 0, v(param::ampOn));
    for (int k = 1; k <= 9; ++k)
        sendParameter(amp, k, v(9 + k));
    sendParameter(amp, 10, v(param::oversampling));
    if (!withAmpModel(a, [](auto& model) { return model.prepareReapply(); }))
        return false;

    cabinet_.holdResponse();
    sendCabinetParameters(values.data());
    cabinet_.rebuildHeld();
    if (irReload)
    {
        irLoader_.holdResponse();
        sendParameter(irLoader_, 0, v(param::autoIrResampleOn));
        irLoader_.setTextParameter(0, irSet);
        irLoader_.loadHeld();
    }

    bulkStage_.beginWrite();
    for (int i = 0; i < kNumParameters; ++i)
        stagedValues_[static_cast<size_t>(i)].store(values[static_cast<size_t>(i)],
                                                    std::memory_order_relaxed);
    stagedAmp_ = a;
    const std::uint32_t seen = switchFade_.committedCount();
    bulkStage_.publish();
    switchFade_.hold();
    if (switchFade_.waitUntilCommitted(seen) != gt::SwitchFade::Wait::Silent)
    {
        // No block runs (or none commits in time): the change is committed here, while none runs.
        suspendRequests_.fetch_add(1);
        while (blockActive_.load())
            blockActive_.wait(true);
        if (commitStagedBulkChange())
            switchFade_.release();
        suspendRequests_.fetch_sub(1);
    }
    const bool committed = bulkStage_.isCommitted();
    withAmpModel(a, [](auto& model) { return model.finishPreparedReapply(); });
    ampLock.unlock();
    bulkStage_.reset();
    if (!committed)
    {
        // Not reached in practice (a suspended commit only fails when a channel is busy with work
        // this lock keeps away); the change then goes the suspended way.
        cabinet_.releaseHeldResponse();
        irLoader_.releaseHeldResponse();
        switchFade_.release();
        return false;
    }
    for (auto* flag : {&refreshCabinetA_, &refreshCabinetB_, &refreshCabinetLayout_, &refreshMicrophoneA_,
                       &refreshMicrophoneB_, &refreshIrPath_, &refreshAllControls_})
        flag->store(true);
    // A value changed since it was staged reaches the modules now, its follow-up after this pass.
    for (int i = 0; i < kNumParameters; ++i)
        if (currentValue(i) != values[static_cast<size_t>(i)])
        {
            hearCurrentValue(i);
            sendToModules(i);
            deferredFollowUps_.fetch_or(std::uint64_t{1} << i, std::memory_order_acq_rel);
        }
    return true;
}

// The audio thread at a block start that begins silent (or the worker while no block runs): the
// staged bulk change is committed at once. No allocation, lock or wait; false (nothing changed)
// when the amplifier model cannot take its prepared set this block.
bool GlimmerhausenTessarynAudioProcessor::commitStagedBulkChange() noexcept
{
    if (!bulkStage_.tryBeginCommit())
        return false;
    const int a = stagedAmp_;
    if (!withAmpModel(a, [](auto& model) { return model.commitPreparedReapply(); }))
    {
        bulkStage_.abandonCommit();
        return false;
    }
    std::array<float, kNumParameters> values{};
    for (int i = 0; i < kNumParameters; ++i)
    {
        values[static_cast<size_t>(i)] =
            stagedValues_[static_cast<size_t>(i)].load(std::memory_order_relaxed);
        heard_[static_cast<size_t>(i)].store(values[static_cast<size_t>(i)], std::memory_order_relaxed);
    }
    applyLightParameters(values.data());
    ampFadeActive_ = false;
    ampFadeGain_ = 0.0f;
    ampFadeStep_ = 0.0f;
    activeAmp_ = targetAmp_ = a;
    requestedAmp_.store(a, std::memory_order_release);
    publishAmpState();
    cabinet_.restartWithHeldResponse();
    irLoader_.restart();
    bulkStage_.endCommit();
    return true;
}

// On the worker: the preparation the host asked for in prepareToPlay, while no block runs.
void GlimmerhausenTessarynAudioProcessor::prepareOnWorker()
{
    const double sampleRate = requestedRate_.load();
    const int samplesPerBlock = requestedBlock_.load();

    blockSize_ = samplesPerBlock;
    const bool grow = allocatedBlockSize_ < samplesPerBlock;
    if (grow)
    {
        allocatedBlockSize_ = samplesPerBlock;
        growBuffers(allocatedBlockSize_);
    }
    for (auto* b : {&fadeLeft_, &fadeRight_, &dryLeft_, &dryRight_})
        std::fill(b->begin(), b->end(), 0.0f);

    rampLength_ = gt::rampLengthForRate(sampleRate);
    bypass_.counter = rampLength_;
    inputLevel_.store(0.0f, std::memory_order_relaxed);
    rampStep_ = 1.0f / static_cast<float>(rampLength_);
    const float rate = static_cast<float>(sampleRate);
    meterDecay_ = std::exp(-1000.0f / (200.0f * rate));
    blockSeconds_ = static_cast<float>(samplesPerBlock) / rate;
    publishedRampLength_.store(rampLength_, std::memory_order_relaxed);
    publishedMeterDecay_.store(meterDecay_, std::memory_order_relaxed);
    switchFade_.prepare(sampleRate, samplesPerBlock);

    for (auto* m : std::initializer_list<ModuleModel*>{&noiseGate_, &jtm45_, &jcm800_, &jcm900_, &cabinet_,
                                                       &irLoader_, &outputFilter_, &limiter_})
        m->setSampleRate(rate);
    for (auto* m : std::initializer_list<ModuleModel*>{&noiseGate_, &jtm45_, &jcm800_, &jcm900_, &cabinet_,
                                                       &irLoader_, &outputFilter_, &limiter_})
        m->prepare(blockSize_, grow);

    deferredFollowUps_.store(0); // the full push below covers them
    applyAllParameters(true);
    // The first preparation turns module updates on; a later one leaves them to the pad's gesture.
    if (!prepared_.load(std::memory_order_acquire))
        moduleUpdatesEnabled_.store(true);
    prepared_.store(true, std::memory_order_release);
}

// On the worker: the host hears of the values records stored off the message thread. It receives
// them as the plug-in's own changes (JUCE's VST3 wrapper sends them with the next block).
void GlimmerhausenTessarynAudioProcessor::tellHostOfRecordedValues()
{
    std::uint64_t pending = hostNotices_.exchange(0);
    const TellingHostMark telling;
    for (int i = 0; pending != 0; ++i, pending >>= 1)
        if ((pending & 1u) != 0)
        {
            auto* object = parameters_[static_cast<size_t>(i)];
            object->sendValueChangedMessageToListeners(object->getValue());
        }
}

void GlimmerhausenTessarynAudioProcessor::workerPass()
{
    const gt::InlineFollowUpScope inlineHere;
    serveLeftRequests();
    serveHandedStateBlobs();
    const std::uint32_t jobs = jobs_.exchange(0);
    // A block suspended here would play silence with no fade before it: only a preparation does.
    if ((jobs & kJobPrepare) != 0)
    {
        suspendRequests_.fetch_add(1);
        while (blockActive_.load())
            blockActive_.wait(true);
        prepareOnWorker();
        suspendRequests_.fetch_sub(1);
    }
    if ((jobs & kJobApply) != 0)
        applyBulkChange();
    tellHostOfRecordedValues();
    runDeferredFollowUps();
}
