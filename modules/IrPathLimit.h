#pragma once
// The longest impulse-response path there is: the loader holds a path in a fixed buffer and refuses
// one it cannot hold whole (a cut path would name another file), so whatever stores or offers a path
// (the processor, patch documents, the editor's checks) refuses the same ones.
#include <juce_core/juce_core.h>

#include <cstddef>

namespace gt
{
// A path's UTF-8 form must be shorter than this many bytes. Characters never outnumber UTF-8 bytes,
// so no separate rule on the character count is needed.
inline constexpr std::size_t kMaxIrPathBytes = 260;

inline bool isIrPathTooLong(std::size_t utf8Bytes) noexcept
{
    return utf8Bytes >= kMaxIrPathBytes;
}

inline bool isIrPathTooLong(const juce::String& path)
{
    return isIrPathTooLong(path.getNumBytesAsUTF8());
}
} // namespace gt
