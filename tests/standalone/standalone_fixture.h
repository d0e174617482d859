#pragma once
// Shared set-up of the standalone tests: a private home and configuration folder, no reachable JACK
// server, and the settings file as the program opens it.
#include "processor/PluginProcessor.h"
#include "standalone/SettingsFile.h"
#include "support/message_loop.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace gt::test
{
// Runs the message loop until pending messages are done or the condition holds.
template <typename Condition> inline bool pumpUntil(Condition condition, int maxMessages = 2000)
{
    for (int i = 0; i < maxMessages && !condition(); ++i)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(2);
    return condition();
}

class StandaloneFolder : public ::testing::Test
{
  protected:
    StandaloneFolder()
    {
        ::setenv("HOME", home_.getFullPathName().toRawUTF8(), 1);
        ::setenv("XDG_CONFIG_HOME", home_.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
        // A server name nobody runs: these tests never reach a JACK server of the machine.
        ::setenv("JACK_DEFAULT_SERVER", ("gt-none-" + juce::Uuid().toString()).toRawUTF8(), 1);
        ::setenv("JACK_NO_START_SERVER", "1", 1);
    }
    ~StandaloneFolder() override { home_.deleteRecursively(); }

    // The settings as the program opens them at its start.
    std::unique_ptr<gt::standalone::ProgramSettings> openSettings() const
    {
        auto p = std::make_unique<gt::standalone::ProgramSettings>(settingsFile());
        p->load();
        return p;
    }
    juce::File settingsFile() const { return gt::standalone::settingsFilePath(); }

    static juce::String stateText(juce::AudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation(block);
        auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
        return xml != nullptr ? xml->toString() : juce::String();
    }
    static juce::String defaultStateText()
    {
        GlimmerhausenTessarynAudioProcessor fresh;
        return stateText(fresh);
    }

    juce::ScopedJuceInitialiser_GUI juce_;
    juce::File home_ = juce::File::createTempFile("gt-standalone-home");
};
} // namespace gt::test
