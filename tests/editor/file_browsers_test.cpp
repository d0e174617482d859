// test-labels: serial
// The save-preset and load-response panels: what the save panel may write (only inside the presets
// folder, ".vtsp" added), the overwrite question, failed writes, and which impulse-response files the
// load panel hands to the processor.
#include "editor/menus/VelmorIrMenu.h"
#include "editor/menus/VelmorPresetMenu.h"
#include "editor/panels/PanelPaths.h"
#include "editor/panels/VelmorFileBrowser.h"
#include "modules/IrPathLimit.h"
#include "panel_test_support.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <memory>

using Refresh = gt::EditorLink::Refresh;

namespace
{
using namespace gt;
using gt::test::foremostModal;
using gt::test::modalCount;

class FileBrowsers : public gt::test::GuiTest
{
  protected:
    // Any stray panels' modality is the harness's concern; this only prepares the folder that
    // every path check below compares against.
    void SetUp() override
    {
        presets().createDirectory();
        // The panel's default presets folder must be the temporary one. Otherwise the confinement
        // checks would test a different folder than the files the tests create, so the whole test
        // stops here.
        ASSERT_EQ(VelmorPresetBrowser::defaultPresetsFolder(), presets());
    }
    juce::File presets() const { return home_.presets(); }

    // A save panel whose preset writes go through a stand-in that records what was written (or
    // fails, like a full disk).
    std::unique_ptr<VelmorPresetBrowser> makeSaveBrowser()
    {
        panels::PresetMenuLink link;
        // When failWrites_ is set, this returns false before recording anything, so a failed write
        // leaves written_ and lastSaved_ unchanged. Otherwise it creates any missing parent
        // folders, for example "New/Sub" for "New/Sub/Deep.vtsp", and writes a one-element XML
        // document.
        link.savePreset = [this](const juce::File& f)
        {
            if (failWrites_)
                return false;
            written_.add(f);
            lastSaved_ = f;
            return f.getParentDirectory().createDirectory().wasOk() && f.replaceWithText("<velmorPatch/>");
        };
        // Gives the last saved file relative to the presets folder, for example
        // presets/Factory/Crunch.vtsp becomes "Factory/Crunch.vtsp". That is the form the tests
        // expect from getCurrentPresetPath after a save.
        link.relativePath = [this] { return lastSaved_.getRelativePathFrom(presets()); };
        auto b = std::make_unique<VelmorPresetBrowser>("presetBrowser_", "Save Preset",
                                                       presets().getFullPathName(), "*.vtsp", 5, 1, 5, 3, 8,
                                                       &processor_, link);
        // addChildComponent adds the panel without making it visible, so it appears only through
        // showBrowser.
        window_.addChildComponent(*b);
        b->setTopLeftPosition(5, 80);
        return b;
    }

    // Members are built in declaration order, so the temporary home exists before the window and
    // processor and is destroyed after them.
    gt::test::TemporaryHome home_;
    gt::test::HostWindow window_;
    GlimmerhausenTessarynAudioProcessor processor_;
    bool failWrites_ = false;
    // Tests clear this before each case, so its size counts only the writes caused by that case.
    juce::Array<juce::File> written_;
    juce::File lastSaved_;
};

TEST_F(FileBrowsers, SaveNamesAreConfinedToThePresetsFolder)
{
    // The file "victim.vtsp" outside the presets folder must still read "keep" after every case,
    // including the one reached through a symbolic link.
    const auto outside = home_.root().getChildFile("outside");
    outside.createDirectory();
    outside.getChildFile("victim.vtsp").replaceWithText("keep");
    // The sibling's name is the presets folder's name plus "2". A path check that only compared
    // string prefixes would wrongly accept it.
    const auto sibling = presets().getSiblingFile(presets().getFileName() + "2");
    sibling.createDirectory();
    presets().getChildFile("Clean").createDirectory(); // a folder, not a preset
    // createSymbolicLink creates presets/link pointing at the outside folder. A path that looks as
    // if it is inside the presets folder therefore resolves outside it.
    outside.createSymbolicLink(presets().getChildFile("link"), true);
    outside.getChildFile("victim.vtsp").createSymbolicLink(presets().getChildFile("evil.vtsp"), true);
    presets().getChildFile("Factory").createDirectory();

    struct Case
    {
        const char* typed;
        const char* savedAs; // relative to the presets folder; nullptr: nothing may be written
    };
    const auto presetsPath = presets().getFullPathName();
    const juce::String siblingTyped = sibling.getFullPathName() + "/x";
    // This full path contains the whole presets path as a substring, so a "contains" test would
    // pass it.
    const juce::String disguised = outside.getFullPathName() + "/" + presetsPath + "/y"; // contains the path
    // Each typed name maps to the file expected relative to the presets folder, or to nullptr when
    // nothing may be written. For example, "Lead3.VTSP" becomes "Lead3.VTSP.vtsp" because the
    // ending check is case-sensitive.
    const Case cases[]{
        {"Clean", nullptr}, // names the existing folder "Clean"
        {"Lead", "Lead.vtsp"},
        {"Lead2.vtsp", "Lead2.vtsp"},
        {"Lead3.VTSP", "Lead3.VTSP.vtsp"}, // the ending is compared with case
        {"Factory/Crunch", "Factory/Crunch.vtsp"},
        {"New/Sub/Deep", "New/Sub/Deep.vtsp"}, // folders made on the way
        {"", nullptr},                         // nothing typed: the folder itself
        {"../x", nullptr},
        {"Factory/../../x", nullptr},
        {siblingTyped.toRawUTF8(), nullptr},
        {disguised.toRawUTF8(), nullptr},
        {"link/x", nullptr}, // a linked folder inside pointing outside
        {"evil", nullptr},   // a linked preset inside pointing outside
        {"/tmp/gt-never-written", nullptr},
    };
    auto browser = makeSaveBrowser();
    browser->showBrowser();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String("typed '") + c.typed + "'");
        written_.clear();
        // The root is reset on every case, so no case inherits a folder left over from an earlier
        // one.
        browser->getBrowser()->setRoot(presets());
        browser->getBrowser()->setFileName(c.typed);
        // Calling the timer directly updates the OK button from the typed name without waiting for
        // a real tick.
        browser->timerCallback();
        const bool okEnabled = browser->getOkButton().isEnabled();
        EXPECT_EQ(okEnabled, c.savedAs != nullptr);
        // A disabled OK button is drawn at half opacity; an enabled one is drawn fully opaque.
        EXPECT_NEAR(browser->getOkButton().getAlpha(), okEnabled ? 1.0f : 0.5f, 0.01f);
        // okClicked is called even when OK is disabled, so the save path itself must refuse a bad
        // name rather than rely on the button state.
        browser->okClicked(); // as if OK were pressed whatever its state
        if (c.savedAs == nullptr)
        {
            EXPECT_TRUE(written_.isEmpty());
            // A refused save keeps the panel open and foremost, so the user can type another name.
            EXPECT_TRUE(browser->isVisible());
            EXPECT_EQ(foremostModal(), browser.get());
        }
        else
        {
            ASSERT_EQ(written_.size(), 1);
            EXPECT_EQ(written_[0], presets().getChildFile(c.savedAs));
            EXPECT_TRUE(presets().getChildFile(c.savedAs).existsAsFile());
            EXPECT_EQ(processor_.getCurrentPresetPath(), juce::String(c.savedAs));
            // A successful save hides the panel and leaves no modal. It is shown again so the next
            // case starts in the same state.
            EXPECT_FALSE(browser->isVisible());
            EXPECT_EQ(modalCount(), 0);
            browser->showBrowser();
        }
    }
    // The final checks confirm that no case reached the outside file, the sibling folder or the
    // absolute /tmp path.
    EXPECT_EQ(outside.getChildFile("victim.vtsp").loadFileAsString(), "keep");
    EXPECT_FALSE(sibling.getChildFile("x.vtsp").exists());
    EXPECT_FALSE(juce::File("/tmp/gt-never-written.vtsp").exists());
}

// The new-folder button follows the browser's current root. It is enabled in the presets folder
// and its subfolders, and disabled in the documents folder and in a sibling whose name only
// extends the presets folder's name.
TEST_F(FileBrowsers, NewFolderOnlyInsideThePresetsFolder)
{
    auto browser = makeSaveBrowser();
    browser->showBrowser();
    struct Case
    {
        juce::File root;
        bool enabled;
    };
    presets().getChildFile("Sub").createDirectory();
    const Case cases[]{{presets(), true},
                       {presets().getChildFile("Sub"), true},
                       {home_.documents(), false},
                       {presets().getSiblingFile(presets().getFileName() + "_old"), false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.root.getFullPathName());
        // Creates the folder first so that setRoot has an existing directory to move to.
        c.root.createDirectory();
        browser->getBrowser()->setRoot(c.root);
        browser->timerCallback();
        EXPECT_EQ(browser->getNewFolderButton().isEnabled(), c.enabled);
    }
}

// setPresetsFolder moves the confinement. Saving is then allowed in the named folder and refused
// in the default presets folder.
TEST_F(FileBrowsers, TheEditorMayNameAnotherPresetsFolder)
{
    const auto elsewhere = home_.root().getChildFile("other presets");
    elsewhere.createDirectory();
    auto browser = makeSaveBrowser();
    browser->setPresetsFolder(elsewhere);
    browser->showBrowser();
    struct Case
    {
        juce::File root;
        const char* typed;
        bool saved;
    };
    const Case cases[]{{elsewhere, "Lead", true}, {presets(), "Lead", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.root.getFullPathName());
        written_.clear();
        // Shown again on every case, because a successful save hides the panel.
        browser->showBrowser();
        browser->getBrowser()->setRoot(c.root);
        browser->getBrowser()->setFileName(c.typed);
        browser->okClicked();
        EXPECT_EQ(written_.size(), c.saved ? 1 : 0);
        EXPECT_EQ(c.root.getChildFile("Lead.vtsp").existsAsFile(), c.saved);
    }
}

// Here the panel is built with the real preset menu instead of the recording link, so the write,
// the recorded preset path and the menu text all come from the code under test.
TEST_F(FileBrowsers, SavingOverAPresetAsksFirst)
{
    // The real preset menu behind the panel, as the editor builds it.
    VelmorPresetMenu menu;
    menu.setRootFolder(presets().getFullPathName());
    menu.setWildcard("*.vtsp");
    presets().getChildFile("Factory").createDirectory();
    const auto existing = presets().getChildFile("Factory/Clean.vtsp");
    existing.replaceWithText("old");
    VelmorPresetBrowser browser("presetBrowser_", "Save Preset", presets().getFullPathName(), "*.vtsp", 5, 1,
                                5, 3, 8, &processor_, &menu);
    window_.addChildComponent(browser);
    auto& question = browser.getOverwritePanel();
    browser.showBrowser();

    // Types "Clean" in the Factory folder, where Clean.vtsp already exists, so every call leads to
    // the overwrite question.
    auto typeAndSave = [&]
    {
        browser.getBrowser()->setRoot(presets().getChildFile("Factory"));
        browser.getBrowser()->setFileName("Clean");
        browser.okClicked();
    };
    typeAndSave();
    // Nothing is written before the user answers. The question names the file relative to the
    // presets folder.
    EXPECT_EQ(existing.loadFileAsString(), "old");
    EXPECT_TRUE(question.isVisible());
    EXPECT_EQ(question.getMessage(),
              "Are you sure you want to overwrite this preset?\n\n\"Factory/Clean.vtsp\"");
    EXPECT_TRUE(question.getCancelButton().isVisible());
    EXPECT_EQ(foremostModal(), &question);

    // Cancel returns modality and keyboard focus to the save panel, so typing goes back to the
    // file name.
    question.cancelClicked(); // CANCEL: back to the save panel, nothing written
    EXPECT_EQ(existing.loadFileAsString(), "old");
    EXPECT_EQ(foremostModal(), &browser);
    EXPECT_TRUE(browser.hasKeyboardFocus(true));

    typeAndSave();
    question.okClicked(); // OK: written, recorded, both closed, the menu names the preset
    EXPECT_NE(existing.loadFileAsString(), "old");
    // The test runs xmllint and requires exit status 0, meaning the overwritten preset is
    // well-formed XML. It also checks the root tag.
    EXPECT_EQ(gt::test::run("xmllint --noout '" + existing.getFullPathName() + "'"), 0);
    EXPECT_EQ(juce::parseXML(existing)->getTagName(), "velmorPatch");
    EXPECT_EQ(processor_.getCurrentPresetPath(), "Factory/Clean.vtsp");
    // The menu shows the preset's file name without its folder or ".vtsp".
    EXPECT_EQ(menu.getText(), "Clean");
    EXPECT_FALSE(question.isVisible());
    EXPECT_FALSE(browser.isVisible());
    EXPECT_EQ(modalCount(), 0);

    // A new name through the same menu: written directly, no question.
    browser.showBrowser();
    // "Lead" does not exist yet, so it is saved at once, with no question.
    browser.getBrowser()->setRoot(presets());
    browser.getBrowser()->setFileName("Lead");
    browser.okClicked();
    EXPECT_TRUE(presets().getChildFile("Lead.vtsp").existsAsFile());
    EXPECT_EQ(menu.getText(), "Lead");
    EXPECT_EQ(processor_.getCurrentPresetPath(), "Lead.vtsp");
    EXPECT_FALSE(browser.isVisible());
}

// If the editor hides the panel while the overwrite question is open, the question must close too.
// No modal may remain and the existing preset must keep its old contents.
TEST_F(FileBrowsers, HidingThePanelClosesItsOpenQuestion)
{
    presets().getChildFile("Clean.vtsp").replaceWithText("old");
    auto browser = makeSaveBrowser();
    browser->showBrowser();
    browser->getBrowser()->setFileName("Clean");
    browser->okClicked();
    ASSERT_EQ(foremostModal(), &browser->getOverwritePanel());
    browser->hideBrowser(); // as the editor may, while the question is open
    EXPECT_FALSE(browser->isVisible());
    EXPECT_FALSE(browser->getOverwritePanel().isVisible());
    EXPECT_EQ(modalCount(), 0);
    EXPECT_EQ(presets().getChildFile("Clean.vtsp").loadFileAsString(), "old");
}

TEST_F(FileBrowsers, AFailedWriteIsReportedAndRecordsNothing)
{
    presets().getChildFile("Clean.vtsp").replaceWithText("old");
    processor_.setCurrentPresetPath("Before.vtsp");
    auto browser = makeSaveBrowser();
    browser->showBrowser();
    failWrites_ = true;

    // Over an existing preset: the question says so and stays open.
    browser->getBrowser()->setFileName("Clean");
    browser->okClicked();
    auto& question = browser->getOverwritePanel();
    // With writes failing, confirming the overwrite changes the question to an error message and
    // leaves it open. The current preset path stays "Before.vtsp".
    question.okClicked();
    EXPECT_TRUE(question.isVisible());
    EXPECT_EQ(question.getMessage(), "The preset could not be saved.");
    EXPECT_EQ(processor_.getCurrentPresetPath(), "Before.vtsp");
    EXPECT_TRUE(browser->isVisible());
    question.cancelClicked();
    EXPECT_EQ(foremostModal(), browser.get());

    // A new preset: the panel's own alert says so; the panel stays open.
    browser->getBrowser()->setFileName("Fresh");
    // A failed save of a new name has no question to reuse, so the panel's own alert reports it.
    // Dismissing the alert makes the save panel foremost again.
    browser->okClicked();
    EXPECT_TRUE(browser->getAlert().isVisible());
    EXPECT_EQ(browser->getAlert().getMessage(), "The preset could not be saved.");
    EXPECT_EQ(foremostModal(), &browser->getAlert());
    browser->getAlert().okClicked();
    EXPECT_EQ(foremostModal(), browser.get());
    EXPECT_EQ(processor_.getCurrentPresetPath(), "Before.vtsp");
}

// A double-click on a file is treated as pressing OK. It saves nothing when nothing is typed or
// when the typed name leads outside the presets folder.
TEST_F(FileBrowsers, DoubleClickActsAsOkOnlyWhenOkIsAllowed)
{
    auto browser = makeSaveBrowser();
    browser->showBrowser();
    const auto target = presets().getChildFile("Twice.vtsp");
    // Nothing typed (the folder itself): a double-click must not save.
    browser->getBrowser()->setFileName("");
    browser->fileDoubleClicked(presets());
    EXPECT_TRUE(written_.isEmpty());
    // Typed outside: neither.
    browser->getBrowser()->setFileName("../Twice");
    browser->fileDoubleClicked(target);
    EXPECT_TRUE(written_.isEmpty());
    // A valid name typed a moment ago (before the timer's next tick) is saved at once.
    browser->getBrowser()->setFileName("Twice");
    // No timerCallback runs before this double-click, so the name is checked at the moment of the
    // click rather than taken from a button state the timer may not have updated yet.
    browser->fileDoubleClicked(target);
    ASSERT_EQ(written_.size(), 1);
    EXPECT_EQ(written_[0], target);
}

// Derives from FileBrowsers, so the presets folder setup still runs before each load-panel test.
class IrBrowser : public FileBrowsers
{
  protected:
    std::unique_ptr<VelmorIrBrowser> makeLoadBrowser()
    {
        // The menu's wildcard and current file are reset, so each load panel starts with no
        // response chosen.
        irMenu_.setWildcard("*.wav");
        irMenu_.setCurrentFile("");
        auto b = std::make_unique<VelmorIrBrowser>("irBrowser_", "Load Impulse Response", "", "*.wav", 1, 2,
                                                   6, 3, 8, &processor_, &irMenu_);
        window_.addChildComponent(*b);
        b->setTopLeftPosition(5, 80);
        return b;
    }
    // Chooses the file as the browser would after a click or a typed name.
    static void choose(VelmorIrBrowser& b, const juce::File& f)
    {
        b.getBrowser()->setRoot(f.getParentDirectory());
        b.getBrowser()->setFileName(f.getFileName());
    }

    VelmorIrMenu irMenu_;
};

TEST_F(IrBrowser, OnlyWavFilesWithShortPathsAndValidHeadersAreLoaded)
{
    const auto base = home_.root().getChildFile("irs");
    const auto good = base.getChildFile("Cab.wav");
    ASSERT_TRUE(gt::test::makeWav(good));
    const auto upper = base.getChildFile("CAB2.WAV");
    good.copyFileTo(upper);
    const auto wave = base.getChildFile("x.wave");
    good.copyFileTo(wave);
    const auto truncated = base.getChildFile("cut.wav");
    juce::MemoryBlock bytes;
    ASSERT_TRUE(good.loadFileAsData(bytes));
    truncated.replaceWithData(bytes.getData(), 20); // cut inside the header
    // The helper builds a path of exactly 259 UTF-8 bytes, ending in a name whose first character
    // takes more than one byte. That byte length, not the character count, decides the outcome.
    const auto at259 =
        gt::test::fileWithPathBytes(base, juce::String(juce::CharPointer_UTF8("\xc3\xa9.wav")), 259);
    ASSERT_TRUE(gt::test::makeWav(at259));
    ASSERT_EQ(at259.getFullPathName().getNumBytesAsUTF8(), 259u);
    const auto at260 =
        gt::test::fileWithPathBytes(base, juce::String(juce::CharPointer_UTF8("\xc3\xa9.wav")), 260);
    ASSERT_TRUE(gt::test::makeWav(at260));
    ASSERT_EQ(at260.getFullPathName().getNumBytesAsUTF8(), 260u);
    ASSERT_LT(at260.getFullPathName().length(), 260); // fewer characters than bytes
    // Never created. It must still be rejected as too long, so the length check comes before the
    // existence check.
    const auto missing260 = gt::test::fileWithPathBytes(base, "gone.wav", 260);

    // "ignored" means no load and no alert, as for a missing short path or a non-.wav ending.
    // "tooLong" and "badFormat" each show the alert with its own message.
    enum class Outcome
    {
        loaded,
        ignored,
        tooLong,
        badFormat
    };
    struct Case
    {
        const char* what;
        juce::File file;
        Outcome outcome;
    };
    const Case cases[]{
        {"a valid file", good, Outcome::loaded},
        {"x.WAV", upper, Outcome::loaded},
        {"259 bytes", at259, Outcome::loaded},
        {"260 bytes (259 characters)", at260, Outcome::tooLong},
        {"260 bytes, missing", missing260, Outcome::tooLong},
        {"x.wave", wave, Outcome::ignored},
        {"missing", base.getChildFile("nothing.wav"), Outcome::ignored},
        {"truncated header", truncated, Outcome::badFormat},
    };
    auto browser = makeLoadBrowser();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Clears the processor's response path and the menu, and takes any pending IrPath refresh,
        // so the refresh expected after a load comes from this case's okClicked.
        processor_.setCurrentIrPath("");
        irMenu_.setCurrentFile("");
        processor_.takeRefresh(Refresh::IrPath);
        bool skip = false;
        // The panel gets a pointer to a local flag. On a load it sets the flag and then clears the
        // pointer, so it never writes through it after the local has gone out of scope.
        browser->skipRefreshFlag_ = &skip;
        browser->showBrowser();
        choose(*browser, c.file);
        browser->timerCallback();
        // OK is enabled exactly when the chosen file exists, whatever its ending or header.
        // okClicked is still called for every case, so the checks are made again there.
        EXPECT_EQ(browser->getOkButton().isEnabled(), c.file.existsAsFile());
        browser->okClicked();

        auto& alert = browser->getAlert();
        switch (c.outcome)
        {
        case Outcome::loaded:
            EXPECT_FALSE(alert.isVisible()) << alert.getMessage();
            EXPECT_EQ(processor_.getCurrentIrPath(), c.file.getFullPathName());
            EXPECT_EQ(irMenu_.getCurrentFilePath(), c.file.getFullPathName());
            EXPECT_EQ(irMenu_.getText(), c.file.getFileNameWithoutExtension());
            EXPECT_TRUE(skip);
            EXPECT_TRUE(processor_.isRefreshRequested(Refresh::IrPath));
            EXPECT_EQ(browser->skipRefreshFlag_, nullptr);
            EXPECT_FALSE(browser->isVisible());
            EXPECT_EQ(modalCount(), 0);
            break;
        case Outcome::ignored:
        case Outcome::tooLong:
        case Outcome::badFormat:
            EXPECT_EQ(processor_.getCurrentIrPath(), "");
            EXPECT_EQ(irMenu_.getText(), VelmorIrMenu::kPlaceholder);
            EXPECT_FALSE(skip);
            EXPECT_TRUE(browser->isVisible());
            EXPECT_EQ(alert.isVisible(), c.outcome != Outcome::ignored);
            if (c.outcome == Outcome::tooLong)
            {
                EXPECT_EQ(alert.getMessage(),
                          "The Impulse Response file path is too long, it won't be loaded.");
            }
            if (c.outcome == Outcome::badFormat)
            {
                EXPECT_EQ(alert.getMessage(), "Unrecognised *.wav format. Please use another file.");
            }
            // The alert is dismissed and the panel hidden, so the next case starts with no modal
            // open.
            if (alert.isVisible())
                alert.okClicked();
            browser->hideBrowser();
            break;
        }
        EXPECT_EQ(modalCount(), 0);
    }
}

TEST_F(IrBrowser, OpensInTheCurrentResponsesFolderOrTheDocumentsFolder)
{
    const auto folder = home_.root().getChildFile("my irs");
    const auto current = folder.getChildFile("Current.wav");
    ASSERT_TRUE(gt::test::makeWav(current));
    auto browser = makeLoadBrowser();

    struct Case
    {
        const char* what;
        juce::String currentPath;
        juce::File expectedRoot;
    };
    const Case cases[]{
        {"no response", "", home_.documents()},
        {"a response", current.getFullPathName(), folder},
        {"a response that is gone", folder.getChildFile("Gone.wav").getFullPathName(), home_.documents()},
        {"a relative path from elsewhere", "irs\\Cab.wav", home_.documents()},
    };
    const auto named = home_.root().getChildFile("named documents");
    named.createDirectory();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The root is moved away first, so the expected root can only come from showBrowser. It
        // uses the current response's folder when that file exists; otherwise, including for a
        // relative path, it uses the documents folder.
        browser->getBrowser()->setRoot(home_.root());
        processor_.setCurrentIrPath(c.currentPath);
        browser->showBrowser();
        EXPECT_EQ(browser->getBrowser()->getRoot(), c.expectedRoot);
        EXPECT_EQ(foremostModal(), browser.get());
        browser->hideBrowser();
    }
    // A documents folder the editor names replaces the user's one.
    browser->setDocumentsFolder(named);
    processor_.setCurrentIrPath("");
    browser->showBrowser();
    EXPECT_EQ(browser->getBrowser()->getRoot(), named);
    browser->hideBrowser();
}

TEST_F(IrBrowser, ListsWavFilesWhateverTheirCase)
{
    const auto folder = home_.root().getChildFile("listed");
    ASSERT_TRUE(gt::test::makeWav(folder.getChildFile("a.wav")));
    folder.getChildFile("a.wav").copyFileTo(folder.getChildFile("B.WAV"));
    folder.getChildFile("c.txt").replaceWithText("x");
    processor_.setCurrentIrPath(folder.getChildFile("a.wav").getFullPathName());
    auto browser = makeLoadBrowser();
    browser->showBrowser();
    auto& list = browser->getBrowser()->getDisplayComponent()->directoryContentsList;
    // The directory listing loads while the message loop runs, so the test polls until loading
    // finishes. Exactly a.wav and B.WAV must be listed, and c.txt must not.
    gt::test::runMessageLoop(
        [&]
        {
            EXPECT_TRUE(gt::test::waitFor([&] { return !list.isStillLoading() && list.getNumFiles() == 2; }))
                << "listed " << list.getNumFiles();
        });
}

TEST(PanelPaths, IrPathRules)
{
    // The limit counts UTF-8 bytes: 259 is accepted and 260 is too long. 130 copies of a two-byte
    // sequence make 260 bytes in only 130 characters, so that path is also too long.
    EXPECT_FALSE(gt::isIrPathTooLong(juce::String::repeatedString("a", 259)));
    EXPECT_TRUE(gt::isIrPathTooLong(juce::String::repeatedString("a", 260)));
    EXPECT_TRUE(gt::isIrPathTooLong(juce::String::repeatedString(juce::CharPointer_UTF8("\xc3\xa9"), 130)));
    // The ".wav" ending is compared without case, and a bare "wav" counts because only the ending
    // is checked. "av" is too short and "x.wav.txt" ends otherwise, so both fail.
    for (auto [path, wav] : {std::pair{"x.wav", true},
                             {"x.WAV", true},
                             {"x.WaV", true},
                             {"x.wave", false},
                             {"wav", true},
                             {"av", false},
                             {"x.wav.txt", false}})
        EXPECT_EQ(panels::hasWavEnding(path), wav) << path;
}
} // namespace
