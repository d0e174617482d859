// The faceplate pictures: background, the two bars, the cabinet panel's strips and its label.

#include "Kit.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace gt::pictures::art
{
namespace
{
using juce::Rectangle;
namespace L = gt::layout;

// Widens an integer layout rectangle to float, field by field, so layout bounds can be used
// directly with JUCE's float drawing calls.
Rectangle<float> toFloat(L::Rect r)
{
    return {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.w),
            static_cast<float>(r.h)};
}

// Picks a caption's ink colour from its style: section captions are gold, control captions cream,
// small ones cream at 85% opacity. The return after the switch covers a value outside the three
// listed styles.
juce::Colour captionColour(L::CaptionStyle s)
{
    switch (s)
    {
    case L::CaptionStyle::section:
        return colours::gold;
    case L::CaptionStyle::control:
        return colours::cream;
    case L::CaptionStyle::small:
        return colours::cream.withAlpha(0.85f);
    }
    return colours::cream;
}

// A caption anchored on the left is set against its box's right side, and one anchored on the
// right against its left side. Every other anchor centres the text in its box.
juce::Justification captionJustification(L::Anchor a)
{
    switch (a)
    {
    case L::Anchor::left:
        return juce::Justification::centredRight;
    case L::Anchor::right:
        return juce::Justification::centredLeft;
    default:
        return juce::Justification::centred;
    }
}

// Every caption of the layout lettered on `picture`.
void letterCaptions(juce::Graphics& g, const Fonts& fonts, std::string_view picture)
{
    // Walks the whole caption table once per picture and skips captions that belong to another
    // picture, so each caption is drawn on exactly the picture it names.
    for (const L::Caption& c : L::captions())
    {
        if (c.picture != picture)
            continue;
        // The width check below uses the same font and kerning as the drawing calls. A caption
        // that would overflow its box therefore fails the build instead of being clipped or
        // squeezed.
        const auto box = toFloat(L::captionBox(c));
        // Section captions are spaced wider (0.12) than control and small captions (0.08); the
        // same value is used for measuring and both draws.
        const float kerning = c.style == L::CaptionStyle::section ? 0.12f : 0.08f;
        const float width = fonts.caption(c.height).withExtraKerningFactor(kerning).getStringWidthFloat(
            juce::String(c.text.data(), c.text.size()));
        if (width > box.getWidth())
            throw std::runtime_error("caption \"" + std::string(c.text) + "\" is wider than its box");
        // A faint shadow lifts the letters off the textured plate.
        {
            // The braces end `shadow`'s lifetime before the coloured lettering is drawn, so only
            // the shadow pass is made while it exists.
            const Decoration shadow;
            spaced(g, fonts.caption(c.height), juce::Colours::black.withAlpha(0.7f), c.text,
                   box.translated(0.0f, 0.8f), captionJustification(c.side), kerning);
        }
        // The coloured text is drawn after its shadow, so it covers the shadow everywhere except
        // the 0.8 px the shadow sits lower.
        spaced(g, fonts.caption(c.height), captionColour(c.style), c.text, box, captionJustification(c.side),
               kerning);
    }
}

// The member's bounds in the coordinates of `picture` (background: editor; bars: the bar), or an
// empty rect when the row is not drawn on that picture.
Rectangle<float> boundsOn(const L::ControlRow& r, std::string_view picture)
{
    // A row without fixed bounds is never drawn on any picture. The empty rectangle tells every
    // caller to skip it.
    if (!r.fixedBounds)
        return {};
    // On the background, rows placed directly in the editor keep their own bounds, because their
    // coordinates are already editor coordinates.
    if (picture == "background" && r.parent == L::kEditor)
        return toFloat(r.bounds);
    // Any other row appears on a picture only when its parent row is drawn as that picture. Its
    // bounds are then taken relative to the parent, which is the picture's own origin.
    const L::ControlRow* parent = L::row(r.parent);
    if (parent != nullptr && parent->picture == picture)
        return toFloat(r.bounds);
    return {};
}

// Tick marks around every knob drawn on `picture`, and the numbered scales of the layout. They are
// drawn on a layer with a wide margin and measured there: a mark that would reach the picture's
// outermost rows or columns (the window's edge, the bars' bevels) fails the build instead of being cut.
void knobScales(juce::Graphics& g, const Fonts& fonts, std::string_view picture, juce::Rectangle<int> size)
{
    // The layer is larger than the picture by 32 px on every side. Marks that overshoot the
    // picture are kept and can be detected, rather than being clipped away before the scan.
    constexpr int margin = 32;
    juce::Image layer(juce::Image::ARGB, size.getWidth() + 2 * margin, size.getHeight() + 2 * margin, true);
    std::vector<std::pair<std::string_view, juce::Rectangle<int>>> knobs;
    {
        juce::Graphics lg(layer);
        // Shifting the origin lets all drawing below use picture coordinates while landing inside
        // the margin.
        lg.setOrigin(margin, margin);
        for (const L::ControlRow& r : L::controlTable())
        {
            if (!r.picture.starts_with("knob_"))
                continue;
            const auto b = boundsOn(r, picture);
            if (b.isEmpty())
                continue;
            // The knob face is taken as a square as wide as the row, centred in its bounds. A row
            // taller than it is wide keeps its centre but drops the extra height.
            const auto c = b.withSizeKeepingCentre(b.getWidth(), b.getWidth()).getCentre();
            const float kr = knobFaceDiameter(r.picture, b.getWidth()) * 0.5f;
            const L::Scale* scale = nullptr;
            // No break: if several scales name the same member, the last one in the table is used.
            for (const L::Scale& s : L::scales())
                if (s.anchor == r.member)
                    scale = &s;
            // Knobs with numbers need no ticks: the numbers are the scale.
            const int ticks = scale != nullptr ? 0 : kr > 10.0f ? 11 : 6;
            // Example: kr = 12 gives 11 ticks with majors at i = 0, 5 and 10. kr = 8 gives 6 ticks
            // with majors at 0, 3 (6 / 2) and 5.
            const bool big = kr > 15.0f;
            for (int i = 0; i < ticks; ++i)
            {
                const float a = knobAngle(i, ticks);
                const bool major = i == 0 || i == ticks - 1 || i == ticks / 2;
                // Ticks start just outside the face, 1 px out on larger knobs and 0.8 px on
                // smaller ones. Knobs over 15 px radius get longer ticks: 2.6 / 1.8 px against 1.8
                // / 1.3.
                const float r0 = kr + (kr > 10.0f ? 1.0f : 0.8f);
                const float r1 = r0 + (big ? (major ? 2.6f : 1.8f) : major ? 1.8f : 1.3f);
                lg.setColour(major ? colours::gold : colours::gold.withAlpha(0.75f));
                // Angles run clockwise from straight up: x uses sin and y uses minus cos. At a = 0
                // the tick points to the top of the knob.
                lg.drawLine(c.x + r0 * std::sin(a), c.y - r0 * std::cos(a), c.x + r1 * std::sin(a),
                            c.y - r1 * std::cos(a), major ? 1.1f : 0.8f);
            }
            // Each knob's surrounding area, kr + 16 px beyond its bounds, is recorded so that an
            // edge failure can name the knob that caused it.
            knobs.emplace_back(r.member, b.expanded(kr + 16.0f).getSmallestIntegerContainer());
            if (scale == nullptr)
                continue;
            // Example: first −10, last 10, step 5 gives span 20 and five numbers at t = 0, 0.25,
            // 0.5, 0.75 and 1. A zero span puts every number at the start angle instead of
            // dividing by zero.
            const int span = scale->last - scale->first;
            for (int v = scale->first; v <= scale->last; v += scale->step)
            {
                const float t =
                    span > 0 ? static_cast<float>(v - scale->first) / static_cast<float>(span) : 0.0f;
                const float a = juce::degreesToRadians(L::kKnobStartDegrees + L::kKnobSweepDegrees * t);
                // Closer in at the sides, so neighbouring knobs' side numbers stay apart.
                const float rr =
                    scale->radius - (scale->radius > 20.0f ? 3.5f * std::abs(std::sin(a)) : 0.0f);
                // With rowSpacing > 0 the numbers sit on a straight row at radius height above the
                // centre. Example: count 5 and spacing 10 place them at −20, −10, 0, 10 and 20 px
                // from the knob's centre.
                const int index = (v - scale->first) / scale->step, count = span / scale->step + 1;
                const juce::Point<float> p =
                    scale->rowSpacing > 0.0f
                        ? juce::Point<float>(c.x + scale->rowSpacing * (static_cast<float>(index) -
                                                                        0.5f * static_cast<float>(count - 1)),
                                             c.y - scale->radius)
                        : juce::Point<float>(c.x + rr * std::sin(a), c.y - rr * std::cos(a));
                // The magnitude is printed without its sign. A sign is added only for signed
                // scales, and zero never gets one.
                std::string s = std::to_string(std::abs(v));
                if (scale->signedNumbers && v != 0)
                    s = (v > 0 ? "+" : "\u2212") + s; // a minus as wide as the plus, not a hyphen
                const ScaleMark mark;
                // The small knobs' numbers, squeezed between their neighbours, are spaced out a little
                // so their digits stay apart at 1x.
                const float kerning = scale->radius < 20.0f ? 0.12f : 0.0f;
                // Each number is centred in a 20 px wide box around its point, with 1 px of slack
                // above and below the text height.
                spaced(lg, fonts.caption(scale->textHeight), colours::cream, s,
                       Rectangle<float>(p.x - 10.0f, p.y - scale->textHeight * 0.5f - 1.0f, 20.0f,
                                        scale->textHeight + 2.0f),
                       juce::Justification::centred, kerning);
            }
        }
    }
    // Every mark must keep off the picture's outermost row and column on each side (measured on the
    // marks themselves: the text audit's areas pass draws rectangles in place of the numbers).
    const auto inside = size.reduced(1).translated(margin, margin);
    // Only alpha is tested, so any pixel touched by a mark counts, however faint.
    const juce::Image::BitmapData data(layer, juce::Image::BitmapData::readOnly);
    // The scan is skipped entirely during the text audit's areas pass, because that pass replaces
    // the numbers with rectangles.
    for (int y = 0; textPass() != TextPass::areas && y < layer.getHeight(); ++y)
        for (int x = 0; x < layer.getWidth(); ++x)
            if (!inside.contains(x, y) && data.getPixelColour(x, y).getAlpha() != 0)
            {
                // If the pixel lies in no recorded knob area the message says "a knob". If it lies
                // in several, the last matching knob is named.
                std::string who = "a knob";
                for (const auto& [member, area] : knobs)
                    if (area.translated(margin, margin).contains(x, y))
                        who = std::string(member);
                // The reported coordinates are converted back from layer to picture coordinates by
                // subtracting the margin.
                throw std::runtime_error("the scale of " + who + " reaches the edge of " +
                                         std::string(picture) + " at (" + std::to_string(x - margin) + ", " +
                                         std::to_string(y - margin) + ")");
            }
    g.setOpacity(1.0f);
    // Drawing at −margin puts the layer's interior exactly over the picture. Whatever lies in the
    // margin falls outside the picture and is cut off.
    g.drawImageAt(layer, -margin, -margin);
}

// Dark recessed slot behind a JUCE-drawn menu or display.
void slot(juce::Graphics& g, Rectangle<float> r)
{
    g.setColour(juce::Colours::black.withAlpha(0.85f));
    // The dark fill reaches 1 px past the control's bounds on every side, and a faint light line
    // sits on that outer bottom edge.
    g.fillRoundedRectangle(r.expanded(1.0f), 2.5f);
    g.setColour(juce::Colours::white.withAlpha(0.08f));
    g.drawLine(r.getX(), r.getBottom() + 1.0f, r.getRight(), r.getBottom() + 1.0f, 0.8f);
}

// Grille cloth: a fine woven check.
void grilleCloth(juce::Graphics& g, Rectangle<int> area)
{
    g.setColour(juce::Colour(0xff15120f));
    g.fillRect(area);
    // Horizontal threads every 3 px, then vertical threads every 3 px painted over them at lower
    // opacity, give the woven check.
    for (int y = area.getY(); y < area.getBottom(); y += 3)
    {
        g.setColour(juce::Colour(0xff2a241d).withAlpha(0.9f));
        g.fillRect(area.getX(), y, area.getWidth(), 1);
    }
    for (int x = area.getX(); x < area.getRight(); x += 3)
    {
        g.setColour(juce::Colour(0xff221d18).withAlpha(0.6f));
        g.fillRect(x, area.getY(), 1, area.getHeight());
    }
}

void speaker(juce::Graphics& g, juce::Point<float> c, float r)
{
    // Seen through the cloth: basket ring, surround, cone and dust cap, all softly shaded.
    g.setColour(juce::Colours::black.withAlpha(0.45f));
    // Layers from outside in: dark disc and rim at r, a highlight ring at 0.9 r, a radially shaded
    // cone at 0.82 r, and a dust cap at 0.26 r. With r = 92 these radii are 82.8, 75.44 and 23.92.
    g.fillEllipse(c.x - r, c.y - r, 2 * r, 2 * r);
    g.setColour(juce::Colour(0xff3a332b).withAlpha(0.5f));
    g.drawEllipse(c.x - r, c.y - r, 2 * r, 2 * r, 2.0f);
    const float rs = r * 0.9f;
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x40ffffff), c.x, c.y - rs, juce::Colour(0x00000000),
                                           c.x, c.y + rs, false));
    g.drawEllipse(c.x - rs, c.y - rs, 2 * rs, 2 * rs, r * 0.07f);
    const float rc = r * 0.82f;
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x30000000), c.x, c.y, juce::Colour(0x18ffffff),
                                           c.x + rc, c.y, true));
    g.fillEllipse(c.x - rc, c.y - rc, 2 * rc, 2 * rc);
    const float rd = r * 0.26f;
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x40ffffff), c.x - rd * 0.4f, c.y - rd * 0.5f,
                                           juce::Colour(0x30000000), c.x + rd, c.y + rd, true));
    g.fillEllipse(c.x - rd, c.y - rd, 2 * rd, 2 * rd);
}

// A window in the plate showing four glowing power valves.
void valveWindow(juce::Graphics& g, Rectangle<float> r)
{
    g.setColour(juce::Colours::black);
    g.fillRoundedRectangle(r, 4.0f);
    const int n = 4;
    const float vw = r.getHeight() * 0.55f;
    for (int i = 0; i < n; ++i)
    {
        // Valve centres fall at the middle of four equal columns. For the background's 238 px
        // window they are 29.75, 89.25, 148.75 and 208.25 px from its left edge. Each glass is
        // 0.55 of the height wide: 18.7 px for a 34 px window.
        const float cx = r.getX() + r.getWidth() * (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
        const Rectangle<float> glass(cx - vw * 0.5f, r.getY() + 3.0f, vw, r.getHeight() - 6.0f);
        // Heater glow from the base up.
        juce::ColourGradient glow(juce::Colour(0xffff8a2a).withAlpha(0.85f), cx, glass.getBottom() - 4.0f,
                                  juce::Colour(0xffff6a10).withAlpha(0.0f), cx, glass.getY() + 2.0f, false);
        g.setGradientFill(glow);
        g.fillRoundedRectangle(glass.expanded(4.0f, 0.0f), vw * 0.5f);
        g.setColour(juce::Colour(0xff5a5550).withAlpha(0.9f));
        g.fillRect(cx - vw * 0.25f, glass.getY() + glass.getHeight() * 0.25f, vw * 0.5f,
                   glass.getHeight() * 0.45f);
        g.setColour(juce::Colour(0xffffc070));
        g.fillRect(cx - vw * 0.12f, glass.getY() + glass.getHeight() * 0.3f, vw * 0.24f,
                   glass.getHeight() * 0.35f);
        g.setColour(juce::Colours::white.withAlpha(0.22f));
        g.drawRoundedRectangle(glass, vw * 0.5f, 0.8f);
        g.fillRect(glass.getX() + 1.5f, glass.getY() + 4.0f, 1.0f, glass.getHeight() * 0.5f);
    }
    // Vent bars across the window.
    for (float x = r.getX() + 6.0f; x < r.getRight() - 2.0f; x += 6.0f)
    {
        g.setColour(colours::plate);
        g.fillRect(x, r.getY(), 2.5f, r.getHeight());
    }
    g.setColour(colours::goldDark);
    g.drawRoundedRectangle(r, 4.0f, 1.2f);
}

// A round enamel badge with the monogram.
void badge(juce::Graphics& g, const Fonts& fonts, juce::Point<float> c, float r)
{
    g.setColour(juce::Colours::black.withAlpha(0.6f));
    // The shadow disc sits 1.5 px lower than the gold face. The enamel inside is inset by 3.5 px,
    // for example ri = 23.5 for r = 27.
    g.fillEllipse(c.x - r, c.y - r + 1.5f, 2 * r, 2 * r);
    g.setGradientFill(juce::ColourGradient(colours::gold.brighter(0.4f), c.x - r, c.y - r,
                                           colours::goldDark.darker(0.3f), c.x + r, c.y + r, false));
    g.fillEllipse(c.x - r, c.y - r, 2 * r, 2 * r);
    const float ri = r - 3.5f;
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff3a1712), c.x, c.y - ri, juce::Colour(0xff1a0907),
                                           c.x, c.y + ri, false));
    g.fillEllipse(c.x - ri, c.y - ri, 2 * ri, 2 * ri);
    g.setColour(colours::gold);
    g.drawEllipse(c.x - ri + 2.0f, c.y - ri + 2.0f, 2 * ri - 4.0f, 2 * ri - 4.0f, 0.6f);
    text(g, fonts.script(26.0f), colours::gold, "GT", {c.x - r, c.y - r * 0.72f, 2 * r, r * 1.15f},
         juce::Justification::centred);
    spaced(g, fonts.caption(10.0f), colours::cream, "VELMOR", {c.x - r, c.y + r * 0.22f, 2 * r, 12.0f},
           juce::Justification::centred, 0.15f);
}

void goldPiping(juce::Graphics& g, Rectangle<float> r, float corner)
{
    g.setColour(juce::Colours::black.withAlpha(0.6f));
    // A dark stroke 1 px lower, then a gold stroke shaded from light at the top to dark at the
    // bottom, reads as a raised gold edge.
    g.drawRoundedRectangle(r.translated(0.0f, 1.0f), corner, 2.0f);
    g.setGradientFill(juce::ColourGradient(colours::gold.brighter(0.3f), r.getX(), r.getY(),
                                           colours::goldDark, r.getX(), r.getBottom(), false));
    g.drawRoundedRectangle(r, corner, 1.4f);
}

juce::Image background(const PictureSize& picture, const Fonts& fonts)
{
    // The image is not cleared. The faceplate call below is what gives it its first paint.
    juce::Image img(juce::Image::ARGB, picture.width, picture.height, false);
    juce::Graphics g(img);
    faceplate(g, {0, 0, 650, 650}, 0x51a7e1u, colours::plate);

    // The amplifier head's control plate.
    const Rectangle<float> amp(12.0f, 58.0f, 626.0f, 236.0f);
    g.setGradientFill(juce::ColourGradient(colours::plateLight, 0.0f, amp.getY(), colours::plate, 0.0f,
                                           amp.getBottom(), false));
    g.fillRoundedRectangle(amp, 6.0f);
    {
        // The save state limits the clip to the amp plate only for the second faceplate pass, and
        // restores the full clip before the gold piping.
        juce::Graphics::ScopedSaveState s(g);
        g.reduceClipRegion(amp.toNearestInt());
        faceplate(g, amp.toNearestInt(), 0x7e11au, juce::Colours::transparentBlack);
    }
    goldPiping(g, amp, 6.0f);
    // Each screw sits 12 px in from a corner of the amp plate, whose corners are (12, 58) and
    // (638, 294).
    for (const auto& p : {juce::Point<float>(24.0f, 70.0f), juce::Point<float>(626.0f, 70.0f),
                          juce::Point<float>(24.0f, 282.0f), juce::Point<float>(626.0f, 282.0f)})
        screw(g, p, 4.0f);

    // The name on the plate.
    {
        const Decoration shadow;
        // The shadow copy of the name sits 1.5 px below the gold copy, which is drawn after it.
        spaced(g, fonts.script(36.0f), juce::Colours::black.withAlpha(0.6f), "Glimmerhausen Tessaryn",
               {12.0f, 69.5f, 626.0f, 44.0f}, juce::Justification::centred, 0.01f);
    }
    spaced(g, fonts.script(36.0f), colours::gold, "Glimmerhausen Tessaryn", {12.0f, 68.0f, 626.0f, 44.0f},
           juce::Justification::centred, 0.01f);
    spaced(g, fonts.caption(10.0f), colours::cream.withAlpha(0.8f), "VALVE  AMPLIFIER  &  CABINET",
           {12.0f, 110.0f, 626.0f, 12.0f}, juce::Justification::centred, 0.35f);

    valveWindow(g, {206.0f, 248.0f, 238.0f, 34.0f});
    badge(g, fonts, {580.0f, 186.0f}, 27.0f);

    // The speaker cabinet below the head: cloth and the two speakers the microphone pads sit over.
    const Rectangle<int> cab(L::kCabinetPanel.x, L::kCabinetPanel.y, L::kCabinetPanel.w, L::kCabinetPanel.h);
    grilleCloth(g, cab);
    speaker(g, {150.0f, 505.0f}, 92.0f);
    speaker(g, {500.0f, 505.0f}, 92.0f);
    goldPiping(g, cab.toFloat(), 6.0f);

    // The knob scales and then the captions are drawn last, so they lie over the plate, valve
    // window, badge and cabinet.
    knobScales(g, fonts, picture.id, {picture.width, picture.height});
    letterCaptions(g, fonts, picture.id);
    return img;
}

juce::Image bar(const PictureSize& picture, const Fonts& fonts)
{
    juce::Image img(juce::Image::ARGB, picture.width, picture.height, false);
    juce::Graphics g(img);
    // Each bar is filled with a faceplate whose numeric argument depends on whether it is the top
    // bar or another bar.
    faceplate(g, {0, 0, picture.width, picture.height}, picture.id == "top_bar" ? 0x70bu : 0xb07u,
              colours::plateDark);
    // Bevel: light upper edge, dark lower edge.
    g.setColour(juce::Colours::white.withAlpha(0.10f));
    g.fillRect(0, 0, picture.width, 1);
    g.setColour(juce::Colours::black.withAlpha(0.8f));
    g.fillRect(0, picture.height - 1, picture.width, 1);
    g.setColour(colours::goldDark.withAlpha(0.7f));
    // The gold line runs just above the dark bottom edge on the top bar, and just below the light
    // top edge on every other bar.
    g.fillRect(0, picture.id == "top_bar" ? picture.height - 2 : 1, picture.width, 1);

    // Slots behind the menus this bar holds.
    for (const L::ControlRow& r : L::controlTable())
    {
        const auto b = boundsOn(r, picture.id);
        if (b.isEmpty())
            continue;
        // Only menus and combo boxes get a recessed slot. Other controls on the bar are drawn on
        // the bare plate.
        if (r.className == "VelmorComboBox" || r.className == "VelmorPresetMenu" ||
            r.className == "VelmorIrMenu")
            slot(g, b);
    }
    knobScales(g, fonts, picture.id, {picture.width, picture.height});

    // Engraved dividers between the bar's groups, midway between neighbouring controls.
    const std::pair<std::string_view, std::string_view> groups[] = {
        {"inputMeter_", "fileButton_"},
        {"presetIncButton_", "presetABButton_"},
        {"presetCopyButton_", "gateOnSwitch_"},
        {"gateDecKnob_", "cabsetButton_"},
        {"aboutShowButton_", "autoIrResampleOnButton_"},
        {"autoIrResampleOnButton_", "irLoadButton_"},
        {"irIncButton_", "filterOnSwitch_"},
        {"lpKnob_", "limiterOnButton_"}};
    for (const auto& [left, right] : groups)
    {
        // A divider is drawn only when both neighbours are on this bar. The same list therefore
        // serves the top and bottom bars.
        const auto l = boundsOn(*L::row(left), picture.id), r = boundsOn(*L::row(right), picture.id);
        if (l.isEmpty() || r.isEmpty())
            continue;
        const float x = std::round((l.getRight() + r.getX()) * 0.5f) - 0.5f;
        g.setColour(juce::Colours::black.withAlpha(0.8f));
        g.fillRect(x, 5.0f, 1.0f, static_cast<float>(picture.height) - 10.0f);
        g.setColour(colours::goldDark.withAlpha(0.5f));
        g.fillRect(x + 1.0f, 5.0f, 1.0f, static_cast<float>(picture.height) - 10.0f);
    }

    if (picture.id == "bottom_bar")
    {
        // The logo under the about hot area.
        const L::ControlRow* about = L::row("aboutShowButton_");
        // The about button's bounds are used as bar coordinates, which is what boundsOn returns
        // for rows whose parent is this bar.
        const auto b = toFloat(about->bounds);
        // The script name over the hot area's top, the maker's lettering below it reaching into the
        // bar's lower margin, so both are large enough to read.
        text(g, fonts.script(12.5f), colours::gold, "Glimmerhausen",
             b.withHeight(11.0f).translated(0.0f, -2.5f), juce::Justification::centredLeft);
        // The lower lettering starts 8.5 px below the hot area's top, so its 12 px box ends 20.5
        // px down. Two words share it: one set left (inset 2 px) and one set right.
        const auto lower = Rectangle<float>(b.getX(), b.getY() + 8.5f, b.getWidth(), 12.0f);
        spaced(g, fonts.caption(10.0f), colours::cream, "TESSARYN", lower.withTrimmedLeft(2.0f),
               juce::Justification::centredLeft, 0.12f);
        spaced(g, fonts.caption(10.0f), colours::creamDim.brighter(0.25f), "VELMOR", lower,
               juce::Justification::centredRight, 0.1f);
    }
    letterCaptions(g, fonts, picture.id);
    return img;
}

// A strip of the cabinet panel: a dark plate with a gold edge; slider tracks drawn under each
// horizontal slider it holds.
juce::Image strip(const PictureSize& picture, const Fonts& fonts)
{
    // The strip starts transparent, so the rounded corners outside the plate stay see-through.
    juce::Image img(juce::Image::ARGB, picture.width, picture.height, true);
    juce::Graphics g(img);
    const auto all =
        Rectangle<float>(0.0f, 0.0f, static_cast<float>(picture.width), static_cast<float>(picture.height));
    g.setColour(colours::plateDark);
    g.fillRoundedRectangle(all, 3.0f);
    g.setColour(colours::goldDark.withAlpha(0.6f));
    g.drawRoundedRectangle(all.reduced(0.5f), 3.0f, 0.8f);
    for (const L::ControlRow& r : L::controlTable())
    {
        if (r.className != "VelmorHorizontalSlider")
            continue;
        const auto b = boundsOn(r, picture.id);
        if (b.isEmpty())
            continue;
        // A groove along the thumb's travel (the thumb's centre runs from 5 to width - 5).
        const float cy = b.getY() + 4.0f;
        // The groove is clamped to the strip's width before the 4 px inset, so a slider that
        // overhangs the strip still gets a groove that ends inside it.
        const float x0 = std::max(b.getX(), 0.0f) + 4.0f;
        const float x1 = std::min(b.getRight(), static_cast<float>(picture.width)) - 4.0f;
        g.setColour(juce::Colours::black);
        g.fillRoundedRectangle(x0, cy - 1.5f, x1 - x0, 3.0f, 1.5f);
        g.setColour(colours::goldDark.withAlpha(0.9f));
        g.drawRoundedRectangle(x0, cy - 1.5f, x1 - x0, 3.0f, 1.5f, 0.5f);
        g.setColour(colours::gold.withAlpha(0.8f));
        for (int i = 0; i <= 10; ++i)
        {
            // Eleven ticks span the thumb's travel from x + 5 to right − 5, and every fifth tick
            // (0, 5, 10) is longer. On a 110 px slider they fall every 10 px from 5 to 105.
            const float x = b.getX() + 5.0f + (b.getWidth() - 10.0f) * static_cast<float>(i) / 10.0f;
            g.fillRect(x - 0.4f, cy + 2.2f, 0.8f, i % 5 == 0 ? 2.6f : 1.4f);
        }
    }
    letterCaptions(g, fonts, picture.id);
    return img;
}
} // namespace

juce::Image drawFace(const PictureSize& picture, const Fonts& fonts)
{
    // Chooses the drawing routine from the picture's id.
    if (picture.id == "background")
        return background(picture, fonts);
    if (picture.id == "top_bar" || picture.id == "bottom_bar")
        return bar(picture, fonts);
    if (picture.id.starts_with("strip_"))
        return strip(picture, fonts);
    // The cabinet label draws "CAB", a short gold rule and "MIC" stacked in a 28 px wide column.
    if (picture.id == "cabinet_label")
    {
        juce::Image img(juce::Image::ARGB, picture.width, picture.height, true);
        juce::Graphics g(img);
        text(g, fonts.caption(10.0f), colours::gold, "CAB", {0.0f, 1.0f, 28.0f, 12.0f},
             juce::Justification::centred);
        g.setColour(colours::goldDark);
        g.fillRect(6.0f, 16.5f, 16.0f, 0.8f);
        text(g, fonts.caption(10.0f), colours::gold, "MIC", {0.0f, 21.0f, 28.0f, 12.0f},
             juce::Justification::centred);
        return img;
    }
    // Any other id returns a null image.
    return {};
}
} // namespace gt::pictures::art
