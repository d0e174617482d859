#include "standalone/StandaloneFilterWindow.h"

#include "standalone/SettingsFile.h"
#include "standalone/WindowPlacement.h"
#include "standalone/X11SizeHints.h"

namespace gt::standalone
{
StandaloneFilterWindow::StandaloneFilterWindow(const juce::String& title, juce::Colour backgroundColour,
                                               ProgramSettings& settings,
                                               juce::ApplicationCommandManager& commands, int contentWidth,
                                               int contentHeight)
    : juce::DocumentWindow(title, backgroundColour, minimiseButton | closeButton, false), settings_(settings),
      commands_(commands), width_(contentWidth), height_(contentHeight)
{
    holder_ = std::make_unique<StandaloneHolder>(settings_);

    setUsingNativeTitleBar(true);
    setMenuBar(this);
    createEditorComp();

    setResizable(true, true);
    centreWithSize(getWidth(), getHeight());
    setVisible(true);
    addToDesktop();
    lockSize();

    // A position saved on a screen that is gone leaves the window centred.
    const auto saved = settings_.getValue(kMainWindowPosKey);
    if (saved.isNotEmpty())
    {
        juce::Array<juce::Rectangle<int>> screens;
        for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
            screens.add(display.totalArea);
        if (isWindowStateOnScreen(saved, screens))
            restoreWindowStateFromString(saved);
    }
    startTimer(150);
    // From here on each move goes into the settings, which write it a few seconds after the last one:
    // a program killed later still comes back where it was.
    placed_ = true;

    setWantsKeyboardFocus(true);
    if (auto* content = getContentComponent())
        content->grabKeyboardFocus();
}

StandaloneFilterWindow::~StandaloneFilterWindow()
{
    stopTimer();
    if (holder_ != nullptr)
        holder_->player.setProcessor(nullptr);
    deleteEditorComp();
    holder_.reset();
    setMenuBar(nullptr);
    settings_.setValue(kMainWindowPosKey, getWindowStateAsString());
}

void StandaloneFilterWindow::createEditorComp()
{
    auto* processor = getAudioProcessor();
    auto* editor = processor != nullptr ? processor->createEditorIfNeeded() : nullptr;
    if (editor == nullptr)
        return;
    setContentOwned(editor, true);
    // The editor is drawn for 650 x 650; any other editor is fitted to that size.
    editor->setSize(width_, height_);
}

void StandaloneFilterWindow::deleteEditorComp()
{
    if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*>(getContentComponent()))
    {
        if (auto* processor = getAudioProcessor())
            processor->editorBeingDeleted(editor);
        clearContentComponent();
    }
}

// Equal minimum and maximum sizes: the content is drawn for one size only. The limits count the
// native frame, which an X window manager reports only some time after the window appears, so they
// are set again when it does (see moved()).
void StandaloneFilterWindow::lockSize()
{
    juce::BorderSize<int> frame;
    if (auto* peer = getPeer())
        if (const auto size = peer->getFrameSizeIfPresent())
            frame = *size;
    lockedFrame_ = frame;
    const int w = width_ + frame.getLeftAndRight();
    const int menuBar = getMenuBarComponent() != nullptr ? getMenuBarComponent()->getHeight() : 0;
    const int h = height_ + menuBar + frame.getTopAndBottom();
    setResizeLimits(w, h, w, h);
    // JUCE's own position update replaces the X size hints; they are written again once its requests
    // have reached the X server.
    startTimer(150);
}

void StandaloneFilterWindow::timerCallback()
{
    stopTimer();
    if (auto* peer = getPeer())
        pinX11WindowSize(*peer);
}

void StandaloneFilterWindow::moved()
{
    juce::DocumentWindow::moved();
    if (auto* peer = getPeer())
        if (const auto size = peer->getFrameSizeIfPresent(); size && *size != lockedFrame_)
            lockSize();
    // The settings mark a change only for other text, and save after a pause, so a drag's many moves
    // end in one write.
    if (placed_ && !isMinimised())
        settings_.setValue(kMainWindowPosKey, getWindowStateAsString());
}

void StandaloneFilterWindow::closeButtonPressed()
{
    juce::JUCEApplicationBase::quit();
}

juce::StringArray StandaloneFilterWindow::getMenuBarNames()
{
    return {"Preference"};
}

juce::PopupMenu StandaloneFilterWindow::getMenuForIndex(int topLevelMenuIndex, const juce::String&)
{
    juce::PopupMenu menu;
    if (topLevelMenuIndex == 0)
        menu.addCommandItem(&commands_, kAudioSettingsCommand);
    return menu;
}

juce::ApplicationCommandTarget* StandaloneFilterWindow::getNextCommandTarget()
{
    return findFirstTargetParentComponent();
}

void StandaloneFilterWindow::getAllCommands(juce::Array<juce::CommandID>& commands)
{
    commands.add(kAudioSettingsCommand);
}

void StandaloneFilterWindow::getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    if (commandID == kAudioSettingsCommand)
        result.setInfo("Audio Settings", {}, "Preference", 0);
}

bool StandaloneFilterWindow::perform(const InvocationInfo& info)
{
    if (info.commandID != kAudioSettingsCommand || holder_ == nullptr)
        return false;
    holder_->showAudioSettingsDialog();
    return true;
}
} // namespace gt::standalone
