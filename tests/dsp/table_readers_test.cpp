/*
 * Checks table-driven shapers that run through ModuleBase's in-place sample calls:
 * Tube1TableReader interpolates linearly in a 1-D table and holds its ends, Diode1TableReader
 * interpolates four-point, Tube2TableReaderPCA reads two outputs from a 2-D grid and feeds the
 * second back as each channel's state, and TubePP1SagBias drives a 1-D table push-pull around a
 * bias moved by a sag envelope. Setup sets ranges and tables, then sample rate and oversampling,
 * then update(), whose rate index picks the 2-D reader's weights and means.
 */
#include "dsp/TableReaders.h"
#include "support/alloc_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace
{
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

// processSampleMono writes its result over the argument, so x comes back as the reader's output
// for any reader type.
double lookup(ModuleBase& reader, double x)
{
    reader.processSampleMono(&x);
    return x;
}

// A cubic: four-point Lagrange interpolation through its samples gives it back exactly.
double cubic(double t)
{
    // Four-point Lagrange interpolation is exact for polynomials up to degree three, so inside the
    // table only float rounding remains.
    return 0.1 * t * t * t - 0.5 * t * t + t - 2.0;
}
} // namespace

TEST(Tube1TableReaderTest, ClampsMidpointsAndNonNumbers)
{
    const float table[5] = {-3.0f, -1.0f, 0.5f, 2.0f, 7.0f}; // inputs -1, -0.5, 0, 0.5, 1
    Tube1TableReader reader;
    ASSERT_TRUE(reader.setRange(-1.0f, 1.0f, 5));
    reader.setTable(table);
    // Entries lie 0.5 apart, e.g. 0.875 is 0.75 of the way from 0.5 (2.0) to 1.0 (7.0), giving 2.0
    // + 0.75 x 5 = 5.75; huge and infinite inputs take the end entries, NaN the low one, also on
    // the right channel alone.
    const std::pair<double, double> cases[] = {
        {-1.0, -3.0}, {-1.5, -3.0}, {-1e300, -3.0}, {-kInf, -3.0},  {kNaN, -3.0}, {-0.75, -2.0},
        {0.0, 0.5},   {0.25, 1.25}, {0.75, 4.5},    {0.875, 5.75},  {1.0, 7.0},   {1.0000001, 7.0},
        {3.0e9, 7.0}, {1e300, 7.0}, {kInf, 7.0},    {-3.0e9, -3.0}, {-0.5, -1.0},
    };
    for (auto [x, expected] : cases)
        EXPECT_EQ(lookup(reader, x), expected) << x;
    double l = 0.25, r = kNaN;
    reader.processSampleStereo(&l, &r);
    EXPECT_EQ(l, 1.25);
    EXPECT_EQ(r, -3.0);
}

TEST(Diode1TableReaderTest, BoundariesAndCubicInterpolation)
{
    constexpr int n = 9;
    float table[n];
    for (int i = 0; i < n; ++i)
        table[i] = static_cast<float>(cubic(i));
    Diode1TableReader reader;
    ASSERT_TRUE(reader.setRange(0.0f, 8.0f, n)); // one unit per entry
    reader.setTable(table);

    // Below min + range / (n - 1) (position 1): table[0]; from position n - 2 up: table[n - 2].
    for (double x : {-kInf, -1e300, -5.0, 0.0, 0.5, 0.999999, kNaN})
        EXPECT_EQ(lookup(reader, x), table[0]) << x;
    for (double x : {7.0, 7.5, 8.0, 9.0, 3e9, 1e300, kInf})
        EXPECT_EQ(lookup(reader, x), table[n - 2]) << x; // not table[n - 1]
    // Inside, the cubic comes back, rounded to single precision; continuous at the top end.
    for (double x : {1.0, 1.3, 2.5, 3.75, 5.1, 6.0, 6.9999})
    {
        // The result must already be a float value, so the output passes through single precision.
        const double y = lookup(reader, x);
        EXPECT_EQ(y, static_cast<double>(static_cast<float>(y))) << x;
        EXPECT_NEAR(y, cubic(x), 1e-5) << x;
    }
    // Just below 7 the value is within 1e-4 of table[7] (about 14.8), so the hold at table[n - 2]
    // starts without a jump.
    EXPECT_NEAR(lookup(reader, 6.999999), table[n - 2], 1e-4);
}

TEST(TableReaderTest, RefusesUnusableRanges)
{
    struct Case
    {
        float min, max;
        int n;
        bool tube, diode;
    };
    const float nan = std::nanf("");
    // The tube reader takes two entries but the diode reader only four; equal or inverted ends, a
    // NaN or infinite end and a 6e38 span, past the largest float, are refused by both.
    const Case cases[] = {
        {0.0f, 1.0f, 2, true, false},     {0.0f, 1.0f, 4, true, true},    {0.0f, 1.0f, 1, false, false},
        {0.0f, 1.0f, 0, false, false},    {0.0f, 1.0f, -5, false, false}, {1.0f, 1.0f, 9, false, false},
        {2.0f, 1.0f, 9, false, false},    {nan, 1.0f, 9, false, false},   {0.0f, INFINITY, 9, false, false},
        {-3e38f, 3e38f, 9, false, false},
    };
    const float table[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    for (const Case& c : cases)
    {
        Tube1TableReader tube;
        Diode1TableReader diode;
        // Each case starts from a valid 0..8 range over an identity table, so a lookup of 2.5
        // still gives 2.5 only if a refusal kept the old range.
        ASSERT_TRUE(tube.setRange(0.0f, 8.0f, 9));
        ASSERT_TRUE(diode.setRange(0.0f, 8.0f, 9));
        tube.setTable(table);
        diode.setTable(table);
        EXPECT_EQ(tube.setRange(c.min, c.max, c.n), c.tube) << c.min << " " << c.max << " " << c.n;
        EXPECT_EQ(diode.setRange(c.min, c.max, c.n), c.diode) << c.min << " " << c.max << " " << c.n;
        if (!c.tube)
        {
            EXPECT_EQ(lookup(tube, 2.5), 2.5); // the previous range stays
        }
    }
    Tube2TableReaderPCA t2;
    EXPECT_TRUE(t2.setRanges(0.0f, 1.0f, 2, 0.0f, 1.0f, 2));
    EXPECT_FALSE(t2.setRanges(0.0f, 1.0f, 1, 0.0f, 1.0f, 2));
    EXPECT_FALSE(t2.setRanges(0.0f, 1.0f, 2, 0.0f, 1.0f, 1));
    EXPECT_FALSE(t2.setRanges(1.0f, 0.0f, 2, 0.0f, 1.0f, 2));
    EXPECT_FALSE(t2.setRanges(0.0f, 1.0f, 2, 0.0f, 0.0f, 2));

    // Without a table a reader passes samples through.
    Tube1TableReader empty;
    EXPECT_EQ(lookup(empty, 0.3), 0.3);
}

TEST(TableReaderTest, EffectiveRateAndRateIndex)
{
    struct Case
    {
        float rate;
        int k;
        float effective;
        int rateIndex; // -1: keeps the previous one
    };
    // The cases give rate x 2^k with the factor held to 4 above 68100 Hz and to 2 above 136200 Hz,
    // e.g. 68101 with k 3 gives 272404. The eight effective rates 44100..384000 map to indices
    // 0..7; any other, such as 32000, keeps the old index.
    const Case cases[] = {
        {44100.0f, 0, 44100.0f, 0},    {48000.0f, 0, 48000.0f, 1},    {44100.0f, 1, 88200.0f, 2},
        {48000.0f, 1, 96000.0f, 3},    {44100.0f, 2, 176400.0f, 4},   {48000.0f, 2, 192000.0f, 5},
        {44100.0f, 3, 352800.0f, 6},   {48000.0f, 3, 384000.0f, 7},   {96000.0f, 3, 384000.0f, 7},
        {88200.0f, 1, 176400.0f, 4},   {192000.0f, 3, 384000.0f, 7},  {176400.0f, 2, 352800.0f, 6},
        {68100.0f, 3, 544800.0f, -1},  {68101.0f, 3, 272404.0f, -1},  {136200.0f, 3, 544800.0f, -1},
        {136201.0f, 3, 272402.0f, -1}, {384000.0f, 3, 768000.0f, -1}, {32000.0f, 0, 32000.0f, -1},
    };
    for (const Case& c : cases)
    {
        Tube1TableReader t1;
        Tube2TableReaderPCA t2;
        // The index is first put at 5 (48000 x 4 = 192000), and back at 0 on the first pass, so
        // keeping either can be seen.
        for (int previous : {0, 5})
        {
            // Put a known rate index in place first.
            t2.setSampleRate(48000.0f);
            t2.setOversamplingIndex(2);
            t2.update();
            if (previous == 0)
            {
                t2.setSampleRate(44100.0f);
                t2.setOversamplingIndex(0);
                t2.update();
            }
            ASSERT_EQ(t2.getRateIndex(), previous);
            t1.setSampleRate(c.rate);
            t1.setOversamplingIndex(c.k);
            t1.update();
            t2.setSampleRate(c.rate);
            t2.setOversamplingIndex(c.k);
            t2.update();
            EXPECT_EQ(t1.getEffectiveRate(), c.effective) << c.rate << " k " << c.k;
            EXPECT_EQ(t2.getEffectiveRate(), c.effective) << c.rate << " k " << c.k;
            EXPECT_EQ(t2.getRateIndex(), c.rateIndex < 0 ? previous : c.rateIndex) << c.rate << " k " << c.k;
        }
    }
}

namespace
{
// Two outputs that are bilinear in (x, s), so interpolation between grid points is exact:
// output 1 = mean1 + w0 (x + 2 s) + w1 (x s), output 2 = mean2 + w0 (0.5 - 0.25 x + 0.5 s) + w1 (x s).
struct Grid
{
    static constexpr int n1 = 5, n2 = 3; // x: -1..1 step 0.5; s: -1..1 step 1
    // Each table holds two planes of n1 x n2 entries, the second from n1 * n2 on; weights hold one
    // value per rate index for the first plane and, from 8 on, for the second; means one per rate
    // index.
    std::vector<float> t1, t2, w1, w2, m1, m2;
    static double x(int i) { return -1.0 + 0.5 * i; }
    static double s(int j) { return -1.0 + j; }
    Grid() : t1(2 * n1 * n2), t2(2 * n1 * n2), w1(16), w2(16), m1(8), m2(8)
    {
        for (int i = 0; i < n1; ++i)
            for (int j = 0; j < n2; ++j)
            {
                const int at = i * n2 + j;
                t1[at] = static_cast<float>(x(i) + 2.0 * s(j));
                t1[n1 * n2 + at] = static_cast<float>(x(i) * s(j));
                t2[at] = static_cast<float>(0.5 - 0.25 * x(i) + 0.5 * s(j));
                t2[n1 * n2 + at] = static_cast<float>(x(i) * s(j));
            }
        for (int r = 0; r < 8; ++r)
        {
            w1[r] = 0.5f + 0.0625f * r;
            w1[8 + r] = 0.25f - 0.03125f * r;
            w2[r] = 0.75f;
            w2[8 + r] = 0.125f * (r % 3);
            m1[r] = 0.125f * r;
            m2[r] = -0.0625f * r;
        }
    }
    double out1(double xv, double sv, int r) const
    {
        return m1[r] + w1[r] * (xv + 2 * sv) + w1[8 + r] * xv * sv;
    }
    double out2(double xv, double sv, int r) const
    {
        return m2[r] + w2[r] * (0.5 - 0.25 * xv + 0.5 * sv) + w2[8 + r] * xv * sv;
    }
    void attach(Tube2TableReaderPCA& reader) const
    {
        ASSERT_TRUE(reader.setRanges(-1.0f, 1.0f, n1, -1.0f, 1.0f, n2));
        reader.setTables(t1.data(), w1.data(), m1.data(), t2.data(), w2.data(), m2.data());
    }
};
} // namespace

TEST(Tube2TableReaderPCATest, GridPointsGiveWeightedComponents)
{
    const Grid g;
    for (int r : {0, 3, 7})
    {
        Tube2TableReaderPCA reader;
        g.attach(reader);
        // The ASSERT checks that rates[r] gives rate index r, so r selects the weights and means
        // used.
        const float rates[8] = {44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000};
        reader.setSampleRate(rates[r]);
        reader.update();
        ASSERT_EQ(reader.getRateIndex(), r);
        for (int i = 0; i < Grid::n1; ++i)
            for (int j = 0; j < Grid::n2; ++j)
            {
                double x = Grid::x(i), s = Grid::s(j);
                reader.tableLookup2D(&x, &s);
                const int at = i * Grid::n2 + j;
                // Expected values are computed in float, second plane first, and compared exactly,
                // so at grid points the reader must round the same way.
                const float e1 = g.w1[8 + r] * g.t1[Grid::n1 * Grid::n2 + at] + g.w1[r] * g.t1[at] + g.m1[r];
                const float e2 = g.w2[8 + r] * g.t2[Grid::n1 * Grid::n2 + at] + g.w2[r] * g.t2[at] + g.m2[r];
                EXPECT_EQ(x, e1) << i << "," << j;
                EXPECT_EQ(s, e2) << i << "," << j;
            }
    }
}

// Sample after sample the state follows output 2; the channels keep their own states; inputs beyond
// the axes (and NaN) are held to the ends.
TEST(Tube2TableReaderPCATest, StateFollowsSecondOutput)
{
    const Grid g;
    Tube2TableReaderPCA reader;
    g.attach(reader);
    reader.setSampleRate(48000.0f);
    reader.update();
    const int r = 1;
    std::mt19937 rng(13);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    double sl = 0.0, sr = 0.0;
    // Each sample takes the channel's previous output 2, held to the s axis, as its s input;
    // output 1 becomes the sample and output 2 the new state, both states starting at 0.
    for (int n = 0; n < 2000; ++n)
    {
        const double xl = d(rng), xr = d(rng);
        double l = xl, rr = xr;
        reader.processSampleStereo(&l, &rr);
        // With r = 1 output 2 stays within -0.375..0.75 on this grid, so here the clamp only
        // mirrors the reader's hold.
        const double cl = std::clamp(sl, -1.0, 1.0), cr = std::clamp(sr, -1.0, 1.0);
        ASSERT_NEAR(l, g.out1(xl, cl, r), 1e-6) << n;
        ASSERT_NEAR(rr, g.out1(xr, cr, r), 1e-6) << n;
        sl = g.out2(xl, cl, r);
        sr = g.out2(xr, cr, r);
        ASSERT_NEAR(reader.getState(false), sl, 1e-6) << n;
        ASSERT_NEAR(reader.getState(true), sr, 1e-6) << n;
    }
    const std::pair<double, double> beyond[] = {
        {5.0, 1.0}, {-5.0, -1.0}, {kInf, 1.0}, {-kInf, -1.0}, {kNaN, -1.0}};
    for (auto [x, held] : beyond)
    {
        double xv = x, s = 0.0;
        reader.tableLookup2D(&xv, &s);
        EXPECT_NEAR(xv, g.out1(held, 0.0, r), 1e-6) << x;
        xv = 0.0;
        s = x;
        reader.tableLookup2D(&xv, &s);
        EXPECT_NEAR(xv, g.out1(0.0, held, r), 1e-6) << x;
    }
    reader.clearState();
    EXPECT_EQ(reader.getState(false), 0.0);
    EXPECT_EQ(reader.getState(true), 0.0);
}

namespace
{
// Irregular tables whose second output leaves the state axis on both sides, and the lookup written
// out plainly (scalar, branch by branch) as the formula reads.
struct PlainTube2
{
    // Rate index 3 is 48000 Hz at oversampling index 1 (96000 Hz), as attach sets up; x runs
    // -1..1.5 and s 0..2, both in steps of 0.5.
    static constexpr int n1 = 6, n2 = 5, rate = 3;
    static constexpr float min1 = -1.0f, max1 = 1.5f, min2 = 0.0f, max2 = 2.0f;
    std::vector<float> t1, t2, w1, w2, m1, m2;
    PlainTube2() : t1(2 * n1 * n2), t2(2 * n1 * n2), w1(16), w2(16), m1(8), m2(8)
    {
        std::mt19937 rng(29);
        std::uniform_real_distribution<float> d(-3.0f, 3.0f);
        for (auto* v : {&t1, &t2, &w1, &w2, &m1, &m2})
            for (float& e : *v)
                e = d(rng);
        t2[0] = -0.0f; // a signed zero at the corner both axes clamp to
    }
    void attach(Tube2TableReaderPCA& reader) const
    {
        ASSERT_TRUE(reader.setRanges(min1, max1, n1, min2, max2, n2));
        reader.setTables(t1.data(), w1.data(), m1.data(), t2.data(), w2.data(), m2.data());
        reader.setSampleRate(48000.0f);
        reader.setOversamplingIndex(1);
        reader.update();
    }
    // Anything not at least 0, NaN included, takes point 0 and anything at or past last takes
    // point last, both with fraction 0; otherwise e.g. 2.6 gives 2, 3 and 0.6.
    static void locate(double pos, int last, int& lower, int& upper, double& fraction)
    {
        lower = upper = 0;
        fraction = 0.0;
        if (!(pos >= 0.0))
            return;
        if (pos >= last)
        {
            lower = upper = last;
            return;
        }
        lower = static_cast<int>(pos);
        upper = lower + 1;
        fraction = pos - lower;
    }
    // x := output 1, s := output 2.
    void lookup(double& x, double& s) const
    {
        const double scale1 = static_cast<float>(n1 - 1) / (max1 - min1);
        const double scale2 = static_cast<float>(n2 - 1) / (max2 - min2);
        int i0, i1, j0, j1;
        double a, e;
        // Here both scales are 2, so x = 0.3 sits at (1 + 0.3) x 2 = 2.6; results are compared bit
        // for bit, so the order of each operation matters.
        locate((static_cast<double>(-min1) + x) * scale1, n1 - 1, i0, i1, a);
        locate((static_cast<double>(-min2) + s) * scale2, n2 - 1, j0, j1, e);
        auto value = [&](const std::vector<float>& t, const std::vector<float>& w,
                         const std::vector<float>& m, int i, int j) -> double
        {
            const float c0 = t[i * n2 + j], c1 = t[n1 * n2 + i * n2 + j];
            return w[8 + rate] * c1 + w[rate] * c0 + m[rate];
        };
        auto bilinear =
            [&](const std::vector<float>& t, const std::vector<float>& w, const std::vector<float>& m)
        {
            return value(t, w, m, i0, j0) * (1.0 - a) * (1.0 - e) + value(t, w, m, i1, j0) * a * (1.0 - e) +
                   value(t, w, m, i0, j1) * (1.0 - a) * e + value(t, w, m, i1, j1) * a * e;
        };
        // Both outputs use the incoming x and s before either is written back, since s feeds
        // output 1 too.
        const double out1 = bilinear(t1, w1, m1), out2 = bilinear(t2, w2, m2);
        x = out1;
        s = out2;
    }
};

// Bit patterns tell -0.0 from 0.0 and let NaN match NaN, which comparing doubles would not.
std::uint64_t bits(double v)
{
    return std::bit_cast<std::uint64_t>(v);
}
} // namespace

// Every form gives the plain formula's bits, through the axis ends, the last grid point, signed
// zeros, infinities and NaN on either axis.
TEST(Tube2TableReaderPCATest, FormsMatchPlainFormulaAtEdges)
{
    const PlainTube2 p;
    const double xs[] = {-kInf, -1e300, -1.5,  -1.0, -0.0, 0.0, 0.3, 1.0, std::nextafter(1.5, 0.0),
                         1.5,   1.75,   1e300, kInf, kNaN};
    const double ss[] = {kNaN, -kInf, -0.5, -0.0, 0.0, 0.4, 1.0, std::nextafter(2.0, 0.0),
                         2.0,  2.5,   3e9,  kInf};
    Tube2TableReaderPCA reader;
    p.attach(reader);
    ASSERT_EQ(reader.getRateIndex(), PlainTube2::rate);
    for (double x0 : xs)
        for (double s0 : ss)
        {
            double x = x0, s = s0, ex = x0, es = s0;
            reader.tableLookup2D(&x, &s);
            p.lookup(ex, es);
            ASSERT_EQ(bits(x), bits(ex)) << x0 << ", " << s0;
            ASSERT_EQ(bits(s), bits(es)) << x0 << ", " << s0;
        }

    // The per-sample and block forms carry the state from sample to sample; the tables push it
    // beyond both ends of its axis now and then.
    constexpr int n = 400;
    std::vector<double> left(n), right(n);
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> d(-1.2, 1.7);
    for (int i = 0; i < n; ++i)
    {
        // Every third left and fifth right sample comes from xs; the rest are random in -1.2..1.7,
        // a little beyond the x axis.
        left[i] = i % 3 == 0 ? xs[i / 3 % std::size(xs)] : d(rng);
        right[i] = i % 5 == 0 ? xs[(i / 5 + 7) % std::size(xs)] : d(rng);
    }
    std::vector<double> expectedLeft = left, expectedRight = right;
    // The expected outputs chain each channel's state through p.lookup from 0, as a fresh reader
    // does.
    double sl = 0.0, sr = 0.0;
    for (int i = 0; i < n; ++i)
    {
        p.lookup(expectedLeft[i], sl);
        p.lookup(expectedRight[i], sr);
    }
    // The mono forms 2 and 3 touch only the left samples, so the right samples stay as input and
    // the right state at +0.
    for (int form = 0; form < 4; ++form)
    {
        Tube2TableReaderPCA r;
        p.attach(r);
        std::vector<double> l = left, rr = right;
        if (form == 0)
            for (int i = 0; i < n; ++i)
                r.processSampleStereo(&l[i], &rr[i]);
        else if (form == 1)
            r.processBlockStereo(l.data(), rr.data(), n);
        else if (form == 2)
            for (int i = 0; i < n; ++i)
                r.processSampleMono(&l[i]);
        else
            r.processBlockMono(l.data(), n);
        const bool stereo = form < 2;
        for (int i = 0; i < n; ++i)
        {
            ASSERT_EQ(bits(l[i]), bits(expectedLeft[i])) << "form " << form << " sample " << i;
            ASSERT_EQ(bits(rr[i]), bits(stereo ? expectedRight[i] : right[i]))
                << "form " << form << " sample " << i;
        }
        EXPECT_EQ(bits(r.getState(false)), bits(sl)) << form;
        EXPECT_EQ(bits(r.getState(true)), bits(stereo ? sr : 0.0)) << form;
    }
}

namespace
{
// An asymmetric valve-like curve over -100..100 V.
std::vector<float> valveCurve()
{
    // 2049 entries span -100..100 V; tanh(v / 30) is odd and the squared term even, so T(x) -
    // T(-x) keeps twice the odd part.
    std::vector<float> t(2049);
    for (int i = 0; i < 2049; ++i)
    {
        const double v = -100.0 + 200.0 * i / 2048.0;
        t[i] = static_cast<float>(std::tanh(v / 30.0) + 0.3 * std::tanh(v / 10.0) * std::tanh(v / 10.0));
    }
    return t;
}
} // namespace

TEST(TubePP1SagBiasTest, OddAtSagZeroAndBiasFollowsKnob)
{
    const std::vector<float> curve = valveCurve();
    TubePP1SagBias pp;
    Tube1TableReader t;
    for (Tube1TableReader* r : {static_cast<Tube1TableReader*>(&pp), &t})
    {
        ASSERT_TRUE(r->setRange(-100.0f, 100.0f, 2049));
        r->setTable(curve.data());
        r->setSampleRate(48000.0f);
        r->update();
    }
    auto T = [&](double v)
    {
        t.tableLookup(&v);
        return v;
    };
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> d(-60.0, 60.0);
    // With bias and sag untouched the output is T(x) - T(-x), odd in x, and must match to the bit.
    for (int i = 0; i < 2000; ++i)
    {
        const double x = d(rng);
        const double y = lookup(pp, x), yn = lookup(pp, -x);
        ASSERT_EQ(y, T(x) - T(-x)) << x;
        ASSERT_EQ(yn, -y) << x;
    }
    pp.setBias(1.0f); // +40 with the default range
    // Bias and offset add to an operating point b = 40 - 5 = 35, and each output is T(x + b) - T(b
    // - x).
    pp.setBiasOffset(-5.0f);
    for (double x : {-20.0, 0.0, 3.5, 30.0})
        EXPECT_EQ(lookup(pp, x), T(x + 35.0) - T(35.0 - x)) << x;
    pp.setBiasRange(20.0f); // -10..+10
    // Fits bias = (knob - 0.5) x range: (0.25 - 0.5) x 20 = -5.
    pp.setBias(0.25f);
    pp.setBiasOffset(0.0f);
    EXPECT_EQ(lookup(pp, 7.0), T(7.0 - 5.0) - T(-7.0 - 5.0));
}

TEST(TubePP1SagBiasTest, EnvelopeInputNeverAboveSagLimit)
{
    const std::vector<float> curve = valveCurve();
    TubePP1SagBias pp;
    ASSERT_TRUE(pp.setRange(-100.0f, 100.0f, 2049));
    pp.setTable(curve.data());
    pp.setSampleRate(48000.0f);
    pp.update();
    // envelopeInput(-2) = 6 fits |x| x sag; EXPECT_LE fails on NaN, so huge, infinite and NaN
    // inputs must all give a number no greater than 50.
    pp.setSag(3.0f);
    for (double x : {0.0, 1.0, -16.0, 17.0, 1e6, -1e300, kInf, -kInf, kNaN})
        EXPECT_LE(pp.envelopeInput(x), 50.0f) << x;
    EXPECT_EQ(pp.envelopeInput(-2.0), 6.0f);
    for (int i = 0; i < 5000; ++i)
    {
        // Peaks on both channels and the left envelope must stay within 50 after every sample of
        // these extreme inputs.
        double l = (i % 2 ? 1e9 : -kInf), r = 1e4 * std::sin(0.01 * i);
        pp.processSampleStereo(&l, &r);
        ASSERT_LE(pp.getPeak(false), 50.0);
        ASSERT_LE(pp.getPeak(true), 50.0);
        ASSERT_LE(pp.getEnvelope(false), 50.0);
    }
}

// With sag, a steady input moves the operating point by its smoothed level.
TEST(TubePP1SagBiasTest, SagEnvelopeShiftsOperatingPoint)
{
    const std::vector<float> curve = valveCurve();
    TubePP1SagBias pp;
    Tube1TableReader t;
    for (Tube1TableReader* r : {static_cast<Tube1TableReader*>(&pp), &t})
    {
        ASSERT_TRUE(r->setRange(-100.0f, 100.0f, 2049));
        r->setTable(curve.data());
    }
    // At 48000 Hz attack is 1 - exp(-1 / 480), a 480-sample (10 ms) time constant; before update
    // release equals attack.
    pp.setSampleRate(48000.0f);
    // Single-precision coefficients: compare to a relative 1e-4.
    EXPECT_NEAR(pp.getAttack(), 1.0 - std::exp(-1.0 / 480.0), 2e-7);
    EXPECT_EQ(pp.getRelease(), pp.getAttack());
    pp.setOversamplingIndex(1);
    pp.update();
    // At oversampling index 1 (96000 Hz) attack keeps 10 ms with 960 samples and release becomes
    // 20 ms with 1920.
    EXPECT_NEAR(pp.getAttack(), 1.0 - std::exp(-1.0 / 960.0), 1e-7);
    EXPECT_NEAR(pp.getRelease(), 1.0 - std::exp(-1.0 / 1920.0), 5e-8);
    pp.setSag(2.0f);
    double y = 0.0;
    for (int i = 0; i < 4 * 96000; ++i) // 4 s at the effective rate: the 10 Hz smoothing has settled
        y = lookup(pp, 4.0);
    auto T = [&](double v)
    {
        t.tableLookup(&v);
        return v;
    };
    // A steady 4 with sag 2 settles the envelope at 8, moving the operating point to 8: T(4 + 8) -
    // T(8 - 4), away from the unsagged T(4) - T(-4).
    EXPECT_NEAR(pp.getEnvelope(false), 8.0, 1e-9);
    EXPECT_NEAR(y, T(4.0 + 8.0) - T(8.0 - 4.0), 1e-6);
    EXPECT_GT(std::abs(y - (T(4.0) - T(-4.0))), 1e-3);
}

TEST(TableReaderTest, LookupsNeverAllocate)
{
    const std::vector<float> curve = valveCurve();
    const Grid g;
    TubePP1SagBias pp;
    Diode1TableReader diode;
    Tube2TableReaderPCA t2;
    ASSERT_TRUE(pp.setRange(-100.0f, 100.0f, 2049));
    ASSERT_TRUE(diode.setRange(-100.0f, 100.0f, 2049));
    pp.setTable(curve.data());
    diode.setTable(curve.data());
    g.attach(t2);
    // Counting starts after setup, so only update() and 1000 stereo samples through three chained
    // readers must allocate nothing.
    gt::test::AllocationCounter counter;
    pp.update();
    t2.update();
    for (int i = 0; i < 1000; ++i)
    {
        double l = 0.1 * i, r = -0.05 * i;
        pp.processSampleStereo(&l, &r);
        diode.processSampleStereo(&l, &r);
        t2.processSampleStereo(&l, &r);
    }
    EXPECT_EQ(counter.count(), 0u);
}
