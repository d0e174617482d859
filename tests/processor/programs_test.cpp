// test-labels: tsan
// Programs and channels: defaults, the program switch, the channel switch and copy, program names
// and the lock of the input channel.
#include "processor_fixture.h"

#include <gtest/gtest.h>

#include <map>

using Refresh = gt::EditorLink::Refresh;

namespace
{
using gt::test::setChoice;
using gt::test::setParam;
namespace param = gt::param;

// Counts the host notifications of each parameter.
class HostListener final : public juce::AudioProcessorListener
{
  public:
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        ++changes[index];
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    std::map<int, int> changes;
};

class Programs : public ::testing::Test
{
  protected:
    float stored(int program, int channel, int index)
    {
        return p_.programState(program)
            .channels[static_cast<size_t>(channel)]
            .values[static_cast<size_t>(index)]
            .load();
    }
    juce::ScopedJuceInitialiser_GUI juce_;
    GlimmerhausenTessarynAudioProcessor p_;
};

TEST_F(Programs, ConstructionFillsEveryChannelWithTheDefaults)
{
    for (int prog = 0; prog < gt::kNumPrograms; ++prog)
    {
        EXPECT_EQ(p_.getProgramName(prog), "800 Rhythm Main");
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < gt::kNumParameters; ++i)
                ASSERT_EQ(stored(prog, ch, i), p_.getParameterRecordDefault(i))
                    << prog << " " << ch << " " << i;
    }
    EXPECT_EQ(stored(5, 1, param::ampType), 1.0f / (2.0f + 1.0e-6f));
    EXPECT_EQ(p_.getCurrentProgram(), 0);
}

TEST_F(Programs, OutOfRangeProgramSwitchChangesNothing)
{
    setParam(p_, param::ampGain, 0.3f);
    for (int bad : {12, -1})
    {
        p_.setCurrentProgram(bad);
        EXPECT_EQ(p_.getCurrentProgram(), 0);
        EXPECT_FLOAT_EQ(p_.getParameterObject(param::ampGain)->getValue(), 0.3f);
    }
}

TEST_F(Programs, SwitchToAProgramWithChannelBLoadsBAndTellsTheHostOfEveryParameter)
{
    p_.prepareToPlay(48000.0, 256);
    auto& target = p_.programState(3);
    target.activeChannel.store(1);
    target.channels[1].values[param::ampGain].store(0.123f);
    target.channels[0].values[param::ampGain].store(0.9f);
    target.channels[1].values[param::limiterOn].store(1.0f);
    HostListener host;
    p_.addListener(&host);
    p_.setCurrentProgram(3);
    p_.removeListener(&host);
    EXPECT_EQ(p_.getCurrentProgram(), 3);
    EXPECT_FLOAT_EQ(p_.getParameterObject(param::ampGain)->getValue(), 0.123f);
    EXPECT_EQ(p_.getParameterObject(param::limiterOn)->getValue(), 1.0f);
    EXPECT_EQ(host.changes.size(), static_cast<size_t>(gt::kNumParameters));
    EXPECT_TRUE(p_.isRefreshRequested(Refresh::ChannelButton));
    EXPECT_TRUE(p_.isRefreshRequested(Refresh::PresetName));
    EXPECT_TRUE(p_.areModuleUpdatesEnabled());
}

TEST_F(Programs, LockedInputChannelFollowsAProgramSwitchButNotAChannelSwitch)
{
    ASSERT_TRUE(p_.isStaticParameterLocked("inputChannel"));
    const float sum = 2.0f / (3.0f + 1.0e-6f);
    p_.programState(2).channels[0].values[param::inputChannel].store(sum);
    p_.setCurrentProgram(2);
    EXPECT_EQ(juce::roundToInt(p_.getParameterObject(param::inputChannel)->getValue() * 3.0f), 2);

    const float stereo = 3.0f / (3.0f + 1.0e-6f);
    p_.programState(2).channels[1].values[param::inputChannel].store(stereo);
    p_.switchChannel(1);
    EXPECT_EQ(juce::roundToInt(p_.getParameterObject(param::inputChannel)->getValue() * 3.0f), 2);
    EXPECT_EQ(stored(2, 1, param::inputChannel), stereo); // B keeps its own stored value

    p_.setStaticParameterLocked("inputChannel", false);
    p_.switchChannel(0);
    p_.switchChannel(1);
    EXPECT_EQ(juce::roundToInt(p_.getParameterObject(param::inputChannel)->getValue() * 3.0f), 3);
}

TEST_F(Programs, CopyThenSwitchGivesTheSameSettingsWhileBKeepsItsPresetPath)
{
    setParam(p_, param::ampGain, 0.31f);
    setChoice(p_, param::cabTypeA, 4);
    p_.setCurrentIrPath("/tmp/some.wav");
    p_.setCurrentPresetPath("Lead/Hot Lead.vtsp");
    p_.programState(0).channels[1].presetPath = "Clean.vtsp";

    p_.copyChannel(0, 1);
    p_.switchChannel(1);
    for (int i = 0; i < gt::kNumParameters; ++i)
        EXPECT_EQ(stored(0, 1, i), stored(0, 0, i)) << i;
    EXPECT_FLOAT_EQ(p_.getParameterObject(param::ampGain)->getValue(), 0.31f);
    EXPECT_EQ(p_.getCurrentIrPath(), "/tmp/some.wav");
    EXPECT_EQ(p_.getPresetPath(1), "Clean.vtsp");
    EXPECT_EQ(p_.getProgramName(0), "Clean");
    p_.switchChannel(0);
    EXPECT_EQ(p_.getProgramName(0), "Hot Lead");
}

TEST_F(Programs, ProgramNameIsTheLastPathComponentWithoutExtension)
{
    const std::pair<const char*, const char*> cases[] = {{"a.vtsp", "a"},
                                                         {"Sub/b.vtsp", "b"},
                                                         {"Sub\\c.vtsp", "c"},
                                                         {"x/y\\Deep Lead.vtsp", "Deep Lead"},
                                                         {"", ""}};
    for (const auto& [path, name] : cases)
    {
        p_.setCurrentPresetPath(path);
        EXPECT_EQ(p_.getProgramName(0), name) << path;
        EXPECT_EQ(p_.getCurrentPresetPath(), path); // stored text unchanged
    }
}

TEST_F(Programs, OverlongImpulseResponsePathIsRefused)
{
    p_.setCurrentIrPath("/tmp/ok.wav");
    p_.setCurrentIrPath(juce::String::repeatedString("x", 300));
    EXPECT_EQ(p_.getCurrentIrPath(), "/tmp/ok.wav");
}

// A parameter change made on another thread while a bulk change is applied to the modules reaches
// the live channel and stays there: the bulk change was recorded before, and its module work does
// not write the channel again.
TEST_F(Programs, ListenerOnAnotherThreadDuringABulkChangeLands)
{
    // The change is made from inside the bulk change's module work, when it hands the modules all
    // their values (the gate's parameter 1 is sent only then), so the order is fixed: the bulk
    // change's value first, the other thread's after it.
    class ChangeMidway final : public gt::ModuleCallObserver
    {
      public:
        explicit ChangeMidway(GlimmerhausenTessarynAudioProcessor& p) : p_(p) {}
        void setParameterCalled(ModuleModel& module, int moduleParameter, float) override
        {
            if (&module != &p_.noiseGate() || moduleParameter != 1 || fired_.exchange(true))
                return;
            std::thread automation([this] { setParam(p_, param::ampMaster, 0.61f); });
            automation.join();
        }
        void parameterChangedCalled(ModuleModel&, int) override {}

      private:
        GlimmerhausenTessarynAudioProcessor& p_;
        std::atomic<bool> fired_{false};
    };

    p_.prepareToPlay(48000.0, 256);
    p_.setCurrentProgram(4);
    p_.programState(0).channels[0].values[param::ampMaster].store(0.3f);
    ChangeMidway midway(p_);
    p_.setModuleCallObserver(&midway);
    p_.setCurrentProgram(0);
    p_.setModuleCallObserver(nullptr);
    EXPECT_FLOAT_EQ(stored(0, 0, param::ampMaster), 0.61f);
    EXPECT_FLOAT_EQ(p_.getParameterObject(param::ampMaster)->getValue(), 0.61f);
    EXPECT_FLOAT_EQ(stored(4, 0, param::ampMaster), p_.getParameterRecordDefault(param::ampMaster));
}

// The same under load: automation on another thread while programs switch (checked for races by
// ThreadSanitizer); once both have stopped, the live channel holds what the parameter holds.
TEST_F(Programs, ListenerOnAnotherThreadWhileProgramsSwitch)
{
    p_.programState(4).channels[0].values[param::ampGain].store(0.2f);
    std::atomic<bool> done{false};
    std::thread automation(
        [&]
        {
            while (!done.load())
                setParam(p_, param::ampMaster, 0.61f);
        });
    for (int k = 0; k < 20; ++k)
        p_.setCurrentProgram(k % 2 == 0 ? 4 : 0);
    done.store(true);
    automation.join();
    EXPECT_FLOAT_EQ(p_.getParameterValue(param::ampMaster),
                    p_.getParameterObject(param::ampMaster)->getValue());
}
} // namespace
