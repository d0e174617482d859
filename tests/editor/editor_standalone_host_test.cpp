// test-labels: host
// End to end: the standalone program under a virtual X server with a JACK server on its dummy
// backend; xdotool clicks the editor's A/B button and drags the gain knob like a user, the program
// quits and saves its state, and that state holds channel B with the new gain.
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

TEST(EditorEndToEnd, ClickAndDragReachTheSavedState)
{
    const auto work = juce::File::createTempFile("gt-editor-e2e");
    ASSERT_TRUE(work.createDirectory());
    const auto log = work.getChildFile("run.txt");
    const juce::String command =
        "timeout -k 5 120 bash " + juce::String(GT_SOURCE_DIR "/tests/editor/standalone_e2e.sh").quoted() +
        " " + juce::String(GT_STANDALONE_PROGRAM).quoted() + " " + work.getFullPathName().quoted() + " > " +
        log.getFullPathName().quoted() + " 2>&1 < /dev/null";
    const int status = std::system(command.toRawUTF8());
    const auto out = log.loadFileAsString();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << out << work.getChildFile("standalone.log").loadFileAsString();
    const auto settingsPath =
        out.fromLastOccurrenceOf("settings=", false, false).upToFirstOccurrenceOf("\n", false, false);
    const auto settings = juce::XmlDocument::parse(juce::File(settingsPath));
    ASSERT_NE(settings, nullptr) << out;
    const auto* value = settings->getChildByAttribute("name", "filterState");
    ASSERT_NE(value, nullptr) << settings->toString();
    juce::MemoryBlock state;
    ASSERT_TRUE(state.fromBase64Encoding(value->getStringAttribute("val")));

    GlimmerhausenTessarynAudioProcessor processor;
    const float defaultGain = processor.getParameterObject(gt::param::ampGain)->getValue();
    processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    const int program = processor.getCurrentProgram();
    EXPECT_EQ(processor.programState(program).activeChannel.load(), 1) << "channel B after the click";
    EXPECT_GT(processor.getParameterObject(gt::param::ampGain)->getValue(), defaultGain + 0.02f)
        << "gain dragged up";
    EXPECT_GT(processor.programState(program).channels[1].values[gt::param::ampGain].load(),
              defaultGain + 0.02f)
        << "stored in channel B";
    std::printf("screenshots: %s/before.png, after.png\n", work.getFullPathName().toRawUTF8());
}
