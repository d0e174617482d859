#pragma once
// The program's one dark scheme for everything JUCE draws itself (combo boxes and their pop-up menus,
// the panels' file browsers, text editors, labels, alert windows, tooltips, toggle buttons, the
// standalone program's audio-settings dialog). Most of the editor is drawn from pictures instead.
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace gt
{
namespace lnf
{
// The scheme's base colours.
inline const juce::Colour kG1{18, 16, 17};
inline const juce::Colour kG2{35, 35, 35};
inline const juce::Colour kG3{53, 53, 53};
inline const juce::Colour kG4{174, 174, 174};
inline const juce::Colour kW = juce::Colours::white;
inline const juce::Colour kW45 = juce::Colours::white.withAlpha(0.45f);

// One entry of the colour table: a JUCE colour identifier and the colour it is given.
struct ColourEntry
{
    int id;
    juce::Colour colour;
};

// The colour table in the order the look-and-feel sets it.
const std::vector<ColourEntry>& colourTable();

// Segments of the level meter lit by a level of 0..1 (seven in all; ties round to even).
int litMeterSegments(float level) noexcept;
} // namespace lnf

class LookAndFeel_VelmorJ5 : public juce::LookAndFeel_V3
{
  public:
    LookAndFeel_VelmorJ5();
    ~LookAndFeel_VelmorJ5() override;

    void drawScrollbar(juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                       bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                       bool isMouseDown) override;
    void drawToggleButton(juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                          bool shouldDrawButtonAsDown) override;
    void drawTickBox(juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                     bool isEnabled, bool shouldDrawButtonAsHighlighted,
                     bool shouldDrawButtonAsDown) override;
    juce::Button* createFileBrowserGoUpButton() override;
    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    // Every pop-up menu window drawn in this look (the editor's menus, its combo boxes' lists, the
    // program's menu bar) repaints, once it is hidden or deleted, what it covered in the program's
    // windows: an X server's expose for that area was seen to come late or not at all, leaving the
    // closed menu's picture on the editor for seconds.
    void preparePopupMenuWindow(juce::Component& newWindow) override;
    void drawFileBrowserRow(juce::Graphics&, int width, int height, const juce::File& file,
                            const juce::String& filename, juce::Image* icon,
                            const juce::String& fileSizeDescription, const juce::String& fileTimeDescription,
                            bool isDirectory, bool isItemSelected, int itemIndex,
                            juce::DirectoryContentsDisplayComponent& dcc) override;
    void drawLevelMeter(juce::Graphics&, int width, int height, float level) override;

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LookAndFeel_VelmorJ5)
};
} // namespace gt
