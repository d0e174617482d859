// test-labels: host
// States naming an impulse response that cannot be loaded, restored through JUCE's VST3 hosting of
// the built bundle as a host reopening a session copied without its response: the plug-in still
// sounds (the chain plays without the response), before or after the host prepares it. A response
// whose samples are absurd, or all zero or denormal, is refused rather than played.
#include "processor/PluginProcessor.h"
#include "support/unreadable_file.h"
#include "support/vst3_hosting.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
// A mono 32-bit float WAV file of the given samples at 48 kHz.
bool writeFloatWav(const juce::File& file, const std::vector<float>& samples)
{
    juce::MemoryOutputStream out;
    const auto dataBytes = static_cast<int>(samples.size() * 4);
    out.write("RIFF", 4);
    out.writeInt(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    out.writeInt(16);
    out.writeShort(3); // IEEE float
    out.writeShort(1);
    out.writeInt(48000);
    out.writeInt(48000 * 4);
    out.writeShort(4);
    out.writeShort(32);
    out.write("data", 4);
    out.writeInt(dataBytes);
    for (float x : samples)
        out.writeFloat(x);
    return file.replaceWithData(out.getData(), out.getDataSize());
}

// The host's own state format (JUCE's VST3 hosting): the component's state as saved by the plug-in.
juce::MemoryBlock hostStateNaming(const juce::String& irPath)
{
    GlimmerhausenTessarynAudioProcessor local;
    local.setTextParameter(0, irPath);
    EXPECT_EQ(local.getTextParameter(0), irPath);
    juce::MemoryBlock component;
    local.getStateInformation(component);
    juce::XmlElement state("VST3PluginState");
    state.createNewChildElement("IComponent")->addTextElement(component.toBase64Encoding());
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary(state, out);
    return out;
}

// Waits (up to 10 s) until the instance's own saved state holds the path.
bool statesName(juce::AudioPluginInstance& instance, const juce::String& path)
{
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    do
    {
        juce::MemoryBlock saved;
        instance.getStateInformation(saved);
        if (auto xml =
                juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize())))
            if (auto* component = xml->getChildByName("IComponent"))
            {
                juce::MemoryBlock bytes;
                const std::string wanted = path.toStdString();
                const auto* begin = static_cast<const char*>(bytes.getData());
                if (bytes.fromBase64Encoding(component->getAllSubText()))
                {
                    begin = static_cast<const char*>(bytes.getData());
                    if (std::search(begin, begin + bytes.getSize(), wanted.begin(), wanted.end()) !=
                        begin + bytes.getSize())
                        return true;
                }
            }
        juce::Thread::sleep(20);
    } while (juce::Time::getMillisecondCounter() < end);
    return false;
}

TEST(IrStateInAVst3Host, AResponseThatCannotBeLoadedNeverSilencesThePlugIn)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto dir = juce::File::createTempFile("gt-ir-state");
    ASSERT_TRUE(dir.createDirectory());
    std::vector<float> impulse(256, 0.0f);
    impulse[0] = 0.5f;
    ASSERT_TRUE(writeFloatWav(dir.getChildFile("present.wav"), impulse));
    std::vector<float> absurd(256, 0.0f);
    absurd[0] = 3.0e38f;
    absurd[1] = -3.0e38f;
    ASSERT_TRUE(writeFloatWav(dir.getChildFile("absurd.wav"), absurd));
    // Responses that would silence everything after them: all zeros, all denormal.
    ASSERT_TRUE(writeFloatWav(dir.getChildFile("zeros.wav"), std::vector<float>(256, 0.0f)));
    ASSERT_TRUE(writeFloatWav(dir.getChildFile("denormal.wav"), std::vector<float>(256, 1.0e-40f)));
    ASSERT_TRUE(dir.getChildFile("text.wav").replaceWithText("not a wave file"));
    const auto unreadable = gt::test::unreadableFile(dir.getFullPathName().toStdString());
    ASSERT_FALSE(unreadable.empty());

    const struct
    {
        const char* what;
        juce::String path;
    } cases[] = {
        {"present", dir.getChildFile("present.wav").getFullPathName()},
        {"missing", dir.getChildFile("missing.wav").getFullPathName()},
        {"in a missing folder", "/nonexistent-folder-of-another-machine/cab.wav"},
        {"unreadable", unreadable},
        {"not a WAV file", dir.getChildFile("text.wav").getFullPathName()},
        {"samples of +-3e38", dir.getChildFile("absurd.wav").getFullPathName()},
        {"all zeros", dir.getChildFile("zeros.wav").getFullPathName()},
        {"all denormal", dir.getChildFile("denormal.wav").getFullPathName()},
    };

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, gt::test::vst3Bundle().getFullPathName());
    ASSERT_EQ(found.size(), 1);
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    for (const auto& c : cases)
        for (bool stateFirst : {true, false})
        {
            SCOPED_TRACE(juce::String(c.what) +
                         (stateFirst ? ", state before preparing" : ", state while prepared"));
            juce::String error;
            auto instance = format.createInstanceFromDescription(*found[0], rate, block, error);
            ASSERT_NE(instance, nullptr) << error;
            const auto state = hostStateNaming(c.path);
            // Rendered offline: each block then waits for the plug-in's loads and follow-ups in
            // flight, so every run hears the state as settled at the same block.
            instance->setNonRealtime(true);
            instance->setPlayConfigDetails(2, 2, rate, block);
            if (stateFirst)
                instance->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            instance->prepareToPlay(rate, block);
            if (!stateFirst)
                instance->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            // The plug-in may apply a state on a thread of its own: its saved state naming the path
            // says the state is in place.
            ASSERT_TRUE(statesName(*instance, c.path)) << "the state was never applied";

            // The last 60 blocks of the render must sound. A plug-in that has just taken a state may
            // still be settling for a few blocks: up to 2000 blocks are rendered, until it sounds.
            juce::MidiBuffer midi;
            float peak = 0.0f;
            bool finite = true;
            int rendered = 0;
            std::vector<float> blockPeaks;
            for (; rendered < 2000 && (rendered < 120 || peak <= 0.01f); ++rendered)
            {
                juce::AudioBuffer<float> buffer(2, block);
                for (int i = 0; i < block; ++i)
                {
                    const float x = 0.4f * std::sin(0.03f * static_cast<float>(rendered * block + i));
                    buffer.setSample(0, i, x);
                    buffer.setSample(1, i, x);
                }
                instance->processBlock(buffer, midi);
                float blockPeak = 0.0f;
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < block; ++i)
                    {
                        const float y = buffer.getSample(ch, i);
                        finite = finite && std::isfinite(y);
                        blockPeak = std::max(blockPeak, std::fabs(y));
                    }
                blockPeaks.push_back(blockPeak);
                if (blockPeaks.size() > 60)
                    blockPeaks.erase(blockPeaks.begin());
                peak = rendered >= 60 ? *std::max_element(blockPeaks.begin(), blockPeaks.end()) : 0.0f;
            }
            EXPECT_TRUE(finite);
            EXPECT_GT(peak, 0.01f) << "the plug-in sounds";
            EXPECT_LT(peak, 4.0f) << "and nothing absurd is played";
            std::printf("%s, %s: output peak %.4f over the last 60 of %d blocks\n", c.what,
                        stateFirst ? "state first" : "prepared first", peak, rendered);
            instance->releaseResources();
        }
    dir.deleteRecursively();
}
} // namespace
