/*
 * Builds the editor's modal alert panel and its two overwrite variants. VelmorAlertComponent lays
 * out the background, icon, centred label and OK/CANCEL buttons; showAlert enters the modal state
 * through the stacked-modality helpers and hideAlert leaves it. VelmorOverwriteComponent sends OK
 * to saveTarget, which writes through the PresetMenuLink, records the preset's relative path in
 * the processor, tells the host and hides. VelmorOverwriteComponent2 also closes the
 * VelmorFileBrowser it sits in after a successful save.
 */
#include "editor/panels/VelmorAlertComponent.h"

#include "editor/panels/PanelButtons.h"
#include "editor/panels/PanelPictures.h"
#include "editor/panels/StackedModality.h"
#include "editor/panels/VelmorFileBrowser.h"
#include "processor/PluginProcessor.h"

namespace gt
{
VelmorAlertComponent::VelmorAlertComponent(const juce::String& name, int iconType, int okImageType,
                                           int cancelImageType)
    : juce::Component(name), iconType_(iconType), okImageType_(okImageType), cancelImageType_(cancelImageType)
{
    background_ = panels::alertBackground();
    setSize(kWidth, kHeight);
    loadIcon();

    titleText_.setText({}, juce::dontSendNotification);
    titleText_.setJustificationType(juce::Justification::centred);
    titleText_.setColour(juce::Label::textColourId, juce::Colours::black);
    titleText_.setBounds(6, 56, 472, 92);
    addAndMakeVisible(titleText_);

    // The buttons start in the two-button layout; showAlert lays them out again for each mode.
    panels::addButton(*this, ok_, okImageType_, {129, 154, 108, 30}, [this] { okClicked(); });
    panels::addButton(*this, cancel_, cancelImageType_, {248, 154, 108, 30}, [this] { cancelClicked(); });
}

VelmorAlertComponent::~VelmorAlertComponent()
{
    panels::releaseModality(*this);
}

void VelmorAlertComponent::loadIcon()
{
    icon_ = panels::iconPicture(iconType_);
    ++iconLoads_;
}

void VelmorAlertComponent::setMessage(const juce::String& text)
{
    titleText_.setText(text, juce::dontSendNotification);
}

void VelmorAlertComponent::showAlert(int mode, int iconType)
{
    // The mode is checked before any change to modality, so a bad mode leaves the panel hidden and
    // its parent still modal.
    if (mode != 1 && mode != 2)
        return;

    // The parent gives up its modal state before this panel enters one, so only one panel is modal
    // at a time.
    panels::takeModalityFromParent(*this, parentModal_);
    panels::enterModal(*this);

    // The picture is loaded again only when the type changes, which keeps getIconLoadCount at 1
    // across repeated alerts of the same type.
    if (iconType != iconType_)
    {
        iconType_ = iconType;
        loadIcon();
    }
    titleText_.setBounds(6, 56, 472, 92);
    if (mode == 2)
    {
        ok_.setBounds(129, 154, 108, 30);
        cancel_.setBounds(248, 154, 108, 30);
        cancel_.setVisible(true);
    }
    else
    {
        // With one button, OK is centred: 189 + 108/2 = 243, half of the 486 width.
        ok_.setBounds(189, 154, 108, 30);
        cancel_.setVisible(false);
    }
    setVisible(true);
}

void VelmorAlertComponent::hideAlert()
{
    panels::stackedHide(*this, parentModal_);
}
void VelmorAlertComponent::okClicked()
{
    hideAlert();
}
void VelmorAlertComponent::cancelClicked()
{
    hideAlert();
}
void VelmorAlertComponent::setParentModal(bool parentModal)
{
    parentModal_ = parentModal;
}

void VelmorAlertComponent::paint(juce::Graphics& g)
{
    if (background_.isValid())
        g.drawImageAt(background_, 0, 0);
    if (icon_.isValid())
        g.drawImageAt(icon_, juce::roundToInt(getWidth() / 2.0) - icon_.getWidth() / 2, 12);
}

VelmorOverwriteComponent::VelmorOverwriteComponent(const juce::String& name,
                                                   GlimmerhausenTessarynAudioProcessor* processor,
                                                   panels::PresetMenuLink presetMenu)
    : VelmorAlertComponent(name, 1, 1, 3), processor_(processor), presetMenu_(std::move(presetMenu))
{
}

VelmorOverwriteComponent::VelmorOverwriteComponent(const juce::String& name,
                                                   GlimmerhausenTessarynAudioProcessor* processor,
                                                   VelmorPresetMenu* presetMenu)
    : VelmorOverwriteComponent(name, processor, panels::linkTo(presetMenu, processor))
{
}

bool VelmorOverwriteComponent::saveTarget()
{
    // Without a processor or a complete link there is nothing to save, so the question just
    // closes.
    if (processor_ == nullptr || !presetMenu_.isSet())
    {
        hideAlert();
        return false;
    }
    // On failure the panel stays open with the new text, so OK can be tried again.
    if (!presetMenu_.savePreset(targetFile_))
    {
        // Nothing recorded: the preset path and the host keep what they had.
        setMessage(kSaveFailedMessage);
        return false;
    }
    // The path is read after the save, because savePreset has just set the menu's current path.
    processor_->setCurrentPresetPath(presetMenu_.relativePath());
    processor_->updateHostDisplay();
    hideAlert();
    return true;
}

void VelmorOverwriteComponent::okClicked()
{
    saveTarget();
}
void VelmorOverwriteComponent::cancelClicked()
{
    hideAlert();
}

void VelmorOverwriteComponent2::okClicked()
{
    // The save panel closes only after a successful write. The cast yields null when the parent is
    // not a file browser, and then nothing more happens.
    if (saveTarget())
        if (auto* browser = dynamic_cast<VelmorFileBrowser*>(getParentComponent()))
            browser->hideBrowser();
}
} // namespace gt
