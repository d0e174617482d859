/*
 * Checks the impulse-response resampler against references the test builds itself: a low-passed
 * copy of the input for equal rates and halving, an exact cubic sampled at the fractional step, a
 * zero-padded input, an uncapped run, and a 1 kHz sine. randomResponse supplies repeatable input,
 * resample runs one conversion and copies its output, and lowpassed runs a six-pole low-pass over
 * a copy at a given rate. Output lengths are the input length times to/from, rounded down, then
 * limited by the cap.
 */
#include "dsp/IrResampler.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace
{
// The fixed seed gives the same values on every run, uniform in [-1, 1).
std::vector<double> randomResponse(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> x(static_cast<std::size_t>(n));
    for (auto& v : x)
        v = d(rng);
    return x;
}

// The INT_MAX default leaves the output uncapped; the samples behind convert's pointer are copied
// into the returned vector before r is destroyed.
std::vector<double> resample(const std::vector<double>& x, int from, int to, int cap = INT_MAX)
{
    IrResampler r(x.data(), static_cast<int>(x.size()), from, to, cap);
    const double* out = r.convert();
    return std::vector<double>(out, out + r.getOutputLength());
}

// x is taken by value, so the caller's samples stay unfiltered; the coefficients are updated after
// rate and mode are set and before the first sample.
std::vector<double> lowpassed(std::vector<double> x, int rate)
{
    SixPoleLowpassDouble f;
    f.setSampleRate(static_cast<float>(rate));
    f.setMode(1.0f);
    f.updateCoefficients();
    for (double& v : x)
        f.processInPlace(&v);
    return x;
}
} // namespace

TEST(IrResamplerTest, EdgeCases)
{
    struct Case
    {
        int from, to, length, outputLength;
        const char* what;
    };
    // Lengths: 1000 * 44100 / 48000 = 918.75 gives 918; 1000 * 96000 / 44100 = 2176.87 gives 2176,
    // with step 44100 / 96000 = 0.459375.
    const Case cases[] = {
        {48000, 48000, 1000, 1000, "equal rates: the input through the 20 kHz low-pass"},
        {96000, 48000, 8192, 4096, "halving: every second filtered input sample"},
        {48000, 44100, 1000, 918, "918.75 rounded down"},
        {44100, 96000, 1000, 2176, "step 0.459375: interpolated, then filtered at 96 kHz"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto x = randomResponse(c.length, 1u);
        const auto y = resample(x, c.from, c.to);
        ASSERT_EQ(static_cast<int>(y.size()), c.outputLength);
        // For ratio 1 or 2, output i is the filtered input at ratio * i: when halving, output 3 is
        // filtered[6].
        if (c.from == c.to || c.from == 2 * c.to)
        {
            const auto filtered = lowpassed(x, c.from);
            const int ratio = c.from / c.to;
            for (int i = 0; i < c.outputLength; ++i)
                ASSERT_NEAR(y[static_cast<std::size_t>(i)], filtered[static_cast<std::size_t>(ratio * i)],
                            1e-14)
                    << i;
        }
        if (c.from == 44100)
        {
            // A cubic is reproduced exactly by the four-point interpolation; only the filter at
            // 96 kHz acts on it afterwards. The last outputs, whose nodes pass the end, are left out.
            std::vector<double> cubic(static_cast<std::size_t>(c.length));
            // Small coefficients keep p near -0.25 to 0.75 over 1000 samples, so a tolerance of
            // 1e-9 is meaningful.
            auto p = [](double t) { return 1e-9 * t * t * t - 2e-6 * t * t + 1e-3 * t - 0.25; };
            for (int k = 0; k < c.length; ++k)
                cubic[static_cast<std::size_t>(k)] = p(k);
            const auto yc = resample(cubic, c.from, c.to);
            std::vector<double> ideal(yc.size());
            for (std::size_t i = 0; i < ideal.size(); ++i)
                ideal[i] = p(static_cast<double>(i) * 0.459375);
            ideal = lowpassed(ideal, 96000);
            // The last 8 outputs are skipped because their interpolation nodes lie past the
            // input's end.
            for (std::size_t i = 0; i + 8 < ideal.size(); ++i)
                ASSERT_NEAR(yc[i], ideal[i], 1e-9) << i;
        }
    }
}

// Eight zeros appended must leave every output of the shorter run unchanged, bit for bit.
TEST(IrResamplerTest, NodesPastTheEndCountAsZero)
{
    // Up-conversions: the low-pass runs after the interpolation, so padding changes nothing else.
    for (auto [from, to] : {std::pair{44100, 96000}, std::pair{22050, 44100}, std::pair{44100, 48000}})
    {
        SCOPED_TRACE(::testing::Message() << from << " -> " << to);
        const auto x = randomResponse(500, 2u);
        auto padded = x;
        padded.insert(padded.end(), 8, 0.0);
        const auto y = resample(x, from, to);
        const auto yp = resample(padded, from, to);
        ASSERT_LT(y.size(), yp.size());
        for (std::size_t i = 0; i < y.size(); ++i)
            ASSERT_EQ(y[i], yp[i]) << i;
    }
}

TEST(IrResamplerTest, RefusesRatesAndLengthsOutsideTheSaneRange)
{
    struct Case
    {
        int length, from, to, cap;
    };
    // Each case breaks one limit: a rate of zero, negative, below 1000 or above 1,000,000, a
    // length of zero or negative, or a cap of -1.
    const Case cases[] = {
        {1000, 0, 48000, 8192},       {1000, 48000, 0, 8192},   {1000, -44100, 48000, 8192},
        {1000, 999, 48000, 8192},     {1000, 48000, 999, 8192}, {1000, 1000001, 48000, 8192},
        {1000, 48000, 1000001, 8192}, {0, 48000, 44100, 8192},  {-5, 48000, 44100, 8192},
        {1000, 48000, 44100, -1},
    };
    const auto x = randomResponse(1000, 3u);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message()
                     << c.length << " samples, " << c.from << " -> " << c.to << ", cap " << c.cap);
        IrResampler r(x.data(), c.length, c.from, c.to, c.cap);
        EXPECT_FALSE(r.isValid());
        // convert may still be called on a refused resampler and yields no output.
        r.convert();
        EXPECT_EQ(r.getOutputLength(), 0);
    }
    IrResampler nullInput(nullptr, 1000, 48000, 44100, 8192);
    EXPECT_FALSE(nullInput.isValid());
    // The limits themselves are accepted.
    EXPECT_TRUE(IrResampler(x.data(), 1000, 1000, 1000000, 8192).isValid());
}

TEST(IrResamplerTest, OutputNeverLongerThanTheCallerKeeps)
{
    // 1 kHz to 1 MHz would give a million samples; the caller keeps 8192, which are the first
    // 8192 of the uncapped conversion.
    const auto x = randomResponse(1000, 4u);
    const auto capped = resample(x, 1000, 1000000, 8192);
    ASSERT_EQ(capped.size(), 8192u);
    const auto full = resample(x, 1000, 1000000);
    ASSERT_EQ(full.size(), 1000000u);
    for (std::size_t i = 0; i < capped.size(); ++i)
        ASSERT_EQ(capped[i], full[i]) << i;
    // Down-conversion trims the input it copies; the kept output is unchanged.
    const auto bigInput = randomResponse(200000, 5u);
    const auto down = resample(bigInput, 96000, 44100, 4096);
    const auto downFull = resample(bigInput, 96000, 44100);
    ASSERT_EQ(down.size(), 4096u);
    for (std::size_t i = 0; i < down.size(); ++i)
        ASSERT_EQ(down[i], downFull[i]) << i;
    // A cap of zero gives an empty output.
    EXPECT_EQ(resample(x, 48000, 44100, 0).size(), 0u);
}

TEST(IrResamplerTest, OneKilohertzToneKeepsItsLevelAndFrequency)
{
    for (auto [from, to] : {std::pair{48000, 44100}, std::pair{44100, 96000}, std::pair{96000, 48000},
                            std::pair{44100, 48000}, std::pair{192000, 44100}})
    {
        SCOPED_TRACE(::testing::Message() << from << " -> " << to);
        // One second of the tone at the input rate, so it holds exactly 1000 cycles.
        std::vector<double> tone(static_cast<std::size_t>(from)); // one second
        for (std::size_t n = 0; n < tone.size(); ++n)
            tone[n] = std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(n) / from);
        const auto y = resample(tone, from, to);
        // Past the filter's start-up and before the end: peak level and zero crossings.
        const std::size_t begin = static_cast<std::size_t>(to / 10),
                          end = y.size() - static_cast<std::size_t>(to / 10);
        double peak = 0.0;
        std::vector<double> crossings;
        for (std::size_t i = begin; i < end; ++i)
        {
            peak = std::max(peak, std::abs(y[i]));
            // Upward crossings are placed by linear interpolation: y[i] = -0.2 and y[i+1] = 0.6
            // give i + 0.25.
            if (y[i] <= 0.0 && y[i + 1] > 0.0)
                crossings.push_back(static_cast<double>(i) + y[i] / (y[i] - y[i + 1]));
        }
        // A unit-amplitude sine peaks at 0 dB; 0.05 dB allows about 0.6 % of level error.
        EXPECT_NEAR(20.0 * std::log10(peak), 0.0, 0.05) << "level in dB";
        ASSERT_GT(crossings.size(), 100u);
        // Cycles between the first and last crossing, divided by their span in seconds: 101
        // crossings over 4800 samples at 48 kHz give 100 * 48000 / 4800 = 1000 Hz.
        const double freq =
            (crossings.size() - 1) * static_cast<double>(to) / (crossings.back() - crossings.front());
        EXPECT_NEAR(freq, 1000.0, 0.01);
    }
}
