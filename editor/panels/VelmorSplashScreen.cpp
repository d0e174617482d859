/*
 * Builds the about panel hidden, at the 460x381 size of the panel_about picture. showSplash enters
 * the modal state through panels::enterModal and shows the panel. hideSplash, also reached by any
 * press, leaves the modal state and hides it.
 */
#include "editor/panels/VelmorSplashScreen.h"

#include "editor/panels/PanelPictures.h"
#include "editor/panels/StackedModality.h"

namespace gt
{
VelmorSplashScreen::VelmorSplashScreen(const juce::String& name) : juce::Component(name)
{
    background_ = panels::aboutBackground();
    setSize(460, 381);
    versionLabel_.setJustificationType(juce::Justification::bottomLeft);
    versionLabel_.setColour(juce::Label::textColourId, juce::Colours::black);
    versionLabel_.setBounds(85, 105, 100, 16);
    // A press on the text closes the panel as well.
    versionLabel_.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(versionLabel_);
    setVisible(false);
}

VelmorSplashScreen::~VelmorSplashScreen()
{
    // Runs whether or not the panel is showing.
    panels::releaseModality(*this);
}

void VelmorSplashScreen::setVersionText(const juce::String& text)
{
    versionLabel_.setText(text, juce::dontSendNotification);
}

void VelmorSplashScreen::showSplash()
{
    panels::enterModal(*this);
    setVisible(true);
}

void VelmorSplashScreen::hideSplash()
{
    // With false, isCurrentlyModal counts this panel anywhere in JUCE's modal stack, not only on
    // top, so a panel covered by another modal one still leaves it.
    if (isCurrentlyModal(false))
        exitModalState(1);
    setVisible(false);
}

void VelmorSplashScreen::paint(juce::Graphics& g)
{
    // A picture missing from the pack leaves the panel unpainted.
    if (background_.isValid())
        g.drawImage(background_, getLocalBounds().toFloat());
}

void VelmorSplashScreen::mouseDown(const juce::MouseEvent&)
{
    hideSplash();
}
} // namespace gt
