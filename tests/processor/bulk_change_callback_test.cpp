// test-labels: tsan
// Bulk changes made from the audio thread inside processBlock (a program change, a state load):
// nothing allocated and no blocking lock taken on that thread, what the host reads back shows the
// change at once, and the change is heard a few blocks later. And automation that arrives while
// module updates are off (a microphone pad's drag, a program change being applied) still reaches
// the modules afterwards.
#include "hooked_processor.h"
#include "processor_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace
{
namespace param = gt::param;
using gt::test::setParam;

using gt::test::HookedProcessor;

float peakOf(const juce::AudioBuffer<float>& b)
{
    return b.getMagnitude(0, 0, b.getNumSamples());
}

class BulkChangeInCallback : public ::testing::Test
{
  protected:
    static constexpr int kBlock = 256;

    void SetUp() override
    {
        p_.setPlayConfigDetails(2, 2, 48000.0, kBlock);
        gt::test::makeTransparent(p_);
        p_.prepareToPlay(48000.0, kBlock);
    }

    // Blocks on a thread of its own (the host's audio thread); the hook runs inside block 3. After
    // each block the worker is given the time it needs (the test waits for it, as for an event).
    // Returns the peak of each block.
    std::vector<float> play(std::function<void()> hook, int blocks = 12)
    {
        std::vector<float> peaks;
        std::thread audio(
            [&]
            {
                juce::AudioBuffer<float> b(2, kBlock);
                juce::MidiBuffer midi;
                for (int k = 0; k < blocks; ++k)
                {
                    if (k == 3)
                        p_.hook.store(&hook);
                    gt::test::fillSine(b);
                    p_.processBlock(b, midi);
                    peaks.push_back(peakOf(b));
                    if (k == 3)
                        readBack();
                    p_.waitForDeferredFollowUps();
                }
            });
        audio.join();
        return peaks;
    }

    // What a host reads right after the call, on its own thread.
    std::function<void()> readBack = [] {};

    juce::ScopedJuceInitialiser_GUI juce_;
    HookedProcessor p_;
};

// The first block after which the output stays silent, or -1.
int silentFrom(const std::vector<float>& peaks)
{
    for (int k = static_cast<int>(peaks.size()) - 1; k >= 0; --k)
        if (peaks[static_cast<size_t>(k)] > 1.0e-6f)
            return k + 1 < static_cast<int>(peaks.size()) ? k + 1 : -1;
    return 0;
}

TEST_F(BulkChangeInCallback, ProgramChangeAllocatesNothingTakesNoLockAndIsHeardWithinAFewBlocks)
{
    // Program 5 has its output volume at zero; program 0 plays the tone through.
    p_.programState(5).channels[0].values[param::outputVolume].store(0.0f);
    for (int i = 0; i < gt::kNumParameters; ++i)
        if (i != param::outputVolume)
            p_.programState(5).channels[0].values[static_cast<size_t>(i)].store(p_.getParameterValue(i));

    int programReadBack = -1;
    float volumeReadBack = -1.0f;
    readBack = [&]
    {
        programReadBack = p_.getCurrentProgram();
        volumeReadBack = p_.getParameterObject(param::outputVolume)->getValue();
    };
    const auto peaks = play([this] { p_.setCurrentProgram(5); });
    EXPECT_EQ(p_.hooksRun.load(), 1);
    EXPECT_EQ(p_.hookAllocations.load(), 0u);
#if GT_LOCK_COUNTER_AVAILABLE
    EXPECT_EQ(p_.hookLocks.load(), 0u);
#endif
    EXPECT_EQ(programReadBack, 5);
    EXPECT_EQ(volumeReadBack, 0.0f);
    EXPECT_GT(peaks[2], 0.1f);
    const int silent = silentFrom(peaks);
    EXPECT_GE(silent, 3);
    EXPECT_LE(silent, 3 + 4) << "the new program was not heard within four blocks";

    juce::MemoryBlock state;
    p_.getStateInformation(state);
    GlimmerhausenTessarynAudioProcessor restored;
    restored.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_EQ(restored.getCurrentProgram(), 5);
    EXPECT_EQ(restored.getParameterObject(param::outputVolume)->getValue(), 0.0f);
}

TEST_F(BulkChangeInCallback, StateLoadAllocatesNothingTakesNoLockAndIsHeardWithinAFewBlocks)
{
    juce::MemoryBlock state;
    {
        GlimmerhausenTessarynAudioProcessor other;
        gt::test::makeTransparent(other);
        other.setCurrentProgram(7);
        setParam(other, param::outputVolume, 0.0f);
        other.getStateInformation(state);
    }
    const auto peaks =
        play([&] { p_.setStateInformation(state.getData(), static_cast<int>(state.getSize())); });
    EXPECT_EQ(p_.hooksRun.load(), 1);
    EXPECT_EQ(p_.hookAllocations.load(), 0u);
#if GT_LOCK_COUNTER_AVAILABLE
    EXPECT_EQ(p_.hookLocks.load(), 0u);
#endif
    EXPECT_GT(peaks[2], 0.1f);
    const int silent = silentFrom(peaks);
    EXPECT_GE(silent, 3);
    EXPECT_LE(silent, 3 + 4) << "the loaded state was not heard within four blocks";
    EXPECT_EQ(p_.getCurrentProgram(), 7);
    EXPECT_EQ(p_.getParameterObject(param::outputVolume)->getValue(), 0.0f);
    EXPECT_EQ(p_.getParameterValue(param::outputVolume), 0.0f);
}

// Sees the follow-ups the modules receive, from any thread.
class FollowUpLog final : public gt::ModuleCallObserver
{
  public:
    explicit FollowUpLog(GlimmerhausenTessarynAudioProcessor& p) : p_(p) {}
    void setParameterCalled(ModuleModel& module, int moduleParameter, float) override
    {
        if (&module == &p_.noiseGate() && moduleParameter == 1 && duringApply)
        {
            auto hook = std::exchange(duringApply, nullptr);
            hook();
        }
    }
    void parameterChangedCalled(ModuleModel& module, int moduleParameter) override
    {
        const auto& table = gt::parameterTable();
        if (&module == &p_.noiseGate() && moduleParameter == table[param::gateThr].moduleParameter)
            gateThresholdFollowUps.fetch_add(1);
        if (&module == &p_.getAmpModel(p_.getTargetAmp()) &&
            moduleParameter == table[param::ampGain].moduleParameter)
            ampGainFollowUps.fetch_add(1);
    }
    std::atomic<int> gateThresholdFollowUps{0}, ampGainFollowUps{0};
    std::function<void()> duringApply; // runs once, inside the full push of a bulk change

  private:
    GlimmerhausenTessarynAudioProcessor& p_;
};

TEST_F(BulkChangeInCallback, AutomationDuringAPadDragReachesTheModulesAfterIt)
{
    FollowUpLog log(p_);
    p_.setModuleCallObserver(&log);
    // The pad's gesture: updates off, both axes, one rebuild.
    p_.holdModuleUpdates();
    setParam(p_, param::micAxisA, 0.3f);
    std::thread([&] { setParam(p_, param::ampGain, 0.77f); }).join(); // automation meanwhile
    std::thread([&] { setParam(p_, param::gateThr, 0.4f); }).join();
    setParam(p_, param::micDistanceA, 0.6f);
    EXPECT_EQ(log.ampGainFollowUps.load(), 0); // held while the pad holds updates
    p_.updateCabinet();
    p_.waitForDeferredFollowUps();
    p_.setModuleCallObserver(nullptr);
    EXPECT_EQ(log.ampGainFollowUps.load(), 1);
    EXPECT_EQ(log.gateThresholdFollowUps.load(), 1);
}

TEST_F(BulkChangeInCallback, AutomationDuringAProgramChangeReachesTheModulesAfterIt)
{
    FollowUpLog log(p_);
    log.duringApply = [&]
    {
        std::thread([&] { setParam(p_, param::gateThr, 0.4f); }).join();
        std::thread([&] { setParam(p_, param::ampGain, 0.66f); }).join();
    };
    p_.setModuleCallObserver(&log);
    p_.setCurrentProgram(2);
    p_.waitForDeferredFollowUps();
    p_.setModuleCallObserver(nullptr);
    EXPECT_EQ(log.duringApply, nullptr) << "the hook did not run inside the program change";
    EXPECT_EQ(log.gateThresholdFollowUps.load(), 1);
    EXPECT_EQ(log.ampGainFollowUps.load(), 1);
    EXPECT_FLOAT_EQ(p_.getParameterValue(param::ampGain), 0.66f);
    EXPECT_FLOAT_EQ(p_.programState(2).channels[0].values[param::ampGain].load(), 0.66f);
}
} // namespace
