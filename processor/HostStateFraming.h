#pragma once
#include <cstddef>
#include <cstdint>

// The framing JUCE's VST3 wrapper puts around the processor's state and reads back before the
// processor sees a byte: the header of the older plug-in format ("VstW" and a "CcnK" bank of 160
// bytes), the whole ".vstpreset" file some hosts hand over, and JUCE's own trailer (its private data,
// a ValueTree, then its size and "JUCEPrivateData"). The wrapper trusts every size and offset in it,
// so a damaged or hostile state made it read far outside the block or recurse without end.
//
// The build compiles the wrapper from a copy patched to ask this check first (cmake/GtVst3Wrapper.cmake):
// a state is handed on only when every size and offset the wrapper will follow stays inside the block,
// every header field it asserts on holds, and the private data is a small, shallow ValueTree. States
// the wrapper writes itself always pass.
namespace gt::vst3
{
constexpr std::size_t kMaxPrivateDataBytes = 4096; // JUCE writes about 30 bytes (the bypass flag)
constexpr int kMaxPrivateDataDepth = 8;            // JUCE writes one level
// The largest state read at all: the readers' 4 MiB document cap, its block header and every framing
// around it, with room to spare. A larger one is refused from its size before it is looked into.
constexpr std::size_t kMaxStateBytes = (std::size_t{1} << 22) + 65536;

// Whether the wrapper may read this state: data and size as its loadStateData receives them,
// pluginCode the four-character plug-in code (JucePlugin_VSTUniqueID) its bank header must name.
bool isReadableState(const void* data, int size, std::uint32_t pluginCode);
} // namespace gt::vst3
