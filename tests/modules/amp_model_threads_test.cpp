// test-labels: tsan
// The amplifier model under ThreadSanitizer: one thread processes blocks while Channel,
// Oversampling and OnBypass change at random, once from a control thread that runs the work itself
// and once from inside the audio callback (as a VST3 host's automation does, handed to the
// worker), with the message thread changing them too; and a new rate while the worker works. The
// fake stages carry a plain member that every block, every settle and every new rate writes, so any
// moment in which two threads run the same stage is reported.
#include "amp_fake_stages.h"
#include "modules/AmpModels.h"
#include "support/thread_waits.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr auto kRunTime = std::chrono::milliseconds(2500);
constexpr int kBlock = 128;

struct Outcome
{
    long blocks = 0;
    bool finite = true;
    float peak = 0.0f;
};

void changeAtRandom(fake::Model& model, std::mt19937& rng)
{
    const int which = std::uniform_int_distribution<int>(0, 2)(rng);
    static constexpr int indices[] = {amp::kChannel, amp::kOversampling, amp::kOnBypass};
    const int index = indices[which];
    float value = std::uniform_int_distribution<int>(0, 1)(rng) ? 1.0f : 0.0f;
    if (index == amp::kOversampling)
        value = static_cast<float>(std::uniform_int_distribution<int>(0, 3)(rng)) / 3.0f;
    model.setParameter(index, value);
    model.parameterChanged(index);
}

void processBlock(fake::Model& model, std::mt19937& rng, std::vector<float>& left, std::vector<float>& right,
                  Outcome& outcome)
{
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int i = 0; i < kBlock; ++i)
    {
        left[static_cast<size_t>(i)] = u(rng);
        right[static_cast<size_t>(i)] = u(rng);
    }
    model.processStereo(left.data(), right.data(), kBlock);
    for (int i = 0; i < kBlock; ++i)
    {
        const float l = left[static_cast<size_t>(i)], r = right[static_cast<size_t>(i)];
        outcome.finite = outcome.finite && std::isfinite(l) && std::isfinite(r);
        outcome.peak = std::max({outcome.peak, std::fabs(l), std::fabs(r)});
    }
    ++outcome.blocks;
}

class AmpModelThreads : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        model.setSampleRate(48000.0f);
        model.prepare(kBlock, true);
        model.reset();
        model.reapplyParameters();
    }
    // The message thread, which runs its follow-ups inline, changes parameters too until the audio
    // side is done; then every posted piece of work is served.
    void changeOnTheMessageThreadUntil(const std::atomic<bool>& done)
    {
        std::mt19937 rng(7);
        while (!done.load())
        {
            changeAtRandom(model, rng);
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::uniform_int_distribution<int>(1, 20)(rng)));
        }
        model.waitForWorker();
        EXPECT_TRUE(model.isWorkerIdle());
    }
    void expectSane(const Outcome& outcome)
    {
        EXPECT_GT(outcome.blocks, 100);
        EXPECT_TRUE(outcome.finite);
        // The channels scale by 2 and -3; a fade or crossfade never mixes beyond the larger.
        EXPECT_LE(outcome.peak, 3.0f * 1.01f);
        // However the changes interleaved, the model ends up playing what its parameters now say,
        // and takes up the next switch as well: no change was lost, no fade left stuck.
        expectPlays(factorOfTheParameters(), "the last values set");
        const bool drive = model.getParameter(amp::kChannel) >= 0.5f;
        model.setParameter(amp::kOnBypass, 1.0f);
        model.parameterChanged(amp::kOnBypass);
        model.setParameter(amp::kChannel, drive ? 0.0f : 1.0f);
        model.parameterChanged(amp::kChannel);
        expectPlays(drive ? fake::kCleanFactor : fake::kDriveFactor, "a switch afterwards");
    }
    // Off passes the input; on, the channel's factor (oversampling changes nothing here).
    float factorOfTheParameters()
    {
        if (model.getParameter(amp::kOnBypass) < 0.5f)
            return 1.0f;
        return model.getParameter(amp::kChannel) >= 0.5f ? fake::kDriveFactor : fake::kCleanFactor;
    }
    // Blocks of a constant input until one comes out scaled by exactly the factor (every settle,
    // fade and crossfade together last well under the bound).
    void expectPlays(float factor, const char* what)
    {
        model.waitForWorker();
        std::vector<float> left(kBlock), right(kBlock);
        bool plays = false;
        float last = 0.0f;
        for (int block = 0; block < 2000 && !plays; ++block)
        {
            std::fill(left.begin(), left.end(), 0.5f);
            std::fill(right.begin(), right.end(), 0.5f);
            model.processStereo(left.data(), right.data(), kBlock);
            plays = std::all_of(left.begin(), left.end(), [&](float v) { return v == 0.5f * factor; }) &&
                    std::all_of(right.begin(), right.end(), [&](float v) { return v == 0.5f * factor; });
            last = left.back();
            model.waitForWorker();
        }
        EXPECT_TRUE(plays) << what << ": expected " << 0.5f * factor << ", last sample " << last;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    fake::Model model;
};

TEST_F(AmpModelThreads, ControlThreadChangesWhileBlocksRun)
{
    std::atomic<bool> done{false};
    Outcome outcome;
    std::thread audio(
        [&]
        {
            std::mt19937 rng(11);
            std::vector<float> left(kBlock), right(kBlock);
            const auto end = std::chrono::steady_clock::now() + kRunTime;
            while (std::chrono::steady_clock::now() < end)
                processBlock(model, rng, left, right, outcome);
            done.store(true);
        });
    std::thread control(
        [&]
        {
            const gt::InlineFollowUpScope inlineHere; // like a bulk change on a host's thread
            std::mt19937 rng(12);
            while (!done.load())
            {
                changeAtRandom(model, rng);
                std::this_thread::sleep_for(
                    std::chrono::microseconds(std::uniform_int_distribution<int>(0, 4000)(rng)));
            }
        });
    changeOnTheMessageThreadUntil(done);
    audio.join();
    control.join();
    expectSane(outcome);
}

TEST_F(AmpModelThreads, ChangesFromInsideTheAudioCallback)
{
    std::atomic<bool> done{false};
    Outcome outcome;
    std::thread audio(
        [&]
        {
            std::mt19937 rng(21);
            std::vector<float> left(kBlock), right(kBlock);
            const auto end = std::chrono::steady_clock::now() + kRunTime;
            while (std::chrono::steady_clock::now() < end)
            {
                if (std::uniform_int_distribution<int>(0, 7)(rng) == 0)
                    changeAtRandom(model, rng);
                processBlock(model, rng, left, right, outcome);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            done.store(true);
        });
    changeOnTheMessageThreadUntil(done);
    audio.join();
    expectSane(outcome);
}
// A host prepares again (a new rate) right after its audio thread delivered a channel switch: the
// worker is still re-initialising and settling the new channel. The rate goes to the stages only
// after that work, never into it (the ramp lengths and filter rates it runs on).
TEST_F(AmpModelThreads, ANewRateWaitsForTheWorkOnTheStages)
{
    auto& drive = model.drivePreAmp().counters;
    fake::HoldApply hold(drive);
    std::thread host(
        [&]
        {
            model.setParameter(amp::kChannel, 1.0f);
            model.parameterChanged(amp::kChannel); // not the message thread: handed to the worker
        });
    host.join();
    ASSERT_TRUE(gt::test::waitUntil([&] { return drive.holding.load(); }))
        << "the worker never began the switch";

    std::atomic<bool> rateSet{false};
    std::atomic<pid_t> prepareThread{0};
    std::thread prepare(
        [&]
        {
            prepareThread.store(gt::test::kernelThreadId());
            model.setSampleRate(96000.0f);
            rateSet.store(true, std::memory_order_relaxed); // orders nothing: the sanitizer sees the stages
        });
    // The worker is held until the preparing thread waits for it (or went ahead and set the rate).
    EXPECT_TRUE(gt::test::waitUntil(
        [&]
        {
            const pid_t t = prepareThread.load();
            return rateSet.load(std::memory_order_relaxed) || (t != 0 && gt::test::isWaitingOnAFutex(t));
        }))
        << "the preparing thread neither waited nor set the rate";
    EXPECT_FALSE(rateSet.load(std::memory_order_relaxed))
        << "the new rate went to stages the worker was working on";
    hold.release();
    prepare.join();
    model.waitForWorker();

    // The switch finished at the old rate (0.35 s at 48 kHz), then every stage took the new one.
    EXPECT_EQ(drive.reinitialised.load(), 1);
    EXPECT_EQ(drive.settleSamples.load(), 16800);
    EXPECT_EQ(model.getSampleRate(), 96000.0f);
    EXPECT_EQ(model.cleanPreAmp().getSampleRate(), 96000.0f);
    EXPECT_EQ(model.drivePreAmp().getSampleRate(), 96000.0f);
    EXPECT_EQ(model.cleanPowerAmp().getSampleRate(), 96000.0f);
    EXPECT_EQ(model.drivePowerAmp().getSampleRate(), 96000.0f);
}

// Prepared at 48 kHz and playing its defaults, or the parameters another model holds.
std::unique_ptr<JCM800> preparedJcm800(JCM800* parametersOf = nullptr)
{
    auto model = std::make_unique<JCM800>();
    model->setSampleRate(48000.0f);
    model->prepare(kBlock, true);
    model->reset();
    for (int i = 0; parametersOf != nullptr && i < amp::kNumParameters; ++i)
        model->setParameter(i, parametersOf->getParameter(i));
    model->reapplyParameters();
    return model;
}

// The model plays as a twin set to its parameters on one thread, once both have forgotten their
// different pasts: every knob value the model holds is the one it plays.
void expectPlaysAsATwinOfItsParameters(JCM800& model)
{
    model.waitForWorker();
    const auto twin = preparedJcm800(&model);
    std::vector<float> left(kBlock), right(kBlock), twinLeft(kBlock), twinRight(kBlock);
    double error = 0.0, level = 0.0;
    for (int block = 0; block < 600; ++block) // 1.6 s
    {
        for (int i = 0; i < kBlock; ++i)
            left[static_cast<size_t>(i)] = right[static_cast<size_t>(i)] =
                0.2f * std::sin(0.05f * static_cast<float>(block * kBlock + i));
        twinLeft = left;
        twinRight = right;
        model.processStereo(left.data(), right.data(), kBlock);
        twin->processStereo(twinLeft.data(), twinRight.data(), kBlock);
        model.waitForWorker();
        twin->waitForWorker();
        if (block < 500)
            continue;
        for (size_t i = 0; i < left.size(); ++i)
        {
            error = std::max({error, std::fabs(static_cast<double>(left[i] - twinLeft[i])),
                              std::fabs(static_cast<double>(right[i] - twinRight[i]))});
            level = std::max(level, std::fabs(static_cast<double>(twinLeft[i])));
        }
    }
    testing::Message parameters;
    for (int i = 0; i < amp::kNumParameters; ++i)
        parameters << " " << model.getParameterName(i) << " " << model.getParameter(i);
    EXPECT_GT(level, 1.0e-7) << parameters;
    EXPECT_LE(error, 1.0e-5 * level) << parameters;
}

// The real JCM800 with its tables: channel switches, the switch and the knobs from a control
// thread while blocks run (at 1x, so a settle stays short under the sanitizer).
TEST(AmpModelRealThreads, Jcm800ChannelSwitchesAndKnobsWhileBlocksRun)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto model = preparedJcm800();
    std::atomic<bool> done{false};
    bool finite = true;
    long blocks = 0;
    std::thread audio(
        [&]
        {
            std::mt19937 rng(31);
            std::uniform_real_distribution<float> u(-0.5f, 0.5f);
            std::vector<float> left(kBlock), right(kBlock);
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
            while (std::chrono::steady_clock::now() < end)
            {
                for (int i = 0; i < kBlock; ++i)
                    left[static_cast<size_t>(i)] = right[static_cast<size_t>(i)] = u(rng);
                model->processStereo(left.data(), right.data(), kBlock);
                for (int i = 0; i < kBlock; ++i)
                    finite = finite && std::isfinite(left[static_cast<size_t>(i)]) &&
                             std::isfinite(right[static_cast<size_t>(i)]);
                ++blocks;
            }
            done.store(true);
        });
    std::thread control(
        [&]
        {
            std::mt19937 rng(32);
            std::uniform_real_distribution<float> u(0.0f, 1.0f);
            static constexpr int indices[] = {amp::kChannel,  amp::kOnBypass, amp::kGain, amp::kLow,
                                              amp::kPresence, amp::kMaster,   amp::kSag,  amp::kBias};
            while (!done.load())
            {
                const int index = indices[std::uniform_int_distribution<int>(0, 7)(rng)];
                float value = u(rng);
                if (index == amp::kChannel || index == amp::kOnBypass)
                    value = value < 0.5f ? 0.0f : 1.0f;
                model->setParameter(index, value);
                model->parameterChanged(index);
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(std::uniform_int_distribution<int>(1, 30)(rng)));
            }
        });
    audio.join();
    control.join();
    EXPECT_GT(blocks, 10);
    EXPECT_TRUE(finite);
    expectPlaysAsATwinOfItsParameters(*model);
}

// A switch back to the channel still fading out takes it back live, without re-initialising it:
// the knobs moved meanwhile (their follow-ups went to the channel switched to) must reach it too.
// It played on with the coefficients it had when it began to fade out, until each knob moved again.
TEST(AmpModelRealChannels, KnobsMovedDuringACrossfadeReachTheChannelSwitchedBackTo)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const gt::InlineFollowUpScope inlineHere; // every follow-up done by the time its call returns
    struct Case
    {
        int from;
        std::vector<std::pair<int, float>> knobs;
    };
    const Case cases[] = {
        {0, {{amp::kGain, 0.9f}}},
        {0, {{amp::kLow, 0.05f}, {amp::kHigh, 0.95f}}},
        {0, {{amp::kPresence, 0.95f}}},
        {0, {{amp::kMaster, 0.9f}}},
        {1, {{amp::kGain, 0.1f}, {amp::kMid, 0.9f}, {amp::kPresence, 0.05f}, {amp::kMaster, 0.2f}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "from channel " << c.from << ", first knob " << c.knobs[0].first);
        auto model = preparedJcm800();
        const auto set = [&](int index, float value)
        {
            model->setParameter(index, value);
            model->parameterChanged(index);
        };
        set(amp::kChannel, static_cast<float>(c.from));
        std::vector<float> left(kBlock, 0.1f), right(kBlock, 0.1f);
        for (int block = 0; block < 50; ++block)
            model->processStereo(left.data(), right.data(), kBlock);
        set(amp::kChannel, static_cast<float>(1 - c.from));
        model->processStereo(left.data(), right.data(), kBlock); // the crossfade begins
        ASSERT_TRUE(model->isCrossfading());
        for (const auto& [index, value] : c.knobs)
            set(index, value);
        set(amp::kChannel, static_cast<float>(c.from));
        ASSERT_EQ(model->getProcessingChannel(), c.from) << "not taken back live";
        expectPlaysAsATwinOfItsParameters(*model);
    }
}
} // namespace
