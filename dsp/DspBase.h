#pragma once
// Root interfaces of every per-sample element, block stage and module.
#include <atomic>
#include <cstdint>

// Root of every element, stage and module: a sample rate, a name and the life-cycle operations.
class DspBase
{
  public:
    DspBase() = default;
    explicit DspBase(const char* name) : name_(name) {}
    virtual ~DspBase() = default;

    DspBase(const DspBase&) = delete;
    DspBase& operator=(const DspBase&) = delete;

    virtual void setSampleRate(float rate) { sampleRate_.store(rate, std::memory_order_relaxed); }
    virtual float getSampleRate() { return sampleRate_.load(std::memory_order_relaxed); }
    virtual const char* getModuleName() { return name_ != nullptr ? name_ : ""; }
    // Full restart: state cleared, then initial coefficients.
    virtual void reset()
    {
        clearState();
        initialise();
    }
    virtual void clearState() {}
    virtual void softReset() { clearState(); }
    virtual void initialise() {}
    virtual void update() {}

  protected:
    void setModuleName(const char* name) { name_ = name; }
    float sampleRateValue() const { return sampleRate_.load(std::memory_order_relaxed); }

  private:
    // Written while preparing, read by parameter setters on other threads: atomic.
    std::atomic<float> sampleRate_{44100.0f};
    const char* name_ = nullptr;
};

// A per-sample element working in place on double samples.
class ModuleBase : public DspBase
{
  public:
    ModuleBase() : DspBase("ModuleBase") {}

    virtual void processSampleStereo(double* left, double* right) = 0;
    virtual void processSampleMono(double* sample) = 0;
};

// A block stage working in place on float buffers.
class FxModuleBase : public DspBase
{
  public:
    FxModuleBase() : DspBase("FxModuleBase") {}

    virtual void processStereo(float* left, float* right, int numSamples) = 0;
    virtual void processMono(float* samples, int numSamples) = 0;
};
