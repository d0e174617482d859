// test-labels: tsan
// State the audio thread and the control threads share: the amplifier state the audio thread
// publishes is read as one consistent picture, and the impulse-response path is set on one thread
// while another saves the host state.
#include "processor_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

namespace
{
namespace param = gt::param;

// The audio thread swaps the running and the incoming model at every switch back during a fade; a
// reader must never see the running model of one state with the incoming model of another (a pair
// such as "both 1, fading" would let a control thread reset a model the audio thread runs).
TEST(SharedState, PublishedAmplifierStateIsNeverTorn)
{
    juce::ScopedJuceInitialiser_GUI juce;
    GlimmerhausenTessarynAudioProcessor p;
    p.prepareToPlay(48000.0, 16);
    gt::test::setChoice(p, param::ampType, 0);

    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 16);
            juce::MidiBuffer midi;
            int last = -1;
            while (!stop.load(std::memory_order_relaxed))
            {
                buffer.clear();
                p.processBlock(buffer, midi);
                const int target = p.getAmpState().target;
                if (target != last)
                    swaps.fetch_add(1, std::memory_order_relaxed);
                last = target;
            }
        });
    std::atomic<long> reads{0}, torn{0};
    std::thread reader(
        [&]
        {
            while (!stop.load(std::memory_order_relaxed))
            {
                const gt::AmpState s = p.getAmpState();
                // Fading exactly when the incoming model differs from the running one.
                if (s.fadeActive != (s.active != s.target))
                    torn.fetch_add(1, std::memory_order_relaxed);
                reads.fetch_add(1, std::memory_order_relaxed);
            }
        });
    // Switch back and forth faster than a fade lasts, so most switches reverse a running fade: for
    // 1.5 s, and on until the audio thread has seen enough switches and the reader enough states (a
    // slow machine, or one under a sanitizer, takes longer; the limit only ends a run that is stuck).
    const auto start = std::chrono::steady_clock::now();
    const auto enough = [&]
    {
        const auto now = std::chrono::steady_clock::now();
        return now - start > std::chrono::seconds(120) ||
               (now - start > std::chrono::milliseconds(1500) && swaps.load() > 100 && reads.load() > 1000);
    };
    int choice = 0;
    while (!enough())
    {
        choice = 1 - choice;
        gt::test::setChoice(p, param::ampType, choice);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    stop.store(true);
    audio.join();
    reader.join();
    EXPECT_GT(swaps.load(), 100);
    EXPECT_GT(reads.load(), 1000);
    EXPECT_EQ(torn.load(), 0);
}

// The path is a juce::String: copied while another thread assigns it, it is read after free.
TEST(SharedState, ImpulseResponsePathSetWhileTheStateIsSaved)
{
    juce::ScopedJuceInitialiser_GUI juce;
    GlimmerhausenTessarynAudioProcessor p;
    std::atomic<bool> stop{false};
    std::atomic<int> saves{0};
    std::thread host(
        [&]
        {
            while (!stop.load())
            {
                juce::MemoryBlock state;
                p.getStateInformation(state);
                EXPECT_GT(state.getSize(), 0u);
                saves.fetch_add(1);
            }
        });
    const juce::String paths[] = {"/tmp/a-rather-long-impulse-response-path-to-live-on-the-heap-one.wav",
                                  "/tmp/a-rather-long-impulse-response-path-to-live-on-the-heap-two.wav"};
    for (int i = 0; i < 4000 || saves.load() < 20; ++i)
    {
        p.setTextParameter(0, paths[i % 2] + juce::String(i));
        (void)p.getTextParameter(0);
        (void)p.getCurrentIrPath();
    }
    stop.store(true);
    host.join();
    EXPECT_TRUE(p.getTextParameter(0).startsWith("/tmp/a-rather-long"));
}

// A reader on another thread (the editor, a test) asks for the ramp length and the meter decay
// while the host prepares the processor again at other rates: the worker writes them meanwhile.
TEST(SharedState, RampLengthAndMeterDecayReadWhileTheHostPreparesAgain)
{
    juce::ScopedJuceInitialiser_GUI juce;
    GlimmerhausenTessarynAudioProcessor p;
    p.prepareToPlay(44100.0, 256);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread reader(
        [&]
        {
            while (!stop.load())
            {
                EXPECT_GT(p.getRampLength(), 0);
                const float decay = p.getMeterDecay();
                EXPECT_TRUE(decay > 0.0f && decay < 1.0f);
                reads.fetch_add(1);
            }
        });
    for (int i = 0; i < 12 || reads.load() < 100; ++i)
        p.prepareToPlay(i % 2 == 0 ? 96000.0 : 44100.0, 256);
    stop.store(true);
    reader.join();
}

// The editor stores a preset path into the live channel while a host loads states that set every
// channel's path and change the current program: the path lands in a channel that is live when it is
// stored, never in one a load has just filled and left (the live channel was read before the lock).
TEST(SharedState, PresetPathSetWhileAHostLoadsStatesLandsInTheLiveChannel)
{
    juce::ScopedJuceInitialiser_GUI juce;
    GlimmerhausenTessarynAudioProcessor p;
    p.prepareToPlay(48000.0, 256);
    // Two states with every path "loaded", current programs 3 and 8.
    std::array<juce::MemoryBlock, 2> states;
    {
        GlimmerhausenTessarynAudioProcessor source;
        for (int k = 0; k < gt::kNumPrograms; ++k)
        {
            source.setCurrentProgram(k);
            for (int c = 0; c < 2; ++c)
            {
                source.switchChannel(c);
                source.setCurrentPresetPath("loaded.vtsp");
            }
        }
        for (size_t s = 0; s < states.size(); ++s)
        {
            source.setCurrentProgram(s == 0 ? 3 : 8);
            source.getStateInformation(states[s]);
        }
    }
    for (int round = 0; round < 400; ++round)
    {
        p.setCurrentPresetPath("set.vtsp"); // in the live channel before the load
        std::atomic<bool> loaded{false};
        std::thread host(
            [&]
            {
                const auto& state = states[static_cast<size_t>(round % 2)];
                p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
                loaded.store(true);
            });
        while (!loaded.load())
            p.setCurrentPresetPath("set.vtsp");
        host.join();
        // The load filled every channel; only the live one may hold the editor's path since.
        const int program = p.getCurrentProgram();
        const int live = program * 2 + p.programState(program).activeChannel.load();
        for (int slot = 0; slot < 2 * gt::kNumPrograms; ++slot)
            if (slot != live)
            {
                const juce::String path =
                    p.programState(slot / 2).channels[static_cast<size_t>(slot % 2)].presetPath;
                ASSERT_NE(path, "set.vtsp") << "round " << round << ", program " << slot / 2 << ", channel "
                                            << slot % 2 << " (live: " << live << ")";
            }
    }
}
} // namespace
