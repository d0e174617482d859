// test-labels: host
// The built program as a user meets it on Linux: under an X server (Xvfb) with a JACK server on its
// dummy backend, started, driven and ended several times in a row by program_session.sh, which
// records what it saw; the settings it leaves are read here. And the same program with no JACK
// server and no sound card at all.
#include "processor/PluginProcessor.h"
#include "standalone/SavedState.h"
#include "standalone/SettingsFile.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <string>

#include <cstdlib>
#include <sys/wait.h>

namespace
{
struct Session
{
    juce::File work;
    juce::StringPairArray facts;
    juce::String log;
    int status = -1;

    juce::String fact(const char* key) const { return facts.getValue(key, "<missing>"); }
    std::unique_ptr<juce::XmlElement> settings(const juce::String& name) const
    {
        return juce::XmlDocument::parse(work.getChildFile(name));
    }
};

Session runSession(const char* scenario, const std::function<void(const juce::File&)>& prepare = {})
{
    Session s;
    s.work = juce::File::createTempFile("gt-program");
    s.work.createDirectory();
    if (prepare)
        prepare(s.work);
    const auto logFile = s.work.getChildFile("session.txt");
    const juce::String command =
        "timeout -k 5 240 bash " +
        juce::String(GT_SOURCE_DIR "/tests/standalone/program_session.sh").quoted() + " " + scenario + " " +
        juce::String(GT_STANDALONE_PROGRAM).quoted() + " " + juce::String(GT_WM_CLOSE).quoted() + " " +
        s.work.getFullPathName().quoted() + " > " + logFile.getFullPathName().quoted() + " 2>&1 < /dev/null";
    s.status = std::system(command.toRawUTF8());
    s.log = logFile.loadFileAsString();
    for (const auto& line : juce::StringArray::fromLines(s.work.getChildFile("facts.txt").loadFileAsString()))
        if (line.contains("="))
            s.facts.set(line.upToFirstOccurrenceOf("=", false, false),
                        line.fromFirstOccurrenceOf("=", false, false));
    return s;
}

juce::XmlElement* valueOf(juce::XmlElement* settings, const char* key)
{
    return settings != nullptr ? settings->getChildByAttribute("name", key) : nullptr;
}

// The processor document a saved "filterState" holds, as text; empty when it holds none.
juce::String savedDocument(juce::XmlElement* settings)
{
    auto* value = valueOf(settings, "filterState");
    juce::MemoryBlock data;
    if (value == nullptr || !gt::standalone::decodeSavedState(value->getStringAttribute("val"), data))
        return {};
    auto xml = juce::AudioProcessor::getXmlFromBinary(data.getData(), static_cast<int>(data.getSize()));
    return xml != nullptr ? xml->toString() : juce::String();
}

juce::String documentOf(juce::AudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()))
        ->toString();
}

// A state far from the defaults in several programs and both channels.
juce::MemoryBlock changedState(juce::String& document)
{
    GlimmerhausenTessarynAudioProcessor p;
    for (int program : {1, 6, 11, 4})
    {
        p.setCurrentProgram(program);
        for (int index : {0, 2, 7, 15, 30})
            if (auto* parameter = p.getParameterObject(index))
                parameter->setValueNotifyingHost(parameter->getValue() > 0.5f ? 0.2f : 0.8f);
        p.switchChannel(program % 2);
    }
    document = documentOf(p);
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

TEST(Program, RunsSavesAndRestoresUnderJack)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::String changed, defaults;
    {
        GlimmerhausenTessarynAudioProcessor fresh;
        defaults = documentOf(fresh);
    }
    const auto state = changedState(changed);
    ASSERT_NE(changed, defaults);
    const auto s = runSession("sessions", [&](const juce::File& work)
                              { work.getChildFile("state.txt").replaceWithText(state.toBase64Encoding()); });
    ASSERT_TRUE(WIFEXITED(s.status) && WEXITSTATUS(s.status) == 0) << s.log;
    ASSERT_EQ(s.fact("finished"), "1") << s.log;

    // First run: JACK's default device with two inputs and two outputs, under the program's name.
    juce::StringArray ports;
    for (const auto& line :
         juce::StringArray::fromLines(s.work.getChildFile("ports1.txt").loadFileAsString()))
        if (line.startsWith("GlimmerhausenTessaryn"))
            ports.add(line.trim());
    EXPECT_EQ(ports.joinIntoString(" "),
              "GlimmerhausenTessaryn:in_1 GlimmerhausenTessaryn:in_2 GlimmerhausenTessaryn:out_1 "
              "GlimmerhausenTessaryn:out_2");

    // Audio goes through from the first start (the input is not muted).
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader(
            wav.createReaderFor(s.work.getChildFile("out.wav").createInputStream().release(), true));
        ASSERT_NE(reader, nullptr);
        ASSERT_EQ(reader->numChannels, 2u);
        ASSERT_GE(reader->lengthInSamples, 48000);
        juce::AudioBuffer<float> take(2, static_cast<int>(reader->lengthInSamples));
        reader->read(&take, 0, take.getNumSamples(), 0, true, true);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_GT(take.getRMSLevel(ch, 0, take.getNumSamples()), 0.01f) << ch;
    }

    // The window cannot be resized: equal minimum and maximum sizes in its X size hints.
    {
        const auto hints = s.work.getChildFile("hints1.txt").loadFileAsString();
        const auto minimum = hints.fromFirstOccurrenceOf("minimum size:", false, false)
                                 .upToFirstOccurrenceOf("\n", false, false)
                                 .trim();
        const auto maximum = hints.fromFirstOccurrenceOf("maximum size:", false, false)
                                 .upToFirstOccurrenceOf("\n", false, false)
                                 .trim();
        EXPECT_TRUE(minimum.startsWith("650 by ")) << hints;
        EXPECT_EQ(minimum, maximum) << hints;
    }

    // The window carries the program icon for the task bar and the window list.
    EXPECT_TRUE(s.fact("icon").contains("Icon (256 x 256)")) << s.fact("icon");

    // "Preference" opens a menu of one item, which opens "Audio Settings"; closing the dialog saves
    // the device at once.
    EXPECT_EQ(s.fact("dialogOpened"), "1") << s.log;
    EXPECT_EQ(s.fact("dialogClosed"), "1");
    {
        auto afterDialog = s.settings("settings1dialog.xml");
        auto* device = valueOf(afterDialog.get(), "audioDeviceState");
        ASSERT_NE(device, nullptr);
        ASSERT_NE(device->getChildByName("DEVICESETUP"), nullptr);
        EXPECT_EQ(device->getChildByName("DEVICESETUP")->getStringAttribute("deviceType"), "JACK");
    }
    const int menuHeight = s.fact("menuHeight").getIntValue();
    EXPECT_TRUE(menuHeight > 10 && menuHeight < 40) << "one item only: " << menuHeight;

    // Quitting by the close button writes the three keys.
    EXPECT_EQ(s.fact("rc1"), "0");
    auto first = s.settings("settings1.xml");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(savedDocument(first.get()), defaults);
    ASSERT_NE(valueOf(first.get(), "audioDeviceState"), nullptr);
    EXPECT_EQ(valueOf(first.get(), "audioDeviceState")
                  ->getChildByName("DEVICESETUP")
                  ->getStringAttribute("deviceType"),
              "JACK");
    ASSERT_NE(valueOf(first.get(), "mainWindowPos"), nullptr);
    EXPECT_TRUE(valueOf(first.get(), "mainWindowPos")->getStringAttribute("val").startsWith("123 145 650 "));

    // Second run: the position comes back; SIGTERM saves the whole state like the close button.
    EXPECT_EQ(s.fact("position2start"), "123 145");
    EXPECT_EQ(s.fact("rc2"), "0");
    auto second = s.settings("settings2.xml");
    EXPECT_EQ(savedDocument(second.get()), changed) << "all programs and channels";
    ASSERT_NE(valueOf(second.get(), "mainWindowPos"), nullptr);
    EXPECT_TRUE(valueOf(second.get(), "mainWindowPos")->getStringAttribute("val").startsWith("211 97 650 "));

    // Third run: device, state and position restored; a second start opens no second window.
    EXPECT_EQ(s.fact("position3start"), "211 97");
    EXPECT_EQ(s.fact("rcSecond"), "0");
    EXPECT_EQ(s.fact("secondSaid"), "1") << "the second start says why it ends";
    EXPECT_EQ(s.fact("windowsAfterSecond"), "1");
    EXPECT_EQ(s.fact("clientsAfterSecond"), "1");
    EXPECT_EQ(s.fact("firstAlive"), "1");
    EXPECT_EQ(s.fact("rc3"), "0"); // SIGINT
    EXPECT_EQ(savedDocument(s.settings("settings3.xml").get()), changed);

    // A garbage and a truncated saved state: the default programs. Run 4 ended by SIGHUP.
    EXPECT_EQ(s.fact("rc4"), "0");
    EXPECT_EQ(savedDocument(s.settings("settings4.xml").get()), defaults);
    EXPECT_EQ(s.fact("rc5"), "0");
    EXPECT_EQ(savedDocument(s.settings("settings5.xml").get()), defaults);
    s.work.deleteRecursively();
}

TEST(Program, StartsAndQuitsWithNoAudioDeviceAtAll)
{
    const auto s = runSession("nodevice");
    ASSERT_TRUE(WIFEXITED(s.status) && WEXITSTATUS(s.status) == 0) << s.log;
    ASSERT_EQ(s.fact("finished"), "1") << s.log;
    EXPECT_EQ(s.fact("windows"), "1");
    for (const char* run : {"rc1", "rc2"})
        EXPECT_EQ(s.fact(run), "0") << run << "\n" << s.work.getChildFile("program1.log").loadFileAsString();
    for (const char* file : {"settings1.xml", "settings2.xml"})
    {
        auto xml = s.settings(file);
        ASSERT_NE(xml, nullptr) << file;
        EXPECT_NE(valueOf(xml.get(), "filterState"), nullptr) << file;
        EXPECT_NE(valueOf(xml.get(), "mainWindowPos"), nullptr) << file;
    }
    s.work.deleteRecursively();
}

// The menu bar, its menu and the audio settings dialog in the program's dark scheme, measured on the
// screen: grey levels 0..255 (mean and largest) of each. The dialog's labels are light on it. And the
// editor's top bar is repainted where the menu lay once the dialog opens (an image of the menu's
// white item stayed there).
TEST(Program, MenuAndDialogWearTheProgramsLook)
{
    const auto s = runSession("look");
    ASSERT_TRUE(WIFEXITED(s.status) && WEXITSTATUS(s.status) == 0) << s.log;
    ASSERT_EQ(s.fact("finished"), "1") << s.log;
    const auto level = [&](const char* key, int index)
    { return juce::StringArray::fromTokens(s.fact(key), " ", "")[index].getDoubleValue(); };
    EXPECT_LT(level("menuBar", 0), 80.0) << s.fact("menuBar");
    EXPECT_LT(level("popup", 0), 100.0) << s.fact("popup");
    EXPECT_GT(level("popup", 1), 200.0) << "its text: " << s.fact("popup");
    ASSERT_EQ(s.fact("dialogOpened"), "1") << s.log;
    EXPECT_EQ(s.fact("menuAreaCleared"), "1") << "mean grey where the menu was: " << s.fact("menuAreaMean");
    EXPECT_LT(level("dialog", 0), 80.0) << s.fact("dialog");
    EXPECT_LT(level("dialogLabels", 0), 80.0) << s.fact("dialogLabels");
    EXPECT_GT(level("dialogLabels", 1), 200.0) << "the labels' text: " << s.fact("dialogLabels");
    EXPECT_EQ(s.fact("rc1"), "0");
    s.work.deleteRecursively();
}

// Under a window manager JUCE saves the frame with the position ("x y w h frame t l b r"); the next
// start puts the window back where it was, not in the middle of the screen.
TEST(Program, ComesBackWhereItWasUnderAWindowManager)
{
    const auto s = runSession("framed");
    ASSERT_TRUE(WIFEXITED(s.status) && WEXITSTATUS(s.status) == 0) << s.log;
    ASSERT_EQ(s.fact("finished"), "1") << s.log;
    EXPECT_EQ(s.fact("rc1"), "0");
    auto first = s.settings("settings1.xml");
    auto* saved = valueOf(first.get(), "mainWindowPos");
    ASSERT_NE(saved, nullptr);
    const auto text = saved->getStringAttribute("val");
    EXPECT_TRUE(text.contains(" frame ")) << "the window manager's frame is saved: " << text;
    EXPECT_NE(s.fact("position1"), s.fact("position1start"));
    EXPECT_EQ(s.fact("position2start"), s.fact("position1")) << "saved as " << text;
    s.work.deleteRecursively();
}

// A move is saved a few seconds after it, not only at quit: the window moved under a window manager,
// the settings file rewritten with the new place, the program killed (SIGKILL, so nothing is saved at
// the end), and the next start puts the window where it was moved to.
TEST(Program, AMoveIsSavedBeforeTheProgramIsKilled)
{
    const auto s = runSession("movekill");
    ASSERT_TRUE(WIFEXITED(s.status) && WEXITSTATUS(s.status) == 0) << s.log;
    ASSERT_EQ(s.fact("finished"), "1") << s.log;
    ASSERT_NE(s.fact("position1"), s.fact("position1start")) << s.log;
    EXPECT_EQ(s.fact("savedAfterMove"), s.fact("position1"))
        << "the settings file after the move: " << s.work.getChildFile("settings1.xml").loadFileAsString()
        << "\n"
        << s.log;
    EXPECT_EQ(s.fact("position2start"), s.fact("position1")) << s.log;
    EXPECT_EQ(s.fact("rc2"), "0");
    if (!HasFailure())
        s.work.deleteRecursively();
}

// Under a window manager a menu opens at the first click after a pause: after the start, and after
// the audio settings dialog was closed with Escape. (The first click after the start opened a menu
// that closed at once: the window's first repaint after 3 s idle set its bounds again, and openbox's
// answer to that closed every open menu.)
TEST(Program, MenusOpenAtTheFirstClickUnderAWindowManager)
{
    const juce::File presets(GT_BINARY_DIR "/factory_presets");
    ASSERT_TRUE(presets.isDirectory()) << "the build writes the factory presets";
    const auto s = runSession("wmmenus",
                              [&](const juce::File& work)
                              {
                                  ASSERT_TRUE(presets.copyDirectoryTo(work.getChildFile(
                                      "home/Documents/Velmor/Presets/GlimmerhausenTessaryn")));
                              });
    ASSERT_TRUE(WIFEXITED(s.status) && WEXITSTATUS(s.status) == 0) << s.log;
    ASSERT_EQ(s.fact("finished"), "1") << s.log;
    for (const char* when : {"first", "afterDialog"})
    {
        SCOPED_TRACE(when);
        EXPECT_EQ(s.fact((juce::String("menu_") + when).toRawUTF8()), "1") << s.log;
        EXPECT_EQ(s.fact((juce::String("alive_") + when).toRawUTF8()), "1")
            << "the menu closed by itself; screenshot "
            << s.work.getChildFile(juce::String(when) + ".png").getFullPathName() << "\n"
            << s.log;
    }
    EXPECT_EQ(s.fact("dialogOpened"), "1") << s.log;
    EXPECT_EQ(s.fact("dialogEscaped"), "1") << s.log;
    EXPECT_EQ(s.fact("rc1"), "0");
    if (!HasFailure())
        s.work.deleteRecursively();
}

// A preset picked from a sub-menu of the preset menu, with real clicks, without and with a window
// manager: within 2 s the editor shows again where the top-level menu lay (its picture stayed there
// for seconds), read back from the screen against the same area before the menu opened.
TEST(Program, APickFromASubMenuLeavesNoMenuPictureBehind)
{
    const juce::File presets(GT_BINARY_DIR "/factory_presets");
    ASSERT_TRUE(presets.isDirectory()) << "the build writes the factory presets";
    for (const char* scenario : {"menupick", "menupick_wm"})
    {
        SCOPED_TRACE(scenario);
        const auto s = runSession(scenario,
                                  [&](const juce::File& work)
                                  {
                                      const auto folder = work.getChildFile(
                                          "home/Documents/Velmor/Presets/GlimmerhausenTessaryn");
                                      ASSERT_TRUE(presets.copyDirectoryTo(folder));
                                  });
        ASSERT_TRUE(WIFEXITED(s.status) && WEXITSTATUS(s.status) == 0) << s.log;
        ASSERT_EQ(s.fact("finished"), "1") << s.log;
        ASSERT_EQ(s.fact("picked"), "1") << s.log;
        EXPECT_GT(s.fact("openDifference").getIntValue(), 8) << "the menu lay over the area";
        EXPECT_EQ(s.fact("menuAreaRestored"), "1")
            << "largest difference " << s.fact("menuAreaDifference") << "; screenshot "
            << s.work.getChildFile("picked.png").getFullPathName();
        EXPECT_EQ(s.fact("rc1"), "0");
        if (!HasFailure())
            s.work.deleteRecursively();
    }
}

// A home folder whose name is not UTF-8 (HOME in Latin-1, or the bytes ff fe; lone continuation bytes,
// alone or inside a longer path) or one of 4030 bytes: the program stays up (it crashed at every start,
// the preset check recursing through JUCE's parent walk, then JUCE's own home folder overrunning the
// heap), keeps its lock and its settings file under that home, writes nothing outside it, says when
// the editor can keep nothing there, and quits cleanly. Under the long home the editor's temporary
// files would not fit the system's path limit; the program's own settings still do.
TEST(Program, AHomeWhoseNameIsNotUtf8)
{
    const auto s = runSession("oddhome");
    ASSERT_TRUE(WIFEXITED(s.status) && WEXITSTATUS(s.status) == 0) << s.log;
    ASSERT_EQ(s.fact("finished"), "1") << s.log;
    const struct
    {
        const char* tag;
        const char* settings; // the program's settings file written at the end
        const char* said;     // the editor said it keeps nothing under the documents folder
    } cases[] = {{"latin1", "1", "0"}, {"fffe", "1", "0"},   {"cont2", "1", "1"},
                 {"cont3", "1", "1"},  {"inside", "1", "1"}, {"long", "1", "1"}};
    for (const auto& c : cases)
    {
        const auto log = s.work.getChildFile(juce::String("program_") + c.tag + ".log").loadFileAsString();
        const auto key = [&](const char* what) { return (juce::String(what) + "_" + c.tag).toStdString(); };
        EXPECT_EQ(s.fact(key("window").c_str()), "1") << c.tag << "\n" << log;
        EXPECT_EQ(s.fact(key("alive").c_str()), "1") << c.tag << "\n" << log;
        EXPECT_EQ(s.fact(key("rc").c_str()), "0") << c.tag << "\n" << log;
        EXPECT_EQ(s.fact(key("lock").c_str()), "1") << c.tag << "\n" << log;
        EXPECT_EQ(s.fact(key("settings").c_str()), c.settings) << c.tag << "\n" << log;
        EXPECT_EQ(s.fact(key("outside").c_str()), "0") << c.tag << "\n" << log;
        EXPECT_EQ(s.fact(key("said").c_str()), c.said) << c.tag << "\n" << log;
        EXPECT_FALSE(log.contains("malloc")) << c.tag << "\n" << log;
    }
    s.work.deleteRecursively();
}

juce::String repeated(const char* s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return juce::String(out);
}

// Settings files that once crashed the program at its start (deep nesting), blocked it before any
// window (a FIFO) or for a minute (4 GiB of zero bytes; JUCE's compressed form, here 256 kB that
// expand to 256 MB): each is moved aside, the program says so and starts with defaults, and it
// writes a whole settings file of its own when it quits, which its next start reads. The last three are
// read.
TEST(Program, HostileSettingsFilesAreMovedAside)
{
    const auto deep = [](int levels)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"audioDeviceState\">" +
               repeated("<a>", levels) + repeated("</a>", levels) + "</VALUE></PROPERTIES>\n";
    };
    const auto s = runSession(
        "hostile",
        [&](const juce::File& work)
        {
            const auto cases = work.getChildFile("cases");
            cases.createDirectory();
            cases.getChildFile("deep50000").replaceWithText(deep(50000));
            cases.getChildFile("deep20000").replaceWithText(deep(20000));
            {
                // JUCE's compressed form: "CPRP", then gzip of a count and NUL-ended key and value.
                juce::FileOutputStream out(cases.getChildFile("compressed"));
                out.write("CPRP", 4);
                juce::GZIPCompressorOutputStream gzip(out, 9);
                gzip.writeInt(1);
                gzip.writeString("filterState");
                const auto chunk = repeated("A", 65536);
                for (int i = 0; i < 4096; ++i)
                    gzip.write(chunk.toRawUTF8(), 65536);
                gzip.writeByte(0);
            }
            cases.getChildFile("fifo").create();
            cases.getChildFile("zeros4g").create();
            // Escaped markup nested deep inside a value of a well-formed file: read, the value unused.
            cases.getChildFile("escapedDeep")
                .replaceWithText("<PROPERTIES><VALUE name=\"audioDeviceState\" val=\"" +
                                 repeated("&lt;a&gt;", 40) + repeated("&lt;/a&gt;", 40) +
                                 "\"/></PROPERTIES>\n");
            // Markup nested within the limit in a value the program does not use: read, kept, and
            // written back so that the next start reads it (as an element it went two levels past the
            // limit, and the next start moved every setting aside).
            cases.getChildFile("nested31")
                .replaceWithText("<PROPERTIES><VALUE name=\"kept\" val=\"" + repeated("&lt;a&gt;", 31) + "x" +
                                 repeated("&lt;/a&gt;", 31) + "\"/></PROPERTIES>\n");
            // A file as the program writes it: read.
            cases.getChildFile("plain").replaceWithText(
                "<PROPERTIES><VALUE name=\"mainWindowPos\" val=\"100 120 650 672\"/></PROPERTIES>\n");
        });
    ASSERT_TRUE(WIFEXITED(s.status) && WEXITSTATUS(s.status) == 0) << s.log;
    ASSERT_EQ(s.fact("finished"), "1") << s.log;
    for (const char* c :
         {"deep50000", "deep20000", "compressed", "fifo", "zeros4g", "escapedDeep", "nested31", "plain"})
    {
        const bool refused = !juce::StringArray{"escapedDeep", "nested31", "plain"}.contains(c);
        const auto log = s.work.getChildFile(juce::String("program_") + c + ".log").loadFileAsString();
        EXPECT_EQ(s.fact((juce::String("window_") + c).toRawUTF8()), "1") << c << "\n" << log;
        EXPECT_EQ(s.fact((juce::String("rc_") + c).toRawUTF8()), "0") << c << "\n" << log;
        EXPECT_EQ(s.fact((juce::String("damaged_") + c).toRawUTF8()), refused ? "1" : "0") << c;
        EXPECT_EQ(s.fact((juce::String("said_") + c).toRawUTF8()), refused ? "1" : "0") << c << "\n" << log;
        EXPECT_EQ(s.fact((juce::String("regular_") + c).toRawUTF8()), "1") << c;
        auto after = s.settings(juce::String("after_") + c + ".xml");
        ASSERT_NE(after, nullptr) << c;
        EXPECT_TRUE(after->hasTagName("PROPERTIES")) << c;
        EXPECT_NE(valueOf(after.get(), "filterState"), nullptr) << c;
        // What the program wrote, its next start reads.
        gt::standalone::ProgramSettings next(s.work.getChildFile(juce::String("after_") + c + ".xml"), -1);
        const auto report = next.load();
        EXPECT_EQ(report.outcome, gt::standalone::ProgramSettings::LoadReport::Outcome::loaded)
            << c << ": " << report.reason;
        if (juce::String(c) == "nested31")
        {
            EXPECT_EQ(next.getValue("kept"), repeated("<a>", 31) + "x" + repeated("</a>", 31));
        }
    }
    s.work.deleteRecursively();
}
} // namespace
