#include "editor/pictures/Pictures.h"

#include <cstdint>
#include <cstring>
#include <vector>

// The pack written by tools/editor_pictures and linked in by resources/editor_pictures:
//   "GTPICT01", u32 count, count x { u32 id length, id bytes, u32 offset, u32 size }, PNG data;
// little-endian, offsets from the pack's start.
extern "C" const unsigned char gt_editor_pictures_pack[];
extern "C" const unsigned char gt_editor_pictures_pack_end[];

namespace gt::pictures
{
namespace
{
struct Entry
{
    std::string_view id;
    const std::byte* data;
    std::size_t size;
};

std::uint32_t readU32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The index of the pack, read once. The pack is our own build output, but a malformed one still
// yields an empty index rather than a read past its end.
const std::vector<Entry>& index()
{
    static const std::vector<Entry> entries = [] {
        std::vector<Entry> out;
        const unsigned char* base = gt_editor_pictures_pack;
        const std::size_t total = static_cast<std::size_t>(gt_editor_pictures_pack_end - gt_editor_pictures_pack);
        if (total < 12 || std::memcmp(base, "GTPICT01", 8) != 0)
            return out;
        const std::uint32_t count = readU32(base + 8);
        std::size_t pos = 12;
        for (std::uint32_t i = 0; i < count; ++i)
        {
            if (pos + 4 > total)
                return std::vector<Entry>{};
            const std::uint32_t idLength = readU32(base + pos);
            pos += 4;
            if (idLength > total - pos || total - pos - idLength < 8)
                return std::vector<Entry>{};
            const std::string_view id(reinterpret_cast<const char*>(base + pos), idLength);
            pos += idLength;
            const std::uint32_t offset = readU32(base + pos);
            const std::uint32_t size = readU32(base + pos + 4);
            pos += 8;
            if (offset > total || size > total - offset)
                return std::vector<Entry>{};
            out.push_back({id, reinterpret_cast<const std::byte*>(base + offset), size});
        }
        return out;
    }();
    return entries;
}

const Entry* lookUp(std::string_view id)
{
    for (const Entry& e : index())
        if (e.id == id)
            return &e;
    return nullptr;
}
}  // namespace

juce::Image get(std::string_view id)
{
    const Entry* e = lookUp(id);
    if (e == nullptr)
        return {};
    return juce::ImageCache::getFromMemory(e->data, static_cast<int>(e->size));
}

std::span<const std::byte> png(std::string_view id)
{
    const Entry* e = lookUp(id);
    return e == nullptr ? std::span<const std::byte>{} : std::span<const std::byte>{e->data, e->size};
}

std::size_t embeddedBytes()
{
    std::size_t sum = 0;
    for (const Entry& e : index())
        sum += e.size;
    return sum;
}
}  // namespace gt::pictures
