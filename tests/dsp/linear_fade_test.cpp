#include "dsp/LinearFade.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Steps until the fade reports its end, with the weights seen on the way.
struct FadeRun
{
    int steps = 0;
    float largestRise = 0.0f;
    bool complementary = true;
};

FadeRun runFade(float& rising, float& falling, float step)
{
    FadeRun run;
    for (;;)
    {
        const float before = rising;
        ++run.steps;
        if (gt::advanceFade(rising, falling, step))
            return run;
        run.largestRise = std::max(run.largestRise, rising - before);
        run.complementary = run.complementary && rising + falling > 0.999f && rising + falling < 1.001f;
        if (run.steps > 100000)
            return run;
    }
}
} // namespace

TEST(LinearFade, RisesByTheStepThenSettlesOnTheStepAfterReachingOne)
{
    struct Case
    {
        float step;
        int expectedSteps; // the length, then the settling step
    };
    for (const Case c :
         {Case{1.0f / 1024.0f, 1025}, Case{1.0f / 2048.0f, 2049}, Case{0.25f, 5}, Case{1.0f, 2}})
    {
        float rising = 0.0f, falling = 1.0f;
        const FadeRun run = runFade(rising, falling, c.step);
        EXPECT_EQ(run.steps, c.expectedSteps) << c.step;
        EXPECT_EQ(rising, 1.0f);
        EXPECT_EQ(falling, 0.0f);
        EXPECT_LE(run.largestRise, c.step * 1.0001f);
        EXPECT_TRUE(run.complementary);
    }
}

TEST(LinearFade, AFadeReversedMidwayContinuesFromWhereTheWeightsStand)
{
    float wet = 0.0f, dry = 1.0f;
    const float step = 1.0f / 8.0f;
    for (int i = 0; i < 3; ++i)
        ASSERT_FALSE(gt::advanceFade(wet, dry, step));
    EXPECT_FLOAT_EQ(wet, 0.375f);
    // The other way: dry rises from 0.625, so it needs three steps, then the settling one.
    int steps = 0;
    while (!gt::advanceFade(dry, wet, step))
        ++steps;
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(dry, 1.0f);
    EXPECT_EQ(wet, 0.0f);
}
