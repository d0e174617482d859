#include "modules/NoiseGate.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cmath>
#include <vector>

namespace
{
class NoiseGateTest : public ::testing::Test
{
  protected:
    // A gate prepared as the processor does it: rate, block size, parameters, reapply.
    void prepareGate(float rate, float threshold, float attack, float decay, float dualMono = 1.0f)
    {
        gate.setSampleRate(rate);
        gate.prepare(512, true);
        gate.setParameter(NoiseGate::Threshold, threshold);
        gate.setParameter(NoiseGate::Attack, attack);
        gate.setParameter(NoiseGate::Decay, decay);
        gate.setParameter(NoiseGate::DualMonoOn, dualMono);
        gate.reset();
        gate.reapplyParameters();
    }

    juce::ScopedJuceInitialiser_GUI juce_;
    NoiseGate gate;
};
} // namespace

TEST_F(NoiseGateTest, NamesAndDefaults)
{
    EXPECT_STREQ(gate.getModuleName(), "Noise Gate");
    const char* names[] = {"Bypass", "DualMonoOn", "Threshold", "Attack", "Decay"};
    const float defaults[] = {1.0f, 0.0f, 0.0f, 0.134f, 0.367f};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_STREQ(gate.getParameterName(i), names[i]);
        EXPECT_EQ(gate.getDefaultParameterValue(i), defaults[i]);
        EXPECT_EQ(gate.getParameter(i), defaults[i]);
    }
    EXPECT_STREQ(gate.getParameterName(5), "");
    EXPECT_EQ(gate.getDefaultParameterValue(5), 0.0f);
    EXPECT_FALSE(gate.isDualMono());
}

TEST_F(NoiseGateTest, ThresholdLaw)
{
    const float cases[][2] = {{0.0f, 0.0f}, {0.5f, 0.025f}, {1.0f, 1.0f}};
    for (const auto& c : cases)
    {
        gate.setParameter(NoiseGate::Threshold, c[0]);
        EXPECT_NEAR(gate.getThreshold(), c[1], 1e-6f) << c[0];
    }
}

// Constant input against the threshold, with instant attack and decay: the gate is open (output =
// input) only for a level strictly above the threshold.
TEST_F(NoiseGateTest, OpensOnlyStrictlyAboveTheThreshold)
{
    struct Case
    {
        float thresholdKnob;
        float level; // < 0: exactly the threshold
        bool open;
    };
    const Case cases[] = {{0.0f, 0.0f, false},  {0.0f, 1e-30f, true}, {0.5f, 0.02f, false},
                          {0.5f, -1.0f, false}, {0.5f, 0.026f, true}, {1.0f, -1.0f, false},
                          {1.0f, 1.5f, true}};
    for (const Case& c : cases)
    {
        prepareGate(48000.0f, c.thresholdKnob, 0.0f, 0.0f);
        const float level = c.level < 0.0f ? gate.getThreshold() : c.level;
        SCOPED_TRACE(testing::Message() << "threshold " << gate.getThreshold() << " level " << level);
        std::vector<float> l(64), r(64);
        for (int i = 0; i < 64; ++i)
        {
            l[i] = (i & 1) ? level : -level;
            r[i] = l[i];
        }
        const std::vector<float> in = l;
        gate.processStereo(l.data(), r.data(), 64);
        for (int i = 0; i < 64; ++i)
        {
            ASSERT_EQ(l[i], c.open ? in[i] : 0.0f * in[i]) << i;
            ASSERT_EQ(r[i], l[i]);
        }
    }
}

// The gain follows t + (g - t) c^n with c = exp(-1 / (time * rate)): it takes the attack or decay
// time to cover 1 - 1/e of the way. Defaults: attack about 2.006 ms, decay about 100.3 ms.
TEST_F(NoiseGateTest, GainFollowsTheTimeConstants)
{
    struct Case
    {
        float rate;
        bool opening;
        float knob;
        double timeMs;
    };
    const Case cases[] = {{48000.0f, false, 0.367f, 25.0 * (std::pow(81.0, 0.367) - 1.0)},
                          {44100.0f, false, 0.5f, 200.0},
                          {48000.0f, true, 0.134f, 2.5 * (std::pow(81.0, 0.134) - 1.0)},
                          {96000.0f, true, 1.0f, 200.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << (c.opening ? " opening" : " closing"));
        // Threshold 0.025; the signal sits at 0.01 (below) or 0.5 (above).
        prepareGate(c.rate, 0.5f, c.opening ? c.knob : 0.0f, c.opening ? 0.0f : c.knob);
        if (c.opening)
        {
            float silence[4] = {};
            gate.processMono(silence, 4); // decay 0: closes at once
            ASSERT_EQ(gate.getGainLeft(), 0.0f);
        }
        const double level = c.opening ? 0.5 : 0.01;
        const double target = c.opening ? 1.0 : 0.0;
        const double g0 = c.opening ? 0.0 : 1.0;
        const double cExpected = std::exp(-1000.0 / (c.timeMs * c.rate));
        const int total = static_cast<int>(c.timeMs * 1e-3 * c.rate * 3.0);
        std::vector<float> x(static_cast<size_t>(total), static_cast<float>(level));
        gate.processMono(x.data(), total);
        for (int n = 0; n < total; n += 97)
        {
            const double expected = target + (g0 - target) * std::pow(cExpected, n + 1);
            ASSERT_NEAR(x[n] / level, expected, 2e-4) << "sample " << n;
        }
        EXPECT_EQ(gate.getGainLeft(), gate.getGainRight());
    }
}

TEST_F(NoiseGateTest, KnobZeroJumpsOnlyInItsOwnDirection)
{
    prepareGate(48000.0f, 0.5f, 0.0f, 0.367f);
    float x[2] = {0.5f, 0.01f};
    gate.processMono(x, 2);
    EXPECT_EQ(x[0], 0.5f);    // attack 0: open on the first sample
    EXPECT_GT(x[1], 0.0099f); // decay 100 ms: barely closing
    EXPECT_EQ(gate.getAttackCoefficient(), 0.0f);
}

// Stereo: one channel loud (0.5), the other quiet (0.01), threshold 0.025, instant times. Dual mono
// closes the quiet channel; linked lets the loud channel open both.
TEST_F(NoiseGateTest, DualMonoGatesEachChannelLinkedSharesTheGain)
{
    for (const bool dual : {true, false})
        for (const bool loudLeft : {true, false})
        {
            SCOPED_TRACE(testing::Message()
                         << (dual ? "dual mono" : "linked") << (loudLeft ? " left" : " right"));
            prepareGate(48000.0f, 0.5f, 0.0f, 0.0f, dual ? 1.0f : 0.0f);
            std::vector<float> loud(32, 0.5f), quiet(32, 0.01f);
            float* l = loudLeft ? loud.data() : quiet.data();
            float* r = loudLeft ? quiet.data() : loud.data();
            gate.processStereo(l, r, 32);
            for (int i = 0; i < 32; ++i)
            {
                ASSERT_EQ(loud[i], 0.5f);
                ASSERT_EQ(quiet[i], dual ? 0.0f : 0.01f);
            }
        }
}

// The threshold acts from the next block as it stands; a new attack time needs parameterChanged.
TEST_F(NoiseGateTest, ThresholdActsAtOnceAttackNeedsParameterChanged)
{
    prepareGate(48000.0f, 0.0f, 0.0f, 0.0f);
    float x[4] = {0.1f, 0.1f, 0.1f, 0.1f};
    gate.setParameter(NoiseGate::Threshold, 1.0f);
    gate.processMono(x, 4);
    EXPECT_EQ(x[3], 0.0f);

    const float before = gate.getAttackCoefficient();
    gate.setParameter(NoiseGate::Attack, 0.5f);
    EXPECT_EQ(gate.getAttackCoefficient(), before);
    gate.parameterChanged(NoiseGate::Attack);
    EXPECT_GT(gate.getAttackCoefficient(), 0.99f);
}

TEST_F(NoiseGateTest, ResetReopensTheGate)
{
    prepareGate(48000.0f, 1.0f, 0.0f, 0.0f);
    float x[2] = {0.5f, 0.5f};
    gate.processMono(x, 2);
    ASSERT_EQ(gate.getGainLeft(), 0.0f);
    gate.reset();
    EXPECT_EQ(gate.getGainLeft(), 1.0f);
    EXPECT_EQ(gate.getGainRight(), 1.0f);
}
