/*
 * Checks the six pre-amplifier stage classes with identity lookup tables lent at each model's
 * ranges, so every reader passes its input and the stage is a linear filter. The response test
 * measures sines through each stage at 1x and 8x and compares them with the product of its
 * circuits' prototype responses. Typed tests check that a tone-stack change ramps in from the next
 * block and that a narrowed first reader clips. The rigs at the end run the same classes through
 * the shared stage contract. Every stage is built by prepared: tables, rate, knobs, oversampling
 * index, then reinitialise.
 */
#include "modules/PreAmpStages.h"

#include "stage_contract.h"
#include "stage_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <type_traits>
#include <memory>
#include <string>

using namespace stagetest;

namespace
{
// Defaults shared by prepared, the response test and the rigs, so the measured stage and its
// expected response use the same settings.
struct Knobs
{
    float gain = 0.6f, low = 0.4f, mid = 0.7f, high = 0.3f, master = 0.8f;
};

// Only sets the five knobs and calls no update method; the notUpdated rig below relies on this,
// since without reinitialise its networks are never designed.
template <class Stage> void setKnobs(Stage& s, const Knobs& k)
{
    s.setGain(k.gain);
    s.setLow(k.low);
    s.setMid(k.mid);
    s.setHigh(k.high);
    s.setMaster(k.master);
}

// Identity tables with the ranges the models lend; `clip` > 0 narrows the class's first reader.
void lend(JTM45CleanPreAmp& s, IdentityTables& t, float clip = 0.0f)
{
    // Only the first pair's range takes clip, so clip = 1 narrows it from 10 to 1 while the other
    // readers keep their ranges.
    lendPair(s, t, &JTM45CleanPreAmp::setTube2Ranges, &JTM45CleanPreAmp::setTube2Tables,
             clip > 0 ? clip : 10.0f, 2.0f);
    lendCurve(s, t, &JTM45CleanPreAmp::setTube1Range, &JTM45CleanPreAmp::setTube1Table, 320.0f);
}
void lend(JTM45DrivePreAmp& s, IdentityTables& t, float clip = 0.0f)
{
    lendPair(s, t, &JTM45DrivePreAmp::setTube2Ranges, &JTM45DrivePreAmp::setTube2Tables,
             clip > 0 ? clip : 10.0f, 2.0f);
    // The second pair always keeps its full range, so a narrowed clip affects only the first path.
    lendPair(s, t, &JTM45DrivePreAmp::setTube2RangesB, &JTM45DrivePreAmp::setTube2TablesB, 10.0f, 2.0f);
    lendCurve(s, t, &JTM45DrivePreAmp::setTube1Range, &JTM45DrivePreAmp::setTube1Table, 320.0f);
}
void lend(M800CleanPreAmp& s, IdentityTables& t, float clip = 0.0f)
{
    // This class has no pair of second readers, so clip narrows its first single reader instead.
    lendCurve(s, t, &M800CleanPreAmp::setTube1Range, &M800CleanPreAmp::setTube1Table,
              clip > 0 ? clip : 180.0f);
    lendCurve(s, t, &M800CleanPreAmp::setTube1RangeB, &M800CleanPreAmp::setTube1TableB, 180.0f);
}
void lend(M800DrivePreAmp& s, IdentityTables& t, float clip = 0.0f)
{
    lendPair(s, t, &M800DrivePreAmp::setTube2Ranges, &M800DrivePreAmp::setTube2Tables,
             clip > 0 ? clip : 10.0f, 4.0f);
    lendCurve(s, t, &M800DrivePreAmp::setTube1Range, &M800DrivePreAmp::setTube1Table, 180.0f);
    lendCurve(s, t, &M800DrivePreAmp::setTube1RangeB, &M800DrivePreAmp::setTube1TableB, 180.0f);
}
void lend(M900CleanPreAmp& s, IdentityTables& t, float clip = 0.0f)
{
    lendPair(s, t, &M900CleanPreAmp::setTube2Ranges, &M900CleanPreAmp::setTube2Tables,
             clip > 0 ? clip : 10.0f, 4.0f);
    // The diode reader gets an explicit 8193-point table.
    lendCurve(s, t, &M900CleanPreAmp::setDiodeRange, &M900CleanPreAmp::setDiodeTable, 130.0f, 8193);
    lendCurve(s, t, &M900CleanPreAmp::setTube1Range, &M900CleanPreAmp::setTube1Table, 3.0f);
}
void lend(M900DrivePreAmp& s, IdentityTables& t, float clip = 0.0f)
{
    lendPair(s, t, &M900DrivePreAmp::setTube2Ranges, &M900DrivePreAmp::setTube2Tables,
             clip > 0 ? clip : 10.0f, 4.0f);
    lendCurve(s, t, &M900DrivePreAmp::setTube1Range, &M900DrivePreAmp::setTube1Table, 140.0f);
    lendCurve(s, t, &M900DrivePreAmp::setDiodeRange, &M900DrivePreAmp::setDiodeTable, 130.0f, 8193);
    lendCurve(s, t, &M900DrivePreAmp::setTube1RangeB, &M900DrivePreAmp::setTube1TableB, 3.0f);
}

// The analytic response of each stage with identity tables: input scale times its circuits.
cd expected(const JTM45CleanPreAmp*, const Knobs& k, double f, double rate)
{
    // The 0.5 is the stage's input scale; the clipping test below divides its input and clip level
    // by the same 0.5.
    return 0.5 * prototypeResponse(circuit::jtm45GainDrive(k.gain), f, rate) *
           prototypeResponse(circuit::jtm45ToneStack(k.low, k.mid, k.high, k.master), f, rate);
}
cd expected(const JTM45DrivePreAmp*, const Knobs& k, double f, double rate)
{
    // The two gain paths are summed before the tone stack, with no input scale.
    return (prototypeResponse(circuit::jtm45GainDrive(k.gain), f, rate) +
            prototypeResponse(circuit::jtm45GainClean(k.gain), f, rate)) *
           prototypeResponse(circuit::jtm45ToneStack(k.low, k.mid, k.high, k.master), f, rate);
}
// Both M800 classes share this response, because with identity tables they run the same three
// circuits.
cd m800(const Knobs& k, double f, double rate)
{
    return prototypeResponse(circuit::m800Gain(k.gain), f, rate) *
           prototypeResponse(circuit::m800PostSecondTube(), f, rate) *
           prototypeResponse(circuit::m800ToneStack(k.low, k.mid, k.high, k.master), f, rate);
}
cd expected(const M800CleanPreAmp*, const Knobs& k, double f, double rate)
{
    return m800(k, f, rate);
}
cd expected(const M800DrivePreAmp*, const Knobs& k, double f, double rate)
{
    return m800(k, f, rate);
}
cd expected(const M900CleanPreAmp*, const Knobs& k, double f, double rate)
{
    // Unlike the drive stage, the clean stage has an input scale of 0.6 ahead of its 10 Hz
    // high-pass.
    return 0.6 * onePoleHighpass(10.0, f, rate) * prototypeResponse(circuit::m900CleanGain(k.gain), f, rate) *
           prototypeResponse(circuit::m900ToneStack(k.low, k.mid, k.high), f, rate) *
           prototypeResponse(circuit::m900Master(k.master), f, rate);
}
cd expected(const M900DrivePreAmp*, const Knobs& k, double f, double rate)
{
    return onePoleHighpass(10.0, f, rate) * prototypeResponse(circuit::m900DrivePostFirstTube(), f, rate) *
           prototypeResponse(circuit::m900DriveGain(k.gain), f, rate) *
           prototypeResponse(circuit::m900ToneStack(k.low, k.mid, k.high), f, rate) *
           prototypeResponse(circuit::m900Master(k.master), f, rate);
}

// A stage as the model prepares it: tables lent, rate, knobs, factor, reinitialised.
template <class Stage>
std::unique_ptr<Stage> prepared(IdentityTables& t, double rate, int index, const Knobs& k = {},
                                float clip = 0.0f)
{
    auto s = std::make_unique<Stage>();
    lend(*s, t, clip);
    s->setSampleRate(static_cast<float>(rate));
    setKnobs(*s, k);
    s->setOversamplingIndex(index);
    // Reinitialise comes last so the stage starts with the lent tables, knobs and factor at once,
    // with no ramp from earlier coefficients.
    s->reinitialise();
    return s;
}

template <class Stage> void checkResponse(const std::string& name)
{
    IdentityTables tables;
    const double rate = 48000.0;
    const Knobs k;
    for (int index : {0, 3})
    {
        auto s = prepared<Stage>(tables, rate, index, k);
        // The networks run at the oversampled rate, so the prototypes are evaluated there: index 3
        // gives 48000 × 8 = 384000 Hz.
        const double osRate = rate * (1 << index);
        const auto measured =
            measureResponses([&](float* l, float* r, int n) { s->processStereo(l, r, n); }, rate, 0.1);
        for (std::size_t i = 0; i < testFrequencies().size(); ++i)
        {
            const double f = testFrequencies()[i];
            // The null pointer only selects the expected overload for Stage.
            const cd want = expected(static_cast<const Stage*>(nullptr), k, f, osRate);
            for (const cd got : {measured[i].first, measured[i].second})
            {
                EXPECT_NEAR(decibels(std::abs(got) / std::abs(want)), 0.0, 0.1)
                    << name << " x" << (1 << index) << " at " << f << " Hz";
                // At 1x the complex error bound checks magnitude and phase together; with equal
                // magnitudes it allows about two-thirds of a degree.
                if (index == 0) // the oversampling filters add phase of their own
                {
                    EXPECT_LT(std::abs(got - want), 0.0116 * std::abs(want))
                        << name << " phase at " << f << " Hz";
                }
            }
        }
    }
}
} // namespace

// With identity curves every reader passes its input, so each stage is a linear filter whose
// response is fixed by its circuits' prototypes, its input scale and the oversampling factor.
TEST(PreAmpStagesTest, IdentityTablesGiveTheCircuitResponse)
{
    checkResponse<JTM45CleanPreAmp>("JTM45CleanPreAmp");
    checkResponse<JTM45DrivePreAmp>("JTM45DrivePreAmp");
    checkResponse<M800CleanPreAmp>("M800CleanPreAmp");
    checkResponse<M800DrivePreAmp>("M800DrivePreAmp");
    checkResponse<M900CleanPreAmp>("M900CleanPreAmp");
    checkResponse<M900DrivePreAmp>("M900DrivePreAmp");
}

// The remaining behaviour, run on every class.
template <class Stage> class PreAmpStageTest : public ::testing::Test
{
};
using PreAmpTypes = ::testing::Types<JTM45CleanPreAmp, JTM45DrivePreAmp, M800CleanPreAmp, M800DrivePreAmp,
                                     M900CleanPreAmp, M900DrivePreAmp>;
TYPED_TEST_SUITE(PreAmpStageTest, PreAmpTypes);

// A knob change waits for the next block: settle runs before it see the old coefficients, the next
// block ramps from the old response to the new one.
TYPED_TEST(PreAmpStageTest, KnobChangeRampsInFromNextBlock)
{
    IdentityTables t;
    const double rate = 48000.0;
    Knobs changed;
    // Only low and high move, and a single updateToneStack call applies both.
    changed.low = 0.95f;
    changed.high = 0.9f;
    auto a = prepared<TypeParam>(t, rate, 0);
    auto b = prepared<TypeParam>(t, rate, 0);
    auto c = prepared<TypeParam>(t, rate, 0, changed);
    expectChangeRampsInFromTheNextBlock(
        *a, *b, *c,
        [&](TypeParam& s)
        {
            s.setLow(changed.low);
            s.setHigh(changed.high);
            s.updateToneStack();
        },
        RampSignal{100.0, 0.3, 1.0, 0.05});
}

// A narrowed first reader clips where its range ends: the stage fed a large sine matches the same
// stage with the full range fed the sine already clipped at that level (scaled back through the
// input scale, 0.5 in the JTM45 clean stage).
TEST(PreAmpStagesTest, ClippingTableClipsAtItsRange)
{
    IdentityTables t;
    const float clip = 1.0f;
    // The tag pointer carries the stage type into the generic lambda; inputScale converts the clip
    // level back to the stage's input.
    auto check = [&](auto* tag, double inputScale)
    {
        using Stage = std::remove_pointer_t<decltype(tag)>;
        auto narrow = prepared<Stage>(t, 48000.0, 0, {}, clip);
        auto wide = prepared<Stage>(t, 48000.0, 0);
        // With inputScale 0.5 the left sine enters at 6 and reaches the reader at 3, past the clip
        // of 1; the right enters at 1 and reaches 0.5, inside it.
        auto l = tone(4800, 200.0, 3.0 / inputScale), r = tone(4800, 300.0, 0.5 / inputScale);
        auto lw = l, rw = r;
        // For the JTM45 clean stage 1 / 0.5 = 2: clamping the input at ±2 gives ±1 after the input
        // scale, the narrow reader's edge.
        const float level = static_cast<float>(clip / inputScale);
        for (auto& v : lw)
            v = std::clamp(v, -level, level);
        runBlocks(*narrow, l, r);
        runBlocks(*wide, lw, rw);
        double diff = 0.0, peak = 0.0;
        for (std::size_t i = 0; i < l.size(); ++i)
        {
            diff = std::max(diff, static_cast<double>(std::abs(l[i] - lw[i])));
            peak = std::max(peak, static_cast<double>(std::abs(lw[i])));
        }
        // The bound is relative to the wide stage's peak output, so it does not depend on each
        // stage's overall gain.
        EXPECT_LT(diff, 1e-5 * peak);
        // The quiet channel stays inside the narrow range: the same output but for the rounding of
        // the two tables' index scales.
        for (std::size_t i = 0; i < r.size(); ++i)
            ASSERT_NEAR(r[i], rw[i], 1e-5);
    };
    check(static_cast<JTM45CleanPreAmp*>(nullptr), 0.5);
    // The M800 drive stage has no input scale, so its clip level applies to the input unchanged.
    check(static_cast<M800DrivePreAmp*>(nullptr), 1.0);
}

// The six pre-amplifier stages through what every stage does (stage_contract.h).
namespace
{
template <class S> struct PreAmpRig
{
    using Stage = S;
    // Use is ignored: every pre-amplifier stage gets identity tables and default knobs, for curved
    // and linear tests alike.
    static std::unique_ptr<S> prepared(IdentityTables& t, int index, Use)
    {
        return ::prepared<S>(t, 48000.0, index);
    }
    // Two unready stages: one reinitialised but lent no tables, and one lent every table but never
    // reinitialised.
    static std::vector<std::unique_ptr<S>> unready(IdentityTables& t)
    {
        std::vector<std::unique_ptr<S>> stages;
        auto noTables = std::make_unique<S>();
        noTables->setSampleRate(48000.0f);
        setKnobs(*noTables, {});
        noTables->reinitialise();
        stages.push_back(std::move(noTables));
        auto notUpdated = std::make_unique<S>();
        lend(*notUpdated, t);
        notUpdated->setSampleRate(48000.0f);
        setKnobs(*notUpdated, {});
        stages.push_back(std::move(notUpdated));
        return stages;
    }
    // Each knob is followed by its own update, so the contract's allocation check also covers
    // redesigning the gain stage and the tone stack.
    static void turnKnobs(S& s)
    {
        s.setGain(0.9f);
        s.updateGainStage();
        s.setLow(0.1f);
        s.updateToneStack();
    }
    // 0.4 keeps the tone inside every model's identity ranges, the narrowest being the 3.0 reader
    // of the M900 stages.
    static double level(Use) { return 0.4; }
};
using PreAmpRigs =
    ::testing::Types<PreAmpRig<JTM45CleanPreAmp>, PreAmpRig<JTM45DrivePreAmp>, PreAmpRig<M800CleanPreAmp>,
                     PreAmpRig<M800DrivePreAmp>, PreAmpRig<M900CleanPreAmp>, PreAmpRig<M900DrivePreAmp>>;
} // namespace
// Runs every StageContract test on each of the six pre-amplifier rigs.
INSTANTIATE_TYPED_TEST_SUITE_P(PreAmp, StageContract, PreAmpRigs);
