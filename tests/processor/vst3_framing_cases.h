#pragma once
// The framings of a VST3 component state that the framing tests hand to the wrapper: shared by the
// check's own test (under the sanitizers) and the test through JUCE's VST3 host of the built bundle.
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace gt::test::framing
{
using Bytes = std::vector<unsigned char>;

inline void putBigEndian32(Bytes& b, size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(at + static_cast<size_t>(i)) = static_cast<unsigned char>(v >> (24 - 8 * i));
}
inline void putLittleEndian(Bytes& b, size_t at, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.at(at + static_cast<size_t>(i)) = static_cast<unsigned char>(v >> (8 * i));
}
inline void appendLittleEndian(Bytes& b, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
inline void append(Bytes& b, const char* text, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        b.push_back(static_cast<unsigned char>(text[i]));
}

// The component state as the wrapper writes it:
//   "VstW", 8, 1, bypass (16 bytes), the bank ("CcnK" ... chunk size at 156, 160 bytes), then the
//   chunk: the processor's block, 8 bytes, JUCE's private data, its size (8 bytes), "JUCEPrivateData".
constexpr size_t kBank = 16;
constexpr size_t kChunk = kBank + 160;
constexpr size_t kMagic = 15;

// The same framing around another chunk.
inline Bytes reframed(const Bytes& written, const Bytes& chunk)
{
    Bytes b(written.begin(), written.begin() + kChunk);
    for (const unsigned char c : chunk)
        b.push_back(c);
    putBigEndian32(b, kBank + 156, static_cast<std::uint32_t>(chunk.size()));
    putBigEndian32(b, kBank + 4, static_cast<std::uint32_t>(160 - 8 + chunk.size()));
    return b;
}

// A chunk whose trailer holds the given private data.
inline Bytes chunkWithPrivateData(const Bytes& written, const Bytes& privateData)
{
    const size_t trailer = static_cast<size_t>(written[written.size() - kMagic - 8]) + 16 + kMagic;
    Bytes chunk(written.begin() + kChunk, written.end() - static_cast<std::ptrdiff_t>(trailer));
    appendLittleEndian(chunk, 0, 8);
    chunk.insert(chunk.end(), privateData.begin(), privateData.end());
    appendLittleEndian(chunk, privateData.size(), 8);
    append(chunk, "JUCEPrivateData", kMagic);
    return chunk;
}

// JUCE's binary ValueTree, levels deep, one child per level.
inline Bytes nestedTree(int levels)
{
    Bytes b;
    b.reserve(static_cast<size_t>(levels) * 5);
    for (int i = 0; i < levels; ++i)
    {
        append(b, "a", 2);                   // the type, with its NUL
        b.push_back(0);                      // no properties
        b.push_back(i + 1 < levels ? 1 : 0); // one child (a 1-byte count)...
        if (i + 1 < levels)
            b.push_back(1); // ...of 1
    }
    return b;
}

// A ".vstpreset" file holding one "Comp" chunk: "VST3", version 1, the class id as 32 characters,
// the chunk list's offset (8 bytes at 40), the chunk, then "List", 1 entry: "Comp", offset, size.
inline Bytes presetFile(const Bytes& component)
{
    Bytes b;
    append(b, "VST3", 4);
    appendLittleEndian(b, 1, 4);
    append(b, "565354564C5473676C696D6D65726861", 32);
    appendLittleEndian(b, 48 + component.size(), 8);
    b.insert(b.end(), component.begin(), component.end());
    append(b, "List", 4);
    appendLittleEndian(b, 1, 4);
    append(b, "Comp", 4);
    appendLittleEndian(b, 48, 8);
    appendLittleEndian(b, component.size(), 8);
    return b;
}
inline size_t presetEntry(const Bytes& file)
{
    return file.size() - 20;
}

struct Case
{
    const char* what;
    Bytes state;
    bool loads; // false: the wrapper must ignore it
};

// Damaged and hostile framings of a state the wrapper wrote (written), and the framings hosts really
// hand back, which must still load.
inline std::vector<Case> cases(const Bytes& written)
{
    const Bytes chunk(written.begin() + kChunk, written.end());
    auto change = [&](std::function<void(Bytes&)> edit)
    {
        Bytes b = written;
        edit(b);
        return b;
    };
    auto cut = [&](size_t n)
    { return Bytes(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(n)); };
    const size_t sizeWord = written.size() - kMagic - 8;
    Bytes preset = presetFile(written);

    return {
        // What the wrapper writes, and what hosts hand back.
        {"as written", written, true},
        {"the bank alone (no VstW header)", Bytes(written.begin() + kBank, written.end()), true},
        {"the chunk alone", chunk, true},
        {"the processor's block without JUCE's trailer",
         Bytes(chunk.begin(), chunk.end() - static_cast<std::ptrdiff_t>(written[sizeWord] + 16 + kMagic)),
         true},
        {"a whole .vstpreset file", preset, true},
        {"a bank chunk size past the end (the wrapper takes what is there)",
         change([](Bytes& b) { putBigEndian32(b, kBank + 156, 0x7fffffff); }), true},
        // The older format's header and bank.
        {"VstW header size huge", change([](Bytes& b) { putBigEndian32(b, 4, 0x7ffffff0); }), false},
        {"VstW header size negative", change([](Bytes& b) { putBigEndian32(b, 4, 0xfffffff0); }), false},
        {"VstW header size one past the end",
         change([&](Bytes& b) { putBigEndian32(b, 4, static_cast<std::uint32_t>(b.size() - 7)); }), false},
        {"bank chunk size negative", change([](Bytes& b) { putBigEndian32(b, kBank + 156, 0x80000000); }),
         false},
        {"bank chunk size -1", change([](Bytes& b) { putBigEndian32(b, kBank + 156, 0xffffffff); }), false},
        {"bank of another plug-in", change([](Bytes& b) { putBigEndian32(b, kBank + 16, 0x41424344); }),
         false},
        {"bank cut to 100 bytes", Bytes(written.begin() + kBank, written.begin() + kBank + 100), false},
        {"cut to 12 bytes", cut(12), false},
        {"cut to 17 bytes", cut(17), false},
        {"cut to 4 bytes", cut(4), false},
        {"cut within the bank header", cut(kChunk - 1), false},
        // A whole .vstpreset file.
        {".vstpreset list offset past the end",
         [&]
         {
             Bytes b = preset;
             putLittleEndian(b, 40, 0x7ffffff0, 4);
             return b;
         }(),
         false},
        {".vstpreset list offset negative",
         [&]
         {
             Bytes b = preset;
             putLittleEndian(b, 40, 0xfffff000, 4);
             return b;
         }(),
         false},
        {".vstpreset chunk offset past the end",
         [&]
         {
             Bytes b = preset;
             putLittleEndian(b, presetEntry(b) + 4, 0x7fffffff00000000ull, 8);
             return b;
         }(),
         false},
        {".vstpreset chunk offset and size wrapping around",
         [&]
         {
             Bytes b = preset;
             putLittleEndian(b, presetEntry(b) + 4, 0x8000000000000000ull, 8);
             putLittleEndian(b, presetEntry(b) + 12, 0x8000000000000010ull, 8);
             return b;
         }(),
         false},
        {".vstpreset chunk offset negative",
         [&]
         {
             Bytes b = preset;
             putLittleEndian(b, presetEntry(b) + 4, static_cast<std::uint64_t>(-16), 8);
             return b;
         }(),
         false},
        {".vstpreset chunk size past the end",
         [&]
         {
             Bytes b = preset;
             putLittleEndian(b, presetEntry(b) + 12, b.size(), 8);
             return b;
         }(),
         false},
        {".vstpreset entry count huge",
         [&]
         {
             Bytes b = preset;
             putLittleEndian(b, presetEntry(b) - 4, 0x7fffffff, 4);
             return b;
         }(),
         false},
        {".vstpreset cut to 47 bytes", Bytes(preset.begin(), preset.begin() + 47), false},
        // JUCE's trailer.
        {"trailer size word huge",
         change([&](Bytes& b) { putLittleEndian(b, sizeWord, 0x7fffffffffffffffull, 8); }), false},
        {"trailer size word negative", change([&](Bytes& b) { putLittleEndian(b, sizeWord, ~0ull, 8); }),
         false},
        {"trailer size word the chunk's size",
         change([&](Bytes& b) { putLittleEndian(b, sizeWord, chunk.size() - kMagic - 8, 8); }), false},
        {"trailer holding a ValueTree nested 400 000 deep",
         reframed(written, chunkWithPrivateData(written, nestedTree(400000))), false},
        {"trailer holding a ValueTree with 2^31 children",
         reframed(written, chunkWithPrivateData(written, Bytes{'a', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f})),
         false},
        {"trailer holding a ValueTree nested 3 deep (loads)",
         reframed(written, chunkWithPrivateData(written, nestedTree(3))), true},
        {"trailer cut inside its magic", cut(written.size() - 3), true},
    };
}
} // namespace gt::test::framing
