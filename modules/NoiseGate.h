#pragma once
// Noise gate: silences the signal while its level stays at or below a threshold, opening with an
// attack time and closing with a decay time (one-pole gain follower, no hysteresis, hold or
// look-ahead). Stereo is gated per channel (dual mono) or with one shared gain (linked).
//
// Threads: parameters, the threshold and the coefficients are atomics written by whichever thread
// changes a parameter; the audio thread reads them once per block. The two gains belong to the
// audio thread (clearState runs only while no block is processed). The on/off switch goes through
// the BypassCrossfade (see CrossfadedEffect).
#include "modules/CrossfadedEffect.h"

#include <array>
#include <atomic>

class NoiseGate final : public CrossfadedEffect<NoiseGate>
{
  public:
    enum Parameter
    {
        Bypass = 0,
        DualMonoOn = 1,
        Threshold = 2,
        Attack = 3,
        Decay = 4,
        NumParameters = 5
    };

    NoiseGate();

    void clearState() override;
    void update() override;
    void setParameter(int index, float value) override;
    void parameterChanged(int index) override;

    // The gate itself, without the crossfade.
    void processGateStereo(float* left, float* right, int numSamples);
    void processGateMono(float* samples, int numSamples);
    // exp(-1000 / (u(knob) * 200 * rate)) for attack, * 2000 for decay; 0 for a knob at 0.
    void updateAttackCoefficient();
    void updateDecayCoefficient();

    // Plain setters in the converted units (linear threshold, knob values); no follow-up work.
    void setDualMono(bool on) { dualMono_.store(on, std::memory_order_relaxed); }
    void setThreshold(float linear) { threshold_.store(linear, std::memory_order_relaxed); }
    void setAttackKnob(float knob) { attackKnob_.store(knob, std::memory_order_relaxed); }
    void setDecayKnob(float knob) { decayKnob_.store(knob, std::memory_order_relaxed); }

    float getThreshold() const { return threshold_.load(std::memory_order_relaxed); }
    float getAttackCoefficient() const { return attackCoefficient_.load(std::memory_order_relaxed); }
    float getDecayCoefficient() const { return decayCoefficient_.load(std::memory_order_relaxed); }
    bool isDualMono() const { return dualMono_.load(std::memory_order_relaxed); }
    float getGainLeft() const { return gainLeft_; }
    float getGainRight() const { return gainRight_; }

  private:
    friend CrossfadedEffect<NoiseGate>;
    void processEffectStereo(float* left, float* right, int n) { processGateStereo(left, right, n); }
    void processEffectMono(float* samples, int n) { processGateMono(samples, n); }

    std::array<std::atomic<float>, NumParameters> values_{};
    std::atomic<float> threshold_{0.0f};
    std::atomic<float> attackKnob_{0.0f};
    std::atomic<float> decayKnob_{0.0f};
    std::atomic<float> attackCoefficient_{0.0f};
    std::atomic<float> decayCoefficient_{0.0f};
    float gainLeft_ = 1.0f;
    float gainRight_ = 1.0f;
    std::atomic<bool> dualMono_{false};
};
