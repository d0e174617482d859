#pragma once
// The standalone program: the application object that owns the settings, the look-and-feel and the
// main window.
#include "standalone/ProgramLook.h"
#include "standalone/QuitSignals.h"
#include "standalone/SettingsFile.h"
#include "standalone/StandaloneFilterWindow.h"

#include "ProductVersion.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace gt::standalone
{
class GlimmerhausenPellionApplication : public juce::JUCEApplication
{
  public:
    GlimmerhausenPellionApplication() = default;

    const juce::String getApplicationName() override { return "GlimmerhausenTessaryn"; }
    const juce::String getApplicationVersion() override { return gt::kProductVersion; }
    // One instance per user: guarded by a lock beside the settings file (see initialise). JUCE's own
    // guard is one lock for the whole machine in /var/tmp, which would shut out a second user.
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted(const juce::String&) override {}
    void systemRequestedQuit() override { quit(); }

    static GlimmerhausenPellionApplication* getApp();
    static juce::ApplicationCommandManager& getCommandManager();
    static ProgramSettings& getSettings();

  private:
    juce::ApplicationCommandManager commandManager_;
    std::unique_ptr<ProgramSettings> settings_;
    ProgramLookAndFeel lookAndFeel_;
    std::unique_ptr<StandaloneFilterWindow> mainWindow_;
    InstanceLock instanceLock_;
    std::unique_ptr<QuitSignals> quitSignals_;
};

// The window icon: the embedded program icon, or an invalid image when it is not built in.
juce::Image programIcon();
} // namespace gt::standalone
