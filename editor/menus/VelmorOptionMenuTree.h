#pragma once
// A label that names a file and, when clicked, offers the files below a root folder as a pop-up menu
// (sub-folders as sub-menus ahead of the files). Items are numbered depth-first: a folder's
// sub-folders are scanned before its own files, so stepping with next/previous walks the menu's files
// from the deepest first sub-folder to the root's last file, wrapping at both ends. A current file
// that a scan does not list has no id (0): next then goes to the first item, previous to the last.
//
// Paths: the current file is kept relative to the root with '/' separators. Paths stored on Windows
// ('\\') are accepted and turned into '/'. Every pop-up and every path change scans the folder again;
// between scans, selection and stepping use the tables of the last scan.
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class VelmorOptionMenuTree : public juce::Label
{
  public:
    // A scan lists at most this many files; the pop-up then says that the rest is left out.
    static constexpr int kMaxItems = 10000;
    // Folders deeper than this below the root are not scanned.
    static constexpr int kMaxDepth = 16;
    // A scan enters each real folder once, however many symbolic links lead to it (links that branch
    // without a loop would otherwise multiply the folders at every level), and at most this many;
    // the pop-up then says that folders are left out.
    static constexpr int kMaxFolders = 1000;

    VelmorOptionMenuTree();
    ~VelmorOptionMenuTree() override;

    virtual void setRootFolder(const juce::String& path);
    virtual void setCurrentRelativePath(const juce::String& path);
    virtual void selectItem(int itemId);
    virtual void setRecursive(bool recursive);
    virtual void setWildcard(const juce::String& pattern);
    virtual juce::String getRelativePath() const;
    virtual int getCurrentItem() const;
    virtual juce::String getItemPath(int index) const;
    virtual juce::String getItemName(int index) const;
    virtual int getNextItemId() const;
    virtual void selectNext();
    virtual void selectPrevious();

    // Root + '/' + relative path when both are set, else the empty text (even for a missing file).
    juce::String getCurrentFilePath() const;
    juce::String getRootFolder() const { return root_; }
    juce::String getWildcard() const { return wildcard_; }
    bool isRecursive() const { return recursive_; }
    int getNumItems() const { return items_->paths.size(); }
    // The pop-up menu of the last scan, and whether that scan hit the item limit.
    const juce::PopupMenu& getLastMenu() const { return menu_; }
    int getLastMenuCount() const { return menuCount_; }
    bool wasLastScanTruncated() const { return truncated_; }
    bool didLastScanLeaveOutFolders() const { return foldersLeftOut_; }

    // The file a path names: a relative path below the root, or an absolute one; File() unless it lies
    // inside the root folder (paths come from presets and host state, so "../" and absolute paths
    // elsewhere are refused).
    juce::File resolveInsideRoot(const juce::String& path) const;

    // '\\' turned into '/'.
    static juce::String toPlatformSeparators(const juce::String& path);
    // The name shown for a path: the text after the last separator, up to its last '.'.
    static juce::String nameWithoutExtension(const juce::String& path);
    // Natural order without regard to case ("Preset 9" before "Preset 10"); exact text breaks ties.
    static int compareFileNames(const juce::String& a, const juce::String& b);

    // Opens the pop-up (any mouse button). The pick is handled when the menu closes; nothing runs if
    // this label has been deleted by then.
    void mouseDown(const juce::MouseEvent& e) override;
    // As a label draws, except that a text too long for the box is cut before its marker, never
    // through it: "A very long na...*".
    void paint(juce::Graphics& g) override;

    // The text to draw for text whose last characters are a marker that must stay visible, in a
    // width at the given font and smallest horizontal squeeze: the text itself when it fits (squeezed
    // as far as that), else as much of the name as fits, "..." and the marker.
    static juce::String fitKeepingMarker(const juce::String& text, const juce::String& marker,
                                         const juce::Font& font, float width, float minimumHorizontalScale);
    // The text paint() draws.
    juce::String getShownText();

  protected:
    struct ItemTable
    {
        juce::StringArray paths; // id - 1: full path
        juce::StringArray names; // id - 1: file name without extension
    };

    juce::File getRootFile() const;
    // Scans from the root for the current relative path; true when an item is that file (the current
    // item id then names it).
    bool scan();
    // Stores the path, scans; true when found. Shows nothing.
    bool rescanFor(const juce::String& relativePath);
    // Makes an item of the last scan current and shows its name; false (nothing changed) for an id
    // outside the table.
    bool selectExisting(int itemId);
    juce::String relativePathOf(const juce::String& fullPath) const;
    juce::String currentItemName() const;
    // Called after a pick from the pop-up has been handled (listeners, last pick, text).
    virtual void itemPicked() {}
    // The text to show (the label's text, and whatever a subclass adds to it) and the marker it ends
    // in, which a cut must keep (empty: none).
    virtual juce::String getDisplayText() const { return getText(); }
    virtual juce::String getMarker() const { return {}; }
    // The colour of the shown text.
    virtual juce::Colour getDisplayColour() const { return findColour(textColourId); }
    void handlePick(int result, const std::shared_ptr<const ItemTable>& table);

    juce::String root_;
    juce::String relativePath_;
    juce::String lastPickedPath_;
    juce::String wildcard_ = "*";
    bool recursive_ = true;
    int currentItemId_ = 0;
    int nextItemId_ = 1;

  private:
    struct ScanState;
    juce::PopupMenu scanFolder(const juce::String& folder, int depth, ScanState& state);

    juce::PopupMenu menu_;
    int menuCount_ = 0;
    bool truncated_ = false;
    bool foldersLeftOut_ = false;
    std::shared_ptr<const ItemTable> items_;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelmorOptionMenuTree)
};
