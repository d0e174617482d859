/*
 * Turns the two knob values into corner frequencies for a high-pass followed by a low-pass.
 * setParameter stores the frequencies in Hz. parameterChanged and update copy them to the
 * handed-over atomics and raise a pending flag. At the start of each block the audio thread clears
 * that flag and, if it was set, gives both filters the handed-over frequencies and recomputes
 * their coefficients. Each sample then runs through the high-pass and the low-pass in double
 * precision.
 */
#include "modules/OutputFilter.h"

namespace
{
constexpr EffectParameterInfo kParameters[OutputFilter::NumParameters] = {
    {"Bypass", 1.0f}, {"HpFrequency", 0.0f}, {"LpFrequency", 1.0f}};
} // namespace

OutputFilter::OutputFilter() : CrossfadedEffect(kParameters, NumParameters)
{
    setParameterArray(values_.data(), NumParameters);
    setModuleName("Output Filter");
    for (int i = 0; i < NumParameters; ++i)
        OutputFilter::setParameter(i, kParameters[i].defaultValue);
    // The handed-over values are seeded without raising the flag, so after initialise the filters
    // keep frequency and coefficients 0 until a hand-over.
    highpassHandedOver_.store(getHighpassFrequency(), std::memory_order_relaxed);
    lowpassHandedOver_.store(getLowpassFrequency(), std::memory_order_relaxed);
    OutputFilter::clearState();
    OutputFilter::initialise();
}

void OutputFilter::setSampleRate(float rate)
{
    ModuleModel::setSampleRate(rate);
    highpass_.setSampleRate(rate);
    lowpass_.setSampleRate(rate);
}

void OutputFilter::clearState()
{
    highpass_.clearState();
    lowpass_.clearState();
}

// Frequencies and coefficients 0 until the stored frequencies are handed over again.
void OutputFilter::initialise()
{
    highpass_.initialise();
    lowpass_.initialise();
}

void OutputFilter::handOverFrequencies(bool highpass, bool lowpass)
{
    if (highpass)
        highpassHandedOver_.store(getHighpassFrequency(), std::memory_order_relaxed);
    if (lowpass)
        lowpassHandedOver_.store(getLowpassFrequency(), std::memory_order_relaxed);
    // Set after the frequency stores with release, so the acquiring exchange sees both. Several
    // hand-overs before a block merge into one.
    coefficientsPending_.store(true, std::memory_order_release);
}

void OutputFilter::adoptHandedOverFrequencies()
{
    // The flag is cleared in the same step, so a hand-over arriving after this point is adopted at
    // the next block. Both filters are updated even if only one frequency changed.
    if (!coefficientsPending_.exchange(false, std::memory_order_acquire))
        return;
    highpass_.setFrequency(highpassHandedOver_.load(std::memory_order_relaxed));
    lowpass_.setFrequency(lowpassHandedOver_.load(std::memory_order_relaxed));
    highpass_.update();
    lowpass_.update();
}

void OutputFilter::update()
{
    CrossfadedEffect::update();
    handOverFrequencies(true, true);
}

void OutputFilter::setParameter(int index, float value)
{
    CrossfadedEffect::setParameter(index, value);
    switch (index)
    {
    case HpFrequency:
        // 5 + 995 u(v) Hz, so where u is 1 the high-pass sits at 1000 Hz.
        setHighpassFrequency(kHighpassRange.valueAt(value));
        break;
    case LpFrequency:
        setLowpassFrequency(kLowpassRange.valueAt(value));
        break;
    default:
        break;
    }
}

void OutputFilter::parameterChanged(int index)
{
    CrossfadedEffect::parameterChanged(index);
    switch (index)
    {
    case HpFrequency:
        // Only the changed frequency is copied; the other keeps its previously handed-over value.
        handOverFrequencies(true, false);
        break;
    case LpFrequency:
        handOverFrequencies(false, true);
        break;
    default:
        break;
    }
}

// No block runs here, so the filters take the stored frequencies and coefficients at once.
void OutputFilter::reapplyParameters()
{
    CrossfadedEffect::reapplyParameters();
    adoptHandedOverFrequencies();
}

void OutputFilter::filterMono(float* samples, int numSamples)
{
    adoptHandedOverFrequencies();
    for (int i = 0; i < numSamples; ++i)
    {
        // Both filters run in double precision; the result is rounded to float only once, after
        // the low-pass.
        double x = samples[i];
        highpass_.processSampleMono(&x);
        lowpass_.processSampleMono(&x);
        samples[i] = static_cast<float>(x);
    }
}

void OutputFilter::filterStereo(float* left, float* right, int numSamples)
{
    adoptHandedOverFrequencies();
    for (int i = 0; i < numSamples; ++i)
    {
        double l = left[i];
        double r = right[i];
        highpass_.processSampleStereo(&l, &r);
        lowpass_.processSampleStereo(&l, &r);
        left[i] = static_cast<float>(l);
        right[i] = static_cast<float>(r);
    }
}
