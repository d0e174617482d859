#pragma once
// The save panel's folder-name prompt: a name editor, OK (enabled only while a name is typed) and
// CANCEL, and its own message box for names that cannot be used.
#include "editor/controls/VelmorButtons.h"
#include "editor/panels/VelmorAlertComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace gt
{
class VelmorNewFolderComponent : public juce::Component, public juce::Timer
{
  public:
    static constexpr const char* kExistsMessage = "The folder name already exist! Try different name.";
    static constexpr const char* kFailedMessage = "Couldn't create the folder! Try different name.";

    VelmorNewFolderComponent(const juce::String& name, juce::FileBrowserComponent* browser,
                             const juce::String& promptText);
    ~VelmorNewFolderComponent() override;

    virtual void setParentModal(bool parentModal);
    virtual void showPrompt();
    virtual void hidePrompt();
    // The OK action: creates the typed folder in the browser's current folder.
    void createFolder();

    void timerCallback() override;
    void paint(juce::Graphics&) override;

    // A name that names no folder once the characters a file name may not hold are removed: empty,
    // or only dots and blanks (".", "..", "   ").
    static bool isUnusableFolderName(const juce::String& legalName);

    juce::TextEditor& getEditor() noexcept { return textEditor_; }
    juce::Label& getLabel() noexcept { return titleText_; }
    Velmor2StateKickButton& getOkButton() noexcept { return ok_; }
    Velmor2StateKickButton& getCancelButton() noexcept { return cancel_; }
    VelmorAlertComponent& getAlert() noexcept { return alertComponent_; }

  private:
    juce::Image background_;
    bool parentModal_ = false;
    juce::Label titleText_{"titleText_"};
    juce::TextEditor textEditor_{"textEditor_"};
    Velmor2StateKickButton ok_{"OK"};
    Velmor2StateKickButton cancel_{"CANCEL"};
    VelmorAlertComponent alertComponent_{"alertComponent_", 1, 1, 3};
    juce::FileBrowserComponent* browser_;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelmorNewFolderComponent)
};
} // namespace gt
