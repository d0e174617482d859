#pragma once
// The editor's two file panels around a JUCE file browser: the save-preset-as panel, which saves only
// inside the presets folder and asks before overwriting, and the impulse-response load panel, which
// takes only WAV files with a short enough path and a valid header. OK is enabled only while the
// choice is acceptable; the panels are modal while shown.
#include "editor/controls/VelmorButtons.h"
#include "editor/panels/PanelLinks.h"
#include "editor/panels/VelmorAlertComponent.h"
#include "editor/panels/VelmorNewFolderComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class GlimmerhausenTessarynAudioProcessor;

namespace gt
{

class VelmorFileBrowser : public juce::Component,
                          public juce::TextEditor::Listener,
                          public juce::FileBrowserListener,
                          public juce::Timer
{
  public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;
    static constexpr const char* kNewFolderPrompt = "Please enter the name of the new folder:";
    // One listing of a folder holds at most this many files and folders (the first the file system
    // names, shown sorted); the panel then says that the rest is left out. JUCE's list sorts itself
    // again on every entry it adds, so a listing's cost grows with the square of its size: 100 000
    // entries held the editor for over a minute; on a busy machine 11 000 took two minutes, 5000 took
    // 22 s, and a folder of 100 000 with 2000 of them listed 4 to 5 s.
    static constexpr int kMaxListedEntries = 2000;
    static constexpr const char* kListingNote = "(Only %d files and folders of this folder are listed)";

    // mode 1 open a file, 2 several files, 3 files and folders, 4 folders, 5 save a file; any other
    // mode builds no browser. titleImageType 1 SAVE AS, 2 LOAD.
    VelmorFileBrowser(const juce::String& name, const juce::String& titleText,
                      const juce::String& rootFolderPath, const juce::String& wildcard, int mode,
                      int titleImageType, int okImageType, int cancelImageType, int newFolderImageType);
    ~VelmorFileBrowser() override;

    virtual void showBrowser();
    virtual void hideBrowser();
    virtual void rebuildBrowser(int flags);
    virtual void okClicked();
    virtual void cancelClicked();
    virtual void newFolderClicked();
    virtual void setParentModal(bool parentModal);

    void selectionChanged() override {}
    void fileClicked(const juce::File&, const juce::MouseEvent&) override {}
    // Acts as OK, but only when OK's rule allows it at this moment.
    void fileDoubleClicked(const juce::File&) override;
    void browserRootChanged(const juce::File&) override {}
    void timerCallback() override;
    void paint(juce::Graphics&) override;

    // The first entry of the list of chosen files (emptied on every showing, never filled).
    juce::File getSelectedFile() const
    {
        return chosenFiles_.isEmpty() ? juce::File() : chosenFiles_.getFirst();
    }

    int getMode() const noexcept { return mode_; }
    juce::String getWildcard() const { return wildcard_; }
    juce::FileBrowserComponent* getBrowser() noexcept { return browser_.get(); }
    Velmor2StateKickButton& getOkButton() noexcept { return ok_; }
    Velmor2StateKickButton& getCancelButton() noexcept { return cancel_; }
    Velmor2StateKickButton& getNewFolderButton() noexcept { return newFolder_; }
    VelmorNewFolderComponent* getNewFolderPrompt() noexcept { return newFolderComponent_.get(); }

    // The browser's file-name box (where a name is typed in save mode).
    juce::TextEditor* getFileNameBox();
    // The line that says when the listing left entries out (hidden otherwise).
    const juce::Label& getListingNote() const noexcept { return listingNote_; }
    // True when the browser's current listing stopped at kMaxListedEntries with entries left out.
    bool listingLeftEntriesOut() const;

    static int flagsForMode(int mode);

  protected:
    static void setButtonEnabled(juce::Button& button, bool enabled);
    // Shows or hides the listing note as the current listing stands (run by the timer callbacks).
    void updateListingNote();

    juce::String wildcard_;
    juce::File rootFolder_;
    int mode_;
    int titleImageType_;
    int okImageType_;
    int cancelImageType_;
    int newFolderImageType_;
    bool parentModal_ = false;
    juce::Image background_;
    juce::Image title_;
    Velmor2StateKickButton ok_{"OK"};
    Velmor2StateKickButton cancel_{"CANCEL"};
    Velmor2StateKickButton newFolder_{"New Folder"};
    std::unique_ptr<juce::FileFilter> filter_;
    std::unique_ptr<juce::FileBrowserComponent> browser_;
    std::unique_ptr<VelmorNewFolderComponent> newFolderComponent_;
    juce::Array<juce::File> chosenFiles_;
    juce::Label listingNote_;

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelmorFileBrowser)
};

// Save preset as (mode 5): saves the current channel inside the presets folder only.
class VelmorPresetBrowser : public VelmorFileBrowser
{
  public:
    VelmorPresetBrowser(const juce::String& name, const juce::String& titleText,
                        const juce::String& rootFolderPath, const juce::String& wildcard, int mode,
                        int titleImageType, int okImageType, int cancelImageType, int newFolderImageType,
                        GlimmerhausenTessarynAudioProcessor* processor, VelmorPresetMenu* presetMenu);
    VelmorPresetBrowser(const juce::String& name, const juce::String& titleText,
                        const juce::String& rootFolderPath, const juce::String& wildcard, int mode,
                        int titleImageType, int okImageType, int cancelImageType, int newFolderImageType,
                        GlimmerhausenTessarynAudioProcessor* processor, panels::PresetMenuLink presetMenu);
    ~VelmorPresetBrowser() override;

    void okClicked() override;
    void cancelClicked() override;
    void timerCallback() override;
    // The OK action; true when a preset was written (the panel has then hidden).
    bool saveSelectedPreset();

    // The product's presets folder (documents folder, Velmor, Presets, GlimmerhausenTessaryn): where
    // saving is confined unless the editor names another folder (its folders may be set elsewhere).
    static juce::File defaultPresetsFolder();
    void setPresetsFolder(const juce::File& folder) { presetsFolder_ = folder; }
    juce::File getPresetsFolder() const { return presetsFolder_; }

    VelmorOverwriteComponent2& getOverwritePanel() noexcept { return overwriteComponent_; }
    VelmorAlertComponent& getAlert() noexcept { return alert_; }

  private:
    panels::PresetMenuLink presetMenu_;
    GlimmerhausenTessarynAudioProcessor* processor_;
    VelmorOverwriteComponent2 overwriteComponent_;
    juce::File presetsFolder_ = defaultPresetsFolder();
    // Says when a preset could not be written.
    VelmorAlertComponent alert_{"alert_", 1, 1, 3};
};

// Load impulse response (mode 1): WAV files only, with a path the loader can hold and a valid header.
class VelmorIrBrowser : public VelmorFileBrowser
{
  public:
    static constexpr const char* kTooLongMessage =
        "The Impulse Response file path is too long, it won't be loaded.";
    static constexpr const char* kBadFormatMessage = "Unrecognised *.wav format. Please use another file.";

    VelmorIrBrowser(const juce::String& name, const juce::String& titleText,
                    const juce::String& rootFolderPath, const juce::String& wildcard, int mode,
                    int titleImageType, int okImageType, int cancelImageType, int newFolderImageType,
                    GlimmerhausenTessarynAudioProcessor* processor, VelmorIrMenu* irMenu);
    VelmorIrBrowser(const juce::String& name, const juce::String& titleText,
                    const juce::String& rootFolderPath, const juce::String& wildcard, int mode,
                    int titleImageType, int okImageType, int cancelImageType, int newFolderImageType,
                    GlimmerhausenTessarynAudioProcessor* processor, panels::IrMenuLink irMenu);
    ~VelmorIrBrowser() override;

    void showBrowser() override;
    void okClicked() override;
    void cancelClicked() override;
    // The OK action; true when the file was handed to the processor (the panel has then hidden).
    bool loadSelectedIr();
    // The impulse-response loader's own checks: a regular file it may read, within its size cap, that
    // the WAV reader takes (format and sample values).
    static bool isValidWaveFile(const juce::String& path);

    VelmorAlertComponent& getAlert() noexcept { return alert_; }

    // Where the panel opens when there is no current impulse response (the user's documents folder
    // unless the editor names another).
    void setDocumentsFolder(const juce::File& folder) { documentsFolder_ = folder; }

    // Set by the editor before showing the panel: raised when a file is loaded, then forgotten.
    bool* skipRefreshFlag_ = nullptr;

  private:
    panels::IrMenuLink irMenu_;
    GlimmerhausenTessarynAudioProcessor* processor_;
    VelmorAlertComponent alert_{"alert_", 1, 1, 3};
    juce::File documentsFolder_; // none named: the user's documents folder when the panel opens
};
} // namespace gt
