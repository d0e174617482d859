// test-labels: tsan
// The audio callback with a transparent chain: routing, the effect on/off ramp, the clip light, the
// input meter, the model crossfade, preparation and the promise never to allocate.
#include "processor_fixture.h"
#include "support/alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace
{
using gt::test::makeTransparent;
using gt::test::setChoice;
using gt::test::setParam;
namespace param = gt::param;

float inL(int i)
{
    return 0.25f + 0.001f * static_cast<float>(i % 17);
}
float inR(int i)
{
    return -0.5f + 0.002f * static_cast<float>(i % 13);
}

// What an output carries for an input selection: the left or right input, their mean, or nothing.
enum
{
    L,
    R,
    Sum,
    Silent
};
float routed(int what, int i)
{
    switch (what)
    {
    case L:
        return inL(i);
    case R:
        return inR(i);
    case Sum:
        return (inL(i) + inR(i)) * 0.5f;
    default:
        return 0.0f;
    }
}

class Callback : public ::testing::Test
{
  protected:
    // ins / outs: the processor's channel totals; the buffer has max(ins, outs) channels.
    void prepare(int ins, int outs, double rate = 48000.0, int block = 512)
    {
        p_.setPlayConfigDetails(ins, outs, rate, block);
        p_.prepareToPlay(rate, block);
        ins_ = ins;
        outs_ = outs;
    }
    juce::AudioBuffer<float> input(int n)
    {
        juce::AudioBuffer<float> b(std::max(ins_, outs_), n);
        b.clear();
        for (int i = 0; i < n; ++i)
        {
            b.setSample(0, i, inL(i));
            if (ins_ > 1)
                b.setSample(1, i, inR(i));
        }
        return b;
    }
    void process(juce::AudioBuffer<float>& b)
    {
        juce::MidiBuffer midi;
        p_.processBlock(b, midi);
    }

    juce::ScopedJuceInitialiser_GUI juce_;
    GlimmerhausenTessarynAudioProcessor p_;
    int ins_ = 2, outs_ = 2;
};

TEST_F(Callback, InputRouting)
{
    struct Case
    {
        int selection, ins, outs;
        int left;  // what channel 0 carries
        int right; // what channel 1 carries (-1: no channel 1)
    };
    const Case cases[] = {
        {0, 1, 1, L, -1}, {1, 1, 1, Silent, -1},     {2, 1, 1, L, -1},    {3, 1, 1, L, -1},
        {0, 1, 2, L, L},  {1, 1, 2, Silent, Silent}, {2, 1, 2, L, L},     {3, 1, 2, L, L},
        {0, 2, 2, L, L},  {1, 2, 2, R, R},           {2, 2, 2, Sum, Sum}, {3, 2, 2, L, R},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "selection " << c.selection << ", " << c.ins << " in / " << c.outs << " out");
        makeTransparent(p_); // before preparing, so every ramp starts at rest
        setChoice(p_, param::inputChannel, c.selection);
        prepare(c.ins, c.outs);
        auto b = input(256);
        process(b);
        for (int i = 0; i < 256; ++i)
        {
            ASSERT_FLOAT_EQ(b.getSample(0, i), routed(c.left, i)) << i;
            if (c.right >= 0)
            {
                ASSERT_FLOAT_EQ(b.getSample(1, i), routed(c.right, i)) << i;
            }
        }
    }
}

TEST_F(Callback, BlocksBeforeTheFirstPrepareLeaveUnchanged)
{
    p_.setPlayConfigDetails(1, 2, 48000.0, 256);
    auto b = input(256);
    b.setSample(1, 5, 0.9f); // an output above the inputs is cleared
    process(b);
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_EQ(b.getSample(0, i), inL(i));
        ASSERT_EQ(b.getSample(1, i), 0.0f);
    }
}

TEST_F(Callback, RampLengthFollowsTheSampleRateBand)
{
    const struct
    {
        double rate;
        int length;
    } cases[] = {{22050, 1024}, {34049, 1024}, {34050, 2048},  {44100, 2048},  {48000, 2048},
                 {68000, 4096}, {96000, 4096}, {135999, 4096}, {136000, 8192}, {192000, 8192}};
    for (auto c : cases)
    {
        prepare(2, 2, c.rate, 256);
        EXPECT_EQ(p_.getRampLength(), c.length) << c.rate;
        EXPECT_EQ(p_.getMeterDecay(), std::exp(-1000.0f / (200.0f * static_cast<float>(c.rate))));
    }
    // A host that reports no rate or an empty block keeps the last valid preparation.
    p_.prepareToPlay(0.0, 256);
    p_.prepareToPlay(48000.0, 0);
    EXPECT_EQ(p_.getRampLength(), 8192);
}

TEST_F(Callback, SwitchingTheEffectOffFadesToTheDryInputThenPassesItUntouched)
{
    makeTransparent(p_);
    setParam(p_, param::inputVolume, 1.0f); // gain 2 while on
    prepare(1, 2);
    auto warm = input(512);
    process(warm);
    EXPECT_FLOAT_EQ(warm.getSample(0, 10), 2.0f * inL(10));

    setParam(p_, param::onBypass, 0.0f);
    const int ramp = p_.getRampLength();
    std::vector<float> out;
    for (int block = 0; block < ramp / 512 + 2; ++block)
    {
        auto b = input(512);
        process(b);
        for (int i = 0; i < 512; ++i)
        {
            out.push_back(b.getSample(0, i) / inL(i));
            ASSERT_EQ(b.getSample(1, i), b.getSample(0, i));
        }
    }
    // Wet share b falls by 1/ramp per sample: output = dry x (1 + b).
    for (int k = 0; k < ramp; ++k)
        ASSERT_NEAR(out[static_cast<size_t>(k)],
                    1.0f + 1.0f - static_cast<float>(k + 1) / static_cast<float>(ramp), 1e-5f)
            << k;
    // Then the input leaves bit for bit, copied to the second output.
    auto b = input(512);
    process(b);
    for (int i = 0; i < 512; ++i)
    {
        ASSERT_EQ(b.getSample(0, i), inL(i));
        ASSERT_EQ(b.getSample(1, i), inL(i));
    }
}

// Switched off, the dry signal follows the input selection on both outputs, through the fade and
// after it: a guitar on one input is never left in one ear, and the end of the fade makes no step.
TEST_F(Callback, SwitchedOffTheDrySignalFollowsTheInputSelection)
{
    struct Case
    {
        int selection, ins;
        int left, right; // what the dry signal carries on each output
    };
    const Case cases[] = {
        {0, 2, L, L}, {1, 2, R, R},           {2, 2, Sum, Sum}, {3, 2, L, R},
        {0, 1, L, L}, {1, 1, Silent, Silent}, {2, 1, L, L},     {3, 1, L, L},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "selection " << c.selection << ", " << c.ins << " in / 2 out");
        makeTransparent(p_);
        setParam(p_, param::onBypass, 1.0f);
        setParam(p_, param::inputVolume, 1.0f); // gain 2 while on, so the fade is visible
        setChoice(p_, param::inputChannel, c.selection);
        prepare(c.ins, 2);
        auto warm = input(512);
        process(warm);

        setParam(p_, param::onBypass, 0.0f);
        const int ramp = p_.getRampLength();
        int k = 0; // samples since the switch
        for (int block = 0; block < ramp / 512 + 3; ++block)
        {
            auto b = input(512);
            process(b);
            for (int i = 0; i < 512; ++i, ++k)
            {
                // Wet share falls by 1/ramp per sample, then the dry signal alone.
                const float scale =
                    k < ramp ? 2.0f - static_cast<float>(k + 1) / static_cast<float>(ramp) : 1.0f;
                ASSERT_NEAR(b.getSample(0, i), scale * routed(c.left, i), 1e-5f) << "left, sample " << k;
                ASSERT_NEAR(b.getSample(1, i), scale * routed(c.right, i), 1e-5f) << "right, sample " << k;
            }
        }
    }
}

TEST_F(Callback, ClipLightThresholdAndHold)
{
    makeTransparent(p_);
    prepare(2, 2, 44100.0, 512);
    auto block = [&](float peak)
    {
        juce::AudioBuffer<float> b(2, 512);
        b.clear();
        b.setSample(0, 100, peak);
        process(b);
        return p_.clipIndicator();
    };
    EXPECT_EQ(block(1.0f), 0.0f); // full scale exactly is not clipping
    EXPECT_EQ(block(-1.0f), 0.0f);
    EXPECT_EQ(block(std::nextafter(1.0f, 2.0f)), 1.0f);
    int lit = 1;
    while (block(0.0f) == 1.0f && lit < 1000)
        ++lit;
    EXPECT_EQ(lit, 87); // about one second of 512-sample blocks at 44.1 kHz

    setParam(p_, param::limiterOn, 1.0f);
    EXPECT_EQ(block(1.5f), 0.0f); // dark while the limiter is on, the hold stands still
    EXPECT_EQ(block(0.0f), 0.0f);
    setParam(p_, param::limiterOn, 0.0f);
    EXPECT_EQ(block(0.0f), 1.0f); // the rest of the hold shows once the limiter is off
}

TEST_F(Callback, InputMeterRisesAtOnceAndDecaysPerSample)
{
    makeTransparent(p_);
    prepare(1, 1, 48000.0, 256);
    juce::AudioBuffer<float> b(1, 256);
    b.clear();
    b.setSample(0, 255, 1.0f);
    process(b);
    EXPECT_EQ(p_.inputLevel(), 1.0f);
    b.clear();
    process(b);
    const float decay = p_.getMeterDecay();
    float expected = 1.0f;
    for (int i = 0; i < 256; ++i)
        expected *= decay;
    EXPECT_FLOAT_EQ(p_.inputLevel(), expected);
    // Down to the floor of 2e-8 after about 3.55 s, then 0.
    for (int i = 0; i < 48000 * 4 / 256; ++i)
        process(b);
    EXPECT_EQ(p_.inputLevel(), 0.0f);
}

TEST_F(Callback, ModelCrossfadeLastsTheRampLength)
{
    makeTransparent(p_);
    prepare(2, 2, 48000.0, 4096);
    setChoice(p_, param::ampType, 0);
    const int ramp = p_.getRampLength();
    ASSERT_EQ(ramp, 2048);
    juce::AudioBuffer<float> b(2, ramp - 1);
    b.clear();
    gt::test::processElsewhere(p_, b);
    EXPECT_TRUE(p_.isAmpFadeActive());
    EXPECT_EQ(p_.getActiveAmp(), 1);
    juce::AudioBuffer<float> one(2, 1);
    one.clear();
    gt::test::processElsewhere(p_, one);
    EXPECT_FALSE(p_.isAmpFadeActive());
    EXPECT_EQ(p_.getActiveAmp(), 0);
}

TEST_F(Callback, NoAllocationOnAnyPath)
{
    prepare(2, 2, 48000.0, 1024);
    p_.prepareToPlay(48000.0, 256);        // buffers stay at 1024
    juce::AudioBuffer<float> big(2, 3000); // longer than prepared: chunks
    juce::AudioBuffer<float> small(2, 200);
    juce::MidiBuffer midi;
    auto run = [&](const char* what)
    {
        big.clear();
        small.clear();
        big.setSample(0, 3, 1.5f);
        gt::test::AllocationCounter counter;
        p_.processBlock(big, midi);
        p_.processBlock(small, midi);
        EXPECT_EQ(counter.count(), 0u) << what;
    };
    run("default patch");
    setChoice(p_, param::inputChannel, 3);
    run("stereo");
    setChoice(p_, param::ampType, 2);
    run("model crossfade");
    setParam(p_, param::onBypass, 0.0f);
    run("fading out");
    run("switched off");
    setParam(p_, param::onBypass, 1.0f);
    setParam(p_, param::stereoCabIrOn, 1.0f);
    setChoice(p_, param::inputChannel, 1);
    run("mono to stereo cabinet");
    p_.suspendProcessing(true);
    run("suspended");
    p_.suspendProcessing(false);
}

// A host's automation arrives on its audio thread between blocks (JUCE's VST3 wrapper sets the
// parameters there): the whole window of changes and blocks stays off the heap, malloc and FFTW's
// allocator included. The thread is not the message thread, as in a host.
TEST_F(Callback, NoAllocationWhileParametersChangeOnTheAudioThread)
{
    prepare(2, 2, 48000.0, 512);
    struct Change
    {
        int index;
        float value;
    };
    const Change changes[] = {
        {param::inputVolume, 0.7f},   {param::ampGain, 0.3f},       {param::ampHigh, 0.9f},
        {param::gateThr, 0.4f},       {param::gateOn, 1.0f},        {param::micAxisA, 0.2f},
        {param::micDistanceA, 0.6f},  {param::cabTypeA, 0.5f},      {param::cabOnB, 0.0f},
        {param::stereoCabIrOn, 1.0f}, {param::outputLowpass, 0.3f}, {param::outputFilterOn, 1.0f},
        {param::limiterOn, 1.0f},     {param::outputVolume, 0.6f},  {param::inputChannel, 1.0f},
        {param::ampType, 1.0f},       {param::onBypass, 0.0f},      {param::onBypass, 1.0f},
    };
    std::uint64_t allocations = 0;
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> b(2, 512);
            juce::MidiBuffer midi;
            for (int block = 0; block < 4; ++block) // the first blocks on this thread, outside the window
            {
                b.clear();
                p_.processBlock(b, midi);
            }
            gt::test::AllocationCounter counter;
            for (int round = 0; round < 3; ++round)
                for (const auto& c : changes)
                {
                    p_.getParameterObject(c.index)->setValueNotifyingHost(round == 1 ? 1.0f - c.value
                                                                                     : c.value);
                    gt::test::fillSine(b);
                    p_.processBlock(b, midi);
                }
            allocations = counter.count();
        });
    audio.join();
    EXPECT_EQ(allocations, 0u);
    p_.runDeferredFollowUps();
}

TEST_F(Callback, SuspendedProcessingOutputsSilence)
{
    prepare(2, 2);
    auto b = input(128);
    p_.suspendProcessing(true);
    process(b);
    p_.suspendProcessing(false);
    EXPECT_EQ(b.getMagnitude(0, 128), 0.0f);
}
} // namespace
