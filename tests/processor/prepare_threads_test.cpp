// test-labels: tsan
// A host prepares again (a new rate or block size) right after it stopped its audio thread, whose
// automation left follow-ups to the background workers: re-initialising and settling an amplifier
// channel, applying an oversampling factor. Preparing must not touch what those workers work on,
// nor run beside a program switch that the message thread makes meanwhile.
#include "processor_fixture.h"
#include "support/thread_waits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
namespace param = gt::param;
using gt::test::setChoice;

TEST(PrepareThreads, NewRateWhileTheWorkersServeTheAudioThreadsAutomation)
{
    juce::ScopedJuceInitialiser_GUI juce;
    GlimmerhausenTessarynAudioProcessor p;
    p.prepareToPlay(48000.0, 256);
    setChoice(p, param::ampType, 1);
    const struct
    {
        double rate;
        int block;
        float channel;
        float oversampling;
    } rounds[] = {{96000.0, 256, 1.0f, 0.0f}, {44100.0, 512, 0.0f, 1.0f / 3.0f}};
    for (const auto& r : rounds)
    {
        std::thread audio(
            [&]
            {
                juce::AudioBuffer<float> b(2, 256);
                juce::MidiBuffer midi;
                // Delivered inside the callback, as JUCE's VST3 wrapper does: handed to the workers.
                p.getParameterObject(param::ampChannel)->setValueNotifyingHost(r.channel);
                p.getParameterObject(param::oversampling)->setValueNotifyingHost(r.oversampling);
                for (int block = 0; block < 4; ++block)
                {
                    gt::test::fillSine(b);
                    p.processBlock(b, midi);
                }
            });
        audio.join();
        p.prepareToPlay(r.rate, r.block); // the workers may still be at work
        p.waitForDeferredFollowUps();

        auto& amp = p.getAmpModel(1);
        EXPECT_EQ(amp.getSampleRate(), static_cast<float>(r.rate));
        juce::AudioBuffer<float> b(2, r.block);
        juce::MidiBuffer midi;
        for (int block = 0; block < 8; ++block)
        {
            gt::test::fillSine(b);
            p.processBlock(b, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < r.block; ++i)
                    ASSERT_TRUE(std::isfinite(b.getSample(ch, i))) << r.rate << " Hz, block " << block;
        }
    }
}

// A host that prepares on a thread of its own while the message thread switches programs: both set
// up the same ramps, switches and models. Preparing waits until the switch is done. The program
// switch is held inside its bulk change (when it hands the gate its values) while the host thread
// prepares; nothing the host thread does may reach the modules meanwhile.
TEST(PrepareThreads, PrepareOnAHostThreadWaitsForAProgramSwitch)
{
    class PrepareMidway final : public gt::ModuleCallObserver
    {
      public:
        explicit PrepareMidway(GlimmerhausenTessarynAudioProcessor& p) : p_(p) {}
        void setParameterCalled(ModuleModel& module, int moduleParameter, float) override
        {
            // Relaxed throughout: the test's own bookkeeping orders nothing between the two threads.
            if (std::this_thread::get_id() == hostThread_.load(std::memory_order_relaxed))
            {
                if (holding_.load(std::memory_order_relaxed))
                    sentWhileHeld.fetch_add(1, std::memory_order_relaxed);
                return;
            }
            if (&module != &p_.noiseGate() || moduleParameter != 1 || fired_.exchange(true))
                return;
            holding_.store(true, std::memory_order_relaxed);
            host = std::thread(
                [this]
                {
                    hostKernelThread_.store(gt::test::kernelThreadId());
                    hostThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
                    p_.prepareToPlay(96000.0, 128);
                    hostDone_.store(true);
                });
            // Held until the host thread has come to the switch: it waits (asleep on a lock), or it
            // went past and reached the modules, or it is done.
            hostCameToTheSwitch = gt::test::waitUntil(
                [this]
                {
                    const pid_t t = hostKernelThread_.load();
                    return sentWhileHeld.load() > 0 || hostDone_.load() ||
                           (t != 0 && gt::test::isWaitingOnAFutex(t));
                });
            holding_.store(false, std::memory_order_relaxed);
        }
        void parameterChangedCalled(ModuleModel&, int) override {}
        std::thread host;
        std::atomic<int> sentWhileHeld{0};
        bool hostCameToTheSwitch = false;

      private:
        GlimmerhausenTessarynAudioProcessor& p_;
        std::atomic<bool> fired_{false};
        std::atomic<bool> holding_{false};
        std::atomic<std::thread::id> hostThread_{};
        std::atomic<pid_t> hostKernelThread_{0};
        std::atomic<bool> hostDone_{false};
    };

    juce::ScopedJuceInitialiser_GUI juce;
    GlimmerhausenTessarynAudioProcessor p;
    p.prepareToPlay(48000.0, 256);
    PrepareMidway midway(p);
    p.setModuleCallObserver(&midway);
    p.setCurrentProgram(4);
    ASSERT_TRUE(midway.host.joinable());
    midway.host.join();
    p.setModuleCallObserver(nullptr);

    EXPECT_TRUE(midway.hostCameToTheSwitch) << "the host thread neither waited nor prepared";
    EXPECT_EQ(midway.sentWhileHeld.load(), 0)
        << "the host thread's preparation ran inside the program switch";
    EXPECT_EQ(p.getCurrentProgram(), 4);
    EXPECT_EQ(p.getRampLength(), 4096); // the preparation for 96 kHz, done after the switch
    juce::AudioBuffer<float> b(2, 128);
    juce::MidiBuffer midi;
    for (int block = 0; block < 4; ++block)
    {
        gt::test::fillSine(b);
        p.processBlock(b, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 128; ++i)
                ASSERT_TRUE(std::isfinite(b.getSample(ch, i)));
    }
}

// A knob moved from the audio thread leaves its follow-up (the gate's times from the sample rate) to
// the worker. A preparation for a new rate waits until that follow-up is done, or the worker would
// store times computed from the old rate after the preparation set the new ones.
TEST(PrepareThreads, PrepareWaitsForAFollowUpInProgress)
{
    class HoldTheWorker final : public gt::ModuleCallObserver
    {
      public:
        void setParameterCalled(ModuleModel&, int, float) override {}
        void parameterChangedCalled(ModuleModel&, int) override
        {
            if (std::this_thread::get_id() == main_ || entered.exchange(true))
                return;
            released.wait(false);
        }
        void release()
        {
            released.store(true);
            released.notify_all();
        }
        std::atomic<bool> entered{false}, released{false};

      private:
        const std::thread::id main_ = std::this_thread::get_id();
    };

    juce::ScopedJuceInitialiser_GUI juce;
    GlimmerhausenTessarynAudioProcessor p;
    p.prepareToPlay(48000.0, 256);
    HoldTheWorker hold;
    p.setModuleCallObserver(&hold);
    std::thread([&] { p.getParameterObject(param::gateAtt)->setValueNotifyingHost(0.7f); }).join();
    if (!gt::test::waitUntil([&] { return hold.entered.load(); }))
    {
        hold.release();
        p.setModuleCallObserver(nullptr);
        FAIL() << "the follow-up did not reach the worker";
    }

    std::atomic<bool> prepared{false};
    std::atomic<pid_t> hostThread{0};
    std::thread host(
        [&]
        {
            hostThread.store(gt::test::kernelThreadId());
            p.prepareToPlay(96000.0, 256);
            prepared.store(true);
        });
    // The worker stays inside the follow-up until the host thread waits for it or has prepared.
    const bool cameToIt = gt::test::waitUntil(
        [&]
        {
            const pid_t t = hostThread.load();
            return prepared.load() || (t != 0 && gt::test::isWaitingOnAFutex(t));
        });
    const bool preparedWhileHeld = prepared.load();
    hold.release();
    host.join();
    p.setModuleCallObserver(nullptr);
    EXPECT_TRUE(cameToIt) << "the host thread neither waited nor prepared";
    EXPECT_FALSE(preparedWhileHeld) << "the preparation ran beside the follow-up in progress";
    EXPECT_TRUE(prepared.load());
    EXPECT_EQ(p.getRampLength(), 4096);
}
} // namespace
