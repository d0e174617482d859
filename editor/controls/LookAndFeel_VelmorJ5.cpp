/*
 * Dark look-and-feel for the editor's panels, dialogs and file browsers. The constructor copies
 * one colour table into the look-and-feel, and the drawing overrides read those colours back
 * through findColour, either their own or the component's. The overrides draw a flat scrollbar
 * thumb, a plain tick box, a go-up arrow, a seven-segment level meter and file rows with readable
 * size and date columns. Every popup menu window also gets a watcher that repaints what the menu
 * covered once it hides or is deleted.
 */
#include "editor/controls/LookAndFeel_VelmorJ5.h"

#include <cmath>

namespace gt
{
namespace lnf
{
// Built once, on the first call, as a function-local static; each entry pairs a JUCE colour id
// with one of the palette constants.
const std::vector<ColourEntry>& colourTable()
{
    using namespace juce;
    static const std::vector<ColourEntry> table{
        {ComboBox::backgroundColourId, kG1},
        {ComboBox::textColourId, kW},
        {ComboBox::outlineColourId, kW45},
        {ComboBox::buttonColourId, kW},
        {ComboBox::arrowColourId, kW},
        {ComboBox::focusedOutlineColourId, kW45},
        {PopupMenu::backgroundColourId, kG2.withAlpha(0.9f)},
        {PopupMenu::textColourId, kW},
        {PopupMenu::highlightedBackgroundColourId, kW},
        {PopupMenu::highlightedTextColourId, kG2},
        {DirectoryContentsDisplayComponent::highlightColourId, kW},
        {DirectoryContentsDisplayComponent::highlightedTextColourId, kG2},
        {DirectoryContentsDisplayComponent::textColourId, kW},
        {ListBox::backgroundColourId, kG1},
        {ListBox::textColourId, kW},
        {ListBox::outlineColourId, kW45},
        {TextEditor::backgroundColourId, kG1},
        {TextEditor::textColourId, kW},
        {TextEditor::highlightColourId, kW},
        {TextEditor::highlightedTextColourId, kG2},
        {TextEditor::focusedOutlineColourId, kW45},
        {TextEditor::outlineColourId, kW45},
        {FileBrowserComponent::currentPathBoxArrowColourId, kW},
        {FileBrowserComponent::currentPathBoxBackgroundColourId, kG1},
        {FileBrowserComponent::currentPathBoxTextColourId, kW},
        {FileBrowserComponent::filenameBoxBackgroundColourId, kG1},
        {FileBrowserComponent::filenameBoxTextColourId, kW},
        {Label::textColourId, kG1},
        {Label::backgroundWhenEditingColourId, kW},
        {Label::textWhenEditingColourId, kG1},
        {Label::outlineWhenEditingColourId, kG1.withAlpha(0.45f)},
        {CaretComponent::caretColourId, kW},
        {ScrollBar::thumbColourId, kG3},
        {ScrollBar::trackColourId, kG3},
        {TextButton::buttonColourId, kG4},
        {TextButton::buttonOnColourId, kG4},
        {TextButton::textColourOnId, kG1},
        {TextButton::textColourOffId, kG1},
        {AlertWindow::backgroundColourId, kG2},
        {AlertWindow::textColourId, kW},
        {AlertWindow::outlineColourId, kW45},
        {TooltipWindow::backgroundColourId, kG2},
        {TooltipWindow::textColourId, kW},
        {TooltipWindow::outlineColourId, kW45},
        {BubbleComponent::backgroundColourId, kG2},
        {BubbleComponent::outlineColourId, kW45},
        {ToggleButton::textColourId, kW45},
        {ToggleButton::tickColourId, kW},
        {ToggleButton::tickDisabledColourId, kW45},
    };
    return table;
}

int litMeterSegments(float level) noexcept
{
    // The audio-settings dialog only passes 0..1, but a NaN or a wild level must not light garbage.
    if (!(level > 0.0f))
        return 0;
    // Below-range and NaN levels light nothing, levels above 1 light all 7; 0.3 gives 2.1, so 2
    // segments are lit.
    return juce::roundToInt(juce::jmin(level, 1.0f) * 7.0f);
}
} // namespace lnf

LookAndFeel_VelmorJ5::LookAndFeel_VelmorJ5()
{
    // This is the only place the table is applied, so a changed table reaches only look-and-feels
    // constructed after the change.
    for (const auto& entry : lnf::colourTable())
        setColour(entry.id, entry.colour);
}

LookAndFeel_VelmorJ5::~LookAndFeel_VelmorJ5() = default;

void LookAndFeel_VelmorJ5::drawScrollbar(juce::Graphics& g, juce::ScrollBar& scrollbar, int x, int y,
                                         int width, int height, bool isScrollbarVertical,
                                         int thumbStartPosition, int thumbSize, bool isMouseOver,
                                         bool isMouseDown)
{
    // A flat thumb only: no track, no outline, no rounding.
    if (thumbSize <= 0)
        return;

    // The thumb is a plain rectangle across the whole bar's width (vertical) or height
    // (horizontal); a thumb size of 0 or less draws nothing.
    juce::Path thumb;
    if (isScrollbarVertical)
        thumb.addRectangle(static_cast<float>(x), static_cast<float>(thumbStartPosition),
                           static_cast<float>(width), static_cast<float>(thumbSize));
    else
        thumb.addRectangle(static_cast<float>(thumbStartPosition), static_cast<float>(y),
                           static_cast<float>(thumbSize), static_cast<float>(height));

    // contrasting(0.0f) keeps the table's colour, while hover or press shifts it slightly toward
    // its contrast.
    const auto colour = scrollbar.findColour(juce::ScrollBar::thumbColourId, true)
                            .contrasting((isMouseOver || isMouseDown) ? 0.05f : 0.0f);
    g.setColour(colour);
    g.fillPath(thumb);
}

void LookAndFeel_VelmorJ5::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button,
                                            bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The font is at most 15 and otherwise three quarters of the height: at height 20 the font is
    // 15 and the tick 16.5 wide, at height 12 the font is 9 and the tick 9.9.
    const float fontSize = juce::jmin(15.0f, static_cast<float>(button.getHeight()) * 0.75f);
    const float tickWidth = fontSize * 1.1f;

    drawTickBox(g, button, 4.0f, (static_cast<float>(button.getHeight()) - tickWidth) * 0.5f, tickWidth,
                tickWidth, button.getToggleState(), button.isEnabled(), shouldDrawButtonAsHighlighted,
                shouldDrawButtonAsDown);

    g.setColour(button.findColour(juce::ToggleButton::textColourId));
    g.setFont(fontSize);
    if (!button.isEnabled())
        g.setOpacity(0.5f);

    // The text starts 10 px past the tick box and may wrap to 10 lines within the remaining width.
    g.drawFittedText(
        button.getButtonText(),
        button.getLocalBounds().withTrimmedLeft(juce::roundToInt(tickWidth) + 10).withTrimmedRight(2),
        juce::Justification::centredLeft, 10);
}

void LookAndFeel_VelmorJ5::drawTickBox(juce::Graphics& g, juce::Component& component, float x, float y,
                                       float w, float h, bool ticked, bool isEnabled,
                                       bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The box looks the same whether enabled, highlighted or pressed: only the ticked state
    // changes what is drawn.
    juce::ignoreUnused(isEnabled, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
    const juce::Rectangle<float> box(x, y, w, h);

    g.setColour(component.findColour(juce::ToggleButton::tickDisabledColourId));
    g.drawRoundedRectangle(box, 4.0f, 1.0f);

    if (ticked)
    {
        const auto tick = getTickShape(0.75f);
        const auto area = box.reduced(4.0f, 5.0f);
        // The tick area is the box shrunk by 4 on each side and 5 at top and bottom; a box smaller
        // than 8 x 10 would give a negative size, so it is clamped to 0.
        const juce::Rectangle<float> target(area.getX(), area.getY(), juce::jmax(0.0f, area.getWidth()),
                                            juce::jmax(0.0f, area.getHeight()));
        g.setColour(component.findColour(juce::ToggleButton::tickColourId));
        g.fillPath(tick, tick.getTransformToScaleToFit(target, false));
    }
}

juce::Button* LookAndFeel_VelmorJ5::createFileBrowserGoUpButton()
{
    // A new button handed to the caller, the file browser, which owns it from then on.
    auto* goUp = new juce::DrawableButton("up", juce::DrawableButton::ImageOnButtonBackground);

    juce::Path arrow;
    // An upward arrow drawn in a 100-unit square from (50, 100) to (50, 0); the button scales it
    // to fit.
    arrow.addArrow({50.0f, 100.0f, 50.0f, 0.0f}, 40.0f, 100.0f, 50.0f);

    juce::DrawablePath arrowImage;
    // Our own table's colour, whatever the file browser around the button says.
    arrowImage.setFill(findColour(juce::TextEditor::highlightedTextColourId));
    arrowImage.setPath(arrow);
    goUp->setImages(&arrowImage);
    return goUp;
}

namespace
{
// Watches one menu window for its life; deletes itself with the window.
class ClosedMenuRepainter final : private juce::ComponentListener
{
  public:
    // The object is not kept anywhere: it owns itself and deletes itself in componentBeingDeleted.
    static void watch(juce::Component& menuWindow) { new ClosedMenuRepainter(menuWindow); }

  private:
    explicit ClosedMenuRepainter(juce::Component& menuWindow) { menuWindow.addComponentListener(this); }

    // Each time the window hides, whatever other desktop windows it covered is repainted.
    void componentVisibilityChanged(juce::Component& menuWindow) override
    {
        if (!menuWindow.isVisible())
            repaintBehind(menuWindow);
    }

    // A sub-menu's window is deleted while still showing when its parent menu closes.
    void componentBeingDeleted(juce::Component& menuWindow) override
    {
        if (menuWindow.isVisible())
            repaintBehind(menuWindow);
        menuWindow.removeComponentListener(this);
        delete this;
    }

    // The covered rectangle is in screen coordinates; each other desktop window converts it to its
    // own coordinates and repaints only the part inside its bounds.
    static void repaintBehind(juce::Component& menuWindow)
    {
        const auto covered = menuWindow.getScreenBounds();
        if (covered.isEmpty())
            return;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = desktop.getComponent(i); window != nullptr && window != &menuWindow)
            {
                const auto area =
                    window->getLocalArea(nullptr, covered).getIntersection(window->getLocalBounds());
                if (!area.isEmpty())
                    window->repaint(area);
            }
    }
};
} // namespace

// JUCE's preparation runs first, then a watcher is attached; this runs for each menu window,
// sub-menus included.
void LookAndFeel_VelmorJ5::preparePopupMenuWindow(juce::Component& newWindow)
{
    juce::LookAndFeel_V3::preparePopupMenuWindow(newWindow);
    ClosedMenuRepainter::watch(newWindow);
}

// A filled background with a 1 px border in the menu's text colour at 45 % alpha.
void LookAndFeel_VelmorJ5::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    g.fillAll(findColour(juce::PopupMenu::backgroundColourId));
    g.setColour(findColour(juce::PopupMenu::textColourId).withAlpha(0.45f));
    g.drawRect(0, 0, width, height, 1);
}

void LookAndFeel_VelmorJ5::drawLevelMeter(juce::Graphics& g, int width, int height, float level)
{
    g.setColour(lnf::kG1);
    g.fillRect(0, 0, width, height);
    g.setColour(lnf::kW45);
    g.drawRect(0, 0, width, height, 1);

    // Seven slots share the width minus a 2 px margin on each side; each segment fills 94 % of its
    // slot with 3 % gaps. At width 74 a slot is 10, so segment i starts at 2.3 + 10 i and is 9.4
    // wide. A lit last segment is red.
    constexpr int kSegments = 7;
    const int lit = lnf::litMeterSegments(level);
    const float s = static_cast<float>(width - 4) / static_cast<float>(kSegments);

    for (int i = 0; i < kSegments; ++i)
    {
        if (i < lit)
            g.setColour(i < kSegments - 1 ? lnf::kW : juce::Colours::red);
        else
            g.setColour(juce::Colours::white.withAlpha(0.5f));
        g.fillRect(2.0f + static_cast<float>(i) * s + 0.03f * s, 2.0f, 0.94f * s,
                   static_cast<float>(height) - 4.0f);
    }
}
// JUCE letters a row's size and date columns in a fixed dark grey at half the row's height, which all
// but vanishes on this dark list: the row is drawn without them, and they are lettered in the row's own
// text colour, large enough to read.
void LookAndFeel_VelmorJ5::drawFileBrowserRow(juce::Graphics& g, int width, int height,
                                              const juce::File& file, const juce::String& filename,
                                              juce::Image* icon, const juce::String& fileSizeDescription,
                                              const juce::String& fileTimeDescription, bool isDirectory,
                                              bool isItemSelected, int itemIndex,
                                              juce::DirectoryContentsDisplayComponent& dcc)
{
    // Empty size and time strings make JUCE draw only the icon and name; the two columns are
    // lettered below.
    juce::LookAndFeel_V3::drawFileBrowserRow(g, width, height, file, filename, icon, {}, {}, isDirectory,
                                             isItemSelected, itemIndex, dcc);
    // The same columns as JUCE's row: the name up to 70 % of the width, then size, then date.
    if (width <= 450 || isDirectory)
        return;
    const int id = isItemSelected ? juce::DirectoryContentsDisplayComponent::highlightedTextColourId
                                  : juce::DirectoryContentsDisplayComponent::textColourId;
    // The list's own colour wins when the display is a Component; otherwise this look-and-feel's
    // table colour is used.
    auto* list = dynamic_cast<juce::Component*>(&dcc);
    g.setColour(list != nullptr ? list->findColour(id) : findColour(id));
    g.setFont(static_cast<float>(height) * 0.62f);
    // At width 600 the size sits right-aligned in x 420..472 and the date in x 480..592, each
    // column ending 8 px before the next one.
    const int sizeX = juce::roundToInt(static_cast<float>(width) * 0.7f);
    const int dateX = juce::roundToInt(static_cast<float>(width) * 0.8f);
    g.drawFittedText(fileSizeDescription, sizeX, 0, dateX - sizeX - 8, height,
                     juce::Justification::centredRight, 1);
    g.drawFittedText(fileTimeDescription, dateX, 0, width - 8 - dateX, height,
                     juce::Justification::centredRight, 1);
}
} // namespace gt
