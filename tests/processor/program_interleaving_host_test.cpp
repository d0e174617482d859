// test-labels: host
// Program changes interleaved with parameter changes, as a host drives them through JUCE's VST3
// hosting of the built bundle: a host thread (standing in for the host's automation thread) sets the
// "Program" parameter and other parameters, processing a block after each step, while the message
// loop runs. Afterwards what the host shows for every parameter is what a saved project restores.
// Scripted orders first, then a seeded random walk (the seed is printed when a round fails).
#include "processor_fixture.h"
#include "support/message_loop.h"
#include "support/vst3_hosting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <thread>
#include <vector>

namespace
{
using gt::test::pumpFor;

// One step of the host thread: a program (program >= 0) or one parameter set to a value.
struct Step
{
    int program = -1;
    juce::String name;
    float value = 0.0f;
};

Step program(int k)
{
    return {k, {}, 0.0f};
}

Step set(const char* name, float value)
{
    return {-1, name, value};
}

class ProgramInterleavingHost : public gt::test::Vst3HostTest
{
  protected:
    static constexpr int kBlock = 256;

    void SetUp() override
    {
        Vst3HostTest::SetUp();
        for (int i = 0; i < gt::kNumParameters; ++i)
            names_.push_back(reference_.getParameterObject(i)->getName(100));
    }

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

    std::map<juce::String, juce::AudioProcessorParameter*> byName(juce::AudioProcessor& p) const
    {
        std::map<juce::String, juce::AudioProcessorParameter*> m;
        for (auto* q : p.getParameters())
            m[q->getName(100)] = q;
        return m;
    }

    // The text the host shows for each of the plug-in's own parameters.
    std::vector<juce::String> shown(juce::AudioProcessor& p) const
    {
        auto params = byName(p);
        std::vector<juce::String> texts;
        for (const auto& name : names_)
            texts.push_back(params.count(name) != 0 ? params[name]->getCurrentValueAsText() : "(missing)");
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
    std::vector<juce::String> settle(juce::AudioProcessor& p) const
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
    // compares what the host shows with a fresh instance restored from the saved state.
    ::testing::AssertionResult round(const std::vector<Step>& steps)
    {
        auto instance = load();
        if (instance == nullptr)
            return ::testing::AssertionFailure() << "no instance";
        auto params = byName(*instance);
        std::atomic<bool> done{false};
        std::thread host(
            [&]
            {
                for (const auto& s : steps)
                {
                    if (s.program >= 0)
                        instance->setCurrentProgram(s.program);
                    else
                        params[s.name]->setValueNotifyingHost(s.value);
                    block(*instance);
                }
                done.store(true);
            });
        while (!done.load())
            pumpFor(5);
        host.join();
        const auto hostShows = settle(*instance);

        juce::MemoryBlock state;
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
        for (size_t i = 0; i < names_.size(); ++i)
            if (hostShows[i] != restoredShows[i])
            {
                ++differences;
                report << "\n  " << names_[i] << ": host shows \"" << hostShows[i] << "\", restored \""
                       << restoredShows[i] << "\"";
            }
        if (differences == 0)
            return ::testing::AssertionSuccess();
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
            steps.push_back({-1, object->getName(100), value});
        }
        return steps;
    }

    GlimmerhausenTessarynAudioProcessor reference_;
    std::vector<juce::String> names_;
};

TEST_F(ProgramInterleavingHost, ScriptedOrders)
{
    const std::vector<std::vector<Step>> orders = {
        // A program, then parameters of it.
        {program(3), set("ampGain", 0.21f), set("limiterOn", 1.0f), set("micAxisA", 0.1f)},
        // Parameters, then a program, then more parameters.
        {set("onBypass", 0.0f), set("ampChannel", 0.0f), program(5), set("ampGain", 0.8f)},
        // Two programs in a row, then parameters, then back to the first program.
        {program(2), program(7), set("micDistanceB", 0.9f), set("outputVolume", 0.3f), program(2)},
        // Parameters between programs, each program changed after it is chosen.
        {program(1), set("gateOn", 1.0f), program(4), set("gateOn", 0.0f), program(1),
         set("limiterOn", 1.0f)},
        // The program that is current already, between parameters.
        {set("ampGain", 0.05f), program(0), set("cabOnB", 0.0f), program(0)},
    };
    for (size_t k = 0; k < orders.size(); ++k)
        EXPECT_TRUE(round(orders[k])) << "order " << k;
}

TEST_F(ProgramInterleavingHost, SeededRandomWalk)
{
    const unsigned first = 2801;
    for (unsigned seed = first; seed < first + 12; ++seed)
        EXPECT_TRUE(round(randomSteps(seed))) << "seed " << seed;
}
} // namespace
