// The amplifier models' shared design, driven with fake stages: durations, the output state
// machine as event sequences read from the output alone (where each fade starts, its even pace and
// where it lands), channel switching, oversampling changes, thread hand-over and allocation-free
// processing.
#include "amp_fake_stages.h"
#include "support/alloc_counter.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
using amp::AmpOutputState;

class Rig
{
  public:
    explicit Rig(float rate, float on = 1.0f, float channel = 0.0f, int blockSize = 256)
    {
        model.setSampleRate(rate);
        model.prepare(blockSize, true);
        model.reset();
        for (int i = 0; i < amp::kNumParameters; ++i)
            model.setParameter(i, model.getDefaultParameterValue(i));
        model.setParameter(amp::kOnBypass, on);
        model.setParameter(amp::kChannel, channel);
        model.reapplyParameters();
    }
    // Work posted to the worker (from another thread, or by the blocks) is waited for.
    void change(int index, float value)
    {
        model.setParameter(index, value);
        model.parameterChanged(index);
        model.waitForWorker();
    }
    // Mono blocks of a constant input; returns the output.
    std::vector<float> run(int numSamples, float input = 1.0f, int blockSize = 256)
    {
        std::vector<float> out(static_cast<size_t>(numSamples), input);
        for (int offset = 0; offset < numSamples; offset += blockSize)
            model.processMono(out.data() + offset, std::min(blockSize, numSamples - offset));
        return out;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    fake::Model model;
};

// What a fade promises, read from its output alone: it starts where the output stood (no jump
// larger than one step), moves toward its target by the same amount every sample (the whole move
// spread evenly over the fade's length: no step larger, none smaller, none backwards), and from the
// sample it arrives on, it holds the target exactly. `from` is the output just before the fade
// (for a fade that begins from a steady output, the first faded sample equals it); `fullMove` and
// `length` give the rate: a complete fade moves by fullMove in length samples. Returns the index of
// the first sample that holds the target to the end (out.size() if the fade is still running).
size_t expectEvenFade(const std::vector<float>& out, float from, float to, float fullMove, int length,
                      const char* what)
{
    const float rate = std::abs(fullMove) / static_cast<float>(length);
    const float direction = to > from ? 1.0f : -1.0f;
    // Rounding of the running weights: a few units in the last place of the largest value.
    const float tolerance = 4e-6f;
    size_t arrived = out.size();
    while (arrived > 0 && out[arrived - 1] == to)
        --arrived;
    float previous = from;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const float moved = (out[i] - previous) * direction;
        if (i >= arrived)
        {
            // The last step lands on the target: never further than one step.
            if (i == arrived)
            {
                EXPECT_LE(moved, rate + tolerance) << what << ": the step onto the target at sample " << i;
            }
            break;
        }
        if (i == 0)
        {
            // The first faded sample equals the steady output before a fade, or lies one step on
            // from where a fade (in either direction) left it.
            EXPECT_LE(std::abs(moved), rate + tolerance)
                << what << ": the fade starts at " << out[0] << " with the output at " << from;
        }
        else
        {
            EXPECT_NEAR(moved, rate, tolerance)
                << what << ": the step to sample " << i << " (" << out[i] << ")";
        }
        if (::testing::Test::HasFailure())
            return arrived;
        previous = out[i];
    }
    return arrived;
}

// ---- Durations ---------------------------------------------------------------------------------

struct Durations
{
    float rate;
    int onOff;
    int silence;
    int settle;
    int crossfade;
};

class DurationsByRate : public ::testing::TestWithParam<Durations>
{
};

TEST_P(DurationsByRate, FadesSettleAndCrossfadeLastTheirSamples)
{
    const Durations d = GetParam();
    EXPECT_EQ(amp::onOffFadeLength(d.rate), d.onOff);
    EXPECT_EQ(amp::silenceFadeLength(d.rate), d.silence);
    EXPECT_EQ(amp::settleLength(d.rate), d.settle);
    EXPECT_EQ(gt::rampLengthForRate(d.rate), d.crossfade);

    // The settle that reapplyParameters runs feeds that many samples through both stages of the
    // channel; a channel switch settles the new channel just as long.
    Rig rig(d.rate);
    EXPECT_EQ(rig.model.cleanPreAmp().counters.settleSamples.load(), d.settle);
    EXPECT_EQ(rig.model.cleanPowerAmp().counters.settleSamples.load(), d.settle);
    rig.change(amp::kChannel, 1.0f);
    EXPECT_EQ(rig.model.drivePreAmp().counters.settleSamples.load(), d.settle);

    // The crossfade then moves the output evenly from the old channel's to the new one's.
    std::vector<float> out = rig.run(d.crossfade + 4);
    const float channelMove = fake::kDriveFactor - fake::kCleanFactor;
    size_t arrived =
        expectEvenFade(out, fake::kCleanFactor, fake::kDriveFactor, channelMove, d.crossfade, "crossfade");
    EXPECT_NEAR(static_cast<double>(arrived), d.crossfade, 2.0);
    EXPECT_FALSE(rig.model.isCrossfading());

    // Off: the on/off fade, measured as the samples until the dry signal alone is heard.
    rig.change(amp::kOnBypass, 0.0f);
    out = rig.run(d.onOff + 4);
    arrived =
        expectEvenFade(out, fake::kDriveFactor, 1.0f, 1.0f - fake::kDriveFactor, d.onOff, "on/off fade");
    EXPECT_NEAR(static_cast<double>(arrived), d.onOff, 2.0);
    EXPECT_EQ(rig.model.getOutputState(), amp::Off);
}

INSTANTIATE_TEST_SUITE_P(Rates, DurationsByRate,
                         ::testing::Values(Durations{32000.0f, 144, 8000, 11200, 1024},
                                           Durations{34050.0f, 153, 8512, 11917, 2048},
                                           Durations{44100.0f, 198, 11025, 15435, 2048},
                                           Durations{48000.0f, 215, 12000, 16800, 2048},
                                           Durations{68000.0f, 306, 17000, 23800, 4096},
                                           Durations{96000.0f, 431, 24000, 33600, 4096},
                                           Durations{136000.0f, 612, 34000, 47600, 8192}));

TEST(AmpModelDurations, AFadeIsNeverShorterThanOneSample)
{
    EXPECT_EQ(amp::onOffFadeLength(100.0f), 1);
    EXPECT_EQ(amp::onOffFadeLength(0.0f), 1);
    EXPECT_EQ(amp::silenceFadeLength(0.0f), 1);
    EXPECT_EQ(amp::settleLength(0.0f), 0);

    Rig rig(100.0f);
    rig.change(amp::kOnBypass, 0.0f);
    for (float y : rig.run(16))
        EXPECT_TRUE(std::isfinite(y));
}

TEST(AmpModelChoices, ChannelAndOversamplingRoundTiesToEven)
{
    EXPECT_EQ(amp::channelFromValue(0.0f), 0);
    EXPECT_EQ(amp::channelFromValue(0.5f), 0);
    EXPECT_EQ(amp::channelFromValue(0.500001f), 1);
    EXPECT_EQ(amp::channelFromValue(1.0f), 1);
    const std::pair<float, int> cases[] = {{0.0f, 0}, {1.0f / 3.0f, 1}, {0.5f, 2},       {2.0f / 3.0f, 2},
                                           {1.0f, 3}, {1.0f / 6.0f, 0}, {5.0f / 6.0f, 2}};
    for (auto [value, exponent] : cases)
        EXPECT_EQ(amp::oversamplingFromValue(value), exponent) << value;

    juce::ScopedJuceInitialiser_GUI juce;
    fake::Model model;
    model.setParameter(amp::kOversampling, 0.5f);
    EXPECT_EQ(model.getRequestedOversampling(), 2);
}

// The names are the module's keys (the processor finds its amplifier parameters by them, see the
// processor's dispatch test): each one non-empty and unique, none outside the range, where a value
// is refused.
TEST(AmpModelParameters, EveryParameterHasItsOwnNameAndNoneLiesOutsideTheRange)
{
    juce::ScopedJuceInitialiser_GUI juce;
    fake::Model model;
    ASSERT_EQ(model.getNumParameters(), amp::kNumParameters);
    std::set<std::string> names;
    for (int i = 0; i < amp::kNumParameters; ++i)
    {
        const std::string name = model.getParameterName(i);
        EXPECT_FALSE(name.empty()) << i;
        EXPECT_TRUE(names.insert(name).second) << name << " names two parameters";
    }
    for (int outside : {-1, static_cast<int>(amp::kNumParameters)})
    {
        EXPECT_STREQ(model.getParameterName(outside), "") << outside;
        model.setParameter(outside, 0.7f);
        EXPECT_EQ(model.getParameter(outside), 0.0f) << outside;
    }
}

// A model starts at its defaults, and they are settings it can take: in range, and what the
// model does at them is what the names promise of a fresh amplifier (switched on, the first channel,
// no oversampling). How the knobs' defaults sound against their ends is in amp_models_test.cpp.
TEST(AmpModelParameters, AFreshModelHoldsItsDefaultsAndPlaysThem)
{
    float on = 0.0f, channel = 0.0f;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        fake::Model fresh;
        for (int i = 0; i < amp::kNumParameters; ++i)
        {
            SCOPED_TRACE(fresh.getParameterName(i));
            const float d = fresh.getDefaultParameterValue(i);
            EXPECT_GE(d, 0.0f);
            EXPECT_LE(d, 1.0f);
            EXPECT_EQ(fresh.getParameter(i), d);
        }
        on = fresh.getDefaultParameterValue(amp::kOnBypass);
        channel = fresh.getDefaultParameterValue(amp::kChannel);
    }
    Rig rig(48000.0f, on, channel); // every parameter at its default
    rig.model.waitForWorker();
    rig.run(48000);
    EXPECT_EQ(rig.model.getOutputState(), amp::On);
    EXPECT_EQ(rig.model.getCurrentChannel(), 0);
    EXPECT_EQ(rig.model.getRequestedOversampling(), 0);
}

// ---- Output state machine ----------------------------------------------------------------------

TEST(AmpModelStates, BeforeTheFirstSettleBlocksPassThroughUntouched)
{
    juce::ScopedJuceInitialiser_GUI juce;
    fake::Model model;
    model.setSampleRate(48000.0f);
    model.prepare(64, true);
    std::vector<float> x(64);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (float& v : x)
        v = u(rng);
    std::vector<float> y = x;
    model.processMono(y.data(), 64);
    EXPECT_EQ(std::memcmp(x.data(), y.data(), sizeof(float) * 64), 0);
    EXPECT_EQ(model.cleanPreAmp().counters.blocks.load(), 0);
}

TEST(AmpModelStates, OffIsBitIdenticalToTheInput)
{
    Rig rig(44100.0f, 0.0f);
    std::vector<float> left(1000), right(1000);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = u(rng);
        right[i] = u(rng);
    }
    std::vector<float> l = left, r = right;
    for (int offset = 0; offset < 1000; offset += 200)
        rig.model.processStereo(l.data() + offset, r.data() + offset, 200);
    EXPECT_EQ(std::memcmp(l.data(), left.data(), sizeof(float) * 1000), 0);
    EXPECT_EQ(std::memcmp(r.data(), right.data(), sizeof(float) * 1000), 0);
    EXPECT_EQ(rig.model.cleanPreAmp().counters.blocks.load(), 0);
}

TEST(AmpModelStates, OnOffReversedMidFadeContinuesFromTheCurrentMix)
{
    Rig rig(48000.0f);
    // The channel (2) fades toward the input (1) over 215 samples; reversed after 100 of them, it
    // turns where it stands and is back at the channel's level in about as many.
    const float move = fake::kCleanFactor - 1.0f;
    rig.change(amp::kOnBypass, 0.0f);
    std::vector<float> out = rig.run(100);
    EXPECT_EQ(expectEvenFade(out, fake::kCleanFactor, 1.0f, move, 215, "fading out"), out.size());

    rig.change(amp::kOnBypass, 1.0f);
    const float stood = out.back();
    out = rig.run(300);
    const size_t arrived = expectEvenFade(out, stood, fake::kCleanFactor, move, 215, "fading back in");
    EXPECT_NEAR(static_cast<double>(arrived), 101.0, 2.0);
    EXPECT_EQ(rig.model.getOutputState(), amp::On);
}

TEST(AmpModelStates, OversamplingChangeIsPreparedWhileTheOldFactorPlaysThenFadesDownSwapsAndFadesUp)
{
    Rig rig(48000.0f);
    fake::PreAmp& spare = rig.model.spareCleanPreAmp();
    const int settled = spare.counters.settleSamples.load();
    fake::HoldApply hold(spare.counters);
    rig.model.setParameter(amp::kOversampling, 1.0f / 3.0f);
    rig.model.parameterChanged(amp::kOversampling);

    // The worker prepares the spare (held inside it here): the old factor plays on at full level.
    while (!spare.counters.holding.load())
        std::this_thread::yield();
    for (float y : rig.run(2048))
        ASSERT_EQ(y, fake::kCleanFactor);
    EXPECT_EQ(rig.model.getOutputState(), amp::On);
    EXPECT_FALSE(rig.model.isSpareReady());

    hold.release();
    rig.model.waitForWorker();
    EXPECT_TRUE(rig.model.isSpareReady());
    EXPECT_EQ(spare.counters.appliedIndex.load(), 1);
    EXPECT_EQ(rig.model.spareCleanPowerAmp().counters.appliedIndex.load(), 1);
    EXPECT_EQ(spare.counters.settleSamples.load(), settled + 16800);
    EXPECT_NE(spare.counters.settleThread.load(), std::this_thread::get_id());

    // Down: 12000 samples from the channel to silence, within 47 blocks.
    std::vector<float> out = rig.run(47 * 256);
    size_t arrived =
        expectEvenFade(out, fake::kCleanFactor, 0.0f, fake::kCleanFactor, 12000, "fade to silence");
    EXPECT_NEAR(static_cast<double>(arrived), 12000.0, 2.0);
    EXPECT_EQ(rig.model.getOutputState(), amp::Muted);

    // The next block swaps the sets at its start and fades up from silence at once.
    out = rig.run(12288);
    arrived = expectEvenFade(out, 0.0f, fake::kCleanFactor, fake::kCleanFactor, 12000, "fade from silence");
    EXPECT_NEAR(static_cast<double>(arrived), 12000.0, 2.0);
    EXPECT_EQ(rig.model.getOutputState(), amp::On);
    EXPECT_EQ(&rig.model.cleanPreAmp(), &spare);
    EXPECT_FALSE(rig.model.isSpareReady());

    // Nothing is left to do.
    const int applied = spare.counters.applied.load();
    rig.run(1024);
    rig.model.waitForWorker();
    EXPECT_EQ(spare.counters.applied.load(), applied);
}

// A knob moved on the message thread while the worker prepares the spare for an oversampling
// change: its follow-up joins the worker's queue rather than waiting for the worker's work mutex
// (it waited for the whole preparation, about 18 ms at 8x). The worker is held inside the
// preparation until the knob's call has returned; a watchdog releases it if the call waits, so the
// test then fails instead of hanging.
TEST(AmpModelThreads, AKnobOnTheMessageThreadDoesNotWaitForTheSparesPreparation)
{
    Rig rig(48000.0f);
    fake::PreAmp& spare = rig.model.spareCleanPreAmp();
    fake::HoldApply hold(spare.counters);
    rig.model.setParameter(amp::kOversampling, 1.0f);
    rig.model.parameterChanged(amp::kOversampling);
    while (!spare.counters.holding.load())
        std::this_thread::yield();

    std::mutex mutex;
    std::condition_variable returnedSignal;
    bool returned = false;
    std::thread watchdog(
        [&]
        {
            std::unique_lock<std::mutex> lock(mutex);
            returnedSignal.wait_for(lock, std::chrono::seconds(5), [&] { return returned; });
            lock.unlock();
            hold.release();
        });
    const int gainUpdates = rig.model.cleanPreAmp().counters.gainUpdates.load();
    rig.model.setParameter(amp::kGain, 0.8f);
    rig.model.parameterChanged(amp::kGain);
    const bool workerStillHeld = spare.counters.holding.load();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        returned = true;
    }
    returnedSignal.notify_all();
    watchdog.join();
    EXPECT_TRUE(workerStillHeld) << "the knob's call waited for the worker's preparation";

    // The follow-up is not lost: the worker runs it after the preparation, on both sets.
    rig.model.waitForWorker();
    EXPECT_GT(rig.model.cleanPreAmp().counters.gainUpdates.load(), gainUpdates);
    EXPECT_GT(spare.counters.gainUpdates.load(), 0);
    EXPECT_TRUE(rig.model.isSpareReady());
}

// The silence between the two fades is at most one block, whatever the block size.
TEST(AmpModelStates, TheSilenceBetweenTheFadesOfAFactorChangeIsAtMostOneBlock)
{
    for (const int block : {64, 256, 1024, 4096})
    {
        Rig rig(48000.0f, 1.0f, 0.0f, block);
        rig.change(amp::kOversampling, 1.0f);
        const std::vector<float> out = rig.run(40 * 4096, 1.0f, block);
        int run = 0, longest = 0;
        for (float y : out)
        {
            run = y == 0.0f ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        EXPECT_GT(longest, 0) << "block " << block;
        EXPECT_LE(longest, block) << "block " << block;
        EXPECT_EQ(rig.model.getOutputState(), amp::On);
        EXPECT_EQ(rig.model.cleanPreAmp().counters.appliedIndex.load(), 3);
    }
}

// Factor changes in quick succession (a control dragged across the choices): the output keeps
// fading from where it stands, and the last factor is the one swapped in before the fade back in.
TEST(AmpModelStates, FurtherFactorChangesDuringTheSequenceNeverJumpBackToFullLevel)
{
    Rig rig(48000.0f);
    rig.change(amp::kOversampling, 1.0f / 3.0f);
    std::vector<float> out = rig.run(6144);
    EXPECT_EQ(expectEvenFade(out, fake::kCleanFactor, 0.0f, fake::kCleanFactor, 12000, "first half down"),
              out.size());

    rig.change(amp::kOversampling, 2.0f / 3.0f); // halfway down: the fade goes on
    const float stood = out.back();
    out = rig.run(5888);
    size_t arrived = expectEvenFade(out, stood, 0.0f, fake::kCleanFactor, 12000, "second half down");
    EXPECT_NEAR(static_cast<double>(arrived), 12000.0 - 6144.0, 2.0);
    EXPECT_EQ(rig.model.getOutputState(), amp::Muted);

    rig.change(amp::kOversampling, 1.0f); // silent: the spare is prepared again for this one
    out = rig.run(12288);
    arrived = expectEvenFade(out, 0.0f, fake::kCleanFactor, fake::kCleanFactor, 12000, "fade from silence");
    EXPECT_NEAR(static_cast<double>(arrived), 12000.0, 2.0);
    EXPECT_EQ(rig.model.getOutputState(), amp::On);
    EXPECT_EQ(rig.model.cleanPreAmp().counters.appliedIndex.load(), 3);
    EXPECT_EQ(rig.model.cleanPowerAmp().counters.appliedIndex.load(), 3);
}

TEST(AmpModelStates, OversamplingChangeWhileOffIsSwappedInAndStaysInaudible)
{
    Rig rig(44100.0f, 0.0f);
    fake::PreAmp& spare = rig.model.spareCleanPreAmp();
    rig.change(amp::kOversampling, 1.0f);
    EXPECT_EQ(spare.counters.appliedIndex.load(), 3);
    for (float y : rig.run(512, 0.25f))
        EXPECT_EQ(y, 0.25f);
    EXPECT_EQ(&rig.model.cleanPreAmp(), &spare);
    EXPECT_EQ(rig.model.getOutputState(), amp::Off);
}

TEST(AmpModelStates, AFactorChangeOvertakenByAFadeOutIsAppliedNotLost)
{
    Rig rig(44100.0f);
    fake::PreAmp& spare = rig.model.spareCleanPreAmp();
    rig.change(amp::kOversampling, 2.0f / 3.0f);
    rig.run(1000); // fading to silence
    rig.change(amp::kOnBypass, 0.0f);
    rig.run(1024); // the 198-sample fade to the dry signal, then Off
    EXPECT_EQ(rig.model.getOutputState(), amp::Off);
    rig.model.waitForWorker();
    for (float y : rig.run(256, 0.5f))
        EXPECT_EQ(y, 0.5f);
    EXPECT_EQ(&rig.model.cleanPreAmp(), &spare);
    EXPECT_EQ(rig.model.cleanPreAmp().counters.appliedIndex.load(), 2);

    // Switched on again, the channel fades in at the new factor.
    rig.change(amp::kOnBypass, 1.0f);
    const std::vector<float> out = rig.run(256);
    EXPECT_EQ(out.back(), fake::kCleanFactor);
    EXPECT_EQ(rig.model.cleanPreAmp().counters.appliedIndex.load(), 2);
}

TEST(AmpModelStates, SwitchedOnWhileTheSpareIsPreparedTheModelFadesInAtTheOldFactor)
{
    // Switched on between a change made while off and the worker's answer: the blocks run the
    // active set (the old factor) and fade in from the input; the change follows once the spare is
    // ready, through silence.
    Rig rig(48000.0f, 0.0f);
    fake::PreAmp& spare = rig.model.spareCleanPreAmp();
    fake::HoldApply hold(spare.counters);
    rig.model.setParameter(amp::kOversampling, 1.0f);
    rig.model.parameterChanged(amp::kOversampling);
    while (!spare.counters.holding.load())
        std::this_thread::yield();
    rig.model.setParameter(amp::kOnBypass, 1.0f);
    rig.model.parameterChanged(amp::kOnBypass);
    std::vector<float> out = rig.run(512);
    const size_t arrived = expectEvenFade(out, 1.0f, fake::kCleanFactor, fake::kCleanFactor - 1.0f, 215,
                                          "fade in from the input");
    EXPECT_NEAR(static_cast<double>(arrived), 215.0, 2.0);
    EXPECT_EQ(rig.model.getOutputState(), amp::On);
    hold.release();
    rig.model.waitForWorker();
    out = rig.run(256);
    EXPECT_EQ(rig.model.getOutputState(), amp::FadingOutToSilence);
    rig.run(48 * 256);
    EXPECT_EQ(&rig.model.cleanPreAmp(), &spare);
    EXPECT_EQ(spare.counters.appliedIndex.load(), 3);
}

// ---- Channel switching -------------------------------------------------------------------------

TEST(AmpModelChannels, SwitchSettlesTheNewChannelAndASwitchBackReversesTheCrossfade)
{
    Rig rig(48000.0f);
    rig.change(amp::kChannel, 1.0f);
    EXPECT_EQ(rig.model.drivePreAmp().counters.reinitialised.load(), 1);
    EXPECT_EQ(rig.model.drivePowerAmp().counters.reinitialised.load(), 1);
    EXPECT_EQ(rig.model.drivePreAmp().counters.settleSamples.load(), 16800);

    const float channelMove = fake::kDriveFactor - fake::kCleanFactor;
    std::vector<float> out = rig.run(500);
    EXPECT_EQ(
        expectEvenFade(out, fake::kCleanFactor, fake::kDriveFactor, channelMove, 2048, "crossfade to drive"),
        out.size());

    // Back to clean while clean still fades out: no re-initialisation, no settle; the weights turn.
    const int cleanReinitialised = rig.model.cleanPreAmp().counters.reinitialised.load();
    const int cleanSettled = rig.model.cleanPreAmp().counters.settleSamples.load();
    rig.change(amp::kChannel, 0.0f);
    EXPECT_EQ(rig.model.cleanPreAmp().counters.reinitialised.load(), cleanReinitialised);
    EXPECT_EQ(rig.model.cleanPreAmp().counters.settleSamples.load(), cleanSettled);
    // The output turns where it stands and is back at the clean level in about as many samples.
    const float stood = out.back();
    out = rig.run(2048);
    const size_t arrived =
        expectEvenFade(out, stood, fake::kCleanFactor, channelMove, 2048, "crossfade back to clean");
    EXPECT_NEAR(static_cast<double>(arrived), 501.0, 2.0);
    EXPECT_EQ(rig.model.getProcessingChannel(), 0);
    EXPECT_FALSE(rig.model.isCrossfading());
}

TEST(AmpModelChannels, AChannelSwitchDuringAnOutputFadeSetsTheSharedStep)
{
    Rig rig(44100.0f, 0.0f);
    rig.change(amp::kOnBypass, 1.0f); // 198-sample fade in
    std::vector<float> out = rig.run(20);
    EXPECT_EQ(expectEvenFade(out, 1.0f, fake::kCleanFactor, fake::kCleanFactor - 1.0f, 198, "fade in"),
              out.size());

    // The fade in goes on at the crossfade's slower pace: both weights move by 1/2048 a sample, so
    // the output, a blend of the input and of two channels, never moves by more than that much of
    // the spread between them, and the fade in (198 samples alone) outlasts 300 samples.
    rig.change(amp::kChannel, 1.0f);
    const float stood = out.back();
    out = rig.run(300);
    EXPECT_EQ(rig.model.getOutputState(), amp::FadingIn);
    const std::vector<float> rest = rig.run(1800);
    out.insert(out.end(), rest.begin(), rest.end());
    const float spread =
        std::abs(fake::kDriveFactor - fake::kCleanFactor) + std::abs(fake::kDriveFactor - 1.0f);
    const float largest = spread / 2048.0f + 4e-6f;
    // The first sample still carries the weights the last block left, one step of the fade in on.
    EXPECT_LE(std::abs(out[0] - stood), (fake::kCleanFactor - 1.0f) / 198.0f + 4e-6f);
    float previous = out[0];
    for (size_t i = 1; i < out.size(); ++i)
    {
        ASSERT_LE(std::abs(out[i] - previous), largest) << "sample " << i;
        previous = out[i];
    }
    // Both end on the drive channel alone once the crossfade's 2048 samples are spent.
    size_t arrived = out.size();
    while (arrived > 0 && out[arrived - 1] == fake::kDriveFactor)
        --arrived;
    EXPECT_NEAR(static_cast<double>(arrived), 2048.0, 2.0);
    EXPECT_EQ(rig.model.getOutputState(), amp::On);
}

TEST(AmpModelChannels, MasterUpdatesOnlyTheMasterStageWhereTheModelHasOne)
{
    juce::ScopedJuceInitialiser_GUI juce;
    for (bool masterStage : {false, true})
    {
        auto check = [&](auto& model)
        {
            model.setSampleRate(44100.0f);
            model.prepare(64, true);
            model.reset();
            model.reapplyParameters();
            auto& pre = model.cleanPreAmp().counters;
            const int tone = pre.toneUpdates.load();
            const int master = pre.masterUpdates.load();
            model.setParameter(amp::kMaster, 0.8f);
            model.parameterChanged(amp::kMaster);
            EXPECT_EQ(pre.toneUpdates.load() - tone, masterStage ? 0 : 1);
            EXPECT_EQ(pre.masterUpdates.load() - master, masterStage ? 1 : 0);
            EXPECT_EQ(model.drivePreAmp().counters.toneUpdates.load(), 0);
            // Bias and Sag call no update.
            const int presence = model.cleanPowerAmp().counters.presenceUpdates.load();
            model.parameterChanged(amp::kBias);
            model.parameterChanged(amp::kSag);
            EXPECT_EQ(model.cleanPowerAmp().counters.presenceUpdates.load(), presence);
            model.parameterChanged(amp::kPresence);
            EXPECT_EQ(model.cleanPowerAmp().counters.presenceUpdates.load(), presence + 1);
        };
        if (masterStage)
        {
            fake::ModelWithMasterStage model;
            check(model);
        }
        else
        {
            fake::Model model;
            check(model);
        }
    }
}

// ---- Threads and allocation --------------------------------------------------------------------

void waitForWorker(fake::Model& model)
{
    model.waitForWorker();
    ASSERT_TRUE(model.isWorkerIdle());
}

// Runs fn on a new thread, which is neither the message thread nor marked for inline work (an
// audio thread of a host's pool, or the one JUCE's VST3 wrapper delivers automation on).
template <class Fn> void onAnotherThread(Fn&& fn)
{
    std::thread t(std::forward<Fn>(fn));
    t.join();
}

TEST(AmpModelThreads, ASwitchFromAnAudioThreadIsSettledByTheWorkerWhileBlocksKeepTheOldChannel)
{
    Rig rig(48000.0f);
    rig.run(256);
    std::thread::id caller;
    onAnotherThread(
        [&]
        {
            caller = std::this_thread::get_id();
            rig.model.setParameter(amp::kChannel, 1.0f);
            rig.model.parameterChanged(amp::kChannel);
        });
    // Meanwhile the audio thread keeps running the clean channel alone.
    for (int i = 0; i < 20; ++i)
    {
        const std::vector<float> out = rig.run(64);
        for (float y : out)
            ASSERT_TRUE(y == fake::kCleanFactor || (y <= fake::kCleanFactor && y >= fake::kDriveFactor));
    }
    waitForWorker(rig.model);
    EXPECT_EQ(rig.model.drivePreAmp().counters.reinitialised.load(), 1);
    EXPECT_EQ(rig.model.drivePreAmp().counters.settleSamples.load(), 16800);
    EXPECT_NE(rig.model.drivePreAmp().counters.settleThread.load(), caller);
    EXPECT_NE(rig.model.drivePreAmp().counters.settleThread.load(), std::this_thread::get_id());
    const std::vector<float> out = rig.run(4096);
    EXPECT_EQ(out.back(), fake::kDriveFactor);
}

// Whichever thread ran the last block: work runs inline on the message thread and on a thread
// marked for it, and is posted from any other, even one that never ran a block.
TEST(AmpModelThreads, WorkRunsInlineOnlyOnTheMessageThreadOrAMarkedThread)
{
    struct Case
    {
        const char* caller;
        bool messageThread;
        bool marked;
        bool inlineExpected;
    };
    static constexpr Case cases[] = {
        {"message thread", true, false, true},
        {"marked thread", false, true, true},
        {"unmarked thread", false, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.caller);
        Rig rig(48000.0f);
        rig.run(256); // this (the message) thread ran the last block
        const int before = rig.model.drivePreAmp().counters.settleSamples.load();
        std::thread::id caller;
        auto request = [&]
        {
            caller = std::this_thread::get_id();
            rig.model.setParameter(amp::kChannel, 1.0f);
            rig.model.parameterChanged(amp::kChannel);
            rig.model.reset();
            rig.model.reapplyParameters();
            // Inline work is done when the call returns.
            if (c.inlineExpected)
            {
                EXPECT_EQ(rig.model.drivePreAmp().counters.settleSamples.load(), before + 2 * 16800);
            }
        };
        if (c.messageThread)
            request();
        else if (c.marked)
            onAnotherThread(
                [&]
                {
                    const gt::InlineFollowUpScope mark;
                    request();
                });
        else
            onAnotherThread(request);
        waitForWorker(rig.model);
        EXPECT_EQ(rig.model.getCurrentChannel(), 1);
        // Posted work is served in one pass (the switch is then part of the re-application).
        EXPECT_GE(rig.model.drivePreAmp().counters.settleSamples.load(), before + 16800);
        if (c.inlineExpected)
        {
            EXPECT_EQ(rig.model.drivePreAmp().counters.settleThread.load(), caller);
        }
        else
        {
            EXPECT_NE(rig.model.drivePreAmp().counters.settleThread.load(), caller);
        }
    }
}

TEST(AmpModelThreads, NoAllocationOnTheAudioPathWhileSwitchesAndSettlesArePending)
{
    Rig rig(48000.0f, 1.0f, 0.0f, 256);
    std::uint64_t allocations = 0;
    // Changes made on an audio thread go to the worker; the blocks never allocate meanwhile.
    onAnotherThread(
        [&]
        {
            std::vector<float> left(256, 0.5f), right(256, -0.5f);
            const gt::test::AllocationCounter counter;
            for (int round = 0; round < 40; ++round)
            {
                switch (round % 8)
                {
                case 0:
                    rig.change(amp::kChannel, round % 16 == 0 ? 1.0f : 0.0f);
                    break;
                case 2:
                    rig.change(amp::kOversampling, static_cast<float>(round % 4) / 3.0f);
                    break;
                case 4:
                    rig.change(amp::kOnBypass, round % 3 == 0 ? 0.0f : 1.0f);
                    break;
                case 6:
                    rig.change(amp::kGain, 0.3f);
                    break;
                default:
                    break;
                }
                for (int b = 0; b < 8; ++b)
                {
                    rig.model.processStereo(left.data(), right.data(), 256);
                    rig.model.processMono(left.data(), 256);
                }
            }
            allocations = counter.count();
        });
    EXPECT_EQ(allocations, 0u);
    waitForWorker(rig.model);
}

TEST(AmpModelThreads, ABlockLongerThanPreparedIsProcessedInPiecesWithoutAllocating)
{
    Rig rig(48000.0f, 1.0f, 0.0f, 64);
    rig.change(amp::kOnBypass, 0.0f);
    std::vector<float> x(1000, 1.0f);
    const gt::test::AllocationCounter counter;
    rig.model.processMono(x.data(), 1000);
    EXPECT_EQ(counter.count(), 0u);
    const size_t arrived =
        expectEvenFade(x, fake::kCleanFactor, 1.0f, fake::kCleanFactor - 1.0f, 215, "fade to the input");
    EXPECT_NEAR(static_cast<double>(arrived), 215.0, 2.0);
}
} // namespace
