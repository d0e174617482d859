#include "dsp/WaveFileReader.h"

#include "dsp/GuardedFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

// Fixtures are made by sox at test time: raw little-endian samples written here, turned into WAV
// files by sox without dither (-D), as plain PCM headers (-t wavpcm) for the integer files.
namespace
{
namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// One folder per test process, removed when the process ends.
struct FixtureFolder
{
    fs::path path = fs::path(::testing::TempDir()) / ("wave_reader_" + std::to_string(::getpid()));
    FixtureFolder() { fs::create_directories(path); }
    ~FixtureFolder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

fs::path fixtureDir()
{
    static const FixtureFolder folder;
    return folder.path;
}

Bytes readBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& p, const Bytes& b)
{
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

void runSox(const std::string& args)
{
    const std::string cmd = "sox -D " + args + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

struct Format
{
    int bits;
    bool isFloat;
    int channels;
    int rate;
};

std::string name(const Format& f)
{
    return std::to_string(f.bits) + (f.isFloat ? "f" : "i") + "_" + std::to_string(f.channels) + "ch_" +
           std::to_string(f.rate);
}

// Integer test samples: the extremes first, then random values. Float samples: multiples of
// 1/1024 in -1 ... 1, which sox carries through exactly.
std::vector<std::int64_t> integerSamples(int bits, std::size_t count)
{
    const std::int64_t maxV = (std::int64_t{1} << (bits - 1)) - 1, minV = -maxV - 1;
    std::vector<std::int64_t> v = {minV, -1, 0, maxV, 1, maxV - 1, minV + 1};
    std::mt19937_64 rng(static_cast<unsigned>(bits));
    std::uniform_int_distribution<std::int64_t> d(minV, maxV);
    while (v.size() < count)
        v.push_back(d(rng));
    v.resize(count);
    return v;
}

double expectedInteger(std::int64_t s, int bits)
{
    const double negative = std::ldexp(1.0, bits - 1);
    return s <= 0 ? static_cast<double>(s) / negative : static_cast<double>(s) / (negative - 1.0);
}

// Makes the fixture and returns its path and the expected samples.
fs::path makeFixture(const Format& f, int frames, std::vector<double>& expected)
{
    const std::size_t count = static_cast<std::size_t>(frames * f.channels);
    Bytes raw;
    expected.clear();
    if (f.isFloat)
    {
        std::mt19937 rng(3);
        std::uniform_int_distribution<int> d(-1024, 1023);
        for (std::size_t i = 0; i < count; ++i)
        {
            const float v = static_cast<float>(d(rng)) / 1024.0f;
            expected.push_back(v);
            unsigned char b[4];
            std::memcpy(b, &v, 4);
            raw.insert(raw.end(), b, b + 4);
        }
    }
    else
    {
        for (std::int64_t s : integerSamples(f.bits, count))
        {
            expected.push_back(expectedInteger(s, f.bits));
            const auto u = static_cast<std::uint64_t>(s);
            for (int k = 0; k < f.bits / 8; ++k)
                raw.push_back(static_cast<unsigned char>(u >> (8 * k)));
        }
    }
    const fs::path rawPath = fixtureDir() / (name(f) + ".raw");
    const fs::path wavPath = fixtureDir() / (name(f) + ".wav");
    writeBytes(rawPath, raw);
    const std::string enc = f.isFloat ? "-e floating-point" : "-e signed-integer";
    const std::string format = " -r " + std::to_string(f.rate) + " " + enc + " -b " + std::to_string(f.bits) +
                               " -c " + std::to_string(f.channels);
    runSox("-t raw -L" + format + " '" + rawPath.string() + "' " + (f.isFloat ? "-t wav" : "-t wavpcm") +
           format + " '" + wavPath.string() + "'");
    return wavPath;
}

// Offset of the first occurrence of a four-byte tag (sox's headers hold each tag once).
std::size_t tagOffset(const Bytes& b, const char* tag)
{
    const auto it = std::search(b.begin(), b.end(), tag, tag + 4);
    return static_cast<std::size_t>(it - b.begin());
}

void putU16(Bytes& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}

void putU32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        b[at + static_cast<std::size_t>(k)] = static_cast<unsigned char>(v >> (8 * k));
}

// A plain 16-bit mono fixture of 100 frames to edit.
Bytes plainPcm16()
{
    std::vector<double> unused;
    return readBytes(makeFixture({16, false, 1, 48000}, 100, unused));
}

fs::path writeCase(const std::string& caseName, const Bytes& b)
{
    const fs::path p = fixtureDir() / (caseName + ".wav");
    writeBytes(p, b);
    return p;
}
} // namespace

TEST(WaveFileReaderTest, LoadsEveryEncodingMonoAndStereo)
{
    const Format formats[] = {
        {16, false, 2, 44100}, {16, false, 1, 48000}, {24, false, 1, 96000}, {24, false, 2, 44100},
        {32, false, 1, 22050}, {32, false, 2, 48000}, {32, true, 1, 44100},  {32, true, 2, 192000},
    };
    for (const Format& f : formats)
    {
        SCOPED_TRACE(name(f));
        std::vector<double> expected;
        const fs::path path = makeFixture(f, 1000, expected);
        WaveFileReader reader;
        ASSERT_TRUE(reader.checkFile(path.c_str()));
        EXPECT_FALSE(reader.isLoaded());
        EXPECT_EQ(reader.getSamples(), nullptr);
        ASSERT_TRUE(reader.loadFile(path.c_str()));
        EXPECT_TRUE(reader.isLoaded());
        EXPECT_EQ(reader.getNumSamples(), 1000 * f.channels);
        EXPECT_EQ(reader.getNumChannels(), f.channels);
        EXPECT_EQ(reader.getSampleRate(), f.rate);
        for (int i = 0; i < reader.getNumSamples(); ++i)
            ASSERT_EQ(reader.getSample(i), expected[static_cast<std::size_t>(i)]) << "sample " << i;
        if (!f.isFloat)
        {
            // Interleaved min, -1, 0, max, ...: the extremes land exactly on -1 and +1.
            EXPECT_EQ(reader.getSample(0), -1.0);
            EXPECT_EQ(reader.getSample(1), -1.0 / std::ldexp(1.0, f.bits - 1));
            EXPECT_EQ(reader.getSample(2), 0.0);
            EXPECT_EQ(reader.getSample(3), 1.0);
        }
        EXPECT_EQ(reader.getSample(-1), 0.0);
        EXPECT_EQ(reader.getSample(reader.getNumSamples()), 0.0);
    }
}

// Float files may hold values beyond 1, up to a magnitude of 1000; one sample beyond that, or one that
// is not finite, anywhere in the file (here the last), refuses the whole file in the check and the load.
TEST(WaveFileReaderTest, FloatFileKeepsValuesUpToAThousandAndRefusesAbsurdOrNonFiniteOnes)
{
    std::vector<double> expected;
    const fs::path made = makeFixture({32, true, 1, 48000}, 100, expected);
    const Bytes fixture = readBytes(made);
    // sox writes an 18-byte format piece and a "fact" chunk before the data: another chunk between.
    ASSERT_LT(tagOffset(fixture, "fact"), tagOffset(fixture, "data"));
    const std::size_t data = tagOffset(fixture, "data") + 8;
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* what;
        float value;
        bool accepted;
    };
    const Case cases[] = {
        {"1.5", 1.5f, true},
        {"-2.25", -2.25f, true},
        {"1000", 1000.0f, true},
        {"-1000", -1000.0f, true},
        {"1000.0001", 1000.0001f, false},
        {"-3e38", -3.0e38f, false},
        {"3e38", 3.0e38f, false},
        {"NaN", nan, false},
        {"+infinity", inf, false},
        {"-infinity", -inf, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Bytes b = fixture;
        std::memcpy(&b[data + 4 * 99], &c.value, 4);
        const auto path = writeCase("float_value", b);
        WaveFileReader reader;
        EXPECT_EQ(reader.checkFile(path.c_str()), c.accepted);
        EXPECT_FALSE(reader.isLoaded());
        ASSERT_EQ(reader.loadFile(path.c_str()), c.accepted);
        if (!c.accepted)
        {
            EXPECT_EQ(reader.getSamples(), nullptr);
            EXPECT_EQ(reader.getNumSamples(), 0);
            continue;
        }
        EXPECT_EQ(reader.getSample(99), static_cast<double>(c.value));
        EXPECT_EQ(reader.getSample(5), expected[5]);
    }
}

// A response with no sample above 1e-6 in magnitude (all zeros, denormal dust, the least step of a
// 24-bit file) would silence everything after it: refused in the check and the load alike. One sample
// above the floor, anywhere, is enough.
TEST(WaveFileReaderTest, RefusesAFileWithNoSampleAboveTheFloor)
{
    struct Case
    {
        const char* what;
        Format format;
        double value; // every sample but one
        double last;  // the last sample
        bool accepted;
    };
    constexpr double lsb24 = 1.0 / 8388607.0; // about 1.2e-7
    const Case cases[] = {
        {"16-bit zeros", {16, false, 1, 48000}, 0.0, 0.0, false},
        {"24-bit zeros, stereo", {24, false, 2, 48000}, 0.0, 0.0, false},
        {"32-bit zeros", {32, false, 1, 48000}, 0.0, 0.0, false},
        {"float zeros", {32, true, 1, 48000}, 0.0, 0.0, false},
        {"float denormals", {32, true, 2, 48000}, 1.0e-40, -1.0e-42, false},
        {"float 1e-7", {32, true, 1, 48000}, 1.0e-7, -1.0e-7, false},
        {"24-bit least steps", {24, false, 1, 48000}, lsb24, -lsb24, false},
        {"float zeros, last 2e-6", {32, true, 1, 48000}, 0.0, 2.0e-6, true},
        {"16-bit zeros, last one step", {16, false, 1, 48000}, 0.0, 1.0 / 32767.0, true},
        {"24-bit zeros, last 10 steps", {24, false, 2, 48000}, 0.0, 10 * lsb24, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const int frames = 5000; // more than one piece of the reader's buffer for the float files
        const std::size_t count = static_cast<std::size_t>(frames * c.format.channels);
        Bytes raw;
        for (std::size_t i = 0; i < count; ++i)
        {
            const double v = i + 1 == count ? c.last : c.value;
            if (c.format.isFloat)
            {
                const float f = static_cast<float>(v);
                unsigned char b[4];
                std::memcpy(b, &f, 4);
                raw.insert(raw.end(), b, b + 4);
                continue;
            }
            const double full = std::ldexp(1.0, c.format.bits - 1) - 1.0;
            const auto s = static_cast<std::uint64_t>(static_cast<std::int64_t>(std::llround(v * full)));
            for (int k = 0; k < c.format.bits / 8; ++k)
                raw.push_back(static_cast<unsigned char>(s >> (8 * k)));
        }
        // Written here rather than by sox, which carries samples as 32-bit integers and would flush
        // the denormals to zero.
        const Format& f = c.format;
        const auto blockAlign = static_cast<std::uint16_t>(f.channels * f.bits / 8);
        Bytes b(44, 0);
        std::memcpy(&b[0], "RIFF", 4);
        putU32(b, 4, static_cast<std::uint32_t>(36 + raw.size()));
        std::memcpy(&b[8], "WAVEfmt ", 8);
        putU32(b, 16, 16);
        putU16(b, 20, f.isFloat ? 3 : 1);
        putU16(b, 22, static_cast<std::uint16_t>(f.channels));
        putU32(b, 24, static_cast<std::uint32_t>(f.rate));
        putU32(b, 28, static_cast<std::uint32_t>(f.rate) * blockAlign);
        putU16(b, 32, blockAlign);
        putU16(b, 34, static_cast<std::uint16_t>(f.bits));
        std::memcpy(&b[36], "data", 4);
        putU32(b, 40, static_cast<std::uint32_t>(raw.size()));
        b.insert(b.end(), raw.begin(), raw.end());
        const auto wavPath = writeCase("floor", b);
        WaveFileReader reader;
        EXPECT_EQ(reader.checkFile(wavPath.c_str()), c.accepted);
        EXPECT_EQ(reader.loadFile(wavPath.c_str()), c.accepted);
        EXPECT_EQ(reader.isLoaded(), c.accepted);
        if (c.accepted)
        {
            EXPECT_NEAR(reader.getSample(reader.getNumSamples() - 1), c.last, 1.0e-9);
        }
    }
}

TEST(WaveFileReaderTest, RefusesBadHeaders)
{
    const Bytes good = plainPcm16();
    const std::size_t fmt = tagOffset(good, "fmt "), data = tagOffset(good, "data");
    ASSERT_LT(fmt, good.size());
    ASSERT_LT(data, good.size());

    struct Case
    {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    auto edited = [&](const char* what, auto edit)
    {
        Bytes b = good;
        edit(b);
        cases.push_back({what, b});
    };
    edited("format tag 2", [&](Bytes& b) { putU16(b, fmt + 8, 2); });
    edited("format tag 0xFFFE", [&](Bytes& b) { putU16(b, fmt + 8, 0xFFFE); });
    edited("block align 0", [&](Bytes& b) { putU16(b, fmt + 20, 0); });
    edited("block align not channels x bits / 8", [&](Bytes& b) { putU16(b, fmt + 20, 4); });
    edited("no channels",
           [&](Bytes& b)
           {
               putU16(b, fmt + 10, 0);
               putU16(b, fmt + 20, 0);
           });
    edited("12 bits", [&](Bytes& b) { putU16(b, fmt + 22, 12); });
    edited("format piece shorter than 16 bytes", [&](Bytes& b) { putU32(b, fmt + 4, 14); });
    edited("no WAVE", [&](Bytes& b) { std::memcpy(&b[8], "WAVX", 4); });
    edited("no RIFF", [&](Bytes& b) { std::memcpy(&b[0], "RIFX", 4); });
    edited("no data piece", [&](Bytes& b) { std::memcpy(&b[data], "dat_", 4); });
    edited("no format piece", [&](Bytes& b) { std::memcpy(&b[fmt], "fmt_", 4); });
    edited("data smaller than one block", [&](Bytes& b) { putU32(b, data + 4, 1); });
    edited("data piece with nothing in the file", [&](Bytes& b) { b.resize(data + 8); });
    cases.push_back({"fewer than 12 bytes", Bytes(good.begin(), good.begin() + 10)});
    cases.push_back({"empty file", Bytes()});

    // 8-bit files as sox writes them, and an extensible (tag 0xFFFE) file from sox whose sub-format
    // is neither PCM nor float.
    const fs::path raw = fixtureDir() / "eight.raw";
    writeBytes(raw, Bytes(200, 0x40));
    const fs::path eight = fixtureDir() / "eight.wav", extensible = fixtureDir() / "extensible.wav";
    runSox("-t raw -r 8000 -e signed-integer -b 8 -c 1 '" + raw.string() +
           "' -t wavpcm -e unsigned-integer -b 8 '" + eight.string() + "'");
    runSox("-t raw -r 8000 -e signed-integer -b 8 -c 1 '" + raw.string() + "' -t wav -b 24 -c 3 '" +
           extensible.string() + "'");
    Bytes ext = readBytes(extensible);
    ASSERT_EQ(ext[tagOffset(ext, "fmt ") + 8] | (ext[tagOffset(ext, "fmt ") + 9] << 8), 0xFFFE);
    putU16(ext, tagOffset(ext, "fmt ") + 8 + 24, 2); // ADPCM
    cases.push_back({"8-bit file from sox", readBytes(eight)});
    cases.push_back({"extensible file from sox with the ADPCM sub-format", ext});

    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const fs::path p = writeCase("bad" + std::to_string(index++), c.bytes);
        WaveFileReader reader;
        EXPECT_FALSE(reader.checkFile(p.c_str()));
        EXPECT_FALSE(reader.loadFile(p.c_str()));
        EXPECT_FALSE(reader.isLoaded());
        EXPECT_EQ(reader.getSamples(), nullptr);
        EXPECT_EQ(reader.getNumSamples(), 0);
        EXPECT_EQ(reader.getNumChannels(), 1);
        EXPECT_EQ(reader.getSampleRate(), 0);
    }
    WaveFileReader reader;
    EXPECT_FALSE(reader.loadFile((fixtureDir() / "missing.wav").c_str()));
    EXPECT_FALSE(reader.loadFile(nullptr));
    EXPECT_FALSE(reader.checkFile(fixtureDir().c_str())); // a folder
}

TEST(WaveFileReaderTest, TruncatedDataPieceGivesTheFramesPresentAndZeroAfter)
{
    std::vector<double> expected;
    const Bytes full = readBytes(makeFixture({16, false, 2, 44100}, 1000, expected));
    const std::size_t data = tagOffset(full, "data") + 8;

    // Cut inside frame 900: its left sample is there, its right one is not. The header still
    // declares 1000 frames.
    Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(data + 900 * 4 + 2));
    WaveFileReader reader;
    ASSERT_TRUE(reader.loadFile(writeCase("truncated", cut).c_str()));
    ASSERT_EQ(reader.getNumSamples(), 901 * 2);
    for (int i = 0; i < 1801; ++i)
        ASSERT_EQ(reader.getSample(i), expected[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(reader.getSample(1801), 0.0) << "the missing right sample is 0, not a repeat";

    // A data size of 0xFFFFFFFF (as written by streaming recorders) gives the 1000 frames there.
    Bytes huge = full;
    putU32(huge, data - 4, 0xFFFFFFFFu);
    ASSERT_TRUE(reader.loadFile(writeCase("huge_size", huge).c_str()));
    EXPECT_EQ(reader.getNumSamples(), 2000);
    EXPECT_EQ(reader.getSample(1999), expected[1999]);
}

TEST(WaveFileReaderTest, WalksChunksRatherThanSearchingBytes)
{
    Bytes b = plainPcm16();
    const std::size_t data = tagOffset(b, "data");
    // An odd-sized chunk (with its pad byte) whose body spells "data" and "fmt ", before the real
    // data piece: a byte search would take it for the data piece.
    const Bytes junk = {'J', 'U', 'N', 'K', 9, 0, 0, 0, 'd', 'a', 't', 'a', 'f', 'm', 't', ' ', 'x', 0};
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(data), junk.begin(), junk.end());
    putU32(b, 4, static_cast<std::uint32_t>(b.size() - 8));
    WaveFileReader reader, plain;
    ASSERT_TRUE(reader.loadFile(writeCase("junk_chunk", b).c_str()));
    ASSERT_TRUE(plain.loadFile((fixtureDir() / "16i_1ch_48000.wav").c_str()));
    ASSERT_EQ(reader.getNumSamples(), 100);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(reader.getSample(i), plain.getSample(i)) << i;
}

TEST(WaveFileReaderTest, NewLoadReplacesTheOldAndAFailedOneLeavesNothing)
{
    std::vector<double> stereo, mono;
    const fs::path stereoPath = makeFixture({24, false, 2, 96000}, 300, stereo);
    const fs::path monoPath = makeFixture({16, false, 1, 22050}, 50, mono);
    WaveFileReader reader;
    ASSERT_TRUE(reader.loadFile(stereoPath.c_str()));
    ASSERT_TRUE(reader.loadFile(monoPath.c_str()));
    EXPECT_EQ(reader.getNumSamples(), 50);
    EXPECT_EQ(reader.getNumChannels(), 1);
    EXPECT_EQ(reader.getSampleRate(), 22050);
    EXPECT_EQ(reader.getSample(10), mono[10]);
    EXPECT_EQ(reader.getSample(60), 0.0);

    EXPECT_FALSE(reader.loadFile((fixtureDir() / "missing.wav").c_str()));
    EXPECT_FALSE(reader.isLoaded());
    EXPECT_EQ(reader.getSamples(), nullptr);
    EXPECT_EQ(reader.getSample(0), 0.0);

    ASSERT_TRUE(reader.loadFile(stereoPath.c_str()));
    reader.release();
    EXPECT_EQ(reader.getNumSamples(), 0);
    EXPECT_EQ(reader.getSampleRate(), 0);
}

// Each helper against byte patterns worked out by hand, so a helper that leaves its argument alone
// (or swaps the wrong bytes) fails.
TEST(WaveFileReaderTest, ByteSwapHelpersMatchKnownBytes)
{
    EXPECT_EQ(WaveFileReader::swapInt16(0x1234), 0x3412);
    EXPECT_EQ(WaveFileReader::swapInt16(static_cast<std::int16_t>(0x80FF)),
              static_cast<std::int16_t>(0xFF80));
    EXPECT_EQ(WaveFileReader::swapUInt16(0xFF00u), 0x00FFu);
    EXPECT_EQ(WaveFileReader::swapInt32(0x12345678), 0x78563412);
    EXPECT_EQ(WaveFileReader::swapInt32(static_cast<std::int32_t>(0x80000001u)), 0x01000080);
    // -1.25f is 0xBFA00000; swapped, its bytes spell 0x0000A0BF.
    const float swapped = WaveFileReader::swapFloat(-1.25f);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &swapped, sizeof bits);
    EXPECT_EQ(bits, 0x0000A0BFu);
}

// Files are little-endian whatever the reader: a sample's bytes written by hand read as the value
// they spell in that order.
TEST(WaveFileReaderTest, SamplesAreReadLittleEndian)
{
    Bytes b = plainPcm16();
    const std::size_t data = tagOffset(b, "data") + 8;
    b[data] = 0x34; // 0x1234
    b[data + 1] = 0x12;
    b[data + 2] = 0x00; // 0x8000, the most negative value
    b[data + 3] = 0x80;
    WaveFileReader reader;
    ASSERT_TRUE(reader.loadFile(writeCase("known_bytes", b).c_str()));
    EXPECT_EQ(reader.getSample(0), 0x1234 / 32767.0);
    EXPECT_EQ(reader.getSample(1), -1.0);
}

namespace
{
// The plain file's format piece rewritten as a 40-byte WAVE_FORMAT_EXTENSIBLE one.
Bytes toExtensible(const Bytes& plain, std::uint16_t subFormat, std::uint16_t validBits, std::uint32_t mask)
{
    const std::size_t fmt = tagOffset(plain, "fmt ");
    const std::uint32_t oldSize = plain[fmt + 4] | (plain[fmt + 5] << 8) | (plain[fmt + 6] << 16) |
                                  (static_cast<std::uint32_t>(plain[fmt + 7]) << 24);
    Bytes body(40, 0);
    std::copy_n(plain.begin() + static_cast<std::ptrdiff_t>(fmt + 8), 16, body.begin());
    putU16(body, 0, 0xFFFE);
    putU16(body, 16, 22);
    putU16(body, 18, validBits);
    putU32(body, 20, mask);
    putU16(body, 24, subFormat);
    const unsigned char tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                    0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    std::copy(std::begin(tail), std::end(tail), body.begin() + 26);
    Bytes out(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(fmt + 4));
    const Bytes size = {40, 0, 0, 0};
    out.insert(out.end(), size.begin(), size.end());
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), plain.begin() + static_cast<std::ptrdiff_t>(fmt + 8 + oldSize + (oldSize & 1u)),
               plain.end());
    putU32(out, 4, static_cast<std::uint32_t>(out.size() - 8));
    return out;
}

void expectSamples(const fs::path& path, const Format& f, const std::vector<double>& expected)
{
    WaveFileReader reader;
    ASSERT_TRUE(reader.checkFile(path.c_str()));
    ASSERT_TRUE(reader.loadFile(path.c_str()));
    EXPECT_EQ(reader.getNumChannels(), f.channels);
    EXPECT_EQ(reader.getSampleRate(), f.rate);
    ASSERT_EQ(reader.getNumSamples(), static_cast<int>(expected.size()));
    for (int i = 0; i < reader.getNumSamples(); ++i)
        ASSERT_EQ(reader.getSample(i), expected[static_cast<std::size_t>(i)]) << "sample " << i;
}
} // namespace

// What many impulse-response packs ship: 24-bit (and 32-bit, and more-than-stereo) files in
// WAVE_FORMAT_EXTENSIBLE, as sox writes them by default, read sample for sample like the plain file.
TEST(WaveFileReaderTest, ExtensibleFilesFromSoxReadLikeThePlainOnes)
{
    const Format formats[] = {
        {24, false, 1, 48000}, {24, false, 2, 44100}, {32, false, 2, 96000}, {16, false, 3, 48000}};
    for (const Format& f : formats)
    {
        SCOPED_TRACE(name(f));
        std::vector<double> expected;
        const fs::path plain = makeFixture(f, 500, expected);
        const fs::path ext = fixtureDir() / (name(f) + "_ext.wav");
        std::string args = "'";
        args += plain.string();
        args +=
            "' -t wav -e signed-integer -b " + std::to_string(f.bits) + " -c " + std::to_string(f.channels);
        args += " '";
        args += ext.string();
        args += "'";
        runSox(args);
        const Bytes b = readBytes(ext);
        const std::size_t fmt = tagOffset(b, "fmt ");
        ASSERT_EQ(b[fmt + 8] | (b[fmt + 9] << 8), 0xFFFE) << "sox wrote a plain header";
        expectSamples(ext, f, expected);
    }
}

// Hand-made extensible headers: PCM and float sub-formats with their checks, other sub-formats and
// broken extensions refused.
TEST(WaveFileReaderTest, ExtensibleHeadersAreChecked)
{
    const Format pcm{16, false, 2, 48000}, flt{32, true, 2, 48000};
    std::vector<double> pcmExpected, floatExpected;
    const Bytes pcmPlain = readBytes(makeFixture(pcm, 200, pcmExpected));
    const Bytes floatPlain = readBytes(makeFixture(flt, 200, floatExpected));
    struct Case
    {
        const char* what;
        Bytes bytes;
        bool accepted;
    };
    std::vector<Case> cases = {
        {"PCM", toExtensible(pcmPlain, 1, 16, 0x3), true},
        {"PCM, 12 valid bits in 16", toExtensible(pcmPlain, 1, 12, 0x3), true},
        {"PCM, no speaker mask", toExtensible(pcmPlain, 1, 16, 0), true},
        {"float", toExtensible(floatPlain, 3, 32, 0x3), true},
        {"ADPCM", toExtensible(pcmPlain, 2, 16, 0x3), false},
        {"A-law", toExtensible(pcmPlain, 6, 16, 0x3), false},
        {"extensible inside extensible", toExtensible(pcmPlain, 0xFFFE, 16, 0x3), false},
        {"0 valid bits", toExtensible(pcmPlain, 1, 0, 0x3), false},
        {"17 valid bits in 16", toExtensible(pcmPlain, 1, 17, 0x3), false},
        {"three speakers for two channels", toExtensible(pcmPlain, 1, 16, 0x7), false},
    };
    Bytes badGuid = toExtensible(pcmPlain, 1, 16, 0x3);
    badGuid[tagOffset(badGuid, "fmt ") + 8 + 39] ^= 0xFF;
    cases.push_back({"another GUID family", badGuid, false});
    Bytes shortExtension = toExtensible(pcmPlain, 1, 16, 0x3);
    putU16(shortExtension, tagOffset(shortExtension, "fmt ") + 8 + 16, 0);
    cases.push_back({"extension size 0", shortExtension, false});
    Bytes cut = toExtensible(pcmPlain, 1, 16, 0x3);
    cut.resize(tagOffset(cut, "fmt ") + 8 + 30);
    cases.push_back({"file ends inside the extension", cut, false});
    // The walk is unchanged: a chunk before the format piece is passed over.
    Bytes withList = toExtensible(pcmPlain, 1, 16, 0x3);
    const Bytes list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    withList.insert(withList.begin() + 12, list.begin(), list.end());
    putU32(withList, 4, static_cast<std::uint32_t>(withList.size() - 8));
    cases.push_back({"a chunk before the format piece", withList, true});

    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const fs::path p = writeCase("ext" + std::to_string(index++), c.bytes);
        if (c.accepted)
        {
            const bool isFloat = std::string(c.what) == "float";
            expectSamples(p, isFloat ? flt : pcm, isFloat ? floatExpected : pcmExpected);
        }
        else
        {
            WaveFileReader reader;
            EXPECT_FALSE(reader.checkFile(p.c_str()));
            EXPECT_FALSE(reader.loadFile(p.c_str()));
        }
    }
}

// The loader checks a response's size when it opens the file, then hands the reader that descriptor
// and its cap. A file that grows meanwhile (here from 1 MiB to 60 MiB, its header declaring 4 GiB of
// samples) is refused whole: nothing past the cap is read or kept. The cap itself is exact.
TEST(WaveFileReaderTest, DescriptorReadsNeverPassTheCapOfAFileThatGrewAfterItsCheck)
{
    constexpr std::uint64_t cap = 16u << 20;
    Bytes b = plainPcm16();
    const std::size_t dataSize = tagOffset(b, "data") + 4;
    putU32(b, dataSize, 0xFFFFFFFFu);
    b.resize(1u << 20, 0x40); // audible samples to the end
    const fs::path path = writeCase("growing", b);

    struct Case
    {
        std::uint64_t cap;
        bool loads;
    };
    for (const Case c : {Case{b.size(), true}, Case{b.size() - 1, false}, Case{cap, true}})
    {
        GuardedFile file;
        ASSERT_EQ(file.open(path.c_str(), static_cast<std::int64_t>(cap)), GuardedFile::Status::opened);
        WaveFileReader reader;
        EXPECT_EQ(reader.checkDescriptor(file.descriptor(), c.cap), c.loads) << c.cap;
        EXPECT_EQ(reader.loadDescriptor(file.descriptor(), c.cap), c.loads) << c.cap;
        if (c.loads)
        {
            EXPECT_EQ(static_cast<std::uint64_t>(reader.getNumSamples()), (b.size() - dataSize - 4) / 2);
        }
    }

    GuardedFile file;
    ASSERT_EQ(file.open(path.c_str(), static_cast<std::int64_t>(cap)), GuardedFile::Status::opened);
    {
        std::ofstream grow(path, std::ios::binary | std::ios::app);
        const std::string mebibyte(1u << 20, '\x40');
        for (int i = 0; i < 59; ++i)
            grow.write(mebibyte.data(), static_cast<std::streamsize>(mebibyte.size()));
        ASSERT_TRUE(grow.good());
    }
    ASSERT_EQ(fs::file_size(path), 60u << 20);
    WaveFileReader reader;
    EXPECT_FALSE(reader.checkDescriptor(file.descriptor(), cap));
    EXPECT_FALSE(reader.loadDescriptor(file.descriptor(), cap));
    EXPECT_FALSE(reader.isLoaded());
    EXPECT_EQ(reader.getSamples(), nullptr);
    // The descriptor stays the caller's, still open.
    EXPECT_TRUE(file.isOpen());
    EXPECT_NE(::lseek(file.descriptor(), 0, SEEK_SET), -1);
    fs::remove(path);
}
