// The change path: every parameter reaches the right module parameter (all three models for the
// amplifier's), the follow-up runs on the right module only, and the editor's flags go up.
#include "processor_fixture.h"

#include "modules/FollowUpThreads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using gt::test::setChoice;
using gt::test::setParam;
namespace param = gt::param;

struct Call
{
    ModuleModel* module;
    int parameter;
    float value; // NaN for a follow-up
    std::thread::id thread;
};

class Recorder final : public gt::ModuleCallObserver
{
  public:
    // The worker thread may report follow-ups; the test reads them once they are there.
    void setParameterCalled(ModuleModel& m, int p, float v) override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        sets.push_back({&m, p, v, std::this_thread::get_id()});
    }
    void parameterChangedCalled(ModuleModel& m, int p) override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        followUps.push_back({&m, p, std::numeric_limits<float>::quiet_NaN(), std::this_thread::get_id()});
    }
    void clear()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        sets.clear();
        followUps.clear();
    }
    size_t followUpCount()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return followUps.size();
    }
    std::vector<Call> followUpsSoFar()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return followUps;
    }
    std::mutex mutex;
    std::vector<Call> sets, followUps;
};

class Dispatch : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        p_.prepareToPlay(48000.0, 512);
        p_.setModuleCallObserver(&rec_);
        clearFlags();
    }
    void TearDown() override { p_.setModuleCallObserver(nullptr); }
    void clearFlags()
    {
        for (auto* f :
             {&p_.refreshAllControls_, &p_.refreshCabinetA_, &p_.refreshCabinetB_, &p_.refreshCabinetLayout_,
              &p_.refreshMicrophoneA_, &p_.refreshMicrophoneB_, &p_.refreshIrPath_})
            f->store(false);
    }
    ModuleModel* amp(int n) { return &p_.getAmpModel(n); }

    juce::ScopedJuceInitialiser_GUI juce_;
    GlimmerhausenTessarynAudioProcessor p_;
    Recorder rec_;
};

enum Target
{
    None,
    Gate,
    Amps,
    Cab,
    Ir,
    Filter,
    Limiter
};

struct Case
{
    int index;
    Target module;
    int moduleParameter;
    std::atomic<bool> GlimmerhausenTessarynAudioProcessor::*flag; // raised by the follow-up, or nullptr
};

TEST_F(Dispatch, EveryParameterReachesItsModuleParameterAndFollowUp)
{
    using P = GlimmerhausenTessarynAudioProcessor;
    const std::vector<Case> cases = {
        {0, None, -1, nullptr},
        {1, None, -1, nullptr},
        {2, None, -1, nullptr},
        {3, Gate, 0, nullptr},
        {4, Gate, 2, nullptr},
        {5, Gate, 3, nullptr},
        {6, Gate, 4, nullptr},
        {7, Amps, 10, nullptr},
        {8, Amps, 0, nullptr},
        {10, Amps, 1, nullptr},
        {11, Amps, 2, nullptr},
        {12, Amps, 3, nullptr},
        {13, Amps, 4, nullptr},
        {14, Amps, 5, nullptr},
        {15, Amps, 6, nullptr},
        {16, Amps, 7, nullptr},
        {17, Amps, 8, nullptr},
        {18, Amps, 9, nullptr},
        {19, Cab, 1, &P::refreshCabinetLayout_},
        {20, Cab, 2, &P::refreshCabinetA_},
        {21, Cab, 3, &P::refreshCabinetA_},
        {22, Cab, 4, &P::refreshMicrophoneA_},
        {23, Cab, 5, nullptr},
        {24, Cab, 6, &P::refreshMicrophoneA_},
        {25, Cab, 7, nullptr},
        {26, Cab, 8, nullptr},
        {27, Cab, 9, nullptr},
        {28, Cab, 10, nullptr},
        {29, Cab, 11, &P::refreshCabinetB_},
        {30, Cab, 12, &P::refreshCabinetB_},
        {31, Cab, 13, &P::refreshMicrophoneB_},
        {32, Cab, 14, nullptr},
        {33, Cab, 15, &P::refreshMicrophoneB_},
        {34, Cab, 16, nullptr},
        {35, Cab, 17, nullptr},
        {36, Cab, 18, nullptr},
        {37, Cab, 19, nullptr},
        {38, Cab, 20, nullptr},
        {39, Ir, 0, nullptr},
        {40, Filter, 0, nullptr},
        {41, Filter, 1, nullptr},
        {42, Filter, 2, nullptr},
        {43, None, -1, nullptr},
        {44, Limiter, 0, nullptr},
    };
    std::atomic<bool> P::*const allFlags[] = {&P::refreshCabinetA_, &P::refreshCabinetB_,
                                              &P::refreshCabinetLayout_, &P::refreshMicrophoneA_,
                                              &P::refreshMicrophoneB_};
    ModuleModel* modules[] = {nullptr,        &p_.noiseGate(),    nullptr,      &p_.cabinet(),
                              &p_.irLoader(), &p_.outputFilter(), &p_.limiter()};
    const int target = p_.getTargetAmp();
    ASSERT_EQ(target, 1); // "B"

    for (const Case& c : cases)
    {
        SCOPED_TRACE(p_.getParameterRecordName(c.index).toStdString());
        rec_.clear();
        clearFlags();
        auto* object = p_.getParameterObject(c.index);
        // A value distinct from the current one for every kind.
        const float v = object->getValue() > 0.5f ? 0.0f : 1.0f;
        object->setValueNotifyingHost(v);

        EXPECT_EQ(p_.getParameterValue(c.index), v);
        EXPECT_TRUE(p_.refreshAllControls_.load() || c.index == param::inputChannel);
        if (c.module == None)
        {
            EXPECT_TRUE(rec_.sets.empty());
            EXPECT_TRUE(rec_.followUps.empty());
            continue;
        }
        if (c.module == Amps)
        {
            ASSERT_EQ(rec_.sets.size(), 3u);
            for (int m = 0; m < 3; ++m)
            {
                EXPECT_EQ(rec_.sets[static_cast<size_t>(m)].module, amp(m));
                EXPECT_EQ(rec_.sets[static_cast<size_t>(m)].parameter, c.moduleParameter);
                EXPECT_EQ(rec_.sets[static_cast<size_t>(m)].value, v);
            }
            ASSERT_EQ(rec_.followUps.size(), 1u);
            EXPECT_EQ(rec_.followUps[0].module, amp(target));
        }
        else
        {
            ModuleModel* m = modules[c.module];
            ASSERT_EQ(rec_.sets.size(), 1u);
            EXPECT_EQ(rec_.sets[0].module, m);
            EXPECT_EQ(rec_.sets[0].parameter, c.moduleParameter);
            // The microphone axes arrive folded: both ends give 1.
            EXPECT_EQ(rec_.sets[0].value,
                      (c.index == param::micAxisA || c.index == param::micAxisB) ? 1.0f : v);
            ASSERT_EQ(rec_.followUps.size(), 1u);
            EXPECT_EQ(rec_.followUps[0].module, m);
        }
        EXPECT_EQ(rec_.followUps[0].parameter, c.moduleParameter);
        for (auto flag : allFlags)
            EXPECT_EQ((p_.*flag).load(), flag == c.flag);
    }
}

TEST_F(Dispatch, MicrophoneAxisFoldsToDistanceFromCentre)
{
    const struct
    {
        float in, out;
    } cases[] = {{0.5f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {0.77551f, 0.55102f}, {0.25f, 0.5f}};
    for (int index : {param::micAxisA, param::micAxisB})
        for (auto c : cases)
        {
            rec_.clear();
            setParam(p_, index, c.in);
            ASSERT_EQ(rec_.sets.size(), 1u);
            EXPECT_NEAR(rec_.sets[0].value, c.out, 2e-5f) << c.in;
            EXPECT_EQ(p_.cabinet().getParameter(index == param::micAxisA ? 7 : 16), rec_.sets[0].value);
        }
}

TEST_F(Dispatch, SwitchesSnapAndNonFiniteValuesAreRefused)
{
    setParam(p_, param::gateOn, 0.3f);
    EXPECT_EQ(p_.getParameterValue(param::gateOn), 0.0f);
    EXPECT_EQ(rec_.sets.back().value, 0.0f);
    setParam(p_, param::gateOn, 0.7f);
    EXPECT_EQ(p_.getParameterValue(param::gateOn), 1.0f);
    EXPECT_EQ(rec_.sets.back().value, 1.0f);

    rec_.clear();
    const float before = p_.getParameterValue(param::ampGain);
    p_.dispatchParameterChange(param::ampGain, std::numeric_limits<float>::quiet_NaN());
    p_.dispatchParameterChange(param::ampGain, std::numeric_limits<float>::infinity());
    EXPECT_TRUE(rec_.sets.empty());
    EXPECT_EQ(p_.getParameterValue(param::ampGain), before);
    p_.dispatchParameterChange(param::ampGain, 7.0f);
    EXPECT_EQ(p_.getParameterValue(param::ampGain), 1.0f);
    p_.dispatchParameterChange(99, 0.5f); // ignored
}

TEST_F(Dispatch, AmplifierSwitchResetsOnlyTheIncomingModelAndFollowUpsGoToTheTarget)
{
    setChoice(p_, param::ampType, 2); // B -> C
    EXPECT_EQ(p_.getTargetAmp(), 1);  // adopted by the audio thread at the next block
    juce::AudioBuffer<float> buffer(2, 256);
    buffer.clear();
    gt::test::processElsewhere(p_, buffer);
    EXPECT_TRUE(p_.isAmpFadeActive());
    EXPECT_EQ(p_.getActiveAmp(), 1);
    EXPECT_EQ(p_.getTargetAmp(), 2);

    rec_.clear();
    setParam(p_, param::ampGain, 0.3f); // all three receive it, only the target model follows up
    ASSERT_EQ(rec_.followUps.size(), 1u);
    EXPECT_EQ(rec_.followUps[0].module, amp(2));

    setChoice(p_, param::ampType, 0); // A during the fade: fades from B to A, C drops out
    gt::test::processElsewhere(p_, buffer);
    EXPECT_EQ(p_.getActiveAmp(), 1);
    EXPECT_EQ(p_.getTargetAmp(), 0);
    for (int i = 0; i < 3; ++i) // 1024 samples in: halfway from B to A
        gt::test::processElsewhere(p_, buffer);

    setChoice(p_, param::ampType, 1); // back to B while it still fades out: the fade reverses
    int blocks = 0;
    do
    {
        gt::test::processElsewhere(p_, buffer);
        ++blocks;
        if (blocks == 1)
        {
            EXPECT_EQ(p_.getActiveAmp(), 0);
            EXPECT_EQ(p_.getTargetAmp(), 1);
        }
    } while (p_.isAmpFadeActive() && blocks < 100);
    EXPECT_EQ(blocks, 4); // the remaining half: 1024 samples
    EXPECT_EQ(p_.getActiveAmp(), 1);
}

// A locked input channel raises no refresh, and never clears one another change has raised (the
// editor would then miss that change).
TEST_F(Dispatch, LockedInputChannelRaisesNoRefreshAndKeepsOneRaisedUnlessUnlocked)
{
    p_.refreshAllControls_.store(false);
    setChoice(p_, param::inputChannel, 1);
    EXPECT_FALSE(p_.refreshAllControls_.load());
    p_.refreshAllControls_.store(true);
    setChoice(p_, param::inputChannel, 3);
    EXPECT_TRUE(p_.refreshAllControls_.load());
    EXPECT_EQ(p_.getParameterValue(param::inputChannel), 1.0f);
    p_.refreshAllControls_.store(false);
    p_.setStaticParameterLocked("inputChannel", false);
    setChoice(p_, param::inputChannel, 2);
    EXPECT_TRUE(p_.refreshAllControls_.load());
}

TEST_F(Dispatch, FollowUpsWaitWhileModuleUpdatesAreOff)
{
    p_.moduleUpdatesEnabled_.store(false);
    setParam(p_, param::cabOnA, 0.0f);
    EXPECT_EQ(rec_.sets.size(), 1u);
    EXPECT_TRUE(rec_.followUps.empty());
    EXPECT_FALSE(p_.refreshCabinetA_.load());
    p_.updateCabinet();
    EXPECT_TRUE(p_.moduleUpdatesEnabled_.load());
}

// The microphone pad holds module updates off while it sets both axes, so the cabinet is rebuilt
// once, after both. A bulk change the worker finishes meanwhile leaves them off: the pad's second
// axis waits like its first (the worker used to switch updates on after every bulk change).
TEST_F(Dispatch, ABulkChangeEndingDuringAPadMoveLeavesTheFollowUpsToThePad)
{
    p_.moduleUpdatesEnabled_.store(false); // the pad's gesture
    setParam(p_, param::micAxisA, 0.3f);
    std::thread host([this] { p_.setCurrentProgram(1); });
    host.join();
    p_.waitForDeferredFollowUps(); // the worker has applied the program
    rec_.clear();
    setParam(p_, param::micAxisA + 1, 0.7f);
    EXPECT_EQ(rec_.followUpCount(), 0u) << "the second axis rebuilt the cabinet before the pad ended";
    EXPECT_FALSE(p_.moduleUpdatesEnabled_.load());
    p_.updateCabinet();
    EXPECT_TRUE(p_.moduleUpdatesEnabled_.load());
}

// The follow-up runs on the thread that made the change only if that is the message thread or a
// thread marked for it; from any other thread (one that runs the blocks, or one that never ran a
// block, as the VST3 wrapper's automation before the first block) it goes to the worker.
TEST_F(Dispatch, FollowUpsRunInlineOnlyOnTheMessageThreadOrAMarkedThread)
{
    enum Caller
    {
        MessageThreadThatRanABlock,
        ThreadThatRunsTheBlocks,
        ThreadThatNeverRanABlock,
        MarkedThread,
    };
    struct Case
    {
        const char* name;
        Caller caller;
        bool inlineExpected;
    };
    static constexpr Case cases[] = {
        {"message thread after a block", MessageThreadThatRanABlock, true},
        {"audio thread", ThreadThatRunsTheBlocks, false},
        {"thread before any block", ThreadThatNeverRanABlock, false},
        {"marked thread", MarkedThread, true},
    };
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    float value = 0.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        buffer.clear();
        p_.waitForDeferredFollowUps();
        rec_.clear();
        clearFlags();
        value = value > 0.5f ? 0.0f : 1.0f;
        std::thread::id caller;
        std::vector<Call> followUpsOnReturn;
        auto change = [&]
        {
            caller = std::this_thread::get_id();
            setParam(p_, param::cabTypeA, value);
            followUpsOnReturn = rec_.followUpsSoFar();
        };
        switch (c.caller)
        {
        case MessageThreadThatRanABlock:
            p_.processBlock(buffer, midi);
            change();
            break;
        case ThreadThatRunsTheBlocks:
            std::thread(
                [&]
                {
                    p_.processBlock(buffer, midi);
                    change();
                    p_.processBlock(buffer, midi);
                })
                .join();
            break;
        case ThreadThatNeverRanABlock:
            std::thread(change).join();
            break;
        case MarkedThread:
            std::thread(
                [&]
                {
                    const gt::InlineFollowUpScope mark;
                    change();
                })
                .join();
            break;
        }
        ASSERT_EQ(rec_.sets.size(), 1u); // the value arrives at once, on the caller's thread
        EXPECT_EQ(rec_.sets[0].thread, caller);
        if (c.inlineExpected)
        {
            ASSERT_EQ(followUpsOnReturn.size(), 1u);
        }
        p_.waitForDeferredFollowUps();
        const std::vector<Call> followUps = rec_.followUpsSoFar();
        ASSERT_EQ(followUps.size(), 1u);
        EXPECT_EQ(followUps[0].module, &p_.cabinet());
        EXPECT_EQ(followUps[0].thread == caller, c.inlineExpected);
        EXPECT_TRUE(p_.refreshCabinetA_.load());
    }
}

TEST_F(Dispatch, TextParameterStoresAndRefusesOverlongPaths)
{
    p_.setTextParameter(0, "/tmp/cab.wav");
    EXPECT_EQ(p_.getTextParameter(0), "/tmp/cab.wav");
    EXPECT_EQ(p_.irLoader().getTextParameter(0), "/tmp/cab.wav");
    EXPECT_TRUE(p_.refreshIrPath_.load());
    p_.setTextParameter(0, juce::String::repeatedString("a", 260));
    EXPECT_EQ(p_.getTextParameter(0), "/tmp/cab.wav");
}
} // namespace
