#pragma once
// What the modules with an on/off switch share: parameter 0 is the switch and goes through the
// BypassCrossfade (see its header for the thread hand-over), prepare allocates the crossfade's dry
// buffers and nothing else, a fixed table holds the parameter names and defaults, and the block rule
// runs around the module's own in-place processing.
//
// Effect (the module deriving from this) provides processEffectStereo(left, right, n) and
// processEffectMono(samples, n); both run on the audio thread and are called directly, not through
// the vtable. A module that adds to setParameter, parameterChanged, update or reapplyParameters
// calls the version here first.
#include "dsp/ModuleModel.h"
#include "modules/BypassCrossfade.h"

struct EffectParameterInfo
{
    const char* name;
    float defaultValue;
};

template <typename Effect> class CrossfadedEffect : public ModuleModel
{
  public:
    static constexpr int kSwitchParameter = 0;

    void update() override { crossfade_.switchRule(); }

    // Stores the value (when the module's parameter array holds the index) and records the switch.
    void setParameter(int index, float value) override
    {
        storeParameter(index, value);
        if (index == kSwitchParameter)
            crossfade_.setRequestedOn(value > 0.0f);
    }

    void parameterChanged(int index) override
    {
        if (index == kSwitchParameter)
            crossfade_.switchRule();
    }

    float getDefaultParameterValue(int index) override
    {
        return index >= 0 && index < tableSize_ ? table_[index].defaultValue : 0.0f;
    }

    const char* getParameterName(int index) override
    {
        return index >= 0 && index < tableSize_ ? table_[index].name : "";
    }

    void prepare(int blockSize, bool reallocate) override
    {
        setBlockSizeValue(blockSize);
        allocateBuffers(blockSize, reallocate);
    }

    void allocateBuffers(int numSamples, bool reallocate) override
    {
        crossfade_.allocateBuffers(numSamples, reallocate);
    }

    void reapplyParameters() override
    {
        crossfade_.resetRule(getSampleRate());
        update();
    }

    void processStereo(float* left, float* right, int numSamples) override
    {
        crossfade_.blockRuleStereo(left, right, numSamples,
                                   [this](float* l, float* r, int n)
                                   { effect().processEffectStereo(l, r, n); });
    }

    void processMono(float* samples, int numSamples) override
    {
        crossfade_.blockRuleMono(samples, numSamples,
                                 [this](float* s, int n) { effect().processEffectMono(s, n); });
    }

    // Plain switch setter and a second copy of the switch rule.
    void setRequestedOn(bool on) { crossfade_.setRequestedOn(on); }
    void switchRule() { crossfade_.switchRule(); }

    const BypassCrossfade& getCrossfade() const { return crossfade_; }

  protected:
    // table: tableSize entries, alive as long as the module (a static table).
    CrossfadedEffect(const EffectParameterInfo* table, int tableSize) : table_(table), tableSize_(tableSize)
    {
    }

    BypassCrossfade crossfade_;

  private:
    Effect& effect() { return static_cast<Effect&>(*this); }

    const EffectParameterInfo* table_;
    int tableSize_;
};
