#pragma once
// Click-free on/off switch shared by the effect modules: a four-state switch with a linear
// crossfade between the unprocessed (dry) and the processed (wet) block.
//
// Threads
//   - Parameter side (any thread, e.g. FxBase::setParameter / parameterChanged / update):
//     setRequestedOn() records the switch; switchRule() hands the recorded switch to the audio
//     thread. Both only store atomics, so a parameter thread never writes the fade state.
//   - Audio thread: blockRuleStereo() / blockRuleMono() apply the switch rule at the start of
//     each block (so a switch takes effect from the next block) and then run the block. Only the
//     audio thread moves the state and the weights during playback, so a fade that ends on the
//     audio thread can never undo a switch made elsewhere.
//   - Preparation side (no block running: prepareToPlay, bulk changes with processing
//     suspended): allocateBuffers() and resetRule().
//
// Switch rule (applied by the audio thread at a block start):
//   requested == applied: nothing. Otherwise state := FadingIn when turning on, else FadingOut;
//   applied := requested. The weights stay where they are, so a switch in the middle of a fade
//   reverses it from the current mix.
// Reset rule (no fade): applied := requested; On with wet 1 / dry 0, or Off with dry 1 / wet 0;
//   fade length N from the rate (gt::rampLengthForRate); step := 1/N in single precision.
// Block rule:
//   On: the effect runs in place. Off: the buffers stay untouched and the effect does not run.
//   Fading: the input is copied to the dry buffers, the effect runs in place, then each sample
//   becomes dry * dryWeight + wet * wetWeight (same weights on both channels) and the weights
//   advance by one step; the sample after the target weight reaches 1 sets the final weights and
//   the end state. The rest of that block keeps mixing with the final weights.
//
// A block longer than the dry buffers is processed in pieces of their length, so the audio
// thread never allocates; the effect is therefore never handed more samples than the buffers hold
// (a block of any length before the first allocateBuffers()).
#include "dsp/LinearFade.h"
#include "dsp/RampLength.h"
#include "dsp/ScratchBuffer.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

class BypassCrossfade
{
  public:
    enum State : std::int32_t
    {
        Off = 0,
        FadingIn = 1,
        On = 2,
        FadingOut = 3
    };

    // ---- Parameter side (any thread) ----
    // Records the switch; nothing fades until switchRule() hands it over.
    void setRequestedOn(bool on) { requestedOn_.store(on, std::memory_order_relaxed); }
    bool getRequestedOn() const { return requestedOn_.load(std::memory_order_relaxed); }
    // The switch rule, handed over: the audio thread applies it at its next block start.
    void switchRule() { handedOverOn_.store(getRequestedOn(), std::memory_order_release); }

    // ---- Preparation side (no block running) ----
    void allocateBuffers(int numSamples, bool reallocate)
    {
        dryLeft_.allocate(numSamples, reallocate);
        dryRight_.allocate(numSamples, reallocate);
    }
    void releaseBuffers()
    {
        dryLeft_.release();
        dryRight_.release();
    }
    void resetRule(float sampleRate);

    // ---- Audio thread ----
    // effect(left, right, n) processes n samples in place.
    template <typename Effect>
    void blockRuleStereo(float* left, float* right, int numSamples, Effect&& effect)
    {
        runBlock(left, right, numSamples, effect);
    }
    // effect(samples, n) processes n samples in place.
    template <typename Effect> void blockRuleMono(float* samples, int numSamples, Effect&& effect)
    {
        auto monoEffect = [&effect](float* l, float*, int n) { effect(l, n); };
        runBlock(samples, nullptr, numSamples, monoEffect);
    }

    // ---- Observers (the state may be read from any thread; the rest on the audio thread) ----
    State getState() const { return static_cast<State>(state_.load(std::memory_order_relaxed)); }
    bool getAppliedOn() const { return appliedOn_; }
    int getFadeLength() const { return fadeLength_; }
    float getStep() const { return step_; }
    float getWetWeight() const { return wetWeight_; }
    float getDryWeight() const { return dryWeight_; }
    int getBufferCapacity() const { return std::min(dryLeft_.capacity(), dryRight_.capacity()); }

  private:
    void applySwitchRule();

    // Without dry buffers a fade cannot mix; it then ends at once.
    void finishFade();

    void advanceWeights()
    {
        const State s = getState();
        if (s == FadingIn)
            advanceFade(wetWeight_, dryWeight_, On);
        else if (s == FadingOut)
            advanceFade(dryWeight_, wetWeight_, Off);
    }

    // One step of a fade either way; the step that settles the weights ends the fade in `end`.
    void advanceFade(float& rising, float& falling, State end)
    {
        if (gt::advanceFade(rising, falling, step_))
            state_.store(end, std::memory_order_relaxed);
    }

    template <typename Effect> void runBlock(float* left, float* right, int numSamples, Effect& effect)
    {
        if (numSamples <= 0)
            return;
        applySwitchRule();
        const int capacity = getBufferCapacity();
        State mode = getState();
        if ((mode == FadingIn || mode == FadingOut) && capacity <= 0)
        {
            finishFade();
            mode = getState();
        }
        if (mode == Off)
            return;
        const int chunk = capacity > 0 ? capacity : numSamples;
        for (int offset = 0; offset < numSamples; offset += chunk)
        {
            const int n = std::min(chunk, numSamples - offset);
            float* l = left + offset;
            float* r = right != nullptr ? right + offset : nullptr;
            if (mode == On)
            {
                effect(l, r, n);
                continue;
            }
            float* dl = dryLeft_.data();
            float* dr = dryRight_.data();
            std::copy(l, l + n, dl);
            if (r != nullptr)
                std::copy(r, r + n, dr);
            effect(l, r, n);
            for (int k = 0; k < n; ++k)
            {
                l[k] = dl[k] * dryWeight_ + l[k] * wetWeight_;
                if (r != nullptr)
                    r[k] = dr[k] * dryWeight_ + r[k] * wetWeight_;
                advanceWeights();
            }
        }
    }

    ScratchBuffer dryLeft_;
    ScratchBuffer dryRight_;
    std::atomic<bool> requestedOn_{false};
    std::atomic<bool> handedOverOn_{false};
    // Audio-thread state (written elsewhere only by resetRule, while no block runs). Before the
    // first reset rule: Off, fully dry.
    bool appliedOn_ = false;
    std::atomic<std::int32_t> state_{Off};
    int fadeLength_ = 2048;
    float step_ = 1.0f / 2048.0f;
    float wetWeight_ = 0.0f;
    float dryWeight_ = 1.0f;
};
