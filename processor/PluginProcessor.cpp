#include "processor/PluginProcessor.h"

#include "modules/FollowUpThreads.h"

#include <algorithm>
#include <cmath>

using gt::kNumParameters;
using gt::ModuleTarget;
using gt::ParameterKind;
namespace param = gt::param;

namespace
{
// A switch reads back as exactly 0 or 1 whatever a host set it to: the value the processor acts on
// (0.5 and above is on), so the host shows and saves the state the sound is in, never 0.8037.
class SwitchParameter final : public juce::AudioParameterBool
{
  public:
    using juce::AudioParameterBool::AudioParameterBool;

  private:
    float getValue() const override { return get() ? 1.0f : 0.0f; }
};
} // namespace

float gt::ParameterInfo::normalisedDefault() const
{
    if (numSteps == 0)
        return defaultValue;
    if (numSteps < 0)
        return 0.0f;
    if (isChoice)
        return defaultValue / (static_cast<float>(numSteps) + 1.0e-6f);
    return defaultValue / static_cast<float>(numSteps);
}

GlimmerhausenTessarynAudioProcessor::GlimmerhausenTessarynAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true))
{
    amps_ = {&jtm45_, &jcm800_, &jcm900_};
    const auto& table = gt::parameterTable();
    parameterInfos_.reserve(kNumParameters);
    for (int i = 0; i < kNumParameters; ++i)
    {
        const auto& row = table[static_cast<size_t>(i)];
        const juce::ParameterID id{juce::String(gt::parameterIdentifier(i).data()), 1};
        gt::ParameterInfo info;
        info.index = i;
        info.name = row.name;
        juce::AudioProcessorParameter* object = nullptr;
        switch (row.kind)
        {
        case ParameterKind::Switch:
            object = new SwitchParameter(id, row.name, row.defaultValue >= 0.5f);
            info.numSteps = 0;
            info.defaultValue = object->getDefaultValue() >= 0.5f ? 1.0f : 0.0f;
            break;
        case ParameterKind::Choice:
        {
            juce::StringArray choices;
            for (int c = 0; c < row.numChoices; ++c)
                choices.add(row.choices[c]);
            object =
                new juce::AudioParameterChoice(id, row.name, choices, juce::roundToInt(row.defaultValue));
            info.numSteps = row.numChoices - 1;
            info.isChoice = true;
            info.defaultValue = static_cast<float>(
                juce::roundToInt(object->getDefaultValue() * static_cast<float>(info.numSteps)));
            break;
        }
        case ParameterKind::Continuous:
        {
            auto* f = new juce::AudioParameterFloat(
                id, row.name, juce::NormalisableRange<float>(0.0f, 1.0f, 1.0e-5f, 1.0f), row.defaultValue);
            object = f;
            info.numSteps = static_cast<int>(std::max(f->range.start, f->range.end));
            info.defaultValue = f->range.convertFrom0to1(object->getDefaultValue());
            break;
        }
        }
        addParameter(object);
        parameters_[static_cast<size_t>(i)] = object;
        info.index = object->getParameterIndex();
        parameterInfos_.push_back(info);
        object->addListener(this);
    }
    staticParameters_.push_back({parameters_[param::inputChannel]->getName(64), true, param::inputChannel});
    textParameterInfos_.push_back({0, "irPathText", {}});
    initialisePrograms();
    for (auto& handed : handedStates_)
        handed.bytes.resize(kHandedStateBytes);
    followUps_.start([this] { workerPass(); });
}

GlimmerhausenTessarynAudioProcessor::~GlimmerhausenTessarynAudioProcessor()
{
    followUps_.stop();
    for (auto* p : parameters_)
        if (p != nullptr)
            p->removeListener(this);
}

// The audio callback reads one or two inputs and writes one or two outputs; it has no use for a
// mono output from a stereo input or for more channels, which it would only pass through dry.
bool GlimmerhausenTessarynAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    if (layouts.inputBuses.size() != 1 || layouts.outputBuses.size() != 1)
        return false;
    const auto& in = layouts.getMainInputChannelSet();
    const auto& out = layouts.getMainOutputChannelSet();
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    return (in == mono && (out == mono || out == stereo)) || (in == stereo && out == stereo);
}

// The cabinet and a loaded impulse response ring on after the input stops: a host that ends
// processing on silence or renders a fixed tail must wait for the longer of the two.
double GlimmerhausenTessarynAudioProcessor::getTailLengthSeconds() const
{
    const double rate = getSampleRate();
    if (!(rate > 0.0))
        return 0.0;
    int samples = 0;
    if (currentValue(param::cabOnA) >= 0.5f || currentValue(param::cabOnB) >= 0.5f)
        samples = ZeroLatencyConvolution::responseLengthFor(rate < ZeroLatencyConvolution::kLowRateLimit);
    samples = std::max(samples, irLoader_.getLoadedLength());
    return static_cast<double>(samples) / rate;
}

// createEditor is defined by what links the processor: editor/ProcessorEditorFactory.cpp or
// processor/GenericEditorFactory.cpp (processor/CMakeLists.txt).

void GlimmerhausenTessarynAudioProcessor::growBuffers(int samples)
{
    for (auto* b : {&fadeLeft_, &fadeRight_, &dryLeft_, &dryRight_, &workLeft_, &workRight_})
        b->assign(static_cast<size_t>(samples), 0.0f);
}

void GlimmerhausenTessarynAudioProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    // A host that announces no rate or an empty block gets the last valid preparation.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate) || samplesPerBlock <= 0)
        return;
    // The worker prepares the modules while no block runs, after the follow-ups and bulk changes
    // handed to it before (one computed from the old rate and stored after this preparation would
    // stay wrong until its knob moved). No lock is held meanwhile: readers and the parameter
    // listener go on as they do during any bulk change. The host's preparation call waits for it.
    requestedRate_.store(sampleRate);
    requestedBlock_.store(samplesPerBlock);
    jobs_.fetch_or(kJobPrepare);
    followUps_.request();
    followUps_.waitForPending();
}

float GlimmerhausenTessarynAudioProcessor::currentValue(int index) const
{
    const float v = parameters_[static_cast<size_t>(index)]->getValue();
    return std::isfinite(v) ? juce::jlimit(0.0f, 1.0f, v) : 0.0f;
}

void GlimmerhausenTessarynAudioProcessor::applyAllParameters(bool resetAllModels)
{
    std::array<float, gt::kNumParameters> values{};
    for (int i = 0; i < gt::kNumParameters; ++i)
    {
        values[static_cast<size_t>(i)] = currentValue(i);
        hearCurrentValue(i);
    }
    auto v = [&values](int i) { return gt::actedValue(i, values[static_cast<size_t>(i)]); };

    applyLightParameters(values.data());

    {
        const std::lock_guard<std::mutex> lock(ampSwitchMutex_);
        ampFadeActive_ = false;
        ampFadeGain_ = 0.0f;
        ampFadeStep_ = 0.0f;
        const int a = static_cast<juce::AudioParameterChoice*>(parameters_[param::ampType])->getIndex();
        activeAmp_ = targetAmp_ = juce::jlimit(0, 2, a);
        for (int m = 0; m < 3; ++m)
        {
            if (!resetAllModels && m != activeAmp_)
                continue;
            auto& amp = *amps_[static_cast<size_t>(m)];
            amp.reset();
            sendParameter(amp, 0, v(param::ampOn));
            for (int k = 1; k <= 9; ++k)
                sendParameter(amp, k, v(9 + k));
            sendParameter(amp, 10, v(param::oversampling));
            amp.reapplyParameters();
        }
        requestedAmp_.store(activeAmp_, std::memory_order_release);
        publishAmpState();
    }

    cabinet_.reset();
    sendCabinetParameters(values.data());
    cabinet_.reapplyParameters();

    irLoader_.reset();
    sendParameter(irLoader_, 0, v(param::autoIrResampleOn));
    // A path too long for the loader is kept in the channel (and saved) but leaves the slot empty, as
    // any response that cannot be loaded does; the editor marks it.
    const juce::String irPath = copyText(liveChannel().texts[0]);
    irLoader_.setTextParameter(0, gt::isIrPathTooLong(irPath) ? juce::String() : irPath);
    irLoader_.reapplyParameters();
}

void GlimmerhausenTessarynAudioProcessor::sendCabinetParameters(const float* values)
{
    auto v = [values](int i) { return gt::actedValue(i, values[i]); };
    auto fold = [](float x) { return std::abs(2.0f * x - 1.0f); };
    sendParameter(cabinet_, 0, 1.0f);
    for (int k = 1; k <= 20; ++k)
        sendParameter(cabinet_, k, (k == 7 || k == 16) ? fold(v(18 + k)) : v(18 + k));
    sendParameter(cabinet_, 21, 0.5f);
}

// No allocation, lock or wait: the audio thread runs this when it commits a bulk change.
void GlimmerhausenTessarynAudioProcessor::applyLightParameters(const float* values)
{
    auto v = [values](int i) { return gt::actedValue(i, values[i]); };

    bypassOn_ = v(param::onBypass) >= 0.5f;
    bypass_.counter = rampLength_;
    bypass_.step = 0.0f;
    bypass_.target = bypass_.value = bypassOn_ ? 1.0f : 0.0f;

    inputGain_.target = inputGain_.value = v(param::inputVolume) * 2.0f;
    inputGain_.counter = rampLength_;
    inputGain_.step = 0.0f;

    inputLevel_.store(0.0f, std::memory_order_relaxed);

    noiseGate_.reset();
    sendParameter(noiseGate_, 1, 1.0f);
    sendParameter(noiseGate_, 0, v(param::gateOn));
    sendParameter(noiseGate_, 2, v(param::gateThr));
    sendParameter(noiseGate_, 3, v(param::gateAtt));
    sendParameter(noiseGate_, 4, v(param::gateDec));
    noiseGate_.reapplyParameters();

    outputGain_.target = outputGain_.value = v(param::outputVolume) * 2.0f;
    outputGain_.counter = rampLength_;
    outputGain_.step = 0.0f;
    clipHoldTime_ = 1.0f;
    clipIndicator_.store(0.0f, std::memory_order_relaxed);

    outputFilter_.reset();
    sendParameter(outputFilter_, 0, v(param::outputFilterOn));
    sendParameter(outputFilter_, 1, v(param::outputHighpass));
    sendParameter(outputFilter_, 2, v(param::outputLowpass));
    outputFilter_.reapplyParameters();

    limiter_.reset();
    sendParameter(limiter_, 0, v(param::limiterOn));
    limiter_.reapplyParameters();
}

ModuleModel& GlimmerhausenTessarynAudioProcessor::getAmpModel(int number)
{
    return *amps_[static_cast<size_t>(juce::jlimit(0, 2, number))];
}

void GlimmerhausenTessarynAudioProcessor::publishAmpState()
{
    const auto packed = static_cast<std::uint32_t>(activeAmp_) | static_cast<std::uint32_t>(targetAmp_) << 2 |
                        (ampFadeActive_ ? 16u : 0u);
    publishedAmpState_.store(packed, std::memory_order_release);
}

// An offline render may wait: the follow-ups, the models' audio-time sequences and the rebuilt
// responses then arrive at the same block in every run, however fast the render goes.
void GlimmerhausenTessarynAudioProcessor::waitForWorkersIfOffline()
{
    if (!isNonRealtime())
        return;
    followUps_.waitForPending();
    jtm45_.waitForWorker();
    jcm800_.waitForWorker();
    jcm900_.waitForWorker();
    cabinet_.waitForPendingRebuilds();
    irLoader_.waitForPendingLoads();
}

juce::int32 GlimmerhausenTessarynAudioProcessor::getAAXPluginIDForMainBusConfig(
    const juce::AudioChannelSet& mainInputLayout, const juce::AudioChannelSet& mainOutputLayout,
    bool idForAudioSuite) const
{
    // 'jcaa' native, 'jyaa' AudioSuite; a mono input adds 1 (stereo out) or 2 (mono out). Sets are
    // compared whole, so a single discrete channel is not mono.
    juce::int32 offset = 0;
    if (mainInputLayout == juce::AudioChannelSet::mono())
    {
        if (mainOutputLayout == juce::AudioChannelSet::mono())
            offset = 2;
        else if (mainOutputLayout == juce::AudioChannelSet::stereo())
            offset = 1;
    }
    return (idForAudioSuite ? 0x6A796161 : 0x6A636161) + offset;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new GlimmerhausenTessarynAudioProcessor();
}
