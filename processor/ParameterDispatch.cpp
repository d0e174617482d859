#include "processor/PluginProcessor.h"
#include "processor/RecordToken.h"

#include "modules/FollowUpThreads.h"
#include "modules/IrPathLimit.h"

#include <cmath>

using gt::kNumParameters;
using gt::ModuleTarget;
using gt::ParameterKind;
namespace param = gt::param;

void GlimmerhausenTessarynAudioProcessor::parameterValueChanged(int parameterIndex, float newValue)
{
    if (parameterIndex < 0 || parameterIndex >= kNumParameters)
        return;
    // A record tells the listeners of values it stored already: the modules take them from the bulk
    // change's work. But a listener may set the parameter from inside that notice: JUCE's VST3
    // controller sets it to the value it is told when the host is not playing, and when a host
    // thread changed the parameter between the record's store and the notice, that puts the
    // record's older value back, with this call as the only word of it. The live channel follows the
    // parameter here too, so what the host shows, what plays and what a saved state holds stay one
    // value (the bulk change's module work, which comes after the record, reads the parameters).
    // The stored value is offered first: while the parameter still holds it (the record's own notice,
    // whose value is the parameter's rounding of it), it stays as the record stored it.
    if (TellingHostMark::isActive())
    {
        syncLiveValue(parameterIndex, liveChannel().values[static_cast<size_t>(parameterIndex)].load());
        return;
    }
    dispatchChange(parameterIndex, newValue, true);
}

float GlimmerhausenTessarynAudioProcessor::sanitise(int index, float value) const
{
    if (!std::isfinite(value))
        return std::numeric_limits<float>::quiet_NaN();
    return gt::actedValue(index, juce::jlimit(0.0f, 1.0f, value));
}

void GlimmerhausenTessarynAudioProcessor::sendParameter(ModuleModel& module, int moduleParameter, float value)
{
    if (auto* o = observer_.load(std::memory_order_acquire))
        o->setParameterCalled(module, moduleParameter, value);
    module.setParameter(moduleParameter, value);
}

void GlimmerhausenTessarynAudioProcessor::sendFollowUp(ModuleModel& module, int moduleParameter)
{
    if (auto* o = observer_.load(std::memory_order_acquire))
        o->parameterChangedCalled(module, moduleParameter);
    module.parameterChanged(moduleParameter);
}

void GlimmerhausenTessarynAudioProcessor::dispatchParameterChange(int index, float value)
{
    dispatchChange(index, value, false);
}

void GlimmerhausenTessarynAudioProcessor::dispatchChange(int index, float value, bool fromListener)
{
    if (index < 0 || index >= kNumParameters)
        return;
    // Out-of-range values are clamped and switches snapped to 0 or 1, so the processor's own tests
    // (>= 0.5), the modules' (> 0) and the stored value agree; a non-finite value is refused.
    const float received = sanitise(index, value);
    if (std::isnan(received) || !std::isfinite(parameters_[static_cast<size_t>(index)]->getValue()))
        return;
    // A listener call stores what the parameter holds now (see syncLiveValue); a choice is stored as
    // the choice the parameter took, so a host's 0.5 between two choices is rounded once, by the
    // parameter, and the documents write the same choice back. A direct dispatch stores its value.
    const bool choice = gt::parameterTable()[static_cast<size_t>(index)].kind == ParameterKind::Choice;
    if (fromListener)
        syncLiveValue(index, choice ? heldValueOf(index, received) : received);
    else
        liveChannel().values[static_cast<size_t>(index)].store(received);
    hearCurrentValue(index);
    refreshControlsUnlessLocked(parameterInfos_[static_cast<size_t>(index)].name);
    sendToModules(index);

    // The follow-ups may rebuild responses, settle channels or reset a model: only the message
    // thread and threads marked for it run them; any other (the audio thread, where JUCE 7's VST3
    // wrapper delivers automation) leaves them to the background worker.
    if (gt::mayRunFollowUpsInline())
    {
        notifyModuleParameterChanged(index);
        return;
    }
    deferredFollowUps_.fetch_or(std::uint64_t{1} << index, std::memory_order_acq_rel);
    followUps_.request();
}

void GlimmerhausenTessarynAudioProcessor::sendToModules(int index)
{
    const auto& row = gt::parameterTable()[static_cast<size_t>(index)];
    if (row.module == ModuleTarget::None)
        return;
    float v = sanitise(index, currentValue(index));
    if (row.foldAxis)
        v = std::abs(2.0f * v - 1.0f);
    switch (row.module)
    {
    case ModuleTarget::NoiseGate:
        sendParameter(noiseGate_, row.moduleParameter, v);
        break;
    case ModuleTarget::AllAmps:
        sendParameter(jtm45_, row.moduleParameter, v);
        sendParameter(jcm800_, row.moduleParameter, v);
        sendParameter(jcm900_, row.moduleParameter, v);
        break;
    case ModuleTarget::Cabinet:
        sendParameter(cabinet_, row.moduleParameter, v);
        break;
    case ModuleTarget::IrLoader:
        sendParameter(irLoader_, row.moduleParameter, v);
        break;
    case ModuleTarget::OutputFilter:
        sendParameter(outputFilter_, row.moduleParameter, v);
        break;
    case ModuleTarget::Limiter:
        sendParameter(limiter_, row.moduleParameter, v);
        break;
    case ModuleTarget::None:
        break;
    }
}

void GlimmerhausenTessarynAudioProcessor::notifyModuleParameterChanged(int index)
{
    if (index < 0 || index >= kNumParameters)
        return;
    // While module updates are off (a pad drag, a bulk change being applied) the follow-up waits
    // marked, and runs once they are on again. Marked first, then checked again: whoever turns
    // updates on looks at the marks after, so either side sees the other.
    if (!followUpsAllowed())
    {
        deferredFollowUps_.fetch_or(std::uint64_t{1} << index);
        if (followUpsAllowed())
            followUps_.request();
        return;
    }
    if (index == param::ampType)
    {
        switchAmpModel();
        return;
    }
    const auto& row = gt::parameterTable()[static_cast<size_t>(index)];
    switch (row.module)
    {
    case ModuleTarget::None:
        return;
    case ModuleTarget::NoiseGate:
        sendFollowUp(noiseGate_, row.moduleParameter);
        break;
    case ModuleTarget::AllAmps:
        notifyAmpParameterChanged(row.moduleParameter);
        break;
    case ModuleTarget::Cabinet:
        sendFollowUp(cabinet_, row.moduleParameter);
        break;
    case ModuleTarget::IrLoader:
        sendFollowUp(irLoader_, row.moduleParameter);
        break;
    case ModuleTarget::OutputFilter:
        sendFollowUp(outputFilter_, row.moduleParameter);
        break;
    case ModuleTarget::Limiter:
        sendFollowUp(limiter_, row.moduleParameter);
        break;
    }
    raiseFlag(row.flag);
}

void GlimmerhausenTessarynAudioProcessor::raiseFlag(gt::FollowUpFlag flag)
{
    std::atomic<bool>* f = nullptr;
    switch (flag)
    {
    case gt::FollowUpFlag::None:
        return;
    case gt::FollowUpFlag::CabinetLayout:
        f = &refreshCabinetLayout_;
        break;
    case gt::FollowUpFlag::CabinetA:
        f = &refreshCabinetA_;
        break;
    case gt::FollowUpFlag::CabinetB:
        f = &refreshCabinetB_;
        break;
    case gt::FollowUpFlag::MicrophoneA:
        f = &refreshMicrophoneA_;
        break;
    case gt::FollowUpFlag::MicrophoneB:
        f = &refreshMicrophoneB_;
        break;
    }
    f->store(true);
    // The editor serves the other flags only during a pass that refreshAllControls_ starts.
    refreshAllControls_.store(true);
}

void GlimmerhausenTessarynAudioProcessor::notifyAmpParameterChanged(int moduleParameter)
{
    sendFollowUp(*amps_[static_cast<size_t>(requestedAmp_.load(std::memory_order_acquire))], moduleParameter);
}

void GlimmerhausenTessarynAudioProcessor::switchAmpModel()
{
    if (!prepared_.load(std::memory_order_acquire))
        return;
    const std::lock_guard<std::mutex> lock(ampSwitchMutex_);
    const int a =
        juce::jlimit(0, 2, static_cast<juce::AudioParameterChoice*>(parameters_[param::ampType])->getIndex());
    if (a == requestedAmp_.load(std::memory_order_acquire))
        return;
    // Only a model the audio thread is not running is reset and re-applied here; a switch back to
    // the model still fading out reverses the fade instead (in the audio callback).
    const gt::AmpState running = getAmpState();
    if (a != running.active && a != running.target)
    {
        auto& amp = *amps_[static_cast<size_t>(a)];
        amp.reset();
        amp.reapplyParameters();
    }
    requestedAmp_.store(a, std::memory_order_release);
}

void GlimmerhausenTessarynAudioProcessor::runDeferredFollowUps()
{
    if (!followUpsAllowed())
        return; // they run when updates are on again
    std::uint64_t pending = deferredFollowUps_.exchange(0, std::memory_order_acq_rel);
    for (int i = 0; pending != 0; ++i, pending >>= 1)
        if ((pending & 1u) != 0)
            notifyModuleParameterChanged(i);
}

void GlimmerhausenTessarynAudioProcessor::setParameterValueNotifyingHost(int index, float value)
{
    if (auto* p = getParameterObject(index))
        p->setValueNotifyingHost(value);
}

float GlimmerhausenTessarynAudioProcessor::getParameterValue(int index)
{
    if (index < 0 || index >= kNumParameters)
        return 0.0f;
    return liveChannel().values[static_cast<size_t>(index)].load();
}

juce::String GlimmerhausenTessarynAudioProcessor::getParameterRecordName(int index)
{
    return index >= 0 && index < kNumParameters ? parameterInfos_[static_cast<size_t>(index)].name
                                                : juce::String();
}

float GlimmerhausenTessarynAudioProcessor::getParameterRecordDefault(int index)
{
    return index >= 0 && index < kNumParameters
               ? parameterInfos_[static_cast<size_t>(index)].normalisedDefault()
               : 0.0f;
}

void GlimmerhausenTessarynAudioProcessor::setStaticParameterLocked(const juce::String& name, bool locked)
{
    for (auto& s : staticParameters_)
        if (s.name == name)
            s.locked = locked;
}

bool GlimmerhausenTessarynAudioProcessor::isStaticParameterLocked(const juce::String& name)
{
    for (auto& s : staticParameters_)
        if (s.name == name)
            return s.locked;
    return false;
}

void GlimmerhausenTessarynAudioProcessor::refreshControlsUnlessLocked(const juce::String& name)
{
    // Raised, never cleared here: clearing would swallow a refresh another change raised just before.
    if (!isStaticParameterLocked(name))
        refreshAllControls_.store(true);
}

// The end of a microphone pad's gesture: one rebuild for both axes, then module updates on again.
// The cabinet's own follow-ups that waited are covered by the rebuild; the others (automation of
// the gain or the gate during the drag) run now.
void GlimmerhausenTessarynAudioProcessor::updateCabinet()
{
    std::uint64_t cabinetRows = 0;
    for (int i = 0; i < kNumParameters; ++i)
        if (gt::parameterTable()[static_cast<size_t>(i)].module == ModuleTarget::Cabinet)
            cabinetRows |= std::uint64_t{1} << i;
    deferredFollowUps_.fetch_and(~cabinetRows);
    cabinet_.update();
    moduleUpdatesEnabled_.store(true);
    if (deferredFollowUps_.load() == 0)
        return;
    if (gt::mayRunFollowUpsInline())
        runDeferredFollowUps();
    else
        followUps_.request();
}

void GlimmerhausenTessarynAudioProcessor::setTextParameter(int index, juce::String text)
{
    if (index < 0 || index >= getNumTextParameters())
        return;
    // A path the loader could not hold is refused here too.
    if (gt::isIrPathTooLong(text))
        return;
    {
        // With the record token, as setCurrentPresetPath: the live channel stays live until the
        // path is stored.
        const RecordToken token(*this, true, false);
        const std::lock_guard<std::mutex> lock(textLock_);
        liveChannel().texts[static_cast<size_t>(index)] = text;
    }
    refreshAllControls_.store(true);
    if (index == 0)
        irLoader_.setTextParameter(0, text);
    textParameterChanged(index);
}

void GlimmerhausenTessarynAudioProcessor::textParameterChanged(int index)
{
    if (index != 0 || !moduleUpdatesEnabled_.load() || !prepared_.load(std::memory_order_acquire))
        return;
    irLoader_.textParameterChanged(0);
    refreshIrPath_.store(true);
    refreshAllControls_.store(true);
}

juce::String GlimmerhausenTessarynAudioProcessor::getTextParameter(int index)
{
    if (index < 0 || index >= getNumTextParameters())
        return {};
    return copyText(liveChannel().texts[static_cast<size_t>(index)]);
}

juce::String GlimmerhausenTessarynAudioProcessor::getTextParameterName(int index)
{
    return index >= 0 && index < getNumTextParameters() ? textParameterInfos_[static_cast<size_t>(index)].name
                                                        : juce::String();
}

juce::String GlimmerhausenTessarynAudioProcessor::getTextParameterDefault(int index)
{
    return index >= 0 && index < getNumTextParameters()
               ? textParameterInfos_[static_cast<size_t>(index)].defaultValue
               : juce::String();
}
