// The look-and-feel's drawing: the level meter's segments, the flat scroll-bar thumb, the tick box,
// the toggle button's disabled text, the go-up arrow's colour, the pop-up background, and the
// colour scheme's contrast between each text and its background.
#include "editor/controls/LookAndFeel_VelmorJ5.h"
#include "editor/controls/VelmorComboBox.h"
#include "editor/layout/ControlLayout.h"
#include "editor/pictures/Pictures.h"
#include "editor_fixture.h"
#include "gui_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <limits>
#include <set>

namespace
{
using namespace gt;

class LookAndFeel : public gt::test::GuiTest
{
  protected:
    LookAndFeel_VelmorJ5 lnf_;
};

juce::Image blank(int w, int h)
{
    return juce::Image(juce::Image::ARGB, w, h, true);
}

// Every colour of the scheme is in force, and none is listed twice (a later entry would silently
// override an earlier one).
TEST_F(LookAndFeel, EveryColourOfTheSchemeIsSetOnce)
{
    std::set<int> ids;
    for (const auto& entry : lnf::colourTable())
    {
        SCOPED_TRACE(juce::String::toHexString(entry.id));
        EXPECT_TRUE(ids.insert(entry.id).second) << "listed twice";
        EXPECT_TRUE(lnf_.isColourSpecified(entry.id));
        EXPECT_EQ(lnf_.findColour(entry.id), entry.colour);
    }
}

// The colour of what JUCE draws on top of a colour over the darkest and the lightest thing that
// may lie behind a translucent background (the editor's black, a panel's light plate).
juce::Colour over(juce::Colour back, juce::Colour top)
{
    return back.overlaidWith(top);
}

double worstContrast(juce::Colour text, juce::Colour background)
{
    double worst = 100.0;
    for (const juce::Colour behind : {juce::Colours::black, juce::Colours::white})
    {
        const juce::Colour b = over(behind, background);
        worst = std::min(worst, gt::test::contrastRatio(gt::test::relativeLuminance(over(b, text)),
                                                        gt::test::relativeLuminance(b)));
    }
    return worst;
}

// Each text colour of the scheme against the background JUCE draws it on: at least 4.5:1 for text,
// 3:1 for the graphical parts that must be seen (outlines of fields, arrows, the caret, ticks).
TEST_F(LookAndFeel, TextsAndMarksStandOutFromTheirBackgrounds)
{
    using juce::ComboBox, juce::PopupMenu, juce::ListBox, juce::TextEditor, juce::Label, juce::AlertWindow,
        juce::TooltipWindow, juce::FileBrowserComponent;
    using Dcd = juce::DirectoryContentsDisplayComponent;
    struct Pair
    {
        const char* what;
        int fore, back;
        double minimum;
    };
    const Pair pairs[]{
        {"combo box text", ComboBox::textColourId, ComboBox::backgroundColourId, 4.5},
        {"combo box arrow", ComboBox::arrowColourId, ComboBox::backgroundColourId, 3.0},
        {"menu item", PopupMenu::textColourId, PopupMenu::backgroundColourId, 4.5},
        {"highlighted menu item", PopupMenu::highlightedTextColourId,
         PopupMenu::highlightedBackgroundColourId, 4.5},
        {"file list row", Dcd::textColourId, ListBox::backgroundColourId, 4.5},
        {"selected file list row", Dcd::highlightedTextColourId, Dcd::highlightColourId, 4.5},
        {"list text", ListBox::textColourId, ListBox::backgroundColourId, 4.5},
        {"text field", TextEditor::textColourId, TextEditor::backgroundColourId, 4.5},
        {"selected text", TextEditor::highlightedTextColourId, TextEditor::highlightColourId, 4.5},
        {"caret", juce::CaretComponent::caretColourId, TextEditor::backgroundColourId, 3.0},
        {"text field outline", TextEditor::outlineColourId, TextEditor::backgroundColourId, 3.0},
        {"label being edited", Label::textWhenEditingColourId, Label::backgroundWhenEditingColourId, 4.5},
        {"path box text", FileBrowserComponent::currentPathBoxTextColourId,
         FileBrowserComponent::currentPathBoxBackgroundColourId, 4.5},
        {"path box arrow", FileBrowserComponent::currentPathBoxArrowColourId,
         FileBrowserComponent::currentPathBoxBackgroundColourId, 3.0},
        {"file name box", FileBrowserComponent::filenameBoxTextColourId,
         FileBrowserComponent::filenameBoxBackgroundColourId, 4.5},
        {"alert text", AlertWindow::textColourId, AlertWindow::backgroundColourId, 4.5},
        {"tooltip", TooltipWindow::textColourId, TooltipWindow::backgroundColourId, 4.5},
    };
    for (const Pair& p : pairs)
    {
        SCOPED_TRACE(p.what);
        EXPECT_GE(worstContrast(lnf_.findColour(p.fore), lnf_.findColour(p.back)), p.minimum);
    }
}

// A menu drawn in this look is readable as drawn: the strokes of a plain and of a highlighted item's
// text stand out from the item's background by at least 4.5:1, over a black and over a white editor.
TEST_F(LookAndFeel, MenuItemsAreReadableAsDrawn)
{
    const int w = 200, h = 22;
    for (const juce::Colour behind : {juce::Colours::black, juce::Colours::white})
        for (bool highlighted : {false, true})
        {
            SCOPED_TRACE(highlighted ? "highlighted" : "plain");
            juce::Image image(juce::Image::RGB, w, h, false);
            {
                juce::Graphics g(image);
                g.fillAll(behind);
                lnf_.drawPopupMenuBackground(g, w, h);
                lnf_.drawPopupMenuItem(g, {0, 0, w, h}, false, true, highlighted, false, false,
                                       "4x12 Greenback", {}, nullptr, nullptr);
            }
            // The item's own background: a pixel at the item's right end, where no text reaches.
            const juce::Colour back = image.getPixelAt(w - 3, h / 2);
            EXPECT_GE(gt::test::strongestContrast(image, {0, 0, w / 2, h}, back), 4.5);
        }
}

// A combo box of the window draws neither a background nor an outline: the strip picture it lies
// on shows through unchanged (its text is checked by EditorMenus.EveryMenuTextOnTheWindowIsReadable),
// and its list opens in the look of the other menus.
TEST_F(LookAndFeel, ComboBoxLetsItsStripShowThroughAndListsLikeTheOtherMenus)
{
    VelmorComboBox box("cabTypeMenuA_");
    box.setBounds(0, 0, 207, 18);
    const juce::Image strip = gt::pictures::get("strip_menu");
    ASSERT_TRUE(strip.isValid());
    juce::Image drawn = strip.createCopy();
    {
        juce::Graphics g(drawn);
        g.setOrigin(0, 1);
        box.getOwnLookAndFeel().drawComboBox(g, 207, 18, false, 0, 0, 0, 0, box);
    }
    int changed = 0;
    for (int y = 0; y < strip.getHeight(); ++y)
        for (int x = 0; x < strip.getWidth(); ++x)
            changed += drawn.getPixelAt(x, y) != strip.getPixelAt(x, y) ? 1 : 0;
    EXPECT_EQ(changed, 0) << "pixels of the strip covered";
    EXPECT_EQ(box.getOwnLookAndFeel().findColour(juce::PopupMenu::backgroundColourId),
              lnf_.findColour(juce::PopupMenu::backgroundColourId));
}

// The colour in the middle of meter segment i (width 81: s = 11).
juce::Colour segmentColour(const juce::Image& image, int i)
{
    const float s = (81.0f - 4.0f) / 7.0f;
    return image.getPixelAt(static_cast<int>(2.0f + (static_cast<float>(i) + 0.5f) * s), 8);
}

TEST_F(LookAndFeel, LevelMeterLightsRoundedSegmentsLastOneRed)
{
    struct Case
    {
        float level;
        int lit;
    };
    const Case cases[]{{1.0f, 7},  {0.5f, 4},  {0.07f, 0},
                       {0.0f, 0},  {0.3f, 2},  {0.93f, 7},
                       {0.92f, 6}, {-1.0f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    const auto unlit =
        juce::Colours::black.overlaidWith(lnf::kG1).overlaidWith(juce::Colours::white.withAlpha(0.5f));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(lnf::litMeterSegments(c.level), c.lit);
        auto image = juce::Image(juce::Image::RGB, 81, 16, true);
        {
            juce::Graphics g(image);
            lnf_.drawLevelMeter(g, 81, 16, c.level);
        }
        for (int i = 0; i < 7; ++i)
        {
            SCOPED_TRACE(i);
            const auto colour = segmentColour(image, i);
            if (i < c.lit)
                EXPECT_EQ(colour.getARGB(), (i == 6 ? juce::Colours::red : juce::Colours::white).getARGB());
            else
                EXPECT_LE(std::abs(int(colour.getRed()) - int(unlit.getRed())), 1);
        }
        // Between segments and at the frame: the dark ground and the translucent outline.
        EXPECT_EQ(image.getPixelAt(2, 1), lnf::kG1);
        EXPECT_NE(image.getPixelAt(0, 8), lnf::kG1);
    }
}

TEST_F(LookAndFeel, ScrollBarDrawsAFlatThumbOrNothing)
{
    juce::ScrollBar bar(true);
    bar.setLookAndFeel(&lnf_);
    auto none = blank(12, 100);
    {
        juce::Graphics g(none);
        lnf_.drawScrollbar(g, bar, 0, 0, 12, 100, true, 20, 0, true, true);
    }
    EXPECT_TRUE(gt::test::isBlank(none));

    auto thumb = blank(12, 100);
    {
        juce::Graphics g(thumb);
        lnf_.drawScrollbar(g, bar, 0, 0, 12, 100, true, 20, 30, false, false);
    }
    // The whole thumb rectangle, corners included (no indent, no rounding), and nothing else.
    for (auto [x, y] : {std::pair{0, 20}, {10, 20}, {0, 49}, {10, 49}, {6, 35}})
        EXPECT_EQ(thumb.getPixelAt(x, y), lnf::kG3) << x << "," << y;
    EXPECT_EQ(thumb.getPixelAt(6, 19).getAlpha(), 0);
    EXPECT_EQ(thumb.getPixelAt(6, 50).getAlpha(), 0);

    auto hover = blank(100, 12);
    {
        juce::Graphics g(hover);
        lnf_.drawScrollbar(g, bar, 0, 0, 100, 12, false, 10, 30, true, false);
    }
    EXPECT_EQ(hover.getPixelAt(10, 0), lnf::kG3.contrasting(0.05f));
    EXPECT_NE(hover.getPixelAt(10, 0), lnf::kG3);
    EXPECT_EQ(hover.getPixelAt(9, 6).getAlpha(), 0);
    bar.setLookAndFeel(nullptr);
}

TEST_F(LookAndFeel, DisabledToggleDrawsItsTextAtHalfOpacity)
{
    juce::ToggleButton button("Lock Input Channel");
    button.setLookAndFeel(&lnf_);
    button.setBounds(0, 0, 200, 20);
    button.setColour(juce::ToggleButton::textColourId, juce::Colours::white);
    auto brightestText = [&]
    {
        auto image = button.createComponentSnapshot(button.getLocalBounds(), true, 1.0f);
        int best = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 40; x < 200; ++x) // right of the tick box and its 10-pixel gap
                best = juce::jmax(best, static_cast<int>(image.getPixelAt(x, y).getAlpha()));
        return best;
    };
    const int enabled = brightestText();
    button.setEnabled(false);
    const int disabled = brightestText();
    EXPECT_GT(enabled, 200);
    EXPECT_NEAR(disabled, enabled / 2, 3);
    button.setLookAndFeel(nullptr);
}

TEST_F(LookAndFeel, TickBoxOutlineAndTick)
{
    juce::ToggleButton button;
    auto off = blank(30, 30), on = blank(30, 30);
    {
        juce::Graphics g(off);
        lnf_.drawTickBox(g, button, 2.0f, 2.0f, 24.0f, 24.0f, false, true, false, false);
    }
    {
        juce::Graphics g(on);
        lnf_.drawTickBox(g, button, 2.0f, 2.0f, 24.0f, 24.0f, true, true, false, false);
    }
    EXPECT_GT(off.getPixelAt(14, 2).getAlpha(), 0);  // the outline
    EXPECT_EQ(off.getPixelAt(14, 14).getAlpha(), 0); // empty inside
    int tickPixels = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
        {
            const bool inside = x >= 6 && x < 22 && y >= 7 && y < 21;
            if (on.getPixelAt(x, y) != off.getPixelAt(x, y))
            {
                EXPECT_TRUE(inside) << x << "," << y; // the tick stays inside the reduced box
                ++tickPixels;
            }
        }
    EXPECT_GT(tickPixels, 20);
}

TEST_F(LookAndFeel, GoUpArrowTakesItsColourFromTheScheme)
{
    std::unique_ptr<juce::Button> button(lnf_.createFileBrowserGoUpButton());
    auto* drawable = dynamic_cast<juce::DrawableButton*>(button.get());
    ASSERT_NE(drawable, nullptr);
    EXPECT_EQ(drawable->getName(), "up");
    EXPECT_EQ(drawable->getStyle(), juce::DrawableButton::ImageOnButtonBackground);
    auto* path = dynamic_cast<juce::DrawablePath*>(drawable->getNormalImage());
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->getFill().colour, lnf::kG2);
    const auto bounds = path->getPath().getBounds();
    EXPECT_FLOAT_EQ(bounds.getHeight(), 100.0f);
    EXPECT_FLOAT_EQ(bounds.getWidth(), 100.0f);
}

TEST_F(LookAndFeel, PopupBackgroundIsFilledAndOutlined)
{
    auto image = juce::Image(juce::Image::RGB, 50, 40, true);
    {
        juce::Graphics g(image);
        lnf_.drawPopupMenuBackground(g, 50, 40);
    }
    const auto fill = juce::Colours::black.overlaidWith(lnf::kG2.withAlpha(0.9f));
    const auto edge = fill.overlaidWith(juce::Colours::white.withAlpha(0.45f));
    EXPECT_EQ(image.getPixelAt(25, 20), fill);
    EXPECT_EQ(image.getPixelAt(0, 20), edge);
    EXPECT_EQ(image.getPixelAt(49, 39), edge);
}
// A file browser row's size and date columns are as readable as its name: a contrast of at least 4.5:1
// against the list behind them, in the unselected and the selected row.
TEST_F(LookAndFeel, FileBrowserSizeAndDateColumnsAreReadable)
{
    juce::TimeSliceThread thread("file list");
    juce::DirectoryContentsList contents(nullptr, thread);
    juce::FileListComponent list(contents);
    list.setLookAndFeel(&lnf_);
    for (bool selected : {false, true})
    {
        SCOPED_TRACE(selected ? "selected" : "unselected");
        const int w = 600, h = 22;
        const juce::Colour back =
            selected ? list.findColour(juce::DirectoryContentsDisplayComponent::highlightColourId)
                     : list.findColour(juce::ListBox::backgroundColourId);
        juce::Image row(juce::Image::RGB, w, h, false);
        {
            juce::Graphics g(row);
            g.fillAll(back);
            lnf_.drawFileBrowserRow(g, w, h, juce::File(), "Crunch.vtsp", nullptr, "2.5 KB",
                                    "15 Dec 2026 06:00", false, selected, 0, list);
        }
        // The size column (70..80 % of the width) and the date column (80 % to the end): the pixel
        // farthest from the background in each is a stroke of its text.
        for (auto [from, to] : {std::pair{w * 7 / 10, w * 8 / 10}, std::pair{w * 8 / 10, w}})
        {
            const double best = gt::test::strongestContrast(row, {from, 0, to - from, h}, back);
            EXPECT_GE(best, 4.5) << "columns " << from << ".." << to;
        }
    }
    list.setLookAndFeel(nullptr);
}

// The editor's menus as the window shows them: the text of every combo box and menu of the window
// (cabinet, microphone, input channel, oversampling, preset, impulse response) stands out from the
// strip or bar it is drawn on by at least 4.5:1.
class EditorMenus : public gt::test::EditorTest
{
};

TEST_F(EditorMenus, EveryMenuTextOnTheWindowIsReadable)
{
    auto& editor = makeEditor();
    tick(2);
    const juce::Image window = editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f);
    int checked = 0;
    for (const gt::layout::ControlRow& row : gt::layout::controlTable())
    {
        juce::Component& c = control(row.member);
        juce::String text;
        if (auto* combo = dynamic_cast<juce::ComboBox*>(&c))
            text = combo->getText();
        else if (auto* label = dynamic_cast<juce::Label*>(&c))
            text = label->getText();
        else
            continue;
        if (text.isEmpty() || !c.isVisible() || !c.getParentComponent()->isVisible())
            continue;
        SCOPED_TRACE(std::string(row.member) + ": " + text.toStdString());
        const juce::Rectangle<int> area = editor.getLocalArea(&c, c.getLocalBounds());
        // The plate: the median brightness of the area (the text covers far less than half of it).
        std::vector<std::pair<double, juce::Colour>> pixels;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto colour = window.getPixelAt(x, y);
                pixels.emplace_back(gt::test::relativeLuminance(colour), colour);
            }
        std::nth_element(pixels.begin(), pixels.begin() + static_cast<long>(pixels.size() / 2), pixels.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        const juce::Colour plate = pixels[pixels.size() / 2].second;
        EXPECT_GE(gt::test::strongestContrast(window, area, plate), 4.5);
        ++checked;
    }
    EXPECT_GE(checked, 6);
}
} // namespace
