#pragma once
// Further analog-prototype filters, kept beside the ones the amplifier stages use: a third-order
// filter ramped by accumulated steps (ModSZBase3x), a second-order filter that starts its ramp the
// moment a set arrives (SZBase2x) and a second-order filter that crossfades from the old to the new
// set (SZBase2). The coefficient hand-over is the one described in AnalogPrototypeFilters.h: sets are
// published from any thread and adopted by the audio thread (ModSZBase3x at its ramp start, the two
// others at the next processed sample).
#include "dsp/AnalogPrototypeFilters.h"

#include <cstdint>

// As ModSZBase3y, but ramped by adding a step per sample (set to the targets exactly at the end),
// with ramps twice as long: 2048, 4096, 8192 or 16384 samples by the same rate bands.
class ModSZBase3x : public RampedSZBase<3>
{
  public:
    ModSZBase3x();

    void setSampleRate(float rate) override
    {
        SZBase::setSampleRate(rate);
        setRampLength(2 * gt::rampLengthForRate(rate));
    }
    // Audio thread, at a block start: adopt the newest published set and ramp to it by steps.
    void startRamp();
    void initialise() override
    {
        RampedSZBase<3>::initialise();
        position_ = 0;
    }

    void processSampleMono(double* x) override
    {
        tickAccumulated();
        *x = static_cast<double>(static_cast<float>(directFormOne(*x, 0)));
    }
    void processSampleStereo(double* l, double* r) override
    {
        tickAccumulated();
        directFormOneStereo<false>(l, r);
    }

    void processBlockMono(double* x, int n)
    {
        for (int i = 0; i < n; ++i)
            ModSZBase3x::processSampleMono(x + i);
    }
    void processBlockStereo(double* l, double* r, int n)
    {
        for (int i = 0; i < n; ++i)
            ModSZBase3x::processSampleStereo(l + i, r + i);
    }

  private:
    void tickAccumulated()
    {
        if (first_)
        {
            if (exchange_.hasFresh())
                adoptFirst();
        }
        else if (position_ < rampLength_)
        {
            if (exchange_.hasFresh())
            {
                position_ = static_cast<std::int16_t>(rampLength_);
                return;
            }
            ++position_;
            if (position_ == rampLength_)
            {
                for (int k = 0; k < kCoefficients; ++k)
                    current_[k] = target_[k];
            }
            else
            {
                for (int k = 0; k < kCoefficients; ++k)
                    current_[k] += step_[k];
            }
        }
    }

    std::int16_t position_ = 16384; // 16 bits hold the longest ramp
};

// Second order, direct form I with the 1e-20 guard and double output. A new set restarts the ramp
// from the present coefficients at once (at the next processed sample); each sample adds the steps
// until the ramp length (1024, 2048, 4096 or 8192 by rate band) is reached. The first set after
// initialise applies at once.
class SZBase2x : public SZBase
{
  public:
    SZBase2x();

    void resetTransition() override {}
    void setAnalogCoefficients(const double* denominator, const double* numerator) override;
    void setSampleRate(float rate) override
    {
        SZBase::setSampleRate(rate);
        rampLength_ = gt::rampLengthForRate(rate);
    }
    void clearState() override;
    void initialise() override;

    void processSampleMono(double* x) override
    {
        tick();
        *x = directFormOne(*x, left_);
    }
    void processSampleStereo(double* l, double* r) override
    {
        tick();
        *l = directFormOne(*l, left_);
        *r = directFormOne(*r, right_);
    }

    void processBlockMono(double* x, int n)
    {
        for (int i = 0; i < n; ++i)
            SZBase2x::processSampleMono(x + i);
    }
    void processBlockStereo(double* l, double* r, int n)
    {
        for (int i = 0; i < n; ++i)
            SZBase2x::processSampleStereo(l + i, r + i);
    }

    int getRampLength() const { return rampLength_; }
    // a1, a2, b0, b1, b2 in use.
    const double* currentCoefficients() const { return current_; }

  private:
    void tick()
    {
        if (exchange_.hasFresh())
            adopt();
        if (position_ < rampLength_)
        {
            ++position_;
            for (int k = 0; k < 5; ++k)
                current_[k] += step_[k];
        }
    }
    void adopt();
    double directFormOne(double x, double* h) const
    {
        double y = current_[2] * x + current_[3] * h[0] + current_[4] * h[1] - current_[0] * h[2] -
                   current_[1] * h[3];
        y -= 1e-20;
        y += 1e-20;
        h[1] = h[0];
        h[0] = x;
        h[3] = h[2];
        h[2] = y;
        return y;
    }

    double current_[5] = {};
    double step_[5] = {};
    double left_[4] = {};
    double right_[4] = {};
    int position_ = 0;
    int rampLength_ = 2048;
    bool first_ = true;
    LatestValueExchange<DiscreteCoefficientSet<2>> exchange_;
};

// Second order with two coefficient sets (old and new), each with its own histories, no denormal
// guard, double output. While the crossfade count i is below the crossfade length L (64, 128, 256 or
// 512 samples by rate band) the output is (1 - i/L) old + (i/L) new; afterwards the new set and its
// histories are copied to the old ones and the new output is passed. resetTransition (audio thread)
// restarts the count and holds the new filter (it repeats its last output); a set adopted after it
// starts the new filter from cleared histories, so the output crossfades from the old response to
// the new one. The first set after initialise is both old and new.
class SZBase2 : public SZBase
{
  public:
    static constexpr int kLongestCrossfade = 512;

    SZBase2();

    void resetTransition() override;
    void setAnalogCoefficients(const double* denominator, const double* numerator) override;
    void setSampleRate(float rate) override
    {
        SZBase::setSampleRate(rate);
        crossfadeLength_ = gt::rampLengthForRate(rate) / 16;
    }
    void clearState() override;
    void initialise() override;

    void processSampleMono(double* x) override
    {
        adoptIfPublished();
        *x = mix(*x, oldLeft_, newLeft_, newLastLeft_);
        advance();
    }
    void processSampleStereo(double* l, double* r) override
    {
        adoptIfPublished();
        *l = mix(*l, oldLeft_, newLeft_, newLastLeft_);
        *r = mix(*r, oldRight_, newRight_, newLastRight_);
        advance();
    }

    void processBlockMono(double* x, int n)
    {
        for (int i = 0; i < n; ++i)
            SZBase2::processSampleMono(x + i);
    }
    void processBlockStereo(double* l, double* r, int n)
    {
        for (int i = 0; i < n; ++i)
            SZBase2::processSampleStereo(l + i, r + i);
    }

    int getCrossfadeLength() const { return crossfadeLength_; }

  private:
    void adoptIfPublished()
    {
        if (exchange_.hasFresh())
            adopt();
    }
    void adopt();
    static double run(const double* c, double x, double* h)
    {
        const double y = c[2] * x + c[3] * h[0] + c[4] * h[1] - c[0] * h[2] - c[1] * h[3];
        h[1] = h[0];
        h[0] = x;
        h[3] = h[2];
        h[2] = y;
        return y;
    }
    double mix(double x, double* oldHistory, double* newHistory, double& newLast)
    {
        const double yOld = run(old_, x, oldHistory);
        double yNew = newLast;
        if (newActive_)
            yNew = newLast = run(new_, x, newHistory);
        if (count_ < crossfadeLength_)
        {
            const double g = static_cast<double>(count_) / static_cast<double>(crossfadeLength_);
            return (1.0 - g) * yOld + g * yNew;
        }
        return yNew;
    }
    void advance();

    double old_[5] = {}; // a1, a2, b0, b1, b2
    double new_[5] = {};
    double oldLeft_[4] = {}, oldRight_[4] = {};
    double newLeft_[4] = {}, newRight_[4] = {};
    double newLastLeft_ = 0.0, newLastRight_ = 0.0;
    int count_ = kLongestCrossfade;
    int crossfadeLength_ = 128;
    bool newActive_ = false;
    bool first_ = true;
    LatestValueExchange<DiscreteCoefficientSet<2>> exchange_;
};
