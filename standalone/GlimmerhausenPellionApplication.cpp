#include "standalone/GlimmerhausenPellionApplication.h"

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

juce::ApplicationProperties& GlimmerhausenPellionApplication::getAppProperties()
{
    return *getApp()->appProperties_;
}

void GlimmerhausenPellionApplication::initialise(const juce::String&)
{
    const auto options = settingsOptions();
    if (!instanceLock_.acquire(options.getDefaultFile().withFileExtension("lock")))
    {
        // Another instance of this user runs: it keeps its window; this one leaves at once.
        setApplicationReturnValue(0);
        quit();
        return;
    }

    appProperties_ = std::make_unique<juce::ApplicationProperties>();
    appProperties_->setStorageParameters(options);

    juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel_);
    quitSignals_ = std::make_unique<QuitSignals>(
        []
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });

    mainWindow_.reset();
    mainWindow_ = std::make_unique<StandaloneFilterWindow>("Glimmerhausen Tessaryn", juce::Colours::black,
                                                           *appProperties_, commandManager_);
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
    appProperties_.reset(); // writes what is still pending, the window position among it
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
