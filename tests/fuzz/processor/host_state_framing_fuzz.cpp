// libFuzzer target over the check that runs ahead of JUCE's VST3 wrapper (gt::vst3::isReadableState):
// every state it accepts is then read the way the wrapper's loadStateData reads it (JUCE 7.0.5,
// juce_VST3_Wrapper.cpp: loadVST2VstWBlock, loadVST2CcnKBlock, loadVST3PresetFile and
// setStateInformation with its private-data trailer), each step as the wrapper takes it, on the
// input's own bytes. libFuzzer hands over a buffer of exactly the input's size, so AddressSanitizer
// reports any byte those steps read outside the state; a header field the wrapper asserts on that
// does not hold, or a block handed to the processor outside the state, aborts too.
#include "processor/HostStateFraming.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
// The plug-in code (JucePlugin_VSTUniqueID) the bank header must name.
constexpr std::uint32_t kPluginCode = 0x564c5473; // "VLTs"
constexpr char kPrivateDataMagic[] = "JUCEPrivateData";

struct Reader
{
    const char* begin;
    const char* end;

    // Where the wrapper hands the processor its block: inside the state, or an abort.
    void handOver(const char* data, std::int64_t size) const
    {
        if (size <= 0)
            return;
        if (data < begin || data > end || size > end - data)
            std::abort();
        volatile char sink = 0;
        for (std::int64_t i = 0; i < size; i += 97)
            sink = static_cast<char>(sink ^ data[i]); // touches the block as the processor would
        sink = static_cast<char>(sink ^ data[size - 1]);
    }

    static std::uint32_t bigEndianAt(const char* p) { return juce::ByteOrder::bigEndianInt(p); }

    // setStateInformation: the trailer's magic decoded as UTF-8, its size, the private data read as a
    // ValueTree, then the processor's block.
    void setStateInformation(const char* data, int sizeAsInt) const
    {
        auto size = static_cast<juce::uint64>(sizeAsInt);
        const auto magicBytes = std::strlen(kPrivateDataMagic);
        if (static_cast<size_t>(size) >= magicBytes + sizeof(juce::int64))
        {
            const juce::String magic(juce::CharPointer_UTF8(data + size - magicBytes),
                                     juce::CharPointer_UTF8(data + size));
            if (magic == kPrivateDataMagic)
            {
                juce::uint64 privateDataSize;
                std::memcpy(&privateDataSize,
                            data + (static_cast<size_t>(size) - magicBytes - sizeof(juce::uint64)),
                            sizeof(juce::uint64));
                privateDataSize = juce::ByteOrder::swapIfBigEndian(privateDataSize);
                size -= privateDataSize + magicBytes + sizeof(juce::uint64);
                if (privateDataSize > 0)
                {
                    const auto tree =
                        juce::ValueTree::readFromData(data + size, static_cast<size_t>(privateDataSize));
                    (void)tree.getProperty("Bypass", juce::var(false));
                }
                size -= sizeof(juce::uint64);
            }
        }
        if (size > 0)
            handOver(data, static_cast<std::int64_t>(static_cast<int>(size)));
    }

    void loadCcnK(const char* data, int size) const
    {
        // fxBank: chunkMagic, byteSize, fxMagic, version, fxID, fxVersion, numPrograms, future[128],
        // then the chunk's size and its data (offset 160).
        if (bigEndianAt(data) != juce::ByteOrder::bigEndianInt("CcnK") ||
            bigEndianAt(data + 8) != juce::ByteOrder::bigEndianInt("FBCh"))
            std::abort(); // the wrapper asserts on both
        const auto version = bigEndianAt(data + 12);
        if ((version != 1 && version != 2) || bigEndianAt(data + 16) != kPluginCode)
            std::abort();
        const char* chunk = data + 160;
        const auto declared = static_cast<int>(bigEndianAt(data + 156));
        setStateInformation(chunk, juce::jmin(static_cast<int>(size - (chunk - data)), declared));
    }

    void loadVstW(const char* data, int size) const
    {
        if (bigEndianAt(data) != juce::ByteOrder::bigEndianInt("VstW") || bigEndianAt(data + 8) != 1)
            std::abort();
        const auto headerLen = static_cast<int>(bigEndianAt(data + 4)) + 8;
        loadCcnK(data + headerLen, size - headerLen);
    }

    bool loadPresetFile(const char* data, int size) const
    {
        if (size < 48)
            return false;
        const auto listOffset = static_cast<int>(juce::ByteOrder::littleEndianInt(data + 40));
        if (std::memcmp(data + listOffset, "List", 4) != 0)
            std::abort();
        const auto entries = static_cast<int>(juce::ByteOrder::littleEndianInt(data + listOffset + 4));
        if (entries <= 0)
            std::abort();
        for (int i = 0; i < entries; ++i)
        {
            const auto entryOffset = listOffset + 8 + 20 * i;
            if (entryOffset + 20 > size)
                return false;
            if (std::memcmp(data + entryOffset, "Comp", 4) == 0)
            {
                const auto chunkOffset = juce::ByteOrder::littleEndianInt64(data + entryOffset + 4);
                const auto chunkSize = juce::ByteOrder::littleEndianInt64(data + entryOffset + 12);
                if (static_cast<juce::uint64>(chunkOffset + chunkSize) > static_cast<juce::uint64>(size))
                    std::abort(); // the wrapper asserts here
                loadVstW(data + chunkOffset, static_cast<int>(chunkSize));
            }
        }
        return true;
    }

    void loadStateData(const char* data, int size) const
    {
        if (size >= 4)
        {
            const auto header = bigEndianAt(data);
            if (header == juce::ByteOrder::bigEndianInt("VstW"))
                return loadVstW(data, size);
            if (header == juce::ByteOrder::bigEndianInt("CcnK"))
                return loadCcnK(data, size);
            if (std::memcmp(data, "VST3", 4) == 0 && loadPresetFile(data, size))
                return;
        }
        setStateInformation(data, size);
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    const auto* bytes = reinterpret_cast<const char*>(data);
    const int n = static_cast<int>(size);
    if (!gt::vst3::isReadableState(bytes, n, kPluginCode))
        return 0;
    const Reader reader{bytes, bytes + size};
    reader.loadStateData(bytes, n);
    return 0;
}
