// The microphone pads: 33 frames of 256 rows; frame k shows the microphone where the pad's thumb is
// at distance k / 32 (the thumb's top = the movement area's top + its height x distance; the pad draws
// the frame with its top at the movement area's top). Side A's picture hangs from the thumb's right
// edge, side B's from its left edge, so side B is side A mirrored.

#include "Kit.h"

#include <algorithm>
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

enum class Body
{
    dynamic57,
    dynamic421,
    dynamic441,
    condenser103,
    condenser414,
    ribbon121,
    ribbon353,
};

constexpr std::string_view kSlugs[] = {"dynamic57",    "dynamic421", "dynamic441", "condenser103",
                                       "condenser414", "ribbon121",  "ribbon353"};

const juce::Colour kMesh{0xffb9b6ae};
const juce::Colour kMeshDark{0xff55524c};
const juce::Colour kBlack{0xff1b1a19};
const juce::Colour kNickel{0xffd9d6cf};

void meshFill(juce::Graphics& g, const juce::Path& outline, float pitch, juce::Colour base, juce::Colour line)
{
    const auto b = outline.getBounds();
    g.setGradientFill(juce::ColourGradient(base.brighter(0.35f), b.getX(), b.getY(), base.darker(0.45f),
                                           b.getRight(), b.getBottom(), false));
    g.fillPath(outline);
    juce::Graphics::ScopedSaveState s(g);
    g.reduceClipRegion(outline);
    g.setColour(line);
    for (float d = -b.getHeight(); d < b.getWidth() + b.getHeight(); d += pitch)
    {
        g.drawLine(b.getX() + d, b.getY(), b.getX() + d - b.getHeight(), b.getBottom(), 0.6f);
        g.drawLine(b.getX() + d - b.getHeight(), b.getY(), b.getX() + d, b.getBottom(), 0.6f);
    }
}

// A grille head: the mesh, then its rim drawn over the mesh's edge.
void meshHead(juce::Graphics& g, const juce::Path& head, float pitch, juce::Colour base, juce::Colour line,
              juce::Colour rim, float rimWidth)
{
    meshFill(g, head, pitch, base, line);
    g.setColour(rim);
    g.strokePath(head, juce::PathStrokeType(rimWidth));
}

void slots(juce::Graphics& g, Rectangle<float> r, float pitch, juce::Colour c)
{
    g.setColour(c);
    for (float y = r.getY() + pitch * 0.5f; y < r.getBottom() - pitch * 0.3f; y += pitch)
        g.fillRoundedRectangle(r.getX(), y, r.getWidth(), pitch * 0.45f, pitch * 0.2f);
}

void bodyFill(juce::Graphics& g, const juce::Path& p, juce::Colour c)
{
    const auto b = p.getBounds();
    // Cylinder shading across the body.
    juce::ColourGradient grad(c.darker(0.6f), b.getX(), 0.0f, c.darker(0.6f), b.getRight(), 0.0f, false);
    grad.addColour(0.3, c.brighter(0.6f));
    grad.addColour(0.55, c);
    g.setGradientFill(grad);
    g.fillPath(p);
    g.setColour(juce::Colours::black.withAlpha(0.8f));
    g.strokePath(p, juce::PathStrokeType(1.0f));
}

void cable(juce::Graphics& g, float y0, float w)
{
    g.setColour(juce::Colour(0xff0c0b0a));
    g.fillRect(-w * 0.14f, y0, w * 0.28f, 400.0f);
    g.setColour(juce::Colours::white.withAlpha(0.12f));
    g.fillRect(-w * 0.06f, y0, w * 0.05f, 400.0f);
}

// A body w wide at `top`, narrowing to 2 * foot * w wide at `len`.
juce::Path taperedBody(float w, float top, float foot, float len)
{
    juce::Path p;
    p.startNewSubPath(-w * 0.5f, top);
    p.lineTo(-w * foot, len);
    p.lineTo(w * foot, len);
    p.lineTo(w * 0.5f, top);
    p.closeSubPath();
    return p;
}

// One microphone, axis vertical, the front of the head at y = 0, centred on x = 0; `len` is the
// length of head and body (the cable continues below).
void microphone(juce::Graphics& g, Body type, float len)
{
    juce::Path p;
    switch (type)
    {
    case Body::dynamic57:
    {
        const float w = len * 0.26f;
        cable(g, len - 4.0f, w);
        p = taperedBody(w, w * 0.75f, 0.38f, len);
        bodyFill(g, p, kBlack.brighter(0.25f));
        g.setColour(kNickel.withAlpha(0.7f));
        g.fillRect(-w * 0.42f, len - w * 0.35f, w * 0.84f, w * 0.2f);
        juce::Path head;
        head.addRoundedRectangle(-w * 0.55f, 0.0f, w * 1.1f, w * 0.95f, w * 0.45f);
        meshHead(g, head, 2.2f, kMesh, kMeshDark.withAlpha(0.8f), juce::Colours::black.withAlpha(0.8f), 1.0f);
        break;
    }
    case Body::dynamic421:
    {
        const float w = len * 0.3f;
        cable(g, len - 4.0f, w);
        p.addRoundedRectangle(-w * 0.4f, w * 1.1f, w * 0.8f, len - w * 1.1f, w * 0.2f);
        bodyFill(g, p, juce::Colour(0xff2a2622));
        juce::Path head;
        head.addRoundedRectangle(-w * 0.5f, 0.0f, w, w * 1.3f, w * 0.5f);
        bodyFill(g, head, juce::Colour(0xff3a3530));
        slots(g, Rectangle<float>(-w * 0.36f, w * 0.18f, w * 0.72f, w * 0.95f), 3.4f,
              juce::Colour(0xff0a0908));
        g.setColour(colours::cream.withAlpha(0.6f));
        g.fillRect(-w * 0.4f, w * 1.35f, w * 0.8f, 1.2f);
        break;
    }
    case Body::dynamic441:
    {
        const float w = len * 0.22f;
        cable(g, len - 4.0f, w);
        p = taperedBody(w, w * 1.3f, 0.34f, len);
        bodyFill(g, p, juce::Colour(0xff2b2826));
        juce::Path head;
        head.addEllipse(-w * 0.55f, 0.0f, w * 1.1f, w * 1.55f);
        bodyFill(g, head, juce::Colour(0xff46413b));
        slots(g, Rectangle<float>(-w * 0.32f, w * 0.25f, w * 0.64f, w * 1.05f), 3.0f,
              juce::Colour(0xff0a0908));
        break;
    }
    case Body::condenser103:
    {
        const float w = len * 0.3f;
        cable(g, len - 4.0f, w);
        p.addRoundedRectangle(-w * 0.5f, w * 0.9f, w, len - w * 0.9f, w * 0.12f);
        bodyFill(g, p, kNickel.darker(0.25f));
        juce::Path head;
        head.addRoundedRectangle(-w * 0.52f, 0.0f, w * 1.04f, w * 1.0f, w * 0.4f);
        meshHead(g, head, 2.0f, kMesh.brighter(0.1f), kMeshDark.withAlpha(0.7f),
                 juce::Colours::black.withAlpha(0.8f), 1.0f);
        // Maker's badge.
        g.setColour(colours::gold);
        g.fillEllipse(-w * 0.09f, w * 1.25f, w * 0.18f, w * 0.18f);
        break;
    }
    case Body::condenser414:
    {
        const float w = len * 0.3f;
        cable(g, len - 4.0f, w);
        p = taperedBody(w, w * 1.0f, 0.36f, len);
        bodyFill(g, p, juce::Colour(0xff2e2c2a));
        juce::Path head;
        head.addRoundedRectangle(-w * 0.55f, 0.0f, w * 1.1f, w * 1.05f, w * 0.22f);
        meshHead(g, head, 2.0f, juce::Colour(0xffcfb36b), juce::Colour(0xff3b2d12).withAlpha(0.8f),
                 juce::Colours::black.withAlpha(0.85f), 1.2f);
        g.setColour(kNickel.withAlpha(0.8f));
        g.fillRect(-w * 0.5f, w * 1.02f, w, 2.0f);
        break;
    }
    case Body::ribbon121:
    {
        const float w = len * 0.2f;
        cable(g, len - 4.0f, w);
        p.addRoundedRectangle(-w * 0.5f, 0.0f, w, len, w * 0.35f);
        bodyFill(g, p, juce::Colour(0xff26231f));
        slots(g, Rectangle<float>(-w * 0.3f, w * 0.2f, w * 0.6f, len * 0.55f), 3.2f,
              juce::Colour(0xff8c877d));
        g.setColour(colours::gold.withAlpha(0.8f));
        g.fillRect(-w * 0.5f, len * 0.62f, w, 1.5f);
        break;
    }
    case Body::ribbon353:
    {
        const float w = len * 0.26f;
        cable(g, len - 4.0f, w);
        p.addRoundedRectangle(-w * 0.3f, w * 1.0f, w * 0.6f, len - w * 1.0f, w * 0.15f);
        bodyFill(g, p, juce::Colour(0xff2c2925));
        juce::Path head;
        head.addEllipse(-w * 0.62f, 0.0f, w * 1.24f, w * 1.24f);
        meshHead(g, head, 2.4f, kMesh, kMeshDark.withAlpha(0.8f), kNickel, 2.0f);
        break;
    }
    }
}

// Half the width of each microphone's head, as a fraction of its length (see microphone()).
float headHalfWidth(Body type)
{
    constexpr float k[] = {0.55f * 0.26f, 0.5f * 0.3f, 0.55f * 0.22f, 0.52f * 0.3f,
                           0.55f * 0.3f,  0.5f * 0.2f, 0.62f * 0.26f};
    return k[static_cast<int>(type)];
}

// Mirror an image left to right.
juce::Image mirrored(const juce::Image& src)
{
    juce::Image out(juce::Image::ARGB, src.getWidth(), src.getHeight(), true);
    const juce::Image::BitmapData in(src, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData o(out, juce::Image::BitmapData::writeOnly);
    const int w = src.getWidth();
    for (int y = 0; y < src.getHeight(); ++y)
    {
        const auto* s = reinterpret_cast<const juce::uint32*>(in.getLinePointer(y));
        auto* d = reinterpret_cast<juce::uint32*>(o.getLinePointer(y));
        for (int x = 0; x < w; ++x)
            d[x] = s[w - 1 - x];
    }
    return out;
}

// Fades a frame out towards the lower edge of the pads' drawing area (the microphone and its cable
// sink into the cabinet's frame instead of being cut flat); `top` is the frame's top in the editor.
void fadeAtTheCabinetsEdge(juce::Image& frame, int top)
{
    constexpr float fade = 14.0f;
    const float limit = static_cast<float>(L::kPadDrawingArea.bottom());
    juce::Image::BitmapData d(frame, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < frame.getHeight(); ++y)
    {
        const float f = std::clamp((limit - (static_cast<float>(top + y) + 0.5f)) / fade, 0.0f, 1.0f);
        if (f >= 1.0f)
            continue;
        auto* p = reinterpret_cast<juce::PixelARGB*>(d.getLinePointer(y));
        for (int x = 0; x < frame.getWidth(); ++x)
            p[x].multiplyAlpha(f);
    }
}

// Fails when some frame of a pad picture, at some position of the thumb, would show a pixel outside
// the pads' drawing area (where the pad's clip would cut it flat) or over a control of the cabinet
// panel or a caption of the background. The picture slides sideways with the thumb, so each row's
// inked span is taken over the thumb's whole travel.
void checkPad(const PictureSize& picture, const juce::Image& img, const L::PadGeometry& geo, bool sideA)
{
    const L::Rect area = L::kPadDrawingArea;
    std::vector<std::pair<std::string, L::Rect>> keepClear;
    // The rows made before the pads lie under them (the panels made after them open on top).
    for (const L::ControlRow& r : L::controlTable())
        if (r.fixedBounds && r.number < 76 && r.member != "cabContainer_")
            keepClear.emplace_back(std::string(r.member), L::editorBounds(r));
    for (const L::Caption& c : L::captions())
        if (c.picture == "background")
            keepClear.emplace_back("caption " + std::string(c.text), L::captionBox(c));

    const int w = img.getWidth(), fh = picture.frameHeight();
    const int left0 = geo.bounds.x + (sideA ? geo.travel.x + geo.thumbW - w : geo.travel.x);
    const int left1 = left0 + geo.travel.w;
    const juce::Image::BitmapData data(img, juce::Image::BitmapData::readOnly);
    for (int k = 0; k < picture.frames; ++k)
        for (int py = 0; py < fh; ++py)
        {
            const auto* row = reinterpret_cast<const juce::PixelARGB*>(data.getLinePointer(k * fh + py));
            int first = -1, last = -1;
            for (int x = 0; x < w; ++x)
                if (row[x].getAlpha() != 0)
                {
                    if (first < 0)
                        first = x;
                    last = x;
                }
            const int y = geo.bounds.y + geo.travel.y + py;
            if (first < 0 || y < geo.bounds.y || y >= geo.bounds.bottom())
                continue;
            // The editor columns this row can reach, as the pad's bounds clip it.
            const int lo = std::max(left0 + first, geo.bounds.x);
            const int hi = std::min(left1 + last, geo.bounds.right() - 1);
            const std::string where = std::string(picture.id) + " frame " + std::to_string(k) + " row " +
                                      std::to_string(py) + " (editor y " + std::to_string(y) + ")";
            if (lo > hi || hi < area.x || lo >= area.right())
                continue;
            if (y < area.y || y >= area.bottom())
                throw std::runtime_error(where + " reaches past the cabinet panel's edge");
            for (const auto& [name, r] : keepClear)
                if (y >= r.y && y < r.bottom() && std::max(lo, r.x) < std::min(hi + 1, r.right()))
                    throw std::runtime_error(where + " covers " + name);
        }
}
} // namespace

juce::Image drawPad(const PictureSize& picture, const Fonts&)
{
    // pad_<slug>_<straight|angled>_<a|b>
    int item = 0;
    for (int i = 0; i < L::kNumMicrophones; ++i)
        if (picture.id.starts_with("pad_" + std::string(kSlugs[i]) + "_"))
            item = i + 1;
    if (item == 0 || picture.frames != L::kPadFrames)
        return {};
    const bool angled = picture.id.find("_angled_") != std::string_view::npos;
    const bool sideA = picture.id.ends_with("_a");
    const L::PadGeometry* geo = L::padGeometry(item, angled, true);
    const L::PadGeometry* straight = L::padGeometry(item, false, true);
    const auto type = static_cast<Body>(item - 1);
    const float width = static_cast<float>(picture.width);
    const float len = static_cast<float>(straight->thumbH) * 0.95f;

    juce::Image mic(juce::Image::ARGB, picture.width, picture.frameHeight(), true);
    juce::Image frame(juce::Image::ARGB, picture.width, picture.frameHeight(), true);
    juce::Image a = filmstrip(
        picture,
        [&](juce::Graphics& g, int k, Rectangle<float>)
        {
            const float top =
                static_cast<float>(geo->travel.y + juce::roundToInt(static_cast<float>(geo->travel.h) *
                                                                    static_cast<float>(k) / 32.0f));
            const Rectangle<float> thumb(width - static_cast<float>(geo->thumbW), top,
                                         static_cast<float>(geo->thumbW), static_cast<float>(geo->thumbH));
            juce::AffineTransform t;
            if (!angled)
                t = juce::AffineTransform::translation(thumb.getCentreX(), thumb.getY() + 2.0f);
            else
            {
                // Turned 45 degrees: the head in the thumb's upper right corner, the body reaching down
                // and to the left (side B mirrors this). The head's corner turned up by 45 degrees rises
                // half its width / sqrt 2 above the axis.
                const float half = headHalfWidth(type) * len;
                t = juce::AffineTransform::rotation(juce::MathConstants<float>::pi * 0.25f)
                        .translated(thumb.getRight() - half * 1.6f - 2.0f,
                                    thumb.getY() + half * 0.72f + 1.0f);
            }
            mic.clear(mic.getBounds());
            {
                juce::Graphics mg(mic);
                mg.addTransform(t);
                microphone(mg, type, len);
            }
            // Its shadow on the cloth (down and to the right: the light comes from the upper left),
            // then the microphone.
            frame.clear(frame.getBounds());
            {
                juce::Graphics fg(frame);
                fg.setColour(juce::Colours::black.withAlpha(0.4f));
                fg.drawImageAt(mic, 5, 7, true);
                fg.setOpacity(1.0f);
                fg.drawImageAt(mic, 0, 0);
            }
            fadeAtTheCabinetsEdge(frame, geo->bounds.y + geo->travel.y);
            g.setOpacity(1.0f);
            g.drawImageAt(frame, 0, 0);
        });
    juce::Image out = sideA ? a : mirrored(a);
    checkPad(picture, out, *L::padGeometry(item, angled, sideA), sideA);
    return out;
}
} // namespace gt::pictures::art
