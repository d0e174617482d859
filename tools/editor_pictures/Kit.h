#pragma once

// Shared drawing kit of the picture generator: palette, fonts (loaded from Debian's font packages by
// file path, so every machine draws the same letters) and the drawing helpers the pictures share.

#include "editor/layout/ControlLayout.h"
#include "editor/pictures/PictureCatalogue.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace gt::pictures::art
{
namespace colours
{
inline const juce::Colour plate{0xff1c1916}; // faceplate, warm near-black
inline const juce::Colour plateLight{0xff2a2621};
inline const juce::Colour plateDark{0xff100e0c};
inline const juce::Colour gold{0xffd6ae62}; // section lettering, trims
inline const juce::Colour goldDark{0xff8a6a32};
inline const juce::Colour cream{0xffeee2c4}; // control lettering, pointers
inline const juce::Colour creamDim{0xff9c937f};
inline const juce::Colour red{0xffd8281c};
inline const juce::Colour redGlow{0xffff5a3c};
inline const juce::Colour amber{0xffffb040};
inline const juce::Colour green{0xff7ccf4a};
inline const juce::Colour chrome{0xffc9c6c0};
inline const juce::Colour panelGrey{0xffb9b5ad}; // dialog panels (dark text on light grey)
inline const juce::Colour ink{0xff121011};
} // namespace colours

// Font files, all from Debian packages listed in deps/debian-packages.txt.
class Fonts
{
  public:
    Fonts(); // throws std::runtime_error when a font file is missing

    juce::Font caption(float height) const; // condensed capitals (Bebas Neue Bold)
    juce::Font word(float height) const;    // geometric bold (League Spartan Bold)
    juce::Font script(float height) const;  // the logo's italic serif (EB Garamond 12 Italic)
    juce::Font serif(float height) const;   // EB Garamond 12 Regular
    juce::Font small(float height) const;   // tiny numbers (DejaVu Sans Bold)

  private:
    juce::Typeface::Ptr bebas_, spartan_, garamondItalic_, garamond_, dejavu_;
};

// A filmstrip: `frames` frames of width x (height / frames); `draw` paints frame k into (0, 0, w, fh).
juce::Image
filmstrip(const PictureSize& picture,
          const std::function<void(juce::Graphics&, int frame, juce::Rectangle<float> area)>& draw);

// A deterministic noise generator (the same pictures on every run).
class Noise
{
  public:
    explicit Noise(juce::uint32 seed) : state_(seed) {}
    float next(); // 0..1

  private:
    juce::uint32 state_;
};

// Faceplate fill with a fine brushed texture.
void faceplate(juce::Graphics& g, juce::Rectangle<int> area, juce::uint32 seed, juce::Colour base);

// Knob pointer angle (radians, 0 up, clockwise) for frame k of n.
float knobAngle(int frame, int frames);

enum class KnobStyle
{
    amp,    // black knurled skirt, gold cap, cream pointer
    volume, // chrome-rimmed black knob
    small,  // small black knob with cream line
};

void drawKnob(juce::Graphics& g, juce::Rectangle<float> area, float angle, KnobStyle style);

// The diameter of the knob drawn in a frame `boxWidth` wide: the bars' knobs are drawn a little inside
// their frames, so the scale ticks around them fit between the bar's edges.
float knobFaceDiameter(std::string_view picture, float boxWidth);

// Text helpers. Every text they draw is read by the text audit (TextAudit.cpp) unless drawn inside a
// Decoration scope.
void text(juce::Graphics& g, const juce::Font& f, juce::Colour c, std::string_view s,
          juce::Rectangle<float> box, juce::Justification j);
// Letter-spaced capitals.
void spaced(juce::Graphics& g, const juce::Font& f, juce::Colour c, std::string_view s,
            juce::Rectangle<float> box, juce::Justification j, float extraKerning);

// The text audit's hooks. A picture is drawn in one of four passes: drawn (plainly), recorded (every
// text noted, in drawing order: its string, font, the smallest cap height allowed for it and whether it
// is a scale mark), leftOut
// (every audited text left out: what lies behind the texts) and areas (every audited text replaced by
// an opaque rectangle over the pixels its letters can touch, in textAreaColour(index): which text
// each pixel belongs to).
struct TextRecord
{
    std::string text;
    juce::Font font;
    float minCapPx;
    bool scaleMark; // drawn while a ScaleMark lived
};
enum class TextPass
{
    drawn,
    recorded,
    leftOut,
    areas,
};
void setTextPass(TextPass pass); // also restarts the count of texts and drops the records
TextPass textPass();
std::vector<TextRecord> takeTextRecords();
juce::Colour textAreaColour(int index);

// Texts drawn while a Decoration lives are not read (a caption's shadow, an engraving's highlight).
class Decoration
{
  public:
    Decoration();
    ~Decoration();
    Decoration(const Decoration&) = delete;
    Decoration& operator=(const Decoration&) = delete;
};

// Texts drawn while a ScaleMark lives are the numbers of a knob scale: besides their height and
// contrast, each of their characters must be drawn as a mark of its own (digits that run together read
// as one) and a leading sign must read as one (a plus or minus, not a dot).
class ScaleMark
{
  public:
    ScaleMark();
    ~ScaleMark();
    ScaleMark(const ScaleMark&) = delete;
    ScaleMark& operator=(const ScaleMark&) = delete;
};

inline constexpr float kMinCapPx = 7.0f;
inline constexpr double kMinContrast = 4.5;

// The text audit of one picture drawn in the recorded pass: the picture drawn twice more (without its
// texts, and with their areas) tells for every recorded text its pixels and what lies behind them.
// Returns one line per text whose caps are lower than allowed (in its font, and as its strokes were
// drawn in the picture), which is not visible, or whose contrast against what lies behind it is below
// kMinContrast; and per scale mark whose characters run together or whose sign does not read as one.
std::vector<std::string> auditTexts(const PictureSize& picture, const Fonts& fonts, const juce::Image& drawn,
                                    const std::vector<TextRecord>& texts);

// A slotted screw head.
void screw(juce::Graphics& g, juce::Point<float> c, float r);

// A rounded push button body (frame 1 pressed or lit).
void buttonBody(juce::Graphics& g, juce::Rectangle<float> r, bool on, float corner);

// Draws one picture of the catalogue; an empty image when the generator has no drawing for its id.
juce::Image draw(const PictureSize& picture, const Fonts& fonts);

// Groups (Art*.cpp).
juce::Image drawFace(const PictureSize& picture, const Fonts& fonts);    // background, bars, strips, label
juce::Image drawControl(const PictureSize& picture, const Fonts& fonts); // knobs, switches, buttons, lights
juce::Image drawPanel(const PictureSize& picture, const Fonts& fonts); // dialogs, titles, icons, program icon
juce::Image drawPad(const PictureSize& picture, const Fonts& fonts);   // microphone pads
} // namespace gt::pictures::art
