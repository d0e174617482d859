#include "processor/HostStateFraming.h"

#include <algorithm>
#include <cstring>

// Each check below follows one reading function of JUCE 7.0.5's wrapper (juce_VST3_Wrapper.cpp) step
// by step and refuses where that function would leave the block, overflow, assert or recurse deeper
// than JUCE ever writes. Sizes are compared in std::size_t after their sign is checked, so no sum
// wraps.
namespace gt::vst3
{
namespace
{
using Byte = unsigned char;

std::uint32_t bigEndian32(const Byte* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint32_t littleEndian32(const Byte* p)
{
    return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

std::uint64_t littleEndian64(const Byte* p)
{
    return (std::uint64_t{littleEndian32(p + 4)} << 32) | littleEndian32(p);
}

constexpr std::uint32_t fourCc(const char (&s)[5])
{
    return (std::uint32_t{static_cast<Byte>(s[0])} << 24) | (std::uint32_t{static_cast<Byte>(s[1])} << 16) |
           (std::uint32_t{static_cast<Byte>(s[2])} << 8) | static_cast<Byte>(s[3]);
}

constexpr char kPrivateDataMagic[] = "JUCEPrivateData";
constexpr std::size_t kMagicBytes = sizeof(kPrivateDataMagic) - 1; // 15
constexpr std::size_t kBankHeaderBytes = 160;                      // up to the chunk data
constexpr std::size_t kBankSizeField = 156;

// JUCE's binary ValueTree (ValueTree::writeToStream, var::writeToStream), read strictly: every
// field whole, every count no larger than the bytes left, nothing nested deeper than the limit.
class ValueTreeCheck
{
  public:
    ValueTreeCheck(const Byte* p, std::size_t n) : p_(p), n_(n) {}

    bool whole() { return tree(0) && pos_ == n_; }

  private:
    bool byte(Byte& b)
    {
        if (pos_ >= n_)
            return false;
        b = p_[pos_++];
        return true;
    }
    bool skip(std::size_t count)
    {
        if (count > n_ - pos_)
            return false;
        pos_ += count;
        return true;
    }
    // InputStream::readCompressedInt: a size byte (sign in the top bit), then up to 4 bytes.
    bool compressedInt(std::int64_t& value)
    {
        Byte size = 0;
        if (!byte(size))
            return false;
        const int count = size & 0x7f;
        if (count > 4 || static_cast<std::size_t>(count) > n_ - pos_)
            return false;
        std::uint32_t v = 0;
        for (int i = 0; i < count; ++i)
            v |= std::uint32_t{p_[pos_ + static_cast<std::size_t>(i)]} << (8 * i);
        pos_ += static_cast<std::size_t>(count);
        const auto asInt = static_cast<std::int64_t>(static_cast<std::int32_t>(v));
        value = (size & 0x80) != 0 ? -asInt : asInt;
        return true;
    }
    // A count of items that take a byte each at least: never more than the bytes left.
    bool count(std::int64_t& value)
    {
        return compressedInt(value) && value >= 0 && static_cast<std::uint64_t>(value) <= n_ - pos_;
    }
    // A NUL-terminated string; names and types are not empty.
    bool string()
    {
        const void* end = pos_ < n_ ? std::memchr(p_ + pos_, 0, n_ - pos_) : nullptr;
        if (end == nullptr || end == p_ + pos_)
            return false;
        pos_ = static_cast<std::size_t>(static_cast<const Byte*>(end) - p_) + 1;
        return true;
    }
    bool var(int depth)
    {
        if (depth > kMaxPrivateDataDepth)
            return false;
        std::int64_t size = 0;
        if (!count(size))
            return false;
        if (size == 0)
            return true; // void
        Byte marker = 0;
        if (!byte(marker))
            return false;
        const auto payload = static_cast<std::size_t>(size - 1);
        switch (marker)
        {
        case 1: // int
            return skip(4);
        case 2: // true
        case 3: // false
            return true;
        case 4: // double
        case 6: // int64
            return skip(8);
        case 7: // array
        {
            std::int64_t items = 0;
            if (!count(items))
                return false;
            for (std::int64_t i = 0; i < items; ++i)
                if (!var(depth + 1))
                    return false;
            return true;
        }
        case 8: // binary: JUCE compares an empty block by memcmp on a null pointer (undefined) when
                // a tree names the property twice; JUCE never writes one
            return payload > 0 && skip(payload);
        default: // string, undefined and unknown kinds: skipped by their size
            return skip(payload);
        }
    }
    bool tree(int depth)
    {
        if (depth > kMaxPrivateDataDepth || !string())
            return false;
        std::int64_t properties = 0;
        if (!count(properties))
            return false;
        for (std::int64_t i = 0; i < properties; ++i)
            if (!string() || !var(depth + 1))
                return false;
        std::int64_t children = 0;
        if (!count(children))
            return false;
        for (std::int64_t i = 0; i < children; ++i)
            if (!tree(depth + 1))
                return false;
        return true;
    }

    const Byte* p_;
    std::size_t n_;
    std::size_t pos_ = 0;
};

// Whether the first count bytes at p decode as UTF-8 the way JUCE's CharPointer_UTF8 does without
// looking past p + count (a lead byte followed by continuation bytes up to the end reads on).
bool decodesWithin(const Byte* p, std::size_t count)
{
    std::size_t i = 0;
    while (i < count)
    {
        const Byte lead = p[i++];
        if (lead < 0x80)
            continue;
        int extra = 0;
        for (Byte bit = 0x40; (lead & bit) != 0 && bit > 0x8; bit >>= 1)
            ++extra;
        for (; extra > 0; --extra)
        {
            if (i == count)
                return false;
            if ((p[i] & 0xc0) != 0x80)
                break;
            ++i;
        }
    }
    return true;
}

// setStateInformation: the processor's block, perhaps followed by JUCE's trailer.
bool checkTrailer(const Byte* p, std::size_t n)
{
    if (n < kMagicBytes + 8)
        return true; // too short for a trailer: all of it goes to the processor, which checks it
    const Byte* magic = p + n - kMagicBytes;
    if (std::memcmp(magic, kPrivateDataMagic, kMagicBytes) != 0)
        return decodesWithin(magic, kMagicBytes); // the wrapper decodes these bytes to compare them
    // [processor's block][8 bytes][private data][its size, 8 bytes]["JUCEPrivateData"]
    const std::uint64_t privateBytes = littleEndian64(p + n - kMagicBytes - 8);
    if (n < kMagicBytes + 16 || privateBytes > n - kMagicBytes - 16 || privateBytes > kMaxPrivateDataBytes)
        return false;
    if (privateBytes == 0)
        return true;
    const auto size = static_cast<std::size_t>(privateBytes);
    return ValueTreeCheck(p + n - kMagicBytes - 8 - size, size).whole();
}

// loadVST2CcnKBlock: the bank header, then min(the bytes left, the bank's chunk size) bytes.
bool checkBank(const Byte* p, std::size_t n, std::uint32_t pluginCode)
{
    if (n < kBankHeaderBytes)
        return false;
    const std::uint32_t version = bigEndian32(p + 12);
    if (bigEndian32(p) != fourCc("CcnK") || bigEndian32(p + 8) != fourCc("FBCh") ||
        (version != 1 && version != 2) || bigEndian32(p + 16) != pluginCode)
        return false;
    const auto chunkBytes = static_cast<std::int32_t>(bigEndian32(p + kBankSizeField));
    if (chunkBytes < 0)
        return false;
    const std::size_t used = std::min(n - kBankHeaderBytes, static_cast<std::size_t>(chunkBytes));
    return checkTrailer(p + kBankHeaderBytes, used);
}

// loadVST2VstWBlock: "VstW", the header's length after its first 8 bytes, version 1, then a bank.
bool checkVstW(const Byte* p, std::size_t n, std::uint32_t pluginCode)
{
    if (n < 12 || bigEndian32(p) != fourCc("VstW") || bigEndian32(p + 8) != 1)
        return false;
    const std::uint32_t headerRest = bigEndian32(p + 4);
    if (headerRest > n - 8)
        return false;
    return checkBank(p + 8 + headerRest, n - 8 - headerRest, pluginCode);
}

// loadVST3PresetFile: a ".vstpreset" file: the chunk list's offset at byte 40, "List", its entry
// count, then 20-byte entries; each "Comp" entry names a VstW block by offset and size.
bool checkPresetFile(const Byte* p, std::size_t n, std::uint32_t pluginCode)
{
    if (n < 48)
        return false;
    const auto listOffset = static_cast<std::int32_t>(littleEndian32(p + 40));
    if (listOffset < 0 || static_cast<std::size_t>(listOffset) > n - 8)
        return false;
    const Byte* list = p + listOffset;
    const auto entries = static_cast<std::int32_t>(littleEndian32(list + 4));
    if (std::memcmp(list, "List", 4) != 0 || entries <= 0)
        return false;
    const std::size_t room = n - static_cast<std::size_t>(listOffset) - 8;
    if (static_cast<std::size_t>(entries) > room / 20)
        return false; // the wrapper would stop at the end and read the whole file as a plain state
    for (std::int32_t i = 0; i < entries; ++i)
    {
        const Byte* entry = list + 8 + 20 * static_cast<std::size_t>(i);
        if (std::memcmp(entry, "Comp", 4) != 0)
            continue;
        const auto offset = static_cast<std::int64_t>(littleEndian64(entry + 4));
        const auto size = static_cast<std::int64_t>(littleEndian64(entry + 12));
        if (offset < 0 || size < 0 || static_cast<std::uint64_t>(offset) > n ||
            static_cast<std::uint64_t>(size) > n - static_cast<std::size_t>(offset))
            return false;
        if (!checkVstW(p + offset, static_cast<std::size_t>(size), pluginCode))
            return false;
    }
    return true;
}
} // namespace

bool isReadableState(const void* data, int size, std::uint32_t pluginCode)
{
    if (data == nullptr || size <= 0 || static_cast<std::size_t>(size) > kMaxStateBytes)
        return false;
    const auto* p = static_cast<const Byte*>(data);
    const auto n = static_cast<std::size_t>(size);
    // loadStateData: the older format's header, a whole preset file, or the plain block.
    if (n >= 4)
    {
        const std::uint32_t head = bigEndian32(p);
        if (head == fourCc("VstW"))
            return checkVstW(p, n, pluginCode);
        if (head == fourCc("CcnK"))
            return checkBank(p, n, pluginCode);
        if (head == fourCc("VST3"))
            return checkPresetFile(p, n, pluginCode);
    }
    return checkTrailer(p, n);
}
} // namespace gt::vst3
