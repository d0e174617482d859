#pragma once
// The one design behind the three amplifier models (JTM45, JCM800, JCM900): a clean and a drive
// channel, each a pre-amplifier stage followed by a power-amplifier stage, both oversampled by the
// same factor; eleven parameters; an output state machine that fades the model in and out; a channel
// switch that settles the new channel with silence and then crossfades to it; and a change of
// oversampling factor that fades the model to silence, applies the factor, settles and fades back in.
// `Variant` names the four stage classes and owns the tables (see AmpModels.h); tests drive the
// template with fake stages.
//
// How the processor must call a model (thread rules)
// - Construct and destroy it on the message thread. Construction starts a background worker
//   thread, which sleeps on an event until work is posted; the destructor stops it.
// - setSampleRate and prepare while no block runs (prepareToPlay); setSampleRate waits for a worker
//   pass or inline work in progress. prepare allocates every buffer;
//   a block longer than the prepared size is processed in pieces, never by growing buffers.
// - processMono / processStereo on the audio thread only, one at a time.
// - setParameter, parameterChanged, reset (clearState, initialise), reapplyParameters and update
//   may be called from any thread, the audio thread included. Their heavy work (re-initialising and
//   settling a channel, applying a factor, resetting the stages) runs inline only on the message
//   thread or a thread marked with gt::InlineFollowUpScope; on any other thread it is posted to the
//   model's worker and the caller never waits. Inline work and the worker serialise on an internal
//   mutex that nothing on the audio path takes.
// - The audio thread never runs a stage that another thread is working on: each channel has an
//   ownership flag that the audio thread only tries to take. When it cannot, the block passes
//   through untouched (silence while fading to or from silence), exactly as during a settle.
// - Changes to the output state reach the audio thread as requests committed at the start of its
//   next block, so a fade that ends inside a block can never overwrite a switch made meanwhile.
// - Sequences run in audio time: when a fade to silence (an oversampling change) or to Off ends,
//   the audio thread posts the follow-up (apply the factor, settle) to the worker, and the fade
//   back in starts at the first block after the worker is done. An offline render makes that
//   deterministic by calling waitForWorker() at each block start.
#include "dsp/ModuleModel.h"
#include "dsp/ScratchBuffer.h"
#include "modules/FollowUpThreads.h"
#include "modules/RequestWorker.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

namespace amp
{
enum AmpOutputState : std::int32_t
{
    Off = 0,                 // the input, untouched; the stages do not run
    FadingIn = 1,            // channel output mixed with the input, wet weight rising
    On = 2,                  // channel output
    FadingOut = 3,           // channel output mixed with the input, dry weight rising
    FadingInFromSilence = 4, // channel output mixed with silence, wet weight rising
    FadingOutToSilence = 5,  // channel output mixed with silence, dry weight rising
    Muted = 6,               // silence; the stages do not run
};

enum ParameterIndex : int
{
    kOnBypass = 0,
    kChannel,
    kGain,
    kLow,
    kMid,
    kHigh,
    kPresence,
    kBias,
    kSag,
    kMaster,
    kOversampling,
    kNumParameters
};

// Durations in samples. The products are taken in the precision given; a fade is never shorter
// than one sample, so its step stays finite at absurdly low rates.
inline int onOffFadeLength(float rate)
{
    const int n = static_cast<int>(rate * 0.0045f);
    return n > 0 ? n : 1;
}
inline int silenceFadeLength(float rate)
{
    const int n = static_cast<int>(static_cast<double>(rate) * 0.25);
    return n > 0 ? n : 1;
}
inline int settleLength(float rate)
{
    const int n = static_cast<int>(rate * 0.35f);
    return n > 0 ? n : 0;
}
inline int crossfadeLength(float rate)
{
    if (rate < 34050.0f)
        return 1024;
    if (rate < 68000.0f)
        return 2048;
    if (rate < 136000.0f)
        return 4096;
    return 8192;
}
// Nearest integer, ties to even (the default rounding mode): "Channel" 0.5 gives 0.
inline int channelFromValue(float value)
{
    return static_cast<int>(std::nearbyint(value));
}
// From 3 x value in single precision: 0.5 gives 2.
inline int oversamplingFromValue(float value)
{
    const float scaled = 3.0f * value;
    return static_cast<int>(std::nearbyint(scaled));
}

template <class Variant> class AmpModel : public ModuleModel
{
  public:
    using CleanPreAmp = typename Variant::CleanPreAmp;
    using DrivePreAmp = typename Variant::DrivePreAmp;
    using CleanPowerAmp = typename Variant::CleanPowerAmp;
    using DrivePowerAmp = typename Variant::DrivePowerAmp;

    AmpModel()
    {
        setModuleName(Variant::kName);
        setParameterArray(parameters_, kNumParameters);
        for (int i = 0; i < kNumParameters; ++i)
            AmpModel::setParameter(i, AmpModel::getDefaultParameterValue(i));
        Variant::lend(tables_, cleanPre_, cleanPower_, drivePre_, drivePower_);
        tablesLoaded_.store(true, std::memory_order_release);
        settled_.store(false);
        switching_.store(false);
        AmpModel::clearState();
        AmpModel::initialise();
        worker_.start([this] { workerPass(); });
    }

    ~AmpModel() override { worker_.stop(); }

    // A class derived from a model calls this in its own destructor: the worker's passes make
    // virtual calls, which must not run while the derived part is torn down.
    void stopWorker() { worker_.stop(); }

    // ---- DspBase -------------------------------------------------------------------------------
    // The stages' rates, ramp lengths and filters change here: a worker pass or inline work may be
    // running on them (a follow-up the audio thread posted just before its host stopped it), so
    // this takes the work mutex and both channels like every other piece of stage work.
    void setSampleRate(float rate) override
    {
        const std::lock_guard<std::mutex> lock(workMutex_);
        acquireForWork(0);
        acquireForWork(1);
        DspBase::setSampleRate(rate);
        cleanPre_.setSampleRate(rate);
        drivePre_.setSampleRate(rate);
        cleanPower_.setSampleRate(rate);
        drivePower_.setSampleRate(rate);
        releaseFromWork(1);
        releaseFromWork(0);
    }
    // The four stages' state cleared, with both channels kept from the audio thread meanwhile.
    void clearState() override { runOrPost(kJobClear); }
    void initialise() override { runOrPost(kJobInitialise); }
    // Called by the model's own block processing when a fade-out to Off ends (audio thread).
    void softReset() override { softResetOnAudioThread(); }
    void update() override { runOrPost(kJobUpdate); }

    // ---- Blocks (audio thread) -----------------------------------------------------------------
    void processStereo(float* left, float* right, int numSamples) override
    {
        forEachChunk(numSamples,
                     [&](int offset, int length) { processChunk(left + offset, right + offset, length); });
    }
    void processMono(float* samples, int numSamples) override
    {
        forEachChunk(numSamples,
                     [&](int offset, int length) { processChunk(samples + offset, nullptr, length); });
    }

    // ---- Parameters ----------------------------------------------------------------------------
    void setParameter(int index, float value) override
    {
        if (index < 0 || index >= kNumParameters)
            return;
        storeParameter(index, value);
        switch (index)
        {
        case kOnBypass:
            on_.store(value > 0.5f, std::memory_order_release);
            break;
        case kChannel:
            requestedChannel_.store(channelFromValue(value), std::memory_order_release);
            break;
        case kGain:
            cleanPre_.setGain(value);
            drivePre_.setGain(value);
            break;
        case kLow:
            cleanPre_.setLow(value);
            drivePre_.setLow(value);
            break;
        case kMid:
            cleanPre_.setMid(value);
            drivePre_.setMid(value);
            break;
        case kHigh:
            cleanPre_.setHigh(value);
            drivePre_.setHigh(value);
            break;
        case kPresence:
            cleanPower_.setPresence(value);
            drivePower_.setPresence(value);
            break;
        case kBias:
            cleanPower_.setBias(value);
            drivePower_.setBias(value);
            break;
        case kSag:
            cleanPower_.setSag(value);
            drivePower_.setSag(value);
            break;
        case kMaster:
            cleanPre_.setMaster(value);
            drivePre_.setMaster(value);
            break;
        case kOversampling:
            setOversamplingIndex(oversamplingFromValue(value));
            break;
        default:
            break;
        }
    }

    void parameterChanged(int index) override
    {
        switch (index)
        {
        case kOnBypass:
            updateBypassFade();
            break;
        case kChannel:
            switchChannel();
            break;
        case kGain:
            runKnobUpdate(kJobGain);
            break;
        case kLow:
        case kMid:
        case kHigh:
            runKnobUpdate(kJobToneStack);
            break;
        case kPresence:
            runKnobUpdate(kJobPresence);
            break;
        case kMaster:
            runKnobUpdate(Variant::kHasMasterStage ? kJobMasterStage : kJobToneStack);
            break;
        case kOversampling:
            requestOversamplingChange();
            break;
        default:
            break;
        }
    }

    float getDefaultParameterValue(int index) override
    {
        switch (index)
        {
        case kOnBypass:
            return 1.0f;
        case kChannel:
        case kSag:
        case kOversampling:
            return 0.0f;
        case kGain:
        case kLow:
        case kMid:
        case kHigh:
        case kPresence:
        case kBias:
        case kMaster:
            return 0.5f;
        default:
            return 0.0f;
        }
    }

    const char* getParameterName(int index) override
    {
        static constexpr const char* names[kNumParameters] = {"OnBypass", "Channel", "Gain",        "Low",
                                                              "Mid",      "High",    "Presence",    "Bias",
                                                              "Sag",      "Master",  "Oversampling"};
        return index >= 0 && index < kNumParameters ? names[index] : "";
    }

    void prepare(int blockSize, bool reallocate) override
    {
        setBlockSizeValue(blockSize);
        allocateBuffers(blockSize, reallocate);
    }
    void allocateBuffers(int numSamples, bool reallocate) override
    {
        dryLeft_.allocate(numSamples, reallocate);
        dryRight_.allocate(numSamples, reallocate);
        crossfadeLeft_.allocate(numSamples, reallocate);
        crossfadeRight_.allocate(numSamples, reallocate);
    }

    // Sets every parameter again, puts the requested channel in use with the requested factor,
    // settles it and makes the model heard at once (On or Off, no fade) from the next block.
    void reapplyParameters() override { runOrPost(kJobReapply); }

    // Not for the audio thread of a live performance: blocks until the worker has done all work
    // posted before the call. An offline render calls it at each block start, so a sequence that
    // waits for the worker continues at the same sample in every run.
    void waitForWorker() { worker_.waitForPending(); }

    // ---- Inspection (tests, processor) ---------------------------------------------------------
    AmpOutputState getOutputState() const { return static_cast<AmpOutputState>(outputState_.load()); }
    int getCurrentChannel() const { return currentChannel_.load(); }
    int getProcessingChannel() const { return processingChannel_.load(); }
    bool isCrossfading() const { return crossfading_.load(); }
    bool isSettled() const { return settled_.load(); }
    int getRequestedOversampling() const { return requestedOversampling_.load(); }
    // True while no work waits for the worker thread.
    bool isWorkerIdle() const { return jobs_.load(std::memory_order_acquire) == 0 && worker_.isIdle(); }
    CleanPreAmp& cleanPreAmp() { return cleanPre_; }
    DrivePreAmp& drivePreAmp() { return drivePre_; }
    CleanPowerAmp& cleanPowerAmp() { return cleanPower_; }
    DrivePowerAmp& drivePowerAmp() { return drivePower_; }

    // Not used by the processor: the separate pieces of parameterChanged.
    void setOn(bool value) { on_.store(value); }
    void setChannel(int channel) { requestedChannel_.store(channel); }
    void setOversamplingIndex(int exponent)
    {
        requestedOversampling_.store(exponent, std::memory_order_release);
        cleanPre_.setOversamplingIndex(exponent);
        drivePre_.setOversamplingIndex(exponent);
        cleanPower_.setOversamplingIndex(exponent);
        drivePower_.setOversamplingIndex(exponent);
    }

  private:
    enum Job : unsigned
    {
        kJobClear = 1u << 0,
        kJobInitialise = 1u << 1,
        kJobReapply = 1u << 2,
        kJobSwitch = 1u << 3,
        kJobUpdate = 1u << 4,
        kJobGain = 1u << 5,
        kJobToneStack = 1u << 6,
        kJobMasterStage = 1u << 7,
        kJobPresence = 1u << 8,
        kJobAudioRequests = 1u << 9, // what the audio thread asks for when a fade ends
    };
    enum Owner : int
    {
        kFree = 0,
        kAudio = 1,
        kWork = 2,
    };
    static constexpr int kNone = INT_MIN;

    static bool isChannel(int channel) { return channel == 0 || channel == 1; }

    // ---- Control side --------------------------------------------------------------------------
    void updateBypassFade() { bypassRequest_.store(true, std::memory_order_release); }

    void switchChannel() { runOrPost(kJobSwitch); }

    void requestOversamplingChange()
    {
        const int requested = requestedOversampling_.load(std::memory_order_acquire);
        if (requested == appliedOversampling_.load(std::memory_order_acquire))
            return;
        appliedOversampling_.store(requested, std::memory_order_release);
        oversamplingGeneration_.fetch_add(1, std::memory_order_acq_rel);
    }

    void post(unsigned job) noexcept
    {
        jobs_.fetch_or(job, std::memory_order_acq_rel);
        worker_.request();
    }

    void runOrPost(unsigned job)
    {
        if (!gt::mayRunFollowUpsInline())
        {
            post(job);
            return;
        }
        const std::lock_guard<std::mutex> lock(workMutex_);
        runJobs(job);
    }

    // Knob follow-ups take the same road: cheap as they are, they lock the work mutex.
    void runKnobUpdate(unsigned job) { runOrPost(job); }

    // With workMutex_ held, on the worker or a thread that may run follow-ups inline.
    void runJobs(unsigned jobs)
    {
        if (jobs & kJobClear)
            doClearState();
        if (jobs & kJobInitialise)
            doInitialise();
        if (jobs & kJobReapply)
            doReapply();
        if (jobs & kJobSwitch)
            doSwitchChannel();
        if (jobs & kJobUpdate)
            doUpdate();
        const int channel = currentChannel_.load(std::memory_order_acquire);
        if (jobs & kJobGain)
            updateGainStage(channel);
        if (jobs & kJobToneStack)
            updateToneStack(channel);
        if (jobs & kJobMasterStage)
            updateMasterStage(channel);
        if (jobs & kJobPresence)
            updatePresenceStage(channel);
        if (jobs & kJobAudioRequests)
            serveAudioRequests();
    }

    void workerPass()
    {
        const std::lock_guard<std::mutex> lock(workMutex_);
        runJobs(jobs_.exchange(0, std::memory_order_acq_rel));
    }

    // The worker's answer to the audio thread: applies a factor change once the model is silent or
    // off, or settles the current channel after a fade-out to Off.
    void serveAudioRequests()
    {
        if (oversamplingReady_.exchange(false, std::memory_order_acq_rel))
        {
            settlePending_.store(false, std::memory_order_relaxed);
            const std::uint32_t generation = oversamplingGeneration_.load(std::memory_order_acquire);
            if (appliedGeneration_ != generation)
                applyPendingOversampling();
            else // applied already; the audio thread has not committed the fade-in yet
                fadeInRequest_.store(static_cast<int>(generation & 0x3fffffffu), std::memory_order_release);
            return;
        }
        if (settlePending_.exchange(false, std::memory_order_acq_rel))
        {
            // A factor change that a fade-out to Off overtook is applied here rather than lost.
            if (appliedGeneration_ != oversamplingGeneration_.load(std::memory_order_acquire))
                applyPendingOversampling();
            else
                settleOwned(currentChannel_.load(std::memory_order_acquire));
        }
    }

    // Takes a channel for work, waiting at most for the block that runs it to end.
    void acquireForWork(int channel)
    {
        for (;;)
        {
            int expected = kFree;
            if (owner_[channel].compare_exchange_weak(expected, kWork, std::memory_order_acq_rel))
                return;
            std::this_thread::yield();
        }
    }
    void releaseFromWork(int channel) { owner_[channel].store(kFree, std::memory_order_release); }

    void doClearState()
    {
        acquireForWork(0);
        acquireForWork(1);
        cleanPre_.clearState();
        drivePre_.clearState();
        cleanPower_.clearState();
        drivePower_.clearState();
        releaseFromWork(1);
        releaseFromWork(0);
    }

    void doInitialise()
    {
        currentChannel_.store(-1, std::memory_order_release);
        appliedOversampling_.store(-1, std::memory_order_release);
        acquireForWork(0);
        acquireForWork(1);
        cleanPre_.initialise();
        drivePre_.initialise();
        cleanPower_.initialise();
        drivePower_.initialise();
        releaseFromWork(1);
        releaseFromWork(0);
    }

    void doReapply()
    {
        if (!tablesLoaded_.load(std::memory_order_acquire))
            return;
        for (int i = 0; i < kNumParameters; ++i)
            setParameter(i, getParameter(i));
        const int channel = requestedChannel_.load(std::memory_order_acquire);
        currentChannel_.store(channel, std::memory_order_release);
        const std::uint32_t generation = oversamplingGeneration_.load(std::memory_order_acquire);
        applyOversamplingOwned(channel);
        appliedGeneration_ = generation;
        reapplyGeneration_.store(generation, std::memory_order_relaxed);
        reapplyOn_.store(on_.load(std::memory_order_acquire), std::memory_order_relaxed);
        fadeInRequest_.store(kNone, std::memory_order_relaxed);
        reapplyRequest_.store(channel, std::memory_order_release);
    }

    void doSwitchChannel()
    {
        const int target = requestedChannel_.load(std::memory_order_acquire);
        if (target == currentChannel_.load(std::memory_order_acquire))
            return;
        currentChannel_.store(target, std::memory_order_release);
        // A switch back to the channel still fading out reverses the running crossfade: that
        // channel is live on the audio thread and is neither re-initialised nor settled.
        const bool live = reapplyRequest_.load(std::memory_order_acquire) == kNone &&
                          target == processingChannel_.load(std::memory_order_acquire);
        if (isChannel(target) && !live)
        {
            switching_.store(true, std::memory_order_release);
            acquireForWork(target);
            if (target == 0)
            {
                cleanPre_.reinitialise();
                cleanPower_.reinitialise();
            }
            else
            {
                drivePre_.reinitialise();
                drivePower_.reinitialise();
            }
            // Blocks keep running the old channel meanwhile, so `settled` is only raised here: a
            // block that read it mid-switch must not pass through.
            settleStagesOf(target);
            settled_.store(true, std::memory_order_release);
            releaseFromWork(target);
            switching_.store(false, std::memory_order_release);
        }
        channelRequest_.store(target, std::memory_order_release);
    }

    void doUpdate()
    {
        bypassRequest_.store(true, std::memory_order_release);
        doSwitchChannel();
        const int channel = currentChannel_.load(std::memory_order_acquire);
        updateGainStage(channel);
        updateToneStack(channel);
        if constexpr (Variant::kHasMasterStage)
            updateMasterStage(channel);
        updatePresenceStage(channel);
        applyPendingOversampling();
    }

    // Applies the requested factor to the current channel, settles it and asks the audio thread
    // to fade back in from silence (if the model is silent by then).
    void applyPendingOversampling()
    {
        const std::uint32_t generation = oversamplingGeneration_.load(std::memory_order_acquire);
        applyOversamplingOwned(currentChannel_.load(std::memory_order_acquire));
        appliedGeneration_ = generation;
        fadeInRequest_.store(static_cast<int>(generation & 0x3fffffffu), std::memory_order_release);
    }

    void applyOversamplingOwned(int channel)
    {
        if (!isChannel(channel))
        {
            settleChannel(channel);
            return;
        }
        acquireForWork(channel);
        if (channel == 0)
        {
            cleanPre_.applyOversampling();
            cleanPower_.applyOversampling();
        }
        else
        {
            drivePre_.applyOversampling();
            drivePower_.applyOversampling();
        }
        settleChannel(channel);
        releaseFromWork(channel);
    }

    void settleOwned(int channel)
    {
        if (!isChannel(channel))
        {
            settleChannel(channel);
            return;
        }
        acquireForWork(channel);
        settleChannel(channel);
        releaseFromWork(channel);
    }

    // 0.35 s of silence through the channel, every oversampled sub-sample, results dropped. The
    // caller owns the channel.
    void settleChannel(int channel)
    {
        settled_.store(false, std::memory_order_release);
        settleStagesOf(channel);
        settled_.store(true, std::memory_order_release);
    }
    void settleStagesOf(int channel)
    {
        const int count = settleLength(getSampleRate());
        if (channel == 0)
            settleStages(cleanPre_, cleanPower_, count);
        else if (channel == 1)
            settleStages(drivePre_, drivePower_, count);
    }
    template <class Pre, class Power> static void settleStages(Pre& pre, Power& power, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            double left = 0.0, right = 0.0;
            pre.processSampleStereo(left, right);
            power.processSampleStereo(left, right);
        }
    }

    void updateGainStage(int channel)
    {
        if (channel == 0)
            cleanPre_.updateGainStage();
        else if (channel == 1)
            drivePre_.updateGainStage();
    }
    void updateToneStack(int channel)
    {
        if (channel == 0)
            cleanPre_.updateToneStack();
        else if (channel == 1)
            drivePre_.updateToneStack();
    }
    void updateMasterStage(int channel)
    {
        if constexpr (Variant::kHasMasterStage)
        {
            if (channel == 0)
                cleanPre_.updateMasterStage();
            else if (channel == 1)
                drivePre_.updateMasterStage();
        }
    }
    void updatePresenceStage(int channel)
    {
        if (channel == 0)
            cleanPower_.updatePresenceStage();
        else if (channel == 1)
            drivePower_.updatePresenceStage();
    }

    // ---- Audio side ----------------------------------------------------------------------------
    void startFade(int length)
    {
        fadeLength_.store(length, std::memory_order_relaxed);
        fadeStep_.store(1.0f / static_cast<float>(length), std::memory_order_relaxed);
    }

    // Requests from other threads, committed at a block start in a fixed order.
    void commitRequests()
    {
        const float rate = getSampleRate();
        const int reapplied = reapplyRequest_.exchange(kNone, std::memory_order_acq_rel);
        if (reapplied != kNone)
        {
            processingChannel_.store(reapplied, std::memory_order_relaxed);
            fadingInChannel_ = reapplied;
            crossfading_.store(false, std::memory_order_relaxed);
            // The switch as reapplied; a later change of it follows as a fade.
            const bool on = reapplyOn_.load(std::memory_order_relaxed);
            appliedOn_ = on;
            outputState_.store(on ? On : Off, std::memory_order_relaxed);
            wetGain_ = on ? 1.0f : 0.0f;
            dryGain_ = on ? 0.0f : 1.0f;
            startFade(crossfadeLength(rate));
            oversamplingReady_.store(false, std::memory_order_release);
            seenGeneration_ = reapplyGeneration_.load(std::memory_order_relaxed);
        }

        const int channel = channelRequest_.exchange(kNone, std::memory_order_acq_rel);
        if (channel != kNone)
            commitChannel(channel, rate);

        if (bypassRequest_.exchange(false, std::memory_order_acq_rel))
        {
            const bool on = on_.load(std::memory_order_acquire);
            if (on != appliedOn_)
            {
                startFade(onOffFadeLength(rate));
                outputState_.store(on ? FadingIn : FadingOut, std::memory_order_relaxed);
                appliedOn_ = on;
            }
        }

        const std::uint32_t generation = oversamplingGeneration_.load(std::memory_order_acquire);
        if (generation != seenGeneration_)
        {
            seenGeneration_ = generation;
            oversamplingReady_.store(false, std::memory_order_release);
            const int state = outputState_.load(std::memory_order_relaxed);
            if (state == Muted)
            {
                // Silent already: only the factor to apply changes.
                askWorkerToApplyFactor();
            }
            else if (state == FadingOutToSilence || state == FadingInFromSilence)
            {
                // Fade (on) to silence from where the weights stand, never back from full level.
                outputState_.store(FadingOutToSilence, std::memory_order_relaxed);
            }
            else if (appliedOn_)
            {
                outputState_.store(FadingOutToSilence, std::memory_order_relaxed);
                wetGain_ = 1.0f;
                dryGain_ = 0.0f;
            }
            else
            {
                askWorkerToApplyFactor();
            }
            startFade(silenceFadeLength(rate));
        }

        const int fadeIn = fadeInRequest_.exchange(kNone, std::memory_order_acq_rel);
        if (fadeIn != kNone && fadeIn == static_cast<int>(seenGeneration_ & 0x3fffffffu))
        {
            oversamplingReady_.store(false, std::memory_order_release);
            const int state = outputState_.load(std::memory_order_relaxed);
            // Only a model that is silent, or going silent, fades in from silence; one that is
            // heard (off, or switched on meanwhile) keeps its mix.
            if (state == Muted || state == FadingOutToSilence)
            {
                const bool on = on_.load(std::memory_order_acquire);
                dryGain_ = 1.0f;
                wetGain_ = 0.0f;
                startFade(silenceFadeLength(rate));
                appliedOn_ = on;
                outputState_.store(on ? FadingInFromSilence : Off, std::memory_order_relaxed);
            }
        }
    }

    void commitChannel(int target, float rate)
    {
        const int processing = processingChannel_.load(std::memory_order_relaxed);
        if (!isChannel(processing) || !isChannel(target))
        {
            processingChannel_.store(target, std::memory_order_relaxed);
            fadingInChannel_ = target;
            crossfading_.store(false, std::memory_order_relaxed);
            return;
        }
        if (crossfading_.load(std::memory_order_relaxed))
        {
            if (target == processing)
            {
                // Switch back: the channel fading in fades out again from where it stands.
                processingChannel_.store(fadingInChannel_, std::memory_order_relaxed);
                fadingInChannel_ = target;
                std::swap(oldChannelGain_, newChannelGain_);
                startFade(crossfadeLength(rate));
            }
            return;
        }
        if (target == processing)
            return;
        fadingInChannel_ = target;
        oldChannelGain_ = 1.0f;
        newChannelGain_ = 0.0f;
        startFade(crossfadeLength(rate));
        crossfading_.store(true, std::memory_order_relaxed);
    }

    bool tryAcquireForAudio(int channel)
    {
        if (!isChannel(channel))
            return true;
        int expected = kFree;
        return owner_[channel].compare_exchange_strong(expected, kAudio, std::memory_order_acq_rel);
    }
    void releaseFromAudio(int channel)
    {
        if (isChannel(channel))
            owner_[channel].store(kFree, std::memory_order_release);
    }

    void processChunk(float* left, float* right, int numSamples)
    {
        processingStarted_.store(true, std::memory_order_relaxed);
        commitRequests();
        const int state = outputState_.load(std::memory_order_relaxed);
        if (!settled_.load(std::memory_order_acquire) && state != Muted &&
            !switching_.load(std::memory_order_acquire))
            return;
        if (state == Muted)
        {
            askWorkerToApplyFactor();
            silence(left, right, numSamples);
            return;
        }
        if (state == Off || numSamples <= 0)
            return;
        if (state != On && dryLeft_.capacity() < numSamples)
            return; // not prepared

        // Keep off stages another thread works on: pass the block through as during a settle.
        const int processing = processingChannel_.load(std::memory_order_relaxed);
        const bool crossfading = crossfading_.load(std::memory_order_relaxed);
        const int fadingIn = fadingInChannel_;
        if (!tryAcquireForAudio(processing))
        {
            if (state == FadingInFromSilence || state == FadingOutToSilence)
                silence(left, right, numSamples);
            return;
        }
        if (crossfading && !tryAcquireForAudio(fadingIn))
        {
            releaseFromAudio(processing);
            if (state == FadingInFromSilence || state == FadingOutToSilence)
                silence(left, right, numSamples);
            return;
        }
        if (crossfading && crossfadeLeft_.capacity() < numSamples)
        {
            releaseFromAudio(fadingIn);
            releaseFromAudio(processing);
            return;
        }

        if (state == On)
            processChannels(left, right, numSamples);
        else
            processFade(state, left, right, numSamples);

        const int reached = outputState_.load(std::memory_order_relaxed);
        if (reached == Off)
            softResetHolding(processing, crossfading ? fadingIn : processing);
        else if (reached == Muted) // the fade to silence ended in this block
            askWorkerToApplyFactor();
        if (crossfading)
            releaseFromAudio(fadingIn);
        releaseFromAudio(processing);
    }

    void processFade(int state, float* left, float* right, int numSamples)
    {
        const bool fromInput = state == FadingIn || state == FadingOut;
        float* dryL = dryLeft_.data();
        float* dryR = dryRight_.data();
        if (fromInput)
        {
            std::memcpy(dryL, left, sizeof(float) * static_cast<size_t>(numSamples));
            if (right != nullptr)
                std::memcpy(dryR, right, sizeof(float) * static_cast<size_t>(numSamples));
        }
        else
        {
            std::memset(dryL, 0, sizeof(float) * static_cast<size_t>(numSamples));
            if (right != nullptr)
                std::memset(dryR, 0, sizeof(float) * static_cast<size_t>(numSamples));
        }
        processChannels(left, right, numSamples);

        float wet = wetGain_;
        float dry = dryGain_;
        const float step = fadeStep_.load(std::memory_order_relaxed);
        int next = state;
        const bool fadingIn = state == FadingIn || state == FadingInFromSilence;
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = wet * left[i] + dry * dryL[i];
            if (right != nullptr)
                right[i] = wet * right[i] + dry * dryR[i];
            if (fadingIn)
            {
                if (wet < 1.0f)
                {
                    wet += step;
                    dry -= step;
                }
                else
                {
                    wet = 1.0f;
                    dry = 0.0f;
                    next = On;
                }
            }
            else
            {
                if (dry < 1.0f)
                {
                    dry += step;
                    wet -= step;
                }
                else
                {
                    dry = 1.0f;
                    wet = 0.0f;
                    next = state == FadingOut ? Off : Muted;
                }
            }
        }
        wetGain_ = wet;
        dryGain_ = dry;
        outputState_.store(next, std::memory_order_relaxed);
    }

    void processChannels(float* left, float* right, int numSamples)
    {
        if (!tablesLoaded_.load(std::memory_order_relaxed))
            return;
        const int processing = processingChannel_.load(std::memory_order_relaxed);
        if (!crossfading_.load(std::memory_order_relaxed))
        {
            runChannel(processing, left, right, numSamples);
            return;
        }
        float* xfL = crossfadeLeft_.data();
        float* xfR = crossfadeRight_.data();
        std::memcpy(xfL, left, sizeof(float) * static_cast<size_t>(numSamples));
        if (right != nullptr)
            std::memcpy(xfR, right, sizeof(float) * static_cast<size_t>(numSamples));
        runChannel(processing, left, right, numSamples);
        runChannel(fadingInChannel_, xfL, right != nullptr ? xfR : nullptr, numSamples);

        float oldGain = oldChannelGain_;
        float newGain = newChannelGain_;
        const float step = fadeStep_.load(std::memory_order_relaxed);
        bool running = true;
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = oldGain * left[i] + newGain * xfL[i];
            if (right != nullptr)
                right[i] = oldGain * right[i] + newGain * xfR[i];
            if (oldGain > 0.0f)
            {
                oldGain -= step;
                newGain += step;
            }
            else
            {
                oldGain = 0.0f;
                newGain = 1.0f;
                running = false;
            }
        }
        oldChannelGain_ = oldGain;
        newChannelGain_ = newGain;
        if (!running)
        {
            processingChannel_.store(fadingInChannel_, std::memory_order_relaxed);
            crossfading_.store(false, std::memory_order_relaxed);
        }
    }

    void runChannel(int channel, float* left, float* right, int numSamples)
    {
        if (channel == 0)
            runStages(cleanPre_, cleanPower_, left, right, numSamples);
        else if (channel == 1)
            runStages(drivePre_, drivePower_, left, right, numSamples);
    }
    template <class Pre, class Power>
    static void runStages(Pre& pre, Power& power, float* left, float* right, int numSamples)
    {
        if (right != nullptr)
        {
            pre.processStereo(left, right, numSamples);
            power.processStereo(left, right, numSamples);
        }
        else
        {
            pre.processMono(left, numSamples);
            power.processMono(left, numSamples);
        }
    }

    // End of a fade-out to Off: the stages' state is cleared (those of a channel another thread
    // works on are left to it) and the worker settles the current channel.
    void softResetHolding(int heldA, int heldB)
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            const bool held = channel == heldA || channel == heldB;
            if (!held && !tryAcquireForAudio(channel))
                continue;
            if (channel == 0)
            {
                cleanPre_.clearState();
                cleanPower_.clearState();
            }
            else
            {
                drivePre_.clearState();
                drivePower_.clearState();
            }
            if (!held)
                releaseFromAudio(channel);
        }
        if (processingStarted_.load(std::memory_order_relaxed))
        {
            settlePending_.store(true, std::memory_order_release);
            post(kJobAudioRequests);
        }
    }

    // Audio thread: the model is silent (or off) and waits for the worker to apply the factor. The
    // worker is woken once; it clears the flag when it takes the request, so a later silent block
    // asks again only if the answer it gave has been overtaken.
    void askWorkerToApplyFactor() noexcept
    {
        if (!oversamplingReady_.exchange(true, std::memory_order_acq_rel))
            post(kJobAudioRequests);
    }
    void softResetOnAudioThread() { softResetHolding(-1, -1); }

    static void silence(float* left, float* right, int numSamples)
    {
        if (numSamples <= 0)
            return;
        std::memset(left, 0, sizeof(float) * static_cast<size_t>(numSamples));
        if (right != nullptr)
            std::memset(right, 0, sizeof(float) * static_cast<size_t>(numSamples));
    }

    // ---- Members -------------------------------------------------------------------------------
    std::atomic<bool> tablesLoaded_{false};
    CleanPreAmp cleanPre_;
    DrivePreAmp drivePre_;
    CleanPowerAmp cleanPower_;
    DrivePowerAmp drivePower_;
    typename Variant::Tables tables_;
    std::atomic<float> parameters_[kNumParameters]{};

    // Parameters as set (any thread).
    std::atomic<bool> on_{true};
    std::atomic<int> requestedChannel_{0};
    std::atomic<int> requestedOversampling_{0};

    // Written under workMutex_.
    std::atomic<int> currentChannel_{-1};
    std::atomic<int> appliedOversampling_{-1};
    std::uint32_t appliedGeneration_ = 0;
    std::atomic<bool> settled_{false};
    std::atomic<bool> switching_{false};

    // Requests to the audio thread, committed at its next block start.
    std::atomic<bool> bypassRequest_{false};
    std::atomic<int> channelRequest_{kNone};
    std::atomic<int> reapplyRequest_{kNone};
    std::atomic<std::uint32_t> reapplyGeneration_{0};
    std::atomic<bool> reapplyOn_{false};
    std::atomic<std::uint32_t> oversamplingGeneration_{0};
    std::atomic<int> fadeInRequest_{kNone};
    // Raised by the audio thread for the worker.
    std::atomic<bool> oversamplingReady_{false};
    std::atomic<bool> settlePending_{false};
    std::atomic<bool> processingStarted_{false};

    // Output and channel mix, written by the audio thread (read elsewhere for inspection only).
    std::atomic<int> outputState_{Off};
    std::atomic<int> processingChannel_{0};
    std::atomic<bool> crossfading_{false};
    std::atomic<int> fadeLength_{1024};
    std::atomic<float> fadeStep_{1.0f / 1024.0f};
    bool appliedOn_ = false;
    float wetGain_ = 0.0f;
    float dryGain_ = 1.0f;
    int fadingInChannel_ = 0;
    float oldChannelGain_ = 1.0f;
    float newChannelGain_ = 0.0f;
    std::uint32_t seenGeneration_ = 0;

    ScratchBuffer dryLeft_, dryRight_, crossfadeLeft_, crossfadeRight_;

    // Which thread may run each channel's stages right now.
    std::atomic<int> owner_[2]{{kFree}, {kFree}};
    std::mutex workMutex_;
    std::atomic<unsigned> jobs_{0};
    RequestWorker worker_;
};
} // namespace amp
