// test-labels: tsan
// Random automation of all 45 parameters from a control thread and from inside the audio callback
// (as JUCE's VST3 wrapper delivers it) while blocks run: no data race, no NaN, bounded output.
#include "processor_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

using Refresh = gt::EditorLink::Refresh;

TEST(AutomationThreads, RandomChangesFromTwoThreadsWhileProcessing)
{
    juce::ScopedJuceInitialiser_GUI juce;
    GlimmerhausenTessarynAudioProcessor p;
    // Prepared for 256-sample blocks, while the audio thread below sends anywhere from 1 to 700
    // samples.
    p.prepareToPlay(48000.0, 256);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> bad{0};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);

    std::thread audio(
        [&]
        {
            // Fixed seeds make each thread's sequence of values repeat from run to run, though how
            // the two threads interleave still varies.
            std::mt19937 rng(1);
            // Values reach 0.2 past each end of the normalized range, so out-of-range requests are
            // exercised; the final check requires each stored value to stay within 0 to 1.
            std::uniform_real_distribution<float> sample(-1.0f, 1.0f), value(-0.2f, 1.2f);
            std::uniform_int_distribution<int> index(0, gt::kNumParameters - 1), size(1, 700);
            juce::AudioBuffer<float> buffer(2, 700);
            juce::MidiBuffer midi;
            while (!stop.load())
            {
                const int n = size(rng); // also longer than prepared
                // Keeping the 700-sample allocation means only the sample count changes between
                // blocks.
                buffer.setSize(2, n, false, false, true);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                        buffer.setSample(ch, i, sample(rng));
                // About one block in four also changes a parameter from the audio thread itself.
                if (rng() % 4 == 0)
                    p.getParameterObject(index(rng))->setValueNotifyingHost(value(rng));
                p.processBlock(buffer, midi);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                    {
                        const float x = buffer.getSample(ch, i);
                        // A sample counts as bad if it is NaN, infinite or beyond 16 in magnitude.
                        if (!std::isfinite(x) || std::abs(x) > 16.0f)
                            bad.fetch_add(1);
                    }
                blocks.fetch_add(1);
            }
        });

    std::mt19937 rng(2);
    std::uniform_real_distribution<float> value(-0.2f, 1.2f);
    std::uniform_int_distribution<int> index(0, gt::kNumParameters - 1);
    while (std::chrono::steady_clock::now() < until)
    {
        p.getParameterObject(index(rng))->setValueNotifyingHost(value(rng));
        (void)p.inputLevel();
        (void)p.takeRefresh(Refresh::AllControls);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop.store(true);
    audio.join();
    // Called only after the audio thread has joined, so the deferred work runs with no block in
    // flight.
    p.runDeferredFollowUps();

    EXPECT_GT(blocks.load(), 100);
    EXPECT_EQ(bad.load(), 0);
    for (int i = 0; i < gt::kNumParameters; ++i)
    {
        const float v = p.getParameterValue(i);
        EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << i;
    }
}
