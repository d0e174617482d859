#pragma once
// A state block as juce::AudioProcessor::copyXmlToBinary frames it (magic, length, UTF-8 text with
// its terminator), built from any text, so a test can hand setStateInformation documents the
// processor would never write itself.
#include <juce_core/juce_core.h>

namespace gt::test
{
inline juce::MemoryBlock blockOf(const juce::String& text)
{
    juce::MemoryBlock block;
    const auto n = static_cast<juce::uint32>(text.getNumBytesAsUTF8() + 1);
    const juce::uint32 header[2] = {juce::ByteOrder::swapIfBigEndian(juce::uint32{0x21324356}),
                                    juce::ByteOrder::swapIfBigEndian(n)};
    block.append(header, 8);
    block.append(text.toRawUTF8(), n);
    return block;
}
} // namespace gt::test
