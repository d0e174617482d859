// test-labels: host
// Program changes interleaved with parameter changes, as a host drives them through JUCE's VST3
// hosting of the built bundle: a host thread (standing in for the host's automation thread) sets the
// "Program" parameter and other parameters, processing a block after each step, while the message
// loop runs. Afterwards what the host shows for every parameter is what a saved project restores.
// Scripted orders first, then a seeded random walk (the seed is printed when a round fails), then the
// same walk saved while the host goes on playing, 50 to 500 ms after its last change.
// The walks are races: GT_INTERLEAVE_ROUNDS sets how many rounds each runs (12 and 4 by default) and
// GT_INTERLEAVE_SEED the first seed (docs/testing.md, "Long runs by hand", tells how to run the long
// version).
#include "processor_fixture.h"
#include "support/message_loop.h"
#include "support/vst3_hosting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace
{
using gt::test::pumpFor;

namespace param = gt::param;

// One step of the host thread: a program (program >= 0) or one parameter (a gt::param constant) set
// to a value.
struct Step
{
    int program = -1;
    int parameter = -1;
    float value = 0.0f;
};

Step program(int k)
{
    return {k, -1, 0.0f};
}

Step set(int parameter, float value)
{
    return {-1, parameter, value};
}

class ProgramInterleavingHost : public gt::test::Vst3HostTest
{
  protected:
    static constexpr int kBlock = 256;

    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        auto instance = Vst3HostTest::load(kRate, kBlock);
        if (instance != nullptr)
        {
            instance->setPlayConfigDetails(2, 2, kRate, kBlock);
            instance->prepareToPlay(kRate, kBlock);
        }
        return instance;
    }

    // The hosted instance's parameter for each of the plug-in's own, in the plug-in's order.
    static std::vector<juce::AudioProcessorParameter*> hosted(juce::AudioProcessor& p)
    {
        std::vector<juce::AudioProcessorParameter*> params;
        for (int i = 0; i < gt::kNumParameters; ++i)
            params.push_back(gt::test::hostedParameter(p, i));
        return params;
    }

    // The text the host shows for each of the plug-in's own parameters.
    static std::vector<juce::String> shown(juce::AudioProcessor& p)
    {
        std::vector<juce::String> texts;
        for (auto* q : hosted(p))
            texts.push_back(q != nullptr ? q->getCurrentValueAsText() : "(missing)");
        return texts;
    }

    static void block(juce::AudioProcessor& p)
    {
        juce::AudioBuffer<float> b(2, kBlock);
        gt::test::fillSine(b);
        juce::MidiBuffer midi;
        p.processBlock(b, midi);
    }

    // Blocks and the message loop until what the host shows has stayed the same for a few rounds.
    static std::vector<juce::String> settle(juce::AudioProcessor& p)
    {
        std::vector<juce::String> last;
        int same = 0;
        for (int round = 0; round < 200 && same < 4; ++round)
        {
            block(p);
            pumpFor(25);
            auto now = shown(p);
            same = now == last ? same + 1 : 0;
            last = std::move(now);
        }
        return last;
    }

    // Runs the steps on a host thread while this (the message) thread runs the message loop, then
    // compares what the host shows with a fresh instance restored from the saved state. With
    // saveAfterMs >= 0 the host thread goes on running blocks after its last step, and the state is
    // saved that long after it, while they run; else once what the host shows has settled.
    ::testing::AssertionResult round(const std::vector<Step>& steps, int saveAfterMs = -1)
    {
        auto instance = load();
        if (instance == nullptr)
            return ::testing::AssertionFailure() << "no instance";
        const auto params = hosted(*instance);
        for (const auto& s : steps)
            if (s.program < 0 && params[static_cast<size_t>(s.parameter)] == nullptr)
                return ::testing::AssertionFailure()
                       << "the host lists no parameter "
                       << gt::parameterTable()[static_cast<size_t>(s.parameter)].name;
        std::atomic<bool> done{false};
        std::atomic<bool> stop{false};
        std::thread host(
            [&]
            {
                for (const auto& s : steps)
                {
                    if (s.program >= 0)
                        instance->setCurrentProgram(s.program);
                    else
                        params[static_cast<size_t>(s.parameter)]->setValueNotifyingHost(s.value);
                    block(*instance);
                }
                done.store(true);
                // A playing host: blocks at about the device's pace until the save is made.
                while (saveAfterMs >= 0 && !stop.load())
                {
                    block(*instance);
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            });
        while (!done.load())
            pumpFor(5);
        juce::MemoryBlock state;
        if (saveAfterMs >= 0)
        {
            pumpFor(saveAfterMs);
            instance->getStateInformation(state);
            stop.store(true);
        }
        host.join();
        const auto hostShows = settle(*instance);
        if (saveAfterMs < 0)
            instance->getStateInformation(state);
        auto restored = load();
        if (restored == nullptr)
            return ::testing::AssertionFailure() << "no second instance";
        restored->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        const auto restoredShows = settle(*restored);
        instance->releaseResources();
        restored->releaseResources();

        int differences = 0;
        juce::String report;
        for (size_t i = 0; i < hostShows.size(); ++i)
            if (hostShows[i] != restoredShows[i])
            {
                ++differences;
                report << "\n  " << gt::parameterTable()[i].name << ": host shows \"" << hostShows[i]
                       << "\", restored \"" << restoredShows[i] << "\"";
            }
        if (differences == 0)
            return ::testing::AssertionSuccess();
        report << "\n  after:";
        for (const auto& s : steps)
            report << (s.program >= 0
                           ? " program " + juce::String(s.program)
                           : juce::String(" ") + gt::parameterTable()[static_cast<size_t>(s.parameter)].name +
                                 " " + juce::String(s.value));
        return ::testing::AssertionFailure() << differences << " parameters differ:" << report;
    }

    std::vector<Step> randomSteps(unsigned seed)
    {
        std::mt19937 rng(seed);
        std::vector<Step> steps;
        const int count = 4 + static_cast<int>(rng() % 8);
        for (int k = 0; k < count; ++k)
        {
            if (rng() % 3 == 0)
            {
                steps.push_back(program(static_cast<int>(rng() % gt::kNumPrograms)));
                continue;
            }
            const int index = static_cast<int>(rng() % gt::kNumParameters);
            auto* object = reference_.getParameterObject(index);
            const int n = object->getNumSteps();
            float value = static_cast<float>(rng() % 10001) / 10000.0f;
            if (n > 1 && n < 100)
                value = static_cast<float>(rng() % static_cast<unsigned>(n)) / static_cast<float>(n - 1);
            steps.push_back(set(index, value));
        }
        return steps;
    }

    GlimmerhausenTessarynAudioProcessor reference_;
};

TEST_F(ProgramInterleavingHost, ScriptedOrders)
{
    const std::vector<std::vector<Step>> orders = {
        // A program, then parameters of it.
        {program(3), set(param::ampGain, 0.21f), set(param::limiterOn, 1.0f), set(param::micAxisA, 0.1f)},
        // Parameters, then a program, then more parameters.
        {set(param::onBypass, 0.0f), set(param::ampChannel, 0.0f), program(5), set(param::ampGain, 0.8f)},
        // Two programs in a row, then parameters, then back to the first program.
        {program(2), program(7), set(param::micDistanceB, 0.9f), set(param::outputVolume, 0.3f), program(2)},
        // Parameters between programs, each program changed after it is chosen.
        {program(1), set(param::gateOn, 1.0f), program(4), set(param::gateOn, 0.0f), program(1),
         set(param::limiterOn, 1.0f)},
        // The program that is current already, between parameters.
        {set(param::ampGain, 0.05f), program(0), set(param::cabOnB, 0.0f), program(0)},
    };
    for (size_t k = 0; k < orders.size(); ++k)
        EXPECT_TRUE(round(orders[k])) << "order " << k;
}

// What a validating host's randomised run does, through JUCE's VST3 hosting: a host thread first
// sets random parameters (Program among them) with gestures while blocks run, then sets every
// automatable parameter but the bypass to a random value, saves the state on the message thread,
// reads every value back, sets random values again, loads the saved state on the message thread and
// expects every value within 0.1 of what it read. The host must end up holding the values the
// plug-in acts on (a switch set to 0.652 reads back 1, a choice set between its steps reads back a
// step), and a program picked meanwhile must not leave the host's copy and the plug-in's apart.
class RandomisedStateRestoration : public ProgramInterleavingHost
{
  protected:
    // Runs fn on the message thread (this test's main thread pumps it) and waits for it.
    static void onMessageThread(const std::function<void()>& fn)
    {
        juce::WaitableEvent done;
        juce::MessageManager::callAsync(
            [&]
            {
                fn();
                done.signal();
            });
        done.wait();
    }

    // One seed's run; the failures it found, empty when none.
    juce::String run(juce::AudioPluginInstance& instance, int seed)
    {
        juce::Random r(seed);
        juce::String failures;
        const auto& all = instance.getParameters();
        std::vector<juce::AudioProcessorParameter*> automatable;
        for (auto* q : all)
            if (q->isAutomatable() && q != instance.getBypassParameter())
                automatable.push_back(q);

        // Editor automation: random parameters with gestures while blocks run.
        for (int b = 0; b < 40; ++b)
        {
            for (int j = 0; j < juce::jmin(10, all.size()); ++j)
            {
                auto* q = all[r.nextInt(all.size())];
                q->beginChangeGesture();
                q->setValueNotifyingHost(r.nextFloat());
                q->endChangeGesture();
            }
            block(instance);
        }

        // State restoration.
        for (auto* q : automatable)
            q->setValue(r.nextFloat());
        juce::MemoryBlock state;
        onMessageThread([&] { instance.getStateInformation(state); });
        std::vector<float> read;
        for (auto* q : automatable)
            read.push_back(q->getValue());
        for (auto* q : automatable)
            q->setValue(r.nextFloat());
        onMessageThread(
            [&] { instance.setStateInformation(state.getData(), static_cast<int>(state.getSize())); });
        for (size_t i = 0; i < automatable.size(); ++i)
            if (std::abs(automatable[i]->getValue() - read[i]) > 0.1f)
                failures << "\n  " << automatable[i]->getName(100) << " not restored: read " << read[i]
                         << ", after the load " << automatable[i]->getValue();
        return failures;
    }
};

// A switch set to 0.652 and a choice set between its steps, then a state saved and loaded: the host
// reads back what the plug-in acts on, before and after the load.
TEST_F(RandomisedStateRestoration, HostHoldsTheStepASwitchOrChoiceActsOn)
{
    auto instance = load();
    ASSERT_NE(instance, nullptr);
    auto* onBypass = gt::test::hostedParameter(*instance, param::onBypass);
    auto* ampType = gt::test::hostedParameter(*instance, param::ampType); // three choices
    ASSERT_TRUE(onBypass != nullptr && ampType != nullptr);
    std::vector<float> saved, loaded;
    std::atomic<bool> done{false};
    std::thread host(
        [&]
        {
            onBypass->setValue(0.652f);
            ampType->setValue(0.8f);
            juce::MemoryBlock state;
            onMessageThread([&] { instance->getStateInformation(state); });
            saved = {onBypass->getValue(), ampType->getValue()};
            onBypass->setValue(0.1f);
            ampType->setValue(0.1f);
            onMessageThread(
                [&] { instance->setStateInformation(state.getData(), static_cast<int>(state.getSize())); });
            loaded = {onBypass->getValue(), ampType->getValue()};
            done.store(true);
        });
    while (!done.load())
        pumpFor(5);
    host.join();
    instance->releaseResources();
    EXPECT_EQ(saved, (std::vector<float>{1.0f, 1.0f}));
    EXPECT_EQ(loaded, (std::vector<float>{1.0f, 1.0f}));
}

// GT_STATE_SEEDS="first-last" picks other seeds than 1 to 60.
TEST_F(RandomisedStateRestoration, SeedsRestoreEveryValue)
{
    int first = 1, last = 60;
    if (const char* range = std::getenv("GT_STATE_SEEDS"))
    {
        const juce::String text(range);
        first = text.upToFirstOccurrenceOf("-", false, false).getIntValue();
        last = text.containsChar('-') ? text.fromFirstOccurrenceOf("-", false, false).getIntValue() : first;
    }
    int failed = 0;
    for (int seed = first; seed <= last; ++seed)
    {
        auto instance = load();
        ASSERT_NE(instance, nullptr);
        juce::String failures;
        std::atomic<bool> done{false};
        std::thread host(
            [&]
            {
                failures = run(*instance, seed);
                done.store(true);
            });
        while (!done.load())
            pumpFor(5);
        host.join();
        instance->releaseResources();
        if (failures.isNotEmpty())
            ++failed;
        EXPECT_TRUE(failures.isEmpty()) << "seed " << seed << failures;
    }
    std::printf("randomised state restoration: %d of %d seeds failed\n", failed, last - first + 1);
}

unsigned fromEnvironment(const char* name, unsigned otherwise)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? static_cast<unsigned>(std::strtoul(text, nullptr, 10))
                                            : otherwise;
}

unsigned walkRounds(unsigned otherwise)
{
    return fromEnvironment("GT_INTERLEAVE_ROUNDS", otherwise);
}

unsigned firstSeed(unsigned otherwise)
{
    return fromEnvironment("GT_INTERLEAVE_SEED", otherwise);
}

TEST_F(ProgramInterleavingHost, SeededRandomWalk)
{
    const unsigned first = firstSeed(2801);
    for (unsigned seed = first; seed < first + walkRounds(12); ++seed)
        EXPECT_TRUE(round(randomSteps(seed))) << "seed " << seed;
}

// The save a host makes while it plays on, 50 to 500 ms after its last change (from the seed). Each
// round lasts up to half a second longer than the walk's: 4 rounds unless GT_INTERLEAVE_ROUNDS says.
TEST_F(ProgramInterleavingHost, SeededRandomWalkSavedWhilePlaying)
{
    const unsigned first = firstSeed(5003);
    for (unsigned seed = first; seed < first + walkRounds(4); ++seed)
    {
        const int saveAfterMs = 50 + static_cast<int>(seed * 2654435761u % 451u);
        EXPECT_TRUE(round(randomSteps(seed), saveAfterMs))
            << "seed " << seed << ", saved after " << saveAfterMs << " ms";
    }
}
} // namespace
