// Draws every picture of the editor's catalogue, checks each against its catalogue entry (size, frame
// layout, a PNG that decodes back to the same size) and writes <out>/png/<id>.png for review and
// <out>/editor_pictures.pack for embedding. Any failed check fails the build.
// Usage: gt_editor_pictures_tool <output folder>
//        gt_editor_pictures_tool --manual-figure <editor.png> <out.pdf>   (the user manual's picture)

#include "Kit.h"
#include "ManualFigure.h"
#include "Preview.h"

#include <map>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace
{
using gt::pictures::PictureSize;

// Writes v as four bytes, lowest byte first, so 0x01020304 goes out as 04 03 02 01. The pack's
// count, lengths, offsets and sizes all use this layout.
void appendU32(juce::MemoryOutputStream& out, juce::uint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.writeByte(static_cast<char>((v >> (8 * i)) & 0xffu));
}

// Why a picture does not fit its catalogue entry; empty when it fits.
std::string check(const PictureSize& picture, const juce::Image& img, const juce::MemoryBlock& png)
{
    if (!img.isValid())
        return "no drawing";
    // The frame count is tested for being at least 1 before the modulo runs, so a count of 0
    // cannot divide by zero. Example: a height of 640 with 64 frames passes, while 640 with 3
    // frames is rejected.
    if (picture.frames < 1 || picture.height % picture.frames != 0)
        return "catalogue frame count does not divide the height";
    if (img.getWidth() != picture.width || img.getHeight() != picture.height)
        return "drawn " + std::to_string(img.getWidth()) + "x" + std::to_string(img.getHeight()) +
               ", catalogue " + std::to_string(picture.width) + "x" + std::to_string(picture.height);
    // Decodes the encoded bytes again, so a PNG that encodes but reads back empty or at another
    // size fails here rather than when it is embedded.
    const juce::Image back = juce::ImageFileFormat::loadFrom(png.getData(), png.getSize());
    if (!back.isValid() || back.getWidth() != picture.width || back.getHeight() != picture.height)
        return "the PNG does not decode to the catalogue size";
    return {};
}
} // namespace

// Review helper: --zoom <in.png> <x> <y> <w> <h> <scale> <out.png> writes an enlarged crop.
int zoom(char** argv)
{
    // Paths are taken relative to the working directory. main passes argv here only when argc is
    // 9, so argv[2] to argv[8] exist.
    const juce::Image in = juce::ImageFileFormat::loadFrom(
        juce::File(juce::File::getCurrentWorkingDirectory().getChildFile(argv[2])));
    if (!in.isValid())
        return 1;
    const int x = std::atoi(argv[3]), y = std::atoi(argv[4]), w = std::atoi(argv[5]), h = std::atoi(argv[6]);
    const int s = std::atoi(argv[7]);
    // The canvas is the crop scaled by s. Example: w 20, h 10, s 8 gives a 160x80 image.
    juce::Image out(juce::Image::ARGB, w * s, h * s, true);
    {
        juce::Graphics g(out);
        g.fillAll(juce::Colours::black);
        // Low resampling quality keeps each source pixel as a block instead of blending it with
        // its neighbours.
        g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
        g.drawImage(in, 0, 0, w * s, h * s, x, y, w, h);
    }
    juce::PNGImageFormat format;
    juce::FileOutputStream os(juce::File::getCurrentWorkingDirectory().getChildFile(argv[8]));
    // A FileOutputStream on an existing file starts at its end. Rewinding and truncating makes
    // sure no tail of an older, longer file survives.
    os.setPosition(0);
    os.truncate();
    return format.writeImageToStream(out, os) ? 0 : 1;
}

int main(int argc, char** argv)
{
    // Each mode is chosen by its exact argument count, so a wrong count falls through to the usage
    // message.
    if (argc == 9 && std::string_view(argv[1]) == "--zoom")
        return zoom(argv);
    if (argc == 4 && std::string_view(argv[1]) == "--manual-figure")
    {
        try
        {
            const auto here = juce::File::getCurrentWorkingDirectory();
            return gt::pictures::art::manualFigure(here.getChildFile(argv[2]), here.getChildFile(argv[3]));
        }
        catch (const std::exception& e)
        {
            std::fprintf(stderr, "manual figure: %s\n", e.what());
            return 1;
        }
    }
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    const juce::File outDir(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    const juce::File pngDir = outDir.getChildFile("png");
    // Pictures go into a png subfolder of the output folder. If that folder cannot be made,
    // nothing is drawn.
    if (!pngDir.createDirectory())
    {
        std::fprintf(stderr, "cannot create %s\n", pngDir.getFullPathName().toRawUTF8());
        return 1;
    }
    try
    {
        const gt::pictures::art::Fonts fonts;
        struct Done
        {
            std::string_view id;
            juce::MemoryBlock png;
        };
        std::vector<Done> done;
        // Keyed by picture id so the review sheets can fetch any checked picture by name. Only
        // pictures that passed every check are stored.
        std::map<std::string_view, juce::Image> drawn;
        int failures = 0;
        juce::PNGImageFormat format;
        for (const PictureSize& picture : gt::pictures::catalogue())
        {
            // Every picture but the pads (which carry no text) has its texts read back and measured.
            const bool audited = !picture.id.starts_with("pad_");
            // Texts are recorded only for pictures that will be audited. The pass is set back to
            // drawn right after drawing, before any continue, so the previews drawn later never
            // record texts.
            gt::pictures::art::setTextPass(audited ? gt::pictures::art::TextPass::recorded
                                                   : gt::pictures::art::TextPass::drawn);
            const juce::Image img = gt::pictures::art::draw(picture, fonts);
            const auto texts = gt::pictures::art::takeTextRecords();
            gt::pictures::art::setTextPass(gt::pictures::art::TextPass::drawn);
            juce::MemoryOutputStream pngOut;
            // An invalid image skips encoding, so check reports it as "no drawing" rather than as
            // an encoding failure.
            if (img.isValid() && !format.writeImageToStream(img, pngOut))
            {
                std::fprintf(stderr, "picture %.*s: PNG encoding failed\n",
                             static_cast<int>(picture.id.size()), picture.id.data());
                ++failures;
                continue;
            }
            juce::MemoryBlock png = pngOut.getMemoryBlock();
            if (const std::string why = check(picture, img, png); !why.empty())
            {
                std::fprintf(stderr, "picture %.*s: %s\n", static_cast<int>(picture.id.size()),
                             picture.id.data(), why.c_str());
                ++failures;
                continue;
            }
            bool legible = true;
            // Every problem is printed, but a picture counts as a single failure however many
            // problems it has.
            for (const std::string& problem : gt::pictures::art::auditTexts(picture, fonts, img, texts))
            {
                std::fprintf(stderr, "picture %s\n", problem.c_str());
                legible = false;
            }
            if (!legible)
            {
                ++failures;
                continue;
            }
            const juce::String name = juce::String(picture.id.data(), picture.id.size()) + ".png";
            if (!pngDir.getChildFile(name).replaceWithData(png.getData(), png.getSize()))
            {
                std::fprintf(stderr, "cannot write %s\n", name.toRawUTF8());
                // A picture that cannot be written stops the run at once. Check failures instead
                // accumulate so that all of them get reported.
                return 1;
            }
            done.push_back({picture.id, std::move(png)});
            drawn[picture.id] = img;
        }
        // Every picture is checked before anything else is written, so one run lists all failures,
        // and the review sheets and the pack appear only when all pictures pass.
        if (failures > 0)
        {
            std::fprintf(stderr, "%d pictures failed their checks\n", failures);
            return 1;
        }

        // Review pictures of the whole window (controls at their first, middle and last frames).
        const auto lookUp = [&](std::string_view id)
        {
            auto it = drawn.find(id);
            // An id that was not drawn yields a null image rather than an error.
            return it == drawn.end() ? juce::Image() : it->second;
        };
        for (const auto& [name, position] :
             {std::pair{"preview_0.png", 0.0f}, std::pair{"preview_50.png", 0.5f},
              std::pair{"preview_100.png", 1.0f}})
        {
            juce::MemoryOutputStream out;
            // The review sheets are not checked: a failed encode or write here does not fail the
            // run.
            format.writeImageToStream(gt::pictures::art::preview(lookUp, position), out);
            outDir.getChildFile(name).replaceWithData(out.getData(), out.getDataSize());
        }

        {
            juce::MemoryOutputStream out;
            format.writeImageToStream(gt::pictures::art::panelsPreview(lookUp), out);
            outDir.getChildFile("panels.png").replaceWithData(out.getData(), out.getDataSize());
        }
        for (int frame : {0, 32})
        {
            juce::MemoryOutputStream out;
            format.writeImageToStream(gt::pictures::art::padSheet(lookUp, frame), out);
            outDir.getChildFile("pads_" + std::to_string(frame) + ".png")
                .replaceWithData(out.getData(), out.getDataSize());
        }

        // The pack: magic, count, index, then the PNG files.
        juce::MemoryOutputStream header;
        header.write("GTPICT01", 8);
        appendU32(header, static_cast<juce::uint32>(done.size()));
        // The magic string and the count take 8 + 4 = 12 bytes, and each entry adds a 4-byte
        // length, the id, and a 4-byte offset and a 4-byte size. Example: the ids "a" and "bc"
        // give 12 + 13 + 14 = 39.
        size_t indexSize = 12;
        for (const Done& d : done)
            indexSize += 4 + d.id.size() + 8;
        // Offsets count from the start of the pack. The first PNG begins right after the index,
        // and each later PNG begins where the one before it ends.
        size_t offset = indexSize;
        for (const Done& d : done)
        {
            appendU32(header, static_cast<juce::uint32>(d.id.size()));
            header.write(d.id.data(), d.id.size());
            appendU32(header, static_cast<juce::uint32>(offset));
            appendU32(header, static_cast<juce::uint32>(d.png.getSize()));
            offset += d.png.getSize();
        }
        juce::MemoryOutputStream pack;
        // The PNGs are appended in the same order as the index entries, which keeps the offsets
        // computed above correct.
        pack << header.getMemoryBlock();
        size_t total = 0;
        for (const Done& d : done)
        {
            pack << d.png;
            total += d.png.getSize();
        }
        // Written last and whole, so a failed run never leaves a pack that looks current.
        const juce::File packFile = outDir.getChildFile("editor_pictures.pack");
        if (!packFile.replaceWithData(pack.getData(), pack.getDataSize()))
        {
            std::fprintf(stderr, "cannot write %s\n", packFile.getFullPathName().toRawUTF8());
            return 1;
        }
        // The time covers the whole run since start, not just the drawing: checks, file writes and
        // the pack are included.
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("editor pictures: %zu pictures, %.2f MB of PNG, drawn in %.2f s, in %s\n", done.size(),
                    static_cast<double>(total) / 1e6, seconds, outDir.getFullPathName().toRawUTF8());
        return 0;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "editor pictures: %s\n", e.what());
        return 1;
    }
}
