#pragma once
// Look-ahead peak limiter with a fixed -0.1 dB ceiling. The signal is delayed by N - 1 samples (a
// window N of about half a millisecond); a detector follows the window's peak with a fast attack and
// a 100 ms release, and the delayed signal is divided by the window mean of that envelope whenever
// the mean exceeds 1. The ceiling applies even when nothing is limited.
//
// Threads: everything but the switch runs on the audio thread (setSampleRate and clearState only
// while no block is processed). The switch goes through the BypassCrossfade (see CrossfadedEffect).
//
// Non-finite input samples enter the rings as silence: one NaN would otherwise stay in the envelope
// recursion, and the output, until the next reset. The delay of N - 1 samples is not reported as
// latency by the module.
#include "modules/CrossfadedEffect.h"

#include <array>
#include <atomic>

class NewAmpLimiter final : public CrossfadedEffect<NewAmpLimiter>
{
  public:
    enum Parameter
    {
        OnBypass = 0,
        NumParameters = 1
    };
    static constexpr int kRingSize = 128;

    NewAmpLimiter();

    // 11, 12, 22, 24, 44, 48, 88 or 96 samples by rate band.
    static int windowForRate(float rate);

    void setSampleRate(float rate) override;
    void clearState() override;

    // The limiter itself, without the crossfade (audio thread).
    void limitStereo(float* left, float* right, int numSamples);
    void limitMono(float* samples, int numSamples);

    int getWindow() const { return window_; }
    double getCeiling() const { return ceiling_; }
    double getAttackCoefficient() const { return attackCoefficient_; }
    double getReleaseCoefficient() const { return releaseCoefficient_; }
    double getMeanWeight() const { return meanWeight_; }
    double getAverage() const { return average_; }

  private:
    friend CrossfadedEffect<NewAmpLimiter>;
    void processEffectStereo(float* left, float* right, int n) { limitStereo(left, right, n); }
    void processEffectMono(float* samples, int n) { limitMono(samples, n); }

    template <bool Stereo> void limit(float* left, float* right, int numSamples);

    // Holds one parameter slot but keeps the switch in the crossfade; the count stays 0.
    std::array<std::atomic<float>, 1> values_{};
    std::array<double, kRingSize> inputLeft_{};
    std::array<double, kRingSize> inputRight_{};
    std::array<double, kRingSize> envelope_{};
    std::array<double, kRingSize> detector_{};
    int position_ = 0;
    int peakAge_ = 255;
    int window_ = 22;
    double ceiling_ = 0.0;
    double attackCoefficient_ = 0.0;
    double releaseCoefficient_ = 0.0;
    double average_ = 0.0;
    double meanWeight_ = 0.0;
};
