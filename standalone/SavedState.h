#pragma once
// Reads the saved processor state ("filterState"), the text of juce::MemoryBlock::toBase64Encoding:
// the byte count, a dot, then exactly (count * 8 + 5) / 6 characters of JUCE's own alphabet.
#include <juce_core/juce_core.h>

namespace gt::standalone
{
// The largest state accepted, well above a full state of all programs (about 200 kB).
inline constexpr size_t kMaxSavedStateBytes = size_t{1} << 22;

// Decodes text into data. False, with data left empty, for anything but a whole, well-formed text:
// JUCE's own decoder skips unknown characters, zero-fills what is missing (a text cut short) and
// allocates whatever byte count the text claims.
bool decodeSavedState(const juce::String& text, juce::MemoryBlock& data);
} // namespace gt::standalone
