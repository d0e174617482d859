// Dialog panels, their titles and buttons, the alert icons and the program icon.

#include "Kit.h"

#include <cmath>

namespace gt::pictures::art
{
namespace
{
using juce::Rectangle;

// The full picture as a float rectangle at the origin, ignoring any frame division.
Rectangle<float> whole(const PictureSize& picture)
{
    return {0.0f, 0.0f, static_cast<float>(picture.width), static_cast<float>(picture.height)};
}

// A light-grey dialog plate (the panels letter dark text on it).
void greyPlate(juce::Graphics& g, Rectangle<float> r)
{
    g.setGradientFill(juce::ColourGradient(colours::panelGrey.brighter(0.12f), 0.0f, r.getY(),
                                           colours::panelGrey.darker(0.08f), 0.0f, r.getBottom(), false));
    g.fillRect(r);
    // A fixed seed makes the grain repeat identically on each render.
    Noise n(0x9a11u);
    // One streak per 60 square pixels, e.g. 300 by 150 gives 750 streaks.
    for (int i = 0; i < static_cast<int>(r.getWidth() * r.getHeight() / 60.0f); ++i)
    {
        g.setColour(juce::Colours::black.withAlpha(0.02f + 0.02f * n.next()));
        // y is floored so each 1 px streak covers a whole row. The four next() calls per streak
        // must stay in this order to keep the pattern.
        g.fillRect(r.getX() + n.next() * r.getWidth(), r.getY() + std::floor(n.next() * r.getHeight()),
                   3.0f + 12.0f * n.next(), 1.0f);
    }
    g.setColour(colours::goldDark);
    // The 2 px border is drawn first, then a faint 1 px line inset 2 px just inside it.
    g.drawRect(r, 2.0f);
    g.setColour(juce::Colours::white.withAlpha(0.4f));
    g.drawRect(r.reduced(2.0f), 1.0f);
}

// A filmstrip in which only frame 1 is drawn pressed; frame 0 and any further frames are drawn in
// the normal look.
juce::Image panelButton(const PictureSize& picture, const Fonts& fonts, std::string_view word)
{
    return filmstrip(picture,
                     [&](juce::Graphics& g, int k, Rectangle<float> a)
                     {
                         const bool down = k == 1;
                         const auto r = a.reduced(1.0f);
                         // The shadow is the button's shape moved down 1 px and drawn first, so it
                         // shows only below the body.
                         g.setColour(juce::Colours::black.withAlpha(0.45f));
                         g.fillRoundedRectangle(r.translated(0.0f, 1.0f), 4.0f);
                         g.setGradientFill(juce::ColourGradient(
                             down ? juce::Colour(0xff1e1b18) : juce::Colour(0xff47413a), 0.0f, r.getY(),
                             down ? juce::Colour(0xff2d2924) : juce::Colour(0xff1d1a17), 0.0f, r.getBottom(),
                             false));
                         g.fillRoundedRectangle(r, 4.0f);
                         g.setColour(down ? colours::gold : colours::goldDark);
                         g.drawRoundedRectangle(r.reduced(0.5f), 4.0f, 1.0f);
                         // A pressed label sits 1.5 px lower instead of 1 px and turns gold.
                         spaced(g, fonts.word(12.0f), down ? colours::gold : colours::cream, word,
                                r.translated(0.0f, down ? 1.5f : 1.0f), juce::Justification::centred, 0.08f);
                     });
}
} // namespace

// Buttons return filmstrips from panelButton. Every other known id is painted into one image, and
// an unknown id returns a null image.
juce::Image drawPanel(const PictureSize& picture, const Fonts& fonts)
{
    const std::string_view id = picture.id;
    if (id == "panel_button_ok")
        return panelButton(picture, fonts, "OK");
    if (id == "panel_button_cancel")
        return panelButton(picture, fonts, "CANCEL");
    if (id == "panel_button_save")
        return panelButton(picture, fonts, "SAVE");
    if (id == "panel_button_new_folder")
        return panelButton(picture, fonts, "NEW FOLDER");
    if (id == "panel_button_overwrite")
        return panelButton(picture, fonts, "OVERWRITE");

    // Cleared to transparent, so titles and icons keep see-through pixels around their text or
    // shape.
    juce::Image img(juce::Image::ARGB, picture.width, picture.height, true);
    juce::Graphics g(img);
    const auto all = whole(picture);
    if (id == "panel_alert")
        greyPlate(g, all);
    else if (id == "panel_browser")
    {
        greyPlate(g, all);
        // Header band behind the title (title top at y 12, 20 high).
        g.setColour(juce::Colour(0xff8d867a));
        // Fills y 2 to 42 inside the 2 px border, around the title at 12 to 32. A 1.5 px rule sits
        // below it at 42.
        g.fillRect(2.0f, 2.0f, all.getWidth() - 4.0f, 40.0f);
        g.setColour(colours::goldDark);
        g.fillRect(2.0f, 42.0f, all.getWidth() - 4.0f, 1.5f);
    }
    else if (id == "panel_about")
    {
        faceplate(g, {0, 0, picture.width, picture.height}, 0xab0u, colours::plate);
        g.setColour(colours::gold);
        g.drawRoundedRectangle(all.reduced(3.0f), 6.0f, 1.5f);
        // A brushed-aluminium rating plate; the panel's version label (85, 105, 100, 16, black text)
        // sits on it after the engraved "VERSION".
        const Rectangle<float> plate(28.0f, 40.0f, 404.0f, 92.0f);
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xffdcd8cf), 0.0f, plate.getY(),
                                               juce::Colour(0xffa9a49a), 0.0f, plate.getBottom(), false));
        g.fillRoundedRectangle(plate, 4.0f);
        {
            // Restoring state after the grain lifts the clip to the plate. Otherwise every later
            // text, including those below y 132, would be cut away.
            juce::Graphics::ScopedSaveState st(g);
            g.reduceClipRegion(plate.toNearestInt());
            Noise n(0x51u);
            // A fixed 1400 streaks, independent of the plate's size.
            for (int i = 0; i < 1400; ++i)
            {
                g.setColour((n.next() > 0.5f ? juce::Colours::white : juce::Colours::black).withAlpha(0.05f));
                g.fillRect(plate.getX() + n.next() * plate.getWidth(),
                           plate.getY() + std::floor(n.next() * plate.getHeight()), 6.0f + 30.0f * n.next(),
                           1.0f);
            }
        }
        g.setColour(juce::Colour(0xff5d574d));
        g.drawRoundedRectangle(plate, 4.0f, 1.0f);
        // Screws sit 9 px in from each corner of the plate, which spans 28 to 432 by 40 to 132, at
        // (37,49), (423,49), (37,123) and (423,123).
        for (const auto& p :
             {plate.getTopLeft().translated(9.0f, 9.0f), plate.getTopRight().translated(-9.0f, 9.0f),
              plate.getBottomLeft().translated(9.0f, -9.0f), plate.getBottomRight().translated(-9.0f, -9.0f)})
            screw(g, p, 3.5f);
        spaced(g, fonts.caption(15.0f), colours::ink, "GLIMMERHAUSEN  TESSARYN",
               {44.0f, 50.0f, 372.0f, 18.0f}, juce::Justification::centredLeft, 0.2f);
        spaced(g, fonts.caption(11.0f), colours::ink, "VALVE AMPLIFIER & CABINET SIMULATOR",
               {44.0f, 70.0f, 372.0f, 14.0f}, juce::Justification::centredLeft, 0.15f);
        // This box ends at x 82, just left of the label at 85. The rule below runs from x 85 to
        // 235 at y 121, the bottom of both boxes.
        spaced(g, fonts.caption(11.0f), colours::ink, "VERSION", {40.0f, 105.0f, 42.0f, 16.0f},
               juce::Justification::bottomLeft, 0.12f);
        g.setColour(juce::Colour(0xff5d574d));
        g.fillRect(85.0f, 121.0f, 150.0f, 0.8f);
        // Right-aligned to x 416, the same right edge as the two caption lines above (44 + 372).
        spaced(g, fonts.caption(11.0f), colours::ink, "MADE BY VELMOR", {250.0f, 105.0f, 166.0f, 16.0f},
               juce::Justification::bottomRight, 0.12f);

        text(g, fonts.script(50.0f), colours::gold, "Glimmerhausen", {0.0f, 170.0f, all.getWidth(), 56.0f},
             juce::Justification::centred);
        spaced(g, fonts.caption(30.0f), colours::cream, "TESSARYN", {0.0f, 224.0f, all.getWidth(), 34.0f},
               juce::Justification::centred, 0.45f);
        g.setColour(colours::goldDark);
        g.fillRect(140.0f, 266.0f, 180.0f, 1.0f);
        spaced(g, fonts.caption(16.0f), colours::gold, "VELMOR", {0.0f, 300.0f, all.getWidth(), 20.0f},
               juce::Justification::centred, 0.5f);
        text(g, fonts.small(11.0f), colours::cream.withAlpha(0.85f),
             "Free software under the GNU GPL, version 3 or later", {0.0f, 331.0f, all.getWidth(), 14.0f},
             juce::Justification::centred);
        text(g, fonts.small(11.0f), colours::creamDim.brighter(0.2f), "Click anywhere to close",
             {0.0f, 350.0f, all.getWidth(), 14.0f}, juce::Justification::centred);
    }
    else if (id == "title_save_as" || id == "title_load")
        spaced(g, fonts.word(15.0f), colours::ink, id == "title_save_as" ? "SAVE AS" : "LOAD",
               all.translated(0.0f, 1.0f), juce::Justification::centred, 0.15f);
    else if (id == "icon_warning")
    {
        juce::Path tri;
        // The apex is at (25, 4) and the base runs from (3, 45) to (47, 45). The corners are
        // rounded and a shadow is drawn 1.5 px lower.
        tri.addTriangle(25.0f, 4.0f, 47.0f, 45.0f, 3.0f, 45.0f);
        tri = tri.createPathWithRoundedCorners(4.0f);
        g.setColour(juce::Colours::black.withAlpha(0.35f));
        g.fillPath(tri, juce::AffineTransform::translation(0.0f, 1.5f));
        g.setColour(juce::Colour(0xfff2c230));
        g.fillPath(tri);
        g.setColour(juce::Colour(0xff3a2a08));
        g.strokePath(tri, juce::PathStrokeType(2.0f));
        // The stroke colour is still set, so the bar (x 23 to 27, y 16 to 33) and the dot (x 22.5
        // to 27.5, y 36 to 41) share it, both centred on x 25.
        g.fillRoundedRectangle(23.0f, 16.0f, 4.0f, 17.0f, 2.0f);
        g.fillEllipse(22.5f, 36.0f, 5.0f, 5.0f);
    }
    else if (id == "icon_sad")
    {
        // The shadow is the same circle 1.5 px lower. The face spans 4 to 46, centred at (25, 25).
        g.setColour(juce::Colours::black.withAlpha(0.35f));
        g.fillEllipse(4.0f, 5.5f, 42.0f, 42.0f);
        g.setColour(juce::Colour(0xfff2c230));
        g.fillEllipse(4.0f, 4.0f, 42.0f, 42.0f);
        g.setColour(juce::Colour(0xff3a2a08));
        g.drawEllipse(4.0f, 4.0f, 42.0f, 42.0f, 2.0f);
        g.fillEllipse(16.0f, 17.0f, 5.0f, 7.0f);
        g.fillEllipse(29.0f, 17.0f, 5.0f, 7.0f);
        juce::Path mouth;
        // Angles run clockwise from twelve o'clock, so the arc from -60° to 60° crosses the top of
        // a 10 by 8 ellipse centred at (25, 40). It rises from y 36 at its ends, x 25 ± 8.66, to y
        // 32 at the middle, giving a frown.
        mouth.addCentredArc(25.0f, 40.0f, 10.0f, 8.0f, 0.0f, juce::degreesToRadians(-60.0f),
                            juce::degreesToRadians(60.0f), true);
        g.strokePath(mouth,
                     juce::PathStrokeType(2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    else if (id == "program_icon")
    {
        // An 8 px margin all round. The gold ring is inset 3 px with a radius 3 px smaller, so its
        // curve follows the plate's.
        const auto r = all.reduced(8.0f);
        g.setColour(colours::plate);
        g.fillRoundedRectangle(r, 36.0f);
        g.setColour(colours::gold);
        g.drawRoundedRectangle(r.reduced(3.0f), 33.0f, 5.0f);
        // In a 120 px box the knob gets r = 59.5 and u of about 3.3, so its lines thicken. At 60°
        // the pointer leans up and to the right.
        drawKnob(g, Rectangle<float>(68.0f, 30.0f, 120.0f, 120.0f), juce::degreesToRadians(60.0f),
                 KnobStyle::amp);
        text(g, fonts.script(72.0f), colours::gold, "GT", {0.0f, 150.0f, all.getWidth(), 76.0f},
             juce::Justification::centred);
    }
    else
        return {};
    return img;
}
} // namespace gt::pictures::art
