/*
 * Checks each circuit stage against its analytic prototype. A stage whose knobs are set but that
 * has never been updated outputs silence; after update its measured complex gain at four
 * frequencies and two rates matches the bilinear image of its prototype; and a setter takes
 * audible effect only after both update and startRamp. allStages builds a table pairing a factory
 * for each stage with a closure computing the expected response from that stage's own prototype,
 * and measuredResponse drives a stage with a sine and demodulates the left channel.
 */
#include "modules/CircuitStages.h"

#include "stage_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using stagetest::cd;
using stagetest::prototypeResponse;

namespace
{
// Complex gain of an element at f, measured with a sine after it has settled.
cd measuredResponse(ModuleBase& e, double f, double rate)
{
    // One second settles the filter, then a tenth of a second is measured. Every test frequency
    // fits whole cycles in that window (50 Hz gives 5 cycles), so demodulation has no
    // partial-cycle error.
    const int settle = static_cast<int>(rate); // one second
    const int measure = static_cast<int>(rate / 10.0);
    cd acc = 0.0;
    for (int i = 0; i < settle + measure; ++i)
    {
        const double phase = 2.0 * std::numbers::pi * f * i / rate;
        // The right input is the left times -0.5; since each stage is linear, the right output
        // must stay at -0.5 times the left, which catches channels filtered differently.
        double l = std::sin(phase), r = -0.5 * std::sin(phase);
        e.processSampleStereo(&l, &r);
        EXPECT_NEAR(r, -0.5 * l, 1e-6 * std::abs(l) + 1e-12);
        if (i >= settle)
            acc += l * std::exp(cd(0.0, -phase));
    }
    // The average of the output times e^(-i phase) is -i/2 times the complex gain, so 2/measure
    // and the factor i recover the gain itself.
    return acc * (2.0 / measure) * cd(0.0, 1.0); // the sine's own phase is -90 degrees
}

struct StageCase
{
    std::string name;
    std::function<std::unique_ptr<SZBase>()> make;     // knobs at 0.5, not updated
    std::function<cd(SZBase&, double, double)> expect; // analytic response of the updated stage
};

// The template binds the concrete stage type, so expect can cast the SZBase back to Stage and
// reach prototype().
template <class Stage> StageCase stageCase(const std::string& name, std::function<void(Stage&)> setKnobs)
{
    return {name,
            [setKnobs]
            {
                auto s = std::make_unique<Stage>();
                setKnobs(*s);
                return std::unique_ptr<SZBase>(std::move(s));
            },
            [](SZBase& s, double f, double rate)
            { return prototypeResponse(static_cast<Stage&>(s).prototype(), f, rate); }};
}

std::vector<StageCase> allStages()
{
    // The post-tube stages have no knobs, so their setters are empty.
    const float h = 0.5f;
    return {
        stageCase<JTM45GainStageClean>("JTM45GainStageClean", [h](auto& s) { s.setGain(h); }),
        stageCase<JTM45GainStageDrive>("JTM45GainStageDrive", [h](auto& s) { s.setGain(h); }),
        stageCase<JTM45ToneStackStage>("JTM45ToneStackStage",
                                       [h](auto& s)
                                       {
                                           s.setLow(h);
                                           s.setMid(0.3f);
                                           s.setHigh(0.7f);
                                           s.setMaster(h);
                                       }),
        stageCase<JTM45PresenceStage>("JTM45PresenceStage", [h](auto& s) { s.setPresence(h); }),
        stageCase<M800GainStage>("M800GainStage", [h](auto& s) { s.setGain(h); }),
        stageCase<M800PostSecondTubeStage>("M800PostSecondTubeStage", [](auto&) {}),
        stageCase<M800ToneStackStage>("M800ToneStackStage",
                                      [h](auto& s)
                                      {
                                          s.setLow(0.8f);
                                          s.setMid(h);
                                          s.setHigh(0.2f);
                                          s.setMaster(h);
                                      }),
        stageCase<M800PresenceStage>("M800PresenceStage", [](auto& s) { s.setPresence(0.9f); }),
        stageCase<M900CleanGainStage>("M900CleanGainStage", [h](auto& s) { s.setGain(h); }),
        stageCase<M900DriveGainStage>("M900DriveGainStage", [h](auto& s) { s.setGain(h); }),
        stageCase<M900DrivePostFirstTubeStage>("M900DrivePostFirstTubeStage", [](auto&) {}),
        stageCase<M900ToneStackStage>("M900ToneStackStage",
                                      [h](auto& s)
                                      {
                                          s.setLow(h);
                                          s.setMid(0.1f);
                                          s.setHigh(h);
                                      }),
        stageCase<M900MasterStage>("M900MasterStage", [h](auto& s) { s.setMaster(h); }),
        stageCase<M900PresenceStage>("M900PresenceStage", [](auto& s) { s.setPresence(0.1f); }),
    };
}
} // namespace

// Constructed with knobs set but never updated, every stage passes silence.
TEST(CircuitStagesTest, SilentUntilFirstUpdate)
{
    for (const StageCase& c : allStages())
    {
        auto s = c.make();
        // The rate is set, but update is never called.
        s->setSampleRate(48000.0f);
        double peak = 0.0;
        for (int i = 0; i < 1000; ++i)
        {
            // The right channel is a constant 1, so a DC input must be silenced too.
            double l = std::sin(0.1 * i), r = 1.0;
            s->processSampleStereo(&l, &r);
            peak = std::max({peak, std::abs(l), std::abs(r)});
        }
        // Exactly zero is required, not merely small.
        EXPECT_EQ(peak, 0.0) << c.name;
    }
}

// After update the stage is the bilinear image of its own prototype at the element's rate: the
// denominator and numerator reach the filter the right way round, at the rate set before update.
TEST(CircuitStagesTest, UpdatedStageFollowsItsPrototype)
{
    for (const StageCase& c : allStages())
        for (double rate : {48000.0, 384000.0})
            for (double f : {50.0, 440.0, 3000.0, 12000.0})
            {
                auto s = c.make();
                s->setSampleRate(static_cast<float>(rate));
                // The rate is set before update, so update designs the filter at this rate.
                s->update();
                // The expected value comes from the stage's own prototype after its knobs were
                // set.
                const cd want = c.expect(*s, f, rate);
                const cd got = measuredResponse(*s, f, rate);
                EXPECT_LT(std::abs(got - want), 1e-3 * std::abs(want) + 1e-6)
                    << c.name << " at " << f << " Hz, rate " << rate << ": got " << got << ", want " << want;
            }
}

// A setter alone changes nothing audible; the new value arrives with update and the ramp start.
TEST(CircuitStagesTest, SetterWaitsForUpdateAndRamp)
{
    M800GainStage s;
    s.setSampleRate(48000.0f);
    s.setGain(0.5f);
    s.update();
    const cd before = measuredResponse(s, 1000.0, 48000.0);
    s.setGain(1.0f);
    s.startRamp();
    // startRamp with no new update leaves the response where it was.
    EXPECT_LT(std::abs(measuredResponse(s, 1000.0, 48000.0) - before), 1e-6);
    s.update();
    EXPECT_LT(std::abs(measuredResponse(s, 1000.0, 48000.0) - before), 1e-6); // no ramp start yet
    s.startRamp();
    const cd after = measuredResponse(s, 1000.0, 48000.0);
    // After the ramp and measuredResponse's second of settling, the response matches the new
    // prototype.
    EXPECT_LT(std::abs(after - prototypeResponse(s.prototype(), 1000.0, 48000.0)), 1e-3 * std::abs(after));
    // It also differs from the old response by more than 10%, so the unchanged checks above did
    // not pass for lack of any effect.
    EXPECT_GT(std::abs(after - before), 0.1 * std::abs(before));
}
