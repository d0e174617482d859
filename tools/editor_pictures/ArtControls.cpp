// Knobs, switches, buttons and lights.

#include "Kit.h"

#include <array>
#include <cmath>

namespace gt::pictures::art
{
namespace
{
using juce::Rectangle;

// A small indicator lamp: dark when off, glowing when on.
void lamp(juce::Graphics& g, juce::Point<float> c, float r, juce::Colour colour, bool on)
{
    if (on)
    {
        juce::ColourGradient glow(colour.withAlpha(0.55f), c.x, c.y, colour.withAlpha(0.0f), c.x + 2.6f * r,
                                  c.y, true);
        g.setGradientFill(glow);
        g.fillEllipse(c.x - 2.6f * r, c.y - 2.6f * r, 5.2f * r, 5.2f * r);
    }
    const auto body = on ? colour : colour.darker(2.2f).withMultipliedSaturation(0.5f);
    g.setGradientFill(juce::ColourGradient(on ? body.brighter(0.9f) : body.brighter(0.4f), c.x - r * 0.3f,
                                           c.y - r * 0.4f, body.darker(0.6f), c.x + r, c.y + r, true));
    g.fillEllipse(c.x - r, c.y - r, 2 * r, 2 * r);
    g.setColour(juce::Colours::white.withAlpha(on ? 0.8f : 0.25f));
    g.fillEllipse(c.x - r * 0.45f, c.y - r * 0.6f, r * 0.5f, r * 0.35f);
    g.setColour(juce::Colours::black.withAlpha(0.7f));
    g.drawEllipse(c.x - r, c.y - r, 2 * r, 2 * r, 0.6f);
}

// A two-frame push button with a glyph drawn by `glyph`: frame 1 is pressed in and lit (an amber glyph
// with a warm glow behind it), so a latched button reads at a glance.
juce::Image
pushButton(const PictureSize& picture, float corner,
           const std::function<void(juce::Graphics&, Rectangle<float>, juce::Colour, bool)>& glyph)
{
    return filmstrip(picture,
                     [&](juce::Graphics& g, int k, Rectangle<float> a)
                     {
                         const bool on = k == 1;
                         const auto r = a.reduced(0.5f);
                         buttonBody(g, r, on, corner);
                         if (on)
                         {
                             const auto c = r.getCentre();
                             g.setGradientFill(juce::ColourGradient(colours::amber.withAlpha(0.45f), c.x, c.y,
                                                                    colours::amber.withAlpha(0.0f),
                                                                    c.x + r.getWidth() * 0.5f, c.y, true));
                             g.fillRoundedRectangle(r.reduced(1.0f), corner);
                         }
                         glyph(g, on ? r.translated(0.0f, 0.5f) : r,
                               on ? colours::amber.brighter(0.5f) : colours::cream, on);
                     });
}

juce::Image wordButton(const PictureSize& picture, const Fonts& fonts, std::string_view word, float height)
{
    return pushButton(picture, 2.5f,
                      [&](juce::Graphics& g, Rectangle<float> r, juce::Colour c, bool)
                      { text(g, fonts.caption(height), c, word, r, juce::Justification::centred); });
}

// A button with a lamp at its left and a word: frame 1 lights the lamp and the word in amber. `words`
// gives the word for the unlit and the lit frame (the same word twice when it names the function).
juce::Image lampButton(const PictureSize& picture, const Fonts& fonts, std::array<std::string_view, 2> words,
                       juce::Colour lampColour)
{
    return filmstrip(picture,
                     [&](juce::Graphics& g, int k, Rectangle<float> a)
                     {
                         const bool on = k == 1;
                         const auto r = a.reduced(0.5f);
                         buttonBody(g, r, on, 2.5f);
                         if (on)
                         {
                             const auto c = r.getCentre();
                             g.setGradientFill(juce::ColourGradient(lampColour.withAlpha(0.35f), c.x, c.y,
                                                                    lampColour.withAlpha(0.0f),
                                                                    c.x + r.getWidth() * 0.6f, c.y, true));
                             g.fillRoundedRectangle(r.reduced(1.0f), 2.5f);
                         }
                         const float lr = std::min(r.getHeight() * 0.17f, 2.4f);
                         lamp(g, {r.getX() + 3.5f + lr, r.getCentreY()}, lr, lampColour, on);
                         text(g, fonts.caption(r.getHeight() * 0.62f),
                              on ? lampColour.brighter(0.5f) : colours::cream.withAlpha(0.85f),
                              words[on ? 1 : 0], r.withTrimmedLeft(4.0f + 2 * lr),
                              juce::Justification::centred);
                     });
}

// A round switch button (20x20 frames) with a glyph and a lamp ring when on.
juce::Image roundButton(const PictureSize& picture,
                        const std::function<void(juce::Graphics&, Rectangle<float>, juce::Colour)>& glyph)
{
    return filmstrip(
        picture,
        [&](juce::Graphics& g, int k, Rectangle<float> a)
        {
            const bool on = k == 1;
            const auto r = a.reduced(1.0f);
            g.setColour(juce::Colours::black.withAlpha(0.6f));
            g.fillEllipse(r.translated(0.0f, 0.7f));
            g.setGradientFill(juce::ColourGradient(juce::Colour(0xff4d4740), r.getX(), r.getY(),
                                                   juce::Colour(0xff171513), r.getX(), r.getBottom(), false));
            g.fillEllipse(r);
            g.setColour(on ? colours::amber : juce::Colour(0xff5b5247));
            g.drawEllipse(r.reduced(0.8f), on ? 1.3f : 0.8f);
            if (on)
            {
                g.setColour(colours::amber.withAlpha(0.25f));
                g.drawEllipse(r.reduced(2.0f), 1.5f);
            }
            glyph(g, r.reduced(r.getWidth() * 0.26f), on ? colours::amber.brighter(0.4f) : colours::creamDim);
        });
}

void arrowGlyph(juce::Graphics& g, Rectangle<float> r, juce::Colour c, bool left)
{
    const float w = std::min(r.getWidth() * 0.42f, r.getHeight() * 0.42f);
    const auto ctr = r.getCentre();
    juce::Path p;
    if (left)
        p.addTriangle(ctr.x - w * 0.55f, ctr.y, ctr.x + w * 0.45f, ctr.y - w * 0.65f, ctr.x + w * 0.45f,
                      ctr.y + w * 0.65f);
    else
        p.addTriangle(ctr.x + w * 0.55f, ctr.y, ctr.x - w * 0.45f, ctr.y - w * 0.65f, ctr.x - w * 0.45f,
                      ctr.y + w * 0.65f);
    g.setColour(c);
    g.fillPath(p);
}

juce::Image arrow(const PictureSize& picture, bool left)
{
    return pushButton(picture, 2.0f,
                      [&](juce::Graphics& g, Rectangle<float> r, juce::Colour c, bool)
                      { arrowGlyph(g, r, c, left); });
}

// A toggle switch seen from the front: a chrome bat through a hex nut, tilted up or down, or level
// (middle); `tilt` -1 up, 0 middle, +1 down.
void toggleBat(juce::Graphics& g, juce::Point<float> pivot, float length, float tilt)
{
    // Nut.
    const float nr = length * 0.42f;
    g.setColour(juce::Colours::black.withAlpha(0.6f));
    g.fillEllipse(pivot.x - nr, pivot.y - nr + 1.0f, 2 * nr, 2 * nr);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xffe6e3dc), pivot.x - nr, pivot.y - nr,
                                           juce::Colour(0xff55524d), pivot.x + nr, pivot.y + nr, false));
    juce::Path hex;
    hex.addPolygon(pivot, 6, nr, 0.0f);
    g.fillPath(hex);
    g.setColour(juce::Colours::black.withAlpha(0.5f));
    g.strokePath(hex, juce::PathStrokeType(0.6f));
    g.setColour(juce::Colour(0xff2b2926));
    g.fillEllipse(pivot.x - nr * 0.55f, pivot.y - nr * 0.55f, nr * 1.1f, nr * 1.1f);
    // Bat: foreshortened towards the viewer, the tip is a ball.
    const auto tip = juce::Point<float>(pivot.x, pivot.y + tilt * length);
    const float tipR = length * (tilt == 0.0f ? 0.36f : 0.3f);
    g.setColour(juce::Colours::black.withAlpha(0.45f));
    g.drawLine(pivot.x + 1.0f, pivot.y + 1.5f, tip.x + 1.0f, tip.y + 1.5f, length * 0.32f);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xfff4f2ee), pivot.x - 2.0f, pivot.y,
                                           juce::Colour(0xff6f6b66), pivot.x + 3.0f, pivot.y, false));
    g.drawLine(pivot.x, pivot.y, tip.x, tip.y, length * 0.26f);
    g.setGradientFill(juce::ColourGradient(juce::Colours::white, tip.x - tipR * 0.5f, tip.y - tipR * 0.5f,
                                           juce::Colour(0xff77736d), tip.x + tipR, tip.y + tipR, true));
    g.fillEllipse(tip.x - tipR, tip.y - tipR, 2 * tipR, 2 * tipR);
}

const layout::LeverLabels* leverLabelsFor(std::string_view member)
{
    for (const auto& l : layout::leverLabels())
        if (l.anchor == member)
            return &l;
    return nullptr;
}

// A lever switch of n positions: the bat, pivoted right of centre, points at the labelled position
// on its left (the right side is taken by the gain knob's scale).
juce::Image lever(const PictureSize& picture, const Fonts& fonts, std::string_view member)
{
    const auto* labels = leverLabelsFor(member);
    return filmstrip(picture,
                     [&](juce::Graphics& g, int k, Rectangle<float> a)
                     {
                         const int n = picture.frames;
                         const float fh = a.getHeight();
                         const auto rowY = [&](int i)
                         { return fh * (static_cast<float>(i) + 0.5f) / static_cast<float>(n); };
                         const juce::Point<float> pivot(26.0f, fh * 0.5f);
                         for (int i = 0; i < n; ++i)
                         {
                             const bool sel = i == k;
                             const float y = rowY(i);
                             g.setColour(sel ? colours::gold : colours::goldDark);
                             g.fillEllipse(16.3f, y - 1.2f, 2.4f, 2.4f);
                             if (labels != nullptr && i < labels->count)
                                 text(g, fonts.caption(9.5f), sel ? colours::cream : colours::creamDim,
                                      labels->texts[static_cast<size_t>(i)], {0.0f, y - 5.5f, 15.5f, 11.0f},
                                      juce::Justification::centredRight);
                         }
                         const float tilt = n == 1 ? 0.0f : (rowY(k) - pivot.y) / (fh * 0.5f);
                         toggleBat(g, pivot, 10.0f, std::clamp(tilt * 1.15f, -1.0f, 1.0f));
                     });
}
} // namespace

juce::Image drawControl(const PictureSize& picture, const Fonts& fonts)
{
    const std::string_view id = picture.id;
    if (id.starts_with("knob_"))
    {
        const KnobStyle style = id == "knob_volume"  ? KnobStyle::volume
                                : id == "knob_small" ? KnobStyle::small
                                                     : KnobStyle::amp;
        return filmstrip(picture,
                         [&](juce::Graphics& g, int k, Rectangle<float> a)
                         {
                             const float d = knobFaceDiameter(id, a.getWidth());
                             drawKnob(g, a.withSizeKeepingCentre(d, d), knobAngle(k, picture.frames), style);
                         });
    }
    if (id == "meter_input")
    {
        // Frame k lights k of nine segments (green, then amber, then red at the top end).
        return filmstrip(
            picture,
            [&](juce::Graphics& g, int k, Rectangle<float> a)
            {
                g.setColour(juce::Colour(0xff0a0908));
                g.fillRoundedRectangle(a, 2.0f);
                const int segs = 9;
                const auto inner = a.reduced(2.0f, 3.0f);
                const float sw = inner.getWidth() / segs;
                for (int i = 0; i < segs; ++i)
                {
                    const auto base = i < 6 ? colours::green : i < 8 ? colours::amber : colours::red;
                    const bool lit = i < k;
                    const Rectangle<float> s(inner.getX() + sw * i + 0.6f, inner.getY(), sw - 1.2f,
                                             inner.getHeight());
                    if (lit)
                    {
                        g.setColour(base.withAlpha(0.35f));
                        g.fillRect(s.expanded(0.8f));
                    }
                    g.setColour(lit ? base : base.darker(2.5f).withMultipliedSaturation(0.4f));
                    g.fillRect(s);
                }
            });
    }
    if (id == "light_clip")
        return filmstrip(picture, [&](juce::Graphics& g, int k, Rectangle<float> a)
                         { lamp(g, a.getCentre(), 4.2f, colours::red, k == 1); });
    if (id == "button_power")
        return filmstrip(
            picture,
            [&](juce::Graphics& g, int k, Rectangle<float> a)
            {
                const bool on = k == 1;
                const auto c = a.getCentre();
                // Chrome bezel.
                g.setGradientFill(juce::ColourGradient(juce::Colour(0xffefece6), c.x, a.getY(),
                                                       juce::Colour(0xff4f4c48), c.x, a.getBottom(), false));
                g.fillEllipse(a.reduced(1.0f));
                // Faceted jewel.
                const float r = a.getWidth() * 0.33f;
                const auto base = on ? colours::redGlow : juce::Colour(0xff3a3734);
                if (on)
                {
                    g.setGradientFill(juce::ColourGradient(colours::redGlow.withAlpha(0.9f), c.x, c.y,
                                                           colours::red.withAlpha(0.0f), c.x + r * 1.6f, c.y,
                                                           true));
                    g.fillEllipse(c.x - r * 1.6f, c.y - r * 1.6f, r * 3.2f, r * 3.2f);
                }
                g.setGradientFill(juce::ColourGradient(base.brighter(on ? 0.8f : 0.3f), c.x - r * 0.3f,
                                                       c.y - r * 0.3f, base.darker(0.8f), c.x + r, c.y + r,
                                                       true));
                g.fillEllipse(c.x - r, c.y - r, 2 * r, 2 * r);
                juce::Path facets;
                facets.addPolygon(c, 8, r * 0.55f, 0.0f);
                g.setColour(juce::Colours::white.withAlpha(on ? 0.35f : 0.18f));
                g.strokePath(facets, juce::PathStrokeType(0.6f));
                g.setColour(juce::Colours::white.withAlpha(on ? 0.9f : 0.45f));
                g.fillEllipse(c.x - r * 0.5f, c.y - r * 0.65f, r * 0.5f, r * 0.35f);
            });
    if (id == "switch_amp")
        return filmstrip(
            picture,
            [&](juce::Graphics& g, int k, Rectangle<float> a)
            {
                const bool on = k == 1;
                // Lettered from the layout: the upper label is "on", the lower "off".
                const auto* labels = leverLabelsFor("ampOnSwitch_");
                text(g, fonts.caption(9.5f), on ? colours::amber.brighter(0.5f) : colours::creamDim,
                     labels->texts[0], {0.0f, 1.0f, a.getWidth(), 10.0f}, juce::Justification::centred);
                text(g, fonts.caption(9.5f), on ? colours::creamDim : colours::cream, labels->texts[1],
                     {0.0f, a.getHeight() - 11.0f, a.getWidth(), 10.0f}, juce::Justification::centred);
                toggleBat(g, a.getCentre(), 13.0f, on ? -1.0f : 1.0f);
                // The pilot jewel beside the switch glows while the amplifier is on.
                lamp(g, {a.getRight() - 6.0f, a.getCentreY()}, 3.8f, colours::amber, on);
            });
    if (id == "lever_amp_type")
        return lever(picture, fonts, "ampTypeSwitch_");
    if (id == "lever_amp_channel")
        return lever(picture, fonts, "ampChannelSwitch_");
    if (id == "switch_on")
        // A slide switch: knob left (off) or right (on, with a lit slot).
        return filmstrip(picture,
                         [&](juce::Graphics& g, int k, Rectangle<float> a)
                         {
                             const bool on = k == 1;
                             const auto slot = a.reduced(1.0f, 1.5f);
                             g.setColour(juce::Colour(0xff090807));
                             g.fillRoundedRectangle(slot, slot.getHeight() * 0.5f);
                             if (on)
                             {
                                 g.setColour(colours::amber.withAlpha(0.25f));
                                 g.fillRoundedRectangle(slot.expanded(0.8f), slot.getHeight() * 0.5f + 0.8f);
                                 g.setColour(colours::amber);
                                 g.fillRoundedRectangle(slot.reduced(1.0f), slot.getHeight() * 0.5f);
                             }
                             g.setColour(juce::Colour(0xff5b5247));
                             g.drawRoundedRectangle(slot, slot.getHeight() * 0.5f, 0.7f);
                             const float kw = slot.getWidth() * 0.52f;
                             const Rectangle<float> knob(on ? slot.getRight() - kw : slot.getX(), slot.getY(),
                                                         kw, slot.getHeight());
                             g.setGradientFill(juce::ColourGradient(juce::Colour(0xffe9e5dc), knob.getX(),
                                                                    knob.getY(), juce::Colour(0xff77726a),
                                                                    knob.getX(), knob.getBottom(), false));
                             g.fillRoundedRectangle(knob, knob.getHeight() * 0.5f);
                             g.setColour(juce::Colours::black.withAlpha(0.35f));
                             for (int i = -1; i <= 1; ++i)
                                 g.fillRect(knob.getCentreX() + 2.2f * static_cast<float>(i) - 0.4f,
                                            knob.getY() + 2.5f, 0.8f, knob.getHeight() - 5.0f);
                         });
    if (id == "switch_stereo")
        return pushButton(picture, 2.5f,
                          [&](juce::Graphics& g, Rectangle<float> r, juce::Colour c, bool on)
                          {
                              // One ring for mono, two overlapping rings for stereo.
                              const auto ctr = r.getCentre();
                              g.setColour(c);
                              if (on)
                              {
                                  g.drawEllipse(ctr.x - 7.0f, ctr.y - 4.0f, 8.0f, 8.0f, 1.2f);
                                  g.drawEllipse(ctr.x - 1.0f, ctr.y - 4.0f, 8.0f, 8.0f, 1.2f);
                              }
                              else
                                  g.drawEllipse(ctr.x - 4.0f, ctr.y - 4.0f, 8.0f, 8.0f, 1.2f);
                          });
    if (id == "button_option")
        return pushButton(picture, 2.5f,
                          [&](juce::Graphics& g, Rectangle<float> r, juce::Colour c, bool)
                          {
                              g.setColour(c);
                              const auto ctr = r.getCentre();
                              for (int i = -1; i <= 1; ++i)
                                  g.fillRoundedRectangle(ctr.x - 6.0f,
                                                         ctr.y + 4.0f * static_cast<float>(i) - 0.8f, 12.0f,
                                                         1.6f, 0.8f);
                          });
    if (id == "button_ab")
        return filmstrip(
            picture,
            [&](juce::Graphics& g, int k, Rectangle<float> a)
            {
                const auto r = a.reduced(0.5f);
                buttonBody(g, r, false, 2.5f);
                const auto half = r.getWidth() * 0.5f;
                const auto f = fonts.caption(15.0f);
                // The active channel's letter lit in amber, the other one readable but plain.
                text(g, f, k == 0 ? colours::amber.brighter(0.5f) : colours::creamDim.brighter(0.3f), "A",
                     r.withWidth(half), juce::Justification::centred);
                text(g, f, k == 1 ? colours::amber.brighter(0.5f) : colours::creamDim.brighter(0.3f), "B",
                     r.withTrimmedLeft(half), juce::Justification::centred);
                g.setColour(juce::Colours::black.withAlpha(0.6f));
                g.drawLine(r.getCentreX(), r.getY() + 3.0f, r.getCentreX(), r.getBottom() - 3.0f, 0.8f);
            });
    if (id == "button_copy_a_to_b" || id == "button_copy_b_to_a")
        return wordButton(picture, fonts, id == "button_copy_a_to_b" ? "A > B" : "B > A", 13.0f);
    if (id == "button_cabinet_panel")
        return pushButton(picture, 2.5f,
                          [&](juce::Graphics& g, Rectangle<float> r, juce::Colour c, bool)
                          {
                              // A small speaker cabinet: a box with a cone.
                              const auto box = r.withSizeKeepingCentre(13.0f, 11.0f);
                              g.setColour(c);
                              g.drawRect(box, 1.0f);
                              g.drawEllipse(box.withSizeKeepingCentre(7.0f, 7.0f), 1.0f);
                              g.fillEllipse(box.withSizeKeepingCentre(2.0f, 2.0f));
                          });
    if (id == "button_cabinet_on")
        return roundButton(picture,
                           [&](juce::Graphics& g, Rectangle<float> r, juce::Colour c)
                           {
                               // The power sign.
                               juce::Path p;
                               p.addCentredArc(r.getCentreX(), r.getCentreY() + 0.5f, r.getWidth() * 0.5f,
                                               r.getWidth() * 0.5f, 0.0f, juce::degreesToRadians(35.0f),
                                               juce::degreesToRadians(325.0f), true);
                               g.setColour(c);
                               g.strokePath(p, juce::PathStrokeType(1.3f, juce::PathStrokeType::curved,
                                                                    juce::PathStrokeType::rounded));
                               g.drawLine(r.getCentreX(), r.getY() - 0.5f, r.getCentreX(),
                                          r.getCentreY() + 0.5f, 1.3f);
                           });
    if (id == "button_phase")
        return roundButton(picture,
                           [&](juce::Graphics& g, Rectangle<float> r, juce::Colour c)
                           {
                               g.setColour(c);
                               g.drawEllipse(r.reduced(0.5f), 1.2f);
                               g.drawLine(r.getX() - 0.5f, r.getBottom() + 0.5f, r.getRight() + 0.5f,
                                          r.getY() - 0.5f, 1.2f);
                           });
    if (id == "button_angled_a" || id == "button_angled_b")
        return roundButton(picture,
                           [&](juce::Graphics& g, Rectangle<float> r, juce::Colour c)
                           {
                               // A microphone tilted by 45 degrees; side B leans the other way.
                               const bool a = id == "button_angled_a";
                               g.setColour(c);
                               const auto ctr = r.getCentre();
                               const float s = a ? -1.0f : 1.0f;
                               g.drawLine(ctr.x - s * 3.0f, ctr.y + 3.0f, ctr.x + s * 1.0f, ctr.y - 1.0f,
                                          1.8f);
                               g.fillEllipse(ctr.x + s * 1.8f - 2.2f, ctr.y - 1.8f - 2.2f, 4.4f, 4.4f);
                           });
    if (id == "button_resample")
        return lampButton(picture, fonts, {"AUTO", "AUTO"}, colours::amber);
    if (id == "button_limiter")
        return lampButton(picture, fonts, {"OFF", "ON"}, colours::amber);
    if (id == "button_ir_load")
        return roundButton(picture,
                           [&](juce::Graphics& g, Rectangle<float> r, juce::Colour c)
                           {
                               // An open folder.
                               g.setColour(c);
                               juce::Path p;
                               p.startNewSubPath(r.getX(), r.getBottom());
                               p.lineTo(r.getX(), r.getY() + 1.0f);
                               p.lineTo(r.getX() + 3.0f, r.getY() + 1.0f);
                               p.lineTo(r.getX() + 4.0f, r.getY() + 2.5f);
                               p.lineTo(r.getRight(), r.getY() + 2.5f);
                               p.lineTo(r.getRight(), r.getBottom());
                               p.closeSubPath();
                               g.strokePath(p, juce::PathStrokeType(1.1f));
                           });
    if (id == "button_ir_unload")
        return roundButton(picture,
                           [&](juce::Graphics& g, Rectangle<float> r, juce::Colour c)
                           {
                               g.setColour(c);
                               g.drawLine(r.getX(), r.getY(), r.getRight(), r.getBottom(), 1.4f);
                               g.drawLine(r.getX(), r.getBottom(), r.getRight(), r.getY(), 1.4f);
                           });
    if (id == "arrow_left" || id == "arrow_ir_left")
        return arrow(picture, true);
    if (id == "arrow_right" || id == "arrow_ir_right")
        return arrow(picture, false);
    if (id == "thumb_slider")
        return filmstrip(picture,
                         [&](juce::Graphics& g, int, Rectangle<float> a)
                         {
                             const auto r = a.reduced(0.5f);
                             g.setGradientFill(juce::ColourGradient(juce::Colour(0xfff0dfb0), r.getX(),
                                                                    r.getY(), juce::Colour(0xff8a6a32),
                                                                    r.getX(), r.getBottom(), false));
                             g.fillRoundedRectangle(r, 1.5f);
                             g.setColour(juce::Colour(0xff3a2a10));
                             g.drawRoundedRectangle(r, 1.5f, 0.6f);
                             g.fillRect(r.getCentreX() - 0.5f, r.getY() + 1.5f, 1.0f, r.getHeight() - 3.0f);
                         });
    return {};
}
} // namespace gt::pictures::art
