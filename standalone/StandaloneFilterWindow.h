#pragma once
// The program's main window: the processor's editor as fixed-size content under a native title bar,
// and a menu bar with one menu, "Preference", holding "Audio Settings".
#include "standalone/PaintBufferKeeper.h"
#include "standalone/StandaloneHolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace gt::standalone
{
class StandaloneFilterWindow : public juce::DocumentWindow,
                               public juce::MenuBarModel,
                               public juce::ApplicationCommandTarget,
                               private juce::Timer
{
  public:
    static constexpr juce::CommandID kAudioSettingsCommand = 0x30000;

    // The settings and the command manager must outlive the window.
    StandaloneFilterWindow(const juce::String& title, juce::Colour backgroundColour,
                           ProgramSettings& settings, juce::ApplicationCommandManager& commands,
                           int contentWidth = 650, int contentHeight = 650);
    ~StandaloneFilterWindow() override;

    StandaloneHolder& getHolder() { return *holder_; }
    juce::AudioProcessor* getAudioProcessor() const
    {
        return holder_ != nullptr ? holder_->getProcessor() : nullptr;
    }
    juce::AudioDeviceManager& getDeviceManager() { return holder_->getDeviceManager(); }

    // juce::DocumentWindow
    void closeButtonPressed() override;
    void moved() override;

    // juce::MenuBarModel
    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex(int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected(int, int) override {}

    // juce::ApplicationCommandTarget
    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands(juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform(const InvocationInfo& info) override;

  private:
    void createEditorComp();
    void deleteEditorComp();
    void lockSize();
    void timerCallback() override; // writes the fixed size into the X size hints

    ProgramSettings& settings_;
    juce::ApplicationCommandManager& commands_;
    std::unique_ptr<StandaloneHolder> holder_;
    int width_ = 650;
    int height_ = 650;
    juce::BorderSize<int> lockedFrame_;
    bool placed_ = false; // the saved position has been read (and restored when usable)
    PaintBufferKeeper paintBufferKeeper_{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StandaloneFilterWindow)
};
} // namespace gt::standalone
