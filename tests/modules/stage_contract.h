#pragma once
// What every amplifier stage does, pre- or power-amplifier, whatever its circuit: the mono path is the
// stereo path's left channel, a settle leaves the state the block path leaves, a stage without its
// tables or its update is silent, the process paths never allocate, and a channel switch
// (reinitialise) starts the stage at the new factor at once while a bare factor change ramps to it.
// A test file instantiates the suite with rigs (INSTANTIATE_TYPED_TEST_SUITE_P) that make its stages:
//
//   using Stage = ...;
//   static std::unique_ptr<Stage> prepared(IdentityTables&, int oversamplingIndex, Use): tables lent
//       with the model's ranges, rate 48 kHz, knobs set, reinitialised; Use::curved gives curved
//       tables (and a working sag) where the readers' state must show in the output, Use::linear a
//       loop strong enough for a ramp of its networks to show;
//   static std::vector<std::unique_ptr<Stage>> unready(IdentityTables&): stages missing a table or
//       never updated;
//   static void turnKnobs(Stage&): moves every knob and updates its network;
//   static double level(Use): an input amplitude inside the stage's working range.
#include "stage_test_support.h"
#include "support/alloc_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace stagetest
{
enum class Use
{
    curved,
    linear
};

inline double maxDiff(const std::vector<float>& x, const std::vector<float>& y, std::size_t from,
                      std::size_t to)
{
    double d = 0.0;
    for (std::size_t i = from; i < to; ++i)
        d = std::max(d, std::abs(static_cast<double>(x[i]) - static_cast<double>(y[i])));
    return d;
}

// The signals of expectChangeRampsInFromTheNextBlock: a tone for the blocks (before the change and
// after it), and the sine the settle runs between them are fed (amplitude, phase step a sample).
struct RampSignal
{
    double frequency;
    double amplitude;
    double settleAmplitude;
    double settlePhaseStep;
};

// A knob change waits for the next block. Three stages run the same blocks; then `change` is applied
// to `changed` (set and updated) while `target` had it from the start and `unchanged` never gets it.
// Settle runs (one sample at a time) before the next block keep the old response; the next blocks
// ramp from it (the difference grows from about nothing over the first samples, 2048 samples at
// 48 kHz), and once the ramp and the filters' memory are past, `changed` sounds like `target`.
template <class Stage, class Change>
void expectChangeRampsInFromTheNextBlock(Stage& unchanged, Stage& changed, Stage& target, Change change,
                                         const RampSignal& signal)
{
    for (Stage* s : {&unchanged, &changed, &target})
    {
        auto l = tone(4096, signal.frequency, signal.amplitude), r = l;
        runBlocks(*s, l, r);
    }
    change(changed);
    for (int i = 0; i < 64; ++i)
    {
        double la = signal.settleAmplitude * std::sin(signal.settlePhaseStep * i), ra = la, lb = la, rb = la;
        unchanged.processSampleStereo(la, ra);
        changed.processSampleStereo(lb, rb);
        ASSERT_EQ(la, lb) << "a settle run must not start the ramp";
    }
    auto la = tone(2048 + 9600, signal.frequency, signal.amplitude), ra = la, lb = la, rb = la, lc = la,
         rc = la;
    runBlocks(unchanged, la, ra, 256);
    runBlocks(changed, lb, rb, 256);
    runBlocks(target, lc, rc, 256);
    const double early = maxDiff(la, lb, 0, 32);
    const double late = maxDiff(la, lb, 1800, 2048);
    EXPECT_GT(early, 0.0);
    EXPECT_LT(early, 0.1 * late);
    EXPECT_LT(maxDiff(lb, lc, la.size() - 2400, la.size()), 1e-3 * late);
}

template <class Rig> class StageContract : public ::testing::Test
{
};
TYPED_TEST_SUITE_P(StageContract);

TYPED_TEST_P(StageContract, MonoMatchesStereoLeft)
{
    IdentityTables t;
    const double a = TypeParam::level(Use::curved);
    for (int index : {0, 1, 2})
    {
        auto stereo = TypeParam::prepared(t, index, Use::curved);
        auto mono = TypeParam::prepared(t, index, Use::curved);
        auto l = tone(3000, 440.0, a), r = tone(3000, 1000.0, 0.6 * a), m = l;
        runBlocks(*stereo, l, r);
        for (std::size_t i = 0; i < m.size(); i += 128)
            mono->processMono(m.data() + i, std::min<int>(128, static_cast<int>(m.size() - i)));
        EXPECT_EQ(l, m) << "index " << index;
    }
}

// A settle (processSampleStereo on zeros) leaves every state (filters, envelopes, feedback,
// oversampling histories) as the block path on as many zeros does: a probe afterwards comes out
// identical.
TYPED_TEST_P(StageContract, SettleMatchesBlockPathOnZeros)
{
    IdentityTables t;
    const double a = TypeParam::level(Use::curved);
    for (int index : {0, 1, 3})
    {
        auto blocks = TypeParam::prepared(t, index, Use::curved);
        auto settled = TypeParam::prepared(t, index, Use::curved);
        for (auto* s : {blocks.get(), settled.get()})
        {
            auto l = tone(2000, 220.0, a), r = tone(2000, 330.0, 0.8 * a);
            runBlocks(*s, l, r);
        }
        std::vector<float> zl(777, 0.0f), zr(777, 0.0f);
        runBlocks(*blocks, zl, zr);
        for (int i = 0; i < 777; ++i)
        {
            double l = 0.0, r = 0.0;
            settled->processSampleStereo(l, r);
        }
        auto la = tone(500, 1000.0, 0.6 * a), ra = tone(500, 150.0, 0.6 * a), lb = la, rb = ra;
        runBlocks(*blocks, la, ra);
        runBlocks(*settled, lb, rb);
        EXPECT_EQ(la, lb) << "index " << index;
        EXPECT_EQ(ra, rb) << "index " << index;
        EXPECT_GT(*std::max_element(la.begin(), la.end()), 0.0f);
    }
}

// Without its tables (or some of them), or lent them but never updated: silence on every path.
TYPED_TEST_P(StageContract, SilentWithoutTablesOrUpdate)
{
    IdentityTables t;
    const double a = TypeParam::level(Use::linear);
    for (auto& s : TypeParam::unready(t))
    {
        auto l = tone(1000, 440.0, a), r = l, m = l;
        runBlocks(*s, l, r);
        s->processMono(m.data(), static_cast<int>(m.size()));
        double dl = a, dr = -a;
        s->processSampleStereo(dl, dr);
        for (std::size_t i = 0; i < l.size(); ++i)
            ASSERT_TRUE(l[i] == 0.0f && r[i] == 0.0f && m[i] == 0.0f) << i;
        EXPECT_EQ(dl, 0.0);
        EXPECT_EQ(dr, 0.0);
    }
}

// Nothing on the process paths allocates, nor turning the knobs.
TYPED_TEST_P(StageContract, ProcessingDoesNotAllocate)
{
    IdentityTables t;
    auto s = TypeParam::prepared(t, 3, Use::linear);
    auto l = tone(512, 440.0, TypeParam::level(Use::linear)), r = l;
    gt::test::AllocationCounter counter;
    s->processStereo(l.data(), r.data(), 512);
    s->processMono(l.data(), 512);
    double dl = 0.1, dr = 0.2;
    s->processSampleStereo(dl, dr);
    TypeParam::turnKnobs(*s);
    s->processStereo(l.data(), r.data(), 512);
    EXPECT_EQ(counter.count(), 0u);
}

// Switching to a channel (reinitialise) after it ran at another factor leaves it exactly as a fresh
// stage: cleared, and its networks at the new rate at once. A bare applyOversampling on a running
// stage ramps its networks from the old coefficients instead, and ends where the fresh stage is.
TYPED_TEST_P(StageContract, ReinitialiseAppliesAtOnceApplyOversamplingRamps)
{
    IdentityTables t;
    const double a = TypeParam::level(Use::linear);
    auto fresh = TypeParam::prepared(t, 1, Use::linear);
    auto switched = TypeParam::prepared(t, 0, Use::linear);
    auto changed = TypeParam::prepared(t, 0, Use::linear);
    for (auto* s : {switched.get(), changed.get()})
    {
        auto l = tone(3000, 300.0, a), r = l;
        runBlocks(*s, l, r);
        s->setOversamplingIndex(1);
    }
    switched->reinitialise();
    changed->applyOversampling();
    auto lf = tone(9600, 9000.0, 0.75 * a), rf = tone(9600, 90.0, 0.75 * a);
    auto ls = lf, rs = rf, lc = lf, rc = rf;
    runBlocks(*fresh, lf, rf);
    runBlocks(*switched, ls, rs);
    runBlocks(*changed, lc, rc);
    EXPECT_EQ(lf, ls);
    EXPECT_EQ(rf, rs);
    const double early = maxDiff(lf, lc, 0, 1024);
    const double late = maxDiff(lf, lc, lf.size() - 2400, lf.size());
    EXPECT_GT(early, 0.0); // ramping from the coefficients designed for the old rate
    EXPECT_LT(late, 1e-3 * early);
}

REGISTER_TYPED_TEST_SUITE_P(StageContract, MonoMatchesStereoLeft, SettleMatchesBlockPathOnZeros,
                            SilentWithoutTablesOrUpdate, ProcessingDoesNotAllocate,
                            ReinitialiseAppliesAtOnceApplyOversamplingRamps);
} // namespace stagetest
