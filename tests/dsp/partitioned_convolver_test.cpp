#include "dsp/PartitionedConvolver.h"
#include "support/alloc_counter.h"
#include "support/noise_signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

namespace
{
struct Config
{
    int p, n, r;
};
// The four engines the cabinet and the impulse-response loader build, and a small odd one.
const Config kConfigs[] = {{7, 128, 32}, {7, 256, 32}, {7, 1024, 32}, {7, 2048, 32}, {3, 64, 8}};

std::vector<float> randomSignal(std::size_t n, unsigned seed, float scale = 1.0f)
{
    return gt::test::uniformNoise(n, seed, scale);
}

// A decaying random response of `length` samples placed at `offset` inside a larger buffer whose
// other samples are large, so reading outside the segment shows.
std::vector<float> responseBuffer(int offset, int length, unsigned seed)
{
    std::vector<float> buf = randomSignal(static_cast<std::size_t>(offset + length + 512), seed + 1, 100.0f);
    std::vector<float> h = randomSignal(static_cast<std::size_t>(length), seed);
    for (int i = 0; i < length; ++i)
        buf[static_cast<std::size_t>(offset + i)] =
            h[static_cast<std::size_t>(i)] * std::exp(-3.0f * i / length);
    return buf;
}

// y[t] = sum over m of h[m] x[t - delay - m], in double.
std::vector<double> directConvolution(const std::vector<float>& x, const float* h, int length, int delay)
{
    std::vector<double> y(x.size(), 0.0);
    for (std::size_t t = 0; t < x.size(); ++t)
        for (int m = 0; m < length; ++m)
        {
            const long long src = static_cast<long long>(t) - delay - m;
            if (src < 0)
                break;
            y[t] += static_cast<double>(h[m]) * x[static_cast<std::size_t>(src)];
        }
    return y;
}

double sumAbs(const float* h, int length)
{
    double s = 0.0;
    for (int i = 0; i < length; ++i)
        s += std::abs(h[i]);
    return s;
}
} // namespace

TEST(PartitionedConvolverTest, MatchesDirectConvolutionDelayedByHalfTheFftSize)
{
    for (const Config& c : kConfigs)
    {
        SCOPED_TRACE(::testing::Message() << "P=" << c.p << " N=" << c.n << " R=" << c.r);
        PartitionedConvolver engine(c.p, c.n, c.r);
        const int b = c.n / 2;
        const int length = c.p * b;
        ASSERT_EQ(engine.getImpulseLength(), length);
        const int offset = 37;
        const auto hl = responseBuffer(offset, length, 100u + static_cast<unsigned>(c.n));
        const auto hr = responseBuffer(offset, length, 200u + static_cast<unsigned>(c.n));
        engine.loadImpulseLeft(hl.data(), offset);
        engine.loadImpulseRight(hr.data(), offset);
        ASSERT_TRUE(engine.commitImpulse());

        const std::size_t total = static_cast<std::size_t>(3 * length + 5 * b + 17);
        const auto xl = randomSignal(total, 1u);
        const auto xr = randomSignal(total, 2u);
        std::vector<float> yl = xl, yr = xr;
        // Random block lengths, so block steps fall anywhere inside a call's block.
        std::mt19937 rng(9);
        std::uniform_int_distribution<int> blockLength(1, 3 * b);
        for (std::size_t pos = 0; pos < total;)
        {
            const int len = std::min<int>(blockLength(rng), static_cast<int>(total - pos));
            engine.processBlockStereo(yl.data() + pos, yr.data() + pos, len);
            pos += static_cast<std::size_t>(len);
        }
        const auto el = directConvolution(xl, hl.data() + offset, length, b);
        const auto er = directConvolution(xr, hr.data() + offset, length, b);
        const double tolL = 2e-6 * sumAbs(hl.data() + offset, length);
        const double tolR = 2e-6 * sumAbs(hr.data() + offset, length);
        for (std::size_t t = 0; t < total; ++t)
        {
            ASSERT_NEAR(yl[t], el[t], tolL) << "left, sample " << t;
            ASSERT_NEAR(yr[t], er[t], tolR) << "right, sample " << t;
        }
    }
}

TEST(PartitionedConvolverTest, SingleImpulseDelaysByBlockSizePlusItsPosition)
{
    const int p = 7, n = 128, r = 32, b = n / 2, offset = 10;
    for (int m : {0, 1, b - 1, b, 3 * b + 5, p * b - 1})
    {
        SCOPED_TRACE(m);
        PartitionedConvolver engine(p, n, r);
        std::vector<float> h(static_cast<std::size_t>(offset + p * b), 0.0f);
        h[static_cast<std::size_t>(offset + m)] = 1.0f;
        engine.loadImpulseLeft(h.data(), offset);
        engine.commitImpulse();
        const auto x = randomSignal(static_cast<std::size_t>(2 * p * b + 3 * b), 4u);
        for (std::size_t t = 0; t < x.size(); ++t)
        {
            float y = x[t];
            engine.processSampleMono(&y);
            const long long src = static_cast<long long>(t) - b - m;
            const float expected = src >= 0 ? x[static_cast<std::size_t>(src)] : 0.0f;
            ASSERT_NEAR(y, expected, 1e-6f) << "sample " << t;
        }
    }
}

TEST(PartitionedConvolverTest, SilentBeforeCommitAndAfterReset)
{
    PartitionedConvolver engine(7, 256, 32);
    const auto h = responseBuffer(0, engine.getImpulseLength(), 3u);
    const auto x = randomSignal(4000, 5u);
    auto run = [&engine, &x]
    {
        double energy = 0.0;
        for (float v : x)
        {
            float y = v;
            engine.processSampleMono(&y);
            energy += static_cast<double>(y) * y;
        }
        return energy;
    };

    EXPECT_FALSE(engine.commitImpulse()) << "nothing loaded yet";
    EXPECT_EQ(run(), 0.0) << "constructed";
    engine.loadImpulseLeft(h.data(), 0);
    EXPECT_EQ(run(), 0.0) << "loaded, not committed";
    EXPECT_TRUE(engine.commitImpulse());
    EXPECT_GT(run(), 1.0) << "committed";
    engine.reset();
    EXPECT_EQ(run(), 0.0) << "after reset";
    EXPECT_FALSE(engine.commitImpulse()) << "reset drops the loaded impulse";
    EXPECT_EQ(run(), 0.0);
}

TEST(PartitionedConvolverTest, LoadWithoutCommitChangesNothingAndCommitSwitchesWithinPBlocks)
{
    const int p = 7, n = 128, r = 32, b = n / 2;
    PartitionedConvolver engine(p, n, r), onlyFirst(p, n, r), onlySecond(p, n, r);
    const auto h1 = responseBuffer(0, p * b, 10u);
    const auto h2 = responseBuffer(0, p * b, 11u);
    for (auto* e : {&engine, &onlyFirst})
    {
        e->loadImpulseStereo(h1.data(), h1.data(), 0);
        e->commitImpulse();
    }
    onlySecond.loadImpulseStereo(h2.data(), h2.data(), 0);
    onlySecond.commitImpulse();

    const auto x = randomSignal(static_cast<std::size_t>(20 * b), 12u);
    const std::size_t loadAt = static_cast<std::size_t>(5 * b + 3);
    const std::size_t commitAt = static_cast<std::size_t>(12 * b + 1);
    for (std::size_t t = 0; t < x.size(); ++t)
    {
        if (t == loadAt)
            engine.loadImpulseStereo(h2.data(), h2.data(), 0);
        if (t == commitAt)
        {
            ASSERT_TRUE(engine.commitImpulse());
        }
        float y = x[t], y1 = x[t], y2 = x[t];
        engine.processSampleMono(&y);
        onlyFirst.processSampleMono(&y1);
        onlySecond.processSampleMono(&y2);
        if (t < commitAt + 1)
        {
            ASSERT_EQ(y, y1) << "a load alone must not change the output, sample " << t;
        }
        // The first block step after the commit uses the new impulse; P blocks later no product
        // of the old one is left.
        if (t >= commitAt + static_cast<std::size_t>((p + 1) * b))
        {
            ASSERT_NEAR(y, y2, 1e-5f) << "sample " << t;
        }
    }
}

TEST(PartitionedConvolverTest, MixedMonoAndStereoCallsKeepTheLeftTimeLine)
{
    const int p = 7, n = 128, r = 32;
    PartitionedConvolver mixed(p, n, r), monoOnly(p, n, r);
    const auto h = responseBuffer(0, p * n / 2, 20u);
    for (auto* e : {&mixed, &monoOnly})
    {
        e->loadImpulseStereo(h.data(), h.data(), 0);
        e->commitImpulse();
    }
    const auto x = randomSignal(3000, 21u);
    std::mt19937 rng(22);
    std::bernoulli_distribution stereo(0.5);
    for (std::size_t t = 0; t < x.size(); ++t)
    {
        float a = x[t], b = x[t], right = 0.25f;
        if (stereo(rng))
            mixed.processSampleStereo(&a, &right);
        else
            mixed.processSampleMono(&a);
        monoOnly.processSampleMono(&b);
        ASSERT_EQ(a, b) << "sample " << t;
    }
}

TEST(PartitionedConvolverTest, RightChannelStartsFromSilenceAfterMonoCalls)
{
    const int p = 7, n = 128, r = 32, b = n / 2, length = p * b;
    PartitionedConvolver engine(p, n, r);
    const auto h = responseBuffer(0, length, 30u);
    engine.loadImpulseStereo(h.data(), h.data(), 0);
    engine.commitImpulse();

    // Stereo with a loud right input, a short mono stretch (not block aligned), then stereo again.
    const std::size_t monoFrom = 700, stereoFrom = 1003, total = 3000;
    const auto x = randomSignal(total, 31u);
    std::vector<float> rightHeard(total, 0.0f); // the right input the engine should answer to
    for (std::size_t t = stereoFrom; t < total; ++t)
        rightHeard[t] = x[t];
    const auto expected = directConvolution(rightHeard, h.data(), length, b);
    const double tol = 2e-6 * sumAbs(h.data(), length);
    for (std::size_t t = 0; t < total; ++t)
    {
        float l = 0.0f, right = x[t];
        if (t >= monoFrom && t < stereoFrom)
        {
            engine.processSampleMono(&l);
            continue;
        }
        engine.processSampleStereo(&l, &right);
        if (t >= stereoFrom)
        {
            ASSERT_NEAR(right, expected[t], tol) << "sample " << t;
        }
    }
}

TEST(PartitionedConvolverTest, ProcessingAndCommitDoNotAllocate)
{
    PartitionedConvolver engine(7, 1024, 32);
    const auto h = responseBuffer(0, engine.getImpulseLength(), 40u);
    auto x = randomSignal(8192, 41u);
    auto y = x;
    engine.loadImpulseStereo(h.data(), h.data(), 0);
    gt::test::AllocationCounter counter;
    engine.commitImpulse();
    engine.processBlockMono(x.data(), 3000);
    engine.processBlockStereo(x.data() + 3000, y.data() + 3000, 5192);
    engine.processBlockMono(x.data(), 2000);
    EXPECT_EQ(counter.count(), 0u);
}

TEST(PartitionedConvolverTest, RefusesInvalidSizes)
{
    const Config bad[] = {
        {0, 128, 32}, // no partition
        {7, 100, 32}, // N not a power of two
        {7, 8, 32},   // N/2 not a multiple of 8
        {7, 128, 16}, // ring too small: needs more than 27 slots for P = 7
        {7, 128, 27}, // not a power of two
        {7, 128, 48}, // not a power of two
    };
    for (const Config& c : bad)
    {
        SCOPED_TRACE(::testing::Message() << "P=" << c.p << " N=" << c.n << " R=" << c.r);
        EXPECT_THROW(PartitionedConvolver(c.p, c.n, c.r), std::invalid_argument);
    }
    EXPECT_NO_THROW(PartitionedConvolver(7, 128, 32));
    EXPECT_NO_THROW(PartitionedConvolver(1, 16, 1));
}
