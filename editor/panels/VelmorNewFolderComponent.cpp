/*
 * A modal prompt that creates a folder inside the file browser's current root. OK is enabled only
 * while the name box is non-empty; this is checked every 200 ms and again on Return. Creating
 * turns the text into a legal file name and silently ignores unusable names. It shows an alert
 * instead when the folder exists or cannot be made. On success it refreshes the browser listing
 * and hides.
 */
#include "editor/panels/VelmorNewFolderComponent.h"

#include "editor/panels/PanelButtons.h"
#include "editor/panels/PanelPictures.h"
#include "editor/panels/StackedModality.h"

namespace gt
{
VelmorNewFolderComponent::VelmorNewFolderComponent(const juce::String& name,
                                                   juce::FileBrowserComponent* browser,
                                                   const juce::String& promptText)
    : juce::Component(name), browser_(browser)
{
    // Sized like the alert panel so the shared alert background fits it exactly.
    background_ = panels::alertBackground();
    setSize(VelmorAlertComponent::kWidth, VelmorAlertComponent::kHeight);

    titleText_.setText(promptText, juce::dontSendNotification);
    titleText_.setJustificationType(juce::Justification::centred);
    titleText_.setColour(juce::Label::textColourId, juce::Colours::black);
    titleText_.setBounds(0, 20, 472, 60);
    addAndMakeVisible(titleText_);

    textEditor_.setBounds(20, 88, 446, 24);
    // Return and Escape act at once, each checking OK's rule first (the timer may not have run yet).
    textEditor_.onReturnKey = [this]
    {
        timerCallback();
        if (ok_.isEnabled())
            createFolder();
    };
    textEditor_.onEscapeKey = [this] { hidePrompt(); };
    addAndMakeVisible(textEditor_);

    panels::addButton(*this, ok_, 1, {129, 154, 108, 30}, [this] { createFolder(); });
    panels::addButton(*this, cancel_, 3, {248, 154, 108, 30}, [this] { hidePrompt(); });

    alertComponent_.setBounds(0, 0, VelmorAlertComponent::kWidth, VelmorAlertComponent::kHeight);
    // The alert opens over this prompt, which is itself modal, so it is shown as a child of a
    // modal parent.
    alertComponent_.setParentModal(true);
    addChildComponent(alertComponent_);
}

VelmorNewFolderComponent::~VelmorNewFolderComponent()
{
    // Stopped before modality is released so no tick touches the buttons during teardown.
    stopTimer();
    panels::releaseModality(alertComponent_);
    panels::releaseModality(*this);
}

void VelmorNewFolderComponent::setParentModal(bool parentModal)
{
    parentModal_ = parentModal;
}

void VelmorNewFolderComponent::showPrompt()
{
    panels::stackedShow(*this, parentModal_);
    textEditor_.clear();
    textEditor_.grabKeyboardFocus();
    // Run once at once so OK is greyed for the cleared box without waiting 200 ms.
    timerCallback();
    startTimer(200);
}

void VelmorNewFolderComponent::hidePrompt()
{
    // Hides a still-open alert so it does not remain after the prompt is gone.
    if (alertComponent_.isVisible())
        alertComponent_.hideAlert();
    panels::stackedHide(*this, parentModal_);
    stopTimer();
}

void VelmorNewFolderComponent::timerCallback()
{
    // Only emptiness is checked here; ".." enables OK but createFolder then ignores it.
    const bool hasName = textEditor_.getText().isNotEmpty();
    ok_.setEnabled(hasName);
    ok_.setAlpha(hasName ? 1.0f : 0.5f);
}

bool VelmorNewFolderComponent::isUnusableFolderName(const juce::String& legalName)
{
    // ".." or " . " is refused because it would name the current or parent folder.
    return legalName.isEmpty() || legalName.containsOnly(". \t");
}

void VelmorNewFolderComponent::createFolder()
{
    const auto name = juce::File::createLegalFileName(textEditor_.getText());
    if (isUnusableFolderName(name) || browser_ == nullptr)
        return;

    // Uses the folder the browser is showing now, not the one it opened on.
    const auto folder = browser_->getRoot().getChildFile(name);
    if (folder.exists())
    {
        alertComponent_.setMessage(kExistsMessage);
        alertComponent_.showAlert(1, 1);
        return;
    }
    if (folder.createDirectory().wasOk() && folder.isDirectory())
    {
        browser_->refresh();
        hidePrompt();
        return;
    }
    // Reached when creation failed or the path did not end up as a directory.
    alertComponent_.setMessage(kFailedMessage);
    alertComponent_.showAlert(1, 1);
}

void VelmorNewFolderComponent::paint(juce::Graphics& g)
{
    if (background_.isValid())
        g.drawImageAt(background_, 0, 0);
}
} // namespace gt
