#pragma once
// The one design behind the three amplifier models (JTM45, JCM800, JCM900): a clean and a drive
// channel, each a pre-amplifier stage followed by a power-amplifier stage, both oversampled by the
// same factor; eleven parameters; an output state machine that fades the model in and out; a channel
// switch that settles the new channel with silence and then crossfades to it; and a change of
// oversampling factor that prepares the channel at the new factor on a second set of stages while
// the old factor plays on, then fades to silence, swaps the sets and fades back in.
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
//   mutex that nothing on the audio path takes; the message thread only tries it, and hands its
//   work to the worker while the worker is busy, so it never waits for a rebuild.
// - The audio thread never runs a stage that another thread is working on: each channel has an
//   ownership flag that the audio thread only tries to take. When it cannot, the block passes
//   through untouched (silence while fading to or from silence), exactly as during a settle.
// - Changes to the output state reach the audio thread as requests committed at the start of its
//   next block, so a fade that ends inside a block can never overwrite a switch made meanwhile.
// - Two sets of the four stages: the audio thread runs the active one. An oversampling change is
//   prepared by the worker on the other (the spare): the current channel re-initialised at the new
//   factor and settled, while the old factor keeps playing. Once the spare is ready the model fades
//   to silence, the audio thread swaps the sets at the next block start and fades back in, so the
//   silence between the fades is at most one block whatever the factor and however fast the blocks
//   come. The spare changes hands through one atomic word (active index, ready flag, generation):
//   the worker writes the spare only while it is not ready, the audio thread swaps only a ready
//   one, and a worker that must touch the active set takes the ready flag back first (a
//   compare-and-swap; the swap also needs both channels free), so the active set never changes
//   under it.
// - Sequences run in audio time: when a fade to Off ends, the audio thread posts the follow-up
//   (settle) to the worker. An offline render calls waitForWorker() at each block start, so the
//   spare is ready at the block after the change, and every sequence starts at the same sample in
//   every run.
#include "dsp/LinearFade.h"
#include "dsp/ModuleModel.h"
#include "dsp/RampLength.h"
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
        for (auto& set : sets_)
            Variant::lend(tables_, set.cleanPre, set.cleanPower, set.drivePre, set.drivePower);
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
        // A spare prepared at the old rate is of no use: taken back, prepared again below.
        reclaimSpare();
        spareValid_ = false;
        DspBase::setSampleRate(rate);
        for (auto& set : sets_)
        {
            set.cleanPre.setSampleRate(rate);
            set.drivePre.setSampleRate(rate);
            set.cleanPower.setSampleRate(rate);
            set.drivePower.setSampleRate(rate);
        }
        releaseFromWork(1);
        releaseFromWork(0);
        if (factorPending())
            post(kJobPrepareSpare);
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
            forEachPreAmp([value](auto& stage) { stage.setGain(value); });
            break;
        case kLow:
            forEachPreAmp([value](auto& stage) { stage.setLow(value); });
            break;
        case kMid:
            forEachPreAmp([value](auto& stage) { stage.setMid(value); });
            break;
        case kHigh:
            forEachPreAmp([value](auto& stage) { stage.setHigh(value); });
            break;
        case kPresence:
            forEachPowerAmp([value](auto& stage) { stage.setPresence(value); });
            break;
        case kBias:
            forEachPowerAmp([value](auto& stage) { stage.setBias(value); });
            break;
        case kSag:
            forEachPowerAmp([value](auto& stage) { stage.setSag(value); });
            break;
        case kMaster:
            forEachPreAmp([value](auto& stage) { stage.setMaster(value); });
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
    // The stages of the active set, and of the spare (the other set).
    CleanPreAmp& cleanPreAmp() { return activeSet().cleanPre; }
    DrivePreAmp& drivePreAmp() { return activeSet().drivePre; }
    CleanPowerAmp& cleanPowerAmp() { return activeSet().cleanPower; }
    DrivePowerAmp& drivePowerAmp() { return activeSet().drivePower; }
    CleanPreAmp& spareCleanPreAmp() { return spareSet().cleanPre; }
    CleanPowerAmp& spareCleanPowerAmp() { return spareSet().cleanPower; }
    DrivePreAmp& spareDrivePreAmp() { return spareSet().drivePre; }
    // True while a prepared spare waits for the audio thread to swap it in.
    bool isSpareReady() const { return (spare_.load(std::memory_order_acquire) & kSpareReady) != 0; }

    // Not used by the processor: the separate pieces of parameterChanged.
    void setOn(bool value) { on_.store(value); }
    void setChannel(int channel) { requestedChannel_.store(channel); }
    void setOversamplingIndex(int exponent)
    {
        requestedOversampling_.store(exponent, std::memory_order_release);
        forEachStage([exponent](auto& stage) { stage.setOversamplingIndex(exponent); });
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
        kJobPrepareSpare = 1u << 10, // an oversampling change: prepare the spare set
    };
    enum Owner : int
    {
        kFree = 0,
        kAudio = 1,
        kWork = 2,
    };
    static constexpr int kNone = INT_MIN;

    // The four stages of a model; it has two sets (see the thread rules above).
    struct StageSet
    {
        CleanPreAmp cleanPre;
        DrivePreAmp drivePre;
        CleanPowerAmp cleanPower;
        DrivePowerAmp drivePower;
    };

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
        // Always the worker, even on the message thread: settling at 8x takes far too long there.
        post(kJobPrepareSpare);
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
        // The message thread never waits for the worker's rebuild (preparing a spare at 8x takes
        // tens of milliseconds): while the worker works, or has work queued that must run first,
        // the job joins the worker's queue. A thread marked for inline work waits for the mutex.
        std::unique_lock<std::mutex> lock(workMutex_, std::defer_lock);
        if (gt::InlineFollowUpScope::isActive())
        {
            lock.lock();
        }
        else if (jobs_.load(std::memory_order_acquire) != 0 || !lock.try_lock())
        {
            post(job);
            return;
        }
        runJobs(job);
        // Preparing a spare (a settle at up to 8x) is the worker's, never inline work.
        if (factorPending())
            post(kJobPrepareSpare);
    }

    // Knob follow-ups take the same road: cheap as they are, they need the work mutex.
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
        // Whatever ran, a pending factor change ends the pass with a spare ready for the current
        // channel.
        prepareSpareIfPending();
    }

    // The worker's answer to the audio thread: settles the current channel after a fade-out to
    // Off. (A factor change pending meanwhile is not lost: its spare is swapped in while Off.)
    void serveAudioRequests()
    {
        if (settlePending_.exchange(false, std::memory_order_acq_rel))
            settleOwned(currentChannel_.load(std::memory_order_acquire));
    }

    // ---- The spare set (worker, under workMutex_) ----------------------------------------------
    static int activeOf(std::uint32_t word) noexcept { return static_cast<int>(word & kSpareActive); }
    static std::uint32_t generationBits(std::uint32_t generation) noexcept
    {
        return generation & 0x3fffffffu;
    }
    static std::uint32_t spareWord(int active, bool ready, std::uint32_t generation) noexcept
    {
        return static_cast<std::uint32_t>(active) | (ready ? kSpareReady : 0u) |
               generationBits(generation) << 2;
    }

    // Takes the ready flag back, so the audio thread cannot swap: the active set stays as it is
    // until the worker publishes a spare again. When the audio thread swapped first, its swap
    // stands (and the set it left is the spare now).
    void reclaimSpare()
    {
        std::uint32_t word = spare_.load(std::memory_order_acquire);
        while ((word & kSpareReady) != 0 &&
               !spare_.compare_exchange_weak(word, word & ~kSpareReady, std::memory_order_acq_rel,
                                             std::memory_order_acquire))
        {
        }
    }

    // A factor change neither applied in place nor swapped in yet.
    bool factorPending() const
    {
        const std::uint32_t generation = oversamplingGeneration_.load(std::memory_order_acquire);
        return generation != appliedGeneration_ &&
               generation != swappedGeneration_.load(std::memory_order_acquire);
    }

    // Prepares the spare for the pending factor and the current channel, unless a ready spare
    // serves them already: the channel re-initialised at the requested factor and settled, on a
    // set the audio thread does not run, so the old factor plays on meanwhile.
    void prepareSpareIfPending()
    {
        if (!tablesLoaded_.load(std::memory_order_acquire) || !factorPending())
            return;
        const int channel = currentChannel_.load(std::memory_order_acquire);
        if (!isChannel(channel))
            return; // not applied yet: the next re-application applies the factor in place
        const std::uint32_t generation = oversamplingGeneration_.load(std::memory_order_acquire);
        std::uint32_t word = spare_.load(std::memory_order_acquire);
        if (spareValid_ && (word & kSpareReady) != 0 && (word >> 2) == generationBits(generation) &&
            spareChannel_.load(std::memory_order_relaxed) == channel)
            return;
        reclaimSpare();
        word = spare_.load(std::memory_order_acquire);
        const int active = activeOf(word);
        StageSet& spare = sets_[1 - active];
        if (channel == 0)
            prepareStages(spare.cleanPre, spare.cleanPower);
        else
            prepareStages(spare.drivePre, spare.drivePower);
        spareChannel_.store(channel, std::memory_order_relaxed);
        spareValid_ = true;
        spare_.store(spareWord(active, true, generation), std::memory_order_release);
    }
    template <class Pre, class Power> void prepareStages(Pre& pre, Power& power)
    {
        pre.reinitialise();
        power.reinitialise();
        settleStages(pre, power, settleLength(getSampleRate()));
    }

    StageSet& activeSet() { return sets_[activeOf(spare_.load(std::memory_order_acquire))]; }
    StageSet& spareSet() { return sets_[1 - activeOf(spare_.load(std::memory_order_acquire))]; }
    template <class F> void forEachSet(F&& f)
    {
        f(sets_[0]);
        f(sets_[1]);
    }
    // Every stage of both sets.
    template <class F> void forEachStage(F&& f)
    {
        forEachSet(
            [&f](StageSet& set)
            {
                f(set.cleanPre);
                f(set.drivePre);
                f(set.cleanPower);
                f(set.drivePower);
            });
    }
    // Both channels' pre-amplifiers (power amplifiers) of both sets: the knobs reach the spare too.
    template <class F> void forEachPreAmp(F&& f)
    {
        forEachSet(
            [&f](StageSet& set)
            {
                f(set.cleanPre);
                f(set.drivePre);
            });
    }
    template <class F> void forEachPowerAmp(F&& f)
    {
        forEachSet(
            [&f](StageSet& set)
            {
                f(set.cleanPower);
                f(set.drivePower);
            });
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
        reclaimSpare();
        spareValid_ = false;
        forEachStage([](auto& stage) { stage.clearState(); });
        releaseFromWork(1);
        releaseFromWork(0);
    }

    void doInitialise()
    {
        currentChannel_.store(-1, std::memory_order_release);
        appliedOversampling_.store(-1, std::memory_order_release);
        acquireForWork(0);
        acquireForWork(1);
        reclaimSpare();
        spareValid_ = false;
        forEachStage([](auto& stage) { stage.initialise(); });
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
        reclaimSpare(); // the factor is applied in place: no swap may follow
        spareValid_ = false;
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
        // A spare prepared for the other channel must not be swapped in after this switch; the
        // pass ends by preparing one for the new channel if a factor change is pending.
        reclaimSpare();
        spareValid_ = false;
        currentChannel_.store(target, std::memory_order_release);
        // A switch back to the channel still fading out reverses the running crossfade: that
        // channel is live on the audio thread and is neither re-initialised nor settled.
        const bool live = reapplyRequest_.load(std::memory_order_acquire) == kNone &&
                          target == processingChannel_.load(std::memory_order_acquire);
        if (isChannel(target) && !live)
        {
            switching_.store(true, std::memory_order_release);
            acquireForWork(target);
            StageSet& set = activeSet();
            if (target == 0)
            {
                set.cleanPre.reinitialise();
                set.cleanPower.reinitialise();
            }
            else
            {
                set.drivePre.reinitialise();
                set.drivePower.reinitialise();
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

    // Applies the requested factor to the current channel in place, settles it and asks the audio
    // thread to fade back in from silence (if the model is silent by then).
    void applyPendingOversampling()
    {
        const std::uint32_t generation = oversamplingGeneration_.load(std::memory_order_acquire);
        reclaimSpare();
        spareValid_ = false;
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
        StageSet& set = activeSet();
        if (channel == 0)
        {
            set.cleanPre.applyOversampling();
            set.cleanPower.applyOversampling();
        }
        else
        {
            set.drivePre.applyOversampling();
            set.drivePower.applyOversampling();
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
        StageSet& set = activeSet();
        if (channel == 0)
            settleStages(set.cleanPre, set.cleanPower, count);
        else if (channel == 1)
            settleStages(set.drivePre, set.drivePower, count);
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
        // Both sets: a spare prepared before the knob moved must not bring its old value back.
        forEachSet(
            [channel](StageSet& set)
            {
                if (channel == 0)
                    set.cleanPre.updateGainStage();
                else if (channel == 1)
                    set.drivePre.updateGainStage();
            });
    }
    void updateToneStack(int channel)
    {
        // Both sets: a spare prepared before the knob moved must not bring its old value back.
        forEachSet(
            [channel](StageSet& set)
            {
                if (channel == 0)
                    set.cleanPre.updateToneStack();
                else if (channel == 1)
                    set.drivePre.updateToneStack();
            });
    }
    void updateMasterStage(int channel)
    {
        if constexpr (Variant::kHasMasterStage)
        {
            forEachSet(
                [channel](StageSet& set)
                {
                    if (channel == 0)
                        set.cleanPre.updateMasterStage();
                    else if (channel == 1)
                        set.drivePre.updateMasterStage();
                });
        }
    }
    void updatePresenceStage(int channel)
    {
        // Both sets: a spare prepared before the knob moved must not bring its old value back.
        forEachSet(
            [channel](StageSet& set)
            {
                if (channel == 0)
                    set.cleanPower.updatePresenceStage();
                else if (channel == 1)
                    set.drivePower.updatePresenceStage();
            });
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
            startFade(gt::rampLengthForRate(rate));
            seenGeneration_ = reapplyGeneration_.load(std::memory_order_relaxed);
            factorPending_ = false; // applied in place (a later change shows as a new generation)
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
            // The old factor plays on while the worker prepares the spare.
            seenGeneration_ = generation;
            factorPending_ = true;
        }

        const int fadeIn = fadeInRequest_.exchange(kNone, std::memory_order_acq_rel);
        if (fadeIn != kNone && fadeIn == static_cast<int>(generationBits(seenGeneration_)))
        {
            // The worker applied the factor in place (an update): nothing to swap.
            factorPending_ = false;
            const int state = outputState_.load(std::memory_order_relaxed);
            // Only a model that is silent, or going silent, fades in from silence; one that is
            // heard (off, or switched on meanwhile) keeps its mix.
            if (state == Muted || state == FadingOutToSilence)
                fadeInFromSilence(rate);
        }

        if (factorPending_)
            advanceFactorChange(rate);
    }

    // Block start, a factor change pending: once the spare is ready for it, fade an audible model
    // to silence; once silent (or off), swap the sets and fade back in, in this same block.
    void advanceFactorChange(float rate)
    {
        const std::uint32_t word = spare_.load(std::memory_order_acquire);
        if ((word & kSpareReady) == 0 || (word >> 2) != generationBits(seenGeneration_))
            return;
        switch (outputState_.load(std::memory_order_relaxed))
        {
        case On:
            wetGain_ = 1.0f;
            dryGain_ = 0.0f;
            outputState_.store(FadingOutToSilence, std::memory_order_relaxed);
            startFade(silenceFadeLength(rate));
            break;
        case FadingInFromSilence:
            // Back down from where the weights stand, never from full level.
            outputState_.store(FadingOutToSilence, std::memory_order_relaxed);
            startFade(silenceFadeLength(rate));
            break;
        case Muted:
        case Off:
            swapSets(word, rate);
            break;
        default: // an on/off fade or a fade to silence runs: its end decides
            break;
        }
    }

    // Makes the spare the active set. Both channels must be free (no work on the active set runs)
    // and the spare still ready (the worker did not take it back); otherwise the next block tries.
    void swapSets(std::uint32_t word, float rate)
    {
        if (!tryAcquireForAudio(0))
            return;
        if (!tryAcquireForAudio(1))
        {
            releaseFromAudio(0);
            return;
        }
        std::uint32_t expected = word;
        const std::uint32_t swapped = spareWord(1 - activeOf(word), false, seenGeneration_);
        if (!spare_.compare_exchange_strong(expected, swapped, std::memory_order_acq_rel,
                                            std::memory_order_relaxed))
        {
            releaseFromAudio(1);
            releaseFromAudio(0);
            return;
        }
        const int channel = spareChannel_.load(std::memory_order_relaxed);
        processingChannel_.store(channel, std::memory_order_relaxed);
        fadingInChannel_ = channel;
        crossfading_.store(false, std::memory_order_relaxed);
        releaseFromAudio(1);
        releaseFromAudio(0);
        swappedGeneration_.store(seenGeneration_, std::memory_order_release);
        factorPending_ = false;
        if (outputState_.load(std::memory_order_relaxed) == Muted)
            fadeInFromSilence(rate);
    }

    void fadeInFromSilence(float rate)
    {
        const bool on = on_.load(std::memory_order_acquire);
        dryGain_ = 1.0f;
        wetGain_ = 0.0f;
        startFade(silenceFadeLength(rate));
        appliedOn_ = on;
        outputState_.store(on ? FadingInFromSilence : Off, std::memory_order_relaxed);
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
                startFade(gt::rampLengthForRate(rate));
            }
            return;
        }
        if (target == processing)
            return;
        fadingInChannel_ = target;
        oldChannelGain_ = 1.0f;
        newChannelGain_ = 0.0f;
        startFade(gt::rampLengthForRate(rate));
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
            silence(left, right, numSamples); // until the swap at a block start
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
                if (gt::advanceFade(wet, dry, step))
                    next = On;
            }
            else if (gt::advanceFade(dry, wet, step))
                next = state == FadingOut ? Off : Muted;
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
        StageSet& set = activeSet();
        if (channel == 0)
            runStages(set.cleanPre, set.cleanPower, left, right, numSamples);
        else if (channel == 1)
            runStages(set.drivePre, set.drivePower, left, right, numSamples);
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
            StageSet& set = activeSet();
            if (channel == 0)
            {
                set.cleanPre.clearState();
                set.cleanPower.clearState();
            }
            else
            {
                set.drivePre.clearState();
                set.drivePower.clearState();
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
    StageSet sets_[2];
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
    // The spare set's hand-over word: bit 0 the active set, bit 1 ready, bits 2... the generation
    // (30 bits) the spare was prepared for. The channel it was prepared for is written before ready.
    static constexpr std::uint32_t kSpareActive = 1u;
    static constexpr std::uint32_t kSpareReady = 2u;
    std::atomic<std::uint32_t> spare_{0};
    std::atomic<int> spareChannel_{0};
    std::atomic<std::uint32_t> swappedGeneration_{0}; // written by the audio thread at a swap
    bool spareValid_ = false;                         // worker: the spare's content serves the word
    bool factorPending_ = false;                      // audio thread: a change waits for its swap
    // Raised by the audio thread for the worker.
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
