// test-labels: tsan
// Program changes and parameter changes from the message thread, a host thread and the audio thread.
// Interleaved in scripted orders and in a seeded random walk (the seed is printed when a walk fails):
// afterwards what the host was told, the live values and an instance restored from the saved state
// agree. And all at once under ThreadSanitizer: program changes, state loads, automation, pad moves
// and the getters the editor uses, from a host thread, an audio thread and the message thread.
#include "hooked_processor.h"
#include "processor_fixture.h"
#include "support/message_loop.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

using Refresh = gt::EditorLink::Refresh;

namespace
{
namespace param = gt::param;
using gt::test::setParam;

// ThreadSanitizer runs these several times slower: fewer walks and rounds there, enough for it to
// see every pair of threads meet.
#if defined(GT_SANITIZER_THREAD)
constexpr unsigned kWalkSeeds = 5;
constexpr int kLeastHostRounds = 20;
constexpr int kLeastAudioBlocks = 80;
#else
constexpr unsigned kWalkSeeds = 20;
constexpr int kLeastHostRounds = 50;
constexpr int kLeastAudioBlocks = 200;
#endif

using gt::test::HookedProcessor;

// The last value the host was told of, per parameter (what a host shows).
class HostView final : public juce::AudioProcessorListener
{
  public:
    explicit HostView(juce::AudioProcessor& p)
    {
        for (auto* q : p.getParameters())
            if (q->getParameterIndex() < gt::kNumParameters)
                shown[static_cast<size_t>(q->getParameterIndex())].store(q->getValue());
    }
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        if (index >= 0 && index < gt::kNumParameters)
            shown[static_cast<size_t>(index)].store(value);
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    std::array<std::atomic<float>, gt::kNumParameters> shown{};
};

// A thread that runs the jobs it is given one at a time; run() returns once the job is done.
class StepThread
{
  public:
    StepThread()
    {
        thread_ = std::thread([this] { loop(); });
    }
    ~StepThread()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    void run(std::function<void()> job)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        job_ = std::move(job);
        changed_.notify_all();
        changed_.wait(lock, [this] { return job_ == nullptr; });
    }

  private:
    void loop()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;)
        {
            changed_.wait(lock, [this] { return stop_ || job_ != nullptr; });
            if (stop_)
                return;
            auto job = job_;
            lock.unlock();
            job();
            lock.lock();
            job_ = nullptr;
            changed_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
    bool stop_ = false;
    std::thread thread_;
};

enum class Where
{
    Message,
    Host,
    Audio
};

struct Step
{
    Where where;
    int program; // -1: a parameter change
    int index;
    float value;
};

class ProgramThreads : public ::testing::Test
{
  protected:
    static constexpr int kBlock = 128;

    void SetUp() override
    {
        p_.setPlayConfigDetails(2, 2, 48000.0, kBlock);
        p_.prepareToPlay(48000.0, kBlock);
        // The input channel is locked, and a program switch and a channel switch treat it
        // differently by design: left unlocked here, every parameter follows the same rule.
        p_.setStaticParameterLocked("inputChannel", false);
    }

    void block()
    {
        juce::AudioBuffer<float> b(2, kBlock);
        gt::test::fillSine(b);
        juce::MidiBuffer midi;
        p_.processBlock(b, midi);
    }

    void perform(const Step& s)
    {
        auto change = [this, s]
        {
            if (s.program >= 0)
                p_.setCurrentProgram(s.program);
            else
                setParam(p_, s.index, s.value);
        };
        switch (s.where)
        {
        case Where::Message:
            change();
            block();
            break;
        case Where::Host:
            host_.run(change);
            audio_.run([this] { block(); });
            break;
        case Where::Audio:
        {
            std::function<void()> inside = change;
            audio_.run(
                [this, &inside]
                {
                    p_.hook.store(&inside);
                    block();
                });
            break;
        }
        }
    }

    ::testing::AssertionResult walk(const std::vector<Step>& steps)
    {
        for (const auto& s : steps)
        {
            perform(s);
            gt::test::pumpFor(0);
        }
        // Settled: the worker has done what it was handed, and the message loop has run.
        p_.waitForDeferredFollowUps();
        gt::test::pumpFor(10);
        p_.waitForDeferredFollowUps();

        juce::MemoryBlock state;
        p_.getStateInformation(state);
        GlimmerhausenTessarynAudioProcessor restored;
        restored.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        juce::String report;
        int differences = 0;
        for (int i = 0; i < gt::kNumParameters; ++i)
        {
            // The host shows a value as its text: a choice or switch told 0.37 shows what it snaps to.
            auto* q = p_.getParameterObject(i);
            const float object = q->getValue();
            const juce::String told = q->getText(view_.shown[static_cast<size_t>(i)].load(), 100);
            const float live = p_.getParameterValue(i);
            const float saved = restored.getParameterObject(i)->getValue();
            const float tolerance = 2.0e-5f;
            const bool continuous =
                gt::parameterTable()[static_cast<size_t>(i)].kind == gt::ParameterKind::Continuous;
            const bool liveAgrees = continuous ? std::abs(object - live) <= tolerance
                                               : q->getText(live, 100) == q->getText(object, 100);
            if (told != q->getText(object, 100) || !liveAgrees || std::abs(object - saved) > tolerance)
            {
                ++differences;
                report << "\n  " << p_.getParameterRecordName(i) << ": parameter " << q->getText(object, 100)
                       << " (" << object << "), host told " << told << ", live " << live << ", restored "
                       << saved;
            }
        }
        if (restored.getCurrentProgram() != p_.getCurrentProgram())
        {
            ++differences;
            report << "\n  program " << p_.getCurrentProgram() << ", restored "
                   << restored.getCurrentProgram();
        }
        if (differences == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << differences << " differ:" << report;
    }

    static std::vector<Step> randomSteps(unsigned seed)
    {
        std::mt19937 rng(seed);
        std::vector<Step> steps;
        for (int k = 0; k < 24; ++k)
        {
            const auto where = static_cast<Where>(rng() % 3);
            if (rng() % 3 == 0)
                steps.push_back({where, static_cast<int>(rng() % gt::kNumPrograms), 0, 0.0f});
            else
                steps.push_back({where, -1, static_cast<int>(rng() % gt::kNumParameters),
                                 static_cast<float>(rng() % 1001) / 1000.0f});
        }
        return steps;
    }

    juce::ScopedJuceInitialiser_GUI juce_;
    HookedProcessor p_;
    HostView view_{p_};
    StepThread host_, audio_;
};

TEST_F(ProgramThreads, ScriptedOrdersAgreeAfterwards)
{
    p_.addListener(&view_);
    using W = Where;
    const std::vector<std::vector<Step>> orders = {
        // A program on the host thread, then parameters on the audio thread.
        {{W::Host, 3, 0, 0}, {W::Audio, -1, param::ampGain, 0.21f}, {W::Audio, -1, param::limiterOn, 1.0f}},
        // A program from inside the callback, then parameters on the host thread.
        {{W::Audio, 5, 0, 0}, {W::Host, -1, param::onBypass, 0.0f}, {W::Host, -1, param::micAxisA, 0.1f}},
        // Programs on three threads in a row with parameters between them.
        {{W::Message, 2, 0, 0},
         {W::Host, -1, param::ampChannel, 0.0f},
         {W::Audio, 7, 0, 0},
         {W::Message, -1, param::outputVolume, 0.3f},
         {W::Host, 2, 0, 0}},
        // Parameters, a program, the same parameters again.
        {{W::Audio, -1, param::gateOn, 1.0f}, {W::Host, 4, 0, 0}, {W::Audio, -1, param::gateOn, 0.0f}},
    };
    for (size_t k = 0; k < orders.size(); ++k)
        EXPECT_TRUE(walk(orders[k])) << "order " << k;
    p_.removeListener(&view_);
}

TEST_F(ProgramThreads, SeededRandomWalksAgreeAfterwards)
{
    p_.addListener(&view_);
    const unsigned first = 9101;
    for (unsigned seed = first; seed < first + kWalkSeeds; ++seed)
        EXPECT_TRUE(walk(randomSteps(seed))) << "seed " << seed;
    p_.removeListener(&view_);
}

// What JUCE's VST3 controller does with a value the plug-in tells it on the message thread while the
// host is not playing: it sets the parameter to that value (unless the parameter holds it already),
// and the plug-in hears of that only through its own listener call, from inside the notice. Here a
// host thread has changed the parameter first, after the record read the value it tells, so the
// controller puts the record's older value back. (The host thread's change is its value and the
// processor's listener call: the notice holds the parameter's listener lock meanwhile, so the
// parameter's own notice of it would come only afterwards.)
class EchoingController final : public juce::AudioProcessorListener
{
  public:
    EchoingController(juce::AudioProcessor& p, int index, float hostValue, StepThread& hostThread)
        : p_(p), index_(index), hostValue_(hostValue), host_(hostThread)
    {
    }
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        if (index != index_ || echoing_)
            return;
        auto* q = p_.getParameters()[index];
        if (!hostChanged_)
        {
            hostChanged_ = true;
            auto& processorListener = dynamic_cast<juce::AudioProcessorParameter::Listener&>(p_);
            host_.run(
                [q, &processorListener, this]
                {
                    q->setValue(hostValue_);
                    processorListener.parameterValueChanged(index_, hostValue_);
                });
        }
        if (q->getValue() != value)
        {
            echoing_ = true;
            q->setValueNotifyingHost(value);
            echoing_ = false;
            ++echoes;
        }
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    int echoes = 0;

  private:
    juce::AudioProcessor& p_;
    const int index_;
    const float hostValue_;
    StepThread& host_;
    bool hostChanged_ = false;
    bool echoing_ = false;
};

// A program picked on the message thread while a host thread sets one of its parameters, and the
// controller sets that parameter back to the value the record told it: the live channel, and so a
// saved state, hold what the parameter holds afterwards (they kept the host thread's value, while the
// parameter and the host showed the program's).
TEST_F(ProgramThreads, ValueSetBackInsideARecordsNoticeReachesTheLiveChannel)
{
    struct Case
    {
        int index;
        float hostValue;
    };
    const Case cases[] = {{param::ampGain, 0.48f}, {param::limiterOn, 1.0f}, {param::cabTypeA, 0.75f}};
    for (const auto& c : cases)
    {
        // Program 4 holds the default, the host thread sets something else.
        EchoingController controller(p_, c.index, c.hostValue, host_);
        p_.setCurrentProgram(0);
        p_.addListener(&controller);
        p_.setCurrentProgram(4);
        p_.removeListener(&controller);
        p_.waitForDeferredFollowUps();
        const char* name = gt::parameterTable()[static_cast<size_t>(c.index)].name;
        ASSERT_EQ(controller.echoes, 1) << name << ": the host thread's change was not set back";
        const float object = p_.getParameterObject(c.index)->getValue();
        EXPECT_NEAR(p_.getParameterValue(c.index), object, 2.0e-5f) << name;
        juce::MemoryBlock state;
        p_.getStateInformation(state);
        GlimmerhausenTessarynAudioProcessor restored;
        restored.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        EXPECT_NEAR(restored.getParameterObject(c.index)->getValue(), object, 2.0e-5f) << name;
    }
}

// Everything at once. ThreadSanitizer reports any data race; afterwards the live channel holds what
// the parameters hold.
TEST_F(ProgramThreads, HostAudioAndMessageThreadsAtOnce)
{
    juce::MemoryBlock states[2];
    {
        GlimmerhausenTessarynAudioProcessor other;
        other.setCurrentProgram(6);
        setParam(other, param::ampGain, 0.1f);
        other.setCurrentPresetPath("Lead/Other.vtsp");
        other.getStateInformation(states[0]);
        other.setCurrentProgram(1);
        other.setCurrentIrPath("/tmp/some-response.wav");
        other.getStateInformation(states[1]);
    }
    std::atomic<bool> stop{false};
    std::atomic<int> hostRounds{0}, audioBlocks{0};
    std::thread host(
        [&]
        {
            std::mt19937 rng(11);
            while (!stop.load())
            {
                switch (rng() % 4)
                {
                case 0:
                    p_.setCurrentProgram(static_cast<int>(rng() % gt::kNumPrograms));
                    break;
                case 1:
                {
                    const auto& s = states[rng() % 2];
                    p_.setStateInformation(s.getData(), static_cast<int>(s.getSize()));
                    break;
                }
                case 2:
                {
                    juce::MemoryBlock saved;
                    p_.getStateInformation(saved);
                    (void)p_.getProgramName(static_cast<int>(rng() % gt::kNumPrograms));
                    break;
                }
                default:
                    setParam(p_, static_cast<int>(rng() % gt::kNumParameters),
                             static_cast<float>(rng() % 1001) / 1000.0f);
                }
                hostRounds.fetch_add(1);
            }
        });
    std::function<void()> programInside = [this] { p_.setCurrentProgram(3); };
    std::function<void()> stateInside = [this, &states]
    { p_.setStateInformation(states[0].getData(), static_cast<int>(states[0].getSize())); };
    std::thread audio(
        [&]
        {
            std::mt19937 rng(12);
            juce::AudioBuffer<float> b(2, kBlock);
            juce::MidiBuffer midi;
            while (!stop.load())
            {
                const auto r = rng() % 16;
                if (r == 0)
                    p_.hook.store(&programInside);
                else if (r == 1)
                    p_.hook.store(&stateInside);
                else if (r < 6)
                    setParam(p_, static_cast<int>(rng() % gt::kNumParameters),
                             static_cast<float>(rng() % 1001) / 1000.0f);
                gt::test::fillSine(b);
                p_.processBlock(b, midi);
                audioBlocks.fetch_add(1);
            }
        });
    // The message thread: the editor's getters, pad moves, A/B switches and paths.
    std::mt19937 rng(13);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int rounds = 0;
    while (std::chrono::steady_clock::now() < until || hostRounds.load() < kLeastHostRounds ||
           audioBlocks.load() < kLeastAudioBlocks)
    {
        (void)p_.getPresetPath(static_cast<int>(rng() % 2));
        (void)p_.getCurrentPresetPath();
        (void)p_.getCurrentIrPath();
        (void)p_.getTextParameter(0);
        (void)p_.getProgramName(p_.getCurrentProgram());
        for (int i = 0; i < gt::kNumParameters; ++i)
            (void)p_.getParameterValue(i);
        (void)p_.takeRefresh(Refresh::AllControls);
        switch (rng() % 5)
        {
        case 0: // the microphone pad: both axes with updates off, one rebuild
            p_.holdModuleUpdates();
            setParam(p_, param::micAxisA, static_cast<float>(rng() % 100) / 100.0f);
            setParam(p_, param::micDistanceA, static_cast<float>(rng() % 100) / 100.0f);
            p_.updateCabinet();
            break;
        case 1:
            p_.switchChannel(static_cast<int>(rng() % 2));
            break;
        case 2:
            p_.setCurrentPresetPath(rng() % 2 == 0 ? "A rather long preset name to live on the heap.vtsp"
                                                   : "Another rather long preset name.vtsp");
            break;
        case 3:
            p_.setCurrentProgram(static_cast<int>(rng() % gt::kNumPrograms));
            break;
        default:
            gt::test::pumpFor(1);
        }
        ++rounds;
        if (std::chrono::steady_clock::now() > until + std::chrono::seconds(120))
            break;
    }
    stop.store(true);
    host.join();
    audio.join();
    p_.waitForDeferredFollowUps();
    EXPECT_GE(hostRounds.load(), kLeastHostRounds);
    EXPECT_GE(audioBlocks.load(), kLeastAudioBlocks);
    // The program changes and state loads made inside the callback allocated nothing there and took
    // no lock that could wait.
    EXPECT_GT(p_.hooksRun.load(), 0);
    EXPECT_EQ(p_.hookAllocations.load(), 0u);
    EXPECT_EQ(p_.hookLocks.load(), 0u);
    // The input channel aside: the loaded states lock it again, and an A/B switch then keeps its live
    // value apart from the channel's stored one by design.
    for (int i = 0; i < gt::kNumParameters; ++i)
    {
        if (i != param::inputChannel)
        {
            EXPECT_NEAR(p_.getParameterValue(i), p_.getParameterObject(i)->getValue(), 2.0e-5f)
                << p_.getParameterRecordName(i);
        }
    }
}
} // namespace
