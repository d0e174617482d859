// The editor's commands on temporary folders: presets (pick, next, previous, newer version, missing
// and foreign files), Save Preset's choice of panel, the channel switch and copy, impulse responses,
// the microphone pads and their picture table, the combo stepping buttons, the option menu's lock
// and the about panel.
#include "editor_fixture.h"

#include "editor/EditorCommands.h"
#include "editor/controls/VelmorMicSliderJ5.h"
#include "editor/layout/ControlLayout.h"
#include "editor/menus/VelmorIrMenu.h"
#include "editor/menus/VelmorPresetMenu.h"
#include "editor/panels/PanelPaths.h"
#include "editor/panels/VelmorAlertComponent.h"
#include "editor/panels/VelmorFileBrowser.h"
#include "support/unreadable_file.h"

#include "ProductVersion.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using Refresh = gt::EditorLink::Refresh;

namespace
{
using gt::test::EditorTest;
namespace param = gt::param;

// The text of a panel's message label.
juce::String panelText(juce::Component& panel)
{
    // A label named titleText_ wins over any other label, so panels that also carry button
    // captions or notes still yield their message text.
    for (auto* c : panel.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(c); label != nullptr && label->getName() == "titleText_")
            return label->getText();
    // With no titleText_ label, the first label child in child order is taken; a panel with no
    // labels gives an empty string.
    for (auto* c : panel.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(c))
            return label->getText();
    return {};
}

// Dispatches messages until the condition holds (at most two minutes, however busy the machine).
bool pumpUntil(const std::function<bool()>& condition)
{
    // The deadline is 120000 ms past the current counter. The loop pumps messages in 20 ms slices
    // until the condition holds or the deadline passes.
    const auto end = juce::Time::getMillisecondCounter() + 120000u;
    while (!condition() && juce::Time::getMillisecondCounter() < end)
        gt::test::pumpFor(20);
    // The condition is checked once more after the loop, so a condition that turns true during the
    // last pump still counts as success.
    return condition();
}

// A 16-bit mono WAV file of 256 samples, every one 0.
bool writeSilentWav(const juce::File& file)
{
    // The header is built by hand in little-endian order: RIFF size 36 + 512, that is 4 bytes for
    // "WAVE", 24 for the fmt chunk and 8 for the data header, plus 512 data bytes.
    juce::MemoryOutputStream out;
    out.write("RIFF", 4);
    out.writeInt(36 + 512);
    out.write("WAVEfmt ", 8);
    // Format chunk of 16 bytes: PCM (1), one channel, 48000 Hz, byte rate 48000 × 1 × 2 = 96000,
    // block align 2, 16 bits per sample.
    out.writeInt(16);
    out.writeShort(1);
    out.writeShort(1);
    out.writeInt(48000);
    out.writeInt(96000);
    out.writeShort(2);
    out.writeShort(16);
    out.write("data", 4);
    // 256 samples × 2 bytes = 512 data bytes, all zero. The file is well formed but silent, which
    // the loader is expected to refuse as unusable.
    out.writeInt(512);
    out.writeRepeatedByte(0, 512);
    // The parent folder is created first so callers can pass paths in folders that do not exist
    // yet. A failure of either step returns false.
    return file.getParentDirectory().createDirectory() &&
           file.replaceWithData(out.getData(), out.getDataSize());
}

// The fixture for these tests. Each test writes presets or responses into the fixture's temporary
// folders before calling makeEditor, so the editor sees them when it first lists its folders.
class EditorCommands : public EditorTest
{
  protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // presets_ is taken from the fixture's folders and created at once, so writePreset and the
        // tests can assume it exists. A test that needs it absent deletes it itself.
        presets_ = folders_.presetsFolder();
        presets_.createDirectory();
    }

    // A preset written by the processor's own writer with one distinguishing gain.
    void writePreset(const juce::String& relative, float gain, const juce::String& presetVersion = "1.0")
    {
        // The processor's gain is changed only for the write and restored at the end, so writing
        // presets leaves the live settings as they were.
        const float before = parameter(param::ampGain).getValue();
        parameter(param::ampGain).setValueNotifyingHost(gain);
        juce::XmlElement root("x");
        // The processor writes its own patch XML, so the file matches what a real save produces.
        // Only presetVersion is overridden, when a Properties child exists.
        processor_->createPatchXml(root, true);
        if (auto* properties = root.getChildByName("Properties"))
            properties->setAttribute("presetVersion", presetVersion);
        const auto file = presets_.getChildFile(relative);
        // Sub-folders in the relative path, such as "Clean/Deep", are created on demand.
        file.getParentDirectory().createDirectory();
        // ASSERT_TRUE in a void helper returns from the helper only. The calling test continues,
        // and its later checks then fail on the missing preset.
        ASSERT_TRUE(root.writeTo(file));
        parameter(param::ampGain).setValueNotifyingHost(before);
    }

    // Each flag is taken, which clears it, so later isRefreshRequested checks see only what the
    // command under test raised. IrPath and ChannelButton are cleared here too.
    void clearFlags()
    {
        auto& p = *processor_;
        for (auto f : {Refresh::AllControls, Refresh::CabinetLayout, Refresh::CabinetA, Refresh::CabinetB,
                       Refresh::MicrophoneA, Refresh::MicrophoneB, Refresh::ChannelButton, Refresh::IrPath,
                       Refresh::PresetName})
            p.takeRefresh(f);
    }

    // A preset load must raise every flag the editor uses to rebuild its cabinet, microphone,
    // control and name displays. It must not raise the channel button, since the channel does not
    // change.
    void expectLoadFlags()
    {
        auto& p = *processor_;
        for (auto f : {Refresh::CabinetLayout, Refresh::CabinetA, Refresh::CabinetB, Refresh::MicrophoneA,
                       Refresh::MicrophoneB, Refresh::AllControls, Refresh::PresetName})
            EXPECT_TRUE(p.isRefreshRequested(f));
        EXPECT_FALSE(p.isRefreshRequested(Refresh::ChannelButton));
    }

    // Controls are looked up by their component names, so a renamed component makes these lookups
    // fail.
    VelmorPresetMenu& presetMenu() { return control<VelmorPresetMenu>("presetMenu_"); }
    VelmorIrMenu& irMenu() { return control<VelmorIrMenu>("irMenu_"); }
    juce::Component& alert() { return control("alert_"); }

    juce::File presets_;
};

// Menu order puts sub-folders first, so the order here is Clean/x, a, B. Next from a goes to B,
// then wraps to Clean/x; previous walks back to B and then to a.
TEST_F(EditorCommands, PickNextAndPreviousLoadPresetsInMenuOrderAndWrap)
{
    // Menu order: the sub-folder's files first, then the folder's own, naturally sorted.
    writePreset("Clean/x.vtsp", 0.11f);
    writePreset("a.vtsp", 0.22f);
    writePreset("B.vtsp", 0.33f);
    // The presets are written before makeEditor so the editor's first listing includes them.
    // tick(4) lets its timer settle before the counting host listener is attached.
    makeEditor();
    tick(4);
    auto& host = countHost();

    // Setting the menu's current path and then calling loadPickedPreset stands for the user
    // picking that item.
    presetMenu().setCurrentRelativePath("a.vtsp");
    clearFlags();
    editor_->loadPickedPreset();
    EXPECT_NEAR(parameter(param::ampGain).getValue(), 0.22f, 1e-5f);
    EXPECT_EQ(processor_->getCurrentPresetPath(), "a.vtsp");
    expectLoadFlags();
    EXPECT_GT(host.changes, 0) << "the host hears of the loaded values";

    struct Step
    {
        bool next;
        const char* path;
        float gain;
    };
    for (const auto& step : {Step{true, "B.vtsp", 0.33f}, Step{true, "Clean/x.vtsp", 0.11f},
                             Step{false, "B.vtsp", 0.33f}, Step{false, "a.vtsp", 0.22f}})
    {
        clearFlags();
        step.next ? editor_->loadNextPreset() : editor_->loadPreviousPreset();
        // Backslashes are replaced so the path compares equal whichever separator the processor
        // records.
        EXPECT_EQ(processor_->getCurrentPresetPath().replaceCharacter('\\', '/'), step.path);
        EXPECT_NEAR(parameter(param::ampGain).getValue(), step.gain, 1e-5f) << step.path;
        expectLoadFlags();
    }
    // After the loads and a tick, the name must show without "*", since the settings match the
    // last loaded preset, and no message panel is up.
    tick();
    EXPECT_FALSE(control<juce::Label>("presetMenu_").getText().endsWith("*"));
    EXPECT_FALSE(alert().isVisible());
}

// The arrows follow the menu as it shows: from a preset the menu does not list (here channel B's,
// which is not in the folder), next goes to the menu's first item (the first sub-folder's deepest
// first file), previous to its last, wherever the preset shown before stood; a whole round of next
// visits every item in the menu's own order.
TEST_F(EditorCommands, FromAPresetTheMenuDoesNotListTheArrowsStartAtTheMenusEnds)
{
    // Five presets: one two levels deep, one in Clean, three at the top. The walk below proves the
    // menu lists them depth-first in that order.
    writePreset("Clean/Deep/w.vtsp", 0.05f);
    writePreset("Clean/x.vtsp", 0.11f);
    writePreset("a.vtsp", 0.22f);
    writePreset("b.vtsp", 0.33f);
    writePreset("c.vtsp", 0.44f);
    makeEditor();
    tick(4);

    // The menu's items, depth-first as shown: a sub-menu's items where the sub-menu stands.
    std::vector<juce::String> shown;
    // The walk recurses into each sub-menu with the folder prefix extended by the sub-menu's text
    // and a "/". Items with an ID of 0 or less, such as headers and separators, are skipped.
    std::function<void(const juce::PopupMenu&, const juce::String&)> walk =
        [&](const juce::PopupMenu& menu, const juce::String& folder)
    {
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.subMenu != nullptr)
                walk(*item.subMenu, folder + item.text + "/");
            else if (item.itemID > 0)
                shown.push_back(folder + item.text);
        }
    };
    // The current path is set before getLastMenu is read, so the walk inspects the menu as it is
    // built with a listed preset in use.
    presetMenu().setCurrentRelativePath("a.vtsp");
    walk(presetMenu().getLastMenu(), {});
    ASSERT_EQ(shown,
              (std::vector<juce::String>{"Clean/Deep/w.vtsp", "Clean/x.vtsp", "a.vtsp", "b.vtsp", "c.vtsp"}));

    struct Case
    {
        const char* shownBefore; // the listed preset in use before channel B
        bool next;
        const char* expected;
    };
    // From a, next lands on the first item, Clean/Deep/w. From b, previous lands on the last item,
    // c. From Clean/x, next again lands on the first item, not on the item after Clean/x.
    for (const auto& c : {Case{"a.vtsp", true, "Clean/Deep/w.vtsp"}, Case{"b.vtsp", false, "c.vtsp"},
                          Case{"Clean/x.vtsp", true, "Clean/Deep/w.vtsp"}})
    {
        SCOPED_TRACE(c.shownBefore);
        // Each case starts on channel A. If the toggle is on, it is turned off without
        // notification and switchChannel is called directly, so the switch happens exactly once.
        auto& ab = control<juce::Button>("presetABButton_");
        if (ab.getToggleState())
        {
            ab.setToggleState(false, juce::dontSendNotification);
            editor_->switchChannel();
        }
        presetMenu().setCurrentRelativePath(c.shownBefore);
        // The listed preset is loaded on channel A, so the arrows have a listed position they
        // could wrongly start from.
        editor_->loadPickedPreset();
        tick();
        ASSERT_EQ(processor_->getCurrentPresetPath(), c.shownBefore);
        // Channel B names a preset that is not in the folder (deleted, or from another machine).
        processor_->programState(processor_->getCurrentProgram()).channels[1].presetPath = "Gone.vtsp";
        ab.setToggleState(true, juce::dontSendNotification);
        // Channel B's path is set before the switch, so the switch loads a name the menu cannot
        // find. That shows as "Gone*".
        editor_->switchChannel();
        ASSERT_EQ(presetMenu().getText(), "Gone*");
        c.next ? editor_->loadNextPreset() : editor_->loadPreviousPreset();
        EXPECT_EQ(processor_->getCurrentPresetPath(), c.expected);
    }

    // A whole round from the first item.
    std::vector<juce::String> stepped{processor_->getCurrentPresetPath()};
    for (size_t i = 1; i < shown.size(); ++i)
    {
        editor_->loadNextPreset();
        stepped.push_back(processor_->getCurrentPresetPath());
    }
    EXPECT_EQ(stepped, shown);
}

TEST_F(EditorCommands, ANewerVersionPresetIsAppliedAndSaysSo)
{
    // presetVersion "2.0" stands for a file from a newer release. The load must still apply its
    // gain of 0.44 and also show the message.
    writePreset("Future.vtsp", 0.44f, "2.0");
    makeEditor();
    tick(4);
    presetMenu().setCurrentRelativePath("Future.vtsp");
    editor_->loadPickedPreset();
    EXPECT_NEAR(parameter(param::ampGain).getValue(), 0.44f, 1e-5f);
    ASSERT_TRUE(alert().isVisible());
    EXPECT_EQ(panelText(alert()), gt::commands::newerVersionMessage("Future.vtsp"));
    // The text is checked both against the command's own message builder and against its fixed
    // opening, so a change to the builder alone is caught.
    EXPECT_TRUE(panelText(alert()).startsWith(
        "\"Future.vtsp\"\nwas made using a newer version of Glimmerhausen Tessaryn.\n"));
}

// A preset that cannot be applied changes nothing: the sound stays, and the name shown and recorded
// is the preset still in use ("*" when the settings differ from it), with no message. The arrows pass
// over such presets.
TEST_F(EditorCommands, APresetThatFailsToLoadLeavesThePresetInUseShown)
{
    // Good and Next load. Each other file fails in its own way: empty text, cut-off XML, a foreign
    // root element, a product ID of another maker, 5000 nested elements, and a symbolic link to a
    // file the test cannot read.
    writePreset("Good.vtsp", 0.22f);
    writePreset("Next.vtsp", 0.66f);
    presets_.getChildFile("Empty.vtsp").replaceWithText("");
    presets_.getChildFile("Malformed.vtsp").replaceWithText("<velmorPatch><Properties deviceProductID=");
    presets_.getChildFile("Foreign.vtsp")
        .replaceWithText("<otherPatch><Properties deviceProductID=\"x\"/></otherPatch>");
    presets_.getChildFile("Other.vtsp")
        .replaceWithText("<velmorPatch><Properties deviceProductID=\"com.someone.else\"/></velmorPatch>");
    presets_.getChildFile("Deep.vtsp")
        .replaceWithText("<velmorPatch>" + juce::String::repeatedString("<a>", 5000) +
                         juce::String::repeatedString("</a>", 5000) + "</velmorPatch>");
    // The unreadable file comes from the test helper under the fixture's home. An empty path means
    // the helper could not make one, and the test stops there.
    const auto unreadable = gt::test::unreadableFile(home_.getFile().getFullPathName().toStdString());
    ASSERT_FALSE(unreadable.empty());
    ASSERT_TRUE(juce::File(unreadable).createSymbolicLink(presets_.getChildFile("Unreadable.vtsp"), true));
    makeEditor();
    presetMenu().setCurrentRelativePath("Good.vtsp");
    editor_->loadPickedPreset();
    // The ticks come after the good load, so the name display has settled to "Good" before the
    // failing loads are tried.
    tick(4);
    ASSERT_EQ(presetMenu().getText(), "Good");
    const float gain = parameter(param::ampGain).getValue();
    ASSERT_NEAR(gain, 0.22f, 1e-5f);

    // The second pass changes input volume first, so the name shows "Good*". A failed load must
    // keep that mark rather than clear it or show the broken name.
    for (bool modified : {false, true})
    {
        if (modified)
        {
            parameter(param::inputVolume).setValueNotifyingHost(0.9f);
            tick();
            ASSERT_EQ(presetMenu().getText(), "Good*");
        }
        // Gone.vtsp has no file at all. It is included so a missing file is refused the same way
        // as the broken ones.
        for (const char* path : {"Gone.vtsp", "Empty.vtsp", "Malformed.vtsp", "Foreign.vtsp", "Other.vtsp",
                                 "Deep.vtsp", "Unreadable.vtsp"})
        {
            SCOPED_TRACE(path);
            presetMenu().setCurrentRelativePath(path);
            editor_->loadPickedPreset();
            // After each refusal, the recorded path, the menu's text and relative path, and the
            // gain must all still be Good's, and no message panel may be up.
            EXPECT_EQ(processor_->getCurrentPresetPath(), "Good.vtsp");
            EXPECT_EQ(presetMenu().getText(), modified ? "Good*" : "Good");
            EXPECT_EQ(presetMenu().getRelativePath(), "Good.vtsp");
            EXPECT_FLOAT_EQ(parameter(param::ampGain).getValue(), gain);
            EXPECT_FALSE(alert().isVisible());
            // The ticks let the editor's timer recheck the name. A refused load must not leave
            // state that the timer later turns into a different name.
            tick(4);
            EXPECT_EQ(presetMenu().getText(), modified ? "Good*" : "Good") << "and so after the ticks";
        }
    }

    // Menu order: Deep, Empty, Foreign, Good, Malformed, Next, Other, Unreadable; only Good and Next load.
    editor_->loadNextPreset();
    // From Good, next passes over Malformed and lands on Next. The gain of 0.66 shows its settings
    // were applied.
    EXPECT_EQ(processor_->getCurrentPresetPath(), "Next.vtsp");
    EXPECT_NEAR(parameter(param::ampGain).getValue(), 0.66f, 1e-5f);
    // Next from Next wraps past Other, Unreadable, Deep, Empty and Foreign back to Good, then
    // moves on to Next.
    for (const char* expected : {"Good.vtsp", "Next.vtsp"})
    {
        editor_->loadNextPreset();
        EXPECT_EQ(processor_->getCurrentPresetPath(), expected) << "wrapping past the broken ones";
    }
    editor_->loadPreviousPreset();
    EXPECT_EQ(processor_->getCurrentPresetPath(), "Good.vtsp");
    tick();
    EXPECT_EQ(presetMenu().getText(), "Good");
    EXPECT_FALSE(alert().isVisible());
}

// Save Preset offers to overwrite only when the current path names an existing preset inside the
// folder. Every other path opens the save panel instead.
TEST_F(EditorCommands, SavePresetAsksBeforeOverwritingAPresetInsideTheFolderOnly)
{
    writePreset("Rhythm/Mine.vtsp", 0.5f);
    makeEditor();
    tick(4);
    auto& overwrite = control("overwritePresetComponent_");
    auto& savePanel = control("savePresetBrowser_");

    // The path is set directly on the processor, as if a preset had been loaded, before the Save
    // Preset menu result is handled.
    processor_->setCurrentPresetPath("Rhythm/Mine.vtsp");
    editor_->handleOptionMenuResult(gt::commands::kSavePreset);
    ASSERT_TRUE(overwrite.isVisible());
    EXPECT_FALSE(savePanel.isVisible());
    EXPECT_EQ(panelText(overwrite),
              "Are you sure you want to overwrite this preset?\n\n\"Rhythm/Mine.vtsp\"");
    overwrite.setVisible(false);
    // Hiding the panel alone could leave it registered as modal, which would block the next
    // command. Cancelling all modal components clears that between steps.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();

    // No file, a step out of the folder, an absolute path: the save panel instead.
    const auto outside = home_.getFile().getChildFile("outside.vtsp");
    outside.replaceWithText("<velmorPatch/>");
    for (const juce::String& path : {juce::String("Nothing Here.vtsp"),
                                     juce::String("../../../../outside.vtsp"), outside.getFullPathName()})
    {
        SCOPED_TRACE(path);
        processor_->setCurrentPresetPath(path);
        editor_->handleOptionMenuResult(gt::commands::kSavePreset);
        EXPECT_FALSE(overwrite.isVisible());
        EXPECT_TRUE(savePanel.isVisible());
        savePanel.setVisible(false);
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    }
    EXPECT_EQ(outside.loadFileAsString(), "<velmorPatch/>");
}

// savePresetTarget is tested directly, without an editor. It returns a non-empty file only for an
// existing preset file inside the folder.
TEST(SavePresetTarget, OnlyExistingPresetFilesInsideTheFolder)
{
    // The temporary file object only supplies a unique hidden path. Folders are built under it and
    // removed by deleteRecursively at the end.
    juce::TemporaryFile tmp(juce::String(), juce::TemporaryFile::useHiddenFile);
    const auto root = tmp.getFile();
    const auto folder = root.getChildFile("Presets");
    folder.getChildFile("Sub").createDirectory();
    folder.getChildFile("Sub/In.vtsp").replaceWithText("x");
    // Presets2 shares the prefix "Presets", so a check that compares path text by prefix would
    // wrongly accept its file.
    root.getChildFile("Presets2").createDirectory();
    root.getChildFile("Presets2/Sib.vtsp").replaceWithText("x");
    root.getChildFile("Out.vtsp").replaceWithText("x");
    folder.getChildFile("NotAPreset.txt").replaceWithText("x");
    ::symlink(root.getChildFile("Out.vtsp").getFullPathName().toRawUTF8(),
              folder.getChildFile("Link.vtsp").getFullPathName().toRawUTF8());
    // In the cases, a backslash separator is accepted like a slash. Links pointing out of the
    // folder, other extensions, missing files, an empty path and a folder name are refused.
    struct Case
    {
        const char* path;
        bool accepted;
    };
    for (const auto& c :
         {Case{"Sub/In.vtsp", true}, Case{"Sub\\In.vtsp", true}, Case{"../Out.vtsp", false},
          Case{"../Presets2/Sib.vtsp", false}, Case{"Link.vtsp", false}, Case{"NotAPreset.txt", false},
          Case{"Missing.vtsp", false}, Case{"", false}, Case{"Sub", false}})
        EXPECT_EQ(gt::commands::savePresetTarget(folder, c.path) != juce::File(), c.accepted) << c.path;
    // An absolute path to a file outside the folder is refused as well.
    EXPECT_FALSE(gt::commands::savePresetTarget(folder, root.getChildFile("Out.vtsp").getFullPathName()) !=
                 juce::File());
    root.deleteRecursively();
}

TEST_F(EditorCommands, SwitchingChannelsKeepsTheLockedInputAndTellsTheHostOfEachChange)
{
    // Two distinct responses are written; the second gets argument 2 from the helper. Channel B
    // names irB and channel A loads irA, so the switch must change the response.
    const auto irA = home_.getFile().getChildFile("IR/a.wav");
    const auto irB = home_.getFile().getChildFile("IR/b.wav");
    ASSERT_TRUE(gt::test::writeWav(irA));
    ASSERT_TRUE(gt::test::writeWav(irB, 2));
    // Channel B: its own values and impulse response; channel A is live.
    auto& program = processor_->programState(0);
    // Channel B's stored values differ from A's in gain, output and input channel. The lock keeps
    // the input channel's live value through the switch.
    program.channels[1].values[param::ampGain] = 0.9f;
    program.channels[1].values[param::outputVolume] = 0.1f;
    program.channels[1].values[param::inputChannel] = 1.0f;
    program.channels[1].texts[0] = irB.getFullPathName();
    program.channels[1].presetPath = "B Side.vtsp";
    processor_->setTextParameter(0, irA.getFullPathName());
    const float inputBefore = parameter(param::inputChannel).getValue();
    makeEditor();
    tick(4);
    auto& host = countHost();
    clearFlags();

    // The toggle is set with synchronous notification, so the switch has run by the time the next
    // line executes.
    control<juce::Button>("presetABButton_").setToggleState(true, juce::sendNotificationSync);

    EXPECT_EQ(program.activeChannel.load(), 1);
    EXPECT_NEAR(parameter(param::ampGain).getValue(), 0.9f, 1e-6f);
    EXPECT_NEAR(parameter(param::outputVolume).getValue(), 0.1f, 1e-6f);
    EXPECT_EQ(parameter(param::inputChannel).getValue(), inputBefore) << "locked";
    EXPECT_EQ(processor_->getTextParameter(0), irB.getFullPathName());
    // The host must hear each changed parameter, here gain and output, and must not hear the
    // locked input channel.
    const auto& changed = host.changedIndices;
    for (int index : {param::ampGain, param::outputVolume})
        EXPECT_NE(std::find(changed.begin(), changed.end(), index), changed.end()) << index;
    EXPECT_EQ(std::find(changed.begin(), changed.end(), param::inputChannel), changed.end());
    expectLoadFlags();
    // After switching to B, the copy button copies B over A. The name starts with B's preset and
    // may carry "*", since that file does not exist.
    EXPECT_TRUE(editor_->isCopyButtonBToA());
    EXPECT_TRUE(control<juce::Label>("presetMenu_").getText().startsWith("B Side"));
    // The switch must not leave the processor suspended once it has finished.
    EXPECT_FALSE(processor_->isSuspended());
}

TEST_F(EditorCommands, CopyWhileBIsActiveCopiesBOverAAndChangesNothingOnScreen)
{
    auto& program = processor_->programState(0);
    makeEditor();
    tick(4);
    // Channel B is made active, then its gain is changed live to 0.77, so the copy has a known
    // value to carry over to channel A.
    control<juce::Button>("presetABButton_").setToggleState(true, juce::sendNotificationSync);
    parameter(param::ampGain).setValueNotifyingHost(0.77f);
    tick();
    clearFlags();
    auto& host = countHost();
    // The knob value is recorded before the copy. It must not move, because the copy writes only
    // the inactive channel's store.
    const double knob = control<juce::Slider>("ampGainKnob_").getValue();
    control<juce::Button>("presetCopyButton_").triggerClick();
    // The click may finish through queued messages, so messages are pumped for 30 ms before the
    // checks.
    gt::test::pumpFor(30);
    // Channel A's stored gain now equals B's live 0.77. B stays active, the host hears no change
    // and no control refresh is requested.
    EXPECT_NEAR(program.channels[0].values[param::ampGain].load(), 0.77f, 1e-6f);
    EXPECT_EQ(program.activeChannel.load(), 1);
    EXPECT_EQ(host.changes, 0);
    EXPECT_FALSE(processor_->isRefreshRequested(Refresh::AllControls));
    tick();
    EXPECT_EQ(control<juce::Slider>("ampGainKnob_").getValue(), knob);
}

TEST_F(EditorCommands, ImpulseResponsesStepThroughTheirFolderAndWrap)
{
    const auto folder = home_.getFile().getChildFile("IRs");
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        ASSERT_TRUE(gt::test::writeWav(folder.getChildFile(name)));
    makeEditor();
    tick(4);

    // Nothing loaded: stepping and unloading do nothing and raise nothing.
    clearFlags();
    editor_->loadNextIr();
    editor_->loadPreviousIr();
    editor_->unloadIr();
    EXPECT_TRUE(processor_->getTextParameter(0).isEmpty());
    EXPECT_FALSE(processor_->isRefreshRequested(Refresh::AllControls));
    EXPECT_FALSE(processor_->isRefreshRequested(Refresh::IrPath));

    // Picking b.wav sets the skip flag, so the editor's next IrPath refresh leaves the menu alone.
    // The flag clears at the next tick, as checked below.
    irMenu().setCurrentFile(folder.getChildFile("b.wav").getFullPathName());
    editor_->loadPickedIr();
    EXPECT_EQ(processor_->getTextParameter(0), folder.getChildFile("b.wav").getFullPathName());
    EXPECT_TRUE(editor_->getSkipIrPathRefresh());
    EXPECT_TRUE(processor_->isRefreshRequested(Refresh::IrPath));
    // The folder holds a, b and c in order. Next from b gives c, then wraps to a; previous from a
    // wraps to c.
    for (const char* expected : {"c.wav", "a.wav"})
    {
        editor_->loadNextIr();
        EXPECT_EQ(processor_->getTextParameter(0), folder.getChildFile(expected).getFullPathName());
    }
    editor_->loadPreviousIr();
    EXPECT_EQ(processor_->getTextParameter(0), folder.getChildFile("c.wav").getFullPathName());
    tick();
    EXPECT_FALSE(editor_->getSkipIrPathRefresh());
    // The menu shows the file name without its extension.
    EXPECT_EQ(control<juce::Label>("irMenu_").getText(), "c");

    clearFlags();
    // Unloading from a loaded state empties the path and requests both the IrPath and the
    // AllControls refresh.
    editor_->unloadIr();
    EXPECT_TRUE(processor_->getTextParameter(0).isEmpty());
    EXPECT_TRUE(processor_->isRefreshRequested(Refresh::IrPath));
    EXPECT_TRUE(processor_->isRefreshRequested(Refresh::AllControls));
}

TEST_F(EditorCommands, RefusedImpulseResponsePicksShowTheirMessageAndTheLoadedOneAgain)
{
    const auto good = home_.getFile().getChildFile("IRs/good.wav");
    ASSERT_TRUE(gt::test::writeWav(good));
    const auto broken = home_.getFile().getChildFile("IRs/broken.wav");
    // A RIFF header with a truncated fmt chunk is refused as invalid. The silent WAV is refused
    // the same way.
    ASSERT_TRUE(broken.replaceWithText("RIFF....WAVEfmt nothing more"));
    const auto silent = home_.getFile().getChildFile("IRs/silent.wav");
    ASSERT_TRUE(writeSilentWav(silent));
    // Deep folders make paths of exactly 259 and 260 bytes.
    auto deepFile = [&](int bytes)
    {
        auto dir = home_.getFile().getChildFile("deep");
        while (dir.getFullPathName().getNumBytesAsUTF8() + 1 + 5 + 40 < static_cast<size_t>(bytes))
            dir = dir.getChildFile("folder0123456789");
        const int nameBytes = bytes - static_cast<int>(dir.getFullPathName().getNumBytesAsUTF8()) - 1;
        return dir.getChildFile(juce::String::repeatedString("x", nameBytes - 4) + ".wav");
    };
    // A 259-byte path is accepted and a 260-byte path is refused, so the tests pin the limit at
    // exactly 259 bytes.
    const auto ok259 = deepFile(259);
    const auto long260 = deepFile(260);
    // The lengths are checked in bytes rather than characters, because the refusal is by bytes.
    ASSERT_EQ(ok259.getFullPathName().getNumBytesAsUTF8(), 259u);
    ASSERT_EQ(long260.getFullPathName().getNumBytesAsUTF8(), 260u);
    ASSERT_TRUE(gt::test::writeWav(ok259));
    ASSERT_TRUE(gt::test::writeWav(long260));
    // 130 two-byte letters: short in characters, too long in bytes.
    const auto wide = home_.getFile().getChildFile(
        juce::String::repeatedString(juce::String::fromUTF8("\xc3\xa9"), 130) + ".wav");

    // good.wav is loaded before the editor opens, so every refused case has a loaded response to
    // keep and show again.
    processor_->setTextParameter(0, good.getFullPathName());
    makeEditor();
    tick(4);
    struct Case
    {
        juce::File file;
        const char* message; // nullptr: accepted
    };
    for (const auto& c :
         {Case{long260, gt::commands::kIrPathTooLongMessage}, Case{wide, gt::commands::kIrPathTooLongMessage},
          Case{broken, gt::commands::kIrInvalidMessage}, Case{silent, gt::commands::kIrInvalidMessage},
          Case{ok259, nullptr}})
    {
        SCOPED_TRACE(c.file.getFullPathName());
        // The loaded path is re-read each iteration, because the accepted case changes it and any
        // case after that must keep the new one.
        const auto loaded = processor_->getTextParameter(0);
        // The alert is hidden before each pick, so its visibility afterwards shows what this pick
        // did.
        alert().setVisible(false);
        irMenu().setCurrentFile(c.file.getFullPathName());
        editor_->loadPickedIr();
        if (c.message == nullptr)
        {
            EXPECT_EQ(processor_->getTextParameter(0), c.file.getFullPathName());
            EXPECT_FALSE(alert().isVisible());
            continue;
        }
        EXPECT_TRUE(alert().isVisible());
        EXPECT_EQ(panelText(alert()), c.message);
        EXPECT_EQ(processor_->getTextParameter(0), loaded) << "the loaded response stays";
        // The menu must fall back to showing the response still loaded, not the refused pick.
        // Backslashes are normalised before comparing.
        EXPECT_EQ(irMenu().getCurrentFilePath().replaceCharacter('\\', '/'), loaded) << "and is shown again";
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    }
}

// A state naming a response that cannot be used (missing, all zeros, a path too long for the loader)
// marks the name and says why once, whether or not an audio device has prepared the processor (the
// standalone program without one never does); a present response is neither marked nor reported. The
// path stays in what the next save writes.
TEST_F(EditorCommands, AResponseThatCannotBeUsedIsMarkedAndReportedOnceWithOrWithoutADevice)
{
    const auto present = home_.getFile().getChildFile("IR/present.wav");
    ASSERT_TRUE(gt::test::writeWav(present));
    const auto zeros = home_.getFile().getChildFile("IR/zeros.wav");
    ASSERT_TRUE(writeSilentWav(zeros));
    const juce::String missing = home_.getFile().getChildFile("IR/gone.wav").getFullPathName();
    // Sixty "deep/" segments add 300 bytes on top of the home path, well past the 259-byte limit
    // seen in the previous test. The assertion confirms at least 300 bytes.
    const juce::String tooLong =
        home_.getFile().getFullPathName() + "/" + juce::String::repeatedString("deep/", 60) + "cab.wav";
    ASSERT_GE(tooLong.getNumBytesAsUTF8(), 300u);

    struct Case
    {
        const char* what;
        juce::String path;
        const char* mark;
        IrLoadStatus status;
    };
    // Each case pairs a path with the mark the menu should show and the status the failure message
    // is built from. The present file expects no mark and no message.
    const Case cases[] = {
        {"missing", missing, "missing", IrLoadStatus::notFound},
        {"all zeros", zeros.getFullPathName(), "unsupported", IrLoadStatus::notWaveFile},
        {"path of 300 bytes", tooLong, "path too long", IrLoadStatus::pathTooLong},
        {"present", present.getFullPathName(), "", IrLoadStatus::loaded},
    };
    // Every case runs twice: once with the processor never prepared, as without an audio device,
    // and once prepared before the state is applied.
    for (const bool device : {false, true})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(juce::String(c.what) + (device ? ", prepared" : ", no audio device"));
            // The saved state of a session that used the response, with the path written in.
            juce::XmlElement state("x");
            // A separate, fresh processor writes the state, so the saved session carries that
            // processor's defaults with only the response path added.
            GlimmerhausenTessarynAudioProcessor writer;
            writer.createPatchXml(state, false);
            // The path is added as text to the Text child of every channel of every preset, so
            // whichever channel and program load, they name the response.
            for (auto* preset : state.getChildByName("Properties")->getChildIterator())
                for (auto* channel : preset->getChildIterator())
                    if (auto* text = channel->getChildByName("Text"))
                        text->addTextElement(c.path);
            juce::MemoryBlock block;
            juce::AudioProcessor::copyXmlToBinary(state, block);

            // The editor is destroyed before its processor is replaced, because a JUCE editor must
            // not outlive the processor it shows.
            editor_.reset();
            processor_ = std::make_unique<GlimmerhausenTessarynAudioProcessor>();
            if (device)
                processor_->prepareToPlay(48000.0, 512);
            processor_->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
            // Loading a response runs apart from the call. Waiting here means the editor sees the
            // final load status when it opens.
            processor_->irLoader().waitForPendingLoads();
            makeEditor();
            tick(3);
            // The mark is the load problem text the menu shows next to the name: "missing",
            // "unsupported" or "path too long", or empty when the response loaded.
            EXPECT_EQ(irMenu().getLoadProblem(), c.mark);
            if (c.status == IrLoadStatus::loaded)
            {
                EXPECT_FALSE(alert().isVisible());
                EXPECT_EQ(irMenu().getText(), "present");
            }
            else
            {
                ASSERT_TRUE(alert().isVisible());
                EXPECT_EQ(panelText(alert()), gt::commands::irLoadFailureMessage(c.path, c.status));
                // The refused path stays as the current file, so the user sees which response is
                // missing, with the mark beside it.
                EXPECT_EQ(irMenu().getCurrentFilePath(), c.path) << "the name is shown, marked";
                juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
                alert().setVisible(false);
            }
            // Once: neither more ticks nor a device starting afterwards tell it again.
            if (!device)
            {
                processor_->prepareToPlay(48000.0, 512);
                processor_->irLoader().waitForPendingLoads();
            }
            tick(3);
            EXPECT_FALSE(alert().isVisible());
            EXPECT_EQ(irMenu().getLoadProblem(), c.mark);
            // The next save still names the response.
            juce::MemoryBlock saved;
            // The saved state must still carry the unusable path in the first channel of the first
            // preset, so a later session with the file restored can use it.
            processor_->getStateInformation(saved);
            auto again =
                juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(again->getChildByName("Properties")
                          ->getChildElement(0)
                          ->getChildElement(0)
                          ->getChildByName("Text")
                          ->getAllSubText(),
                      c.path);
            // The editor goes first and then the processor is released, leaving a clean start for
            // the next case, which creates a new processor.
            editor_.reset();
            processor_->releaseResources();
        }
}

// One row of the pad table below: microphone id, side, pad bounds straight and angled, thumb sizes
// straight and angled, and the travel area.
struct PadRow
{
    int id;
    bool sideA;
    juce::Rectangle<int> straight, angled;
    int thumbW, thumbH, angledThumbW, angledThumbH;
    juce::Rectangle<int> travel;
};

// The pad picture table: bounds straight and angled, thumb straight and angled, travel area.
const PadRow kPadRows[] = {
    {1, true, {0, 408, 296, 256}, {-100, 408, 386, 256}, 100, 130, 190, 110, {0, 0, 196, 150}},
    {2, true, {-20, 408, 326, 256}, {-160, 408, 456, 256}, 130, 170, 260, 170, {0, 0, 196, 150}},
    {3, true, {0, 408, 296, 256}, {-160, 408, 446, 256}, 100, 170, 250, 170, {0, 0, 196, 150}},
    {4, true, {-12, 394, 330, 256}, {-22, 394, 330, 256}, 130, 230, 130, 230, {0, 0, 200, 156}},
    {5, true, {-12, 394, 330, 256}, {-22, 394, 330, 256}, 130, 230, 130, 230, {0, 0, 200, 156}},
    {6, true, {0, 394, 301, 256}, {-10, 394, 301, 256}, 80, 230, 80, 230, {25, 0, 196, 150}},
    {7, true, {0, 394, 306, 256}, {-10, 394, 306, 256}, 105, 220, 105, 220, {5, 0, 196, 150}},
    {1, false, {354, 408, 296, 256}, {364, 408, 386, 256}, 100, 130, 190, 110, {0, 0, 196, 150}},
    {2, false, {344, 408, 326, 256}, {354, 408, 456, 256}, 130, 170, 260, 170, {0, 0, 196, 150}},
    {3, false, {354, 408, 296, 256}, {364, 408, 446, 256}, 100, 170, 250, 170, {0, 0, 196, 150}},
    {4, false, {332, 394, 330, 256}, {342, 394, 340, 256}, 130, 230, 130, 230, {0, 0, 200, 156}},
    {5, false, {332, 394, 330, 256}, {342, 394, 340, 256}, 130, 230, 130, 230, {0, 0, 200, 156}},
    {6, false, {349, 394, 301, 256}, {359, 394, 315, 256}, 80, 230, 80, 230, {0, 0, 196, 150}},
    {7, false, {344, 394, 306, 256}, {354, 394, 306, 256}, 105, 220, 105, 220, {0, 0, 196, 150}},
};

// Every id is checked on both sides, straight and angled, against its row. Every pad picture is
// expected to have 33 frames.
TEST_F(EditorCommands, MicPadPictureTableGivesBoundsThumbAndTravel)
{
    makeEditor();
    tick(4);
    for (const auto& r : kPadRows)
        for (bool angled : {false, true})
        {
            SCOPED_TRACE(juce::String(r.id) + (r.sideA ? " A" : " B") + (angled ? " angled" : " straight"));
            // updateMicPadImage takes the id, the angled state and the side, and applies the row's
            // bounds, thumb size and travel area to that side's pad.
            editor_->updateMicPadImage(r.id, angled, r.sideA);
            auto& pad = control<VelmorMicSliderJ5>(r.sideA ? "micAxisDistancePadA_" : "micAxisDistancePadB_");
            EXPECT_EQ(pad.getBounds(), angled ? r.angled : r.straight);
            EXPECT_EQ(pad.getMovementArea(), r.travel);
            EXPECT_EQ(pad.getThumbBounds().getWidth(), angled ? r.angledThumbW : r.thumbW);
            EXPECT_EQ(pad.getThumbBounds().getHeight(), angled ? r.angledThumbH : r.thumbH);
            EXPECT_EQ(pad.getFrameCount(), 33);
        }
    // Ids 0, 8 and −1 fall outside 1–7. Each call leaves the pad's bounds and travel area as the
    // last valid id set them.
    auto& pad = control<VelmorMicSliderJ5>("micAxisDistancePadA_");
    const auto bounds = pad.getBounds();
    const auto area = pad.getMovementArea();
    for (int id : {0, 8, -1})
    {
        editor_->updateMicPadImage(id, true, true);
        EXPECT_EQ(pad.getBounds(), bounds) << id;
        EXPECT_EQ(pad.getMovementArea(), area) << id;
    }
}

TEST_F(EditorCommands, APadMoveAssignsBothAxesInOneGestureAndRebuildsTheCabinetOnce)
{
    // The observer counts parameterChangedCalled only for the cabinet module. Each such call is
    // one cabinet rebuild.
    struct CabinetCalls : gt::ModuleCallObserver
    {
        GlimmerhausenTessarynAudioProcessor* p = nullptr;
        int changed = 0;
        void setParameterCalled(ModuleModel&, int, float) override {}
        void parameterChangedCalled(ModuleModel& m, int) override { changed += &m == &p->cabinet() ? 1 : 0; }
    } calls;
    // The processor pointer is set before the observer is installed, because the callback
    // dereferences it.
    calls.p = processor_.get();
    makeEditor();
    tick(4);
    processor_->setModuleCallObserver(&calls);
    auto& host = countHost();
    struct Case
    {
        const char* pad;
        int axis;
    };
    for (const auto& c :
         {Case{"micAxisDistancePadA_", param::micAxisA}, Case{"micAxisDistancePadB_", param::micAxisB}})
    {
        SCOPED_TRACE(c.pad);
        host.reset();
        calls.changed = 0;
        auto& pad = control<VelmorMicSliderJ5>(c.pad);
        // Both coordinates are set without notification, then onValueChange runs once, as a single
        // drag update that moves both axes together.
        pad.setX(0.25f, juce::dontSendNotification);
        pad.setY(0.75f, juce::dontSendNotification);
        pad.onValueChange();
        EXPECT_NEAR(parameter(c.axis).getValue(), 0.25f, 2e-5f);
        // The second axis parameter is the one after the first, so axis + 1 holds the Y value of
        // 0.75.
        EXPECT_NEAR(parameter(c.axis + 1).getValue(), 0.75f, 2e-5f);
        ASSERT_EQ(host.changes, 2);
        EXPECT_EQ(host.changedIndices, (std::vector<int>{c.axis, c.axis + 1}));
        // Two gesture begins and two ends mean each parameter gets its own begin/end pair around
        // its change, so the host sees no assignment outside a gesture.
        EXPECT_EQ(host.gestureBegins, 2);
        EXPECT_EQ(host.gestureEnds, 2);
        // No cabinet change call may come during the assignments. Module updates must also be
        // enabled again afterwards.
        EXPECT_EQ(calls.changed, 0) << "no rebuild per assignment";
        EXPECT_TRUE(processor_->areModuleUpdatesEnabled());
    }
    // The one rebuild reads both new positions (the axis folded about the centre).
    processor_->cabinet().waitForPendingRebuilds();
    const auto settings = processor_->cabinet().currentSettings();
    EXPECT_NEAR(settings.a.distance, 0.75f, 1e-4f);
    EXPECT_NEAR(settings.b.distance, 0.75f, 1e-4f);
    // The observer is a local of this test, so it is removed before it goes out of scope.
    processor_->setModuleCallObserver(nullptr);
}

TEST_F(EditorCommands, AnAngledClickChangesThePadPictureAtOnce)
{
    makeEditor();
    tick(4);
    auto& button = control<juce::Button>("micAngledOnButtonA_");
    auto& combo = control<juce::ComboBox>("micTypeMenuA_");
    // Microphone type 2 is selected first, so the expected bounds are row 2 of side A: straight
    // (−20, 408, 326, 256) with a thumb 130 wide, angled (−160, 408, 456, 256) with a thumb 260
    // wide.
    combo.setSelectedId(2, juce::sendNotificationSync);
    tick();
    const bool angled = button.getToggleState();
    auto& pad = control<VelmorMicSliderJ5>("micAxisDistancePadA_");
    const auto before = pad.getBounds();
    // The toggle is flipped from whatever state it had, so the test holds whichever way it
    // started. The pad must change at once, without a tick.
    button.setToggleState(!angled, juce::sendNotificationSync);
    EXPECT_EQ(parameter(param::micAngledOnA).getValue() >= 0.5f, !angled);
    EXPECT_EQ(pad.getBounds(),
              !angled ? juce::Rectangle<int>(-160, 408, 456, 256) : juce::Rectangle<int>(-20, 408, 326, 256));
    EXPECT_NE(pad.getBounds(), before);
    EXPECT_EQ(pad.getThumbBounds().getWidth(), !angled ? 260 : 130);
}

TEST_F(EditorCommands, StepButtonsMoveTheirComboAndAssignOnceWithoutItsOnChange)
{
    makeEditor();
    tick(4);
    struct Case
    {
        const char* button;
        const char* combo;
        int parameter;
        int startId;
        int expectedId;
    };
    // cabTypeMenuA_ has five items, so 1 steps back to 5 and 5 steps on to 1. Both microphone
    // menus have seven, so 7 steps on to 1 and 1 steps back to 7. cabMenuB_ is only stepped in its
    // middle.
    const Case cases[] = {
        {"cabMenuDecA_", "cabTypeMenuA_", param::cabTypeA, 1, 5},
        {"cabMenuIncA_", "cabTypeMenuA_", param::cabTypeA, 5, 1},
        {"micMenuDecA_", "micTypeMenuA_", param::micTypeA, 4, 3},
        {"micMenuIncA_", "micTypeMenuA_", param::micTypeA, 7, 1},
        {"cabMenuDecB_", "cabMenuB_", param::cabTypeB, 3, 2},
        {"cabMenuIncB_", "cabMenuB_", param::cabTypeB, 2, 3},
        {"micMenuDecB_", "micTypeMenuB_", param::micTypeB, 1, 7},
        {"micMenuIncB_", "micTypeMenuB_", param::micTypeB, 6, 7},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.button);
        const int index = c.parameter;
        auto& combo = control<juce::ComboBox>(c.combo);
        combo.setSelectedId(c.startId, juce::sendNotificationSync);
        auto& host = countHost();
        int onChangeRuns = 0;
        // The combo's own onChange is wrapped to count calls. A count of 0 shows the button moved
        // the combo and assigned the parameter without going through it.
        auto ownOnChange = combo.onChange;
        combo.onChange = [&]
        {
            ++onChangeRuns;
            ownOnChange();
        };
        auto* button = dynamic_cast<juce::Button*>(editor_->findControl(c.button));
        ASSERT_NE(button, nullptr);
        button->onClick();
        EXPECT_EQ(combo.getSelectedId(), c.expectedId);
        // A choice parameter's index is zero-based, while combo IDs start at 1, so ID 5
        // corresponds to index 4.
        EXPECT_EQ(dynamic_cast<juce::AudioParameterChoice&>(parameter(index)).getIndex(), c.expectedId - 1);
        EXPECT_EQ(host.changes, 1);
        EXPECT_EQ(onChangeRuns, 0);
        combo.onChange = ownOnChange;
        // The counter is detached and dropped, so the next case's countHost counts only its own
        // click.
        processor_->removeListener(&host);
        counter_.reset();
    }
}

TEST(ComboStepping, WrapsBothWaysAndTreatsNoSelectionAsBeforeTheFirst)
{
    struct Case
    {
        int selected, items;
        bool next;
        int expected;
    };
    // A selection of 0 counts as before the first item: next gives 1 and previous gives the last.
    // A selection past the end, such as 9 of 5, goes to 1 on next. With 0 items the result is 0.
    for (const auto& c :
         {Case{1, 5, false, 5}, Case{5, 5, true, 1}, Case{3, 5, true, 4}, Case{3, 5, false, 2},
          Case{1, 7, true, 2}, Case{7, 7, false, 6}, Case{0, 5, true, 1}, Case{0, 5, false, 5},
          Case{9, 5, true, 1}, Case{1, 0, true, 0}})
        EXPECT_EQ(gt::commands::steppedItemId(c.selected, c.items, c.next), c.expected)
            << c.selected << " of " << c.items << (c.next ? " next" : " previous");
}

// The menu is taken by value so it can be iterated. Without a lock item, the test failure is
// recorded and false returned.
bool lockTicked(juce::PopupMenu menu)
{
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().itemID == gt::commands::kLockInputChannel)
            return it.getItem().isTicked;
    ADD_FAILURE() << "no lock item";
    return false;
}

TEST_F(EditorCommands, TheOptionMenuListsItsItemsAndTicksTheLockExactlyWhileLocked)
{
    makeEditor();
    tick(4);
    // Separators are counted and the remaining item texts joined, so adding, removing or
    // reordering an item changes the compared string.
    auto menu = editor_->createOptionMenu();
    juce::StringArray texts;
    int separators = 0;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        if (it.getItem().isSeparator)
            ++separators;
        else
            texts.add(it.getItem().text);
    }
    EXPECT_EQ(
        texts.joinIntoString("|"),
        "Save Preset|Save Preset As...|Go to Preset Folder...|Lock Input Channel|User Manual|Velmor Website");
    EXPECT_EQ(separators, 4);
    // The input channel starts locked, so the first tick check expects true.
    ASSERT_TRUE(processor_->isStaticParameterLocked("inputChannel"));
    EXPECT_TRUE(lockTicked(editor_->createOptionMenu()));
    clearFlags();
    // The lock item toggles: the first call unlocks and requests control and name refreshes, and
    // the second locks again.
    editor_->handleOptionMenuResult(gt::commands::kLockInputChannel);
    EXPECT_FALSE(processor_->isStaticParameterLocked("inputChannel"));
    EXPECT_FALSE(lockTicked(editor_->createOptionMenu()));
    EXPECT_TRUE(processor_->isRefreshRequested(Refresh::AllControls));
    EXPECT_TRUE(processor_->isRefreshRequested(Refresh::PresetName));
    editor_->handleOptionMenuResult(gt::commands::kLockInputChannel);
    EXPECT_TRUE(processor_->isStaticParameterLocked("inputChannel"));
    EXPECT_TRUE(lockTicked(editor_->createOptionMenu()));
    // Dismissed or unknown: nothing.
    clearFlags();
    // Result 0 comes from a dismissed menu and 99 matches no item. Neither may change the lock or
    // request a refresh.
    editor_->handleOptionMenuResult(0);
    editor_->handleOptionMenuResult(99);
    EXPECT_FALSE(processor_->isRefreshRequested(Refresh::AllControls));
    EXPECT_TRUE(processor_->isStaticParameterLocked("inputChannel"));
}

TEST_F(EditorCommands, AMissingManualSaysWhereItShouldBe)
{
    makeEditor();
    tick(4);
    // The fixture has no manual file at this point, so the item shows the message naming the
    // expected path instead of opening anything.
    editor_->handleOptionMenuResult(gt::commands::kUserManual);
    ASSERT_TRUE(alert().isVisible());
    EXPECT_EQ(panelText(alert()),
              "User manual on: \"" + folders_.userManual().getFullPathName() + "\" is not available.");
}

TEST_F(EditorCommands, SaveAsCreatesThePresetFolderAndShowsTheSavePanel)
{
    // The folder is deleted before the editor opens, and opening the editor must not recreate it.
    // Only Save As creates it.
    presets_.deleteRecursively();
    makeEditor();
    tick(4);
    EXPECT_FALSE(presets_.exists());
    editor_->handleOptionMenuResult(gt::commands::kSavePresetAs);
    EXPECT_TRUE(presets_.isDirectory());
    EXPECT_TRUE(control("savePresetBrowser_").isVisible());
}

// A preset folder of 100 000 files: the editor opens and draws without listing it (its hidden save
// panel listed it at once, and JUCE's list sorts itself again on every entry it adds, under a lock
// each drawn row waits on: the editor froze for over a minute). Save As lists it, at most
// kMaxListedEntries entries, and the panel says what it left out; hidden, it lists nothing again.
TEST_F(EditorCommands, AHugePresetFolderIsListedOnlyByTheShownSavePanelAndOnlyInPart)
{
    // The files are made with the system open call rather than JUCE's file classes, so 100 000
    // empty files are created quickly.
    constexpr int kFiles = 100000;
    for (int i = 0; i < kFiles; ++i)
    {
        const auto name = presets_.getChildFile("p" + juce::String(i) + ".vtsp").getFullPathName();
        const int fd = ::open(name.toRawUTF8(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << name;
        ::close(fd);
    }
    auto& editor = makeEditor();
    auto& panel = control<gt::VelmorPresetBrowser>("savePresetBrowser_");
    // The save panel's own directory list is watched directly, to tell apart listing that has not
    // started from listing still in progress.
    auto& list = panel.getBrowser()->getDisplayComponent()->directoryContentsList;
    const auto listsNothing = [&] { return !list.isStillLoading() && list.getNumFiles() == 0; };
    EXPECT_TRUE(listsNothing());
    tick(4);
    // Drawing a snapshot of the editor must work, and must still leave the list empty, while the
    // panel is hidden.
    const auto picture = editor.createComponentSnapshot(editor.getLocalBounds());
    EXPECT_EQ(picture.getWidth(), editor.getWidth());
    gt::test::pumpFor(50);
    EXPECT_TRUE(listsNothing()) << list.getNumFiles() << " listed before any panel opened";
    EXPECT_FALSE(panel.getListingNote().isVisible());

    editor_->handleOptionMenuResult(gt::commands::kSavePresetAs);
    ASSERT_TRUE(panel.isVisible());
    // The listing runs on the browser's own thread; the message thread dispatches meanwhile.
    EXPECT_TRUE(pumpUntil([&] { return !list.isStillLoading(); })) << list.getNumFiles() << " listed so far";
    // The list stops at kMaxListedEntries. The note's text names 2000, so both checks hold only
    // while that limit is 2000.
    EXPECT_EQ(list.getNumFiles(), gt::VelmorFileBrowser::kMaxListedEntries);
    EXPECT_TRUE(panel.listingLeftEntriesOut());
    // The note is updated from the panel's timer, so the callback is called directly rather than
    // waited for.
    panel.timerCallback();
    EXPECT_TRUE(panel.getListingNote().isVisible());
    EXPECT_EQ(panel.getListingNote().getText(), "(Only 2000 files and folders of this folder are listed)");
    // The panel as it shows over the editor, for review: build/.../huge_preset_folder_save_panel.png.
    {
        juce::PNGImageFormat png;
        // Any older image is deleted first, because JUCE's FileOutputStream appends to an existing
        // file.
        const auto shot = juce::File(GT_BINARY_DIR).getChildFile("huge_preset_folder_save_panel.png");
        shot.deleteFile();
        juce::FileOutputStream out(shot);
        png.writeImageToStream(editor.createComponentSnapshot(editor.getLocalBounds()), out);
    }

    // Hiding the panel empties the list and hides the note, so a hidden panel holds no listing.
    panel.hideBrowser();
    EXPECT_TRUE(listsNothing());
    EXPECT_FALSE(panel.getListingNote().isVisible());
    // A small folder shown next: all of it, and no note.
    presets_.deleteRecursively();
    presets_.createDirectory();
    presets_.getChildFile("One.vtsp").replaceWithText("x");
    editor_->handleOptionMenuResult(gt::commands::kSavePresetAs);
    // The panel opens again on a one-file folder. The wait ends only when exactly that one file is
    // listed, and the note must then stay hidden.
    EXPECT_TRUE(pumpUntil([&] { return !list.isStillLoading() && list.getNumFiles() == 1; }));
    panel.timerCallback();
    EXPECT_FALSE(panel.getListingNote().isVisible());
    panel.hideBrowser();
}

// Two instances save the same preset name: the file is the last writer's, and the editor whose
// settings it no longer holds shows "*" on its next tick (it showed the name unmarked).
TEST_F(EditorCommands, APresetSavedOverByAnotherInstanceIsMarkedOnTheNextTick)
{
    makeEditor();
    tick(4);
    // The preset is saved and recorded as current, so the name shows unmarked before the other
    // instance writes.
    ASSERT_TRUE(presetMenu().savePreset(*processor_, "Same.vtsp"));
    processor_->setCurrentPresetPath("Same.vtsp");
    tick(2);
    EXPECT_EQ(presetMenu().getText(), "Same");

    GlimmerhausenTessarynAudioProcessor other;
    auto* gain = other.getParameterObject(param::ampGain);
    // The other instance's gain is moved to the far side of 0.5 from its current value, so its
    // file is sure to differ from this editor's settings.
    gain->setValueNotifyingHost(gain->getValue() > 0.5f ? 0.1f : 0.9f);
    // A second menu with the same root folder and wildcard stands for the other instance's editor
    // saving under the same name.
    VelmorPresetMenu theirs;
    theirs.setRootFolder(presets_.getFullPathName());
    theirs.setWildcard("*.vtsp");
    ASSERT_TRUE(theirs.savePreset(other, "Same.vtsp"));
    // One tick must be enough for this editor to notice that the file no longer matches its
    // settings.
    tick();
    EXPECT_EQ(presetMenu().getText(), "Same*");
}

// The plug-in's editor under a home whose name is not UTF-8 (Latin-1 "e acute", or the bytes ff fe):
// the preset check on its timer crashed the host (JUCE's parent walk recursing without end); now it
// shows the preset and marks it when the settings change.
TEST_F(EditorCommands, AHomeWhoseNameIsNotUtf8)
{
    // HOME is restored from this copy after both loops.
    const auto oldHome = juce::String(std::getenv("HOME"));
    for (const char* odd : {"caf\xe9", "\xff\xfe"})
    {
        // The odd name is appended as raw bytes, so every path under it contains bytes that are
        // not valid UTF-8.
        const auto homeBytes = home_.getFile().getFullPathName().toStdString() + "/" + odd;
        SCOPED_TRACE(homeBytes);
        ::setenv("HOME", homeBytes.c_str(), 1);
        // The documents folder is built from the bytes through fileOfBytes. The assertion then
        // checks that the presets path keeps those bytes.
        folders_.documents = gt::panels::fileOfBytes(homeBytes + "/Documents");
        const auto presetsBytes = folders_.presetsFolder().getFullPathName().toStdString();
        ASSERT_EQ(presetsBytes, homeBytes + "/Documents/Velmor/Presets/GlimmerhausenTessaryn");
        // The standard library writes the folders and the preset using the raw bytes, so their
        // creation does not pass through JUCE's text.
        std::filesystem::create_directories(presetsBytes + "/Sub");
        {
            juce::XmlElement document("x");
            processor_->createPatchXml(document, true);
            std::ofstream(presetsBytes + "/Sub/Tone.vtsp") << document.toString().toStdString();
        }
        // A factory preset to copy in, and the settings file to write there when the editor closes.
        const auto factory = folders_.factorySource().getChildFile("Factory Clean.vtsp");
        ASSERT_TRUE(factory.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE(factory.replaceWithText("<x/>"));
        processor_->setCurrentPresetPath("Sub/Tone.vtsp");
        // Both refreshes are requested before makeEditor, so the first ticks load the name and the
        // controls. The 20 ticks give the timer room to do that.
        processor_->requestRefresh(Refresh::PresetName);
        processor_->requestRefresh(Refresh::AllControls);
        makeEditor();
        tick(20);
        EXPECT_EQ(presetMenu().getText(), "Tone");
        // resolveInsideRoot must return exactly the bytes of the file, not a path JUCE has
        // re-encoded.
        EXPECT_EQ(presetMenu().resolveInsideRoot("Sub/Tone.vtsp").getFullPathName().toStdString(),
                  presetsBytes + "/Sub/Tone.vtsp");
        // The gain is moved to the far side of 0.5 by automation, so the timer must mark the name.
        automate(param::ampGain, parameter(param::ampGain).getValue() > 0.5f ? 0.1f : 0.9f);
        tick(2);
        EXPECT_EQ(presetMenu().getText(), "Tone*");
        EXPECT_TRUE(std::filesystem::is_regular_file(presetsBytes + "/Factory Clean.vtsp"));
        // Closing the editor writes the settings file. The next check looks for it under the odd
        // documents folder.
        editor_.reset();
        // Both were lost: JUCE's walk up the parents misread the folders, so nothing was written.
        EXPECT_TRUE(std::filesystem::is_regular_file(
            homeBytes + "/Documents/Velmor/Settings/GlimmerhausenTessaryn.setting"));
        factory.deleteFile();
    }

    // Names JUCE's text cannot hold (lone continuation bytes, which it reads as the end of the text or
    // as other characters): JUCE's own documents folder overran the heap at every start, and with other
    // bytes around them the presets and the settings went outside the home. Now nothing is kept under
    // such a folder, nothing is written anywhere else, and the editor says why.
    int run = 0;
    for (const char* odd : {"x\x80\xbfy", "\x80\xbf",
                            "ab\x80\x80"
                            "cd"})
    {
        // Each name gets its own numbered base folder, so the listing below covers only what this
        // run made.
        const auto base = home_.getFile().getFullPathName().toStdString() + "/odd" + std::to_string(run++);
        const auto homeBytes = base + "/" + odd + "/home";
        SCOPED_TRACE(homeBytes);
        std::filesystem::create_directories(homeBytes);
        ::setenv("HOME", homeBytes.c_str(), 1);
        // Folders are read from the system with the odd HOME. The documents, settings file and
        // presets folder must all come back empty, with a reason that names Documents.
        auto folders = gt::settings::Folders::system();
        EXPECT_EQ(folders.documents, juce::File());
        EXPECT_TRUE(gt::settings::whyDocumentsUnusable(folders).contains("Documents"));
        EXPECT_EQ(folders.settingsFile(), juce::File());
        EXPECT_EQ(folders.presetsFolder(), juce::File());
        // Shared data is taken from the fixture, so the factory preset still has a home even
        // though documents are unusable.
        folders.sharedData = folders_.sharedData;
        const auto factory = folders.factorySource().getChildFile("Factory Clean.vtsp");
        ASSERT_TRUE(factory.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE(factory.replaceWithText("<x/>"));
        folders_ = folders;
        makeEditor();
        tick(4);
        ASSERT_TRUE(alert().isVisible());
        // The message must say both that the name is not readable text and that presets are not
        // copied.
        EXPECT_TRUE(panelText(alert()).contains("not readable text")) << panelText(alert());
        EXPECT_TRUE(panelText(alert()).contains("Presets are not copied")) << panelText(alert());
        editor_.reset();
        std::vector<std::string> made;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(base))
            made.push_back(entry.path().string());
        // After the editor closes, only the odd folder and its home folder may exist under the
        // base. No preset, settings or Documents folder may appear under the home.
        EXPECT_EQ(made, (std::vector<std::string>{base + "/" + odd, homeBytes}));
        // These two checks cover the current working folder and the filesystem root, where a path
        // built from an empty documents folder would land.
        EXPECT_FALSE(std::filesystem::exists("Velmor"));
        EXPECT_FALSE(std::filesystem::exists("/Velmor"));
        factory.deleteFile();
        // Removed on its bytes: JUCE's removal of the fixture's folder misreads such names.
        std::filesystem::remove_all(base);
    }
    ::setenv("HOME", oldHome.toRawUTF8(), 1);
}

TEST_F(EditorCommands, AboutShowsTheVersionAndClosesOnAClick)
{
    makeEditor();
    tick(4);
    auto& about = control("aboutContainer_");
    EXPECT_FALSE(about.isVisible());
    editor_->showAbout();
    ASSERT_TRUE(about.isVisible());
    juce::String version;
    // The loop keeps the last label's text, which is expected to be the version line.
    for (auto* c : about.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(c))
            version = label->getText();
    EXPECT_EQ(version, juce::String(gt::kProductVersion) + " (64bit)");
    // A left-button mouse event at (10, 10) on the about container. Calling mouseDown directly
    // must hide the panel.
    const juce::MouseEvent click(juce::Desktop::getInstance().getMainMouseSource(), {10.0f, 10.0f},
                                 juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &about,
                                 &about, juce::Time::getCurrentTime(), {10.0f, 10.0f},
                                 juce::Time::getCurrentTime(), 1, false);
    about.mouseDown(click);
    EXPECT_FALSE(about.isVisible());
}

// startDesktopOpener runs the given program with the path as its only argument and returns its
// process id, which the test reaps with waitpid.
TEST(OpenWithDesktop, RunsTheOpenerWithTheArgumentUninterpreted)
{
    // A stand-in opener records its arguments; a path full of shell syntax must arrive as one
    // argument and run nothing.
    juce::TemporaryFile tmp(juce::String(), juce::TemporaryFile::useHiddenFile);
    tmp.getFile().createDirectory();
    const auto record = tmp.getFile().getChildFile("args.txt");
    const auto canary = tmp.getFile().getChildFile("canary");
    const auto opener = tmp.getFile().getChildFile("xdg-open");
    // The script writes its argument count and first argument, one per line, to the record file. A
    // count of 1 and an exact first line prove the path was not split.
    opener.replaceWithText("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + record.getFullPathName() + "'\n",
                           false, false, "\n");
    opener.setExecutePermission(true);
    // The path holds spaces, a double quote, a semicolon, a command substitution and backticks. If
    // any of these were run, the canary file would exist.
    const juce::String nasty = "/tmp/a b\"; touch '" + canary.getFullPathName() + "'; $(touch x)`id`.pdf";
    const int pid =
        GlimmerhausenTessarynAudioProcessorEditor::startDesktopOpener(nasty, opener.getFullPathName());
    ASSERT_GT(pid, 0);
    int status = -1;
    // Waiting on the pid collects the child's status, so the record file is complete when it is
    // read.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    juce::StringArray lines;
    lines.addLines(record.loadFileAsString());
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "1");
    EXPECT_EQ(lines[1], nasty);
    EXPECT_FALSE(canary.exists());
    tmp.getFile().deleteRecursively();
}

// The folder, manual and website items say in the message panel what they could not open, whether
// no opener could be started or the opener reported a failure; an opener that succeeds says nothing.
TEST_F(EditorCommands, WhatCouldNotBeOpenedIsSaid)
{
    // A minimal manual file is written, so the manual item reaches the opener rather than the
    // missing-manual message.
    const auto manual = folders_.userManual();
    manual.getParentDirectory().createDirectory();
    manual.replaceWithText("%PDF-1.4\n");
    const auto bin = home_.getFile().getChildFile("bin");
    bin.createDirectory();
    // Each script exits with the given status, so the opener's exit code alone decides whether the
    // open counts as failed.
    auto script = [&](const char* name, int status)
    {
        const auto file = bin.getChildFile(name);
        file.replaceWithText("#!/bin/sh\nexit " + juce::String(status) + "\n", false, false, "\n");
        file.setExecutePermission(true);
        return file.getFullPathName();
    };
    // This opener path has no file, so the opener cannot be started at all.
    const juce::String missing = bin.getChildFile("no-such-opener").getFullPathName();
    const juce::String failing = script("failing-opener", 3); // xdg-open: no tool for the file
    const juce::String working = script("working-opener", 0);
    struct Item
    {
        int id;
        juce::String what, target;
    };
    const Item items[] = {{gt::commands::kGoToPresetFolder, "the preset folder", presets_.getFullPathName()},
                          {gt::commands::kUserManual, "the user manual", manual.getFullPathName()},
                          {gt::commands::kWebsite, "the website", gt::commands::kMakerWebsite}};
    makeEditor();
    tick(4);
    for (const auto& item : items)
    {
        SCOPED_TRACE(item.what.toStdString());
        auto& panel = dynamic_cast<gt::VelmorAlertComponent&>(alert());
        // No opener at all: said at once.
        editor_->setDesktopOpener(missing);
        editor_->handleOptionMenuResult(item.id);
        ASSERT_TRUE(alert().isVisible());
        EXPECT_EQ(panelText(alert()), gt::commands::openFailedMessage(item.what, item.target, true));
        EXPECT_TRUE(panelText(alert()).contains(item.target));
        panel.hideAlert();

        // An opener that fails: said once it has ended, at a tick of the editor's timer.
        editor_->setDesktopOpener(failing);
        editor_->handleOptionMenuResult(item.id);
        EXPECT_FALSE(alert().isVisible());
        // The failing opener runs apart from the call. The message appears only once the editor's
        // timer sees it has ended, so the loop ticks for up to 10 seconds.
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (!alert().isVisible() && juce::Time::getMillisecondCounter() < deadline)
        {
            juce::Thread::sleep(5);
            tick();
        }
        ASSERT_TRUE(alert().isVisible());
        // A failure reported by the opener builds the message with false, telling it apart from an
        // opener that never started.
        EXPECT_EQ(panelText(alert()), gt::commands::openFailedMessage(item.what, item.target, false));
        panel.hideAlert();

        // An opener that works: nothing said, and nothing left to reap.
        editor_->setDesktopOpener(working);
        editor_->handleOptionMenuResult(item.id);
        const auto end = juce::Time::getMillisecondCounter() + 10000;
        // Ticks continue until the editor has reaped the working opener. No pending openers and no
        // message mean a successful open says nothing.
        for (tick(); editor_->getNumPendingOpeners() > 0 && juce::Time::getMillisecondCounter() < end; tick())
            juce::Thread::sleep(5);
        EXPECT_EQ(editor_->getNumPendingOpeners(), 0);
        EXPECT_FALSE(alert().isVisible());
    }
}
} // namespace
