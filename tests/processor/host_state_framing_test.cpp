// The check JUCE's VST3 wrapper is patched to ask before it reads a state's framing
// (processor/HostStateFraming.cpp), on the same table of framings the host test hands to the built
// bundle. Here the sanitizers watch the check's own reads; the state is framed by hand the way the
// wrapper frames it.
#include "processor_fixture.h"
#include "vst3_framing_cases.h"

#include "processor/HostStateFraming.h"

#include <gtest/gtest.h>

namespace
{
using namespace gt::test::framing;
constexpr std::uint32_t kPluginCode = 0x564c5473; // "VLTs"

// getState of the wrapper: "VstW" header, bank, the processor's block and JUCE's trailer.
Bytes framed(const juce::MemoryBlock& processorBlock)
{
    juce::MemoryOutputStream privateData;
    juce::ValueTree tree("JUCEPrivateData");
    tree.setProperty("Bypass", false, nullptr);
    tree.writeToStream(privateData);

    const auto* block = static_cast<const unsigned char*>(processorBlock.getData());
    Bytes chunk(block, block + processorBlock.getSize());
    appendLittleEndian(chunk, 0, 8);
    const auto* priv = static_cast<const unsigned char*>(privateData.getData());
    chunk.insert(chunk.end(), priv, priv + privateData.getDataSize());
    appendLittleEndian(chunk, privateData.getDataSize(), 8);
    append(chunk, "JUCEPrivateData", kMagic);

    Bytes b(kChunk, 0);
    std::memcpy(b.data(), "VstW", 4);
    putBigEndian32(b, 4, 8);
    putBigEndian32(b, 8, 1);
    std::memcpy(b.data() + kBank, "CcnK", 4);
    std::memcpy(b.data() + kBank + 8, "FBCh", 4);
    putBigEndian32(b, kBank + 12, 2);
    putBigEndian32(b, kBank + 16, kPluginCode);
    return reframed(b, chunk);
}

TEST(HostStateFraming, RefusesEveryFramingTheWrapperWouldReadOutsideTheBlock)
{
    juce::ScopedJuceInitialiser_GUI juce;
    GlimmerhausenTessarynAudioProcessor p;
    juce::MemoryBlock block;
    p.getStateInformation(block);
    const Bytes written = framed(block);
    for (const auto& c : cases(written))
    {
        EXPECT_EQ(gt::vst3::isReadableState(c.state.data(), static_cast<int>(c.state.size()), kPluginCode),
                  c.loads)
            << c.what;
    }
    // Sizes the wrapper hands over itself.
    EXPECT_FALSE(gt::vst3::isReadableState(written.data(), 0, kPluginCode));
    EXPECT_FALSE(gt::vst3::isReadableState(nullptr, 10, kPluginCode));
    // Short plain blocks go to the processor, which checks them itself.
    EXPECT_TRUE(gt::vst3::isReadableState("VC2!", 4, kPluginCode));
    EXPECT_TRUE(gt::vst3::isReadableState("VST", 3, kPluginCode));
    // The last 15 bytes are decoded to look for JUCE's trailer: a character cut short at the end
    // would be read past it.
    Bytes tail(40, 'a');
    tail.back() = 0xf0;
    EXPECT_FALSE(gt::vst3::isReadableState(tail.data(), static_cast<int>(tail.size()), kPluginCode));
    tail.back() = 0x7f;
    EXPECT_TRUE(gt::vst3::isReadableState(tail.data(), static_cast<int>(tail.size()), kPluginCode));
}

// Found by fuzzing: private data naming one property twice, each time an empty binary block, makes
// JUCE compare the two blocks with memcmp on null pointers (undefined behaviour). JUCE never writes a
// binary value, so an empty one is refused; a block of one byte, or one property, still passes.
TEST(HostStateFraming, PrivateDataWithAnEmptyBinaryValueIsRefused)
{
    // "abc" as the processor's block, then the trailer around the given private data.
    auto trailed = [](const Bytes& privateData)
    {
        Bytes b;
        append(b, "abc", 3);
        appendLittleEndian(b, 0, 8);
        b.insert(b.end(), privateData.begin(), privateData.end());
        appendLittleEndian(b, privateData.size(), 8);
        append(b, "JUCEPrivateData", kMagic);
        return b;
    };
    // A tree "JUCEPrivateData" with the given properties (each "Bypass" = the value's bytes), no children.
    auto tree = [](const std::vector<Bytes>& values)
    {
        Bytes b;
        append(b, "JUCEPrivateData", kMagic + 1);
        b.insert(b.end(), {1, static_cast<unsigned char>(values.size())});
        for (const auto& v : values)
        {
            append(b, "Bypass", 7);
            b.insert(b.end(), v.begin(), v.end());
        }
        b.push_back(0);
        return b;
    };
    const Bytes emptyBinary = {1, 1, 8};      // size 1: the kind only
    const Bytes oneByteBinary = {1, 2, 8, 7}; // size 2: the kind and one byte
    const Bytes falseValue = {1, 1, 3};
    const Bytes emptyString = {1, 1, 5};
    struct Case
    {
        const char* what;
        Bytes state;
        bool loads;
    };
    const Case cases[] = {
        {"Bypass = false, as JUCE writes it", trailed(tree({falseValue})), true},
        {"an empty binary value twice", trailed(tree({emptyBinary, emptyBinary})), false},
        {"an empty binary value", trailed(tree({emptyBinary})), false},
        {"a binary value of one byte twice", trailed(tree({oneByteBinary, oneByteBinary})), true},
        {"an empty string twice", trailed(tree({emptyString, emptyString})), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gt::vst3::isReadableState(c.state.data(), static_cast<int>(c.state.size()), kPluginCode),
                  c.loads)
            << c.what;
}
} // namespace
