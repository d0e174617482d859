/*
 * Builds the editor's file panels on a JUCE FileBrowserComponent, wrapped in BoundedFileBrowser
 * with a case-insensitive wildcard filter. VelmorFileBrowser owns the browser, OK and CANCEL, and
 * in save mode a New Folder button with its prompt. rebuildBrowser creates these. showBrowser
 * points the list at its folder and starts a 200 ms timer that enables OK. hideBrowser releases
 * nested modal panels, stops the timer and parks the list on a device. VelmorPresetBrowser saves
 * presets inside presetsFolder_ and asks before overwriting. VelmorIrBrowser checks a WAV impulse
 * response, then hands it to the processor and the IR menu.
 */
#include "editor/panels/VelmorFileBrowser.h"

#include "editor/panels/PanelPaths.h"
#include "editor/settings/PluginSettings.h"
#include "editor/panels/PanelButtons.h"
#include "editor/panels/PanelPictures.h"
#include "editor/panels/StackedModality.h"
#include "dsp/UserFolders.h"
#include "modules/IrPathLimit.h"
#include "processor/PluginProcessor.h"

#include <atomic>
#include <cstdlib>
#include <string>

using Refresh = gt::EditorLink::Refresh;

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
    // The base gets an empty description; matching uses the lowercased pattern lists only.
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
        // Patterns are lowercased and split on ';' or ',', with quotes kept together: "*.WAV;
        // *.aiff" gives {"*.wav", "*.aiff"}. An empty text gives an empty list, which matches
        // nothing.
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

// Where a hidden browser is parked: a device, never a folder, so its list reads nothing (JUCE's
// browser starts listing its folder as soon as it is made, and again when the program comes to the
// front).
const juce::File kNoFolder("/dev/null");

// JUCE's browser with a bounded listing: its list asks the browser (a file filter) about each entry
// it finds, with the list's lock held, and the browser refuses entries once the list holds
// kMaxListedEntries, noting that it left some out.
class BoundedFileBrowser : public juce::FileBrowserComponent
{
  public:
    BoundedFileBrowser(int flags, const juce::FileFilter* filter)
        : juce::FileBrowserComponent(flags, kNoFolder.getChildFile("none"), filter, nullptr),
          list_(&getDisplayComponent()->directoryContentsList)
    {
        setFileName({});
    }
    ~BoundedFileBrowser() override
    {
        // No entry may reach this object's filter once it is gone (the base's own members end the
        // listing only after this part is destroyed).
        list_.load()->clear();
    }

    bool isFileSuitable(const juce::File& file) const override
    {
        // The base filter runs first, so admit counts and refuses only entries that would
        // otherwise be shown.
        return juce::FileBrowserComponent::isFileSuitable(file) && admit();
    }
    bool isDirectorySuitable(const juce::File& folder) const override
    {
        return juce::FileBrowserComponent::isDirectorySuitable(folder) && admit();
    }
    bool leftEntriesOut() const
    {
        // Both conditions are needed so that a flag left from an earlier listing shows no note
        // once the list holds fewer entries than the cap.
        return leftOut_.load() && list_.load()->getNumFiles() >= VelmorFileBrowser::kMaxListedEntries;
    }

  private:
    bool admit() const
    {
        // Runs on the list's thread with its lock held (the lock is re-entrant).
        const int listed = list_.load()->getNumFiles();
        // An empty list means a new listing has begun. With a cap of N, the first N suitable
        // entries pass and the next one sets the flag.
        if (listed == 0)
            leftOut_ = false; // a new listing
        if (listed < VelmorFileBrowser::kMaxListedEntries)
            return true;
        leftOut_ = true;
        return false;
    }

    std::atomic<juce::DirectoryContentsList*> list_;
    mutable std::atomic<bool> leftOut_{false};
};
} // namespace

int VelmorFileBrowser::flagsForMode(int mode)
{
    using B = juce::FileBrowserComponent;
    // Mode 1 opens one file, 2 several files, 3 files and folders, and 4 a folder; mode 5 saves
    // with an overwrite warning. Any other mode gives 0, which rebuildBrowser treats as no
    // browser.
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
    // The "%d" in the note is replaced by the listing cap.
    listingNote_.setText(juce::String(kListingNote).replace("%d", juce::String(kMaxListedEntries)),
                         juce::dontSendNotification);
    listingNote_.setJustificationType(juce::Justification::centred);
    listingNote_.setFont(juce::Font(13.0f, juce::Font::bold));
    listingNote_.setColour(juce::Label::textColourId, juce::Colours::black);
    listingNote_.setBounds(10, 32, kWidth - 20, 17);
    // The note is added hidden; the timer shows it only while entries are left out.
    addChildComponent(listingNote_);
    rebuildBrowser(flagsForMode(mode));
}

VelmorFileBrowser::~VelmorFileBrowser()
{
    // The timer stops first, so no callback reaches a panel whose members are going.
    stopTimer();
    if (newFolderComponent_ != nullptr)
        panels::releaseModality(*newFolderComponent_);
    panels::releaseModality(*this);
    // Teardown order matters: the listener goes first, then the prompt, which holds the browser,
    // then the browser, which holds the filter, and the filter last.
    if (browser_ != nullptr)
        browser_->removeListener(this);
    newFolderComponent_.reset();
    browser_.reset();
    filter_.reset();
}

void VelmorFileBrowser::setButtonEnabled(juce::Button& button, bool enabled)
{
    button.setEnabled(enabled);
    // A disabled button is also drawn at half alpha, so the state can be seen.
    button.setAlpha(enabled ? 1.0f : 0.5f);
}

namespace
{
// The home folder as JUCE's special folder reads it: $HOME, else the password database's.
bool homeReadableByJuce()
{
    const char* home = std::getenv("HOME");
    // The check is on the HOME bytes, or on the password database's home when HOME is unset.
    return gt::folders::juceTextHolds(home != nullptr ? std::string(home) : gt::folders::homeBytes());
}
} // namespace

void VelmorFileBrowser::rebuildBrowser(int flags)
{
    using B = juce::FileBrowserComponent;
    background_ = panels::browserBackground();
    setSize(kWidth, kHeight);
    title_ = panels::titlePicture(titleImageType_);

    // An unknown mode gets the background, size and title but no browser and no buttons.
    if (flags == 0)
        return;

    if (browser_ != nullptr)
    {
        // An earlier browser is detached from the panel and its listener before it is destroyed.
        removeChildComponent(browser_.get());
        browser_->removeListener(this);
    }
    if (newFolderComponent_ != nullptr)
        removeChildComponent(newFolderComponent_.get());
    // The prompt is reset before the browser because it holds a pointer to it.
    newFolderComponent_.reset();
    browser_.reset();

    const bool files = (flags & B::canSelectFiles) != 0;
    const bool folders = (flags & B::canSelectDirectories) != 0;
    // Files match the wildcard only when files can be selected, and folders match "*" only when
    // folders can be selected.
    filter_ = std::make_unique<CaseInsensitiveWildcardFilter>(files ? wildcard_ : juce::String(),
                                                              folders ? juce::String("*") : juce::String());

    // JUCE's browser reads the home folder's name as text as soon as it is made (its list of roots);
    // a name JUCE's text cannot hold overruns the heap there, so under such a home the panel has no
    // browser (the editor says why the folders are not used).
    // Made parked: the folder is listed only while the panel is shown.
    if (homeReadableByJuce())
    {
        browser_ = std::make_unique<BoundedFileBrowser>(flags, filter_.get());
        browser_->setBounds(0, 50, 610, 375);
        browser_->setColour(juce::Label::textColourId, juce::Colours::black);
        browser_->addListener(this);
        addAndMakeVisible(*browser_);
    }

    panels::addButton(*this, ok_, okImageType_, {375, 435, 108, 30}, [this] { okClicked(); });
    panels::addButton(*this, cancel_, cancelImageType_, {494, 435, 108, 30}, [this] { cancelClicked(); });

    // The New Folder button and its prompt exist only in save mode with a browser, because the
    // prompt works on the browser.
    if ((flags & B::saveMode) != 0 && browser_ != nullptr)
    {
        panels::addButton(*this, newFolder_, newFolderImageType_, {37, 435, 108, 30},
                          [this] { newFolderClicked(); });

        newFolderComponent_ = std::make_unique<VelmorNewFolderComponent>("newFolderComponent_",
                                                                         browser_.get(), kNewFolderPrompt);
        // The prompt is nested, so it takes the modal state from this panel while shown.
        newFolderComponent_->setParentModal(true);
        addChildComponent(*newFolderComponent_);
    }
}

juce::TextEditor* VelmorFileBrowser::getFileNameBox()
{
    if (browser_ == nullptr)
        return nullptr;
    // The file name box is the browser's first TextEditor child. Null when there is none.
    for (auto* child : browser_->getChildren())
        if (auto* editor = dynamic_cast<juce::TextEditor*>(child))
            return editor;
    return nullptr;
}

void VelmorFileBrowser::showBrowser()
{
    // These are the same two steps as stackedShow, so the panel is modal before its list is
    // filled.
    panels::takeModalityFromParent(*this, parentModal_);
    panels::enterModal(*this);
    chosenFiles_.clear();
    if (browser_ != nullptr)
    {
        // Its folder (the root folder at the first showing), listed again from now on.
        browser_->setRoot(browser_->getRoot() == kNoFolder ? rootFolder_ : browser_->getRoot());
        // Each showing lists the folder afresh and clears the typed name.
        browser_->refresh();
        browser_->setFileName({});
    }
    // Only the save panel has a new-folder prompt to place.
    if (mode_ == 5 && newFolderComponent_ != nullptr)
        newFolderComponent_->setBounds(kPromptBounds);
    setVisible(true);
    // Focus is taken only when the box is on screen.
    if (auto* box = getFileNameBox(); box != nullptr && box->isShowing())
        box->grabKeyboardFocus();
    // One callback right away sets OK's state without waiting 200 ms.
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
            // Nested panels are released before this panel leaves its own modal state, so none is
            // left modal behind it.
            panels::releaseModality(*child);
            child->setVisible(false);
        }
    panels::stackedHide(*this, parentModal_);
    stopTimer();
    // A hidden panel lists nothing: its list is parked (the browser keeps its folder for the next
    // showing).
    if (browser_ != nullptr)
        browser_->getDisplayComponent()->directoryContentsList.setDirectory(kNoFolder, true, true);
    listingNote_.setVisible(false);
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
    // The prompt opens only while the browsed root is an existing folder to create in.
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

bool VelmorFileBrowser::listingLeftEntriesOut() const
{
    // The cast yields null when there is no browser, and then nothing is reported.
    const auto* bounded = dynamic_cast<const BoundedFileBrowser*>(browser_.get());
    return bounded != nullptr && bounded->leftEntriesOut();
}

void VelmorFileBrowser::updateListingNote()
{
    listingNote_.setVisible(listingLeftEntriesOut());
}

void VelmorFileBrowser::timerCallback()
{
    updateListingNote();
    if (browser_ == nullptr)
        return;
    // In mode 5, OK follows the typed name's validity. In mode 1, OK follows whether the first
    // selection is an existing file. Other modes leave OK as it is.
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
    // Both nested panels sit over the file list, hidden, and take the modal state from this panel
    // when shown.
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
    // The nested panels are released here; the base destructor releases this panel and its prompt.
    panels::releaseModality(overwriteComponent_);
    panels::releaseModality(alert_);
}

juce::File VelmorPresetBrowser::defaultPresetsFolder()
{
    return gt::settings::Folders::system().presetsFolder();
}

void VelmorPresetBrowser::okClicked()
{
    // Only the save panel acts on OK; in other modes OK does nothing.
    if (mode_ != 5)
        return;
    // The host is told only after a direct save; the overwrite question tells the host itself when
    // its OK saves.
    if (saveSelectedPreset() && processor_ != nullptr)
        processor_->updateHostDisplay();
}

void VelmorPresetBrowser::cancelClicked()
{
    hideBrowser();
}

void VelmorPresetBrowser::timerCallback()
{
    updateListingNote();
    if (mode_ != 5 || browser_ == nullptr)
        return;
    const auto folder = presetsFolder_;
    const auto root = browser_->getRoot();
    const bool target = panels::presetSaveTarget(browser_->getSelectedFile(0), root, folder).has_value();
    // OK needs both a target inside the presets folder and a name the base browser accepts.
    setButtonEnabled(ok_, target && browser_->currentFileIsValid());
    // New Folder works only while browsing the presets folder or below it.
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

    // For an existing file the question is shown and false is returned, so the panel stays open;
    // the question's own OK writes the file.
    if (target->existsAsFile())
    {
        overwriteComponent_.setBounds(kPromptBounds);
        overwriteComponent_.targetFile_ = *target;
        overwriteComponent_.setMessage(panels::overwriteQuestion(*target, folder));
        overwriteComponent_.showAlert(2, 1);
        return false;
    }
    // A failed write shows an OK-only alert and keeps the panel open with its typed name.
    if (!presetMenu_.savePreset(*target))
    {
        alert_.setMessage(VelmorOverwriteComponent::kSaveFailedMessage);
        alert_.showAlert(1, 1);
        return false;
    }
    // The relative path is recorded after the menu has taken the new file, and the list is
    // refreshed so the file appears at the next showing.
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
    // Without a processor or an IR menu link, the panel is not shown at all.
    if (processor_ == nullptr || !irMenu_.isSet())
        return;
    if (browser_ != nullptr)
    {
        const auto current = processor_->getCurrentIrPath();
        const bool usable = juce::File::isAbsolutePath(current) && juce::File(current).existsAsFile();
        // The panel starts in the folder of the current IR when that is an existing absolute file.
        // Otherwise it starts in documentsFolder_ when set, else in the system documents folder.
        browser_->setRoot(usable ? juce::File(current).getParentDirectory()
                                 : (documentsFolder_ != juce::File()
                                        ? documentsFolder_
                                        : gt::settings::Folders::system().documents));
    }
    VelmorFileBrowser::showBrowser();
}

void VelmorIrBrowser::okClicked()
{
    // Only the single-file open mode loads on OK.
    if (mode_ == 1)
        loadSelectedIr();
}

void VelmorIrBrowser::cancelClicked()
{
    hideBrowser();
}

bool VelmorIrBrowser::isValidWaveFile(const juce::String& path)
{
    // Only a check result of loaded counts as a usable file.
    return NewAmpIRLoader::checkFile(path.toRawUTF8()) == IrLoadStatus::loaded;
}

bool VelmorIrBrowser::loadSelectedIr()
{
    if (processor_ == nullptr || !irMenu_.isSet() || browser_ == nullptr)
        return false;
    const auto path = browser_->getSelectedFile(0).getFullPathName();

    // The length is checked first, before any file access, and refused with its own message.
    if (gt::isIrPathTooLong(path))
    {
        alert_.setMessage(kTooLongMessage);
        alert_.showAlert(1, 1);
        return false;
    }
    // A missing file or a name not ending in "wav" is refused silently, and the panel stays open.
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
    // The caller's flag is set before the refresh requests and the pointer is dropped afterwards,
    // so it serves one load only.
    if (skipRefreshFlag_ != nullptr)
        *skipRefreshFlag_ = true;
    processor_->requestRefresh(Refresh::AllControls);
    processor_->requestRefresh(Refresh::IrPath);
    skipRefreshFlag_ = nullptr;
    hideBrowser();
    return true;
}
} // namespace gt
