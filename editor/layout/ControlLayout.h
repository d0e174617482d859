#pragma once

// The editor's layout as data, in one place: every child component of the editor window (member,
// component name, class, parent, bounds, picture, hidden at start), the microphone pads' geometry per
// microphone and angle, and the captions and scales the background pictures letter around the
// controls. The window places its children from this table, and the picture generator
// (tools/editor_pictures) letters the pictures from the same rows, so a moved control carries its
// label with it. Free of JUCE types on purpose: the generator compiles it too.

#include <array>
#include <span>
#include <string_view>

namespace gt::layout
{
struct Rect
{
    int x = 0, y = 0, w = 0, h = 0;

    constexpr int right() const { return x + w; }
    constexpr int bottom() const { return y + h; }
    constexpr bool operator==(const Rect&) const = default;
};

// The parent name of the editor's own children.
inline constexpr std::string_view kEditor = "editor";

struct ControlRow
{
    int number;                 // row 1..82, also the creation (and stacking) order
    std::string_view member;    // the editor member holding the component
    std::string_view name;      // the component name (equals the member except rows 30, 46, 47)
    std::string_view className; // the component's class
    std::string_view parent;    // the parent's member name, or kEditor
    bool fixedBounds;           // false for the two pads: updateMicPadImage places them
    Rect bounds;                // relative to the parent (all zero when !fixedBounds)
    std::string_view picture;   // picture id (editor/pictures/Pictures.h), empty when none or per state
    int frames;                 // frames (positions for a lever) the control is given, 0 when none
    bool addedHidden;           // added to its parent without being made visible
};

inline constexpr int kNumRows = 82;

// Every row, in creation order.
std::span<const ControlRow> controlTable();

// The row of a member; nullptr for an unknown member.
const ControlRow* row(std::string_view member);

// The row's bounds in editor coordinates (parents' offsets added); the pads' rows give an empty rect.
Rect editorBounds(const ControlRow& r);

// Microphone pads: geometry for one microphone (combo item id 1..7), angle and side.
struct PadGeometry
{
    Rect bounds; // in the editor
    int thumbW, thumbH;
    Rect travel; // the thumb's movement area inside the pad
};

inline constexpr int kNumMicrophones = 7;
inline constexpr int kPadFrames = 33;
inline constexpr int kPadWidth = 296;
inline constexpr int kPadFrameHeight = 256;

// nullptr when the item id is outside 1..7 (the editor then changes nothing).
const PadGeometry* padGeometry(int microphoneItemId, bool angled, bool sideA);

// The speaker cabinet drawn on the background below the amplifier (grille cloth inside a gold frame).
inline constexpr Rect kCabinetPanel{12, 300, 626, 303};

// Where a pad may draw, in the editor: the cabinet's cloth inside its frame. The pad clips its picture
// to it, and the generator fades every frame out above its lower edge, so a microphone never reaches
// the bars or the captions lettered beside them.
inline constexpr Rect kPadDrawingArea{kCabinetPanel.x + 2, kCabinetPanel.y + 2, kCabinetPanel.w - 4,
                                      kCabinetPanel.h - 4};

// The microphone combo box's item texts, item id = index + 1.
std::string_view microphoneName(int microphoneItemId);

// Lettering on the pictures. A caption is placed relative to its anchor row's bounds, so the text
// moves with its control. On the background (which covers the whole editor) any row may anchor a
// caption and the box is in editor coordinates: the bars are too full, so their controls' captions
// sit on the faceplate just outside the bars. On any other picture the anchor's parent shows that
// picture and the box is in the parent's coordinates.
enum class Anchor
{
    above,  // centred over the control, bottom edge `gap` above its top
    below,  // centred under the control, top edge `gap` below its bottom
    left,   // right-aligned, ending `gap` left of the control, vertically centred
    right,  // left-aligned, starting `gap` right of the control, vertically centred
    centre, // centred on the control (for captions drawn inside a strip under its control)
};

enum class CaptionStyle
{
    section, // a section title (INPUT, GATE, ...): warm gold, condensed capitals
    control, // a control's name: cream, condensed capitals
    small,   // a small note (lever positions, scale ends): cream, light
};

struct Caption
{
    std::string_view text;
    std::string_view picture; // the picture id the caption is lettered on
    std::string_view anchor;  // member of the anchor row
    Anchor side;
    int gap;      // pixels between the control's edge and the text box
    int dx, dy;   // extra offset of the text box
    float height; // text height in pixels
    CaptionStyle style;
};

std::span<const Caption> captions();

// The text box of a caption in its picture's coordinates (wide enough for the text at its height; the
// generator fails when the lettered text is wider; the text is aligned inside it by the anchor side).
Rect captionBox(const Caption& c);

// The numbered scales around the amplifier knobs: numbers first..last in steps, swept over the
// knob's 300 degrees, drawn on the background at `radius` pixels from the knob's centre (or in a
// row above it).
struct Scale
{
    std::string_view anchor; // knob member
    int first, last, step;
    float radius;
    float textHeight;
    bool signedNumbers; // print "+5" rather than "5", and negatives with a minus sign (U+2212)
    // Above 0: the numbers stand in a row this many pixels apart, centred `radius` pixels above the
    // knob's centre (first at the left), for a knob whose sides leave no room for them.
    float rowSpacing = 0.0f;
};

std::span<const Scale> scales();

// A knob's pointer sweep: 300 degrees, from -150 (frame 0, lower left) to +150 degrees (last frame,
// lower right), 0 pointing straight up, clockwise positive.
inline constexpr float kKnobSweepDegrees = 300.0f;
inline constexpr float kKnobStartDegrees = -150.0f;

// The lever switches' labelled positions, top (position 0) to bottom.
struct LeverLabels
{
    std::string_view anchor;
    std::array<std::string_view, 3> texts; // unused trailing entries empty
    int count;
};

std::span<const LeverLabels> leverLabels();
} // namespace gt::layout
