#pragma once
#include "dsp/FxBase.h"

#include <atomic>

// Base of every top-level module: a parameterised block stage with its channel counts.
class ModuleModel : public FxBase
{
  public:
    ModuleModel() { setModuleName("ModuleModel"); }
    ~ModuleModel() override = default;

    void processStereo(float*, float*, int) override {}
    void processMono(float*, int) override {}

    virtual void setNumChannels(int count) { numChannels_.store(count, std::memory_order_relaxed); }
    virtual int getNumChannels() { return numChannels_.load(std::memory_order_relaxed); }
    virtual void setNumOutputChannels(int count)
    {
        numOutputChannels_.store(count, std::memory_order_relaxed);
    }
    virtual int getNumOutputChannels() { return numOutputChannels_.load(std::memory_order_relaxed); }

    // Mono or stereo by the input channel count; with one channel the result is copied to the right
    // buffer, with any count other than 1 or 2 both buffers stay as they are.
    virtual void processBuffers(float* left, float* right, int numSamples);

  private:
    std::atomic<int> numChannels_{1};
    std::atomic<int> numOutputChannels_{1};
};
