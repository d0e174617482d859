/*
 * Checks a six-pole lowpass in float (SixPoleLowpass) and double (SixPoleLowpassDouble) form,
 * where a sample rate picks a design rate and a mode value picks a mode, and the pair selects a
 * coefficient set. Most checks build filters with makeFilter, take impulse responses and compare
 * them exactly, so two settings agree only if they run the same set. Other checks measure the -3
 * dB point, the settled gain for a constant input, the setter-then-update order and separate
 * stereo histories.
 */
#include "dsp/SixPoleLowpass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace
{
// Setters alone leave the running coefficients as they were (see
// RateAndModeChangesWaitForUpdateCoefficients), so updateCoefficients has to come last.
template <typename Filter> Filter makeFilter(float rate, float modeValue)
{
    Filter f;
    f.setSampleRate(rate);
    f.setMode(modeValue);
    f.updateCoefficients();
    return f;
}

// f is taken by value, so the caller's filter and its histories stay as they were; that is what
// lets one filter give two comparable responses. T follows processSample's return type, so float
// and double filters are each compared exactly in their own precision.
template <typename Filter, typename T = decltype(Filter().processSample(0))>
std::vector<T> impulseResponse(Filter f, int length)
{
    std::vector<T> h(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
        h[static_cast<std::size_t>(i)] = f.processSample(i == 0 ? T(1) : T(0));
    return h;
}

// |H(f)| from a long impulse response, evaluated at any frequency.
double magnitude(const std::vector<double>& h, double freq, double rate)
{
    // Sums h[n] e^(-jwn) over the response cut at h.size(), so the tail past the last tap must
    // have died away; w is in radians per sample, e.g. 10 kHz at 44100 Hz gives about 1.4248.
    std::complex<double> s = 0.0;
    const double w = 2.0 * std::numbers::pi * freq / rate;
    for (std::size_t n = 0; n < h.size(); ++n)
        s += h[n] * std::polar(1.0, -w * static_cast<double>(n));
    return std::abs(s);
}

// Mode values as the users set them: 0 -> mode 1, 0.5 -> mode 2, 1 -> mode 3.
constexpr float kModeValues[] = {0.0f, 0.5f, 1.0f};
constexpr double kDesignRates[] = {22050, 24000, 44100, 48000, 88200, 96000, 176400, 192000, 384000};
} // namespace

TEST(SixPoleLowpassTest, BandTableAtItsThresholds)
{
    struct Case
    {
        float rate;
        double design;
    };
    // Each threshold appears as a float just below it and as itself, e.g. 23024.99 Hz still gets
    // 22050 and 23025 Hz gets 24000; 8000 and 768000 Hz take the outermost design rates.
    const Case cases[] = {
        {8000.0f, 22050},    {23024.99f, 22050},   {23025.0f, 24000},   {34049.99f, 24000},
        {34050.0f, 44100},   {45999.99f, 44100},   {46000.0f, 48000},   {67999.99f, 48000},
        {68000.0f, 88200},   {91999.99f, 88200},   {92000.0f, 96000},   {135999.98f, 96000},
        {136000.0f, 176400}, {184199.98f, 176400}, {184200.0f, 192000}, {272399.97f, 192000},
        {272400.0f, 384000}, {768000.0f, 384000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(SixPoleLowpass::designRateFor(c.rate), c.design);
        // The filter at that rate runs exactly the design rate's set.
        for (float mode : kModeValues)
        {
            // Exact equality shows the actual rate only chooses the set; nothing in the
            // coefficients follows the rate within a band.
            EXPECT_EQ(
                impulseResponse(makeFilter<SixPoleLowpassDouble>(c.rate, mode), 64),
                impulseResponse(makeFilter<SixPoleLowpassDouble>(static_cast<float>(c.design), mode), 64));
            EXPECT_EQ(impulseResponse(makeFilter<SixPoleLowpass>(c.rate, mode), 64),
                      impulseResponse(makeFilter<SixPoleLowpass>(static_cast<float>(c.design), mode), 64));
        }
    }
    // Neighbouring bands really differ.
    EXPECT_NE(impulseResponse(makeFilter<SixPoleLowpassDouble>(34049.99f, 1.0f), 64),
              impulseResponse(makeFilter<SixPoleLowpassDouble>(34050.0f, 1.0f), 64));
}

TEST(SixPoleLowpassTest, MinusThreeDecibelsAtTheDesignCutoffInDoublePrecision)
{
    for (double design : kDesignRates)
        for (int m = 0; m < 3; ++m)
        {
            // Below the 34050 Hz threshold (22050 and 24000) every mode aims at 10 kHz; above it
            // modes 1, 2 and 3 aim at 10, 15 and 20 kHz, e.g. 96000 Hz mode 3 gives 20000.
            const double cutoff = design < 34050 || m == 0 ? 10000.0 : (m == 1 ? 15000.0 : 20000.0);
            SCOPED_TRACE(::testing::Message() << design << " Hz, mode " << m + 1);
            const auto h = impulseResponse(
                makeFilter<SixPoleLowpassDouble>(static_cast<float>(design), kModeValues[m]), 20000);
            // Bisection for |H| = 1/sqrt 2 between 0.9 and 1.1 times the cut-off (|H| falls there).
            double lo = 0.9 * cutoff, hi = std::min(1.1 * cutoff, 0.499 * design);
            const double target = 1.0 / std::sqrt(2.0);
            ASSERT_GT(magnitude(h, lo, design), target);
            ASSERT_LT(magnitude(h, hi, design), target);
            // Each step keeps |H(lo)| above the target and |H(hi)| below it; 60 halvings shrink a
            // bracket of at most 4000 Hz to about 3.5e-15 Hz, far under the 0.01 Hz tolerance.
            for (int i = 0; i < 60; ++i)
            {
                const double mid = 0.5 * (lo + hi);
                (magnitude(h, mid, design) > target ? lo : hi) = mid;
            }
            EXPECT_NEAR(0.5 * (lo + hi), cutoff, 0.01);
        }
}

TEST(SixPoleLowpassTest, ConstantInputSettlesToTheSameConstant)
{
    for (double design : kDesignRates)
        for (float mode : kModeValues)
        {
            SCOPED_TRACE(::testing::Message() << design << " Hz, mode value " << mode);
            auto fd = makeFilter<SixPoleLowpassDouble>(static_cast<float>(design), mode);
            auto ff = makeFilter<SixPoleLowpass>(static_cast<float>(design), mode);
            double yd = 0.0;
            float yf = 0.0f;
            // processInPlace writes the output over its argument, so the input is set back to 0.5
            // before every call and only the last output is checked.
            for (int i = 0; i < 20000; ++i)
            {
                yd = 0.5;
                yf = 0.5f;
                fd.processInPlace(&yd);
                ff.processInPlace(&yf);
            }
            // Rounded coefficients move the DC gain by their error over 1 - (c1 + ... + c6), which
            // is small for low cut-offs: about 1e-10 in double and 2e-3 in float at worst.
            EXPECT_NEAR(yd, 0.5, 0.5e-9);
            EXPECT_NEAR(yf, 0.5f, 1e-3f);
        }
}

TEST(SixPoleLowpassTest, ModeRuleAndIdenticalSets)
{
    SixPoleLowpass f;
    const std::pair<float, int> modes[] = {{0.0f, 1},  {0.24f, 1}, {0.25f, 2}, {0.5f, 2},
                                           {0.74f, 2}, {0.75f, 3}, {1.0f, 3}};
    // Values below 0.25 give mode 1, from 0.25 up to below 0.75 mode 2, and from 0.75 mode 3.
    for (auto [x, mode] : modes)
    {
        f.setMode(x);
        EXPECT_EQ(f.getMode(), mode) << x;
    }
    // 44100 Hz mode 3 is the 10 kHz set of 22050 Hz, where every mode gives 10 kHz.
    const auto reference = impulseResponse(makeFilter<SixPoleLowpassDouble>(22050.0f, 0.0f), 64);
    EXPECT_EQ(impulseResponse(makeFilter<SixPoleLowpassDouble>(44100.0f, 1.0f), 64), reference);
    EXPECT_EQ(impulseResponse(makeFilter<SixPoleLowpassDouble>(22050.0f, 0.5f), 64), reference);
    EXPECT_EQ(impulseResponse(makeFilter<SixPoleLowpassDouble>(22050.0f, 1.0f), 64), reference);
}

TEST(SixPoleLowpassTest, RateAndModeChangesWaitForUpdateCoefficients)
{
    auto f = makeFilter<SixPoleLowpassDouble>(48000.0f, 0.0f);
    const auto before = impulseResponse(f, 64);
    f.setMode(1.0f);
    f.setSampleRate(96000.0f);
    EXPECT_EQ(impulseResponse(f, 64), before);
    f.updateCoefficients();
    EXPECT_EQ(impulseResponse(f, 64), impulseResponse(makeFilter<SixPoleLowpassDouble>(96000.0f, 1.0f), 64));
}

TEST(SixPoleLowpassTest, ReferenceSetsThroughTheImpulseResponse)
{
    // h[0] = b0 and h[1] = b1 + c1 b0 = 6 b0 + c1 b0 for the published 44100 Hz, 10 kHz set.
    const auto h = impulseResponse(makeFilter<SixPoleLowpassDouble>(44100.0f, 0.0f), 2);
    EXPECT_NEAR(h[0], 0.01867987, 1e-8);
    EXPECT_NEAR(h[1], 0.01867987 * (6.0 + 0.5517678), 1e-7);
}

TEST(SixPoleLowpassTest, StereoChannelsKeepSeparateHistories)
{
    auto f = makeFilter<SixPoleLowpass>(48000.0f, 1.0f);
    auto mono = makeFilter<SixPoleLowpass>(48000.0f, 1.0f);
    for (int i = 0; i < 200; ++i)
    {
        // l carries a sine and r a single impulse; the left output must match a mono filter fed
        // the same sine, so nothing of the right channel reaches the left history.
        float l = std::sin(0.1f * i), r = (i == 0) ? 1.0f : 0.0f, m = l;
        f.processStereo(&l, &r);
        mono.processInPlace(&m);
        ASSERT_EQ(l, m) << i;
    }
    // A zero input after reset must give zero on both channels, so both histories are cleared.
    f.reset();
    EXPECT_EQ(f.processSampleRight(0.0f), 0.0f);
    EXPECT_EQ(f.processSample(0.0f), 0.0f);
}
