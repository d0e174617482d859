#include "modules/NewAmpLimiter.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
class LimiterTest : public ::testing::Test
{
  protected:
    std::unique_ptr<NewAmpLimiter> makeOn(float rate)
    {
        auto m = std::make_unique<NewAmpLimiter>();
        m->setSampleRate(rate);
        m->prepare(512, true);
        m->setParameter(NewAmpLimiter::OnBypass, 1.0f);
        m->reset();
        m->reapplyParameters();
        return m;
    }

    static void runMono(NewAmpLimiter& m, std::vector<float>& x)
    {
        for (size_t off = 0; off < x.size(); off += 512)
            m.processMono(x.data() + off, static_cast<int>(std::min<size_t>(512, x.size() - off)));
    }

    juce::ScopedJuceInitialiser_GUI juce_;
};
} // namespace

TEST_F(LimiterTest, NameParameterAndDefaults)
{
    NewAmpLimiter m;
    EXPECT_STREQ(m.getModuleName(), "New Amp Limiter");
    EXPECT_STREQ(m.getParameterName(0), "onBypass");
    EXPECT_STREQ(m.getParameterName(1), "");
    EXPECT_EQ(m.getDefaultParameterValue(0), 0.0f);
    EXPECT_EQ(m.getNumParameters(), 0);
    EXPECT_EQ(m.getWindow(), 22);
    m.setParameter(0, 1.0f);
    EXPECT_EQ(m.getParameter(0), 0.0f); // the switch is kept in the crossfade, not the array
    EXPECT_TRUE(m.getCrossfade().getRequestedOn());
}

// Window, coefficients and the measured delay of an impulse (below the limit) by rate.
TEST_F(LimiterTest, WindowCoefficientsAndDelayByRate)
{
    struct Case
    {
        float rate;
        int window;
        double c, k; // 0: not checked
    };
    const Case cases[] = {{22050.0f, 11, 0, 0},
                          {32000.0f, 12, 0, 0},
                          {44100.0f, 22, 0.818193, 0.165344},
                          {48000.0f, 24, 0.831433, 0.168837},
                          {88200.0f, 44, 0, 0},
                          {96000.0f, 48, 0.910113, 0.189891},
                          {136000.0f, 48, 0, 0},
                          {136200.0f, 88, 0, 0},
                          {184199.0f, 88, 0, 0},
                          {192000.0f, 96, 0.953536, 0.201720}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rate);
        auto m = makeOn(c.rate);
        EXPECT_EQ(m->getWindow(), c.window);
        if (c.c > 0)
        {
            EXPECT_NEAR(1.0 - m->getAttackCoefficient(), c.c, 1e-6);
            EXPECT_NEAR(m->getMeanWeight(), c.k, 1e-6);
        }
        EXPECT_NEAR(m->getCeiling(), 0.98855, 1e-5);
        EXPECT_NEAR(m->getReleaseCoefficient(), std::exp(-1.0 / (0.1 * c.rate)), 1e-7);

        std::vector<float> x(300, 0.0f);
        x[5] = 0.5f;
        runMono(*m, x);
        int peak = 0;
        for (int i = 0; i < 300; ++i)
            if (std::fabs(x[i]) > std::fabs(x[peak]))
                peak = i;
        EXPECT_EQ(peak - 5, c.window - 1);
        EXPECT_EQ(x[peak], static_cast<float>(0.5 * m->getCeiling()));
    }
}

// 0 -> 2.0 at 44100 Hz: 21 samples of near silence, then about 0.83, rising to the ceiling with the
// 100 ms release (after a dip of a few samples while the window fills), never above it.
TEST_F(LimiterTest, StepResponse)
{
    auto m = makeOn(44100.0f);
    std::vector<float> x(44100 + 1, 2.0f);
    runMono(*m, x);
    for (int i = 0; i < 21; ++i)
        ASSERT_LT(std::fabs(x[i]), 1e-19f) << i;
    EXPECT_NEAR(x[21], 0.8335, 5e-4);
    EXPECT_NEAR(x[44100], 0.988544, 2e-5);
    const float ceiling = static_cast<float>(m->getCeiling());
    for (int i = 21; i <= 44100; ++i)
    {
        ASSERT_LE(x[i], ceiling) << i;
        ASSERT_GT(x[i], 0.82f) << i;
        if (i > 25)
        {
            ASSERT_GE(x[i], x[i - 1]) << i;
        }
    }
}

// Levels that never need limiting pass delayed by N - 1 and scaled by the ceiling only; silence
// after clearState passes as the delayed 1e-20 offset (gain 1). A constant 0.9 from silence is held
// down at its onset (the detector's window mean overshoots a step by about 19 %), so it is checked
// once the 100 ms release has settled.
TEST_F(LimiterTest, QuietSignalsOnlyDelayedAndScaled)
{
    auto m = makeOn(44100.0f);
    const double ceiling = m->getCeiling();
    float silence[64] = {};
    m->processMono(silence, 64);
    EXPECT_EQ(silence[63], static_cast<float>(static_cast<double>(1e-20f) * ceiling));

    for (const bool sine : {false, true})
    {
        SCOPED_TRACE(sine ? "sine 0.5" : "constant 0.9");
        m->reset();
        std::vector<float> x(sine ? 8000 : 44100);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = sine ? static_cast<float>(0.5 * std::sin(0.05 * static_cast<double>(i))) : 0.9f;
        const std::vector<float> in = x;
        runMono(*m, x);
        for (size_t i = sine ? 21 : 22050; i < x.size(); ++i)
            ASSERT_EQ(x[i], static_cast<float>(static_cast<double>(in[i - 21] + 1e-20f) * ceiling)) << i;
        if (!sine)
        {
            EXPECT_LT(x[21], 0.85f);
        }
    }
}

// Seeded loud noise with spikes, mono and stereo, at several rates: never above full scale.
TEST_F(LimiterTest, LoudRandomSignalsNeverExceedFullScale)
{
    for (const float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f})
        for (const unsigned seed : {1u, 2u, 3u})
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, seed " << seed);
            auto m = makeOn(rate);
            std::mt19937 rng(seed);
            std::uniform_real_distribution<float> d(-1.0f, 1.0f);
            std::uniform_real_distribution<float> level(0.1f, 20.0f);
            std::vector<float> l(static_cast<size_t>(rate)), r(l.size());
            float gainL = 1.0f, gainR = 1.0f;
            for (size_t i = 0; i < l.size(); ++i)
            {
                if (i % 300 == 0)
                {
                    gainL = level(rng);
                    gainR = level(rng);
                }
                l[i] = gainL * d(rng);
                r[i] = gainR * d(rng) * ((i % 997 == 0) ? 50.0f : 1.0f);
            }
            std::vector<float> mono = l;
            for (size_t off = 0; off < l.size(); off += 512)
            {
                const int n = static_cast<int>(std::min<size_t>(512, l.size() - off));
                m->processStereo(l.data() + off, r.data() + off, n);
            }
            auto m2 = makeOn(rate);
            runMono(*m2, mono);
            float peak = 0.0f;
            for (size_t i = 0; i < l.size(); ++i)
                peak = std::max({peak, std::fabs(l[i]), std::fabs(r[i]), std::fabs(mono[i])});
            EXPECT_LE(peak, 1.0f);
        }
}

// A burst on the right channel lowers the left channel by the same gain.
TEST_F(LimiterTest, OneChannelPeakLowersBoth)
{
    auto m = makeOn(48000.0f);
    std::vector<float> l(4800, 0.5f), r(4800, 0.5f);
    for (int i = 1000; i < 1100; ++i)
        r[i] = 3.0f;
    const std::vector<float> inL = l, inR = r;
    m->processStereo(l.data(), r.data(), 4800);
    const int delay = 23;
    const double ceiling = m->getCeiling();
    double lowest = 1.0;
    for (int i = delay; i < 4800; ++i)
    {
        const double gl = l[i] / (inL[i - delay] * ceiling);
        const double gr = r[i] / (inR[i - delay] * ceiling);
        ASSERT_NEAR(gl, gr, 1e-6) << i;
        lowest = std::min(lowest, gl);
    }
    EXPECT_LT(lowest, 1.0 / 3.0);
    EXPECT_EQ(l[900], static_cast<float>(0.5 * ceiling)); // before the burst: untouched
}

// A NaN or infinite input sample acts as silence and leaves nothing behind in the envelope.
TEST_F(LimiterTest, NonFiniteInputActsAsSilence)
{
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        SCOPED_TRACE(bad);
        auto a = makeOn(48000.0f);
        auto b = makeOn(48000.0f);
        std::vector<float> x(3000);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>(1.5 * std::sin(0.01 * static_cast<double>(i)));
        std::vector<float> y = x;
        x[500] = bad;
        y[500] = 0.0f;
        runMono(*a, x);
        runMono(*b, y);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(x[i], y[i]) << i;
        EXPECT_TRUE(std::isfinite(a->getAverage()));
    }
}

// Off keeps the rings as they are; a later fade-in continues from them. reset clears them.
TEST_F(LimiterTest, SwitchingOffKeepsTheRingsResetClearsThem)
{
    auto m = makeOn(48000.0f);
    std::vector<float> x(512, 3.0f);
    m->processMono(x.data(), 512);
    const double average = m->getAverage();
    ASSERT_GT(average, 1.0);
    m->setParameter(0, 0.0f);
    m->reapplyParameters(); // Off without a fade
    std::vector<float> quiet(512, 0.1f);
    m->processMono(quiet.data(), 512);
    EXPECT_EQ(quiet[0], 0.1f);
    EXPECT_EQ(m->getAverage(), average);
    m->reset();
    EXPECT_EQ(m->getAverage(), 0.0);
}
