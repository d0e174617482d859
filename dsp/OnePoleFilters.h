#pragma once
#include "dsp/DspBase.h"

#include <emmintrin.h>

// First-order trapezoidal (zero-delay-feedback) filters with a cut-off in Hz. No denormal guard.
// Single-thread objects: their owner sets the frequency and calls update on the thread that runs
// them (or while processing is suspended).
// Stereo runs left and right as one two-wide lane (the same operations per lane as mono); the block
// forms give bit for bit what the per-sample calls give.
class OnePoleFilterBase : public ModuleBase
{
  public:
    void setFrequency(float hz) { frequency_ = hz; }
    float getFrequency() const { return frequency_; }

    // g := tan(pi f / rate), G := 1 / (g + 1). A cut-off at or above half the rate would put the
    // pole outside the unit circle, so it is held just below; a rate of 0 or less keeps the old set.
    void update() override;
    void clearState() override { state_[0] = state_[1] = 0.0; }
    void initialise() override
    {
        frequency_ = 0.0f;
        g_ = 0.0;
        G_ = 0.0;
    }

  protected:
    OnePoleFilterBase() = default;
    // One trapezoidal step; returns the low-pass output v and advances the state.
    static double lowpassStep(double x, double& s, double g, double G)
    {
        const double v = (x * g + s) * G;
        s = (x - v) * g + v;
        return v;
    }
    double lowpassStep(double x, double& s) const { return lowpassStep(x, s, g_, G_); }
    // The same step on both channels (left in the low lane).
    static __m128d lowpassStepTwo(__m128d x, __m128d& s, __m128d g, __m128d G)
    {
        const __m128d v = _mm_mul_pd(_mm_add_pd(_mm_mul_pd(x, g), s), G);
        s = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(x, v), g), v);
        return v;
    }
    __m128d lowpassStepTwo(__m128d x)
    {
        __m128d s = _mm_load_pd(state_);
        const __m128d v = lowpassStepTwo(x, s, _mm_set1_pd(g_), _mm_set1_pd(G_));
        _mm_store_pd(state_, s);
        return v;
    }

    // Runs x[0..n-1] through the low-pass; Highpass subtracts its output from the input.
    template <bool Highpass> void blockMono(double* x, int n)
    {
        const double g = g_, G = G_;
        double s = state_[0];
        for (int i = 0; i < n; ++i)
        {
            const double v = lowpassStep(x[i], s, g, G);
            x[i] = Highpass ? x[i] - v : v;
        }
        state_[0] = s;
    }
    template <bool Highpass> void blockStereo(double* l, double* r, int n)
    {
        const __m128d g = _mm_set1_pd(g_), G = _mm_set1_pd(G_);
        __m128d s = _mm_load_pd(state_);
        for (int i = 0; i < n; ++i)
        {
            const __m128d x = _mm_set_pd(r[i], l[i]);
            const __m128d v = lowpassStepTwo(x, s, g, G);
            const __m128d y = Highpass ? _mm_sub_pd(x, v) : v;
            _mm_storel_pd(l + i, y);
            _mm_storeh_pd(r + i, y);
        }
        _mm_store_pd(state_, s);
    }

    float frequency_ = 0.0f;
    double g_ = 0.0;
    double G_ = 0.0;
    alignas(16) double state_[2] = {}; // left, right
};

class OnePoleLowpass final : public OnePoleFilterBase
{
  public:
    OnePoleLowpass()
    {
        clearState();
        initialise();
    }
    void processSampleMono(double* x) override { *x = lowpassStep(*x, state_[0]); }
    void processSampleStereo(double* l, double* r) override
    {
        const __m128d v = lowpassStepTwo(_mm_set_pd(*r, *l));
        _mm_storel_pd(l, v);
        _mm_storeh_pd(r, v);
    }
    // Both channels in the low and high lane.
    __m128d processTwo(__m128d x) { return lowpassStepTwo(x); }

    void processBlockMono(double* x, int n) { blockMono<false>(x, n); }
    void processBlockStereo(double* l, double* r, int n) { blockStereo<false>(l, r, n); }
};

class OnePoleHighpass final : public OnePoleFilterBase
{
  public:
    OnePoleHighpass()
    {
        clearState();
        initialise();
    }
    void processSampleMono(double* x) override { *x -= lowpassStep(*x, state_[0]); }
    void processSampleStereo(double* l, double* r) override
    {
        const __m128d x = _mm_set_pd(*r, *l);
        const __m128d y = _mm_sub_pd(x, lowpassStepTwo(x));
        _mm_storel_pd(l, y);
        _mm_storeh_pd(r, y);
    }
    // Both channels in the low and high lane.
    __m128d processTwo(__m128d x) { return _mm_sub_pd(x, lowpassStepTwo(x)); }

    void processBlockMono(double* x, int n) { blockMono<true>(x, n); }
    void processBlockStereo(double* l, double* r, int n) { blockStereo<true>(l, r, n); }
};
