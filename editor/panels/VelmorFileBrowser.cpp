#include "editor/panels/VelmorFileBrowser.h"

#include "editor/panels/PanelPaths.h"
#include "editor/panels/PanelButtons.h"
#include "editor/panels/PanelPictures.h"
#include "editor/panels/StackedModality.h"
#include "modules/IrPathLimit.h"
#include "processor/PluginProcessor.h"

namespace gt
{
namespace
{
// Where a browser shows its prompts and alerts (the new-folder prompt, the overwrite question, a
// refusal): over the file list.
const juce::Rectangle<int> kPromptBounds{62, 130, VelmorAlertComponent::kWidth,
                                         VelmorAlertComponent::kHeight};

// Linux file names are case-sensitive, but the panels' patterns (such as "*.wav") are meant as
// Windows reads them: x.WAV is a WAV file too.
class CaseInsensitiveWildcardFilter : public juce::FileFilter
{
  public:
    CaseInsensitiveWildcardFilter(const juce::String& filePatterns, const juce::String& folderPatterns)
        : juce::FileFilter({}), files_(split(filePatterns)), folders_(split(folderPatterns))
    {
    }
    bool isFileSuitable(const juce::File& file) const override { return matches(file, files_); }
    bool isDirectorySuitable(const juce::File& file) const override { return matches(file, folders_); }

  private:
    static juce::StringArray split(const juce::String& patterns)
    {
        juce::StringArray list;
        list.addTokens(patterns.toLowerCase(), ";,", "\"'");
        list.trim();
        list.removeEmptyStrings();
        return list;
    }
    static bool matches(const juce::File& file, const juce::StringArray& patterns)
    {
        const auto name = file.getFileName();
        for (const auto& p : patterns)
            if (name.matchesWildcard(p, true))
                return true;
        return false;
    }
    juce::StringArray files_, folders_;
};
} // namespace

int VelmorFileBrowser::flagsForMode(int mode)
{
    using B = juce::FileBrowserComponent;
    switch (mode)
    {
    case 1:
        return B::openMode | B::canSelectFiles;
    case 2:
        return B::openMode | B::canSelectFiles | B::canSelectMultipleItems;
    case 3:
        return B::openMode | B::canSelectFiles | B::canSelectDirectories | B::canSelectMultipleItems;
    case 4:
        return B::openMode | B::canSelectDirectories;
    case 5:
        return B::saveMode | B::canSelectFiles | B::warnAboutOverwriting;
    default:
        return 0;
    }
}

VelmorFileBrowser::VelmorFileBrowser(const juce::String& name, const juce::String& titleText,
                                     const juce::String& rootFolderPath, const juce::String& wildcard,
                                     int mode, int titleImageType, int okImageType, int cancelImageType,
                                     int newFolderImageType)
    : juce::Component(name), wildcard_(wildcard.isEmpty() ? juce::String("*") : wildcard),
      rootFolder_(juce::File::isAbsolutePath(rootFolderPath) ? juce::File(rootFolderPath) : juce::File()),
      mode_(mode), titleImageType_(titleImageType), okImageType_(okImageType),
      cancelImageType_(cancelImageType), newFolderImageType_(newFolderImageType)
{
    juce::ignoreUnused(titleText); // the drawn title is the title picture
    rebuildBrowser(flagsForMode(mode));
}

VelmorFileBrowser::~VelmorFileBrowser()
{
    stopTimer();
    if (newFolderComponent_ != nullptr)
        panels::releaseModality(*newFolderComponent_);
    panels::releaseModality(*this);
    if (browser_ != nullptr)
        browser_->removeListener(this);
    newFolderComponent_.reset();
    browser_.reset();
    filter_.reset();
}

void VelmorFileBrowser::setButtonEnabled(juce::Button& button, bool enabled)
{
    button.setEnabled(enabled);
    button.setAlpha(enabled ? 1.0f : 0.5f);
}

void VelmorFileBrowser::rebuildBrowser(int flags)
{
    using B = juce::FileBrowserComponent;
    background_ = panels::browserBackground();
    setSize(kWidth, kHeight);
    title_ = panels::titlePicture(titleImageType_);

    if (flags == 0)
        return;

    if (browser_ != nullptr)
    {
        removeChildComponent(browser_.get());
        browser_->removeListener(this);
    }
    if (newFolderComponent_ != nullptr)
        removeChildComponent(newFolderComponent_.get());
    newFolderComponent_.reset();
    browser_.reset();

    const bool files = (flags & B::canSelectFiles) != 0;
    const bool folders = (flags & B::canSelectDirectories) != 0;
    filter_ = std::make_unique<CaseInsensitiveWildcardFilter>(files ? wildcard_ : juce::String(),
                                                              folders ? juce::String("*") : juce::String());

    browser_ = std::make_unique<juce::FileBrowserComponent>(flags, rootFolder_, filter_.get(), nullptr);
    browser_->setBounds(0, 50, 610, 375);
    browser_->setColour(juce::Label::textColourId, juce::Colours::black);
    browser_->addListener(this);
    addAndMakeVisible(*browser_);

    panels::addButton(*this, ok_, okImageType_, {375, 435, 108, 30}, [this] { okClicked(); });
    panels::addButton(*this, cancel_, cancelImageType_, {494, 435, 108, 30}, [this] { cancelClicked(); });

    if ((flags & B::saveMode) != 0)
    {
        panels::addButton(*this, newFolder_, newFolderImageType_, {37, 435, 108, 30},
                          [this] { newFolderClicked(); });

        newFolderComponent_ = std::make_unique<VelmorNewFolderComponent>("newFolderComponent_",
                                                                         browser_.get(), kNewFolderPrompt);
        newFolderComponent_->setParentModal(true);
        addChildComponent(*newFolderComponent_);
    }
}

juce::TextEditor* VelmorFileBrowser::getFileNameBox()
{
    if (browser_ == nullptr)
        return nullptr;
    for (auto* child : browser_->getChildren())
        if (auto* editor = dynamic_cast<juce::TextEditor*>(child))
            return editor;
    return nullptr;
}

void VelmorFileBrowser::showBrowser()
{
    panels::takeModalityFromParent(*this, parentModal_);
    panels::enterModal(*this);
    chosenFiles_.clear();
    if (browser_ != nullptr)
    {
        browser_->refresh();
        browser_->setFileName({});
    }
    if (mode_ == 5 && newFolderComponent_ != nullptr)
        newFolderComponent_->setBounds(kPromptBounds);
    setVisible(true);
    if (auto* box = getFileNameBox(); box != nullptr && box->isShowing())
        box->grabKeyboardFocus();
    timerCallback();
    startTimer(200);
}

void VelmorFileBrowser::hideBrowser()
{
    if (newFolderComponent_ != nullptr && newFolderComponent_->isVisible())
        newFolderComponent_->hidePrompt();
    // A nested panel still showing (a question, a message) closes with the panel; none keeps a modal
    // state behind a hidden panel.
    for (auto* child : getChildren())
        if (child->isCurrentlyModal(false))
        {
            panels::releaseModality(*child);
            child->setVisible(false);
        }
    panels::stackedHide(*this, parentModal_);
    stopTimer();
}

void VelmorFileBrowser::okClicked()
{
    hideBrowser();
}
void VelmorFileBrowser::cancelClicked()
{
    hideBrowser();
}

void VelmorFileBrowser::newFolderClicked()
{
    if (browser_ != nullptr && newFolderComponent_ != nullptr && browser_->getRoot().isDirectory())
        newFolderComponent_->showPrompt();
}

void VelmorFileBrowser::setParentModal(bool parentModal)
{
    parentModal_ = parentModal;
}

void VelmorFileBrowser::fileDoubleClicked(const juce::File&)
{
    // OK is enabled by a 200 ms timer: judge the choice now, and act only when OK would.
    timerCallback();
    if (ok_.isEnabled() && ok_.isVisible())
        okClicked();
}

void VelmorFileBrowser::timerCallback()
{
    if (browser_ == nullptr)
        return;
    if (mode_ == 5)
        setButtonEnabled(ok_, browser_->currentFileIsValid());
    else if (mode_ == 1)
        setButtonEnabled(ok_, browser_->getSelectedFile(0).existsAsFile());
}

void VelmorFileBrowser::paint(juce::Graphics& g)
{
    if (background_.isValid())
        g.drawImageAt(background_, 0, 0);
    if (title_.isValid())
        g.drawImageAt(title_, juce::roundToInt(getWidth() / 2.0) - title_.getWidth() / 2, 12);
    g.setColour(juce::Colours::grey);
    g.drawRect(getLocalBounds(), 1);
}

// ---------------------------------------------------------------------------------------------------

VelmorPresetBrowser::VelmorPresetBrowser(const juce::String& name, const juce::String& titleText,
                                         const juce::String& rootFolderPath, const juce::String& wildcard,
                                         int mode, int titleImageType, int okImageType, int cancelImageType,
                                         int newFolderImageType,
                                         GlimmerhausenTessarynAudioProcessor* processor,
                                         panels::PresetMenuLink presetMenu)
    : VelmorFileBrowser(name, titleText, rootFolderPath, wildcard, mode, titleImageType, okImageType,
                        cancelImageType, newFolderImageType),
      presetMenu_(presetMenu), processor_(processor),
      overwriteComponent_("overwriteComponent_", processor, presetMenu)
{
    overwriteComponent_.setParentModal(true);
    overwriteComponent_.setBounds(kPromptBounds);
    addChildComponent(overwriteComponent_);
    alert_.setParentModal(true);
    alert_.setBounds(kPromptBounds);
    addChildComponent(alert_);
}

VelmorPresetBrowser::VelmorPresetBrowser(const juce::String& name, const juce::String& titleText,
                                         const juce::String& rootFolderPath, const juce::String& wildcard,
                                         int mode, int titleImageType, int okImageType, int cancelImageType,
                                         int newFolderImageType,
                                         GlimmerhausenTessarynAudioProcessor* processor,
                                         VelmorPresetMenu* presetMenu)
    : VelmorPresetBrowser(name, titleText, rootFolderPath, wildcard, mode, titleImageType, okImageType,
                          cancelImageType, newFolderImageType, processor,
                          panels::linkTo(presetMenu, processor))
{
}

VelmorPresetBrowser::~VelmorPresetBrowser()
{
    stopTimer();
    panels::releaseModality(overwriteComponent_);
    panels::releaseModality(alert_);
}

juce::File VelmorPresetBrowser::defaultPresetsFolder()
{
    return GlimmerhausenTessarynAudioProcessor::getPresetFolder();
}

void VelmorPresetBrowser::okClicked()
{
    if (mode_ != 5)
        return;
    if (saveSelectedPreset() && processor_ != nullptr)
        processor_->updateHostDisplay();
}

void VelmorPresetBrowser::cancelClicked()
{
    hideBrowser();
}

void VelmorPresetBrowser::timerCallback()
{
    if (mode_ != 5 || browser_ == nullptr)
        return;
    const auto folder = presetsFolder_;
    const auto root = browser_->getRoot();
    const bool target = panels::presetSaveTarget(browser_->getSelectedFile(0), root, folder).has_value();
    setButtonEnabled(ok_, target && browser_->currentFileIsValid());
    setButtonEnabled(newFolder_, panels::isPresetsFolderOrBelow(root, folder));
}

bool VelmorPresetBrowser::saveSelectedPreset()
{
    if (processor_ == nullptr || !presetMenu_.isSet() || browser_ == nullptr)
        return false;
    const auto folder = presetsFolder_;
    const auto target = panels::presetSaveTarget(browser_->getSelectedFile(0), browser_->getRoot(), folder);
    if (!target)
        return false;

    if (target->existsAsFile())
    {
        overwriteComponent_.setBounds(kPromptBounds);
        overwriteComponent_.targetFile_ = *target;
        overwriteComponent_.setMessage(panels::overwriteQuestion(*target, folder));
        overwriteComponent_.showAlert(2, 1);
        return false;
    }
    if (!presetMenu_.savePreset(*target))
    {
        alert_.setMessage(VelmorOverwriteComponent::kSaveFailedMessage);
        alert_.showAlert(1, 1);
        return false;
    }
    processor_->setCurrentPresetPath(presetMenu_.relativePath());
    browser_->refresh();
    hideBrowser();
    return true;
}

// ---------------------------------------------------------------------------------------------------

VelmorIrBrowser::VelmorIrBrowser(const juce::String& name, const juce::String& titleText,
                                 const juce::String& rootFolderPath, const juce::String& wildcard, int mode,
                                 int titleImageType, int okImageType, int cancelImageType,
                                 int newFolderImageType, GlimmerhausenTessarynAudioProcessor* processor,
                                 panels::IrMenuLink irMenu)
    : VelmorFileBrowser(name, titleText, rootFolderPath, wildcard, mode, titleImageType, okImageType,
                        cancelImageType, newFolderImageType),
      irMenu_(std::move(irMenu)), processor_(processor)
{
    alert_.setMessage(kBadFormatMessage);
    alert_.setBounds(kPromptBounds);
    addChildComponent(alert_);
}

VelmorIrBrowser::VelmorIrBrowser(const juce::String& name, const juce::String& titleText,
                                 const juce::String& rootFolderPath, const juce::String& wildcard, int mode,
                                 int titleImageType, int okImageType, int cancelImageType,
                                 int newFolderImageType, GlimmerhausenTessarynAudioProcessor* processor,
                                 VelmorIrMenu* irMenu)
    : VelmorIrBrowser(name, titleText, rootFolderPath, wildcard, mode, titleImageType, okImageType,
                      cancelImageType, newFolderImageType, processor, panels::linkTo(irMenu))
{
}

VelmorIrBrowser::~VelmorIrBrowser()
{
    stopTimer();
    panels::releaseModality(alert_);
}

void VelmorIrBrowser::showBrowser()
{
    if (processor_ == nullptr || !irMenu_.isSet())
        return;
    if (browser_ != nullptr)
    {
        const auto current = processor_->getCurrentIrPath();
        const bool usable = juce::File::isAbsolutePath(current) && juce::File(current).existsAsFile();
        browser_->setRoot(usable
                              ? juce::File(current).getParentDirectory()
                              : (documentsFolder_ != juce::File()
                                     ? documentsFolder_
                                     : juce::File::getSpecialLocation(juce::File::userDocumentsDirectory)));
    }
    VelmorFileBrowser::showBrowser();
}

void VelmorIrBrowser::okClicked()
{
    if (mode_ == 1)
        loadSelectedIr();
}

void VelmorIrBrowser::cancelClicked()
{
    hideBrowser();
}

bool VelmorIrBrowser::isValidWaveFile(const juce::String& path)
{
    return NewAmpIRLoader::checkFile(path.toRawUTF8()) == IrLoadStatus::loaded;
}

bool VelmorIrBrowser::loadSelectedIr()
{
    if (processor_ == nullptr || !irMenu_.isSet() || browser_ == nullptr)
        return false;
    const auto path = browser_->getSelectedFile(0).getFullPathName();

    if (gt::isIrPathTooLong(path))
    {
        alert_.setMessage(kTooLongMessage);
        alert_.showAlert(1, 1);
        return false;
    }
    if (!juce::File(path).existsAsFile() || !panels::hasWavEnding(path))
        return false;
    if (!isValidWaveFile(path))
    {
        alert_.setMessage(kBadFormatMessage);
        alert_.showAlert(1, 1);
        return false;
    }

    processor_->setCurrentIrPath(path);
    irMenu_.setCurrentFile(path);
    if (skipRefreshFlag_ != nullptr)
        *skipRefreshFlag_ = true;
    processor_->refreshAllControls_.store(true);
    processor_->refreshIrPath_.store(true);
    skipRefreshFlag_ = nullptr;
    hideBrowser();
    return true;
}
} // namespace gt
