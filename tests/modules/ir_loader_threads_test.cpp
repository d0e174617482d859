// test-labels: tsan
// Loads requested from the message thread, from a control thread and from the audio thread (as VST3
// automation of "autoResampleOn" does) while blocks run: no data race, no wait on the audio thread,
// finite output throughout, and afterwards the module plays exactly the response last asked for.
#include "modules/NewAmpIRLoader.h"
#include "ir_wav_fixtures.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

using irtest::Encoding;

TEST(IrLoaderThreads, LoadsFromThreeThreadsWhileBlocksRun)
{
    juce::ScopedJuceInitialiser_GUI juce;
    irtest::FixtureDir dir;
    // A: 0.5 at h[0]; B: stereo, with energy in both convolvers (h[100], h[2000]).
    std::vector<float> a(3000, 0.0f);
    a[0] = 0.5f;
    std::vector<float> b(2 * 3000, 0.0f);
    b[0] = 0.3f;
    b[2 * 100 + 1] = -0.5f;
    b[2 * 2000] = 0.2f;
    const std::string pathA = irtest::makeWav(dir, "a", a, 1, 48000, Encoding::float32);
    const std::string pathB = irtest::makeWav(dir, "b", b, 2, 44100, Encoding::int24);
    ASSERT_FALSE(pathA.empty() || pathB.empty());

    NewAmpIRLoader m;
    constexpr int kBlock = 128;
    m.setSampleRate(48000.0f);
    m.prepare(kBlock, true);
    m.reset();
    m.reapplyParameters();

    std::atomic<bool> stop{false};
    std::atomic<bool> finite{true};
    std::atomic<int> blocks{0};
    std::thread audio(
        [&]
        {
            std::mt19937 rng(3);
            std::uniform_real_distribution<float> d(-0.5f, 0.5f);
            std::vector<float> l(kBlock), r(kBlock);
            for (int n = 0; !stop.load(std::memory_order_relaxed); ++n)
            {
                for (int i = 0; i < kBlock; ++i)
                {
                    l[static_cast<size_t>(i)] = d(rng);
                    r[static_cast<size_t>(i)] = d(rng);
                }
                if (n % 16 == 0)
                {
                    m.setParameter(NewAmpIRLoader::AutoResampleOn, (n / 16) % 2 == 0 ? 1.0f : 0.0f);
                    m.parameterChanged(NewAmpIRLoader::AutoResampleOn);
                }
                if (m.getNumIrChannels() == 2)
                    m.processStereo(l.data(), r.data(), kBlock);
                else
                    m.processMono(l.data(), kBlock);
                for (int i = 0; i < kBlock; ++i)
                    if (!std::isfinite(l[static_cast<size_t>(i)]) ||
                        !std::isfinite(r[static_cast<size_t>(i)]))
                        finite.store(false, std::memory_order_relaxed);
                blocks.fetch_add(1, std::memory_order_relaxed);
            }
        });
    std::thread control(
        [&]
        {
            const std::string paths[] = {pathB, "", pathA, pathB, "/" + std::string(300, 'x')};
            for (int i = 0; i < 40; ++i)
            {
                m.setTextParameter(0, juce::String::fromUTF8(paths[i % 5].c_str()));
                m.textParameterChanged(0);
                (void)m.getLoadStatus();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    for (int i = 0; i < 30; ++i)
    {
        m.setTextParameter(0, juce::String::fromUTF8(i % 2 == 0 ? pathA.c_str() : pathB.c_str()));
        m.textParameterChanged(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    control.join();
    while (blocks.load() < 400)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop.store(true);
    audio.join();
    EXPECT_TRUE(finite.load());
    m.waitForPendingLoads();

    // The last word: response A, loaded on this (the message) thread, with conversion off.
    m.setParameter(NewAmpIRLoader::AutoResampleOn, 0.0f);
    m.setTextParameter(0, juce::String::fromUTF8(pathA.c_str()));
    m.textParameterChanged(0);
    ASSERT_EQ(m.getLoadStatus(), IrLoadStatus::loaded);
    EXPECT_EQ(m.getNumIrChannels(), 1);
    std::vector<float> x(16384, 0.25f);
    m.processMono(x.data(), static_cast<int>(x.size())); // fades in, drains earlier tails
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> in(4096), out;
    for (float& v : in)
        v = d(rng);
    out = in;
    m.processMono(out.data(), static_cast<int>(out.size()));
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(out[i], 0.1f * in[i], 1e-6f) << i;
}
