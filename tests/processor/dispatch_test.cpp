// The change path: every parameter reaches the right module parameter (all three models for the
// amplifier's), the follow-up runs on the right module only, and the editor's flags go up.
#include "processor_fixture.h"

#include "modules/FollowUpThreads.h"
#include "modules/NewAmpIRLoader.h"
#include "modules/NewAmpLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using Refresh = gt::EditorLink::Refresh;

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
        for (auto f : {Refresh::AllControls, Refresh::CabinetA, Refresh::CabinetB, Refresh::CabinetLayout,
                       Refresh::MicrophoneA, Refresh::MicrophoneB, Refresh::IrPath})
            p_.takeRefresh(f);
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
    Amps, // all three models hold the value; only the model the amplifier type picks follows up
    Cab,
    Ir,
    Filter,
    Limiter
};

using Flag = std::optional<Refresh>;
using P = GlimmerhausenTessarynAudioProcessor;

// Where a parameter goes, by the names the processor and the module each give it, and the editor
// flag its follow-up raises. A parameter not listed reaches no module.
struct Route
{
    const char* parameter;
    Target module;
    const char* moduleParameter;
    Flag flag = std::nullopt;
};

const Route kRoutes[] = {
    {"gateOn", Gate, "Bypass"},
    {"gateThr", Gate, "Threshold"},
    {"gateAtt", Gate, "Attack"},
    {"gateDec", Gate, "Decay"},
    {"oversampling", Amps, "Oversampling"},
    {"ampOn", Amps, "OnBypass"},
    {"ampChannel", Amps, "Channel"},
    {"ampGain", Amps, "Gain"},
    {"ampLow", Amps, "Low"},
    {"ampMid", Amps, "Mid"},
    {"ampHigh", Amps, "High"},
    {"ampPresence", Amps, "Presence"},
    {"ampBias", Amps, "Bias"},
    {"ampSag", Amps, "Sag"},
    {"ampMaster", Amps, "Master"},
    {"stereoCabIrOn", Cab, "StereoOn", Refresh::CabinetLayout},
    {"cabOnA", Cab, "CabOnA", Refresh::CabinetA},
    {"cabTypeA", Cab, "CabTypeA", Refresh::CabinetA},
    {"micTypeA", Cab, "MicTypeA", Refresh::MicrophoneA},
    {"micPhaseOnA", Cab, "MicPhaseOnA"},
    {"micAngledOnA", Cab, "MicAngledOnA", Refresh::MicrophoneA},
    {"micAxisA", Cab, "MicAxisA"},
    {"micDistanceA", Cab, "MicDistanceA"},
    {"micPanningA", Cab, "MicPanningA"},
    {"micVolumeA", Cab, "MicVolumeA"},
    {"cabOnB", Cab, "CabOnB", Refresh::CabinetB},
    {"cabTypeB", Cab, "CabTypeB", Refresh::CabinetB},
    {"micTypeB", Cab, "MicTypeB", Refresh::MicrophoneB},
    {"micPhaseOnB", Cab, "MicPhaseOnB"},
    {"micAngledOnB", Cab, "MicAngledOnB", Refresh::MicrophoneB},
    {"micAxisB", Cab, "MicAxisB"},
    {"micDistanceB", Cab, "MicDistanceB"},
    {"micPanningB", Cab, "MicPanningB"},
    {"micVolumeB", Cab, "MicVolumeB"},
    {"micMixAB", Cab, "MicMixAB"},
    {"autoIrResampleOn", Ir, "autoResampleOn"},
    {"outputFilterOn", Filter, "Bypass"},
    {"outputHighpass", Filter, "HpFrequency"},
    {"outputLowpass", Filter, "LpFrequency"},
    {"limiterOn", Limiter, "onBypass"},
};

const Route* routeOf(const juce::String& parameter)
{
    for (const Route& r : kRoutes)
        if (parameter == r.parameter)
            return &r;
    return nullptr;
}

// How many parameters the module names (0 to the first index without a name).
int namedParameters(ModuleModel& module)
{
    int n = 0;
    while (*module.getParameterName(n) != '\0')
        ++n;
    return n;
}

// The value the module holds for a parameter. The impulse-response loader and the limiter keep their
// one switch outside a parameter array: a flag of its own, the crossfade's request.
float heldValue(ModuleModel& module, int index)
{
    if (auto* loader = dynamic_cast<NewAmpIRLoader*>(&module))
        return index == NewAmpIRLoader::AutoResampleOn && loader->isAutoResampleOn() ? 1.0f : 0.0f;
    if (auto* limiter = dynamic_cast<NewAmpLimiter*>(&module))
        return index == NewAmpLimiter::OnBypass && limiter->getCrossfade().getRequestedOn() ? 1.0f : 0.0f;
    return module.getParameter(index);
}

// The module's parameter of that name: exactly one, or -1.
int moduleParameterNamed(ModuleModel& module, const char* name)
{
    int found = -1;
    for (int i = 0; i < namedParameters(module); ++i)
        if (std::strcmp(module.getParameterName(i), name) == 0)
        {
            EXPECT_EQ(found, -1) << "two parameters named " << name;
            found = i;
        }
    return found;
}

// Every value every module holds, module by module.
std::vector<std::vector<float>> moduleValues(const std::vector<ModuleModel*>& modules)
{
    std::vector<std::vector<float>> values;
    for (ModuleModel* m : modules)
    {
        values.emplace_back();
        for (int i = 0; i < namedParameters(*m); ++i)
            values.back().push_back(heldValue(*m, i));
    }
    return values;
}

// Each parameter, found by its name, is changed as a host changes it; afterwards exactly the module
// parameter of its route holds the new value (the module's own name for it is what the route says)
// and no other value of any module moved, the follow-up reaches that module parameter once, and the
// editor flag of the route, and no other, goes up. A route sent to another module, or to another
// parameter of the same module, moves a value the route does not name.
TEST_F(Dispatch, EveryParameterReachesTheModuleParameterOfItsName)
{
    const std::vector<ModuleModel*> all = {
        &p_.noiseGate(),    amp(0),       amp(1), amp(2), &p_.cabinet(), &p_.irLoader(),
        &p_.outputFilter(), &p_.limiter()};
    // For the messages.
    const char* const labels[] = {"noise gate", "amp A",     "amp B",         "amp C",
                                  "cabinet",    "IR loader", "output filter", "limiter"};
    auto labelOf = [&](ModuleModel* m)
    {
        const auto k = static_cast<size_t>(std::find(all.begin(), all.end(), m) - all.begin());
        return k < all.size() ? labels[k] : "another module";
    };
    const std::vector<std::vector<ModuleModel*>> modulesOf = {{},
                                                              {&p_.noiseGate()},
                                                              {amp(0), amp(1), amp(2)},
                                                              {&p_.cabinet()},
                                                              {&p_.irLoader()},
                                                              {&p_.outputFilter()},
                                                              {&p_.limiter()}};
    const Refresh allFlags[] = {Refresh::CabinetA, Refresh::CabinetB, Refresh::CabinetLayout,
                                Refresh::MicrophoneA, Refresh::MicrophoneB};
    // The amplifier type, by its name: its choice picks the model that follows up.
    juce::AudioParameterChoice* ampType = nullptr;
    for (auto* object : p_.getParameters())
        if (object->getName(100) == "ampType")
            ampType = dynamic_cast<juce::AudioParameterChoice*>(object);
    ASSERT_NE(ampType, nullptr);

    int routed = 0;
    for (auto* object : p_.getParameters())
    {
        const juce::String name = object->getName(100);
        SCOPED_TRACE(name.toStdString());
        const Route* route = routeOf(name);
        const Route none{"", None, ""};
        const Route& r = route != nullptr ? *route : none;
        routed += route != nullptr ? 1 : 0;

        const auto before = moduleValues(all);
        rec_.clear();
        clearFlags();
        // A value distinct from the current one for every kind.
        const float v = object->getValue() > 0.5f ? 0.0f : 1.0f;
        object->setValueNotifyingHost(v);
        // The microphone axes arrive folded, as the distance from the centre: both ends give 1.
        const float expected = name.startsWith("micAxis") ? 1.0f : v;

        EXPECT_EQ(p_.getParameterValue(object->getParameterIndex()), v); // what plays and is saved
        EXPECT_TRUE(p_.isRefreshRequested(Refresh::AllControls) || name == "inputChannel");
        auto after = moduleValues(all);
        for (ModuleModel* m : modulesOf[static_cast<size_t>(r.module)])
        {
            const int i = moduleParameterNamed(*m, r.moduleParameter);
            ASSERT_GE(i, 0) << labelOf(m) << " has no parameter " << r.moduleParameter;
            EXPECT_EQ(heldValue(*m, i), expected) << labelOf(m) << " " << r.moduleParameter;
            const auto k = static_cast<size_t>(std::find(all.begin(), all.end(), m) - all.begin());
            after[k][static_cast<size_t>(i)] = before[k][static_cast<size_t>(i)];
        }
        for (size_t k = 0; k < all.size(); ++k)
            EXPECT_EQ(after[k], before[k]) << "another value of the " << labels[k] << " moved";

        const std::vector<Call> followUps = rec_.followUpsSoFar();
        if (r.module == None)
        {
            EXPECT_TRUE(followUps.empty());
        }
        else
        {
            ModuleModel* m =
                r.module == Amps ? amp(ampType->getIndex()) : modulesOf[static_cast<size_t>(r.module)][0];
            ASSERT_EQ(followUps.size(), 1u);
            EXPECT_EQ(followUps[0].module, m) << "the follow-up went to the " << labelOf(followUps[0].module);
            EXPECT_EQ(followUps[0].parameter, moduleParameterNamed(*m, r.moduleParameter));
        }
        for (auto flag : allFlags)
            EXPECT_EQ(p_.isRefreshRequested(flag), r.flag == flag);
    }
    EXPECT_EQ(routed, static_cast<int>(std::size(kRoutes))) << "a route names no parameter of the processor";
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
    p_.takeRefresh(Refresh::AllControls);
    setChoice(p_, param::inputChannel, 1);
    EXPECT_FALSE(p_.isRefreshRequested(Refresh::AllControls));
    p_.requestRefresh(Refresh::AllControls);
    setChoice(p_, param::inputChannel, 3);
    EXPECT_TRUE(p_.isRefreshRequested(Refresh::AllControls));
    EXPECT_EQ(p_.getParameterValue(param::inputChannel), 1.0f);
    p_.takeRefresh(Refresh::AllControls);
    p_.setStaticParameterLocked("inputChannel", false);
    setChoice(p_, param::inputChannel, 2);
    EXPECT_TRUE(p_.isRefreshRequested(Refresh::AllControls));
}

TEST_F(Dispatch, FollowUpsWaitWhileModuleUpdatesAreOff)
{
    p_.holdModuleUpdates();
    setParam(p_, param::cabOnA, 0.0f);
    EXPECT_EQ(rec_.sets.size(), 1u);
    EXPECT_TRUE(rec_.followUps.empty());
    EXPECT_FALSE(p_.isRefreshRequested(Refresh::CabinetA));
    p_.updateCabinet();
    EXPECT_TRUE(p_.areModuleUpdatesEnabled());
}

// The microphone pad holds module updates off while it sets both axes, so the cabinet is rebuilt
// once, after both. A bulk change the worker finishes meanwhile leaves them off: the pad's second
// axis waits like its first (the worker used to switch updates on after every bulk change).
TEST_F(Dispatch, ABulkChangeEndingDuringAPadMoveLeavesTheFollowUpsToThePad)
{
    p_.holdModuleUpdates(); // the pad's gesture
    setParam(p_, param::micAxisA, 0.3f);
    std::thread host([this] { p_.setCurrentProgram(1); });
    host.join();
    p_.waitForDeferredFollowUps(); // the worker has applied the program
    rec_.clear();
    setParam(p_, param::micAxisA + 1, 0.7f);
    EXPECT_EQ(rec_.followUpCount(), 0u) << "the second axis rebuilt the cabinet before the pad ended";
    EXPECT_FALSE(p_.areModuleUpdatesEnabled());
    p_.updateCabinet();
    EXPECT_TRUE(p_.areModuleUpdatesEnabled());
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
        EXPECT_TRUE(p_.isRefreshRequested(Refresh::CabinetA));
    }
}

TEST_F(Dispatch, TextParameterStoresAndRefusesOverlongPaths)
{
    p_.setTextParameter(0, "/tmp/cab.wav");
    EXPECT_EQ(p_.getTextParameter(0), "/tmp/cab.wav");
    EXPECT_EQ(p_.irLoader().getTextParameter(0), "/tmp/cab.wav");
    EXPECT_TRUE(p_.isRefreshRequested(Refresh::IrPath));
    p_.setTextParameter(0, juce::String::repeatedString("a", 260));
    EXPECT_EQ(p_.getTextParameter(0), "/tmp/cab.wav");
}
} // namespace
