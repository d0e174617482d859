#pragma once
// Two further forms of the oversampling filters, beside OversamplingBase2 which the stages use:
//  - OversamplingBase: the same filters whose decimation output carries a gain that fades to silence
//    when a new index is seen and back once the new set is loaded, so a factor change never jumps;
//  - OversamplingFxBase: the filters as a block stage that caps and loads its index in update().
#include "dsp/DspBase.h"
#include "dsp/OversamplingFilters.h"

class OversamplingBase : public OversamplingBase2
{
  public:
    // Fade length in sub-samples for an index: 16384 input samples at every factor.
    static int fadeLength(int index) { return 16384 << index; }

    // A new (capped) index starts the fade-out, in steps of 1 / fadeLength(applied index).
    void updateOversampledRate() override
    {
        OversamplingBase2::updateOversampledRate();
        if (getOversamplingIndex() != appliedIndex_)
        {
            stage_ = Stage::fadingOut;
            waitingForLoad_ = true;
            gainStep_ = 1.0 / fadeLength(appliedIndex_);
        }
    }
    // Loads the set; the gain rises again (in steps of 1 / fadeLength(new index)) once it is at 0.
    void applyOversampling() override
    {
        OversamplingBase2::applyOversampling();
        if (waitingForLoad_)
        {
            waitingForLoad_ = false;
            riseStep_ = 1.0 / fadeLength(appliedIndex_);
            if (stage_ == Stage::silent)
                stage_ = Stage::fadingIn;
        }
    }

    // The decimation steps with the gain applied.
    void downsampleFilterMono(double* x)
    {
        OversamplingBase2::downsampleFilterMono(x);
        *x *= gain_;
        advanceGain();
    }
    void downsampleFilterStereo(double* l, double* r)
    {
        OversamplingBase2::downsampleFilterStereo(l, r);
        *l *= gain_;
        *r *= gain_;
        advanceGain();
    }

    void downsampleFilterBlockMono(double* x, int n)
    {
        for (int i = 0; i < n; ++i)
            OversamplingBase::downsampleFilterMono(x + i);
    }
    void downsampleFilterBlockStereo(double* l, double* r, int n)
    {
        for (int i = 0; i < n; ++i)
            OversamplingBase::downsampleFilterStereo(l + i, r + i);
    }

    double getGain() const { return gain_; }

  private:
    enum class Stage
    {
        steady,
        fadingOut,
        silent,
        fadingIn
    };

    void advanceGain()
    {
        switch (stage_)
        {
        case Stage::steady:
            break;
        case Stage::fadingOut:
            gain_ -= gainStep_;
            if (gain_ <= 0.0)
            {
                gain_ = 0.0;
                stage_ = waitingForLoad_ ? Stage::silent : Stage::fadingIn;
            }
            break;
        case Stage::silent:
            break;
        case Stage::fadingIn:
            gain_ += riseStep_;
            if (gain_ >= 1.0)
            {
                gain_ = 1.0;
                stage_ = Stage::steady;
            }
            break;
        }
    }

    double gain_ = 1.0;
    double gainStep_ = 0.0;
    double riseStep_ = 0.0;
    bool waitingForLoad_ = false;
    Stage stage_ = Stage::steady;
};

// The filter pair as a block stage: update() caps the index by the stage's own rate and loads the
// set. Its block operations do nothing.
class OversamplingFxBase : public FxModuleBase
{
  public:
    void setOversamplingIndex(int index) { filters_.setOversamplingIndex(index); }
    void update() override
    {
        filters_.setSampleRate(getSampleRate());
        filters_.updateOversampledRate();
        filters_.applyOversampling();
    }
    void processStereo(float*, float*, int) override {}
    void processMono(float*, int) override {}

    OversamplingBase2& filters() { return filters_; }

  private:
    OversamplingBase2 filters_;
};
