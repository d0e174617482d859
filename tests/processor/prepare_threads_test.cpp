// test-labels: tsan
// A host prepares again (a new rate or block size) right after it stopped its audio thread, whose
// automation left follow-ups to the background workers: re-initialising and settling an amplifier
// channel, applying an oversampling factor. Preparing must not touch what those workers work on.
#include "processor_fixture.h"

#include <gtest/gtest.h>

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
                    for (int i = 0; i < 256; ++i)
                        b.setSample(0, i, 0.3f * std::sin(0.05f * static_cast<float>(i)));
                    b.copyFrom(1, 0, b, 0, 0, 256);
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
            for (int i = 0; i < r.block; ++i)
                b.setSample(0, i, 0.3f * std::sin(0.05f * static_cast<float>(i)));
            b.copyFrom(1, 0, b, 0, 0, r.block);
            p.processBlock(b, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < r.block; ++i)
                    ASSERT_TRUE(std::isfinite(b.getSample(ch, i))) << r.rate << " Hz, block " << block;
        }
    }
}
} // namespace
