/*
 * Checks the text against the exact shape toBase64Encoding writes before JUCE decodes it, and
 * leaves data empty on every refusal.
 */
#include "standalone/SavedState.h"

namespace gt::standalone
{
bool decodeSavedState(const juce::String& text, juce::MemoryBlock& data)
{
    data.reset();
    const int dot = text.indexOfChar('.');
    // At most nine digits before the dot.
    if (dot <= 0 || dot > 9)
        return false;
    const auto count = text.substring(0, dot);
    if (!count.containsOnly("0123456789"))
        return false;
    const auto bytes = static_cast<size_t>(count.getLargeIntValue());
    if (bytes == 0 || bytes > kMaxSavedStateBytes)
        return false;
    const auto chars = text.substring(dot + 1);
    // For example, 10 bytes take (80 + 5) / 6 = 14 characters.
    if (static_cast<size_t>(chars.length()) != (bytes * 8 + 5) / 6)
        return false;
    if (!chars.containsOnly(".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"))
        return false;
    // The decoder is given the whole text, count included, and the size is checked again
    // afterwards.
    if (!data.fromBase64Encoding(text) || data.getSize() != bytes)
    {
        data.reset();
        return false;
    }
    return true;
}
} // namespace gt::standalone
