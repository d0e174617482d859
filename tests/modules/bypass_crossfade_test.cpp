// test-labels: tsan
#include "modules/BypassCrossfade.h"
#include "support/alloc_counter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace
{
// A stand-in effect: writes fixed values so every output sample shows the weights it was mixed with.
struct ConstantEffect
{
    float leftValue = 1.0f;
    float rightValue = 0.0f;
    int calls = 0;
    int samples = 0;
    int longestCall = 0;
    void operator()(float* l, float* r, int n)
    {
        ++calls;
        samples += n;
        longestCall = std::max(longestCall, n);
        std::fill(l, l + n, leftValue);
        if (r != nullptr)
            std::fill(r, r + n, rightValue);
    }
};

void prepare(BypassCrossfade& x, bool on, float rate, int blockSize)
{
    x.allocateBuffers(blockSize, true);
    x.setRequestedOn(on);
    x.resetRule(rate);
}

void turn(BypassCrossfade& x, bool on)
{
    x.setRequestedOn(on);
    x.switchRule();
}
} // namespace

TEST(BypassCrossfade, FadeLengthFollowsTheRateBands)
{
    struct Case
    {
        float rate;
        int length;
    };
    const Case cases[] = {{22050.0f, 1024},
                          {32000.0f, 1024},
                          {34049.0f, 1024},
                          {34050.0f, 2048},
                          {44100.0f, 2048},
                          {48000.0f, 2048},
                          {67999.0f, 2048},
                          {68000.0f, 4096},
                          {96000.0f, 4096},
                          {135999.0f, 4096},
                          {136000.0f, 8192},
                          {192000.0f, 8192},
                          {std::numeric_limits<float>::quiet_NaN(), 8192}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rate);
        BypassCrossfade x;
        x.resetRule(c.rate);
        EXPECT_EQ(x.getFadeLength(), c.length);
        EXPECT_EQ(x.getStep(), 1.0f / static_cast<float>(c.length));
    }
}

// The fade runs over blocks longer than the dry buffers (chunked, no allocation), weights are exact
// multiples of 1/N, the target is reached at sample N and the state changes on that sample.
TEST(BypassCrossfade, FadeWeightsAreExactStepsInBothDirections)
{
    for (const bool fadeIn : {true, false})
    {
        SCOPED_TRACE(fadeIn ? "fade in" : "fade out");
        const float rate = 32000.0f; // N = 1024
        const int n = 1024;
        BypassCrossfade x;
        prepare(x, !fadeIn, rate, 256);
        turn(x, fadeIn);

        // Input: left 0, right 1. Effect: left 1, right 0. So left shows the wet weight and right
        // the dry weight of each sample.
        const int total = n + 100;
        std::vector<float> l(total, 0.0f), r(total, 1.0f);
        ConstantEffect effect;
        {
            gt::test::AllocationCounter allocations;
            x.blockRuleStereo(l.data(), r.data(), total, effect);
            EXPECT_EQ(allocations.count(), 0u);
        }
        EXPECT_EQ(effect.samples, total);
        EXPECT_LE(effect.longestCall, 256);
        for (int k = 0; k < total; ++k)
        {
            const int wetSteps = fadeIn ? std::min(k, n) : std::max(n - k, 0);
            ASSERT_EQ(l[k], static_cast<float>(wetSteps) / n) << "sample " << k;
            ASSERT_EQ(r[k], static_cast<float>(n - wetSteps) / n) << "sample " << k;
        }
        EXPECT_EQ(x.getState(), fadeIn ? BypassCrossfade::On : BypassCrossfade::Off);
        EXPECT_EQ(x.getWetWeight() + x.getDryWeight(), 1.0f);
    }
}

TEST(BypassCrossfade, StateChangesOnTheSampleAfterTheTargetIsReached)
{
    const int n = 2048;
    BypassCrossfade x;
    prepare(x, false, 48000.0f, n + 1);
    turn(x, true);
    std::vector<float> l(n, 0.0f), r(n, 0.0f);
    ConstantEffect effect;
    x.blockRuleStereo(l.data(), r.data(), n, effect);
    EXPECT_EQ(x.getState(), BypassCrossfade::FadingIn);
    EXPECT_EQ(x.getWetWeight(), 1.0f);
    x.blockRuleStereo(l.data(), r.data(), 1, effect);
    EXPECT_EQ(x.getState(), BypassCrossfade::On);
}

TEST(BypassCrossfade, OffPassesBitIdenticalAndNeverRunsTheEffect)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-2.0f, 2.0f);
    std::vector<float> l(600), r(600);
    for (int i = 0; i < 600; ++i)
    {
        l[i] = dist(rng);
        r[i] = dist(rng);
    }
    l[3] = std::numeric_limits<float>::quiet_NaN();
    l[4] = -0.0f;
    r[5] = std::numeric_limits<float>::denorm_min();
    const std::vector<float> l0 = l, r0 = r;

    BypassCrossfade x;
    prepare(x, false, 44100.0f, 256);
    // A switch recorded without the switch rule (a bulk change before the reset rule) is not heard.
    x.setRequestedOn(true);
    ConstantEffect effect;
    x.blockRuleStereo(l.data(), r.data(), 600, effect);
    x.blockRuleMono(l.data(), 600, [&effect](float* s, int n) { effect(s, nullptr, n); });
    EXPECT_EQ(effect.calls, 0);
    EXPECT_EQ(std::memcmp(l.data(), l0.data(), l.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(r.data(), r0.data(), r.size() * sizeof(float)), 0);
    EXPECT_EQ(x.getState(), BypassCrossfade::Off);

    // The reset rule then adopts it without a fade.
    x.resetRule(44100.0f);
    EXPECT_EQ(x.getState(), BypassCrossfade::On);
    x.blockRuleStereo(l.data(), r.data(), 600, effect);
    EXPECT_EQ(l[0], 1.0f);
    EXPECT_EQ(r[599], 0.0f);
}

TEST(BypassCrossfade, OnRunsTheEffectStraightThrough)
{
    BypassCrossfade x;
    prepare(x, true, 48000.0f, 64);
    std::vector<float> s(200, 0.5f);
    ConstantEffect effect;
    effect.leftValue = 0.25f;
    x.blockRuleMono(s.data(), 200, [&effect](float* b, int n) { effect(b, nullptr, n); });
    for (float v : s)
        ASSERT_EQ(v, 0.25f);
    EXPECT_EQ(effect.samples, 200);
}

// Off mid fade-in: the fade-out starts from the partial mix and takes as many samples as the
// fade-in had advanced, plus the one on which the state changes.
TEST(BypassCrossfade, SwitchingOffMidFadeReversesFromTheCurrentMix)
{
    const int n = 2048, advanced = 300;
    BypassCrossfade x;
    prepare(x, false, 44100.0f, 512);
    ConstantEffect effect; // dry 0, wet 1: output = wet weight
    std::vector<float> l(advanced, 0.0f), r(advanced, 0.0f);
    turn(x, true);
    x.blockRuleStereo(l.data(), r.data(), advanced, effect);
    ASSERT_EQ(x.getWetWeight(), static_cast<float>(advanced) / n);

    turn(x, false);
    std::vector<float> back(advanced, 0.0f), backR(advanced, 0.0f);
    x.blockRuleStereo(back.data(), backR.data(), advanced, effect);
    for (int k = 0; k < advanced; ++k)
        ASSERT_EQ(back[k], static_cast<float>(advanced - k) / n) << k;
    EXPECT_EQ(x.getState(), BypassCrossfade::FadingOut);
    EXPECT_EQ(x.getDryWeight(), 1.0f);
    float last = 0.0f, lastR = 0.0f;
    x.blockRuleStereo(&last, &lastR, 1, effect);
    EXPECT_EQ(x.getState(), BypassCrossfade::Off);
    EXPECT_EQ(last, 0.0f);
}

// A block that arrives before any buffers exist cannot mix; the fade then completes at once.
TEST(BypassCrossfade, WithoutDryBuffersAFadeEndsAtOnce)
{
    BypassCrossfade x;
    x.resetRule(48000.0f);
    turn(x, true);
    std::vector<float> s(10, 0.0f);
    ConstantEffect effect;
    x.blockRuleMono(s.data(), 10, [&effect](float* b, int n) { effect(b, nullptr, n); });
    EXPECT_EQ(x.getState(), BypassCrossfade::On);
    EXPECT_EQ(s[0], 1.0f);
}

// The parameter thread only hands switches over; the audio thread's fade ends never undo one.
TEST(BypassCrossfade, SwitchesFromAnotherThreadAreNeverLost)
{
    BypassCrossfade x;
    prepare(x, false, 32000.0f, 64);
    std::atomic<bool> done{false};
    std::thread audio(
        [&]
        {
            std::vector<float> l(64), r(64);
            ConstantEffect effect;
            while (!done.load(std::memory_order_acquire))
                x.blockRuleStereo(l.data(), r.data(), 64, effect);
        });
    for (int i = 0; i < 2000; ++i)
        turn(x, (i & 1) == 0);
    turn(x, false);
    done.store(true, std::memory_order_release);
    audio.join();

    std::vector<float> l(64), r(64);
    ConstantEffect effect;
    for (int i = 0; i < 40; ++i) // 2560 samples: longer than any fade at this rate
        x.blockRuleStereo(l.data(), r.data(), 64, effect);
    EXPECT_EQ(x.getState(), BypassCrossfade::Off);
    EXPECT_FALSE(x.getAppliedOn());
}
