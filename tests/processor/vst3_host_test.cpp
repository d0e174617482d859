// test-labels: host
// The built VST3 bundle in JUCE's own VST3 host: its factory classes, its 45 parameters, audio equal
// to the in-process processor's, state saved and restored, automation on the audio thread.
#include "bus_layout_cases.h"
#include "processor_fixture.h"
#include "support/message_loop.h"
#include "support/vst3_hosting.h"

#include "ProductVersion.h"

#include <gtest/gtest.h>
#include <pluginterfaces/base/ipluginbase.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

namespace
{
namespace param = gt::param;

std::string hex(const Steinberg::TUID id)
{
    std::string s;
    char b[3];
    for (int i = 0; i < 16; ++i)
    {
        std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(id[i]));
        s += b;
    }
    return s;
}

TEST(Vst3Module, FactoryClassesFollowTheVst2CompatibleRule)
{
    void* so = dlopen(GT_VST3_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(so, nullptr) << dlerror();
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(so, "ModuleEntry"));
    auto exitFn = reinterpret_cast<bool (*)()>(dlsym(so, "ModuleExit"));
    auto getFactory = reinterpret_cast<Steinberg::IPluginFactory* (*)()>(dlsym(so, "GetPluginFactory"));
    ASSERT_TRUE(entry != nullptr && exitFn != nullptr && getFactory != nullptr);
    ASSERT_TRUE(entry(so));
    {
        Steinberg::IPluginFactory* factory = getFactory();
        ASSERT_NE(factory, nullptr);
        Steinberg::PFactoryInfo info;
        ASSERT_EQ(factory->getFactoryInfo(&info), Steinberg::kResultOk);
        EXPECT_STREQ(info.vendor, "Velmor");
        std::map<std::string, std::string> classes; // category -> class id
        for (int i = 0; i < factory->countClasses(); ++i)
        {
            Steinberg::PClassInfo c;
            ASSERT_EQ(factory->getClassInfo(i, &c), Steinberg::kResultOk);
            EXPECT_STREQ(c.name, "Glimmerhausen Tessaryn");
            classes[c.category] = hex(c.cid);
        }
        // "VST" + 'T' or 'E', the plug-in code "VLTs", then "glimmerha": the identifiers a VST2 build
        // of the same plug-in would give its VST3 replacement.
        EXPECT_EQ(classes["Audio Module Class"], "565354564C5473676C696D6D65726861");
        EXPECT_EQ(classes["Component Controller Class"], "565345564C5473676C696D6D65726861");
        factory->release();
    }
    exitFn();
    dlclose(so);
}

class Vst3Host : public gt::test::Vst3HostTest
{
  protected:
    static auto byName(juce::AudioProcessor& p) { return gt::test::parametersByName(p); }
    static void fill(juce::AudioBuffer<float>& b, int block)
    {
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const float t = static_cast<float>(block * b.getNumSamples() + i) / static_cast<float>(kRate);
            b.setSample(0, i, 0.4f * std::sin(2.0f * juce::MathConstants<float>::pi * 110.0f * t));
            b.setSample(1, i, 0.3f * std::sin(2.0f * juce::MathConstants<float>::pi * 165.0f * t));
        }
    }
};

TEST_F(Vst3Host, DescriptionAndParameters)
{
    EXPECT_EQ(desc_.name, "Glimmerhausen Tessaryn");
    EXPECT_EQ(desc_.manufacturerName, "Velmor");
    EXPECT_EQ(desc_.version, gt::kProductVersion); // the project version, as the build wrote it
    EXPECT_EQ(desc_.category, "Fx|Distortion");
    EXPECT_FALSE(desc_.isInstrument);
    auto instance = load();
    ASSERT_NE(instance, nullptr);

    GlimmerhausenTessarynAudioProcessor local;
    auto hosted = byName(*instance);
    for (int i = 0; i < gt::kNumParameters; ++i)
    {
        auto* mine = local.getParameterObject(i);
        const juce::String name = mine->getName(100);
        ASSERT_EQ(hosted.count(name), 1u) << name;
        auto* theirs = hosted[name];
        // The wrapper publishes each parameter under a hash of its identifier.
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*>(mine)->getParameterID();
        const auto expectedId = static_cast<Steinberg::uint32>(id.hashCode()) & 0x7fffffffu;
        auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*>(theirs);
        ASSERT_NE(withId, nullptr);
        EXPECT_EQ(static_cast<Steinberg::uint32>(withId->getParameterID().getLargeIntValue()), expectedId)
            << name;
        EXPECT_NEAR(theirs->getValue(), mine->getValue(), 1e-6f) << name;
        EXPECT_NEAR(theirs->getDefaultValue(), mine->getDefaultValue(), 1e-6f) << name;
        EXPECT_EQ(theirs->getNumSteps(), mine->getNumSteps()) << name;
    }
}

TEST_F(Vst3Host, AudioEqualsTheInProcessProcessor)
{
    auto instance = load();
    ASSERT_NE(instance, nullptr);
    GlimmerhausenTessarynAudioProcessor local;
    auto hosted = byName(*instance);
    const std::pair<int, float> settings[] = {{param::inputVolume, 0.8f},
                                              {param::outputVolume, 0.3f},
                                              {param::inputChannel, 1.0f},
                                              {param::ampGain, 0.2f}};
    for (auto [index, value] : settings)
    {
        local.getParameterObject(index)->setValueNotifyingHost(value);
        hosted[local.getParameterObject(index)->getName(100)]->setValueNotifyingHost(value);
    }
    // Rendered offline: each block waits for what the workers have in hand (the cabinet builds its
    // first response on one), so both hear every rebuilt response at the same block.
    for (auto* p : std::initializer_list<juce::AudioProcessor*>{instance.get(), &local})
    {
        p->setNonRealtime(true);
        p->setPlayConfigDetails(2, 2, kRate, kBlock);
        p->prepareToPlay(kRate, kBlock);
    }
    juce::MidiBuffer midi;
    double maxDiff = 0.0, energy = 0.0;
    for (int block = 0; block < 40; ++block) // the first blocks let every ramp settle
    {
        juce::AudioBuffer<float> a(2, kBlock), b(2, kBlock);
        fill(a, block);
        b.makeCopyOf(a);
        instance->processBlock(a, midi);
        local.processBlock(b, midi);
        if (block < 10)
            continue;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
            {
                maxDiff =
                    std::max(maxDiff, static_cast<double>(std::abs(a.getSample(ch, i) - b.getSample(ch, i))));
                energy += a.getSample(ch, i) * a.getSample(ch, i);
            }
    }
    EXPECT_GT(energy, 1.0);
    EXPECT_LT(maxDiff, 1e-6);
    instance->releaseResources();
}

TEST_F(Vst3Host, StateSurvivesSaveAndRestore)
{
    juce::MemoryBlock state;
    const std::pair<int, float> settings[] = {{param::ampGain, 0.123f},
                                              {param::micAxisB, 0.9f},
                                              {param::limiterOn, 1.0f},
                                              {param::cabTypeA, 0.75f},
                                              {param::outputVolume, 0.61f}};
    {
        auto first = load();
        ASSERT_NE(first, nullptr);
        for (auto [index, value] : settings)
            gt::test::hostedParameter(*first, index)->setValueNotifyingHost(value);
        first->getStateInformation(state);
    }
    ASSERT_GT(state.getSize(), 0u);
    auto second = load();
    ASSERT_NE(second, nullptr);
    second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    for (auto [index, value] : settings)
        EXPECT_NEAR(gt::test::hostedParameter(*second, index)->getValue(), value, 1e-5f)
            << gt::parameterTable()[static_cast<size_t>(index)].name;
}

TEST_F(Vst3Host, AutomationOnTheAudioThreadTakesEffect)
{
    auto instance = load();
    ASSERT_NE(instance, nullptr);
    for (auto [index, value] : std::initializer_list<std::pair<int, float>>{{param::gateOn, 0.0f},
                                                                            {param::ampOn, 0.0f},
                                                                            {param::cabOnA, 0.0f},
                                                                            {param::cabOnB, 0.0f},
                                                                            {param::outputFilterOn, 0.0f},
                                                                            {param::limiterOn, 0.0f},
                                                                            {param::inputVolume, 0.5f},
                                                                            {param::outputVolume, 0.5f}})
        gt::test::hostedParameter(*instance, index)->setValueNotifyingHost(value);
    instance->setPlayConfigDetails(2, 2, kRate, kBlock);
    instance->prepareToPlay(kRate, kBlock);

    float before = 0.0f, after = 0.0f;
    std::thread audio(
        [&]
        {
            juce::MidiBuffer midi;
            for (int block = 0; block < 60; ++block)
            {
                if (block == 20) // automation arrives with the next block, on this thread
                    gt::test::hostedParameter(*instance, gt::param::inputVolume)
                        ->setValueNotifyingHost(0.25f);
                juce::AudioBuffer<float> b(2, kBlock);
                fill(b, block);
                instance->processBlock(b, midi);
                if (block == 19)
                    before = b.getMagnitude(0, 0, kBlock);
                if (block == 59)
                    after = b.getMagnitude(0, 0, kBlock);
            }
        });
    audio.join();
    EXPECT_GT(before, 0.1f);
    EXPECT_NEAR(after / before, 0.5f, 0.02f);
    instance->releaseResources();
}

// The amplifier's channel switched and switched back before its crossfade ends, with a knob turned
// in between (automation on the host's audio thread; rendered offline, so each change is in place by
// its block): the channel switched back to plays the knob as it stands, as an instance set to the
// same values from the start does. It played on with the knob's old value (a level of 0.258 where
// 0.459 is right) until the knob moved again.
TEST_F(Vst3Host, AKnobTurnedWhileTheAmplifierChannelCrossfadesIsHeardAfterASwitchBack)
{
    auto moved = load();
    auto direct = load();
    ASSERT_NE(moved, nullptr);
    ASSERT_NE(direct, nullptr);
    gt::test::hostedParameter(*direct, param::ampGain)->setValueNotifyingHost(0.9f);
    for (auto* p : {moved.get(), direct.get()})
    {
        gt::test::hostedParameter(*p, param::ampChannel)->setValueNotifyingHost(0.0f);
        p->setNonRealtime(true);
        p->setPlayConfigDetails(2, 2, kRate, kBlock);
        p->prepareToPlay(kRate, kBlock);
    }
    double maxDiff = 0.0, peak = 0.0;
    std::thread audio(
        [&]
        {
            juce::MidiBuffer midi;
            for (int block = 0; block < 200; ++block) // 2.1 s
            {
                if (block == 20)
                    gt::test::hostedParameter(*moved, param::ampChannel)->setValueNotifyingHost(1.0f);
                if (block == 21) // the crossfade of 2048 samples has run 512
                    gt::test::hostedParameter(*moved, param::ampGain)->setValueNotifyingHost(0.9f);
                if (block == 22) // and 1024
                    gt::test::hostedParameter(*moved, param::ampChannel)->setValueNotifyingHost(0.0f);
                juce::AudioBuffer<float> a(2, kBlock), b(2, kBlock);
                fill(a, block);
                b.makeCopyOf(a);
                moved->processBlock(a, midi);
                direct->processBlock(b, midi);
                if (block < 150)
                    continue;
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < kBlock; ++i)
                    {
                        maxDiff = std::max(
                            maxDiff, static_cast<double>(std::abs(a.getSample(ch, i) - b.getSample(ch, i))));
                        peak = std::max(peak, static_cast<double>(std::abs(b.getSample(ch, i))));
                    }
            }
        });
    audio.join();
    EXPECT_GT(peak, 0.01);
    EXPECT_LT(maxDiff, 1e-4 * peak);
    for (auto* p : {moved.get(), direct.get()})
        p->releaseResources();
}
} // namespace

namespace
{
using gt::test::pumpFor;

// A program chosen through the host's program parameter, with no editor open. The plug-in plays the
// new program, and it sends the host no edit from a thread of its own: the host takes edits on its own
// thread only (an edit from another thread races its audio thread), and an edit sent late comes back
// to the processor after the host's own later changes and overwrites them. The new values reach the
// host as the plug-in's output changes with the next audio block instead.
TEST_F(Vst3Host, ProgramChosenByTheHostIsPlayedWithoutEditsFromAnotherThread)
{
    auto instance = load();
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->getNumPrograms(), gt::kNumPrograms);
    instance->setPlayConfigDetails(2, 2, kRate, kBlock);
    instance->prepareToPlay(kRate, kBlock);
    juce::MidiBuffer midi;
    auto run = [&](int blocks)
    {
        for (int block = 0; block < blocks; ++block)
        {
            juce::AudioBuffer<float> b(2, kBlock);
            fill(b, block);
            instance->processBlock(b, midi);
            pumpFor(20);
        }
    };
    // Program 0 gets its own values; program 3 keeps the defaults.
    const std::pair<int, float> changes[] = {
        {param::ampGain, 0.123f}, {param::ampType, 0.0f}, {param::limiterOn, 1.0f}};
    for (auto [index, value] : changes)
        gt::test::hostedParameter(*instance, index)->setValueNotifyingHost(value);
    run(5);

    struct EditThreads final : juce::AudioProcessorParameter::Listener
    {
        const std::thread::id host = std::this_thread::get_id();
        std::atomic<int> fromElsewhere{0};
        void parameterValueChanged(int, float) override
        {
            if (std::this_thread::get_id() != host)
                ++fromElsewhere;
        }
        void parameterGestureChanged(int, bool) override {}
    } edits;
    for (auto* p : instance->getParameters())
        p->addListener(&edits);
    instance->setCurrentProgram(3);
    run(20);
    for (auto* p : instance->getParameters())
        p->removeListener(&edits);
    EXPECT_EQ(edits.fromElsewhere.load(), 0);
    EXPECT_EQ(instance->getCurrentProgram(), 3);

    // What the plug-in holds now, read back through a state restored into a second instance.
    juce::MemoryBlock state;
    instance->getStateInformation(state);
    auto second = load();
    ASSERT_NE(second, nullptr);
    second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    auto restored = byName(*second);
    GlimmerhausenTessarynAudioProcessor defaults;
    for (int i = 0; i < gt::kNumParameters; ++i)
    {
        auto* mine = defaults.getParameterObject(i);
        EXPECT_NEAR(restored[mine->getName(100)]->getValue(), mine->getValue(), 1e-5f) << mine->getName(100);
    }
    instance->releaseResources();
}
} // namespace

namespace
{
// The layouts a host may ask for through the VST3 wrapper: only those the audio callback handles.
TEST_F(Vst3Host, HostGetsOnlyTheLayoutsTheCallbackHandles)
{
    auto instance = load();
    ASSERT_NE(instance, nullptr);
    for (const auto& c : gt::test::busLayoutCases())
    {
        if (!c.askedThroughVst3)
            continue;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(instance->checkBusesLayoutSupported(layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}
} // namespace

namespace
{
// Switched off, the plug-in passes the dry signal as the input selection has it, on both outputs:
// a guitar on one input reaches both ears once the effect's fade has ended.
TEST_F(Vst3Host, SwitchedOffTheDrySignalFollowsTheInputSelection)
{
    enum
    {
        L,
        R,
        Mean
    };
    const struct
    {
        int selection;
        int left, right; // what each output carries
    } cases[] = {{0, L, L}, {1, R, R}, {2, Mean, Mean}, {3, L, R}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.selection);
        auto instance = load();
        ASSERT_NE(instance, nullptr);
        gt::test::hostedParameter(*instance, gt::param::inputChannel)
            ->setValueNotifyingHost(static_cast<float>(c.selection) / 3.0f);
        gt::test::hostedParameter(*instance, gt::param::onBypass)->setValueNotifyingHost(0.0f);
        instance->setPlayConfigDetails(2, 2, kRate, kBlock);
        instance->prepareToPlay(kRate, kBlock);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> in(2, kBlock), out(2, kBlock);
        for (int block = 0; block < 12; ++block) // past the effect's fade of 2048 samples
        {
            fill(in, block);
            out.makeCopyOf(in);
            instance->processBlock(out, midi);
        }
        auto expected = [&](int what, int i)
        {
            return what == L   ? in.getSample(0, i)
                   : what == R ? in.getSample(1, i)
                               : (in.getSample(0, i) + in.getSample(1, i)) * 0.5f;
        };
        for (int i = 0; i < kBlock; ++i)
        {
            ASSERT_NEAR(out.getSample(0, i), expected(c.left, i), 1e-6f) << i;
            ASSERT_NEAR(out.getSample(1, i), expected(c.right, i), 1e-6f) << i;
        }
        instance->releaseResources();
    }
}
} // namespace
