#pragma once
// Output filter: a first-order high-pass (5 to 1000 Hz) followed by a first-order low-pass (1000 to
// 20000 Hz), both on the system knob law, behind the bypass crossfade.
//
// Threads: the frequencies are atomics written by whichever thread changes a parameter;
// parameterChanged / update hand them over, and the audio thread recomputes the filter
// coefficients at the start of its next block. The filter objects themselves belong to the audio
// thread (other threads touch them only while no block is processed: setSampleRate, clearState,
// initialise). The filters hold a cut-off at or above half the sample rate just below it, so the
// knob's top stays stable at rates below 40 kHz.
#include "dsp/OnePoleFilters.h"
#include "modules/CrossfadedEffect.h"
#include "modules/KnobLaw.h"

#include <array>
#include <atomic>

class OutputFilter final : public CrossfadedEffect<OutputFilter>
{
  public:
    enum Parameter
    {
        Bypass = 0,
        HpFrequency = 1,
        LpFrequency = 2,
        NumParameters = 3
    };

    OutputFilter();

    // The corner frequencies along the knob law u(v): 5 + 995 u(v) Hz for the high-pass and
    // 1000 + 19000 u(v) Hz for the low-pass (the knobs' texts read the same ranges).
    static constexpr gt::KnobLawRange kHighpassRange{5.0, 995.0};
    static constexpr gt::KnobLawRange kLowpassRange{1000.0, 19000.0};

    void setSampleRate(float rate) override;
    void clearState() override;
    void initialise() override;
    void update() override;
    void setParameter(int index, float value) override;
    void parameterChanged(int index) override;
    void reapplyParameters() override;

    // The filters themselves, without the crossfade (audio thread).
    void filterStereo(float* left, float* right, int numSamples);
    void filterMono(float* samples, int numSamples);

    // Plain setters in Hz; the new value is heard after the next hand-over (parameterChanged/update).
    void setHighpassFrequency(float hz) { highpassFrequency_.store(hz, std::memory_order_relaxed); }
    void setLowpassFrequency(float hz) { lowpassFrequency_.store(hz, std::memory_order_relaxed); }

    float getHighpassFrequency() const { return highpassFrequency_.load(std::memory_order_relaxed); }
    float getLowpassFrequency() const { return lowpassFrequency_.load(std::memory_order_relaxed); }

  private:
    friend CrossfadedEffect<OutputFilter>;
    void processEffectStereo(float* left, float* right, int n) { filterStereo(left, right, n); }
    void processEffectMono(float* samples, int n) { filterMono(samples, n); }

    void handOverFrequencies(bool highpass, bool lowpass);
    void adoptHandedOverFrequencies();

    std::array<std::atomic<float>, NumParameters> values_{};
    std::atomic<float> highpassFrequency_{5.0f};
    std::atomic<float> lowpassFrequency_{20000.0f};
    // Handed over to the audio thread; coefficientsPending_ publishes them (release/acquire).
    std::atomic<float> highpassHandedOver_{0.0f};
    std::atomic<float> lowpassHandedOver_{0.0f};
    std::atomic<bool> coefficientsPending_{false};
    OnePoleHighpass highpass_;
    OnePoleLowpass lowpass_;
};
