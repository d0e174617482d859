// test-labels: serial
// The file menus on temporary folders: scan order and numbering, stepping, picks from the real pop-up
// (driven by its keyboard handling), the preset file operations against a real processor, and the
// impulse-response label states. Pop-ups need a display (the test run provides one).
#include "editor/controls/LookAndFeel_VelmorJ5.h"
#include "editor/layout/ControlLayout.h"
#include "editor/menus/VelmorIrMenu.h"
#include "editor/menus/VelmorPresetMenu.h"
#include "editor/panels/PanelPaths.h"
#include "editor/pictures/Pictures.h"
#include "processor/PluginProcessor.h"
#include "processor/processor_fixture.h"

#include "gui_test_support.h"
#include "support/file_size_limit.h"
#include "support/message_loop.h"
#include "support/unprivileged_user.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using gt::test::asUnprivilegedUser;
using Processor = GlimmerhausenTessarynAudioProcessor;

// Runs the message loop for the given time so that queued asynchronous work, such as a menu's
// result callback or a deferred window deletion, is delivered before the test looks at the state.
void pump(int milliseconds = 30)
{
    gt::test::pumpFor(milliseconds);
}

// Each open pop-up window is counted as a modal component, so the tests read zero as every menu
// being closed.
int openPopups()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents();
}

// Opens the label's pop-up and returns its window (null when none opened).
juce::Component* openPopup(VelmorOptionMenuTree& menu)
{
    // The count is taken before the click so that a window left over from earlier is not mistaken
    // for one opened by this click.
    const int before = openPopups();
    // A synthetic left press at (5, 5) inside the label, the same event a user's click delivers.
    menu.mouseDown(gt::test::leftMouseAt(menu, 5, 5));
    if (openPopups() == before)
        return nullptr;
    // With no other modal component up, the first modal component is the pop-up that the click
    // just opened.
    return juce::ModalComponentManager::getInstance()->getModalComponent(0);
}

// Picks the n-th entry (1-based) of the top level of the pop-up with the keyboard and waits until the
// menu has closed and its callback has run.
bool pickFromPopup(VelmorOptionMenuTree& menu, int entry)
{
    auto* window = openPopup(menu);
    if (window == nullptr)
        return false;
    // Each down key moves the highlight one entry, starting from none, so n presses land on the
    // 1-based entry n; for example, entry 2 takes two presses.
    for (int i = 0; i < entry; ++i)
        window->keyPressed(juce::KeyPress(juce::KeyPress::downKey));
    window->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    // Waits up to 200 × 10 ms, two seconds, for the modal window to go. The extra pump afterwards
    // gives the asynchronous result callback its turn after the window has closed.
    for (int i = 0; i < 200 && openPopups() > 0; ++i)
        pump(10);
    pump();
    // False when the pop-up did not close in time, so callers assert on it rather than read state
    // that no pick has touched.
    return openPopups() == 0;
}

// Top-level entries of a menu: text, id, whether ticked / enabled, and the sub-menu if any.
struct Entry
{
    juce::String text;
    int id;
    bool ticked;
    bool enabled;
    // Borrowed from the scanned menu's item, so it is valid only while that menu lives.
    const juce::PopupMenu* subMenu;
};

// Walks only the given level; the iterator is not asked to recurse. Separators are dropped, so
// index n is the n-th selectable or note entry as the tests count them.
std::vector<Entry> entriesOf(const juce::PopupMenu& menu)
{
    std::vector<Entry> out;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            continue;
        out.push_back({item.text, item.itemID, item.isTicked, item.isEnabled, item.subMenu.get()});
    }
    return out;
}

// Only the entry texts, so a whole level can be compared against an expected list in one
// assertion.
std::vector<juce::String> textsOf(const juce::PopupMenu& menu)
{
    std::vector<juce::String> out;
    for (const auto& e : entriesOf(menu))
        out.push_back(e.text);
    return out;
}

class MenusTest : public ::testing::Test
{
  protected:
    // A member built before juce_, because members are initialised in declaration order, so the
    // window-manager atoms are interned before the GUI initialiser starts.
    struct Atoms
    {
        Atoms() { gt::test::internWindowManagerAtoms(); }
    };

    void SetUp() override
    {
        // A fresh, not yet existing folder under the temporary directory for each test, so one
        // test's files never show in another's menus.
        root = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("menus", "");
        ASSERT_TRUE(root.createDirectory().wasOk());
    }

    void TearDown() override
    {
        // A failing test can leave a pop-up open, so all menus are dismissed and pumped away
        // before the folder goes. deleteRecursively(false) does not follow symbolic links, which
        // matters because some tests link back to the root and to folders outside it.
        juce::PopupMenu::dismissAllActiveMenus();
        pump();
        root.deleteRecursively(false);
    }

    // Creates any missing parent folders, then writes the content, which defaults to "x" because
    // only the name matters to the scans. EXPECT is used because the helper must return a value.
    juce::File make(const juce::String& relative, const juce::String& content = "x")
    {
        auto f = root.getChildFile(relative);
        EXPECT_TRUE(f.getParentDirectory().createDirectory().wasOk());
        EXPECT_TRUE(f.replaceWithText(content));
        return f;
    }

    // Roots the label at the test folder with the preset pattern. The tests then call
    // setCurrentRelativePath or open the pop-up, after which the listing is read.
    void setUpPresetMenu(VelmorPresetMenu& menu)
    {
        menu.setRootFolder(root.getFullPathName());
        menu.setWildcard("*.vtsp");
    }

    // Must stay declared before juce_ so the atoms exist when the GUI initialiser runs.
    Atoms atoms_;
    juce::ScopedJuceInitialiser_GUI juce_;
    juce::File root;
};

// Folders are listed before files, and ids are given depth first. Clean/x gets 1, then a gets 2
// and B gets 3, so the next free id is 4 and notes.txt gets none because the pattern leaves it
// out.
TEST_F(MenusTest, SubFoldersComeFirstAndTheirFilesGetTheLowestIds)
{
    make("B.vtsp");
    make("a.vtsp");
    make("Clean/x.vtsp");
    make("notes.txt"); // not a preset
    VelmorPresetMenu menu;
    setUpPresetMenu(menu);
    // Setting the path after the set-up is what scans and ticks the matching entry.
    menu.setCurrentRelativePath("B.vtsp");

    const auto top = entriesOf(menu.getLastMenu());
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].text, "Clean");
    ASSERT_NE(top[0].subMenu, nullptr);
    const auto clean = entriesOf(*top[0].subMenu);
    ASSERT_EQ(clean.size(), 1u);
    EXPECT_EQ(clean[0].text, "x.vtsp");
    EXPECT_EQ(clean[0].id, 1);
    EXPECT_EQ(top[1].text, "a.vtsp");
    EXPECT_EQ(top[1].id, 2);
    EXPECT_EQ(top[2].text, "B.vtsp");
    EXPECT_EQ(top[2].id, 3);
    EXPECT_TRUE(top[2].ticked);
    EXPECT_FALSE(top[1].ticked);
    EXPECT_EQ(menu.getNextItemId(), 4);
    // Item indices are ids minus one, so index 0 is id 1, Clean/x. The item name drops the
    // extension.
    EXPECT_EQ(menu.getItemPath(0), root.getChildFile("Clean/x.vtsp").getFullPathName());
    EXPECT_EQ(menu.getItemName(0), "x");

    EXPECT_EQ(menu.getCurrentItem(), 3);
    EXPECT_EQ(menu.getText(), "B");
    // From id 3, the last, stepping forward wraps to id 1, which lies inside the sub-folder, and
    // the relative path follows it.
    menu.selectNext(); // wraps from the last to the first
    EXPECT_EQ(menu.getCurrentItem(), 1);
    EXPECT_EQ(menu.getText(), "x");
    EXPECT_EQ(menu.getRelativePath(), "Clean/x.vtsp");
    // From id 1, stepping back wraps to the last id, 3, and one more step reaches id 2.
    menu.selectPrevious(); // and back
    EXPECT_EQ(menu.getCurrentItem(), 3);
    EXPECT_EQ(menu.getRelativePath(), "B.vtsp");
    menu.selectPrevious();
    EXPECT_EQ(menu.getRelativePath(), "a.vtsp");
}

// Files are created in a scrambled order so that the shown order can only come from the menu's
// sorting.
struct SortCase
{
    std::vector<const char*> created;
    std::vector<const char*> shown; // the top level of the pop-up
};

TEST_F(MenusTest, NaturalCaseInsensitiveOrder)
{
    // Numbers in names compare by value, so 9 comes before 10. Letters compare without case, so A
    // comes before a2 and b. Folders 9, 10, Y and z come before the file and are sorted by the
    // same rules.
    const SortCase cases[] = {
        {{"Preset 10.vtsp", "Preset 9.vtsp", "Preset 1.vtsp"},
         {"Preset 1.vtsp", "Preset 9.vtsp", "Preset 10.vtsp"}},
        {{"b.vtsp", "A.vtsp", "a2.vtsp", "C10.vtsp", "c9.vtsp"},
         {"A.vtsp", "a2.vtsp", "b.vtsp", "c9.vtsp", "C10.vtsp"}},
        {{"z/p.vtsp", "Y/p.vtsp", "10/p.vtsp", "9/p.vtsp", "a.vtsp"}, {"9", "10", "Y", "z", "a.vtsp"}},
    };
    for (const auto& c : cases)
    {
        // Each case starts from an empty root so that files from the previous case do not join the
        // listing.
        root.deleteRecursively(false);
        ASSERT_TRUE(root.createDirectory().wasOk());
        for (const auto* name : c.created)
            make(name);
        VelmorPresetMenu menu;
        setUpPresetMenu(menu);
        // An empty path still triggers a scan but leaves no item current.
        menu.setCurrentRelativePath("");
        std::vector<juce::String> expected(c.shown.begin(), c.shown.end());
        EXPECT_EQ(textsOf(menu.getLastMenu()), expected);
    }
}

// One pick scenario. Entries a, b and c have ids 1, 2 and 3, and a pick number is a 1-based entry,
// as in pickFromPopup.
struct PickCase
{
    const char* name;
    const char* shownBefore; // relative path made current without a pick ("" for none)
    int firstPick;           // entry picked first (0: no first pick)
    bool markBefore;         // marker set before the second pick
    // The entry picked while the handler is installed; it is the only pick whose notifications are
    // counted.
    int secondPick;
    int notifications;         // of the second pick
    const char* textInHandler; // label text while the second pick's handler runs
    const char* textAfter;
};

// In five of the cases the handler sees the text from before the pick. In the first case, "b*" is
// shown and b is picked, so the handler sees "b*" and the label then reads "b". In the repeated
// pick with the marker, the handler already sees the unmarked "b". A repeated pick without the
// marker notifies no one.
TEST_F(MenusTest, PickNotificationRules)
{
    make("a.vtsp");
    make("b.vtsp");
    make("c.vtsp");
    const PickCase cases[] = {
        {"first pick of the shown item notifies, before the text changes", "b.vtsp", 0, true, 2, 1, "b*",
         "b"},
        {"first pick of another item", "a.vtsp", 0, false, 3, 1, "a", "c"},
        {"same pick again without marker: nothing", "", 2, false, 2, 0, "", "b"},
        {"same pick again with marker: text changes and notifies", "", 2, true, 2, 1, "b", "b"},
        {"different pick", "", 1, false, 2, 1, "a", "b"},
        {"different pick with marker", "", 1, true, 3, 1, "a*", "c"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        VelmorPresetMenu menu;
        setUpPresetMenu(menu);
        // Gives the label a size so that the synthetic click at (5, 5) falls inside it.
        menu.setBounds(0, 0, 200, 20);
        // A first character of zero means the empty string, that is, no path is shown before the
        // picks.
        if (*c.shownBefore != 0)
            menu.setCurrentRelativePath(c.shownBefore);
        if (c.firstPick > 0)
        {
            ASSERT_TRUE(pickFromPopup(menu, c.firstPick));
        }
        if (c.markBefore)
            menu.markModified();
        // The handler is installed only after the first pick, so that pick's notification is not
        // counted.
        int calls = 0;
        juce::String textSeen, pathSeen;
        menu.onTextChange = [&]
        {
            ++calls;
            textSeen = menu.getText();
            pathSeen = menu.getRelativePath();
        };
        ASSERT_TRUE(pickFromPopup(menu, c.secondPick));
        EXPECT_EQ(calls, c.notifications);
        EXPECT_EQ(textSeen, c.textInHandler);
        if (calls > 0)
        {
            // Read inside the handler, this shows that the new path is already stored when
            // listeners run, even in the cases where the text is not yet updated.
            EXPECT_EQ(pathSeen, juce::String(c.textAfter) + ".vtsp"); // the path is set before listeners run
        }
        EXPECT_EQ(menu.getText(), c.textAfter);
        EXPECT_EQ(menu.getRelativePath(), juce::String(c.textAfter) + ".vtsp");
        // The letter's offset from 'a' plus one is its id; for example, "c" gives 2 + 1 = 3.
        EXPECT_EQ(menu.getCurrentItem(), c.textAfter[0] - 'a' + 1);
        // Every case ends unmarked, because a pick clears the marker even when it does not notify.
        EXPECT_FALSE(menu.isModified());
    }
}

// Clean is the first entry and its x.vtsp has the lowest id, 1, so a pick through the sub-menu
// must report id 1 and the nested path.
TEST_F(MenusTest, PickFromASubMenu)
{
    make("Clean/x.vtsp");
    make("a.vtsp");
    VelmorPresetMenu menu;
    setUpPresetMenu(menu);
    int calls = 0;
    menu.onTextChange = [&] { ++calls; };
    auto* window = openPopup(menu);
    ASSERT_NE(window, nullptr);
    window->keyPressed(juce::KeyPress(juce::KeyPress::downKey));  // "Clean"
    window->keyPressed(juce::KeyPress(juce::KeyPress::rightKey)); // into it, first item highlighted
    // The sub-menu is a window of its own, the newest on the desktop; it takes the keys now.
    auto& desktop = juce::Desktop::getInstance();
    auto* sub = desktop.getComponent(desktop.getNumComponents() - 1);
    ASSERT_NE(sub, nullptr);
    // A different window from the top level proves that the right key opened the sub-menu, rather
    // than leaving the top level as the newest window.
    ASSERT_NE(sub, window);
    // The return key picks the first entry, which the right key highlighted on entering.
    sub->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    for (int i = 0; i < 200 && openPopups() > 0; ++i)
        pump(10);
    pump();
    // Exactly one notification, even though two menu windows close.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(menu.getRelativePath(), "Clean/x.vtsp");
    EXPECT_EQ(menu.getText(), "x");
    EXPECT_EQ(menu.getCurrentItem(), 1);
}

// Records the areas a component is asked to repaint (JUCE hands them to its cached image first).
class RepaintRecorder : public juce::CachedComponentImage
{
  public:
    // Holds a reference, so the list must outlive the recorder. Once it is installed with
    // setCachedComponentImage, the component owns and deletes it.
    explicit RepaintRecorder(juce::RectangleList<int>& areas) : areas_(areas) {}
    // Draws nothing, because only the requests to repaint matter here.
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        // A whole-component invalidation is recorded as a rectangle far larger than any window, so
        // it covers every area the test checks.
        areas_.add(juce::Rectangle<int>(0, 0, 100000, 100000));
        return true;
    }
    bool invalidate(const juce::Rectangle<int>& area) override
    {
        areas_.add(area);
        return true;
    }
    void releaseResources() override {}

  private:
    juce::RectangleList<int>& areas_;
};

// A pick from a sub-menu closes two menu windows; the window under them is asked to repaint all they
// covered as they go, not only when the X server's expose arrives (seen to come seconds late, leaving
// the closed menu's picture on the editor). Exposes reach the window's peer, never its cached image:
// what the recorder sees is the program's own asking.
TEST_F(MenusTest, ClosedMenusRepaintWhatTheyCovered)
{
    make("Clean/x.vtsp");
    make("a.vtsp");
    gt::LookAndFeel_VelmorJ5 look;
    juce::Component window;
    // The editor's look-and-feel is used so the menus are laid out as the editor shows them.
    window.setLookAndFeel(&look);
    // At 600 × 400 the window is large enough for both menus to open inside it; this is asserted
    // below, because area outside the window could not be checked.
    window.setBounds(100, 100, 600, 400);
    VelmorPresetMenu menu;
    setUpPresetMenu(menu);
    window.addAndMakeVisible(menu);
    menu.setBounds(20, 5, 140, 20);
    // Style flags of 0 give a plain native window with no title bar, so local and screen
    // coordinates differ only by the position.
    window.addToDesktop(0);
    window.setVisible(true);
    juce::RectangleList<int> repainted;
    window.setCachedComponentImage(new RepaintRecorder(repainted));

    auto* top = openPopup(menu);
    ASSERT_NE(top, nullptr);
    top->keyPressed(juce::KeyPress(juce::KeyPress::downKey));  // "Clean"
    top->keyPressed(juce::KeyPress(juce::KeyPress::rightKey)); // into it
    auto& desktop = juce::Desktop::getInstance();
    auto* sub = desktop.getComponent(desktop.getNumComponents() - 1);
    ASSERT_NE(sub, nullptr);
    ASSERT_NE(sub, top);
    // The menus' screen bounds are converted into the window's local coordinates, the space in
    // which repaint areas are recorded.
    const auto topArea = window.getLocalArea(nullptr, top->getScreenBounds());
    const auto subArea = window.getLocalArea(nullptr, sub->getScreenBounds());
    ASSERT_TRUE(window.getLocalBounds().contains(topArea)) << topArea.toString();
    ASSERT_TRUE(window.getLocalBounds().contains(subArea)) << subArea.toString();
    // Drops the repaints caused by showing and opening, so only what the closing asks for is
    // checked.
    repainted.clear();
    // The pick deletes the sub-menu's window at once; the top level's stays up, out of the modal
    // state, until JUCE deletes it after the pick's callback.
    const juce::Component::SafePointer<juce::Component> topAlive(top);
    sub->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    // Waits up to two seconds until no menu is modal and the top-level window is deleted, because
    // its area is repainted only as it goes.
    for (int i = 0; i < 200 && (openPopups() > 0 || topAlive != nullptr); ++i)
        pump(10);
    ASSERT_EQ(topAlive, nullptr);
    for (const auto& [name, area] :
         {std::pair{"the top-level menu", topArea}, std::pair{"the sub-menu", subArea}})
    {
        // Subtracting every recorded area from a menu's area leaves exactly the parts that no
        // repaint request covered.
        juce::RectangleList<int> missing(area);
        missing.subtract(repainted);
        EXPECT_TRUE(missing.isEmpty()) << name << " at " << area.toString() << " left "
                                       << missing.getBounds().toString() << " unrepainted";
    }
    EXPECT_EQ(menu.getRelativePath(), "Clean/x.vtsp");
    // Removing the recorder deletes it, and the look-and-feel and child links are cleared before
    // the locals go out of scope.
    window.setCachedComponentImage(nullptr);
    window.removeFromDesktop();
    window.removeChildComponent(&menu);
    window.setLookAndFeel(nullptr);
}

// The pick's result is delivered through the message loop after the key press. The label is
// destroyed in between, so its handler must not run and nothing may reach the freed label.
TEST_F(MenusTest, APickArrivingAfterTheMenuIsDeletedDoesNothing)
{
    make("a.vtsp");
    auto menu = std::make_unique<VelmorPresetMenu>();
    setUpPresetMenu(*menu);
    int calls = 0;
    menu->onTextChange = [&] { ++calls; };
    auto* window = openPopup(*menu);
    ASSERT_NE(window, nullptr);
    window->keyPressed(juce::KeyPress(juce::KeyPress::downKey));
    window->keyPressed(juce::KeyPress(juce::KeyPress::returnKey)); // the result is delivered later
    // The reset happens before any pumping, so the queued result finds the label gone.
    menu.reset();
    for (int i = 0; i < 200 && openPopups() > 0; ++i)
        pump(10);
    EXPECT_EQ(openPopups(), 0);
    EXPECT_EQ(calls, 0);
}

// Destroying the label while its pop-up is open must end the pop-up; the wait allows up to three
// seconds.
TEST_F(MenusTest, DeletingTheMenuClosesItsOpenPopup)
{
    make("a.vtsp");
    auto menu = std::make_unique<VelmorPresetMenu>();
    setUpPresetMenu(*menu);
    ASSERT_NE(openPopup(*menu), nullptr);
    menu.reset();
    for (int i = 0; i < 300 && openPopups() > 0; ++i)
        pump(10);
    EXPECT_EQ(openPopups(), 0);
}

// With no matching file, or no root folder at all, a click opens nothing.
TEST_F(MenusTest, NothingToShowOpensNoPopup)
{
    make("notes.txt");
    VelmorPresetMenu noMatches;
    setUpPresetMenu(noMatches);
    EXPECT_EQ(openPopup(noMatches), nullptr);

    VelmorPresetMenu missingRoot;
    missingRoot.setRootFolder(root.getChildFile("absent").getFullPathName());
    EXPECT_EQ(openPopup(missingRoot), nullptr);
    // No menu is built at all for a missing root, not even the root's own; compare the count of
    // levels plus one in the link test.
    EXPECT_EQ(missingRoot.getLastMenuCount(), 0);
    missingRoot.setCurrentRelativePath("a.vtsp");
    // A path that matches no item is still shown, with the "*" marker and id 0.
    EXPECT_EQ(missingRoot.getText(), "a*");
    EXPECT_EQ(missingRoot.getCurrentItem(), 0);
    // With nothing listed, stepping in either direction keeps the text and the path as they were.
    missingRoot.selectNext();
    missingRoot.selectPrevious();
    EXPECT_EQ(missingRoot.getText(), "a*");
    EXPECT_EQ(missingRoot.getRelativePath(), "a.vtsp");
}

TEST_F(MenusTest, SelectionOutsideTheItemsChangesNothing)
{
    make("a.vtsp");
    make("b.vtsp");
    VelmorPresetMenu menu;
    setUpPresetMenu(menu);
    menu.setCurrentRelativePath("b.vtsp");
    menu.markModified();
    // Ids outside 1..2 are ignored: zero, negatives, 3 (one past the last), a large id and both
    // int extremes. The current item, the marked text and the modified flag all stay.
    for (int id : {0, -1, 3, 1000, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()})
    {
        SCOPED_TRACE(id);
        menu.selectItem(id);
        EXPECT_EQ(menu.getCurrentItem(), 2);
        EXPECT_EQ(menu.getText(), "b*");
        EXPECT_EQ(menu.getRelativePath(), "b.vtsp");
        EXPECT_TRUE(menu.isModified());
    }
    // A valid id picks the item and clears the marker.
    menu.selectItem(1);
    EXPECT_EQ(menu.getText(), "a");
    EXPECT_FALSE(menu.isModified());
}

struct PathCase
{
    const char* given;
    // Whether the path names a listed item; if it does not, the label is marked and its id is 0.
    bool found;
    const char* text;
    const char* stored;
};

TEST_F(MenusTest, CurrentRelativePathAcceptsBothSeparators)
{
    make("Clean/x.vtsp");
    make("Clean/Deep/y.vtsp");
    // Backslashes become forward slashes, both for matching and for storing. A missing file keeps
    // its name with "*". Only the last extension is dropped, giving "other.name". A path climbing
    // with "../" matches no item, even though it leads to a listed file, and is kept as given.
    const PathCase cases[] = {
        {"Clean/x.vtsp", true, "x", "Clean/x.vtsp"},
        {"Clean\\x.vtsp", true, "x", "Clean/x.vtsp"}, // stored on Windows
        {"Clean\\Deep\\y.vtsp", true, "y", "Clean/Deep/y.vtsp"},
        {"Clean\\missing.vtsp", false, "missing*", "Clean/missing.vtsp"},
        {"other.name.vtsp", false, "other.name*", "other.name.vtsp"},
        {"../Clean/x.vtsp", false, "x*", "../Clean/x.vtsp"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.given);
        VelmorPresetMenu menu;
        setUpPresetMenu(menu);
        menu.setCurrentRelativePath(c.given);
        EXPECT_EQ(menu.getText(), c.text);
        EXPECT_EQ(menu.isModified(), !c.found);
        EXPECT_EQ(menu.getRelativePath(), c.stored);
        // Found and a positive current id go together; an unmatched path leaves id 0.
        EXPECT_EQ(menu.getCurrentItem() > 0, c.found);
        EXPECT_FALSE(menu.getRelativePath().containsChar('\\'));
    }
}

TEST_F(MenusTest, WindowsStyleRootIsAccepted)
{
    make("Clean/x.vtsp");
    VelmorPresetMenu menu;
    // The root is given with backslashes, and getRootFolder is expected to return it with forward
    // slashes, as JUCE spells the path.
    menu.setRootFolder(root.getFullPathName().replaceCharacter('/', '\\'));
    menu.setWildcard("*.vtsp");
    EXPECT_EQ(menu.getRootFolder(), root.getFullPathName());
    menu.setCurrentRelativePath("Clean\\x.vtsp");
    EXPECT_EQ(menu.getText(), "x");
    EXPECT_EQ(menu.getCurrentItem(), 1);
}

TEST_F(MenusTest, RootTextInsideTheRelativePathIsKept)
{
    // The relative path is computed from the folder structure, not by deleting the root's text.
    const auto nested = root.getFullPathName().substring(1); // the root's own text, as a sub-path
    make(nested + "/x.vtsp");
    VelmorPresetMenu menu;
    setUpPresetMenu(menu);
    menu.setCurrentRelativePath("");
    ASSERT_EQ(menu.getNumItems(), 1);
    menu.selectItem(1);
    EXPECT_EQ(menu.getRelativePath(), nested + "/x.vtsp");
}

TEST_F(MenusTest, SymbolicLinkLoopsAndDeepTreesEndTheirBranch)
{
    make("A/f.vtsp");
    make("g.vtsp");
    // A link from A/up to the root makes a loop through two folders.
    ASSERT_EQ(::symlink(root.getFullPathName().toRawUTF8(),
                        root.getChildFile("A/up").getFullPathName().toRawUTF8()),
              0);
    // The target "." is read in the link's own folder, so A/self points back at A.
    ASSERT_EQ(::symlink(".", root.getChildFile("A/self").getFullPathName().toRawUTF8()), 0);
    // A tree 20 folders deep with one preset on every level.
    juce::String deep = "D";
    for (int level = 1; level <= 20; ++level)
    {
        make(deep + "/p" + juce::String(level) + ".vtsp");
        deep += "/D";
    }
    VelmorPresetMenu menu;
    setUpPresetMenu(menu);
    menu.setCurrentRelativePath("g.vtsp");
    // f and g once each, and the levels 1..16 below the root.
    EXPECT_EQ(menu.getNumItems(), 2 + VelmorOptionMenuTree::kMaxDepth);
    juce::StringArray names;
    for (int i = 0; i < menu.getNumItems(); ++i)
        names.add(menu.getItemName(i));
    EXPECT_TRUE(names.contains("p16"));
    EXPECT_FALSE(names.contains("p17"));
    names.sort(false);
    // Comparing the count with the count after removing duplicates shows that no name appears
    // twice, so neither loop added anything again.
    EXPECT_EQ(names.size(),
              [&]
              {
                  auto unique = names;
                  unique.removeDuplicates(false);
                  return unique.size();
              }());
    EXPECT_EQ(menu.getText(), "g");
}

// Symbolic links that branch without a loop: every level holds four links to the next real folder,
// which lies outside the root, so a scan that follows each link would enter 4^(n-1) folders.
TEST_F(MenusTest, LinksThatBranchWithoutALoopEnterEachFolderOnce)
{
    // Eight levels stays under the depth limit; seventeen goes beyond it, so the depth cap decides
    // the count there.
    struct Case
    {
        int levels;
        int links;
    };
    for (const auto c : {Case{8, 4}, Case{17, 4}})
    {
        // The real folders live beside the root, outside it, so that only the links lead into
        // them. They are deleted at the end of each case because TearDown removes only the root.
        const auto store = root.getSiblingFile("store-" + juce::String(c.levels));
        const auto presets = root.getChildFile("chain-" + juce::String(c.levels));
        ASSERT_TRUE(presets.createDirectory());
        for (int level = 1; level <= c.levels; ++level)
        {
            const auto folder = store.getChildFile("F" + juce::String(level));
            ASSERT_TRUE(folder.createDirectory());
            ASSERT_TRUE(folder.getChildFile("p" + juce::String(level) + ".vtsp").create());
            // The first level's links hang in the presets folder, and each later level's in the
            // folder before it. Every level is therefore reached through four links from the one
            // above; for 8 levels, a link-following walk would reach 4^7 = 16384 folders at the
            // bottom.
            const auto from = level == 1 ? presets : store.getChildFile("F" + juce::String(level - 1));
            for (int link = 0; link < c.links; ++link)
                ASSERT_EQ(
                    ::symlink(folder.getFullPathName().toRawUTF8(),
                              from.getChildFile("L" + juce::String(link)).getFullPathName().toRawUTF8()),
                    0);
        }
        VelmorPresetMenu menu;
        menu.setRootFolder(presets.getFullPathName());
        menu.setWildcard("*.vtsp");
        menu.setCurrentRelativePath("");
        // Each real folder once, down to the depth limit, under the first link that leads to it.
        const int reached = std::min(c.levels, VelmorOptionMenuTree::kMaxDepth);
        EXPECT_EQ(menu.getNumItems(), reached) << c.levels;
        // One menu per real folder plus the root's.
        EXPECT_EQ(menu.getLastMenuCount(), reached + 1) << c.levels; // with the root's own menu
        // Skipping a folder already entered does not count as leaving folders out; only the folder
        // limit sets that flag.
        EXPECT_FALSE(menu.didLastScanLeaveOutFolders());
        juce::StringArray names;
        for (int i = 0; i < menu.getNumItems(); ++i)
            names.add(menu.getItemName(i));
        names.sort(true);
        EXPECT_EQ(names[0], "p1");
        store.deleteRecursively(false);
        presets.deleteRecursively(false);
    }
}

TEST_F(MenusTest, AScanEntersAtMostTheFolderLimit)
{
    // Five more folders than the limit, each holding one preset, so the limit is reached with
    // presets still unread.
    for (int i = 0; i < VelmorOptionMenuTree::kMaxFolders + 5; ++i)
        make("Many/F" + juce::String(i) + "/p.vtsp");
    VelmorPresetMenu menu;
    setUpPresetMenu(menu);
    menu.setCurrentRelativePath("");
    // The root and "Many" count among the folders entered.
    EXPECT_EQ(menu.getNumItems(), VelmorOptionMenuTree::kMaxFolders - 2);
    // The folder limit and the item cap are reported separately; here only the folder limit was
    // hit.
    EXPECT_TRUE(menu.didLastScanLeaveOutFolders());
    EXPECT_FALSE(menu.wasLastScanTruncated());
    const auto entries = entriesOf(menu.getLastMenu());
    ASSERT_FALSE(entries.empty());
    // The last top-level entry is a disabled note whose text names the folder limit.
    EXPECT_FALSE(entries.back().enabled);
    EXPECT_TRUE(entries.back().text.contains(juce::String(VelmorOptionMenuTree::kMaxFolders) + " folders"));
}

TEST_F(MenusTest, AFolderOfTwentyThousandFilesIsListedCapped)
{
    for (int i = 0; i < 20000; ++i)
        std::ofstream((root.getFullPathName() + "/Preset " + juce::String(i) + ".vtsp").toStdString());
    VelmorPresetMenu menu;
    setUpPresetMenu(menu);
    const auto start = std::chrono::steady_clock::now();
    menu.setCurrentRelativePath("Preset 9.vtsp");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The listing stops at the item cap and reports that it was truncated.
    EXPECT_EQ(menu.getNumItems(), VelmorOptionMenuTree::kMaxItems);
    EXPECT_TRUE(menu.wasLastScanTruncated());
    EXPECT_EQ(menu.getItemName(9999), "Preset 9999"); // the first 10 000 in natural order
    // Preset 9 lies within the capped listing, so it is found and shown without a marker.
    EXPECT_EQ(menu.getText(), "Preset 9");
    const auto entries = entriesOf(menu.getLastMenu());
    // One extra entry for the disabled note that names the cap.
    ASSERT_EQ(entries.size(), static_cast<size_t>(VelmorOptionMenuTree::kMaxItems) + 1);
    EXPECT_FALSE(entries.back().enabled);
    EXPECT_TRUE(entries.back().text.contains("10000"));
#if !defined(GT_SANITIZER_ADDRESS) && !defined(GT_SANITIZER_THREAD)
    // A gross bound only (one scan runs on every click): a quadratic scan would take far longer.
    EXPECT_LT(std::chrono::duration<double>(elapsed).count(), 1.0);
#else
    (void)elapsed;
#endif
}

// Two files whose names are not valid UTF-8 are created next to a valid one. Only the valid one
// may be listed.
TEST_F(MenusTest, NamesThatAreNotUtf8AreLeftOut)
{
    make("good.vtsp");
    std::ofstream((root.getFullPathName() + "/bad\xff\xfe.vtsp").toStdString()) << "x";
    std::ofstream((root.getFullPathName() + "/cut\xe3.vtsp").toStdString()) << "x";
    VelmorPresetMenu menu;
    setUpPresetMenu(menu);
    menu.setCurrentRelativePath("good.vtsp");
    EXPECT_EQ(menu.getNumItems(), 1);
    EXPECT_EQ(menu.getText(), "good");
}

// The pattern matches extensions whatever their case and takes several patterns separated by ";",
// so d.txt alone is left out.
TEST_F(MenusTest, WildcardIgnoresCaseAndTakesSeveralPatterns)
{
    make("a.WAV");
    make("b.wav");
    make("c.aif");
    make("d.txt");
    VelmorPresetMenu menu;
    menu.setRootFolder(root.getFullPathName());
    menu.setWildcard("*.wav;*.aif");
    menu.setCurrentRelativePath("");
    EXPECT_EQ(textsOf(menu.getLastMenu()), (std::vector<juce::String>{"a.WAV", "b.wav", "c.aif"}));
}

// ---------------------------------------------------------------------------------------------
// The preset file operations against a real processor.

class PresetFilesTest : public MenusTest
{
  protected:
    // The processor's current settings as a whole preset document, used wherever a test needs a
    // file that loads cleanly.
    juce::String presetText()
    {
        juce::XmlElement document("root");
        processor.createPatchXml(document, true);
        return document.toString();
    }

    Processor processor;
};

// The target folders do not exist yet. The label is marked before the save because no such file
// exists, and is unmarked with id 1 after the save and its rescan.
TEST_F(PresetFilesTest, SaveIntoANewSubFolderWritesAValidDocument)
{
    VelmorPresetMenu menu;
    setUpPresetMenu(menu);
    menu.setCurrentRelativePath("New/Sub/My Tone.vtsp");
    EXPECT_EQ(menu.getText(), "My Tone*");
    ASSERT_TRUE(menu.savePreset(&processor, "New/Sub/My Tone.vtsp"));
    const auto file = root.getChildFile("New/Sub/My Tone.vtsp");
    ASSERT_TRUE(file.existsAsFile());
    EXPECT_EQ(menu.getText(), "My Tone");
    EXPECT_FALSE(menu.isModified());
    EXPECT_EQ(menu.getRelativePath(), "New/Sub/My Tone.vtsp");
    EXPECT_EQ(menu.getCurrentItem(), 1);
    const auto text = file.loadFileAsString();
    // The document must start with the XML declaration followed by CRLF.
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_TRUE(text.contains(gt::kProductId));
    // Running xmllint with --noout checks that the file is well-formed; exit status 0 means no
    // error.
    const auto command = "xmllint --noout '" + file.getFullPathName() + "'";
    EXPECT_EQ(std::system(command.toRawUTF8()), 0);
    // No temporary file is left beside it.
    EXPECT_EQ(file.getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
    // What was saved loads back and matches the settings.
    EXPECT_EQ(menu.loadPreset(processor, "New/Sub/My Tone.vtsp"), gt::patch::kApplied);
    // The settings have not changed since the save, so the check must find them equal to the file.
    menu.checkModified(processor);
    EXPECT_FALSE(menu.isModified());
}

struct RefusedSave
{
    const char* name;
    juce::String path;
};

TEST_F(PresetFilesTest, SavesOutsideTheFolderOrWithoutAProcessorAreRefused)
{
    // A sibling whose path begins with the root's own text, so a plain prefix test would take it
    // to be inside the root.
    const auto outside = root.getSiblingFile(root.getFileName() + "_old");
    const RefusedSave cases[] = {
        {"climbs out", "../escaped.vtsp"},
        {"absolute elsewhere", outside.getChildFile("x.vtsp").getFullPathName()},
        {"sibling sharing the root's text", outside.getFullPathName() + "/y.vtsp"},
        {"the root itself", root.getFullPathName()},
        {"empty", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        VelmorPresetMenu menu;
        setUpPresetMenu(menu);
        EXPECT_FALSE(menu.savePreset(&processor, c.path));
    }
    // No refused save may have written a file or created the sibling folder.
    EXPECT_FALSE(root.getSiblingFile("escaped.vtsp").exists());
    EXPECT_FALSE(outside.exists());
    VelmorPresetMenu menu;
    setUpPresetMenu(menu);
    EXPECT_FALSE(menu.savePreset(nullptr, "x.vtsp"));
    EXPECT_FALSE(root.getChildFile("x.vtsp").exists());
    // An absolute path inside the root is fine.
    EXPECT_TRUE(menu.savePreset(&processor, root.getChildFile("Sub/abs.vtsp").getFullPathName()));
    EXPECT_EQ(menu.getRelativePath(), "Sub/abs.vtsp");
}

TEST_F(PresetFilesTest, AFailedSaveReportsFailureAndChangesNothing)
{
    const auto locked = make("Locked/old.vtsp", "old content").getParentDirectory();
    // A file named Blocked stands where the third target needs a folder, so creating that folder
    // fails.
    make("Blocked", "a file where a folder should be");
    // Mode 0555 leaves the folder readable but not writable, so neither replacing old.vtsp nor
    // creating new.vtsp can succeed.
    ASSERT_EQ(::chmod(locked.getFullPathName().toRawUTF8(), 0555), 0);
    const char* targets[] = {"Locked/old.vtsp", "Locked/new.vtsp", "Blocked/new.vtsp"};
    for (const auto* target : targets)
    {
        SCOPED_TRACE(target);
        VelmorPresetMenu menu;
        setUpPresetMenu(menu);
        menu.setCurrentRelativePath("Locked/old.vtsp");
        menu.markModified();
        bool saved = true;
        // Runs as an unprivileged user, because a privileged user ignores the permission bits and
        // the save would succeed.
        asUnprivilegedUser([&] { saved = menu.savePreset(&processor, target); });
        EXPECT_FALSE(saved);
        EXPECT_EQ(menu.getText(), "old*"); // the marker stays
        EXPECT_TRUE(menu.isModified());
        EXPECT_EQ(menu.getRelativePath(), "Locked/old.vtsp");
    }
    // After all three failures the old file's content is untouched, and no temporary file is left
    // beside it.
    EXPECT_EQ(locked.getChildFile("old.vtsp").loadFileAsString(), "old content");
    EXPECT_EQ(locked.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
    ::chmod(locked.getFullPathName().toRawUTF8(), 0755);
}

// A save cut short (a full disk, here a file size limit below the preset's size) reports failure and
// leaves the old preset whole: JUCE's writeTo took the short write for success and renamed the cut
// file over it.
TEST_F(PresetFilesTest, ASaveCutShortKeepsTheOldPreset)
{
    const auto old = make("old.vtsp", "old content");
    VelmorPresetMenu menu;
    setUpPresetMenu(menu);
    bool saved = true;
    {
        // Writes beyond 1000 bytes fail while the limit is in scope. The block ends the limit, so
        // the later save can succeed.
        gt::test::FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.ok());
        saved = menu.savePreset(&processor, "old.vtsp");
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(old.loadFileAsString(), "old content");
    // Only the old file remains; the cut file is not left beside it.
    EXPECT_EQ(old.getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
    ASSERT_TRUE(menu.savePreset(&processor, "old.vtsp")); // and whole once there is room
    // The whole preset is larger than the limit, which proves the earlier save really was cut
    // short.
    EXPECT_GT(old.getSize(), 1000);
}

struct LoadCase
{
    const char* name;
    juce::String path;
    int code;
};

TEST_F(PresetFilesTest, LoadReadsOnlyPlainPresetFilesInsideTheFolder)
{
    // One valid document serves for every variant: copied inside, copied to a sibling outside the
    // root, cut in half, and given another product id.
    const auto good = presetText();
    make("good.vtsp", good);
    make("Sub/good.vtsp", good);
    make("broken.vtsp", good.substring(0, good.length() / 2));
    make("other.vtsp", good.replace(gt::kProductId, "com.example.other"));
    const auto outside = root.getSiblingFile(root.getFileName() + "_out.vtsp");
    ASSERT_TRUE(outside.replaceWithText(good));
    // A named pipe has no writer, so opening it for reading would block; the load must refuse it
    // instead of waiting.
    ASSERT_EQ(::mkfifo(root.getChildFile("pipe.vtsp").getFullPathName().toRawUTF8(), 0644), 0);
    const LoadCase cases[] = {
        {"relative", "good.vtsp", gt::patch::kApplied},
        {"Windows separators", "Sub\\good.vtsp", gt::patch::kApplied},
        {"absolute inside", root.getChildFile("Sub/good.vtsp").getFullPathName(), gt::patch::kApplied},
        {"another product", "other.vtsp", gt::patch::kOtherProduct},
        {"not a whole document", "broken.vtsp", gt::patch::kNoDocument},
        {"missing", "absent.vtsp", gt::patch::kNoDocument},
        {"a pipe (would block)", "pipe.vtsp", gt::patch::kNoDocument},
        {"climbs out", "../" + outside.getFileName(), gt::patch::kNoDocument},
        {"absolute outside", outside.getFullPathName(), gt::patch::kNoDocument},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        VelmorPresetMenu menu;
        setUpPresetMenu(menu);
        // Each case uses a fresh label, so no cached preset carries over between paths.
        EXPECT_EQ(menu.loadPreset(&processor, c.path), c.code);
    }
    VelmorPresetMenu menu;
    setUpPresetMenu(menu);
    // Without a processor nothing is applied, and the result is the same code as for a file that
    // cannot be read.
    EXPECT_EQ(menu.loadPreset(nullptr, "good.vtsp"), gt::patch::kNoDocument);
    // The outside file lies beside the root, so TearDown would not remove it.
    outside.deleteFile();
}

TEST_F(PresetFilesTest, CheckModifiedMarksOnceAndNeverClears)
{
    make("tone.vtsp", presetText());
    make("junk.vtsp", "not xml");
    VelmorPresetMenu menu;
    setUpPresetMenu(menu);
    menu.setCurrentRelativePath("tone.vtsp");
    // The first check reads the file and caches it; the settings equal the file, so the text stays
    // unmarked.
    menu.checkModified(&processor);
    EXPECT_EQ(menu.getText(), "tone");
    ASSERT_NE(menu.getCachedPreset(), nullptr);

    const float gain = processor.getParameterValue(gt::param::inputVolume);
    // The volume is moved to the other side of 0.5 so it surely differs from the saved value; for
    // example, 0.3 becomes 0.9.
    gt::test::setParam(processor, gt::param::inputVolume, gain > 0.5f ? 0.1f : 0.9f);
    menu.checkModified(&processor);
    // Checking twice still gives a single marker.
    menu.checkModified(&processor);
    EXPECT_EQ(menu.getText(), "tone*");
    gt::test::setParam(processor, gt::param::inputVolume, gain);
    menu.checkModified(&processor);
    EXPECT_EQ(menu.getText(), "tone*"); // only a pick, a selection, a path change or a save clears it

    menu.setCurrentRelativePath("junk.vtsp");
    // A file that is not XML yields no cached preset, and the label stays unmarked because there
    // is nothing to compare against.
    menu.checkModified(&processor);
    EXPECT_EQ(menu.getText(), "junk");
    EXPECT_EQ(menu.getCachedPreset(), nullptr);
    // A null processor changes nothing.
    menu.checkModified(nullptr);
    EXPECT_EQ(menu.getText(), "junk");
}

// Builds a preset whose text refers to an external entity pointing at a file. The load must refuse
// the document, cache nothing and leave the processor's text parameter as it was.
TEST_F(PresetFilesTest, APresetWithAnExternalEntityIsNotRead)
{
    const auto secret = make("secret.txt", "/secret/impulse.wav");
    auto text = presetText();
    // The impulse-response path element gets the entity as its text.
    const int at = text.indexOf("\"irPathText\"");
    ASSERT_GE(at, 0);
    // The first "/>" after the attribute closes that element.
    const int end = text.indexOf(at, "/>");
    ASSERT_GT(end, at);
    // Turns the self-closing element into one that holds the entity reference; adding 2 skips the
    // "/>".
    text = text.substring(0, end) + ">&leak;</Text>" + text.substring(end + 2);
    // The document type declaring the entity goes right after the XML declaration, where XML
    // requires it.
    text = text.replace("?>", "?>\n<!DOCTYPE root [<!ENTITY leak SYSTEM \"file://" +
                                  secret.getFullPathName() + "\">]>");
    make("evil.vtsp", text);
    const auto irBefore = processor.getTextParameter(0);
    VelmorPresetMenu menu;
    setUpPresetMenu(menu);
    EXPECT_EQ(menu.loadPreset(&processor, "evil.vtsp"), gt::patch::kNoDocument);
    EXPECT_EQ(menu.getCachedPreset(), nullptr);
    EXPECT_EQ(processor.getTextParameter(0), irBefore);
    // The modified check must refuse the document too, so no cache appears and the label stays
    // unmarked.
    menu.setCurrentRelativePath("evil.vtsp");
    menu.checkModified(&processor);
    EXPECT_EQ(menu.getCachedPreset(), nullptr);
    EXPECT_EQ(menu.getText(), "evil");
}

// ---------------------------------------------------------------------------------------------
// The impulse-response label.

struct IrCase
{
    const char* name;
    juce::String path;
    juce::String text;
    bool white; // a listed response; the rest are grey
    // The path the label reports, always with forward slashes.
    juce::String filePath;
};

TEST_F(MenusTest, ImpulseResponseLabelStates)
{
    make("IRs/cab.wav");
    make("IRs/room.wav");
    make("IRs/notes.txt");
    const auto folder = root.getChildFile("IRs").getFullPathName();
    // No path shows the placeholder. A listed file is white. A missing file, a file not matching
    // the pattern and a Windows drive path are shown grey with their names; a drive path's
    // backslashes are turned into slashes.
    const IrCase cases[] = {
        {"none", "", VelmorIrMenu::kPlaceholder, false, ""},
        {"present", folder + "/room.wav", "room", true, folder + "/room.wav"},
        {"stored on Windows", folder.replaceCharacter('/', '\\') + "\\cab.wav", "cab", true,
         folder + "/cab.wav"},
        {"missing", folder + "/gone.wav", "gone", false, folder + "/gone.wav"},
        {"not matching the wildcard", folder + "/notes.txt", "notes", false, folder + "/notes.txt"},
        {"a Windows drive path", "C:\\IRs\\x.wav", "x", false, "C:/IRs/x.wav"},
    };
    // Each state is drawn where the editor puts the label, over the bottom bar's picture.
    gt::LookAndFeel_VelmorJ5 lnf;
    // The editor's layout row for this label; its parent row names the bar picture the label is
    // drawn over.
    const gt::layout::ControlRow* at = gt::layout::row("irMenu_");
    ASSERT_NE(at, nullptr);
    const juce::Image bar = gt::pictures::get(gt::layout::row(at->parent)->picture);
    ASSERT_TRUE(bar.isValid());
    const juce::Rectangle<int> area(at->bounds.x, at->bounds.y, at->bounds.w, at->bounds.h);
    // The bar's colour just inside the label's left edge, at mid-height, is the background the
    // text must stand out from.
    const juce::Colour slot = bar.getPixelAt(area.getX() + 2, area.getCentreY());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        VelmorIrMenu menu;
        menu.setWildcard("*.wav");
        // Unlike the preset label, this one lists only the given folder.
        EXPECT_FALSE(menu.isRecursive());
        EXPECT_EQ(menu.getCurrentFilePath(), "");
        menu.setCurrentFile(c.path);
        EXPECT_EQ(menu.getText(), c.text);
        EXPECT_EQ(menu.findColour(juce::Label::textColourId) == juce::Colours::white, c.white);
        menu.setLookAndFeel(&lnf);
        menu.setBounds(area);
        juce::Image shot(juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
        {
            juce::Graphics g(shot);
            // The bar is drawn offset by the label's position, so its slot lines up with the image
            // origin under the painted label.
            g.drawImageAt(bar, -area.getX(), -area.getY());
            menu.paintEntireComponent(g, false);
        }
        // Each state, grey or white, must reach a contrast of at least 4.5 against the slot colour
        // somewhere in the image.
        EXPECT_GE(gt::test::strongestContrast(shot, shot.getBounds(), slot), 4.5) << "the text on the bar";
        menu.setLookAndFeel(nullptr);
        EXPECT_EQ(menu.getCurrentFilePath(), c.filePath);
        if (c.white)
        {
            // The listing holds cab.wav and room.wav; notes.txt does not match the pattern.
            EXPECT_EQ(menu.getNumItems(), 2); // the folder's .wav files, flat
        }
    }
}

TEST_F(MenusTest, ImpulseResponseStepping)
{
    make("IRs/a.wav");
    make("IRs/b.wav");
    make("IRs/Sub/c.wav"); // flat: sub-folders are not listed
    VelmorIrMenu menu;
    menu.setWildcard("*.wav");
    // With no file set there is no folder to list, so stepping leaves the path empty.
    menu.selectNext(); // nothing loaded, nothing listed
    EXPECT_EQ(menu.getCurrentFilePath(), "");
    menu.setCurrentFile(root.getChildFile("IRs/b.wav").getFullPathName());
    EXPECT_EQ(textsOf(menu.getLastMenu()), (std::vector<juce::String>{"a.wav", "b.wav"}));
    // From b, the last entry, stepping forward wraps to a.
    menu.selectNext();
    EXPECT_EQ(menu.getCurrentFilePath(), root.getChildFile("IRs/a.wav").getFullPathName());
    menu.selectPrevious();
    EXPECT_EQ(menu.getText(), "b");
}

// ---------------------------------------------------------------------------------------------
// Names too long for their box.

// The two labels' pictures, pixel for pixel.
bool samePicture(juce::Component& a, juce::Component& b)
{
    // Pictures of different sizes differ. Otherwise every pixel is compared, and the first
    // mismatch ends the search.
    const auto x = gt::test::snapshot(a), y = gt::test::snapshot(b);
    if (x.getBounds() != y.getBounds())
        return false;
    for (int j = 0; j < x.getHeight(); ++j)
        for (int i = 0; i < x.getWidth(); ++i)
            if (x.getPixelAt(i, j) != y.getPixelAt(i, j))
                return false;
    return true;
}

// A name cut to fit the box keeps its marker: the preset's "*" for settings that differ from the file,
// the impulse response's reason for not being in use. The label draws exactly that text (the same
// pixels as a plain label holding it), not the whole text that JUCE would cut through the marker.
TEST_F(MenusTest, ACutNameKeepsItsMarker)
{
    // Far wider than the 138-pixel box at 13 points, so it must be cut.
    const juce::String longName = "Marshall JCM800 Lead Channel Cranked For The Solo Part";
    make(longName + ".vtsp");
    make("Short.vtsp");
    make("IRs/" + longName + ".wav");
    struct Case
    {
        const char* what;
        juce::String file;
        bool modified;
        juce::String marker; // the shown text ends in it; empty: the label's own drawing
        // Whether the shown text carries "..." in place of the cut part of the name.
        bool cut;
    };
    // A short name keeps its "*" uncut. A long modified or missing preset is cut and keeps "*". An
    // unmarked long name is left to the label's own drawing. The responses keep their
    // parenthesised reason.
    const Case cases[] = {
        {"short preset, modified", "Short.vtsp", true, "*", false},
        {"long preset, modified", longName + ".vtsp", true, "*", true},
        {"long preset, as saved", longName + ".vtsp", false, "", false},
        {"missing preset (marked)", "Gone " + longName + ".vtsp", false, "*", true},
        {"long response, missing", "IRs/Gone " + longName + ".wav", false, " (missing)", true},
        {"long response, unsupported", "IRs/" + longName + ".wav", false, " (unsupported)", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::unique_ptr<VelmorOptionMenuTree> menu;
        if (c.file.endsWith(".vtsp"))
        {
            auto preset = std::make_unique<VelmorPresetMenu>();
            setUpPresetMenu(*preset);
            preset->setCurrentRelativePath(c.file);
            if (c.modified)
                preset->markModified();
            menu = std::move(preset);
        }
        else
        {
            auto ir = std::make_unique<VelmorIrMenu>();
            ir->setWildcard("*.wav");
            ir->setCurrentFile(root.getChildFile(c.file).getFullPathName());
            // The reason is passed without spaces or parentheses; for example, " (missing)"
            // becomes "missing".
            ir->setLoadProblem(c.marker.trim().removeCharacters("()"));
            menu = std::move(ir);
        }
        // The editor's preset box: 138 x 20 at 13 points.
        menu->setFont(juce::Font(13.0f));
        menu->setBounds(0, 0, 138, 20);
        const auto shown = menu->getShownText();
        const auto font = menu->getLookAndFeel().getLabelFont(*menu);
        // The space for text is the label's bounds minus its border, as the look-and-feel reports
        // it.
        const float width = static_cast<float>(menu->getLookAndFeel()
                                                   .getLabelBorderSize(*menu)
                                                   .subtractedFrom(menu->getLocalBounds())
                                                   .getWidth());
        if (c.marker.isNotEmpty())
        {
            EXPECT_TRUE(shown.endsWith(c.marker)) << shown;
            // Even at JUCE's smallest horizontal squeeze the shown text must not fit the box with
            // room to spare. It is cut no shorter than needed.
            EXPECT_LT(font.getStringWidthFloat(shown) * juce::Font::getDefaultMinimumHorizontalScaleFactor(),
                      width)
                << shown;
        }
        EXPECT_EQ(shown.contains("..."), c.cut) << shown;
        if (c.cut)
        {
            // The part before "..." must be the start of the label's full text, so the cut removes
            // only the name's end.
            EXPECT_TRUE(menu->getText().startsWith(shown.upToFirstOccurrenceOf("...", false, false)))
                << shown;
        }

        juce::Label plain;
        plain.setFont(juce::Font(13.0f));
        plain.setJustificationType(menu->getJustificationType());
        plain.setColour(juce::Label::textColourId, juce::Colours::white);
        // The label is made white like the plain one. For a response problem the plain label is
        // grey, so the label is expected to draw the reason in that grey whatever its text colour.
        menu->setColour(juce::Label::textColourId, juce::Colours::white);
        plain.setBounds(menu->getBounds());
        plain.setText(shown, juce::dontSendNotification);
        if (c.marker.trim().startsWith("("))
            plain.setColour(juce::Label::textColourId, juce::Colour(0xffa0a0a0));
        EXPECT_TRUE(samePicture(*menu, plain)) << "the label draws " << shown;
        if (c.cut)
        {
            // The full text JUCE would cut itself: the label's text, plus the response's reason
            // when the marker begins with a space. The label's picture must differ from it.
            plain.setText(menu->getText() + (c.marker.startsWith(" ") ? c.marker : juce::String()),
                          juce::dontSendNotification);
            EXPECT_FALSE(samePicture(*menu, plain)) << "not the whole text, cut by JUCE";
        }
    }
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Roots whose names are not UTF-8 (a home folder named in Latin-1): JUCE keeps such a path's bytes
// but misreads them in its parent walk, and File::isAChildOf recursed until the stack ran out.

namespace
{
// A file holding exactly these bytes.
juce::File fileFromBytes(const std::string& bytes)
{
    return gt::panels::fileOfBytes(bytes);
}
// The folder as JUCE names it when HOME holds these bytes (the constructor getenv's text meets): the
// bytes kept, or some read as other characters.
juce::File fileAsJuceReads(const std::string& bytes)
{
    // The bytes are read as UTF-8 text, so any bytes that are not valid UTF-8 may turn into other
    // characters in the name.
    return juce::File(juce::String(juce::CharPointer_UTF8(bytes.c_str())));
}
} // namespace

TEST(InsideTheRoot, DecidedOnBytePaths)
{
    struct Case
    {
        const char* path;
        const char* folder;
        bool inside;
    };
    // A trailing separator still names the folder itself. A sibling whose name continues the
    // folder's is outside. "a/.." resolves back inside, and repeated or "." parts are collapsed. A
    // relative path is never inside. Anything below "/" is inside it.
    const Case cases[]{
        {"/h/caf\xe9/p/tone.vtsp", "/h/caf\xe9/p", true},
        {"/h/\xff\xfe/p/a/b.vtsp", "/h/\xff\xfe/p", true},
        {"/h/\xff\xfe/p/../x.vtsp", "/h/\xff\xfe/p", false},
        {"/h/\xff\xfe/p/a/../b.vtsp", "/h/\xff\xfe/p", true},
        {"/h/\xff\xfe/p", "/h/\xff\xfe/p", false},    // the folder itself
        {"/h/\xff\xfe/p/", "/h/\xff\xfe/p", false},   // the same, with a separator
        {"/h/\xff\xfe/px/y", "/h/\xff\xfe/p", false}, // a sibling whose name continues the folder's
        {"/h/\xff\xfd/p/y", "/h/\xff\xfe/p", false},  // another byte
        {"/h/caf\xe9//p/./y", "/h/caf\xe9/p", true},
        {"relative/y", "relative", false},
        {"/y", "/", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gt::panels::liesInside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
}

TEST_F(PresetFilesTest, ARootWhoseNameIsNotUtf8)
{
    int run = 0;
    // Two ways of naming the folder, times three odd names, gives six roots. The number prefixed
    // from run keeps each root distinct.
    for (const auto& make : {fileFromBytes, fileAsJuceReads})
        for (const char* odd : {"caf\xe9", "\xff\xfe", "h\xe9"})
        {
            const auto rootBytes =
                make(root.getFullPathName().toStdString() + "/" + std::to_string(run++) + odd + "/Presets")
                    .getFullPathName()
                    .toStdString();
            SCOPED_TRACE(rootBytes);
            // std::filesystem works on the raw bytes, so the folders are created exactly as named.
            std::filesystem::create_directories(rootBytes + "/Sub");
            {
                juce::XmlElement document("root");
                processor.createPatchXml(document, true);
                std::ofstream(rootBytes + "/Sub/tone.vtsp") << document.toString().toStdString();
            }
            const auto oddRoot = fileFromBytes(rootBytes);
            // The root rebuilt from the bytes must keep them unchanged, or the checks below would
            // test a different folder.
            ASSERT_EQ(oddRoot.getFullPathName().toStdString(), rootBytes);
            VelmorPresetMenu menu;
            menu.setRootFolder(oddRoot.getFullPathName());
            menu.setWildcard("*.vtsp");
            // A path inside the root resolves to its file, even through "Sub/..". Paths climbing
            // out, or absolute paths elsewhere, give the empty File.
            EXPECT_EQ(menu.resolveInsideRoot("Sub/tone.vtsp").getFullPathName().toStdString(),
                      rootBytes + "/Sub/tone.vtsp");
            EXPECT_EQ(menu.resolveInsideRoot("Sub/../Sub/tone.vtsp").getFullPathName().toStdString(),
                      rootBytes + "/Sub/tone.vtsp");
            EXPECT_EQ(menu.resolveInsideRoot("../x.vtsp"), juce::File());
            EXPECT_EQ(menu.resolveInsideRoot("Sub/../../x.vtsp"), juce::File());
            EXPECT_EQ(menu.resolveInsideRoot("/etc/passwd"), juce::File());

            // What the editor's timer runs: the check against the file, then a pick, a save.
            menu.setCurrentRelativePath("Sub/tone.vtsp");
            EXPECT_EQ(menu.getText(), "tone");
            menu.checkModified(&processor);
            EXPECT_EQ(menu.getText(), "tone");
            menu.selectItem(1);
            EXPECT_EQ(menu.getRelativePath(), "Sub/tone.vtsp");
            ASSERT_TRUE(menu.savePreset(&processor, "New/saved.vtsp"));
            EXPECT_TRUE(std::filesystem::is_regular_file(rootBytes + "/New/saved.vtsp"));
            EXPECT_EQ(menu.getRelativePath(), "New/saved.vtsp");
            EXPECT_EQ(menu.getText(), "saved");

            // The save panel's rules over the same folder.
            const auto target = gt::panels::presetSaveTarget(fileFromBytes(rootBytes + "/Sub/lead"),
                                                             fileFromBytes(rootBytes + "/Sub"), oddRoot);
            ASSERT_TRUE(target.has_value());
            EXPECT_EQ(target->getFullPathName().toStdString(), rootBytes + "/Sub/lead.vtsp");
            EXPECT_FALSE(gt::panels::presetSaveTarget(fileFromBytes(rootBytes + "/../x"), oddRoot, oddRoot));
            EXPECT_TRUE(gt::panels::isPresetsFolderOrBelow(fileFromBytes(rootBytes + "/Sub"), oddRoot));
        }
}

// Two instances save the same name one after the other: the file is the last writer's, and the first
// instance's name says that its settings differ from it.
TEST_F(PresetFilesTest, APresetSavedOverByAnotherInstanceIsMarked)
{
    Processor other;
    // The other instance's volume is put on the other side of 0.5, so the two instances' settings
    // surely differ.
    gt::test::setParam(other, gt::param::inputVolume,
                       processor.getParameterValue(gt::param::inputVolume) > 0.5f ? 0.1f : 0.9f);
    VelmorPresetMenu mine, theirs;
    setUpPresetMenu(mine);
    setUpPresetMenu(theirs);
    ASSERT_TRUE(mine.savePreset(&processor, "same.vtsp"));
    EXPECT_EQ(mine.getText(), "same");
    // The file still holds this instance's save, so nothing is marked.
    mine.checkFileChanged(&processor);
    EXPECT_EQ(mine.getText(), "same"); // nothing changed underneath
    ASSERT_TRUE(theirs.savePreset(&other, "same.vtsp"));
    EXPECT_EQ(theirs.getText(), "same");
    // After the other save, this instance's settings differ from the file, so its name is marked.
    mine.checkFileChanged(&processor);
    EXPECT_EQ(mine.getText(), "same*");
    theirs.checkFileChanged(&other);
    EXPECT_EQ(theirs.getText(), "same");

    // A file replaced with the same settings leaves the name unmarked.
    Processor twin;
    // The twin's settings equal the other instance's, so its save replaces the file without
    // changing what it holds, and the check finds nothing to mark.
    gt::test::setParam(twin, gt::param::inputVolume, other.getParameterValue(gt::param::inputVolume));
    VelmorPresetMenu third;
    setUpPresetMenu(third);
    ASSERT_TRUE(third.savePreset(&twin, "same.vtsp"));
    theirs.checkFileChanged(&other);
    EXPECT_EQ(theirs.getText(), "same");
}
