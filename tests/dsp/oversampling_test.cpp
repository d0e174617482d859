#include "dsp/OversamplingFilters.h"
#include "dsp/OversamplingVariants.h"
#include "support/alloc_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace
{
constexpr double kTwoPi = 2.0 * std::numbers::pi;

void configure(OversamplingBase2& os, float rate, int index)
{
    os.setSampleRate(rate);
    os.setOversamplingIndex(index);
    os.updateOversampledRate();
    os.applyOversampling();
}

// One input sample through an oversampled stage whose elements are `element`, as a stage runs it.
double stageSample(OversamplingBase2& os, double v, const std::function<double(double)>& element)
{
    const int factor = os.getAppliedFactor();
    double x = factor == 1 ? v : v * factor;
    os.upsampleFilterMono(&x);
    x = element(x);
    os.downsampleFilterMono(&x);
    const double out = x;
    for (int i = 1; i < factor; ++i)
    {
        x = 0.0;
        os.upsampleFilterMono(&x);
        x = element(x);
        os.downsampleFilterMono(&x);
    }
    return out;
}

double identity(double x)
{
    return x;
}

// Amplitude of the component at freq in y (least-squares fit of sin and cos), and the power left
// over once that component is removed.
struct ToneFit
{
    double amplitude, residualPower;
};
ToneFit fitTone(const std::vector<double>& y, double freq, double rate)
{
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (size_t n = 0; n < y.size(); ++n)
    {
        const double s = std::sin(kTwoPi * freq * n / rate), c = std::cos(kTwoPi * freq * n / rate);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y[n] * s;
        yc += y[n] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    double residual = 0.0;
    for (size_t n = 0; n < y.size(); ++n)
    {
        const double e =
            y[n] - a * std::sin(kTwoPi * freq * n / rate) - b * std::cos(kTwoPi * freq * n / rate);
        residual += e * e;
    }
    return {std::hypot(a, b), residual / static_cast<double>(y.size())};
}
} // namespace

TEST(OversamplingTest, RateCapsByBaseRate)
{
    struct Case
    {
        float rate;
        int requested, index;
        float oversampledRate;
    };
    const Case cases[] = {
        {44100.0f, 3, 3, 352800.0f},  {48000.0f, 1, 1, 96000.0f},   {68000.0f, 3, 3, 544000.0f},
        {68100.0f, 3, 2, 272400.0f},  {96000.0f, 3, 2, 384000.0f},  {96000.0f, 1, 1, 192000.0f},
        {136199.0f, 2, 2, 544796.0f}, {136200.0f, 3, 1, 272400.0f}, {192000.0f, 3, 1, 384000.0f},
        {192000.0f, 2, 1, 384000.0f}, {272400.0f, 1, 0, 272400.0f}, {384000.0f, 3, 0, 384000.0f},
    };
    for (const Case& c : cases)
    {
        OversamplingBase2 os;
        configure(os, c.rate, c.requested);
        EXPECT_EQ(os.getOversamplingIndex(), c.index) << c.rate << " / " << c.requested;
        EXPECT_EQ(os.getAppliedIndex(), c.index) << c.rate << " / " << c.requested;
        EXPECT_EQ(os.getOversampledRate(), c.oversampledRate) << c.rate << " / " << c.requested;
        EXPECT_EQ(os.isActive(), c.index != 0);
    }
    // The cap overwrites the request: back at 44100 Hz the lowered index stays until set again.
    OversamplingBase2 os;
    configure(os, 192000.0f, 3);
    os.setSampleRate(44100.0f);
    os.updateOversampledRate();
    os.applyOversampling();
    EXPECT_EQ(os.getAppliedIndex(), 1);
    EXPECT_EQ(os.getOversampledRate(), 88200.0f);
    configure(os, 44100.0f, 3);
    EXPECT_EQ(os.getAppliedIndex(), 3);
}

TEST(OversamplingTest, IndexOutsideTableIsHeld)
{
    const std::pair<int, int> cases[] = {{-1, 0}, {-1000, 0}, {4, 3}, {std::numeric_limits<int>::max(), 3}};
    for (auto [requested, held] : cases)
    {
        OversamplingBase2 os;
        configure(os, 44100.0f, requested);
        EXPECT_EQ(os.getAppliedIndex(), held) << requested;
        EXPECT_EQ(os.getAppliedFactor(), 1 << held) << requested;
    }
}

TEST(OversamplingTest, IndexZeroPassesSamplesBitForBit)
{
    OversamplingBase2 os;
    configure(os, 48000.0f, 2); // load a set, then go back to 0
    configure(os, 48000.0f, 0);
    EXPECT_FALSE(os.isActive());
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> d(-2.0, 2.0);
    std::vector<double> inputs{0.0, -0.0, 1e-310, -1e-300, 1e-20, std::numeric_limits<double>::infinity()};
    for (int i = 0; i < 1000; ++i)
        inputs.push_back(d(rng));
    for (double v : inputs)
    {
        double a = v, l = v, r = -v;
        os.upsampleFilterMono(&a);
        os.downsampleFilterMono(&a);
        os.upsampleFilterStereo(&l, &r);
        os.downsampleFilterStereo(&l, &r);
        EXPECT_EQ(std::signbit(a), std::signbit(v));
        EXPECT_EQ(a, v);
        EXPECT_EQ(l, v);
        EXPECT_EQ(r, -v);
    }
}

// With elements that pass the signal unchanged, DC and 1 kHz come back at their own level.
TEST(OversamplingTest, UnityGainAtDcAndOneKilohertz)
{
    const double rate = 48000.0;
    for (int index : {1, 2, 3})
    {
        // The 8x pair in double-precision direct form carries ~1e-4 of rounding noise.
        const double tolerance = index == 3 ? 1e-3 : 1e-5;
        OversamplingBase2 dc;
        configure(dc, static_cast<float>(rate), index);
        double out = 0.0;
        for (int i = 0; i < 8000; ++i)
            out = stageSample(dc, 0.5, identity);
        EXPECT_NEAR(out, 0.5, 0.5 * tolerance) << "factor " << (1 << index);

        OversamplingBase2 tone;
        configure(tone, static_cast<float>(rate), index);
        std::vector<double> y;
        for (int n = 0; n < 4000 + 4800; ++n)
        {
            const double o = stageSample(tone, 0.5 * std::sin(kTwoPi * 1000.0 * n / rate), identity);
            if (n >= 4000)
                y.push_back(o);
        }
        // Within the passband ripple of the two filters (up to +0.002 dB together).
        EXPECT_NEAR(fitTone(y, 1000.0, rate).amplitude, 0.5, 0.5 * std::max(tolerance, 3e-4))
            << "factor " << (1 << index);
    }
}

// A hard clipper fed a 15 kHz sine aliases less as the factor rises. The clipped sine at 48 kHz
// repeats every 16 samples, so everything but the 15 kHz component is alias.
TEST(OversamplingTest, HardClipperAliasesLessAsFactorRises)
{
    const double rate = 48000.0;
    auto clip = [](double x) { return std::clamp(x, -0.3, 0.3); };
    double previous = std::numeric_limits<double>::infinity();
    for (int index : {0, 1, 2, 3})
    {
        OversamplingBase2 os;
        configure(os, static_cast<float>(rate), index);
        std::vector<double> y;
        for (int n = 0; n < 4800 + 4800; ++n)
        {
            const double o = stageSample(os, std::sin(kTwoPi * 15000.0 * n / rate), clip);
            if (n >= 4800)
                y.push_back(o);
        }
        const ToneFit fit = fitTone(y, 15000.0, rate);
        const double aliasDb = 10.0 * std::log10(fit.residualPower / (0.5 * fit.amplitude * fit.amplitude));
        EXPECT_LT(aliasDb, 10.0 * std::log10(previous) - 3.0) << "factor " << (1 << index);
        previous = std::pow(10.0, aliasDb / 10.0);
        RecordProperty("alias_db_x" + std::to_string(1 << index), std::to_string(aliasDb));
    }
}

// Loading a set clears the histories: the next sample sees a silent past.
TEST(OversamplingTest, LoadingClearsHistories)
{
    OversamplingBase2 used, fresh;
    configure(used, 44100.0f, 2);
    for (int i = 0; i < 500; ++i)
    {
        double l = std::sin(0.3 * i), r = std::cos(0.2 * i);
        used.upsampleFilterStereo(&l, &r);
        used.downsampleFilterStereo(&l, &r);
    }
    configure(used, 44100.0f, 2);
    configure(fresh, 44100.0f, 2);
    for (int i = 0; i < 100; ++i)
    {
        double a = i == 0 ? 1.0 : 0.0, b = a, l = a, r = a;
        used.upsampleFilterMono(&a);
        fresh.upsampleFilterMono(&b);
        used.downsampleFilterStereo(&l, &r);
        double l2 = i == 0 ? 1.0 : 0.0, r2 = l2;
        fresh.downsampleFilterStereo(&l2, &r2);
        ASSERT_EQ(a, b);
        ASSERT_EQ(l, l2);
        ASSERT_EQ(r, r2);
    }
    // clearState keeps the coefficients.
    used.clearState();
    EXPECT_TRUE(used.isActive());
}

TEST(OversamplingTest, FilteringNeverAllocates)
{
    OversamplingBase2 os;
    configure(os, 48000.0f, 3);
    gt::test::AllocationCounter counter;
    for (int i = 0; i < 1000; ++i)
    {
        double l = 0.1, r = 0.2;
        os.upsampleFilterStereo(&l, &r);
        os.downsampleFilterStereo(&l, &r);
    }
    EXPECT_EQ(counter.count(), 0u);
}

// The fading form: a new index fades the decimation output to 0 over 16384 input samples at the old
// factor, holds it there until the set is loaded, then brings it back over 16384 input samples at
// the new factor.
TEST(OversamplingVariantsTest, IndexChangeFadesThroughSilence)
{
    OversamplingBase os;
    os.setSampleRate(48000.0f);
    os.updateOversampledRate();
    os.applyOversampling();
    auto decimate = [&os](int calls)
    {
        double x = 1.0;
        for (int i = 0; i < calls; ++i)
        {
            x = 1.0;
            os.downsampleFilterMono(&x);
        }
        return x;
    };
    EXPECT_EQ(decimate(100), 1.0);
    os.setOversamplingIndex(1);
    os.updateOversampledRate();
    decimate(8192);
    EXPECT_NEAR(os.getGain(), 0.5, 1e-9);
    decimate(8192);
    EXPECT_EQ(os.getGain(), 0.0);
    decimate(5000);
    EXPECT_EQ(os.getGain(), 0.0); // held until the set is loaded
    os.applyOversampling();
    EXPECT_EQ(os.getAppliedFactor(), 2);
    decimate(16384); // 8192 input samples at 2x
    EXPECT_NEAR(os.getGain(), 0.5, 1e-9);
    decimate(16384);
    EXPECT_EQ(os.getGain(), 1.0);
    // The same index again starts no fade.
    os.updateOversampledRate();
    decimate(10);
    EXPECT_EQ(os.getGain(), 1.0);
}

TEST(OversamplingVariantsTest, BlockStageCapsAndLoadsInUpdate)
{
    const std::pair<float, int> cases[] = {{44100.0f, 3}, {96000.0f, 2}, {192000.0f, 1}, {384000.0f, 0}};
    for (auto [rate, applied] : cases)
    {
        OversamplingFxBase stage;
        stage.setSampleRate(rate);
        stage.setOversamplingIndex(3);
        stage.update();
        EXPECT_EQ(stage.filters().getAppliedIndex(), applied) << rate;
        EXPECT_EQ(stage.filters().isActive(), applied != 0) << rate;
    }
}
