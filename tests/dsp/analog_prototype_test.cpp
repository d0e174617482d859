/*
 * Tests the filters that discretise an s-domain prototype (numerator and denominator in ascending
 * powers of s) with the bilinear transform. A test makes a filter, sets its sample rate, hands it
 * coefficients with set, and, for the ramped kinds, calls startRamp as a block start would;
 * processing a sample then advances the ramp by one step. The helpers build polynomials, measure a
 * sine's gain and phase by least squares, and read the seven current or target coefficients of the
 * third-order filter. The tests cover the frequency response, the closed forms of the bilinear
 * terms, ramp and crossfade lengths by sample rate, silence before any set, ignored unusable sets
 * and the absence of allocations.
 */
#include "dsp/AnalogPrototypeFilters.h"
#include "dsp/AnalogPrototypeVariants.h"
#include "support/alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace
{
using Poly = std::vector<double>; // ascending powers of s

// Convolves the coefficient arrays, so sizes m and n give m + n - 1 terms; {1, a}·{1, b} = {1, a +
// b, ab}.
Poly multiply(const Poly& p, const Poly& q)
{
    Poly r(p.size() + q.size() - 1, 0.0);
    for (size_t i = 0; i < p.size(); ++i)
        for (size_t j = 0; j < q.size(); ++j)
            r[i + j] += p[i] * q[j];
    return r;
}

// Sums c_k·s^k with sp carrying s^k, matching the ascending order of Poly.
std::complex<double> evaluate(const Poly& p, std::complex<double> s)
{
    std::complex<double> v = 0.0, sp = 1.0;
    for (double c : p)
    {
        v += c * sp;
        sp *= s;
    }
    return v;
}

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Gain and phase of a sine through the filter, as a complex number, from a least-squares fit of
// A sin + B cos to the settled output.
std::complex<double> measure(ModuleBase& f, double freq, double rate)
{
    // Angular step in radians per sample.
    const double w = kTwoPi * freq / rate;
    // The first 20000 samples let the transient die away; only the following 9600 are fitted.
    const int settle = 20000, length = 9600;
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (int n = 0; n < settle + length; ++n)
    {
        // The input has amplitude 0.5; the filter replaces x with its output in place.
        double x = 0.5 * std::sin(w * n);
        f.processSampleMono(&x);
        if (n < settle)
            continue;
        const double s = std::sin(w * n), c = std::cos(w * n);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += x * s;
        yc += x * c;
    }
    // Solves the 2×2 normal equations [ss sc; sc cc]·[a b] = [ys yc] by Cramer's rule.
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det; // sin part
    const double b = (yc * ss - ys * sc) / det; // cos part
    // y = A sin + B cos = Im(H e^{jwn}) with H = (A + jB) / 0.5
    return std::complex<double>(a, b) / 0.5;
}

// den and num share one length, order + 1, in ascending powers of s.
struct Prototype
{
    const char* name;
    Poly den, num;
};

std::vector<Prototype> prototypes()
{
    // w1 and w2 are angular frequencies in rad/s and tau the time constant of a 1200 Hz corner;
    // the shelf runs from a gain of 0.2 at DC to 3 at high frequencies, and the order-3
    // denominator is a first-order factor times a second-order one.
    const double w1 = kTwoPi * 800.0, w2 = kTwoPi * 3000.0, tau = 1.0 / (kTwoPi * 1200.0);
    return {
        {"order 1 low-pass", {1.0, tau}, {1.0, 0.0}},
        {"order 1 shelf", {1.0, tau}, {0.2, 3.0 * tau}},
        {"order 2 resonance", {1.0, 0.6 / w2, 1.0 / (w2 * w2)}, {0.5, 1.0e-4, 3.0e-8}},
        {"order 3 tone stack",
         multiply({1.0, 1.0 / w1}, {1.0, 0.8 / w2, 1.0 / (w2 * w2)}),
         {0.1, 2.0e-4, 1.0e-8, 5.0e-12}},
    };
}

// order is the number of s powers the kind takes, less one; prototypes of another length are
// skipped for it.
struct FilterKind
{
    const char* name;
    int order;
    std::function<std::unique_ptr<SZBase>()> make;
};

// Each make builds a new filter, so every measurement starts from fresh state.
std::vector<FilterKind> kinds()
{
    return {
        {"ModSZBase1y", 1, [] { return std::make_unique<ModSZBase1y>(); }},
        {"ModSZBase1yTII", 1, [] { return std::make_unique<ModSZBase1yTII>(); }},
        {"ModSZBase2y", 2, [] { return std::make_unique<ModSZBase2y>(); }},
        {"ModSZBase2yTII", 2, [] { return std::make_unique<ModSZBase2yTII>(); }},
        {"SZBase2s", 2, [] { return std::make_unique<SZBase2s>(); }},
        {"ModSZBase3y", 3, [] { return std::make_unique<ModSZBase3y>(); }},
        {"ModSZBase3yTII", 3, [] { return std::make_unique<ModSZBase3yTII>(); }},
        {"ModSZBase3x", 3, [] { return std::make_unique<ModSZBase3x>(); }},
        {"SZBase2x", 2, [] { return std::make_unique<SZBase2x>(); }},
        {"SZBase2", 2, [] { return std::make_unique<SZBase2>(); }},
    };
}

// Single-thread owner: set, then start the ramp as a stage does at a block start.
void set(SZBase& f, const Poly& den, const Poly& num)
{
    // Callers size den and num to the filter's order plus one.
    f.setAnalogCoefficients(den.data(), num.data());
}

// Order-3 sets of four terms each for the ModSZBase3y ramp tests; A, B and C differ in their
// denominators, so their targets differ.
const Poly kDenA{1.0, 1.0e-4, 2.0e-9, 1.0e-14};
const Poly kNumA{0.3, 1.0e-4, 1.0e-9, 0.0};
const Poly kDenB{1.0, 3.0e-4, 1.0e-8, 4.0e-13};
const Poly kNumB{0.0, 2.0e-4, 4.0e-9, 1.0e-13};
const Poly kDenC{2.0, 1.0e-4, 5.0e-9, 2.0e-14};
const Poly kNumC{1.0, 0.0, 3.0e-9, 0.0};

// Seven coefficients, the count every order-3 comparison here reads.
std::vector<double> targetsOf(const Poly& den, const Poly& num, float rate)
{
    // Reference through a fresh filter: its first set applies at once.
    ModSZBase3y f;
    f.setSampleRate(rate);
    set(f, den, num);
    f.startRamp();
    return std::vector<double>(f.targetCoefficients(), f.targetCoefficients() + 7);
}

std::vector<double> current(const ModSZBase3y& f)
{
    return std::vector<double>(f.currentCoefficients(), f.currentCoefficients() + 7);
}

// Each call is one sample and so one ramp step; the constant input only keeps the filter running.
void run(ModuleBase& f, int samples)
{
    for (int i = 0; i < samples; ++i)
    {
        double x = 0.1;
        f.processSampleMono(&x);
    }
}
} // namespace

// Orders 1 to 3 against the analog response at the bilinear-warped frequency.
TEST(AnalogPrototypeTest, MatchesAnalogResponseAtWarpedFrequency)
{
    for (const FilterKind& kind : kinds())
        for (const Prototype& p : prototypes())
        {
            // Pairs each kind only with prototypes of its own order.
            if (static_cast<int>(p.den.size()) != kind.order + 1)
                continue;
            for (double rate : {44100.0, 96000.0, 352800.0})
                for (double freq : {60.0, 440.0, 1000.0, 4000.0, 15000.0})
                {
                    auto f = kind.make();
                    f->setSampleRate(static_cast<float>(rate));
                    set(*f, p.den, p.num);
                    // The bilinear transform maps f to 2·rate·tan(π·f/rate); at 44100 Hz, 15000 Hz
                    // warps to about 160,000 rad/s against 2π·15000 ≈ 94,000, so comparing at f
                    // itself would fail there.
                    const double warped = 2.0 * rate * std::tan(std::numbers::pi * freq / rate);
                    const std::complex<double> s(0.0, warped);
                    const std::complex<double> expected = evaluate(p.num, s) / evaluate(p.den, s);
                    const std::complex<double> got = measure(*f, freq, rate);
                    // An absolute 2e-6 plus 2e-5 relative to the expected gain, so near-zero
                    // responses are not judged by relative error alone.
                    EXPECT_LT(std::abs(got - expected), 2e-6 + 2e-5 * std::abs(expected))
                        << kind.name << ", " << p.name << ", " << freq << " Hz @ " << rate << ": got " << got
                        << " expected " << expected;
                }
        }
}

// The closed forms of the discretised terms for order 1 to 3.
TEST(AnalogPrototypeTest, BilinearTermsMatchClosedForms)
{
    // One order-3 polynomial; each order uses its first order + 1 terms, and c = 2·rate is the
    // constant in s = c·(1 − z⁻¹)/(1 + z⁻¹).
    const double d[4] = {0.7, 3.0e-4, 2.0e-8, 5.0e-13};
    const double r = 48000.0, c = 2.0 * r;
    // Row N multiplies the prototype by (1 + z⁻¹)^N; for order 1, d0 + d1·s becomes (d0 + d1·c) +
    // (d0 − d1·c)·z⁻¹.
    const double expected[3][4] = {
        {d[0] + d[1] * c, d[0] - d[1] * c, 0, 0},
        {d[0] + d[1] * c + d[2] * c * c, 2 * d[0] - 2 * d[2] * c * c, d[0] - d[1] * c + d[2] * c * c, 0},
        {d[0] + d[1] * c + d[2] * c * c + d[3] * c * c * c,
         3 * d[0] + d[1] * c - d[2] * c * c - 3 * d[3] * c * c * c,
         3 * d[0] - d[1] * c - d[2] * c * c + 3 * d[3] * c * c * c,
         d[0] - d[1] * c + d[2] * c * c - d[3] * c * c * c},
    };
    for (int order = 1; order <= 3; ++order)
        for (int k = 0; k <= order; ++k)
        {
            const double e = expected[order - 1][k];
            // The tolerance scales with term 0, the largest here, so tiny terms are not held to a
            // finer bound.
            EXPECT_NEAR(SZBase::bilinearDiscretise(d, order, k, r), e,
                        1e-12 * std::abs(expected[order - 1][0]))
                << "order " << order << " term " << k;
        }
    EXPECT_EQ(SZBase::factorial(0), 1.0);
    EXPECT_EQ(SZBase::factorial(6), 720.0);
}

TEST(AnalogPrototypeTest, RampLengthFollowsTheElementRate)
{
    // The length doubles per band: 34049.99 Hz still gives 1024 and 34050 Hz gives 2048, with
    // further steps at 68000 and 136000 Hz; with no rate set the length is 2048.
    const std::pair<float, int> cases[] = {
        {32000.0f, 1024},  {34049.99f, 1024}, {34050.0f, 2048}, {44100.0f, 2048}, {48000.0f, 2048},
        {67999.0f, 2048},  {68000.0f, 4096},  {88200.0f, 4096}, {96000.0f, 4096}, {135999.0f, 4096},
        {136000.0f, 8192}, {176400.0f, 8192}, {352800.0f, 8192}};
    EXPECT_EQ(ModSZBase1y().getRampLength(), 2048);
    for (auto [rate, length] : cases)
    {
        ModSZBase1y f1;
        ModSZBase2y f2;
        ModSZBase3y f3;
        f1.setSampleRate(rate);
        f2.setSampleRate(rate);
        f3.setSampleRate(rate);
        EXPECT_EQ(f1.getRampLength(), length) << rate;
        EXPECT_EQ(f2.getRampLength(), length) << rate;
        EXPECT_EQ(f3.getRampLength(), length) << rate;

        // The ramp really lasts that long: one sample short of it the targets are not reached,
        // at it they are, bit for bit.
        set(f3, kDenA, kNumA);
        // On a fresh filter the first set applies at once, so the second set and start ramp from
        // A's targets to B's.
        f3.startRamp();
        set(f3, kDenB, kNumB);
        f3.startRamp();
        const auto target = std::vector<double>(f3.targetCoefficients(), f3.targetCoefficients() + 7);
        // Input 0.1 runs length − 1 steps, then the last one.
        run(f3, length - 1);
        EXPECT_NE(current(f3), target) << rate;
        run(f3, 1);
        EXPECT_EQ(current(f3), target) << rate;
    }
}

TEST(AnalogPrototypeTest, SilentBeforeAnySetAndAfterReset)
{
    for (const FilterKind& kind : kinds())
    {
        auto f = kind.make();
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> d(-1.0, 1.0);
        // 3000 random stereo and mono samples must all come out exactly zero before any set.
        for (int i = 0; i < 3000; ++i)
        {
            double l = d(rng), r = d(rng), m = d(rng);
            f->processSampleStereo(&l, &r);
            f->processSampleMono(&m);
            ASSERT_EQ(l, 0.0) << kind.name;
            ASSERT_EQ(r, 0.0) << kind.name;
            ASSERT_EQ(m, 0.0) << kind.name;
        }
        // Every term is 1e-4, so the z^0 term is non-zero and the set is usable.
        const Poly den(kind.order + 1, 1.0e-4), num(kind.order + 1, 1.0e-4);
        f->setAnalogCoefficients(den.data(), num.data());
        double x = 1.0;
        f->processSampleMono(&x);
        EXPECT_NE(x, 0.0) << kind.name;
        // reset brings back the unset state, so the output is zero again.
        f->reset();
        x = 1.0;
        f->processSampleMono(&x);
        EXPECT_EQ(x, 0.0) << kind.name << " after reset";
    }
}

// The first set applies from the next sample on, with no ramp: y[0] = b0 = B0 / A0 for order 1.
TEST(AnalogPrototypeTest, FirstSetAppliesAtOnce)
{
    const double rate = 48000.0, c = 2.0 * rate;
    const Poly den{1.0, 2.0e-4}, num{0.5, 1.0e-4};
    // Example at 48000 Hz, c = 96000: (0.5 + 9.6)/(1 + 19.2) = 10.1/20.2 = 0.5.
    const double b0 = (num[0] + num[1] * c) / (den[0] + den[1] * c);
    for (int round = 0; round < 2; ++round) // after construction, then after reset
    {
        ModSZBase1y f;
        f.setSampleRate(static_cast<float>(rate));
        // The second round runs with other coefficients and resets first, so reset must restore
        // the apply-at-once behaviour.
        if (round == 1)
        {
            set(f, {1.0, 1.0}, {1.0, 1.0});
            run(f, 10);
            f.reset();
        }
        set(f, den, num);
        double x = 1.0;
        f.processSampleMono(&x);
        // With zero history and an input of 1 the output is b0, rounded through float as ramped
        // outputs are.
        EXPECT_EQ(x, static_cast<double>(static_cast<float>(b0)));
        // A ramp start right after runs with zero steps: nothing moves.
        const std::vector<double> before(f.currentCoefficients(), f.currentCoefficients() + 3);
        f.startRamp();
        run(f, 100);
        EXPECT_EQ(std::vector<double>(f.currentCoefficients(), f.currentCoefficients() + 3), before);
    }
}

// A set in mid-ramp freezes the coefficients; the next ramp start ramps from there over a full
// ramp length to the newest set; of several sets only the last counts.
TEST(AnalogPrototypeTest, MidRampSetFreezesAndLastSetWins)
{
    const float rate = 48000.0f;
    ModSZBase3y f;
    f.setSampleRate(rate);
    set(f, kDenA, kNumA);
    f.startRamp();
    set(f, kDenB, kNumB);
    f.startRamp();
    // 700 of 2048 steps leave the coefficients between A's and B's targets.
    run(f, 700);
    const auto frozen = current(f);
    EXPECT_NE(frozen, targetsOf(kDenA, kNumA, rate));
    EXPECT_NE(frozen, targetsOf(kDenB, kNumB, rate));

    set(f, kDenA, kNumA);
    set(f, kDenC, kNumC); // the last of several wins
    // Sets alone do not move the coefficients; they wait for the next ramp start.
    run(f, 300);
    EXPECT_EQ(current(f), frozen);

    // Ramps from the frozen values to C's targets over 2048 steps, the length at 48000 Hz.
    f.startRamp();
    const auto target = targetsOf(kDenC, kNumC, rate);
    EXPECT_EQ(std::vector<double>(f.targetCoefficients(), f.targetCoefficients() + 7), target);
    run(f, 1);
    // Each step is (target − frozen)/2048, and the first processed sample is already one step in.
    for (int k = 0; k < 7; ++k) // the first sample already uses start + 1 x step
        EXPECT_DOUBLE_EQ(f.currentCoefficients()[k], frozen[k] + (target[k] - frozen[k]) / 2048.0);
    // One sample plus 2046 is 2047 steps, one short of the target; the next reaches it exactly.
    run(f, 2046);
    EXPECT_NE(current(f), target);
    run(f, 1);
    EXPECT_EQ(current(f), target);
}

// A ramp start with nothing pending leaves a running ramp alone; a stereo call is one ramp step.
TEST(AnalogPrototypeTest, IdleRampStartAndStereoStep)
{
    // a and b get identical sets and inputs; only a has start ramp called every 64 samples with
    // nothing pending, so any effect of that call would split their outputs.
    ModSZBase2y a, b;
    const Poly den1{1.0, 1.0e-4, 1.0e-9}, num1{1.0, 0.0, 0.0}, den2{1.0, 5.0e-4, 1.0e-8},
        num2{0.0, 1.0e-4, 0.0};
    for (ModSZBase2y* f : {&a, &b})
    {
        set(*f, den1, num1);
        f->startRamp();
        set(*f, den2, num2);
        f->startRamp();
    }
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    for (int i = 0; i < 3000; ++i)
    {
        if (i % 64 == 0)
            a.startRamp(); // nothing pending
        const double x = d(rng);
        double la = x, ra = -x, lb = x, rb = -x;
        a.processSampleStereo(&la, &ra);
        b.processSampleStereo(&lb, &rb);
        ASSERT_EQ(la, lb);
        ASSERT_EQ(ra, rb);
        if (i < 2048)
        {
            // One stereo call advances the position by one, counting both channels as a single
            // step, up to 2048.
            ASSERT_EQ(a.getRampPosition(), i + 1);
        }
    }
}

// The ramped filters round their output to single precision but keep the recursion in double:
// ModSZBase2y hands back exactly the rounded output of SZBase2s, which keeps full precision.
TEST(AnalogPrototypeTest, RampedOutputIsRoundedWhileRecursionKeepsDouble)
{
    ModSZBase2y ramped;
    // SZBase2s keeps its output in double, giving the reference for rounding.
    SZBase2s full;
    const Poly den{1.0, 2.0e-4, 3.0e-8}, num{0.4, 1.0e-4, 1.0e-8};
    set(ramped, den, num);
    set(full, den, num);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    int notFloat = 0;
    for (int i = 0; i < 5000; ++i)
    {
        if (i % 128 == 0)
            ramped.startRamp();
        double l1 = d(rng), r1 = d(rng);
        double l2 = l1, r2 = r1;
        ramped.processSampleStereo(&l1, &r1);
        full.processSampleStereo(&l2, &r2);
        // The ramped output must equal the float rounding of the full-precision output, sample for
        // sample.
        ASSERT_EQ(l1, static_cast<double>(static_cast<float>(l2)));
        ASSERT_EQ(r1, static_cast<double>(static_cast<float>(r2)));
        notFloat += (l2 != static_cast<double>(static_cast<float>(l2)));
    }
    // More than 4900 of 5000 full outputs are not floats, so the equality above is not trivially
    // met.
    EXPECT_GT(notFloat, 4900);
}

TEST(AnalogPrototypeTest, SZBase2sAppliesNewSetAtOnce)
{
    SZBase2s f;
    set(f, {1.0, 1.0e-4, 1.0e-9}, {1.0, 0.0, 0.0});
    run(f, 10);
    // The expected value uses 44100 Hz with no setSampleRate call on f, so that is the rate this
    // test expects the filter to have.
    const double rate = 44100.0, c = 2.0 * rate;
    const Poly den{1.0, 3.0e-4, 2.0e-9}, num{0.2, 1.0e-4, 5.0e-9};
    set(f, den, num);
    // Clears the history left by the first set, so an input of 1 yields exactly b0.
    f.clearState();
    double x = 1.0;
    f.processSampleMono(&x);
    EXPECT_DOUBLE_EQ(x, (num[0] + num[1] * c + num[2] * c * c) / (den[0] + den[1] * c + den[2] * c * c));
}

// A set whose z^0 term is zero or whose terms are not finite is ignored.
TEST(AnalogPrototypeTest, UnusableSetsAreIgnored)
{
    // The first three sets have a zero z^0 term, a NaN and an infinity; none applies, so the
    // filter stays silent.
    const double nan = std::nan("");
    ModSZBase1y f;
    set(f, {0.0, 0.0}, {1.0, 1.0});
    set(f, {1.0, nan}, {1.0, 1.0});
    set(f, {1.0, 0.0}, {HUGE_VAL, 1.0});
    double x = 1.0;
    f.processSampleMono(&x);
    EXPECT_EQ(x, 0.0);
    set(f, {1.0, 1.0e-4}, {1.0, 0.0});
    set(f, {1.0, 1.0e-4}, {nan, 0.0});
    // The valid set is the first one to apply, at once; the NaN set after it is ignored, leaving
    // this start with nothing pending.
    f.startRamp();
    for (int i = 0; i < 5000; ++i)
    {
        x = 1.0;
        f.processSampleMono(&x);
        ASSERT_TRUE(std::isfinite(x));
    }
    // The set's DC gain is 1/1, so after 5000 samples of input 1 the output settles at 1.
    EXPECT_NEAR(x, 1.0, 1e-6);
}

TEST(AnalogPrototypeTest, SettingAndProcessingNeverAllocate)
{
    ModSZBase3y f;
    SZBase2s g;
    const Poly den2{1.0, 1.0e-4, 1.0e-9}, num2{1.0, 0.0, 0.0};
    // The counter covers sets, ramp starts and processing of both filters over 20 blocks of 256
    // samples.
    gt::test::AllocationCounter counter;
    set(f, kDenA, kNumA);
    set(g, den2, num2);
    for (int block = 0; block < 20; ++block)
    {
        f.startRamp();
        for (int i = 0; i < 256; ++i)
        {
            double l = 0.1, r = 0.2;
            f.processSampleStereo(&l, &r);
            g.processSampleStereo(&l, &r);
        }
        set(f, block % 2 ? kDenA : kDenB, block % 2 ? kNumA : kNumB);
    }
    EXPECT_EQ(counter.count(), 0u);
}

// The accumulating third-order ramp: twice the lengths, targets exactly at the end.
TEST(AnalogPrototypeVariantsTest, AccumulatedRampLengthsByBand)
{
    const std::pair<float, int> cases[] = {
        {32000.0f, 2048}, {44100.0f, 4096}, {96000.0f, 8192}, {176400.0f, 16384}};
    for (auto [rate, length] : cases)
    {
        ModSZBase3x f;
        f.setSampleRate(rate);
        ASSERT_EQ(f.getRampLength(), length);
        set(f, kDenA, kNumA);
        f.startRamp();
        set(f, kDenB, kNumB);
        f.startRamp();
        const auto target = std::vector<double>(f.targetCoefficients(), f.targetCoefficients() + 7);
        run(f, length - 1);
        EXPECT_NE(std::vector<double>(f.currentCoefficients(), f.currentCoefficients() + 7), target) << rate;
        run(f, 1);
        EXPECT_EQ(std::vector<double>(f.currentCoefficients(), f.currentCoefficients() + 7), target) << rate;
    }
}

// SZBase2x starts its ramp as soon as a set arrives (no ramp start) and reaches the set after the
// ramp length.
TEST(AnalogPrototypeVariantsTest, ImmediateRampReachesNewSet)
{
    const Poly den1{1.0, 1.0e-4, 1.0e-9}, num1{1.0, 0.0, 0.0}, den2{1.0, 5.0e-4, 1.0e-8},
        num2{0.0, 1.0e-4, 0.0};
    SZBase2x f;
    SZBase2s reference;
    f.setSampleRate(96000.0f);
    reference.setSampleRate(96000.0f);
    // At 96000 Hz the ramp lasts 4096 samples.
    ASSERT_EQ(f.getRampLength(), 4096);
    set(f, den1, num1);
    run(f, 10);
    set(f, den2, num2);
    set(reference, den2, num2);
    run(reference, 1);
    // After one sample coefficient 2 still differs from the reference, which applied the set at
    // once.
    run(f, 1);
    EXPECT_NE(f.currentCoefficients()[2], reference.currentCoefficients()[2]);
    // 1 + 4095 = 4096 samples, the full ramp.
    run(f, 4095);
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(f.currentCoefficients()[k], reference.currentCoefficients()[k], 1e-12) << k;
}

// SZBase2: after resetTransition a new set crossfades from the old filter to a fresh one over the
// crossfade length; from then on the output is the new filter's alone.
TEST(AnalogPrototypeVariantsTest, CrossfadeToFreshFilter)
{
    const std::pair<float, int> cases[] = {
        {32000.0f, 64}, {48000.0f, 128}, {96000.0f, 256}, {192000.0f, 512}};
    const Poly den1{1.0, 1.0e-4, 1.0e-9}, num1{1.0, 0.0, 0.0}, den2{1.0, 5.0e-4, 1.0e-8},
        num2{0.0, 1.0e-4, 0.0};
    for (auto [rate, length] : cases)
    {
        SZBase2 f;
        SZBase2 fresh;
        f.setSampleRate(rate);
        fresh.setSampleRate(rate);
        ASSERT_EQ(f.getCrossfadeLength(), length);
        set(f, den1, num1);
        std::mt19937 rng(19);
        std::uniform_real_distribution<double> d(-1.0, 1.0);
        for (int i = 0; i < 300; ++i)
        {
            double x = d(rng);
            f.processSampleMono(&x);
        }
        // resetTransition here is followed by a set, which starts the crossfade from the old
        // filter to a fresh one.
        f.resetTransition();
        set(f, den2, num2);
        set(fresh, den2, num2);
        // The first sample index at which f matches the fresh filter; every later sample must
        // match too.
        int firstEqual = -1;
        for (int i = 0; i < 2 * length; ++i)
        {
            const double x = d(rng);
            double a = x, b = x;
            f.processSampleMono(&a);
            fresh.processSampleMono(&b);
            if (a == b && firstEqual < 0)
                firstEqual = i;
            if (firstEqual >= 0)
            {
                ASSERT_EQ(a, b) << rate << " sample " << i;
            }
        }
        // At 48000 Hz, samples 0 to 127 are mixed and from sample 128 on the fresh filter's output
        // is alone.
        EXPECT_EQ(firstEqual, length) << rate;
    }
}
