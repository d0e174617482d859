#include "standalone/GlimmerhausenPellionApplication.h"

#include <cstdio>

#if GT_STANDALONE_WITH_EDITOR
#include "editor/pictures/Pictures.h"
#endif

namespace gt::standalone
{
juce::Image programIcon()
{
#if GT_STANDALONE_WITH_EDITOR
    return gt::pictures::get("program_icon");
#else
    return {};
#endif
}

GlimmerhausenPellionApplication* GlimmerhausenPellionApplication::getApp()
{
    return dynamic_cast<GlimmerhausenPellionApplication*>(juce::JUCEApplication::getInstance());
}

juce::ApplicationCommandManager& GlimmerhausenPellionApplication::getCommandManager()
{
    return getApp()->commandManager_;
}

ProgramSettings& GlimmerhausenPellionApplication::getSettings()
{
    return *getApp()->settings_;
}

void GlimmerhausenPellionApplication::initialise(const juce::String&)
{
    // Both as the system names them: the home folder's name need not be text JUCE can hold.
    const auto file = settingsFileBytes();
    const auto lockFile = lockFileBytes();
    if (!instanceLock_.acquire(lockFile))
    {
        // Another instance of this user runs: it keeps its window; this one leaves at once, saying
        // why. The status stays 0: the program the user asked for is running.
        std::fprintf(stderr,
                     "GlimmerhausenTessaryn is already running for this user (it holds %s); this start ends "
                     "and leaves it alone.\n",
                     lockFile.c_str());
        setApplicationReturnValue(0);
        quit();
        return;
    }
    if (!instanceLock_.whyUnchecked().empty())
        std::fprintf(stderr,
                     "GlimmerhausenTessaryn: whether another instance runs for this user could not be "
                     "checked (%s); this one starts anyway.\n",
                     instanceLock_.whyUnchecked().c_str());

    settings_ = std::make_unique<ProgramSettings>(file);
    if (const auto message = describeLoadReport(settings_->load(), file); !message.empty())
        std::fprintf(stderr, "%s\n", message.c_str());

    juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel_);
    quitSignals_ = std::make_unique<QuitSignals>(
        []
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });

    mainWindow_.reset();
    mainWindow_ = std::make_unique<StandaloneFilterWindow>("Glimmerhausen Tessaryn", juce::Colours::black,
                                                           *settings_, commandManager_);
    // DocumentWindow::setIcon only draws JUCE's own title bar; the native one takes it from the peer.
    if (const auto icon = programIcon(); icon.isValid())
    {
        mainWindow_->setIcon(icon);
        if (auto* peer = mainWindow_->getPeer())
            peer->setIcon(icon);
    }

    commandManager_.setFirstCommandTarget(mainWindow_.get());
    commandManager_.registerAllCommandsForTarget(this);
    commandManager_.registerAllCommandsForTarget(mainWindow_.get());
    mainWindow_->menuItemsChanged();
}

void GlimmerhausenPellionApplication::shutdown()
{
    commandManager_.setFirstCommandTarget(nullptr);
    mainWindow_.reset();
    settings_.reset(); // writes what is still pending, the window position among it
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    quitSignals_.reset();
    instanceLock_.release();
}
} // namespace gt::standalone

// The Standalone target's entry point asks for the application here (JUCE's custom standalone
// application switch is on for it).
juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new gt::standalone::GlimmerhausenPellionApplication();
}
