// The user manual's picture of the window: the README's screenshot of the built program with the
// areas the manual's controls chapter describes outlined and named in a margin beside it, written as a
// one-page PDF (one compressed RGB image) that groff's PDF output embeds.

#include "ManualFigure.h"

#include "Kit.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

namespace gt::pictures::art
{
namespace
{
namespace L = gt::layout;

struct Area
{
    const char* name;
    juce::Rectangle<int> bounds; // in the window
};

juce::Rectangle<int> rect(L::Rect r)
{
    return {r.x, r.y, r.w, r.h};
}

// The areas in the order the chapter describes them; the bounds come from the layout table.
std::array<Area, 5> areas()
{
    const auto top = rect(L::row("inputContainer_")->bounds);
    const auto bottom = rect(L::row("outputContainer_")->bounds);
    const auto panel = rect(L::row("cabContainer_")->bounds);
    const auto cloth = rect(L::kPadDrawingArea);
    return {{
        {"Input bar", top},
        {"Amplifier", {12, 58, 626, 236}}, // the amplifier's plate on the background
        {"Cabinet panel", panel.expanded(4, 3)},
        {"Microphone pads", cloth.withTop(panel.getBottom() + 6).withBottom(cloth.getBottom())},
        {"Output bar", bottom},
    }};
}

void writePdf(juce::OutputStream& out, const juce::Image& img)
{
    // The image rows as RGB bytes, deflated (zlib format, which FlateDecode reads).
    juce::MemoryOutputStream pixels;
    {
        juce::GZIPCompressorOutputStream z(pixels, 9);
        const juce::Image::BitmapData d(img, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < img.getHeight(); ++y)
            for (int x = 0; x < img.getWidth(); ++x)
            {
                const juce::Colour c = d.getPixelColour(x, y);
                const char rgb[3] = {static_cast<char>(c.getRed()), static_cast<char>(c.getGreen()),
                                     static_cast<char>(c.getBlue())};
                z.write(rgb, 3);
            }
    }
    // 96 pixels to the inch: the page is the picture at its natural size, groff scales it.
    const double w = img.getWidth() * 0.75, h = img.getHeight() * 0.75;
    char content[128];
    std::snprintf(content, sizeof content, "q %.2f 0 0 %.2f 0 0 cm /Im0 Do Q", w, h);
    char box[96];
    std::snprintf(box, sizeof box, "[0 0 %.2f %.2f]", w, h);

    juce::MemoryOutputStream pdf;
    std::vector<size_t> offsets;
    pdf << "%PDF-1.4\n";
    const auto object = [&](const juce::String& body)
    {
        offsets.push_back(pdf.getDataSize());
        pdf << juce::String(static_cast<int>(offsets.size())) << " 0 obj\n" << body << "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object(juce::String("<< /Type /Page /Parent 2 0 R /MediaBox ") + juce::String(box) +
           " /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>");
    offsets.push_back(pdf.getDataSize());
    pdf << "4 0 obj\n<< /Type /XObject /Subtype /Image /Width " << img.getWidth() << " /Height "
        << img.getHeight() << " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length "
        << static_cast<int>(pixels.getDataSize()) << " >>\nstream\n";
    pdf.write(pixels.getData(), pixels.getDataSize());
    pdf << "\nendstream\nendobj\n";
    object(juce::String("<< /Length ") + juce::String(static_cast<int>(std::strlen(content))) +
           " >>\nstream\n" + juce::String(content) + "\nendstream");
    const size_t xref = pdf.getDataSize();
    pdf << "xref\n0 " << static_cast<int>(offsets.size() + 1) << "\n0000000000 65535 f \n";
    for (size_t o : offsets)
    {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        pdf << line;
    }
    pdf << "trailer\n<< /Size " << static_cast<int>(offsets.size() + 1) << " /Root 1 0 R >>\nstartxref\n"
        << static_cast<int>(xref) << "\n%%EOF\n";
    out.write(pdf.getData(), pdf.getDataSize());
}
} // namespace

int manualFigure(const juce::File& screenshot, const juce::File& pdf)
{
    const juce::Image window = juce::ImageFileFormat::loadFrom(screenshot);
    if (!window.isValid() || window.getWidth() != 650 || window.getHeight() != 650)
    {
        std::fprintf(stderr, "manual figure: %s is not a 650 x 650 picture of the window\n",
                     screenshot.getFullPathName().toRawUTF8());
        return 1;
    }
    const Fonts fonts;
    // The window, then a margin on the right with the areas' names, each joined to its outline.
    const int margin = 190;
    juce::Image img(juce::Image::RGB, 650 + margin, 650, false);
    {
        juce::Graphics g(img);
        g.fillAll(juce::Colours::white);
        g.drawImageAt(window, 0, 0);
        const juce::Colour mark(0xff1f9bff);
        for (const Area& a : areas())
        {
            const auto r = a.bounds.toFloat().reduced(1.5f);
            g.setColour(juce::Colours::white);
            g.drawRoundedRectangle(r.expanded(1.5f), 4.0f, 1.5f);
            g.setColour(mark);
            g.drawRoundedRectangle(r, 4.0f, 3.0f);
            const float y = r.getCentreY();
            g.drawLine(r.getRight(), y, 650.0f + 14.0f, y, 2.0f);
            g.fillEllipse(650.0f + 10.0f, y - 4.0f, 8.0f, 8.0f);
            g.setColour(colours::ink);
            g.setFont(fonts.word(20.0f));
            g.drawText(a.name, juce::Rectangle<float>(650.0f + 24.0f, y - 12.0f, margin - 28.0f, 24.0f),
                       juce::Justification::centredLeft, false);
        }
    }
    juce::FileOutputStream os(pdf);
    if (!os.openedOk())
    {
        std::fprintf(stderr, "manual figure: cannot write %s\n", pdf.getFullPathName().toRawUTF8());
        return 1;
    }
    os.setPosition(0);
    os.truncate();
    writePdf(os, img);
    return os.getStatus().wasOk() ? 0 : 1;
}
} // namespace gt::pictures::art
