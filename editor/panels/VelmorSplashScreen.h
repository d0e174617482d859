#pragma once
// The about panel: a picture with the version written on it; any press closes it.
#include <juce_gui_basics/juce_gui_basics.h>

namespace gt
{
class VelmorSplashScreen : public juce::Component
{
  public:
    explicit VelmorSplashScreen(const juce::String& name);
    ~VelmorSplashScreen() override;

    void setVersionText(const juce::String& text);
    virtual void showSplash();
    virtual void hideSplash();

    void paint(juce::Graphics&) override;
    void mouseDown(const juce::MouseEvent&) override;

    juce::Label& getVersionLabel() noexcept { return versionLabel_; }

  private:
    juce::Image background_;
    juce::Label versionLabel_{"versionLabel_"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelmorSplashScreen)
};
} // namespace gt
