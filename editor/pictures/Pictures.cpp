/*
 * Finds the picture pack between two linked-in symbols and parses its index once, on first use,
 * into entries whose id and data point straight into the pack's bytes. get, png and embeddedBytes
 * all read that index; get decodes through juce::ImageCache, and png returns the raw span.
 */
#include "editor/pictures/Pictures.h"

#include <cstdint>
#include <cstring>
#include <vector>

// The pack written by tools/editor_pictures and linked in by resources/editor_pictures (format:
// readPackIndex in Pictures.h).
extern "C" const unsigned char gt_editor_pictures_pack[];
// The pack's length is the distance from the start symbol to this one.
extern "C" const unsigned char gt_editor_pictures_pack_end[];

namespace gt::pictures
{
namespace
{
std::uint32_t readU32(const std::byte* p)
{
    // Little-endian, byte 0 lowest; e.g. bytes 01 02 00 00 read as 0x0201 = 513.
    return std::to_integer<std::uint32_t>(p[0]) | (std::to_integer<std::uint32_t>(p[1]) << 8) |
           (std::to_integer<std::uint32_t>(p[2]) << 16) | (std::to_integer<std::uint32_t>(p[3]) << 24);
}

const std::vector<PackEntry>& index()
{
    // A function-local static, so the index is parsed once on the first call.
    static const std::vector<PackEntry> entries =
        readPackIndex({reinterpret_cast<const std::byte*>(gt_editor_pictures_pack),
                       static_cast<std::size_t>(gt_editor_pictures_pack_end - gt_editor_pictures_pack)});
    return entries;
}

const PackEntry* lookUp(std::string_view id)
{
    for (const PackEntry& e : index())
        if (e.id == id)
            return &e;
    return nullptr;
}
} // namespace

std::vector<PackEntry> readPackIndex(std::span<const std::byte> pack)
{
    std::vector<PackEntry> out;
    const std::byte* base = pack.data();
    const std::size_t total = pack.size();
    // Twelve bytes hold the magic and the count; a shorter pack or another magic gives an empty
    // index.
    if (total < 12 || std::memcmp(base, "GTPICT01", 8) != 0)
        return out;
    const std::uint32_t count = readU32(base + 8);
    std::size_t pos = 12;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        // Every bound is checked as a subtraction from total, never as pos plus a length, so no
        // sum can wrap. Any entry that does not fit discards the whole index.
        if (total - pos < 4)
            return {};
        const std::uint32_t idLength = readU32(base + pos);
        pos += 4;
        // The id must fit and still leave 8 bytes for its offset and size.
        if (idLength > total - pos || total - pos - idLength < 8)
            return {};
        const std::string_view id(reinterpret_cast<const char*>(base + pos), idLength);
        pos += idLength;
        const std::uint32_t offset = readU32(base + pos);
        const std::uint32_t size = readU32(base + pos + 4);
        pos += 8;
        // offset is checked against total first, so total - offset cannot wrap.
        if (offset > total || size > total - offset)
            return {};
        out.push_back({id, pack.subspan(offset, size)});
    }
    return out;
}

juce::Image get(std::string_view id)
{
    const PackEntry* e = lookUp(id);
    if (e == nullptr)
        return {};
    return juce::ImageCache::getFromMemory(e->data.data(), static_cast<int>(e->data.size()));
}

std::span<const std::byte> png(std::string_view id)
{
    const PackEntry* e = lookUp(id);
    // An unknown id gives an empty span, not a null pointer.
    return e == nullptr ? std::span<const std::byte>{} : e->data;
}

std::size_t embeddedBytes()
{
    std::size_t sum = 0;
    // Sums only the PNG data of indexed entries; the index bytes are not counted.
    for (const PackEntry& e : index())
        sum += e.data.size();
    return sum;
}
} // namespace gt::pictures
