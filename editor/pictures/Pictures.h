#pragma once

// The editor's embedded pictures. The ids, sizes and frame counts are the catalogue
// (editor/pictures/PictureCatalogue.h, which documents every id); tools/editor_pictures draws them at
// build time and the build links them in as one read-only pack.

#include "editor/pictures/PictureCatalogue.h"

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace gt::pictures
{
// The picture through juce::ImageCache (decoded once while the cache holds it); a null image for an
// unknown id.
juce::Image get(std::string_view id);

// The embedded PNG bytes of a picture; empty for an unknown id.
std::span<const std::byte> png(std::string_view id);

// Total size of the embedded PNG files.
std::size_t embeddedBytes();

// The pack's index: "GTPICT01", u32 count, count x { u32 id length, id bytes, u32 offset, u32 size },
// then the PNG data (little-endian, offsets from the pack's start). A malformed pack gives an empty
// index, never an entry reaching outside the pack.
struct PackEntry
{
    std::string_view id;
    std::span<const std::byte> data;
};
std::vector<PackEntry> readPackIndex(std::span<const std::byte> pack);
} // namespace gt::pictures
