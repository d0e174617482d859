/*
 * Turns the five knob values into atomics for the audio thread and runs a one-pole gain follower
 * per sample on them. setParameter only stores the converted values: the threshold as a linear
 * level, attack and decay as raw knobs. update and parameterChanged then turn the knobs into
 * per-sample coefficients at the current sample rate. Each block reads the threshold and
 * coefficients once. The gains carry over from one block to the next until clearState reopens
 * them.
 */
#include "modules/NoiseGate.h"

#include "modules/KnobLaw.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr EffectParameterInfo kParameters[NoiseGate::NumParameters] = {
    {"Bypass", 1.0f}, {"DualMonoOn", 0.0f}, {"Threshold", 0.0f}, {"Attack", 0.134f}, {"Decay", 0.367f}};

// One step of the gain follower: towards 1 strictly above the threshold, else towards 0, with the
// attack coefficient while rising and the decay coefficient while falling.
inline float stepGain(float level, float gain, float threshold, float attack, float decay)
{
    // Strictly greater, so a level equal to the threshold counts as closing.
    const float target = level > threshold ? 1.0f : 0.0f;
    const float c = target > gain ? attack : decay;
    // With c = 0 the gain jumps straight to the target. With c = 0.9 and the gain at 0 while
    // opening, one step gives 1 + (0 - 1) * 0.9 = 0.1.
    return target + (gain - target) * c;
}

float coefficient(float knob, float fullScaleMs, float rate)
{
    // Zero, negative and NaN knobs all give 0, an instant response.
    if (!(knob > 0.0f))
        return 0.0f;
    // The time constant in samples is u(knob) * fullScaleMs * rate / 1000. Where u is 1, an attack
    // at 48 kHz has a time constant of 9600 samples, so c = exp(-1/9600).
    return std::exp(-1000.0f / (gt::knobLaw(knob) * fullScaleMs * rate));
}
} // namespace

NoiseGate::NoiseGate() : CrossfadedEffect(kParameters, NumParameters)
{
    setParameterArray(values_.data(), NumParameters);
    setModuleName("Noise Gate");
    // setParameter here only stores the knobs, so the coefficients stay 0 until update or
    // parameterChanged computes them.
    for (int i = 0; i < NumParameters; ++i)
        NoiseGate::setParameter(i, kParameters[i].defaultValue);
    NoiseGate::clearState();
}

void NoiseGate::clearState()
{
    // Starting open means a reset never mutes the first samples outright; below the threshold the
    // gain then falls at the decay rate.
    gainLeft_ = 1.0f;
    gainRight_ = 1.0f;
}

void NoiseGate::update()
{
    // Both coefficients are recomputed because they depend on the sample rate as well as the
    // knobs.
    CrossfadedEffect::update();
    updateAttackCoefficient();
    updateDecayCoefficient();
}

void NoiseGate::updateAttackCoefficient()
{
    attackCoefficient_.store(
        coefficient(attackKnob_.load(std::memory_order_relaxed), 200.0f, getSampleRate()),
        std::memory_order_relaxed);
}

void NoiseGate::updateDecayCoefficient()
{
    decayCoefficient_.store(coefficient(decayKnob_.load(std::memory_order_relaxed), 2000.0f, getSampleRate()),
                            std::memory_order_relaxed);
}

void NoiseGate::setParameter(int index, float value)
{
    CrossfadedEffect::setParameter(index, value);
    switch (index)
    {
    case DualMonoOn:
        setDualMono(value > 0.0f);
        break;
    case Threshold:
        // The knob is squared before the knob law, so 0.5 gives u(0.25).
        setThreshold(gt::knobLaw(value * value));
        break;
    case Attack:
        setAttackKnob(value);
        break;
    case Decay:
        setDecayKnob(value);
        break;
    default:
        break;
    }
}

void NoiseGate::parameterChanged(int index)
{
    CrossfadedEffect::parameterChanged(index);
    switch (index)
    {
    case Attack:
        updateAttackCoefficient();
        break;
    case Decay:
        updateDecayCoefficient();
        break;
    default: // the switch is done; threshold and dual mono are read by every block as they stand
        break;
    }
}

void NoiseGate::processGateMono(float* samples, int numSamples)
{
    // Read once per block: a change made during a block is heard from the next one.
    const float threshold = threshold_.load(std::memory_order_relaxed);
    const float attack = attackCoefficient_.load(std::memory_order_relaxed);
    const float decay = decayCoefficient_.load(std::memory_order_relaxed);
    float gain = gainLeft_;
    for (int i = 0; i < numSamples; ++i)
    {
        gain = stepGain(std::fabs(samples[i]), gain, threshold, attack, decay);
        samples[i] *= gain;
    }
    // Both gains stay equal so a later stereo block starts both channels alike.
    gainLeft_ = gain;
    gainRight_ = gain;
}

void NoiseGate::processGateStereo(float* left, float* right, int numSamples)
{
    const float threshold = threshold_.load(std::memory_order_relaxed);
    const float attack = attackCoefficient_.load(std::memory_order_relaxed);
    const float decay = decayCoefficient_.load(std::memory_order_relaxed);
    float gl = gainLeft_;
    float gr = gainRight_;
    if (isDualMono())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            gl = stepGain(std::fabs(left[i]), gl, threshold, attack, decay);
            left[i] *= gl;
            gr = stepGain(std::fabs(right[i]), gr, threshold, attack, decay);
            right[i] *= gr;
        }
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            // One gain is driven by the louder channel and applied to both sides.
            gl = stepGain(std::max(std::fabs(left[i]), std::fabs(right[i])), gl, threshold, attack, decay);
            left[i] *= gl;
            right[i] *= gl;
        }
        // Keeping the right gain in step means a later switch to dual mono starts both channels
        // from the same gain.
        gr = gl;
    }
    gainLeft_ = gl;
    gainRight_ = gr;
}
