#include "processor/PluginProcessor.h"

#include "modules/FollowUpThreads.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace param = gt::param;

namespace
{
constexpr float kSilence = 1.0e-15f;   // below this a ramp or fade counts as finished
constexpr float kMeterFloor = 2.0e-8f; // the input meter snaps to 0 below this

void copy(float* dst, const float* src, int n)
{
    std::memcpy(dst, src, sizeof(float) * static_cast<size_t>(n));
}
} // namespace

void GlimmerhausenTessarynAudioProcessor::setRampTarget(Ramp& ramp, float target) const
{
    if (target != ramp.target)
    {
        ramp.step = (target - ramp.value) * rampStep_;
        ramp.counter = 0;
        ramp.target = target;
    }
}

void GlimmerhausenTessarynAudioProcessor::advanceRamp(Ramp& ramp) const
{
    if (ramp.counter < rampLength_)
    {
        ++ramp.counter;
        ramp.value += ramp.step;
    }
}

void GlimmerhausenTessarynAudioProcessor::decayMeter(int samples)
{
    float level = inputLevel_.load(std::memory_order_relaxed);
    for (int i = 0; i < samples; ++i)
    {
        level *= meterDecay_;
        if (level < kMeterFloor)
            level = 0.0f;
    }
    inputLevel_.store(level, std::memory_order_relaxed);
}

// A model switch posted by a control thread starts at a block boundary. A switch back to the model
// that is still fading out reverses the running fade, so no model the audio thread runs is reset.
void GlimmerhausenTessarynAudioProcessor::adoptAmpRequest()
{
    const int requested = requestedAmp_.load(std::memory_order_acquire);
    if (requested == targetAmp_)
        return;
    if (ampFadeActive_ && requested == activeAmp_)
    {
        std::swap(activeAmp_, targetAmp_);
        ampFadeGain_ = 1.0f - ampFadeGain_;
    }
    else
    {
        targetAmp_ = requested;
        ampFadeGain_ = 1.0f;
        ampFadeStep_ = -rampStep_;
        ampFadeActive_ = true;
    }
    publishAmpState();
}

// Marks a block as running (for the worker) and this thread as inside the callback (for a bulk
// change requested from here, which must neither wait for the worker nor allocate).
class GlimmerhausenTessarynAudioProcessor::BlockMark
{
  public:
    explicit BlockMark(GlimmerhausenTessarynAudioProcessor& owner) : owner_(owner)
    {
        owner_.blockActive_.store(true);
    }
    ~BlockMark()
    {
        owner_.blockActive_.store(false);
        owner_.blockActive_.notify_all();
    }
    BlockMark(const BlockMark&) = delete;
    BlockMark& operator=(const BlockMark&) = delete;

  private:
    GlimmerhausenTessarynAudioProcessor& owner_;
};

class GlimmerhausenTessarynAudioProcessor::InsideCallback
{
  public:
    InsideCallback()
    {
        if (!RunsCallbackMark::isActive() && !gt::isMessageThread())
            RunsCallbackMark::set();
    }
    InsideCallback(const InsideCallback&) = delete;
    InsideCallback& operator=(const InsideCallback&) = delete;

  private:
    InsideCallbackMark mark_;
};

// The input selection in place: L carries the selected mono input, or L and R stay as they are for
// a stereo selection (true). With a single input "Input R" selects silence.
bool GlimmerhausenTessarynAudioProcessor::selectInput(float* L, const float* R, int n, int numIns) const
{
    const int selection =
        juce::roundToInt(static_cast<juce::AudioParameterChoice*>(parameters_[param::inputChannel])
                             ->convertFrom0to1(heardValue(param::inputChannel)));
    if (numIns >= 2)
    {
        switch (selection)
        {
        case 1:
            copy(L, R, n);
            return false;
        case 2:
            for (int i = 0; i < n; ++i)
                L[i] = (L[i] + R[i]) * 0.5f;
            return false;
        case 3:
            return true;
        default:
            return false;
        }
    }
    if (selection == 1)
        std::fill(L, L + n, 0.0f);
    return false;
}

void GlimmerhausenTessarynAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const InsideCallback inside;
    const juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    const int numIns = getTotalNumInputChannels();
    const int numOuts = getTotalNumOutputChannels();
    const int channels = buffer.getNumChannels();

    // Outputs without an input start silent.
    for (int ch = numIns; ch < std::min(numOuts, channels); ++ch)
        buffer.clear(ch, 0, n);
    // Nothing to do before the first prepareToPlay, or on an empty block (the last values stay).
    if (!prepared_.load(std::memory_order_acquire) || n <= 0 || channels <= 0)
        return;

    waitForWorkersIfOffline();
    // The block is marked as running before the worker's request to apply a bulk change is read; the
    // worker raises its request before it looks at the mark. So either this block sees the request,
    // or the worker waits until the block ends (the mark is cleared with a notify).
    const BlockMark mark(*this);

    // Suspended, by the host or for a bulk change the worker applies: silence.
    if (isSuspended() || suspendRequests_.load() != 0)
    {
        for (int ch = 0; ch < channels; ++ch)
            buffer.clear(ch, 0, n);
        switchFade_.beginBlock();
        switchFade_.suspendedBlock();
        return;
    }

    switchFade_.beginBlock();
    // A bulk change the worker staged while the old state played: committed at the first block that
    // starts silent, which then fades in.
    if (switchFade_.isSilent() && bulkStage_.isReady() && commitStagedBulkChange())
    {
        switchFade_.release();
        switchFade_.publishCommitted();
        switchFade_.beginBlock();
    }
    adoptAmpRequest();

    // The chain runs in the processor's own buffers, in chunks of the prepared size (nothing is
    // allocated here), and each chunk's finished output is written to the host's buffer at once: a
    // device that plays its buffers while a block is late plays the input or finished samples, never
    // an intermediate stage of the chain.
    float* hostLeft = buffer.getWritePointer(0);
    float* hostRight = channels > 1 && std::max(numIns, numOuts) > 1 ? buffer.getWritePointer(1) : nullptr;
    const int ins = hostRight != nullptr ? numIns : std::min(numIns, 1);
    const int outs = hostRight != nullptr ? numOuts : std::min(numOuts, 1);
    const int chunk = std::max(1, std::min(blockSize_, allocatedBlockSize_));
    float* work[2] = {workLeft_.data(), hostRight != nullptr ? workRight_.data() : nullptr};
    const int fadedChannels = std::min(std::min(channels, numOuts), hostRight != nullptr ? 2 : 1);
    bool ranChain = false;
    for (int offset = 0; offset < n; offset += chunk)
    {
        const int m = std::min(chunk, n - offset);
        copy(work[0], hostLeft + offset, m);
        if (hostRight != nullptr)
            copy(work[1], hostRight + offset, m);
        processChunk(work[0], work[1], m, ins, outs, ranChain);
        // Around a bulk change the output fades out before it and in after it.
        switchFade_.applyPart(work, fadedChannels, offset, m, n);
        copy(hostLeft + offset, work[0], m);
        if (hostRight != nullptr)
            copy(hostRight + offset, work[1], m);
    }

    // Clip light, counted in prepared blocks; dark while the limiter is on.
    if (ranChain)
    {
        if (!switchOn(param::limiterOn) && clipHoldTime_ < 1.0f)
        {
            clipHoldTime_ += blockSeconds_;
            clipIndicator_.store(1.0f, std::memory_order_relaxed);
        }
        else
        {
            clipIndicator_.store(0.0f, std::memory_order_relaxed);
        }
    }
}

void GlimmerhausenTessarynAudioProcessor::processChunk(float* L, float* R, int n, int numIns, int numOuts,
                                                       bool& ranChain)
{
    // Effect on/off: while switched off the chain keeps running until the bypass ramp is down.
    bypassOn_ = switchOn(param::onBypass);
    if (!bypassOn_)
    {
        if (bypass_.value > kSilence)
        {
            decayMeter(n);
        }
        else
        {
            inputLevel_.store(0.0f, std::memory_order_relaxed);
            clipHoldTime_ = 1.0f;
            clipIndicator_.store(0.0f, std::memory_order_relaxed);
            // The dry signal the fade ended on: the selected input, mono on every output unless the
            // selection is stereo (a guitar on one input reaches both ears, with no step at the end of
            // the fade).
            if (!selectInput(L, R, n, numIns) && numOuts > 1 && R != nullptr)
                copy(R, L, n);
            return;
        }
    }
    ranChain = true;

    // Input selection.
    bool stereo = selectInput(L, R, n, numIns);

    // Dry copy of the selected input, then the gate.
    float* dryL = dryLeft_.data();
    float* dryR = dryRight_.data();
    copy(dryL, L, n);
    if (stereo)
    {
        copy(dryR, R, n);
        noiseGate_.processStereo(L, R, n);
    }
    else
    {
        copy(dryR, L, n);
        noiseGate_.processMono(L, n);
    }
    moduleRan(noiseGate_);

    // Input gain and the input meter.
    setRampTarget(inputGain_, heardValue(param::inputVolume) * 2.0f);
    float level = inputLevel_.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i)
    {
        advanceRamp(inputGain_);
        const float g = inputGain_.value;
        L[i] *= g;
        float peak;
        if (stereo)
        {
            if (numOuts > 1)
                R[i] *= g;
            peak = std::min(1.0f, std::max(std::abs(L[i]), std::abs(R[i])));
        }
        else
        {
            if (numOuts > 1 && R != nullptr)
                R[i] = 0.0f;
            peak = std::min(1.0f, std::abs(L[i]));
        }
        if (peak > level)
        {
            level = peak;
        }
        else
        {
            level *= meterDecay_;
            if (level < kMeterFloor)
                level = 0.0f;
        }
    }
    inputLevel_.store(level, std::memory_order_relaxed);

    // Amplifier model, crossfading to a newly chosen one.
    float* fadeL = fadeLeft_.data();
    float* fadeR = fadeRight_.data();
    const bool fading = ampFadeActive_;
    if (fading)
    {
        copy(fadeL, L, n);
        if (stereo)
            copy(fadeR, R, n);
    }
    auto& active = *amps_[static_cast<size_t>(activeAmp_)];
    if (stereo)
        active.processStereo(L, R, n);
    else
        active.processMono(L, n);
    moduleRan(active);
    if (fading)
    {
        auto& incoming = *amps_[static_cast<size_t>(targetAmp_)];
        if (stereo)
        {
            incoming.processStereo(fadeL, fadeR, n);
        }
        else
        {
            incoming.processMono(fadeL, n);
            copy(fadeR, fadeL, n);
        }
        moduleRan(incoming);
        float g = ampFadeGain_;
        bool ended = false;
        for (int i = 0; i < n; ++i)
        {
            if (g > kSilence)
            {
                g += ampFadeStep_;
                if (!(g > kSilence))
                {
                    g = 0.0f;
                    ended = true;
                }
            }
            L[i] = (1.0f - g) * fadeL[i] + g * L[i];
            if (stereo)
                R[i] = (1.0f - g) * fadeR[i] + g * R[i];
        }
        ampFadeGain_ = g;
        if (ended)
        {
            ampFadeActive_ = false;
            activeAmp_ = targetAmp_;
            publishAmpState();
        }
    }

    // Cabinet, in stereo when its stereo switch asks for it.
    if (!stereo && numOuts > 1 && R != nullptr && switchOn(param::stereoCabIrOn))
    {
        copy(R, L, n);
        stereo = true;
    }
    if (switchOn(param::cabOnA) || switchOn(param::cabOnB))
    {
        if (stereo)
            cabinet_.processStereo(L, R, n);
        else
            cabinet_.processMono(L, n);
        moduleRan(cabinet_);
    }

    // User impulse response (stereo when the file has two channels) and output filter.
    if (!stereo && numOuts > 1 && R != nullptr && irLoader_.getNumIrChannels() >= 2)
    {
        copy(R, L, n);
        stereo = true;
    }
    if (stereo)
    {
        irLoader_.processStereo(L, R, n);
        outputFilter_.processStereo(L, R, n);
    }
    else
    {
        irLoader_.processMono(L, n);
        outputFilter_.processMono(L, n);
    }
    moduleRan(irLoader_);
    moduleRan(outputFilter_);

    // Output gain and the effect on/off mix with the dry input; clip detection.
    setRampTarget(bypass_, bypassOn_ ? 1.0f : 0.0f);
    setRampTarget(outputGain_, heardValue(param::outputVolume) * 2.0f);
    for (int i = 0; i < n; ++i)
    {
        advanceRamp(bypass_);
        if (bypass_.value > 1.0f)
            bypass_.value = 1.0f;
        else if (bypass_.value < kSilence)
            bypass_.value = 0.0f;
        advanceRamp(outputGain_);
        const float b = bypass_.value;
        const float G = outputGain_.value;
        L[i] = (1.0f - b) * dryL[i] + G * L[i] * b;
        bool clipped = std::abs(L[i]) > 1.0f;
        if (stereo)
        {
            R[i] = (1.0f - b) * dryR[i] + G * R[i] * b;
            clipped = clipped || std::abs(R[i]) > 1.0f;
        }
        if (clipped)
            clipHoldTime_ = 0.0f;
    }

    // Limiter; a path that stayed mono ends with the right channel equal to the left.
    if (stereo)
    {
        limiter_.processStereo(L, R, n);
    }
    else
    {
        limiter_.processMono(L, n);
        if (numOuts > 1 && R != nullptr)
            copy(R, L, n);
    }
    moduleRan(limiter_);
}
