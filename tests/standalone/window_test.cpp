// The main window in this process (under the test run's X server): its one menu and command, its
// fixed size, the audio settings dialog and what the window leaves in the settings file; and the
// lock that keeps a second instance of the same user from starting.
#include "standalone/StandaloneFilterWindow.h"
#include "standalone_fixture.h"

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace
{
using gt::standalone::StandaloneFilterWindow;
namespace keys = gt::standalone;

// JUCE installs its tolerant X error handlers only in an application; without them Xlib's default
// handler ends the process on the harmless errors of a window without a window manager.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

class Window : public gt::test::StandaloneFolder
{
  protected:
    Window() { XSetErrorHandler(ignoreXError); }

    std::unique_ptr<StandaloneFilterWindow> makeWindow()
    {
        auto w = std::make_unique<StandaloneFilterWindow>("Glimmerhausen Tessaryn", juce::Colours::black,
                                                          *props_, commands_);
        commands_.setFirstCommandTarget(w.get());
        commands_.registerAllCommandsForTarget(w.get());
        return w;
    }
    std::unique_ptr<gt::standalone::ProgramSettings> props_ = openSettings();
    juce::ApplicationCommandManager commands_;
};

TEST_F(Window, HasOneMenuWithOneCommand)
{
    auto w = makeWindow();
    EXPECT_EQ(w->getMenuBarNames(), juce::StringArray("Preference"));
    juce::StringArray texts;
    auto menu = w->getMenuForIndex(0, "Preference");
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
    {
        texts.add(it.getItem().text);
        EXPECT_EQ(it.getItem().itemID, 0x30000);
        EXPECT_TRUE(it.getItem().isEnabled);
    }
    EXPECT_EQ(texts, juce::StringArray("Audio Settings"));
    EXPECT_EQ(w->getMenuForIndex(1, "").getNumItems(), 0);
    auto* info = commands_.getCommandForID(0x30000);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->categoryName, "Preference");
    EXPECT_EQ(info->defaultKeypresses.size(), 0);
}

TEST_F(Window, SizeIsFixedAroundTheEditor)
{
    auto w = makeWindow();
    auto* editor = dynamic_cast<juce::AudioProcessorEditor*>(w->getContentComponent());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getWidth(), 650);
    EXPECT_EQ(editor->getHeight(), 650);
    ASSERT_NE(w->getMenuBarComponent(), nullptr);
    EXPECT_GT(w->getMenuBarComponent()->getHeight(), 0);
    auto* limits = w->getConstrainer();
    ASSERT_NE(limits, nullptr);
    EXPECT_EQ(limits->getMinimumWidth(), limits->getMaximumWidth());
    EXPECT_EQ(limits->getMinimumHeight(), limits->getMaximumHeight());
    juce::BorderSize<int> frame;
    if (auto* peer = w->getPeer())
        if (auto size = peer->getFrameSizeIfPresent())
            frame = *size;
    EXPECT_EQ(limits->getMinimumWidth(), 650 + frame.getLeftAndRight());
    EXPECT_EQ(limits->getMinimumHeight(),
              650 + w->getMenuBarComponent()->getHeight() + frame.getTopAndBottom());
    // An attempt to resize keeps the size.
    const auto before = w->getBounds();
    w->setBoundsConstrained(before.withSize(900, 300));
    EXPECT_EQ(w->getBounds().getWidth(), before.getWidth());
    EXPECT_EQ(w->getBounds().getHeight(), before.getHeight());
}

TEST_F(Window, AudioSettingsDialogSavesTheDeviceWhenItCloses)
{
    auto w = makeWindow();
    ASSERT_TRUE(commands_.invokeDirectly(0x30000, false));
    auto* dialog = dynamic_cast<juce::DialogWindow*>(w->getHolder().getAudioSettingsDialog());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getName(), "Audio Settings");
    EXPECT_NE(dynamic_cast<juce::AudioDeviceSelectorComponent*>(dialog->getContentComponent()), nullptr);
    EXPECT_TRUE(dialog->isCurrentlyModal());
    // A second request brings the open dialog forward instead of stacking another.
    ASSERT_TRUE(commands_.invokeDirectly(0x30000, false));
    EXPECT_EQ(w->getHolder().getAudioSettingsDialog(), dialog);

    props_->removeValue(keys::kAudioDeviceStateKey);
    props_->saveIfNeeded();
    // The user picks the device type in the dialog (as its type box does), then closes it.
    w->getDeviceManager().setCurrentAudioDeviceType("ALSA", true);
    dialog->closeButtonPressed();
    ASSERT_TRUE(gt::test::pumpUntil([&] { return w->getHolder().getAudioSettingsDialog() == nullptr; }));
    const auto savedType = [&]
    {
        auto xml = juce::XmlDocument::parse(settingsFile());
        auto* value = xml != nullptr ? xml->getChildByAttribute("name", keys::kAudioDeviceStateKey) : nullptr;
        auto* setup = value != nullptr ? value->getChildByName("DEVICESETUP") : nullptr;
        return setup != nullptr ? setup->getStringAttribute("deviceType") : juce::String();
    };
    // On disk at once, before anything else could end the program.
    ASSERT_TRUE(gt::test::pumpUntil([&] { return savedType() == "ALSA"; })) << savedType();
}

TEST_F(Window, QuittingWithTheDialogOpenIsSafe)
{
    auto w = makeWindow();
    ASSERT_TRUE(commands_.invokeDirectly(0x30000, false));
    ASSERT_NE(w->getHolder().getAudioSettingsDialog(), nullptr);
    w.reset();
    gt::test::pumpUntil([] { return false; }, 50); // the dialog's callback must find the holder gone
    SUCCEED();
}

TEST_F(Window, LeavesItsPositionAndRestoresIt)
{
    juce::String saved;
    {
        auto w = makeWindow();
        w->setTopLeftPosition(37, 41);
        saved = w->getWindowStateAsString();
    }
    EXPECT_EQ(props_->getValue(keys::kMainWindowPosKey), saved);
    const auto back = makeWindow();
    EXPECT_EQ(back->getWindowStateAsString(), saved);
}

TEST_F(Window, PositionOffEveryScreenComesUpCentred)
{
    props_->setValue(keys::kMainWindowPosKey, "-30000 -30000 650 672");
    const auto w = makeWindow();
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
    EXPECT_TRUE(area.contains(w->getBounds().getCentre())) << w->getBounds().toString();
    EXPECT_NEAR(w->getBounds().getCentreX(), area.getCentreX(), 2);
}

TEST_F(Window, SecondInstanceIsRefusedUntilTheFirstEnds)
{
    const auto lock = settingsFile().withFileExtension("lock");
    gt::standalone::InstanceLock first, second;
    EXPECT_TRUE(first.acquire(lock));
    EXPECT_FALSE(second.acquire(lock));
    first.release();
    EXPECT_TRUE(second.acquire(lock));
}

// A folder in the lock file's place silently skipped the check, and a second instance ran beside the
// first: it is locked as it stands. Where nothing can be opened, the program starts and says why.
TEST_F(Window, AFolderInTheLockFilesPlaceStillRefusesASecondInstance)
{
    const auto lock = settingsFile().withFileExtension("lock");
    ASSERT_TRUE(lock.createDirectory());
    gt::standalone::InstanceLock first, second;
    EXPECT_TRUE(first.acquire(lock));
    EXPECT_TRUE(first.isHeld());
    EXPECT_TRUE(first.whyUnchecked().empty()) << first.whyUnchecked();
    EXPECT_FALSE(second.acquire(lock));
    first.release();
    EXPECT_TRUE(second.acquire(lock));
    second.release();

    const auto hidden = settingsFile().getParentDirectory().getChildFile("hidden");
    ASSERT_TRUE(hidden.createDirectory());
    ASSERT_EQ(::chmod(hidden.getFullPathName().toRawUTF8(), 0), 0);
    const bool root = ::geteuid() == 0;
    if (root)
        ::setfsuid(65534); // folder permissions apply to root's tests too
    gt::standalone::InstanceLock unchecked;
    EXPECT_TRUE(unchecked.acquire(hidden.getChildFile("x.lock")));
    if (root)
        ::setfsuid(0);
    EXPECT_FALSE(unchecked.isHeld());
    EXPECT_TRUE(
        juce::String(unchecked.whyUnchecked()).contains(hidden.getChildFile("x.lock").getFullPathName()))
        << unchecked.whyUnchecked();
    ::chmod(hidden.getFullPathName().toRawUTF8(), 0755);
}
} // namespace

#include "standalone/GlimmerhausenPellionApplication.h"

namespace
{
TEST_F(Window, ProgramIconIsBuiltIn)
{
#if !GT_STANDALONE_WITH_EDITOR
    GTEST_SKIP() << "built without the editor and its pictures";
#endif
    const auto icon = gt::standalone::programIcon();
    ASSERT_TRUE(icon.isValid());
    EXPECT_GE(icon.getWidth(), 16);
    EXPECT_EQ(icon.getWidth(), icon.getHeight());
}
} // namespace

#if GT_STANDALONE_WITH_EDITOR
#include "editor/controls/LookAndFeel_VelmorJ5.h"

namespace
{
// The audio settings dialog is drawn in the editor's scheme (its dialog background behind the
// device selector, its dialog text on the labels), not in JUCE's default look.
TEST_F(Window, AudioSettingsDialogTakesTheEditorsScheme)
{
    const gt::LookAndFeel_VelmorJ5 scheme;
    const juce::LookAndFeel_V4 juceDefault;
    const auto background = scheme.findColour(juce::AlertWindow::backgroundColourId);
    const auto text = scheme.findColour(juce::AlertWindow::textColourId);
    ASSERT_NE(background, juceDefault.findColour(juce::AlertWindow::backgroundColourId));

    auto w = makeWindow();
    ASSERT_TRUE(commands_.invokeDirectly(0x30000, false));
    auto* dialog = dynamic_cast<juce::DialogWindow*>(w->getHolder().getAudioSettingsDialog());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getBackgroundColour(), background);
    auto* selector = dialog->getContentComponent();
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->findColour(juce::Label::textColourId), text);
    EXPECT_EQ(selector->findColour(juce::ResizableWindow::backgroundColourId), background);
}
} // namespace
#endif
