// A review picture of the whole window: the background and bars with every control of the layout
// table drawn from its picture at a sample frame, the two pads at a sample position. Written next to
// the pictures for a look; not embedded.

#include "Preview.h"

#include "editor/panels/PanelPaths.h"

#include "ProductVersion.h"

#include <map>
#include <string>

namespace gt::pictures::art
{
namespace
{
namespace L = gt::layout;

juce::Rectangle<int> rect(L::Rect r)
{
    return {r.x, r.y, r.w, r.h};
}

void drawFrame(juce::Graphics& g, const juce::Image& img, int frames, int frame, juce::Rectangle<int> dest)
{
    const int fh = img.getHeight() / frames;
    g.drawImage(img, dest.getX(), dest.getY(), dest.getWidth(), dest.getHeight(), 0, frame * fh,
                img.getWidth(), fh);
}

void drawPadAt(juce::Graphics& g, const juce::Image& img, const L::PadGeometry& geo, bool sideA, float x,
               float y)
{
    // As the pad paints: thumb from the movement area, picture hung from the thumb, frame from y.
    const int thumbX = geo.travel.x + juce::roundToInt(static_cast<float>(geo.travel.w) * x);
    const int left = sideA ? thumbX + geo.thumbW - img.getWidth() : thumbX;
    const int frame = juce::roundToInt(32.0f * y);
    juce::Graphics::ScopedSaveState s(g);
    g.reduceClipRegion(rect(geo.bounds));
    g.drawImage(img, geo.bounds.x + left, geo.bounds.y + geo.travel.y, img.getWidth(), 256, 0, frame * 256,
                img.getWidth(), 256);
}
} // namespace

juce::Image preview(const std::function<juce::Image(std::string_view)>& picture, float position)
{
    juce::Image out(juce::Image::ARGB, 650, 650, true);
    juce::Graphics g(out);
    g.fillAll(juce::Colours::black);
    g.drawImageAt(picture("background"), 0, 0);
    const auto& table = L::controlTable();
    // Rows in creation order; the bottom bar is brought to the front after the pads.
    std::vector<const L::ControlRow*> late;
    const auto hidden = [](const L::ControlRow& r)
    {
        for (const L::ControlRow* p = &r; p != nullptr; p = L::row(p->parent))
            if (p->addedHidden)
                return true;
        return false;
    };
    for (const L::ControlRow& r : table)
    {
        if (hidden(r) || !r.fixedBounds || r.picture.empty())
            continue;
        if (r.member == "outputContainer_" || L::row(r.parent) == L::row("outputContainer_"))
        {
            late.push_back(&r);
            continue;
        }
        const juce::Image img = picture(r.picture);
        if (!img.isValid() || r.frames < 1)
            continue;
        const int frame = juce::roundToInt(static_cast<float>(r.frames - 1) * position);
        const auto dest = rect(L::editorBounds(r));
        if (r.className == "VelmorHorizontalSlider")
            // The slider draws only its thumb, at its own size.
            g.drawImageAt(img,
                          dest.getX() + juce::roundToInt(
                                            position * static_cast<float>(dest.getWidth() - img.getWidth())),
                          dest.getY());
        else if (r.className == "VelmorVerticalSwitchJ5")
            drawFrame(g, img, r.frames, frame, dest.withSize(img.getWidth(), img.getHeight() / r.frames));
        else
            drawFrame(g, img, r.frames, frame, dest);
    }
    if (const auto* a = L::padGeometry(1, true, true))
        drawPadAt(g, picture(padId(1, true, true)), *a, true, 0.3f, position * 0.5f);
    if (const auto* b = L::padGeometry(4, false, false))
        drawPadAt(g, picture(padId(4, false, false)), *b, false, 0.5f, position);
    for (const L::ControlRow* r : late)
    {
        const juce::Image img = picture(r->picture);
        const int frame = juce::roundToInt(static_cast<float>(r->frames - 1) * position);
        drawFrame(g, img, r->frames, frame, rect(L::editorBounds(*r)));
    }
    return out;
}
} // namespace gt::pictures::art

namespace gt::pictures::art
{
juce::Image padSheet(const std::function<juce::Image(std::string_view)>& picture, int frame)
{
    const int cw = 296, ch = 256;
    juce::Image out(juce::Image::ARGB, cw * 7, ch * 4, true);
    juce::Graphics g(out);
    g.fillAll(juce::Colour(0xff15120f));
    for (int mic = 1; mic <= 7; ++mic)
        for (int row = 0; row < 4; ++row)
        {
            const bool angled = (row & 1) != 0, sideA = row < 2;
            const juce::Image img = picture(padId(mic, angled, sideA));
            const int x = (mic - 1) * cw, y = row * ch;
            g.drawImage(img, x, y, cw, ch, 0, frame * 256, cw, 256);
            // The thumb of that frame, outlined.
            const auto* geo = gt::layout::padGeometry(mic, angled, sideA);
            const int top = geo->travel.y + juce::roundToInt(static_cast<float>(geo->travel.h) *
                                                             static_cast<float>(frame) / 32.0f);
            g.setColour(juce::Colours::red.withAlpha(0.6f));
            g.drawRect(sideA ? x + cw - geo->thumbW : x, y + top, geo->thumbW, geo->thumbH, 1);
            g.setColour(juce::Colours::grey);
            g.drawRect(x, y, cw, ch, 1);
        }
    return out;
}
} // namespace gt::pictures::art

namespace gt::pictures::art
{
juce::Image panelsPreview(const std::function<juce::Image(std::string_view)>& picture)
{
    // The alert (icon 1, OK and CANCEL), the browser (SAVE AS title, SAVE and CANCEL) and the about
    // panel, at the places their panels put the pictures.
    juce::Image out(juce::Image::ARGB, 640 + 486 + 30, 480 + 381 + 30, true);
    juce::Graphics g(out);
    g.fillAll(juce::Colour(0xff303030));
    const auto frame0 = [&](std::string_view id, int x, int y)
    {
        const juce::Image img = picture(id);
        g.drawImage(img, x, y, img.getWidth(), img.getHeight() / 2, 0, 0, img.getWidth(),
                    img.getHeight() / 2);
    };
    const juce::Image alert = picture("panel_alert");
    g.drawImageAt(alert, 0, 0);
    const juce::Image icon = picture(iconId(1));
    g.drawImageAt(icon, juce::roundToInt(486 * 0.5) - icon.getWidth() / 2, 12);
    g.setColour(juce::Colours::black);
    g.setFont(15.0f);
    g.drawText(gt::panels::kOverwriteQuestion, 6, 56, 472, 92, juce::Justification::centred);
    frame0(panelButtonId(1), 129, 154);
    frame0(panelButtonId(3), 248, 154);

    const int bx = 486 + 30;
    g.drawImageAt(picture("panel_browser"), bx, 0);
    const juce::Image title = picture(titleId(1));
    g.drawImageAt(title, bx + juce::roundToInt(640 * 0.5) - title.getWidth() / 2, 12);
    frame0(panelButtonId(5), bx + 375, 435);
    frame0(panelButtonId(3), bx + 494, 435);
    frame0(panelButtonId(8), bx + 20, 435);

    g.drawImageAt(picture("panel_about"), 0, 480 + 30);
    g.setColour(juce::Colours::black);
    g.drawText(juce::String(gt::kProductVersion) + " (64bit)", 85, 480 + 30 + 105, 100, 16,
               juce::Justification::bottomLeft);
    g.drawImageAt(picture("program_icon"), 486 + 60, 480 + 60);
    return out;
}
} // namespace gt::pictures::art
