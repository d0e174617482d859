#include "modules/PowerAmpStages.h"

#include "stage_contract.h"
#include "stage_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

using namespace stagetest;

namespace
{
struct Ranges
{
    float driver, pushPull;
};
Ranges rangesOf(const JTM45CleanPowerAmp*)
{
    return {220.0f, 520.0f};
}
Ranges rangesOf(const JTM45DrivePowerAmp*)
{
    return {220.0f, 520.0f};
}
Ranges rangesOf(const M800CleanPowerAmp*)
{
    return {240.0f, 480.0f};
}
Ranges rangesOf(const M800DrivePowerAmp*)
{
    return {240.0f, 480.0f};
}
Ranges rangesOf(const M900CleanPowerAmp*)
{
    return {120.0f, 480.0f};
}
Ranges rangesOf(const M900DrivePowerAmp*)
{
    return {120.0f, 480.0f};
}

// A smooth curve for the tests that need the readers' state to show in the output.
const std::vector<float>& softCurve(float max)
{
    static std::map<float, std::vector<float>> curves;
    auto& c = curves[max];
    if (c.empty())
    {
        c.resize(2049);
        for (int i = 0; i < 2049; ++i)
        {
            const double x = -max + 2.0 * max * i / 2048.0;
            c[static_cast<std::size_t>(i)] = static_cast<float>(0.25 * max * std::tanh(4.0 * x / max));
        }
    }
    return c;
}

struct Setup
{
    double rate = 48000.0;
    int index = 0;
    float presence = 0.3f, sag = 0.0f, bias = 0.0f;
    float pushPullClip = 0.0f;                      // > 0: identity output pair over +-pushPullClip
    bool soft = false;                              // tanh-shaped curves in place of the identity
    float driverSlope = 1.0f, pushPullSlope = 1.0f; // linear curves y = slope x
};

// A stage as the model prepares it: tables lent with the model's ranges, rate, knobs, factor,
// reinitialised.
template <class Stage> std::unique_ptr<Stage> prepared(IdentityTables& t, const Setup& s = {})
{
    auto p = std::make_unique<Stage>();
    const Ranges r = rangesOf(static_cast<const Stage*>(nullptr));
    const float pp = s.pushPullClip > 0 ? s.pushPullClip : r.pushPull;
    p->setTube1Range(-r.driver, r.driver, 2049);
    p->setTube1Table(s.soft ? softCurve(r.driver).data()
                            : t.curve(-r.driver, r.driver, 2049, s.driverSlope).data());
    p->setPushPullRange(-pp, pp, 2049);
    p->setPushPullTable(s.soft ? softCurve(pp).data() : t.curve(-pp, pp, 2049, s.pushPullSlope).data());
    p->setSampleRate(static_cast<float>(s.rate));
    p->setPresence(s.presence);
    p->setSag(s.sag);
    p->setBias(s.bias);
    p->setOversamplingIndex(s.index);
    p->reinitialise();
    return p;
}

// With linear curves the driver scales its input by a and the output pair by 2b (the two halves'
// bias and sag offsets cancel): a linear loop closed with one sub-sample of delay.
cd expected(const poweramp::Constants& c, const Setup& s, double f, double rate)
{
    const float presence = s.presence;
    const cd input = onePoleHighpass(c.inputHighpassHz, f, rate) * onePoleLowpass(10000.0, f, rate);
    const cd forward = 2.0 * s.driverSlope * s.pushPullSlope * onePoleHighpass(c.couplingHighpassHz, f, rate);
    const cd feedback = c.feedbackFactor * prototypeResponse(circuit::presence(presence), f, rate) *
                        unitDelay(f, rate) * onePoleHighpass(30.0, f, rate);
    return static_cast<double>(c.outputGain) * input * forward / (1.0 + forward * feedback) *
           onePoleHighpass(10.0, f, rate);
}

} // namespace

template <class Stage> class PowerAmpStageTest : public ::testing::Test
{
};
using PowerAmpTypes = ::testing::Types<JTM45CleanPowerAmp, JTM45DrivePowerAmp, M800CleanPowerAmp,
                                       M800DrivePowerAmp, M900CleanPowerAmp, M900DrivePowerAmp>;
TYPED_TEST_SUITE(PowerAmpStageTest, PowerAmpTypes);

// Measured with sines, each stage is the closed feedback loop of its filters, presence network and
// output gain, at 1x and 8x. Linear curves with gain (20 in the driver, 5 in each half of the pair)
// make the loop strong enough (loop gain up to about 0.4) for its delay and sign to show.
TYPED_TEST(PowerAmpStageTest, LinearTablesGiveTheLoopResponse)
{
    IdentityTables t;
    for (int index : {0, 3})
    {
        Setup s;
        s.index = index;
        s.presence = 0.2f;
        s.sag = 0.6f;
        s.bias = 0.3f;
        s.driverSlope = 20.0f;
        s.pushPullSlope = 5.0f;
        auto p = prepared<TypeParam>(t, s);
        const double osRate = s.rate * (1 << index);
        const auto measured =
            measureResponses([&](float* l, float* r, int n) { p->processStereo(l, r, n); }, s.rate, 0.1);
        for (std::size_t i = 0; i < testFrequencies().size(); ++i)
        {
            const double f = testFrequencies()[i];
            const cd want = expected(TypeParam::constants(), s, f, osRate);
            for (const cd got : {measured[i].first, measured[i].second})
            {
                EXPECT_NEAR(decibels(std::abs(got) / std::abs(want)), 0.0, 0.1)
                    << "x" << (1 << index) << " at " << f;
                if (index == 0) // the oversampling filters add phase of their own
                {
                    EXPECT_LT(std::abs(got - want), 0.0116 * std::abs(want)) << "phase at " << f << " Hz";
                }
            }
        }
    }
}

// processSampleStereo applies no output gain: at 1x it is the block output divided by the gain.
TYPED_TEST(PowerAmpStageTest, SettleRunHasNoOutputGain)
{
    IdentityTables t;
    auto a = prepared<TypeParam>(t);
    auto b = prepared<TypeParam>(t);
    auto l = tone(256, 500.0, 5.0), r = tone(256, 700.0, 5.0);
    for (std::size_t i = 0; i < l.size(); ++i)
    {
        double dl = l[i], dr = r[i];
        b->processSampleStereo(dl, dr);
        l[i] = static_cast<float>(dl); // reuse as the expectation
        r[i] = static_cast<float>(dr);
    }
    auto la = tone(256, 500.0, 5.0), ra = tone(256, 700.0, 5.0);
    runBlocks(*a, la, ra);
    for (std::size_t i = 0; i < l.size(); ++i)
        ASSERT_EQ(la[i], l[i] * TypeParam::constants().outputGain) << i;
}

// A presence change waits for the next block: settle runs before it keep the old network, the next
// block ramps from the old response to the new one.
TYPED_TEST(PowerAmpStageTest, PresenceChangeRampsInFromNextBlock)
{
    IdentityTables t;
    Setup before, after;
    after.presence = 0.95f;
    auto a = prepared<TypeParam>(t, before);
    auto b = prepared<TypeParam>(t, before);
    auto c = prepared<TypeParam>(t, after);
    expectChangeRampsInFromTheNextBlock(
        *a, *b, *c,
        [&](TypeParam& s)
        {
            s.setPresence(after.presence);
            s.updatePresenceStage();
        },
        RampSignal{3000.0, 30.0, 10.0, 0.3});
}

// Sag and bias need no update: they act from the next sub-sample.
TYPED_TEST(PowerAmpStageTest, SagAndBiasActAtOnce)
{
    IdentityTables t;
    Setup s;
    s.soft = true;
    s.sag = 0.2f;
    s.bias = 0.5f;
    for (int knob : {0, 1})
    {
        auto a = prepared<TypeParam>(t, s);
        auto b = prepared<TypeParam>(t, s);
        for (auto* p : {a.get(), b.get()})
        {
            auto l = tone(2000, 200.0, 80.0), r = l;
            runBlocks(*p, l, r);
        }
        if (knob == 0)
            b->setSag(0.9f);
        else
            b->setBias(0.8f);
        // Bias shifts both halves at the very next sub-sample; sag feeds the held peak of the
        // envelope, so it shows as soon as the louder input overtakes that peak.
        bool differs = false;
        for (int i = 0; i < 32 && !differs; ++i)
        {
            double la = 60.0 * std::sin(0.2 * i + 0.5), ra = -la, lb = la, rb = ra;
            a->processSampleStereo(la, ra);
            b->processSampleStereo(lb, rb);
            differs = la != lb && ra != rb;
            if (knob == 1)
            {
                ASSERT_TRUE(differs) << "bias";
            }
        }
        EXPECT_TRUE(differs) << "sag";
    }
}

// The output pair's range sets the clip level: an identity pair over +-c turns a loud sine into a
// square of peak 2c before the output gain.
TYPED_TEST(PowerAmpStageTest, ClippingTableClipsAtItsRange)
{
    IdentityTables t;
    Setup s;
    s.pushPullClip = 10.0f;
    s.bias = 0.5f; // no bias offset between the halves
    auto p = prepared<TypeParam>(t, s);
    auto l = tone(24000, 1000.0, 60.0), r = tone(24000, 1000.0, 2.0);
    runBlocks(*p, l, r);
    const float gain = TypeParam::constants().outputGain;
    double peakLoud = 0.0, peakQuiet = 0.0;
    for (std::size_t i = 12000; i < l.size(); ++i)
    {
        peakLoud = std::max(peakLoud, std::abs(static_cast<double>(l[i])) / gain);
        peakQuiet = std::max(peakQuiet, std::abs(static_cast<double>(r[i])) / gain);
    }
    EXPECT_GT(peakLoud, 0.97 * 20.0);
    EXPECT_LT(peakLoud, 1.06 * 20.0); // the 10 Hz output high-pass tilts the square slightly
    EXPECT_NEAR(peakQuiet, 4.0, 0.3); // inside the range: twice the input
}

// At a base rate of 16 kHz without oversampling the 10 kHz low-pass lies above half the rate; the
// stage stays bounded.
TYPED_TEST(PowerAmpStageTest, LowpassHeldBelowHalfTheRate)
{
    IdentityTables t;
    Setup s;
    s.rate = 16000.0;
    auto p = prepared<TypeParam>(t, s);
    auto l = tone(16000, 1000.0, 1.0, 16000.0), r = tone(16000, 7000.0, 1.0, 16000.0);
    runBlocks(*p, l, r);
    const float gain = TypeParam::constants().outputGain;
    for (std::size_t i = 0; i < l.size(); ++i)
    {
        ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << i;
        ASSERT_LT(std::abs(l[i]), 4.0f * gain) << i;
        ASSERT_LT(std::abs(r[i]), 4.0f * gain) << i;
    }
}

// The six power-amplifier stages through what every stage does (stage_contract.h).
namespace
{
template <class S> struct PowerAmpRig
{
    using Stage = S;
    static std::unique_ptr<S> prepared(IdentityTables& t, int index, Use use)
    {
        Setup s;
        s.index = index;
        if (use == Use::curved)
        {
            s.soft = true;
            s.sag = 0.8f;
            s.bias = 0.35f;
        }
        else
        {
            s.driverSlope = 20.0f;
            s.pushPullSlope = 5.0f;
            s.presence = 0.1f;
        }
        return ::prepared<S>(t, s);
    }
    static std::vector<std::unique_ptr<S>> unready(IdentityTables& t)
    {
        std::vector<std::unique_ptr<S>> stages;
        auto noTables = std::make_unique<S>();
        noTables->setSampleRate(48000.0f);
        noTables->reinitialise();
        stages.push_back(std::move(noTables));
        auto oneTable = std::make_unique<S>();
        oneTable->setTube1Range(-120.0f, 120.0f, 2049);
        oneTable->setTube1Table(t.curve(-120.0f, 120.0f, 2049).data());
        oneTable->setSampleRate(48000.0f);
        oneTable->reinitialise();
        stages.push_back(std::move(oneTable));
        auto notUpdated = std::make_unique<S>();
        notUpdated->setTube1Range(-120.0f, 120.0f, 2049);
        notUpdated->setTube1Table(t.curve(-120.0f, 120.0f, 2049).data());
        notUpdated->setPushPullRange(-480.0f, 480.0f, 2049);
        notUpdated->setPushPullTable(t.curve(-480.0f, 480.0f, 2049).data());
        notUpdated->setSampleRate(48000.0f);
        stages.push_back(std::move(notUpdated));
        return stages;
    }
    static void turnKnobs(S& s)
    {
        s.setPresence(0.9f);
        s.updatePresenceStage();
        s.setSag(0.4f);
        s.setBias(0.6f);
    }
    static double level(Use use) { return use == Use::curved ? 40.0 : 0.4; }
};
using PowerAmpRigs = ::testing::Types<PowerAmpRig<JTM45CleanPowerAmp>, PowerAmpRig<JTM45DrivePowerAmp>,
                                      PowerAmpRig<M800CleanPowerAmp>, PowerAmpRig<M800DrivePowerAmp>,
                                      PowerAmpRig<M900CleanPowerAmp>, PowerAmpRig<M900DrivePowerAmp>>;
} // namespace
INSTANTIATE_TYPED_TEST_SUITE_P(PowerAmp, StageContract, PowerAmpRigs);
