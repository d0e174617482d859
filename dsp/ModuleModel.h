#pragma once
#include "dsp/FxBase.h"

#include <juce_events/juce_events.h>

#include <atomic>

// Base of every top-level module: a parameterised block stage that can broadcast text messages.
class ModuleModel : public FxBase, public juce::ActionBroadcaster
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
    virtual bool getBooleanProperty() { return false; }
    virtual void setIntProperty1(int value) { intProperty1_ = value; }
    virtual int getIntProperty1() { return intProperty1_; }
    virtual void setIntProperty2(int value) { intProperty2_ = value; }
    virtual int getIntProperty2() { return intProperty2_; }
    virtual bool getFlag() { return flag_.load(std::memory_order_relaxed); }
    virtual void setFlag() { flag_.store(true, std::memory_order_relaxed); }
    virtual void clearFlag() { flag_.store(false, std::memory_order_relaxed); }

    // Mono or stereo by the input channel count; with one channel the result is copied to the right
    // buffer, with any count other than 1 or 2 both buffers stay as they are.
    virtual void processBuffers(float* left, float* right, int numSamples);

  private:
    std::atomic<bool> flag_{false};
    int intProperty1_ = 0;
    int intProperty2_ = 0;
    std::atomic<int> numChannels_{1};
    std::atomic<int> numOutputChannels_{1};
};
