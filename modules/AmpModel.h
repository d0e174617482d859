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
// The model is composed of three parts, each with its own thread rules next to it:
// AmpChannelSet.h (the two stage sets, which thread runs each channel, the spare's hand-over),
// AmpRequests.h (what other threads ask of the audio thread, committed at its next block start)
// and AmpWorker.h (the background worker and the inline-or-post road to it).
//
// How the processor must call a model (thread rules, in summary)
// - Construct and destroy it on the message thread (construction starts the worker, the destructor
//   stops it). setSampleRate and prepare while no block runs (prepareToPlay); setSampleRate waits
//   for a worker pass or inline work in progress. prepare allocates every buffer; a block longer
//   than the prepared size is processed in pieces, never by growing buffers.
// - processMono / processStereo on the audio thread only, one at a time. It never runs a channel
//   another thread works on: it passes the block through instead, as during a settle.
// - setParameter, parameterChanged, reset (clearState, initialise), reapplyParameters and update
//   may be called from any thread, the audio thread included; their heavy work runs inline only
//   where AmpWorker allows it, otherwise on the worker, and the caller never waits for it.
// - An oversampling change is prepared on the spare set while the old factor plays on; the model
//   then fades to silence, the audio thread swaps the sets at the next block start and fades back
//   in, so the silence between the fades is at most one block whatever the factor.
// - Sequences run in audio time: when a fade to Off ends, the audio thread posts the follow-up
//   (settle) to the worker. An offline render calls waitForWorker() at each block start, so the
//   spare is ready at the block after the change, and every sequence starts at the same sample in
//   every run.
#include "dsp/LinearFade.h"
#include "dsp/ModuleModel.h"
#include "dsp/RampLength.h"
#include "dsp/ScratchBuffer.h"
#include "modules/AmpChannelSet.h"
#include "modules/AmpRequests.h"
#include "modules/AmpWorker.h"
#include "modules/FollowUpThreads.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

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
        channels_.forEachSet(
            [this](StageSet& set)
            { Variant::lend(tables_, set.cleanPre, set.cleanPower, set.drivePre, set.drivePower); });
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
        const std::lock_guard<std::mutex> lock(worker_.mutex());
        channels_.acquireForWork(0);
        channels_.acquireForWork(1);
        // A spare prepared at the old rate is of no use: taken back, prepared again below.
        reclaimSpare();
        spareValid_ = false;
        DspBase::setSampleRate(rate);
        channels_.forEachStage([rate](auto& stage) { stage.setSampleRate(rate); });
        channels_.releaseFromWork(1);
        channels_.releaseFromWork(0);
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
            channels_.forEachPreAmp([value](auto& stage) { stage.setGain(value); });
            break;
        case kLow:
            channels_.forEachPreAmp([value](auto& stage) { stage.setLow(value); });
            break;
        case kMid:
            channels_.forEachPreAmp([value](auto& stage) { stage.setMid(value); });
            break;
        case kHigh:
            channels_.forEachPreAmp([value](auto& stage) { stage.setHigh(value); });
            break;
        case kPresence:
            channels_.forEachPowerAmp([value](auto& stage) { stage.setPresence(value); });
            break;
        case kBias:
            channels_.forEachPowerAmp([value](auto& stage) { stage.setBias(value); });
            break;
        case kSag:
            channels_.forEachPowerAmp([value](auto& stage) { stage.setSag(value); });
            break;
        case kMaster:
            channels_.forEachPreAmp([value](auto& stage) { stage.setMaster(value); });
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

    // A bulk change of the processor (program, channel, preset, state), prepared while the old state
    // plays and committed by the audio thread at one block start, so that the silence between its
    // fades is no longer than that block. The preparing thread (the processor's worker, which may
    // wait) takes lockForBulkChange() and holds it until the change is committed or dropped: the
    // model's own work waits meanwhile, so nothing else writes the sets or the requests. With every
    // parameter set, prepareReapply() prepares the requested channel at the requested factor,
    // settled, on the spare set. commitPreparedReapply() (the audio thread at a block start, or the
    // preparing thread while no block runs) makes that set the active one and the model heard at
    // once from this block, as reapplyParameters() would; false when a channel is busy (the next
    // block tries again). finishPreparedReapply() then brings the worker's own records up to date;
    // discardPreparedReapply() drops a preparation that was not committed.
    std::unique_lock<std::mutex> lockForBulkChange() { return std::unique_lock<std::mutex>(worker_.mutex()); }
    bool prepareReapply()
    {
        requests_.dropPrepared();
        if (!tablesLoaded_.load(std::memory_order_acquire))
            return false;
        reclaimSpare();
        spareValid_ = false;
        const int channel = requestedChannel_.load(std::memory_order_acquire);
        if (!isChannel(channel))
            return false;
        StageSet& spare = channels_.spare();
        // The other channel as a reset leaves it: initialised, re-initialised when switched to.
        if (channel == 0)
        {
            initialiseStages(spare.drivePre, spare.drivePower);
            prepareStages(spare.cleanPre, spare.cleanPower);
        }
        else
        {
            initialiseStages(spare.cleanPre, spare.cleanPower);
            prepareStages(spare.drivePre, spare.drivePower);
        }
        requests_.stagePrepared(channel, requests_.oversamplingGeneration());
        return true;
    }
    void discardPreparedReapply() { requests_.dropPrepared(); }
    bool commitPreparedReapply() noexcept
    {
        if (!requests_.isPrepared() || !channels_.tryAcquireForAudio(0))
            return false;
        if (!channels_.tryAcquireForAudio(1))
        {
            channels_.releaseFromAudio(0);
            return false;
        }
        const std::uint32_t generation = requests_.preparedGeneration();
        channels_.makeSpareActive(generation);
        channels_.releaseFromAudio(1);
        channels_.releaseFromAudio(0);
        // Taken by commitRequests when the model runs, in this same block.
        requests_.commitPrepared(on_.load(std::memory_order_acquire));
        return true;
    }
    // True when the preparation was committed.
    bool finishPreparedReapply()
    {
        if (!requests_.finishPrepared())
            return false;
        spareValid_ = false;
        // As a reset followed by a re-application leaves the model.
        appliedOversampling_.store(-1, std::memory_order_release);
        currentChannel_.store(requests_.preparedChannel(), std::memory_order_release);
        appliedGeneration_ = requests_.preparedGeneration();
        settled_.store(true, std::memory_order_release);
        switching_.store(false, std::memory_order_release);
        return true;
    }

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
    bool isWorkerIdle() const { return worker_.isIdle(); }
    // The stages of the active set, and of the spare (the other set).
    CleanPreAmp& cleanPreAmp() { return channels_.active().cleanPre; }
    DrivePreAmp& drivePreAmp() { return channels_.active().drivePre; }
    CleanPowerAmp& cleanPowerAmp() { return channels_.active().cleanPower; }
    DrivePowerAmp& drivePowerAmp() { return channels_.active().drivePower; }
    CleanPreAmp& spareCleanPreAmp() { return channels_.spare().cleanPre; }
    CleanPowerAmp& spareCleanPowerAmp() { return channels_.spare().cleanPower; }
    DrivePreAmp& spareDrivePreAmp() { return channels_.spare().drivePre; }
    // True while a prepared spare waits for the audio thread to swap it in.
    bool isSpareReady() const { return channels_.isSpareReady(); }

    // Not used by the processor: the separate pieces of parameterChanged.
    void setOn(bool value) { on_.store(value); }
    void setChannel(int channel) { requestedChannel_.store(channel); }
    void setOversamplingIndex(int exponent)
    {
        requestedOversampling_.store(exponent, std::memory_order_release);
        channels_.forEachStage([exponent](auto& stage) { stage.setOversamplingIndex(exponent); });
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
    static constexpr int kNone = AmpRequests::kNone;

    using Channels = AmpChannelSet<Variant>;
    using StageSet = typename Channels::StageSet;

    static bool isChannel(int channel) { return Channels::isChannel(channel); }
    static std::uint32_t generationBits(std::uint32_t generation) noexcept
    {
        return Channels::generationBits(generation);
    }

    // ---- Control side --------------------------------------------------------------------------
    void updateBypassFade() { requests_.requestBypass(); }

    void switchChannel() { runOrPost(kJobSwitch); }

    void requestOversamplingChange()
    {
        const int requested = requestedOversampling_.load(std::memory_order_acquire);
        if (requested == appliedOversampling_.load(std::memory_order_acquire))
            return;
        appliedOversampling_.store(requested, std::memory_order_release);
        requests_.newOversamplingGeneration();
        // Always the worker, even on the message thread: settling at 8x takes far too long there.
        post(kJobPrepareSpare);
    }

    void post(unsigned job) noexcept { worker_.post(job); }

    void runOrPost(unsigned job)
    {
        worker_.runOrPost(job,
                          [this, job]
                          {
                              runJobs(job);
                              // Preparing a spare (a settle at up to 8x) is the worker's, never inline
                              // work.
                              if (factorPending())
                                  post(kJobPrepareSpare);
                          });
    }

    // Knob follow-ups take the same road: cheap as they are, they need the work mutex.
    void runKnobUpdate(unsigned job) { runOrPost(job); }

    // With the work mutex held, on the worker or a thread that may run follow-ups inline.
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
        const std::lock_guard<std::mutex> lock(worker_.mutex());
        runJobs(worker_.takeJobs());
        // Whatever ran, a pending factor change ends the pass with a spare ready for the current
        // channel.
        prepareSpareIfPending();
    }

    // The worker's answer to the audio thread: settles the current channel after a fade-out to
    // Off. (A factor change pending meanwhile is not lost: its spare is swapped in while Off.)
    void serveAudioRequests()
    {
        if (requests_.takeSettle())
            settleOwned(currentChannel_.load(std::memory_order_acquire));
    }

    // ---- The spare set (worker, under the work mutex) -----------------------------------------
    // Takes the ready flag back, so the audio thread cannot swap: the active set stays as it is
    // until the worker publishes a spare again. When the audio thread swapped first, its swap
    // stands (and the set it left is the spare now).
    void reclaimSpare()
    {
        requests_.dropPrepared(); // whoever takes the spare back may write it
        channels_.reclaimSpare();
    }

    // A factor change neither applied in place nor swapped in yet.
    bool factorPending() const
    {
        const std::uint32_t generation = requests_.oversamplingGeneration();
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
        const std::uint32_t generation = requests_.oversamplingGeneration();
        std::uint32_t word = channels_.word();
        if (spareValid_ && (word & Channels::kSpareReady) != 0 && (word >> 2) == generationBits(generation) &&
            channels_.spareChannel() == channel)
            return;
        reclaimSpare();
        word = channels_.word();
        const int active = Channels::activeOf(word);
        StageSet& spare = channels_.set(1 - active);
        if (channel == 0)
            prepareStages(spare.cleanPre, spare.cleanPower);
        else
            prepareStages(spare.drivePre, spare.drivePower);
        spareValid_ = true;
        channels_.publishSpare(active, channel, generation);
    }
    template <class Pre, class Power> static void initialiseStages(Pre& pre, Power& power)
    {
        pre.clearState();
        pre.initialise();
        power.clearState();
        power.initialise();
    }
    template <class Pre, class Power> void prepareStages(Pre& pre, Power& power)
    {
        pre.reinitialise();
        power.reinitialise();
        settleStages(pre, power, settleLength(getSampleRate()));
    }

    void doClearState()
    {
        channels_.acquireForWork(0);
        channels_.acquireForWork(1);
        reclaimSpare();
        spareValid_ = false;
        channels_.forEachStage([](auto& stage) { stage.clearState(); });
        channels_.releaseFromWork(1);
        channels_.releaseFromWork(0);
    }

    void doInitialise()
    {
        currentChannel_.store(-1, std::memory_order_release);
        appliedOversampling_.store(-1, std::memory_order_release);
        channels_.acquireForWork(0);
        channels_.acquireForWork(1);
        reclaimSpare();
        spareValid_ = false;
        channels_.forEachStage([](auto& stage) { stage.initialise(); });
        channels_.releaseFromWork(1);
        channels_.releaseFromWork(0);
    }

    void doReapply()
    {
        if (!tablesLoaded_.load(std::memory_order_acquire))
            return;
        for (int i = 0; i < kNumParameters; ++i)
            setParameter(i, getParameter(i));
        const int channel = requestedChannel_.load(std::memory_order_acquire);
        currentChannel_.store(channel, std::memory_order_release);
        const std::uint32_t generation = requests_.oversamplingGeneration();
        reclaimSpare(); // the factor is applied in place: no swap may follow
        spareValid_ = false;
        applyOversamplingOwned(channel);
        appliedGeneration_ = generation;
        requests_.requestReapply(channel, generation, on_.load(std::memory_order_acquire));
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
        const bool live =
            !requests_.isReapplyPending() && target == processingChannel_.load(std::memory_order_acquire);
        if (isChannel(target) && !live)
        {
            switching_.store(true, std::memory_order_release);
            channels_.acquireForWork(target);
            StageSet& set = channels_.active();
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
            channels_.releaseFromWork(target);
            switching_.store(false, std::memory_order_release);
        }
        else if (live)
        {
            // The knobs' follow-ups went to the channel switched to while this one faded out.
            updateKnobStages(target);
        }
        requests_.requestChannel(target);
    }

    void doUpdate()
    {
        requests_.requestBypass();
        doSwitchChannel();
        updateKnobStages(currentChannel_.load(std::memory_order_acquire));
        applyPendingOversampling();
    }

    // Applies the requested factor to the current channel in place, settles it and asks the audio
    // thread to fade back in from silence (if the model is silent by then).
    void applyPendingOversampling()
    {
        const std::uint32_t generation = requests_.oversamplingGeneration();
        reclaimSpare();
        spareValid_ = false;
        applyOversamplingOwned(currentChannel_.load(std::memory_order_acquire));
        appliedGeneration_ = generation;
        requests_.requestFadeIn(static_cast<int>(generation & 0x3fffffffu));
    }

    void applyOversamplingOwned(int channel)
    {
        if (!isChannel(channel))
        {
            settleChannel(channel);
            return;
        }
        channels_.acquireForWork(channel);
        StageSet& set = channels_.active();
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
        channels_.releaseFromWork(channel);
    }

    void settleOwned(int channel)
    {
        if (!isChannel(channel))
        {
            settleChannel(channel);
            return;
        }
        channels_.acquireForWork(channel);
        settleChannel(channel);
        channels_.releaseFromWork(channel);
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
        StageSet& set = channels_.active();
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

    // A channel's coefficients from the knobs as they stand, on both sets.
    void updateKnobStages(int channel)
    {
        updateGainStage(channel);
        updateToneStack(channel);
        updateMasterStage(channel);
        updatePresenceStage(channel);
    }
    void updateGainStage(int channel)
    {
        // Both sets: a spare prepared before the knob moved must not bring its old value back.
        channels_.forEachSet(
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
        channels_.forEachSet(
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
            channels_.forEachSet(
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
        channels_.forEachSet(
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
        const int reapplied = requests_.takeReapply();
        if (reapplied != kNone)
        {
            processingChannel_.store(reapplied, std::memory_order_relaxed);
            fadingInChannel_ = reapplied;
            crossfading_.store(false, std::memory_order_relaxed);
            // The switch as reapplied; a later change of it follows as a fade.
            const bool on = requests_.reapplyOn();
            appliedOn_ = on;
            outputState_.store(on ? On : Off, std::memory_order_relaxed);
            wetGain_ = on ? 1.0f : 0.0f;
            dryGain_ = on ? 0.0f : 1.0f;
            startFade(gt::rampLengthForRate(rate));
            seenGeneration_ = requests_.reapplyGeneration();
            factorPending_ = false; // applied in place (a later change shows as a new generation)
        }

        const int channel = requests_.takeChannel();
        if (channel != kNone)
            commitChannel(channel, rate);

        if (requests_.takeBypass())
        {
            const bool on = on_.load(std::memory_order_acquire);
            if (on != appliedOn_)
            {
                startFade(onOffFadeLength(rate));
                outputState_.store(on ? FadingIn : FadingOut, std::memory_order_relaxed);
                appliedOn_ = on;
            }
        }

        const std::uint32_t generation = requests_.oversamplingGeneration();
        if (generation != seenGeneration_)
        {
            // The old factor plays on while the worker prepares the spare.
            seenGeneration_ = generation;
            factorPending_ = true;
        }

        const int fadeIn = requests_.takeFadeIn();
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
        const std::uint32_t word = channels_.word();
        if ((word & Channels::kSpareReady) == 0 || (word >> 2) != generationBits(seenGeneration_))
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
        if (!channels_.tryAcquireForAudio(0))
            return;
        if (!channels_.tryAcquireForAudio(1))
        {
            channels_.releaseFromAudio(0);
            return;
        }
        if (!channels_.trySwap(word, seenGeneration_))
        {
            channels_.releaseFromAudio(1);
            channels_.releaseFromAudio(0);
            return;
        }
        const int channel = channels_.spareChannel();
        processingChannel_.store(channel, std::memory_order_relaxed);
        fadingInChannel_ = channel;
        crossfading_.store(false, std::memory_order_relaxed);
        channels_.releaseFromAudio(1);
        channels_.releaseFromAudio(0);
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
        if (!channels_.tryAcquireForAudio(processing))
        {
            if (state == FadingInFromSilence || state == FadingOutToSilence)
                silence(left, right, numSamples);
            return;
        }
        if (crossfading && !channels_.tryAcquireForAudio(fadingIn))
        {
            channels_.releaseFromAudio(processing);
            if (state == FadingInFromSilence || state == FadingOutToSilence)
                silence(left, right, numSamples);
            return;
        }
        if (crossfading && crossfadeLeft_.capacity() < numSamples)
        {
            channels_.releaseFromAudio(fadingIn);
            channels_.releaseFromAudio(processing);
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
            channels_.releaseFromAudio(fadingIn);
        channels_.releaseFromAudio(processing);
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
        StageSet& set = channels_.active();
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
            if (!held && !channels_.tryAcquireForAudio(channel))
                continue;
            StageSet& set = channels_.active();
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
                channels_.releaseFromAudio(channel);
        }
        if (processingStarted_.load(std::memory_order_relaxed))
        {
            requests_.requestSettle();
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
    Channels channels_;
    typename Variant::Tables tables_;
    std::atomic<float> parameters_[kNumParameters]{};

    // Parameters as set (any thread).
    std::atomic<bool> on_{true};
    std::atomic<int> requestedChannel_{0};
    std::atomic<int> requestedOversampling_{0};

    // Written under the work mutex.
    std::atomic<int> currentChannel_{-1};
    std::atomic<int> appliedOversampling_{-1};
    std::uint32_t appliedGeneration_ = 0;
    std::atomic<bool> settled_{false};
    std::atomic<bool> switching_{false};

    // Requests to the audio thread, committed at its next block start, and a bulk change's staging.
    AmpRequests requests_;
    // The factor change as the spare set serves it.
    std::atomic<std::uint32_t> swappedGeneration_{0}; // written by the audio thread at a swap
    bool spareValid_ = false;                         // worker: the spare's content serves the word
    bool factorPending_ = false;                      // audio thread: a change waits for its swap
    // Raised by the audio thread: settling after a fade to Off is asked of the worker only then.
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

    AmpWorker worker_;
};
} // namespace amp
