/*
 * Shared drawing kit for the picture generators: font loading, filmstrip framing, a repeatable
 * noise source, brushed faceplates, knobs, screws and button bodies, plus draw(), which routes a
 * picture id to its generator. Every text goes through text(), which reads one process-wide audit
 * state. setTextPass selects whether counted texts are drawn, recorded, left out or replaced by
 * coloured blocks, and resets the counter so each pass numbers texts from zero in call order.
 * Decoration and ScaleMark objects change that state only while they exist, and takeTextRecords
 * hands over what a recorded pass collected.
 */
#include "Kit.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace gt::pictures::art
{
namespace
{
// Fails loudly instead of falling back to a default face, so a picture is never rendered with the
// wrong letters. A file that is missing and a file that is empty both give the "missing" error,
// and bytes the typeface loader rejects (a null pointer) give the "unreadable" one.
juce::Typeface::Ptr load(const char* path)
{
    juce::MemoryBlock data;
    if (!juce::File(path).loadFileAsData(data) || data.getSize() == 0)
        throw std::runtime_error(std::string("font file missing: ") + path +
                                 " (install the packages of deps/debian-packages.txt: scripts/setup.sh)");
    auto tf = juce::Typeface::createSystemTypefaceFor(data.getData(), data.getSize());
    if (tf == nullptr)
        throw std::runtime_error(std::string("font file unreadable: ") + path);
    return tf;
}

// Each call builds a fresh Font from the shared typeface, so setting the height here never changes
// another caller's font.
juce::Font font(const juce::Typeface::Ptr& tf, float height)
{
    juce::Font f(tf);
    f.setHeight(height);
    return f;
}
} // namespace

// All five faces load in the initialiser list. Any failure throws out of the constructor, so a
// Fonts object that exists has every face loaded.
Fonts::Fonts()
    : bebas_(load("/usr/share/fonts/opentype/bebas-neue/BebasNeue-Bold.otf")),
      spartan_(load("/usr/share/fonts/opentype/league-spartan/LeagueSpartan-Bold.otf")),
      garamondItalic_(load("/usr/share/fonts/opentype/ebgaramond/EBGaramond12-Italic.otf")),
      garamond_(load("/usr/share/fonts/opentype/ebgaramond/EBGaramond12-Regular.otf")),
      dejavu_(load("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"))
{
}

juce::Font Fonts::caption(float h) const
{
    return font(bebas_, h);
}
juce::Font Fonts::word(float h) const
{
    return font(spartan_, h);
}
juce::Font Fonts::script(float h) const
{
    return font(garamondItalic_, h);
}
juce::Font Fonts::serif(float h) const
{
    return font(garamond_, h);
}
juce::Font Fonts::small(float h) const
{
    return font(dejavu_, h);
}

// Stacks picture.frames frames top to bottom, frame k occupying rows k*fh to k*fh+fh, and the
// callback always draws in local coordinates with its own origin at 0,0.
juce::Image filmstrip(const PictureSize& picture,
                      const std::function<void(juce::Graphics&, int, juce::Rectangle<float>)>& draw)
{
    juce::Image img(juce::Image::ARGB, picture.width, picture.height, true);
    const int fh = picture.frameHeight();
    juce::Graphics g(img);
    for (int k = 0; k < picture.frames; ++k)
    {
        // The saved state is restored at the end of each iteration. Without it setOrigin, which is
        // relative, would pile up offsets, and the clip of frame 1 would intersect that of frame 0
        // and come out empty.
        juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(0, k * fh, picture.width, fh);
        g.setOrigin(0, k * fh);
        draw(g, k,
             juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(picture.width), static_cast<float>(fh)));
    }
    return img;
}

float Noise::next()
{
    // A linear congruential step on a 32-bit unsigned value, so wraparound is defined. The same
    // seed always yields the same sequence, which keeps every texture identical from run to run.
    state_ = state_ * 1664525u + 1013904223u;
    // Keeps the top 24 bits of the state, giving a value in [0, 1). The largest is (2^24 - 1) /
    // 2^24, just below 1.
    return static_cast<float>(state_ >> 8) / static_cast<float>(1u << 24);
}

void faceplate(juce::Graphics& g, juce::Rectangle<int> area, juce::uint32 seed, juce::Colour base)
{
    g.setColour(base);
    g.fillRect(area);
    // Brushed texture: faint horizontal streaks of random length and brightness.
    Noise n(seed);
    // One streak per 40 square pixels, e.g. a 460 by 380 area gets 4370 streaks. An area with no
    // width or height draws none.
    const int count = area.getWidth() * area.getHeight() / 40;
    for (int i = 0; i < count; ++i)
    {
        // Each streak draws five values from n in a fixed order. Reordering or adding a next()
        // call changes the whole pattern.
        const float x = static_cast<float>(area.getX()) + n.next() * static_cast<float>(area.getWidth());
        const float y =
            static_cast<float>(area.getY()) + std::floor(n.next() * static_cast<float>(area.getHeight()));
        const float len = 4.0f + n.next() * 26.0f;
        const bool light = n.next() > 0.5f;
        g.setColour(
            (light ? juce::Colours::white : juce::Colours::black).withAlpha(0.025f + 0.03f * n.next()));
        g.fillRect(x, y, len, 1.0f);
    }
}

// Spreads the frames evenly from the start angle to start plus sweep, both ends included. With 101
// frames, frame 50 gives t = 0.5. A single-frame strip always gets the start angle, which avoids
// dividing by zero.
float knobAngle(int frame, int frames)
{
    const float t = frames > 1 ? static_cast<float>(frame) / static_cast<float>(frames - 1) : 0.0f;
    return juce::degreesToRadians(layout::kKnobStartDegrees + layout::kKnobSweepDegrees * t);
}

// Angle 0 points straight up and grows clockwise, because pointAt uses sin for x and minus cos for
// y. The knob fits the smaller side of area, centred, and the 0.5 px taken off the radius keeps
// the edge inside the box.
void drawKnob(juce::Graphics& g, juce::Rectangle<float> area, float angle, KnobStyle style)
{
    const float size = std::min(area.getWidth(), area.getHeight());
    const auto c = area.getCentre();
    const float r = size * 0.5f - 0.5f;
    const auto pointAt = [&](float radius)
    { return juce::Point<float>(c.x + radius * std::sin(angle), c.y - radius * std::cos(angle)); };

    // Drop shadow.
    g.setColour(juce::Colours::black.withAlpha(0.55f));
    g.fillEllipse(c.x - r + 0.8f, c.y - r + 1.4f, 2 * r, 2 * r);

    // E.g. a 120 px box gives r = 59.5 and u of about 3.3, so ridges and pointer thicken. Any knob
    // with r up to 18 keeps u = 1.
    const float u = std::max(1.0f, r / 18.0f); // line widths grow with large knobs (the program icon)
    if (style == KnobStyle::amp)
    {
        // Knurled black skirt: ridges rotate with the knob.
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xff3a3633), c.x, c.y - r,
                                               juce::Colour(0xff0b0a09), c.x, c.y + r, false));
        g.fillEllipse(c.x - r, c.y - r, 2 * r, 2 * r);
        // The ridges are offset by angle, so each frame of a knob strip shows them turned with the
        // pointer.
        const int ridges = 28;
        for (int i = 0; i < ridges; ++i)
        {
            const float a = angle + juce::MathConstants<float>::twoPi * static_cast<float>(i) / ridges;
            const float s = std::sin(a), co = std::cos(a);
            const float light = 0.5f + 0.5f * (-co); // lighter towards the top
            g.setColour(juce::Colours::white.withAlpha(0.05f + 0.12f * light));
            g.drawLine(c.x + (r - 2.2f * u) * s, c.y - (r - 2.2f * u) * co, c.x + (r - 0.4f) * s,
                       c.y - (r - 0.4f) * co, 0.9f * u);
        }
        // Gold cap.
        const float rc = r * 0.62f;
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xfff3d894), c.x - rc * 0.5f, c.y - rc,
                                               juce::Colour(0xff7d5f2b), c.x + rc * 0.4f, c.y + rc, false));
        g.fillEllipse(c.x - rc, c.y - rc, 2 * rc, 2 * rc);
        g.setColour(juce::Colour(0xff4a3718));
        g.drawEllipse(c.x - rc, c.y - rc, 2 * rc, 2 * rc, 0.8f);
        // Concentric machining on the cap.
        g.setColour(juce::Colours::white.withAlpha(0.12f));
        g.drawEllipse(c.x - rc * 0.6f, c.y - rc * 0.6f, 1.2f * rc, 1.2f * rc, 0.6f);
        // Pointer: a cream line from the cap centre across the skirt.
        g.setColour(juce::Colours::black.withAlpha(0.7f));
        // A wider dark line goes under a narrower cream one, leaving a dark outline around the
        // pointer.
        g.drawLine(juce::Line<float>(pointAt(r * 0.18f), pointAt(r - 0.8f)), 2.8f * u);
        g.setColour(colours::cream);
        g.drawLine(juce::Line<float>(pointAt(r * 0.2f), pointAt(r - 1.0f)), 1.7f * u);
    }
    else if (style == KnobStyle::volume)
    {
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xffe4e1da), c.x, c.y - r,
                                               juce::Colour(0xff5c5a56), c.x, c.y + r, false));
        g.fillEllipse(c.x - r, c.y - r, 2 * r, 2 * r);
        // The inner disc is 1.6 px smaller, so the first gradient shows only as a thin rim around
        // it.
        const float ri = r - 1.6f;
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xff35322f), c.x, c.y - ri,
                                               juce::Colour(0xff0d0c0b), c.x, c.y + ri, false));
        g.fillEllipse(c.x - ri, c.y - ri, 2 * ri, 2 * ri);
        g.setColour(colours::cream);
        g.drawLine(juce::Line<float>(pointAt(ri * 0.25f), pointAt(ri - 0.6f)), 1.8f);
    }
    else
    {
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xff4a4541), c.x, c.y - r,
                                               juce::Colour(0xff0e0d0c), c.x, c.y + r, false));
        g.fillEllipse(c.x - r, c.y - r, 2 * r, 2 * r);
        g.setColour(juce::Colour(0xff6d655a));
        g.drawEllipse(c.x - r + 0.4f, c.y - r + 0.4f, 2 * r - 0.8f, 2 * r - 0.8f, 0.7f);
        g.setColour(colours::cream);
        g.drawLine(juce::Line<float>(pointAt(r * 0.15f), pointAt(r - 0.5f)), 1.5f);
    }
}

// Example: a 40 px box gives 36 for knob_volume, 38 for knob_small and 40 for any other name.
float knobFaceDiameter(std::string_view picture, float boxWidth)
{
    if (picture == "knob_volume")
        return boxWidth - 4.0f;
    if (picture == "knob_small")
        return boxWidth - 2.0f;
    return boxWidth;
}

namespace
{
// Function-local static shared by every text() call. counter numbers counted texts, while
// decoration and scaleMarks count the live Decoration and ScaleMark objects.
struct AuditState
{
    TextPass pass = TextPass::drawn;
    int counter = 0;
    int decoration = 0;
    float minCap = kMinCapPx;
    int scaleMarks = 0;
    std::vector<TextRecord> records;
};

AuditState& audit()
{
    static AuditState state;
    return state;
}

// The pixels a text's letters can touch: the outline of its glyphs laid out as Graphics::drawText lays
// them out, widened by half a pixel for the glyph cache's sub-pixel placement.
juce::Rectangle<int> inkArea(const juce::Font& f, const juce::String& s, juce::Rectangle<float> box,
                             juce::Justification j)
{
    juce::GlyphArrangement arrangement;
    // Lays the text out on one line, cut to the box width the way drawText does, before moving it
    // into the box.
    arrangement.addCurtailedLineOfText(f, s, 0.0f, 0.0f, box.getWidth(), false);
    arrangement.justifyGlyphs(0, arrangement.getNumGlyphs(), box.getX(), box.getY(), box.getWidth(),
                              box.getHeight(), j);
    juce::Path outline;
    arrangement.createPath(outline);
    // Example: glyph bounds from x 10.3 to 40.6 widen to 9.8 to 41.1 and round outward to 9 to 42.
    return outline.getBounds().expanded(0.5f).getSmallestIntegerContainer();
}
} // namespace

juce::Colour textAreaColour(int index)
{
    // Opaque and far from the palette's browns and greys, so no ordinary pixel is taken for one.
    const auto n = static_cast<juce::uint32>(index + 1);
    // Packs n's low byte into red and XORs its next byte into blue, with green fixed. Index 0
    // gives n = 1, i.e. 0xff013cc3, and index 256 gives n = 257, i.e. 0xff013cc2, so the 65535
    // indices from 0 to 65534 each get their own colour.
    return juce::Colour(0xff000000u | ((n & 0xffu) << 16) | (0x3cu << 8) | (0xc3u ^ ((n >> 8) & 0xffu)));
}

void setTextPass(TextPass pass)
{
    auto& a = audit();
    a.pass = pass;
    a.counter = 0;
    a.records.clear();
}

TextPass textPass()
{
    return audit().pass;
}

std::vector<TextRecord> takeTextRecords()
{
    // Moves the records out, so the vector is not copied. setTextPass clears them before the next
    // pass.
    return std::move(audit().records);
}

// While any Decoration exists, text() draws normally and neither numbers nor records the text.
Decoration::Decoration()
{
    ++audit().decoration;
}

Decoration::~Decoration()
{
    --audit().decoration;
}

// Texts recorded while any ScaleMark exists are flagged, through the fourth field of their record.
ScaleMark::ScaleMark()
{
    ++audit().scaleMarks;
}

ScaleMark::~ScaleMark()
{
    --audit().scaleMarks;
}

void text(juce::Graphics& g, const juce::Font& f, juce::Colour c, std::string_view s,
          juce::Rectangle<float> box, juce::Justification j)
{
    const juce::String str = juce::String::fromUTF8(s.data(), static_cast<int>(s.size()));
    auto& a = audit();
    // Only texts outside any Decoration take an index. Because of this the areas pass and the
    // recorded pass number the same texts alike, as long as the pictures draw in the same order.
    if (a.decoration == 0)
    {
        const int index = a.counter++;
        switch (a.pass)
        {
        case TextPass::drawn:
            break;
        // The text is both recorded and drawn, since this case falls through to the drawing below.
        case TextPass::recorded:
            a.records.push_back({std::string(s), f, a.minCap, a.scaleMarks > 0});
            break;
        case TextPass::leftOut:
            return;
        // Replaces the letters with a solid block covering their ink, in the colour for this
        // index, so the pixels each text touches can be told apart in the image.
        case TextPass::areas:
            g.setColour(textAreaColour(index));
            g.fillRect(inkArea(f, str, box, j));
            return;
        }
    }
    g.setFont(f);
    g.setColour(c);
    g.drawText(str, box, j, false);
}

void spaced(juce::Graphics& g, const juce::Font& f, juce::Colour c, std::string_view s,
            juce::Rectangle<float> box, juce::Justification j, float extraKerning)
{
    // Kerning is the only change, and it is made on a copy of the font. The text still goes
    // through text(), so spaced texts are audited like any other.
    text(g, f.withExtraKerningFactor(extraKerning), c, s, box, j);
}

void screw(juce::Graphics& g, juce::Point<float> c, float r)
{
    g.setColour(juce::Colours::black.withAlpha(0.5f));
    g.fillEllipse(c.x - r, c.y - r + 0.8f, 2 * r, 2 * r);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xffe2ded6), c.x - r, c.y - r,
                                           juce::Colour(0xff5e5a54), c.x + r, c.y + r, false));
    g.fillEllipse(c.x - r, c.y - r, 2 * r, 2 * r);
    g.setColour(juce::Colour(0xff2a2724));
    const float a = 0.6f; // the slot's angle
    // The slot runs through the centre at a fixed tilt, 0.8 r each way. With r = 3.5 it is 2.8 px
    // each side and 1.05 px wide, and its width never falls below 0.8 px on tiny screws.
    g.drawLine(c.x - r * 0.8f * std::cos(a), c.y - r * 0.8f * std::sin(a), c.x + r * 0.8f * std::cos(a),
               c.y + r * 0.8f * std::sin(a), std::max(0.8f, r * 0.3f));
}

// on picks the other pair of gradient ends. The shadow sits 0.8 px lower, and a 0.6 px outline is
// drawn inside the edge.
void buttonBody(juce::Graphics& g, juce::Rectangle<float> r, bool on, float corner)
{
    g.setColour(juce::Colours::black.withAlpha(0.6f));
    g.fillRoundedRectangle(r.translated(0.0f, 0.8f), corner);
    const auto top = on ? juce::Colour(0xff26221e) : juce::Colour(0xff4a443d);
    const auto bottom = on ? juce::Colour(0xff37322c) : juce::Colour(0xff1f1c19);
    g.setGradientFill(juce::ColourGradient(top, r.getX(), r.getY(), bottom, r.getX(), r.getBottom(), false));
    g.fillRoundedRectangle(r, corner);
    g.setColour(juce::Colours::black.withAlpha(0.8f));
    g.drawRoundedRectangle(r.reduced(0.25f), corner, 0.6f);
}

juce::Image draw(const PictureSize& picture, const Fonts& fonts)
{
    const std::string_view id = picture.id;
    // Checks run in this order, so an id such as "pad_x_bar" goes to drawPad, and only ids
    // matching none of the prefixes or suffixes reach drawControl.
    if (id.starts_with("pad_"))
        return drawPad(picture, fonts);
    if (id.starts_with("panel_") || id.starts_with("title_") || id.starts_with("icon_") ||
        id == "program_icon")
        return drawPanel(picture, fonts);
    if (id == "background" || id.ends_with("_bar") || id.starts_with("strip_") || id == "cabinet_label")
        return drawFace(picture, fonts);
    return drawControl(picture, fonts);
}
} // namespace gt::pictures::art
