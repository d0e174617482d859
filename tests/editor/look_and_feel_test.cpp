// The look-and-feel's drawing: the level meter's segments, the flat scroll-bar thumb, the tick box,
// the toggle button's disabled text, the go-up arrow's colour, the pop-up background, and spot
// checks of the colour scheme.
#include "editor/controls/LookAndFeel_VelmorJ5.h"
#include "editor/controls/VelmorComboBox.h"
#include "gui_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

TEST_F(LookAndFeel, ColourSpotChecks)
{
    struct Case
    {
        int id;
        juce::uint32 argb;
    };
    const Case cases[]{
        {juce::ComboBox::backgroundColourId, 0xff121011},
        {juce::ComboBox::outlineColourId, 0x73ffffff},     // white at 0.45: alpha byte 115
        {juce::PopupMenu::backgroundColourId, 0xe6232323}, // G2 at 0.9: alpha byte 230
        {juce::PopupMenu::highlightedTextColourId, 0xff232323},
        {juce::Label::textColourId, 0xff121011}, // dark, not white
        {juce::Label::outlineWhenEditingColourId, 0x73121011},
        {juce::ScrollBar::thumbColourId, 0xff353535},
        {juce::TextButton::buttonColourId, 0xffaeaeae},
        {juce::ToggleButton::textColourId, 0x73ffffff},
        {juce::TooltipWindow::backgroundColourId, 0xff232323},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String::toHexString(c.id));
        EXPECT_EQ(lnf_.findColour(c.id).getARGB(), c.argb);
    }
    // Identifiers outside the table keep JUCE's own values.
    juce::LookAndFeel_V3 plain;
    EXPECT_EQ(lnf_.findColour(juce::Slider::thumbColourId), plain.findColour(juce::Slider::thumbColourId));
    EXPECT_EQ(lnf::colourTable().size(), 49u);
}

TEST_F(LookAndFeel, ComboBoxLookOverridesOnlyItsThreeColours)
{
    VelmorComboBox_LookAndFeel combo;
    EXPECT_EQ(combo.findColour(juce::ComboBox::textColourId).getARGB(), 0xffffffffu);
    EXPECT_EQ(combo.findColour(juce::ComboBox::backgroundColourId).getARGB(), 0u);
    EXPECT_EQ(combo.findColour(juce::ComboBox::outlineColourId).getARGB(), 0u);
    EXPECT_EQ(combo.findColour(juce::PopupMenu::backgroundColourId),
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
} // namespace
