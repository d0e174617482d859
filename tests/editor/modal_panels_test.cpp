// test-labels: serial
// The small modal panels: the stacked modality rule (one panel modal at a time, nested panels hand the
// modality back), the alert's button modes and icon, the folder-name prompt, the about panel, and
// panels deleted while shown.
#include "editor/EditorCommands.h"
#include "editor/panels/VelmorAlertComponent.h"
#include "editor/panels/VelmorFileBrowser.h"
#include "editor/panels/VelmorNewFolderComponent.h"
#include "editor/panels/VelmorSplashScreen.h"
#include "panel_test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using namespace gt;
using gt::test::foremostModal;
using gt::test::modalCount;

// Every test gets its own home_, whose documents() folder the file panels browse and create
// folders in, and a window_ that each panel is added to as a child before it is shown.
class ModalPanels : public gt::test::GuiTest
{
  protected:
    gt::test::TemporaryHome home_;
    gt::test::HostWindow window_;
};

// Which panel is the foremost modal component and whether the keyboard focus is inside it.
void expectModal(juce::Component* expected, const char* step)
{
    // SCOPED_TRACE tags each failure with the step name; passing nullptr checks only that no
    // component is modal, and otherwise the focus may sit on the panel or on any of its children.
    SCOPED_TRACE(step);
    EXPECT_EQ(foremostModal(), expected);
    if (expected != nullptr)
    {
        EXPECT_TRUE(expected->isVisible());
        EXPECT_TRUE(expected->hasKeyboardFocus(true)) << "focus is elsewhere";
    }
}

// Each step acts and then checks the foremost modal panel. The count stays 1 at every level, so a
// nested panel takes the modality over instead of adding a second modal state.
TEST_F(ModalPanels, NestedPanelsTakeAndGiveBackTheModality)
{
    // The save panel holds the folder-name prompt, which holds its own alert: three levels.
    VelmorFileBrowser save("presetBrowser_", "Save", home_.documents().getFullPathName(), "*.vtsp", 5, 1, 5,
                           3, 8);
    window_.addChildComponent(save);
    save.setTopLeftPosition(5, 80);
    auto& prompt = *save.getNewFolderPrompt();
    auto& alert = prompt.getAlert();
    // With this folder already present, typing "Taken" in the prompt leads to the existing-name
    // branch, which opens the prompt's alert.
    home_.documents().getChildFile("Taken").createDirectory();

    struct Step
    {
        const char* what;
        std::function<void()> act;
        juce::Component* modal;
        int modalStates;
    };
    // The steps run in order and each relies on the state the previous one left: save panel, then
    // prompt, then alert, back down to the prompt, then the save panel, and finally nothing.
    const Step steps[]{
        {"show the save panel", [&] { save.showBrowser(); }, &save, 1},
        {"open the prompt", [&] { save.newFolderClicked(); }, &prompt, 1},
        {"an existing name opens the prompt's alert",
         [&]
         {
             prompt.getEditor().setText("Taken");
             prompt.createFolder();
         },
         &alert, 1},
        {"OK on the alert gives the prompt back its modality", [&] { alert.okClicked(); }, &prompt, 1},
        {"CANCEL on the prompt gives the save panel back its modality", [&] { prompt.hidePrompt(); }, &save,
         1},
        {"the prompt again, closed by Escape",
         [&]
         {
             save.newFolderClicked();
             // An ASSERT inside the lambda returns only from the lambda, so even when it fails the
             // loop still runs expectModal for this step.
             ASSERT_EQ(foremostModal(), &prompt);
             prompt.getEditor().onEscapeKey();
         },
         &save, 1},
        {"hide the save panel", [&] { save.hideBrowser(); }, nullptr, 0},
    };
    for (const auto& s : steps)
    {
        s.act();
        expectModal(s.modal, s.what);
        EXPECT_EQ(modalCount(), s.modalStates) << s.what;
    }
    // After the outer panel is hidden, none of the three levels stays visible.
    EXPECT_FALSE(save.isVisible());
    EXPECT_FALSE(prompt.isVisible());
    EXPECT_FALSE(alert.isVisible());
}

TEST_F(ModalPanels, PanelsWithoutTheFlagStackOverTheirParent)
{
    // The editor's own panels keep the flag off: an alert over a modal panel does not take the
    // parent's modality away, it only goes on top; hiding it leaves the parent modal.
    VelmorSplashScreen about("aboutContainer_");
    window_.addChildComponent(about);
    VelmorAlertComponent alert("alert_", 1, 1, 3);
    window_.addChildComponent(alert);
    about.showSplash();
    alert.showAlert(1, 1);
    EXPECT_EQ(foremostModal(), &alert);
    EXPECT_TRUE(about.isCurrentlyModal(false));
    // Two modal states here, against one in the nested test: these panels stack instead of handing
    // the modality over.
    EXPECT_EQ(modalCount(), 2);
    alert.hideAlert();
    EXPECT_EQ(foremostModal(), &about);
    about.hideSplash();
    EXPECT_EQ(modalCount(), 0);
}

// Each case shows a panel, hands ownership back, and the panel is destroyed while still shown; the
// destructor alone must clear every modal state, including the three open levels of the last case.
TEST_F(ModalPanels, PanelsDeletedWhileShownLeaveNoModalState)
{
    struct Case
    {
        const char* what;
        std::function<std::unique_ptr<juce::Component>(juce::Component& host)> showOne;
    };
    const Case cases[]{
        {"alert",
         [](juce::Component& host)
         {
             auto a = std::make_unique<VelmorAlertComponent>("alert_", 1, 1, 3);
             host.addChildComponent(*a);
             a->showAlert(2, 1);
             // Converting to unique_ptr<juce::Component> works because juce::Component has a
             // virtual destructor, so reset() runs the panel's own destructor.
             return std::unique_ptr<juce::Component>(std::move(a));
         }},
        {"about panel",
         [](juce::Component& host)
         {
             auto a = std::make_unique<VelmorSplashScreen>("aboutContainer_");
             host.addChildComponent(*a);
             a->showSplash();
             return std::unique_ptr<juce::Component>(std::move(a));
         }},
        {"save panel with its prompt and the prompt's alert open",
         [&](juce::Component& host)
         {
             auto b = std::make_unique<VelmorFileBrowser>(
                 "presetBrowser_", "Save", home_.documents().getFullPathName(), "*.vtsp", 5, 1, 5, 3, 8);
             host.addChildComponent(*b);
             b->showBrowser();
             b->newFolderClicked();
             b->getNewFolderPrompt()->getAlert().showAlert(1, 1);
             return std::unique_ptr<juce::Component>(std::move(b));
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto panel = c.showOne(window_);
        ASSERT_GT(modalCount(), 0);
        panel.reset();
        EXPECT_EQ(modalCount(), 0);
        EXPECT_EQ(foremostModal(), nullptr);
    }
}

TEST_F(ModalPanels, AlertButtonModesAndIcon)
{
    VelmorAlertComponent alert("alert_", 1, 1, 3);
    window_.addChildComponent(alert);
    EXPECT_EQ(alert.getBounds().getWidth(), 486);
    EXPECT_EQ(alert.getBounds().getHeight(), 200);
    // Loads made by construction form the baseline; the table counts only reloads caused by
    // showAlert.
    const int loadsAtStart = alert.getIconLoadCount();
    auto& ok = alert.getOkButton();
    auto& cancel = alert.getCancelButton();

    struct Step
    {
        const char* what;
        int mode, icon;
        bool shown, cancelVisible;
        juce::Rectangle<int> okBounds;
        int iconType, iconLoads;
    };
    // Button rectangles in the 486-wide alert: alone, OK spans 189..297, centred at 243; paired,
    // OK spans 129..237 and CANCEL spans 248..356, an 11-pixel gap.
    const juce::Rectangle<int> one{189, 154, 108, 30}, two{129, 154, 108, 30};
    // The steps share one alert, so each row's expectations include what earlier rows left. Mode 3
    // neither shows the alert nor takes icon 4. The loads only accumulate (0, 0, 0, 0, 1, 1, 2),
    // and the last one comes from the icon going from 4 back to 1.
    const Step steps[]{
        {"mode 3 does nothing", 3, 4, false, true, two, 1, 0},
        {"mode 2: OK and CANCEL, same icon: no reload", 2, 1, true, true, two, 1, 0},
        {"mode 1 hides CANCEL after mode 2", 1, 1, true, false, one, 1, 0},
        {"mode 3 after mode 1 changes nothing", 3, 4, true, false, one, 1, 0},
        {"icon 4 reloads the picture", 1, 4, true, false, one, 4, 1},
        {"icon 4 again: no reload", 1, 4, true, false, one, 4, 1},
        {"mode 2 shows CANCEL again", 2, 1, true, true, two, 1, 2},
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.what);
        alert.showAlert(s.mode, s.icon);
        EXPECT_EQ(alert.isVisible(), s.shown);
        EXPECT_EQ(alert.isCurrentlyModal(false), s.shown);
        EXPECT_EQ(cancel.isVisible(), s.cancelVisible);
        EXPECT_EQ(ok.getBounds(), s.okBounds);
        if (s.cancelVisible)
        {
            EXPECT_EQ(cancel.getBounds(), (juce::Rectangle<int>{248, 154, 108, 30}));
        }
        EXPECT_EQ(alert.getLabel().getBounds(), (juce::Rectangle<int>{6, 56, 472, 92}));
        EXPECT_EQ(alert.getIconType(), s.iconType);
        // The difference from loadsAtStart is cumulative, which is why the table's iconLoads never
        // decreases.
        EXPECT_EQ(alert.getIconLoadCount() - loadsAtStart, s.iconLoads);
    }
    alert.setMessage("Hello");
    EXPECT_EQ(alert.getMessage(), "Hello");
    // CANCEL hides the alert and releases its modality.
    alert.cancelClicked();
    EXPECT_FALSE(alert.isVisible());
    EXPECT_EQ(modalCount(), 0);
}

// A real JUCE save-mode file browser over the temporary documents folder, with a prompt bound to
// it; SetUp shows the prompt, so each test starts with the prompt modal.
class NewFolder : public ModalPanels
{
  protected:
    void SetUp() override
    {
        browser_ = std::make_unique<juce::FileBrowserComponent>(
            juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles, folder(),
            nullptr, nullptr);
        window_.addChildComponent(*browser_);
        prompt_ = std::make_unique<VelmorNewFolderComponent>("newFolderComponent_", browser_.get(),
                                                             VelmorFileBrowser::kNewFolderPrompt);
        window_.addChildComponent(*prompt_);
        prompt_->showPrompt();
    }
    void TearDown() override
    {
        // The prompt goes first: it was given browser_.get(), and releasing it first keeps that
        // pointer valid for the prompt's whole lifetime.
        prompt_.reset();
        browser_.reset();
    }
    juce::File folder() const { return home_.documents(); }
    // Only directories count, so a plain file with a taken name leaves the count unchanged.
    int subfolderCount() const { return folder().getNumberOfChildFiles(juce::File::findDirectories); }
    // Typing a name and pressing Return.
    void enter(const juce::String& name)
    {
        prompt_->getEditor().setText(name);
        // Calls the editor's Return handler directly, so the outcome is settled by the time
        // enter() returns.
        prompt_->getEditor().onReturnKey();
    }

    std::unique_ptr<juce::FileBrowserComponent> browser_;
    std::unique_ptr<VelmorNewFolderComponent> prompt_;
};

TEST_F(NewFolder, OkFollowsTheTypedNameAndShowsItsState)
{
    auto& ok = prompt_->getOkButton();
    EXPECT_EQ(prompt_->getLabel().getText(), "Please enter the name of the new folder:");
    EXPECT_FALSE(ok.isEnabled());
    EXPECT_NEAR(ok.getAlpha(), 0.5f, 0.01f);
    prompt_->getEditor().setText("a");
    // Called by hand so the OK state follows the text without waiting for the timer to fire.
    prompt_->timerCallback(); // what the 200 ms timer does
    EXPECT_TRUE(ok.isEnabled());
    EXPECT_NEAR(ok.getAlpha(), 1.0f, 0.01f);
    prompt_->getEditor().setText("");
    prompt_->timerCallback();
    EXPECT_FALSE(ok.isEnabled());
    enter(""); // Return with an empty name does nothing
    EXPECT_TRUE(prompt_->isVisible());
    EXPECT_EQ(subfolderCount(), 0);
    // An empty Return leaves the prompt open, and its timer keeps running.
    EXPECT_TRUE(prompt_->isTimerRunning());
}

TEST_F(NewFolder, NamesThatNameNoFolderCreateNothing)
{
    // Each name either has no usable characters or names only the current or parent folder. The
    // prompt stays open without an alert, so these names are dropped silently rather than
    // reported.
    for (const char* name : {"???", "*<>|", "..", ".", "   ", " . "})
    {
        SCOPED_TRACE(name);
        enter(name);
        EXPECT_EQ(subfolderCount(), 0);
        EXPECT_TRUE(prompt_->isVisible());
        EXPECT_FALSE(prompt_->getAlert().isVisible());
    }
    EXPECT_EQ(foremostModal(), prompt_.get());
}

TEST_F(NewFolder, AnExistingNameIsRefusedWithAMessage)
{
    folder().getChildFile("Crunch").createDirectory();
    folder().getChildFile("notes.txt").replaceWithText("x");
    for (const char* name : {"Crunch", "notes.txt"})
    {
        SCOPED_TRACE(name);
        // The names are taken by a folder and by a file; both must raise the same refusal.
        enter(name);
        auto& alert = prompt_->getAlert();
        EXPECT_TRUE(alert.isVisible());
        EXPECT_EQ(alert.getMessage(), "The folder name already exist! Try different name.");
        EXPECT_FALSE(alert.getCancelButton().isVisible()); // mode 1
        EXPECT_EQ(foremostModal(), &alert);
        EXPECT_TRUE(prompt_->isVisible());
        // OK returns the modality to the prompt, so the next iteration's Return reaches the prompt
        // again.
        alert.okClicked();
        EXPECT_EQ(foremostModal(), prompt_.get());
    }
    // Only the pre-made folder exists; notes.txt is a file and is not counted.
    EXPECT_EQ(subfolderCount(), 1);
}

TEST_F(NewFolder, AFolderThatCannotBeMadeIsReported)
{
    // With the browser at /proc, folder creation fails and the prompt takes its could-not-create
    // branch; the last check confirms nothing was made there.
    browser_->setRoot(juce::File("/proc")); // refuses new folders even to root
    enter("Clean");
    EXPECT_TRUE(prompt_->getAlert().isVisible());
    EXPECT_EQ(prompt_->getAlert().getMessage(), "Couldn't create the folder! Try different name.");
    EXPECT_FALSE(juce::File("/proc/Clean").exists());
}

TEST_F(NewFolder, ANewFolderIsMadeTheBrowserShowsItAndThePromptCloses)
{
    // Illegal characters are removed from the name first.
    enter("Clean?");
    EXPECT_TRUE(folder().getChildFile("Clean").isDirectory());
    EXPECT_FALSE(prompt_->isVisible());
    EXPECT_FALSE(prompt_->isTimerRunning());
    EXPECT_EQ(modalCount(), 0);
    // The browser's list is read again (on JUCE's scanning thread): the new folder appears.
    auto& list = browser_->getDisplayComponent()->directoryContentsList;
    // The check polls inside the message loop because the list is refilled asynchronously; a
    // single read just after creation could miss the new entry.
    gt::test::runMessageLoop(
        [&]
        {
            EXPECT_TRUE(gt::test::waitFor(
                [&]
                {
                    for (int i = 0; i < list.getNumFiles(); ++i)
                        if (list.getFile(i).getFileName() == "Clean")
                            return true;
                    return false;
                }));
        });
}

TEST_F(ModalPanels, AboutPanelShowsTheVersionAndClosesOnAnyPress)
{
    VelmorSplashScreen about("aboutContainer_");
    window_.addChildComponent(about);
    EXPECT_FALSE(about.isVisible());
    // The panel is sized 460 by 381 on construction, while still hidden.
    EXPECT_EQ(about.getWidth(), 460);
    EXPECT_EQ(about.getHeight(), 381);
    about.setVersionText(gt::commands::aboutVersionText());
    EXPECT_EQ(about.getVersionLabel().getText(), gt::commands::aboutVersionText());
    EXPECT_EQ(about.getVersionLabel().getBounds(), (juce::Rectangle<int>{85, 105, 100, 16}));
    about.showSplash();
    EXPECT_EQ(foremostModal(), &about);
    // A press on the version text reaches the panel too.
    EXPECT_EQ(about.getComponentAt(90, 110), &about);
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    // A hand-built single-click event from the main mouse source, given straight to mouseDown;
    // that one press hides the panel and leaves no modal state.
    about.mouseDown(juce::MouseEvent(source, {90.0f, 110.0f}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &about,
                                     &about, now, {90.0f, 110.0f}, now, 1, false));
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(modalCount(), 0);
}
} // namespace
