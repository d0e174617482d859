#include "modules/OutputFilter.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace
{
class OutputFilterTest : public ::testing::Test
{
  protected:
    void prepareFilter(float rate, float hpKnob, float lpKnob)
    {
        filter.setSampleRate(rate);
        filter.prepare(512, true);
        filter.setParameter(OutputFilter::Bypass, 1.0f);
        filter.setParameter(OutputFilter::HpFrequency, hpKnob);
        filter.setParameter(OutputFilter::LpFrequency, lpKnob);
        filter.reset();
        filter.reapplyParameters();
    }

    // Amplitude of a sine of frequency f after the filter (mono), by a least-squares fit of sine
    // and cosine over the second half of two seconds.
    double sineGain(double f, float rate)
    {
        const int n = static_cast<int>(2.0f * rate);
        std::vector<float> x(static_cast<size_t>(n));
        const double w = 2.0 * std::numbers::pi * f / rate;
        for (int i = 0; i < n; ++i)
            x[i] = static_cast<float>(0.5 * std::sin(w * i));
        for (int off = 0; off < n; off += 512)
            filter.processMono(x.data() + off, std::min(512, n - off));
        double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
        for (int i = n / 2; i < n; ++i)
        {
            const double s = std::sin(w * i), c = std::cos(w * i);
            ss += s * s;
            cc += c * c;
            sc += s * c;
            ys += x[i] * s;
            yc += x[i] * c;
        }
        const double det = ss * cc - sc * sc;
        const double a = (ys * cc - yc * sc) / det;
        const double b = (yc * ss - ys * sc) / det;
        return std::sqrt(a * a + b * b) / 0.5;
    }

    juce::ScopedJuceInitialiser_GUI juce_;
    OutputFilter filter;
};

double toDb(double gain)
{
    return 20.0 * std::log10(gain);
}

// Magnitude of the first-order bilinear (prewarped) responses at f for cut-offs fh and fl.
double modelGain(double f, double fh, double fl, double rate)
{
    const double t = std::tan(std::numbers::pi * f / rate);
    const double rh = t / std::tan(std::numbers::pi * fh / rate);
    const double rl = t / std::tan(std::numbers::pi * fl / rate);
    return rh / std::sqrt(1.0 + rh * rh) / std::sqrt(1.0 + rl * rl);
}
} // namespace

TEST_F(OutputFilterTest, NamesDefaultsAndKnobEndpoints)
{
    EXPECT_STREQ(filter.getModuleName(), "Output Filter");
    EXPECT_STREQ(filter.getParameterName(0), "Bypass");
    EXPECT_STREQ(filter.getParameterName(1), "HpFrequency");
    EXPECT_STREQ(filter.getParameterName(2), "LpFrequency");
    EXPECT_STREQ(filter.getParameterName(3), "");
    EXPECT_EQ(filter.getDefaultParameterValue(0), 1.0f);
    EXPECT_EQ(filter.getDefaultParameterValue(1), 0.0f);
    EXPECT_EQ(filter.getDefaultParameterValue(2), 1.0f);
    EXPECT_EQ(filter.getHighpassFrequency(), 5.0f);
    EXPECT_EQ(filter.getLowpassFrequency(), 20000.0f);

    const float ends[][3] = {{0.0f, 5.0f, 1000.0f}, {1.0f, 1000.0f, 20000.0f}, {0.5f, 104.5f, 2900.0f}};
    for (const auto& e : ends)
    {
        filter.setParameter(OutputFilter::HpFrequency, e[0]);
        filter.setParameter(OutputFilter::LpFrequency, e[0]);
        EXPECT_FLOAT_EQ(filter.getHighpassFrequency(), e[1]);
        EXPECT_FLOAT_EQ(filter.getLowpassFrequency(), e[2]);
        if (e[0] != 0.5f)
        {
            EXPECT_EQ(filter.getHighpassFrequency(), e[1]);
            EXPECT_EQ(filter.getLowpassFrequency(), e[2]);
        }
    }
}

// Sines at the cut-offs come out 3 dB down; a sine well inside the band passes.
TEST_F(OutputFilterTest, MeasuredResponseAtTheCutOffs)
{
    struct Case
    {
        float rate, hpKnob, lpKnob;
        double frequency, expectedDb;
    };
    const Case cases[] = {
        {48000.0f, 1.0f, 1.0f, 1000.0, -3.01},  // high-pass at 1000 Hz
        {48000.0f, 0.0f, 0.0f, 1000.0, -3.01},  // low-pass at 1000 Hz
        {44100.0f, 0.5f, 1.0f, 104.5, -3.01},   // high-pass at 104.5 Hz
        {96000.0f, 0.0f, 0.5f, 2900.0, -3.01},  // low-pass at 2900 Hz
        {48000.0f, 0.0f, 1.0f, 20000.0, -3.01}, // low-pass at 20 kHz
        {44100.0f, 0.0f, 1.0f, 1000.0, 0.0},    // pass band
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, knobs " << c.hpKnob << "/" << c.lpKnob);
        prepareFilter(c.rate, c.hpKnob, c.lpKnob);
        const double measured = toDb(sineGain(c.frequency, c.rate));
        const double model =
            toDb(modelGain(c.frequency, filter.getHighpassFrequency(), filter.getLowpassFrequency(), c.rate));
        EXPECT_NEAR(measured, c.expectedDb, 0.05);
        EXPECT_NEAR(measured, model, 0.01);
    }
}

// Loud noise through the low-pass knob's top at rates where 20 kHz is at or above half the rate.
TEST_F(OutputFilterTest, OutputStaysBoundedAtLowRates)
{
    for (const float rate : {22050.0f, 32000.0f, 44100.0f})
        for (const float lpKnob : {0.9f, 1.0f})
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, knob " << lpKnob);
            prepareFilter(rate, 0.0f, lpKnob);
            std::mt19937 rng(3);
            std::uniform_real_distribution<float> d(-1.0f, 1.0f);
            std::vector<float> l(512), r(512);
            float peak = 0.0f;
            for (int block = 0; block < static_cast<int>(rate) / 512; ++block)
            {
                for (int i = 0; i < 512; ++i)
                {
                    l[i] = d(rng);
                    r[i] = (i & 1) ? 1.0f : -1.0f; // Nyquist tone
                }
                filter.processStereo(l.data(), r.data(), 512);
                for (int i = 0; i < 512; ++i)
                    peak = std::max({peak, std::fabs(l[i]), std::fabs(r[i])});
            }
            EXPECT_LT(peak, 4.0f); // NaN fails too
        }
}

// A new cut-off is heard only after parameterChanged (or update); reset plus the full parameter push
// restores the stored frequencies.
TEST_F(OutputFilterTest, FrequencyChangesNeedTheirFollowUp)
{
    prepareFilter(48000.0f, 0.0f, 1.0f);
    EXPECT_NEAR(sineGain(6000.0, 48000.0f), 1.0, 0.05);
    filter.setParameter(OutputFilter::LpFrequency, 0.0f);
    EXPECT_NEAR(sineGain(6000.0, 48000.0f), 1.0, 0.05);
    filter.parameterChanged(OutputFilter::LpFrequency);
    EXPECT_LT(sineGain(6000.0, 48000.0f), 0.2);

    filter.reset(); // filters at frequency 0: the low-pass outputs nothing
    EXPECT_LT(sineGain(1000.0, 48000.0f), 1e-6);
    filter.setParameter(OutputFilter::HpFrequency, 0.0f);
    filter.setParameter(OutputFilter::LpFrequency, 1.0f);
    filter.reapplyParameters();
    EXPECT_NEAR(sineGain(1000.0, 48000.0f), 1.0, 0.01);
}
