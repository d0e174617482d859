// test-labels: tsan
// A host prepares again (a new rate or block size) right after it stopped its audio thread, whose
// automation left follow-ups to the background workers: re-initialising and settling an amplifier
// channel, applying an oversampling factor. Preparing must not touch what those workers work on,
// nor run beside a program switch that the message thread makes meanwhile. And a standalone
// program's device restarting again and again while presets load and the pads move.
#include "modules/ir_wav_fixtures.h"
#include "processor_fixture.h"
#include "support/message_loop.h"
#include "support/thread_waits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

namespace
{
namespace param = gt::param;
using gt::test::setChoice;
using gt::test::setParam;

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

// The standalone program's audio settings dialog restarts the device: its callback stops, the
// processor is released and prepared again at another rate and block size, and the callback starts
// again. Here that happens over and over on a device thread while the message thread loads presets
// (other cabinets and microphones, another impulse-response file, the resample switch) and drags a
// microphone pad, so the cabinet's rebuilds and the loader's loads (FFTW transforms on their own
// threads) meet every preparation. AddressSanitizer sees a buffer freed while a worker or the
// callback still uses it, ThreadSanitizer any race; the output stays finite throughout.
// GT_RESTART_SECONDS runs it longer (about 2 s by default).
TEST(PrepareThreads, DeviceRestartsWhilePresetsLoadAndThePadsMove)
{
    juce::ScopedJuceInitialiser_GUI juce;
    irtest::FixtureDir dir;
    std::vector<std::string> responses;
    {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        for (int k = 0; k < 2; ++k)
        {
            const int channels = k + 1, frames = 3000 + 4000 * k;
            std::vector<float> samples(static_cast<size_t>(channels * frames));
            for (int i = 0; i < frames; ++i)
                for (int c = 0; c < channels; ++c)
                    samples[static_cast<size_t>(i * channels + c)] =
                        0.5f * noise(rng) * std::exp(-static_cast<float>(i) / 800.0f);
            responses.push_back(irtest::makeWav(dir, "response" + std::to_string(k), samples, channels,
                                                k == 0 ? 44100 : 96000, irtest::Encoding::float32));
            ASSERT_FALSE(responses.back().empty());
        }
    }
    // Three presets as states of another instance: other cabinets, microphones and responses.
    juce::MemoryBlock presets[3];
    {
        GlimmerhausenTessarynAudioProcessor other;
        const struct
        {
            float cabinet, microphone, stereo, resample;
            const char* response;
        } looks[] = {{0.25f, 0.5f, 1.0f, 1.0f, responses[0].c_str()},
                     {1.0f, 1.0f / 6.0f, 0.0f, 0.0f, responses[1].c_str()},
                     {0.5f, 1.0f, 1.0f, 0.0f, ""}};
        for (int k = 0; k < 3; ++k)
        {
            setParam(other, param::cabTypeA, looks[k].cabinet);
            setParam(other, param::micTypeA, looks[k].microphone);
            setParam(other, param::cabTypeB, 1.0f - looks[k].cabinet);
            setParam(other, param::stereoCabIrOn, looks[k].stereo);
            setParam(other, param::autoIrResampleOn, looks[k].resample);
            other.setCurrentIrPath(looks[k].response);
            other.getStateInformation(presets[k]);
        }
    }

    const char* text = std::getenv("GT_RESTART_SECONDS");
    const int seconds = text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 2;
    const struct
    {
        double rate;
        int block;
    } devices[] = {{48000.0, 256}, {96000.0, 64}, {44100.0, 512}, {192000.0, 128}, {88200.0, 1024}};

    GlimmerhausenTessarynAudioProcessor p;
    p.prepareToPlay(devices[0].rate, devices[0].block);
    std::atomic<bool> stop{false};
    std::atomic<int> restarts{0};
    std::atomic<bool> finite{true};
    std::thread device(
        [&]
        {
            std::mt19937 rng(7);
            int current = 0;
            juce::MidiBuffer midi;
            while (!stop.load())
            {
                const auto& d = devices[current];
                juce::AudioBuffer<float> b(2, d.block);
                const int blocks = 1 + static_cast<int>(rng() % 12);
                for (int k = 0; k < blocks; ++k)
                {
                    if (rng() % 4 == 0) // automation of the other pad, delivered with the block
                        setParam(p, rng() % 2 == 0 ? param::micAxisB : param::micDistanceB,
                                 static_cast<float>(rng() % 101) / 100.0f);
                    gt::test::fillSine(b);
                    p.processBlock(b, midi);
                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < d.block; ++i)
                            if (!std::isfinite(b.getSample(c, i)))
                                finite.store(false);
                }
                // The device stops, the processor is released, the device starts at another setting.
                p.releaseResources();
                current = (current + 1 + static_cast<int>(rng() % 4)) % 5;
                p.setRateAndBufferSizeDetails(devices[current].rate, devices[current].block);
                p.prepareToPlay(devices[current].rate, devices[current].block);
                restarts.fetch_add(1);
            }
        });

    std::mt19937 rng(9);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int loads = 0, drags = 0;
    while (std::chrono::steady_clock::now() < until || restarts.load() < 10 || loads < 5 || drags < 5)
    {
        switch (rng() % 4)
        {
        case 0:
        case 1:
        {
            const auto& preset = presets[rng() % 3];
            p.setStateInformation(preset.getData(), static_cast<int>(preset.getSize()));
            ++loads;
            break;
        }
        case 2: // the microphone pad: both axes with updates off, then one rebuild
            p.holdModuleUpdates();
            for (int step = 0; step < 4; ++step)
            {
                setParam(p, param::micAxisA, static_cast<float>(rng() % 101) / 100.0f);
                setParam(p, param::micDistanceA, static_cast<float>(rng() % 101) / 100.0f);
            }
            p.updateCabinet();
            ++drags;
            break;
        default:
            p.setCurrentIrPath(responses[rng() % 2]);
            gt::test::pumpFor(1);
        }
        if (std::chrono::steady_clock::now() > until + std::chrono::seconds(120))
            break;
    }
    stop.store(true);
    device.join();
    p.waitForDeferredFollowUps();
    p.cabinet().waitForPendingRebuilds();
    p.irLoader().waitForPendingLoads();
    EXPECT_GE(restarts.load(), 10);
    EXPECT_TRUE(finite.load());
    std::printf("%d device restarts, %d preset loads, %d pad drags in %d s\n", restarts.load(), loads, drags,
                seconds);
}
} // namespace
