#include "editor/menus/VelmorOptionMenuTree.h"

#include "editor/panels/PanelPaths.h"

#include "dsp/UserFolders.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace
{
struct Entry
{
    juce::String name;
    std::string bytes; // the name as the file system spells it
};

void sortEntries(std::vector<Entry>& entries)
{
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b)
              { return VelmorOptionMenuTree::compareFileNames(a.name, b.name) < 0; });
}

// Identity of a folder (symbolic links followed): a scan enters each one once.
struct FolderId
{
    dev_t device = 0;
    ino_t inode = 0;
    bool operator<(const FolderId& other) const
    {
        return device != other.device ? device < other.device : inode < other.inode;
    }
};

bool folderId(const std::string& path, FolderId& id)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0)
        return false;
    id = {info.st_dev, info.st_ino};
    return true;
}

juce::String joinPath(const juce::String& folder, const juce::String& name)
{
    return folder.endsWithChar('/') ? folder + name : folder + "/" + name;
}
} // namespace

struct VelmorOptionMenuTree::ScanState
{
    ItemTable* table = nullptr;
    juce::StringArray patterns; // empty: every file
    juce::String currentFile;
    std::set<FolderId> visited;
    bool found = false;
    bool truncated = false;
    bool foldersLeftOut = false;
    int menuCount = 0;
};

VelmorOptionMenuTree::VelmorOptionMenuTree()
    : root_(gt::folders::heldFile(gt::folders::documentsBytes()).getFullPathName()),
      items_(std::make_shared<ItemTable>())
{
    setEditable(false, false, false);
    setJustificationType(juce::Justification::centred);
    setColour(juce::Label::textColourId, juce::Colours::white);
}

VelmorOptionMenuTree::~VelmorOptionMenuTree() = default;

juce::String VelmorOptionMenuTree::toPlatformSeparators(const juce::String& path)
{
    return path.replaceCharacter('\\', '/');
}

juce::String VelmorOptionMenuTree::nameWithoutExtension(const juce::String& path)
{
    const auto name = toPlatformSeparators(path).fromLastOccurrenceOf("/", false, false);
    const int dot = name.lastIndexOfChar('.');
    return dot >= 0 ? name.substring(0, dot) : name;
}

int VelmorOptionMenuTree::compareFileNames(const juce::String& a, const juce::String& b)
{
    const int natural = a.compareNatural(b, false);
    return natural != 0 ? natural : a.compare(b);
}

void VelmorOptionMenuTree::setRootFolder(const juce::String& path)
{
    root_ = toPlatformSeparators(path);
    if (juce::File::isAbsolutePath(root_))
        root_ = juce::File(root_).getFullPathName(); // no trailing separator
}

void VelmorOptionMenuTree::setWildcard(const juce::String& pattern)
{
    wildcard_ = pattern;
}

void VelmorOptionMenuTree::setRecursive(bool recursive)
{
    recursive_ = recursive;
}

juce::String VelmorOptionMenuTree::getRelativePath() const
{
    return relativePath_;
}

int VelmorOptionMenuTree::getCurrentItem() const
{
    return currentItemId_;
}

juce::String VelmorOptionMenuTree::getItemPath(int index) const
{
    return items_->paths[index];
}

juce::String VelmorOptionMenuTree::getItemName(int index) const
{
    return items_->names[index];
}

int VelmorOptionMenuTree::getNextItemId() const
{
    return nextItemId_;
}

juce::String VelmorOptionMenuTree::getCurrentFilePath() const
{
    if (root_.isEmpty() || relativePath_.isEmpty())
        return {};
    return joinPath(root_, relativePath_);
}

juce::File VelmorOptionMenuTree::getRootFile() const
{
    // A relative or Windows-only root ("C:/...") names no folder here.
    return juce::File::isAbsolutePath(root_) ? juce::File(root_) : juce::File();
}

juce::File VelmorOptionMenuTree::resolveInsideRoot(const juce::String& path) const
{
    const auto root = getRootFile();
    const auto text = toPlatformSeparators(path);
    if (root == juce::File() || text.isEmpty())
        return {};
    // Decided on the bytes: the root comes from HOME, which need not be UTF-8, and JUCE's own parent
    // walk (File::isAChildOf) recursed without end on such a path.
    const auto rootBytes = root.getFullPathName().toStdString();
    const auto file = gt::panels::normalBytes(
        juce::File::isAbsolutePath(text) ? text.toStdString() : rootBytes + "/" + text.toStdString());
    return gt::panels::liesInside(file, rootBytes) ? gt::panels::fileOfBytes(file) : juce::File();
}

juce::String VelmorOptionMenuTree::relativePathOf(const juce::String& fullPath) const
{
    const auto inside = gt::panels::relativeInside(fullPath, getRootFile().getFullPathName());
    return inside.isNotEmpty() ? inside : juce::File(fullPath).getRelativePathFrom(getRootFile());
}

juce::String VelmorOptionMenuTree::currentItemName() const
{
    return items_->names[currentItemId_ - 1];
}

juce::PopupMenu VelmorOptionMenuTree::scanFolder(const juce::String& folder, int depth, ScanState& state)
{
    juce::PopupMenu menu;
    std::vector<Entry> folders;
    std::vector<Entry> files;
    std::error_code error;
    for (fs::directory_iterator
             it(fs::path(folder.toStdString()), fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error))
    {
        auto bytes = it->path().filename().string();
        // A name that is not valid UTF-8 cannot be shown or turned back into the same path: leave it out.
        if (!juce::CharPointer_UTF8::isValidString(bytes.c_str(), static_cast<int>(bytes.size())))
            continue;
        auto name = juce::String::fromUTF8(bytes.c_str(), static_cast<int>(bytes.size()));
        std::error_code kindError;
        if (it->is_directory(kindError))
        {
            if (recursive_)
                folders.push_back({std::move(name), std::move(bytes)});
        }
        else if (it->is_regular_file(kindError)) // no devices, pipes or sockets
        {
            bool matches = state.patterns.isEmpty();
            for (const auto& pattern : state.patterns)
                matches = matches || name.matchesWildcard(pattern, true);
            if (matches)
                files.push_back({std::move(name), std::move(bytes)});
        }
    }

    if (recursive_ && depth < kMaxDepth)
    {
        sortEntries(folders);
        std::vector<std::pair<juce::String, juce::PopupMenu>> subMenus;
        for (const auto& sub : folders)
        {
            if (state.truncated || state.foldersLeftOut)
                break;
            const auto subPath = joinPath(folder, sub.name);
            FolderId id;
            if (!folderId(subPath.toStdString(), id) || state.visited.count(id) != 0)
                continue; // unreadable, or a folder this scan has entered already (a link loop among them)
            if (static_cast<int>(state.visited.size()) >= kMaxFolders)
            {
                state.foldersLeftOut = true;
                break;
            }
            state.visited.insert(id);
            auto subMenu = scanFolder(subPath, depth + 1, state);
            subMenus.emplace_back(sub.name, std::move(subMenu));
        }
        for (auto& [name, subMenu] : subMenus)
            menu.addSubMenu(name, std::move(subMenu), true);
    }

    sortEntries(files);
    for (const auto& file : files)
    {
        if (state.table->paths.size() >= kMaxItems)
        {
            state.truncated = true;
            break;
        }
        const int id = state.table->paths.size() + 1;
        const auto path = joinPath(folder, file.name);
        const bool ticked = path == state.currentFile;
        if (ticked)
        {
            state.found = true;
            currentItemId_ = id;
        }
        menu.addItem(id, file.name, true, ticked);
        state.table->paths.add(path);
        state.table->names.add(nameWithoutExtension(file.name));
    }
    ++state.menuCount;
    return menu;
}

bool VelmorOptionMenuTree::scan()
{
    auto table = std::make_shared<ItemTable>();
    ScanState state;
    state.table = table.get();
    state.patterns.addTokens(wildcard_, ";", "");
    state.patterns.trim();
    state.patterns.removeEmptyStrings();
    if (state.patterns.contains("*"))
        state.patterns.clear();

    menu_ = juce::PopupMenu();
    const auto root = getRootFile();
    if (root != juce::File() && root.isDirectory())
    {
        if (relativePath_.isNotEmpty())
            state.currentFile = root.getChildFile(relativePath_).getFullPathName();
        FolderId rootId;
        if (folderId(root.getFullPathName().toStdString(), rootId))
            state.visited.insert(rootId);
        menu_ = scanFolder(root.getFullPathName(), 0, state);
    }
    if (state.truncated)
    {
        menu_.addSeparator();
        menu_.addItem(
            juce::PopupMenu::Item("(Only the first " + juce::String(kMaxItems) + " files are listed)")
                .setEnabled(false));
    }
    if (state.foldersLeftOut)
    {
        menu_.addSeparator();
        menu_.addItem(
            juce::PopupMenu::Item("(Only the first " + juce::String(kMaxFolders) + " folders are listed)")
                .setEnabled(false));
    }
    menuCount_ = state.menuCount;
    truncated_ = state.truncated;
    foldersLeftOut_ = state.foldersLeftOut;
    // An id of the old tables names nothing in the new ones: a current file not listed (missing, or
    // refused by the wildcard) has none, and stepping from it starts at either end.
    if (!state.found)
        currentItemId_ = 0;
    items_ = std::move(table);
    nextItemId_ = items_->paths.size() + 1;
    return state.found;
}

bool VelmorOptionMenuTree::rescanFor(const juce::String& relativePath)
{
    relativePath_ = toPlatformSeparators(relativePath);
    return scan();
}

void VelmorOptionMenuTree::setCurrentRelativePath(const juce::String& path)
{
    if (rescanFor(path))
        setText(currentItemName(), juce::dontSendNotification);
    else
        setText(nameWithoutExtension(path), juce::dontSendNotification);
}

bool VelmorOptionMenuTree::selectExisting(int itemId)
{
    if (itemId < 1 || itemId > items_->paths.size() || items_->paths[0].isEmpty())
        return false;
    currentItemId_ = itemId;
    relativePath_ = relativePathOf(items_->paths[itemId - 1]);
    setText(items_->names[itemId - 1], juce::dontSendNotification);
    return true;
}

void VelmorOptionMenuTree::selectItem(int itemId)
{
    selectExisting(itemId);
}

void VelmorOptionMenuTree::selectNext()
{
    const int count = items_->paths.size();
    selectItem(currentItemId_ >= count ? 1 : currentItemId_ + 1);
}

void VelmorOptionMenuTree::selectPrevious()
{
    const int count = items_->paths.size();
    selectItem(currentItemId_ <= 1 ? count : currentItemId_ - 1);
}

void VelmorOptionMenuTree::mouseDown(const juce::MouseEvent&)
{
    scan();
    if (menuCount_ == 0 || menu_.getNumItems() == 0)
        return; // no root folder, or nothing in it: no pop-up
    menu_.setLookAndFeel(&getLookAndFeel());
    const juce::Component::SafePointer<VelmorOptionMenuTree> self(this);
    auto table = items_;
    menu_.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this).withStandardItemHeight(20),
                        [self, table](int result)
                        {
                            if (auto* menu = self.getComponent())
                                menu->handlePick(result, table);
                        });
}

void VelmorOptionMenuTree::handlePick(int result, const std::shared_ptr<const ItemTable>& table)
{
    if (table == nullptr || result < 1 || result > table->paths.size())
        return;
    const auto path = table->paths[result - 1];
    const auto name = table->names[result - 1];
    // The tables may have been rebuilt while the pop-up was open: the id then names the same file in
    // the newer tables, if it is still there.
    currentItemId_ = table == items_ ? result : items_->paths.indexOf(path) + 1;
    relativePath_ = relativePathOf(path);

    const juce::Component::SafePointer<VelmorOptionMenuTree> self(this);
    if (relativePath_ != lastPickedPath_)
    {
        // A new pick always notifies, before the text changes (the owner reads getRelativePath()).
        const auto pickedRoot = root_;
        const auto pickedPath = relativePath_;
        callChangeListeners();
        if (self == nullptr)
            return;
        // An owner that refused the pick has shown the file still in use instead: that stays shown,
        // and the refused file counts as never picked.
        if (root_ != pickedRoot || relativePath_ != pickedPath)
            return;
        lastPickedPath_ = relativePath_;
        setText(name, juce::dontSendNotification);
    }
    else
    {
        // The same pick again notifies only if the shown text changes (a preset's "*" marker goes).
        const auto pickedRoot = root_;
        const auto pickedPath = relativePath_;
        setText(name, juce::sendNotificationSync);
        if (self == nullptr || root_ != pickedRoot || relativePath_ != pickedPath)
            return;
    }
    itemPicked();
}

namespace
{
float minimumScaleOf(const juce::Label& label)
{
    const float scale = label.getMinimumHorizontalScale();
    return scale > 0.0f ? scale : juce::Font::getDefaultMinimumHorizontalScaleFactor();
}
} // namespace

juce::String VelmorOptionMenuTree::fitKeepingMarker(const juce::String& text, const juce::String& marker,
                                                    const juce::Font& font, float width,
                                                    float minimumHorizontalScale)
{
    // JUCE squeezes a line down to the smallest scale before it cuts: the same test here, with a
    // pixel to spare for rounding.
    auto fits = [&](const juce::String& t)
    { return font.getStringWidthFloat(t) * minimumHorizontalScale < width - 1.0f; };
    if (marker.isEmpty() || !text.endsWith(marker) || fits(text))
        return text;
    const auto name = text.dropLastCharacters(marker.length()).trimEnd();
    const juce::String ellipsis("...");
    // The longest start of the name that fits with the ellipsis and the marker (binary search over
    // its length; the width grows with the length).
    int low = 0, high = name.length();
    while (low < high)
    {
        const int mid = (low + high + 1) / 2;
        if (fits(name.substring(0, mid).trimEnd() + ellipsis + marker))
            low = mid;
        else
            high = mid - 1;
    }
    return name.substring(0, low).trimEnd() + ellipsis + marker;
}

juce::String VelmorOptionMenuTree::getShownText()
{
    auto& lf = getLookAndFeel();
    const auto area = lf.getLabelBorderSize(*this).subtractedFrom(getLocalBounds());
    return fitKeepingMarker(getDisplayText(), getMarker(), lf.getLabelFont(*this),
                            static_cast<float>(area.getWidth()), minimumScaleOf(*this));
}

void VelmorOptionMenuTree::paint(juce::Graphics& g)
{
    const auto shown = getShownText();
    const auto colour = getDisplayColour();
    if ((shown == getText() && colour == findColour(textColourId)) || isBeingEdited())
    {
        juce::Label::paint(g);
        return;
    }
    // The look-and-feel's label drawing, with the shown text on one line.
    auto& lf = getLookAndFeel();
    g.fillAll(findColour(backgroundColourId));
    const float alpha = isEnabled() ? 1.0f : 0.5f;
    g.setColour(colour.withMultipliedAlpha(alpha));
    g.setFont(lf.getLabelFont(*this));
    g.drawFittedText(shown, lf.getLabelBorderSize(*this).subtractedFrom(getLocalBounds()),
                     getJustificationType(), 1, minimumScaleOf(*this));
    g.setColour(findColour(outlineColourId).withMultipliedAlpha(alpha));
    g.drawRect(getLocalBounds());
}
