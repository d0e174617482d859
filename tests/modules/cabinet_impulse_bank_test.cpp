/*
 * Checks the embedded cabinet impulse bank from several sides: how keys and block indices map to
 * sample blocks, the bank's size and alignment, that it equals a fresh run of the generator and
 * passes the generator's checks, that the rendered plot PNGs are well formed, and that pink noise
 * through every block lands at a similar K-weighted loudness. The getBlock tests compare pointers,
 * not sample values, against addresses built from allSamples plus blockOffset. The loudness test
 * chains a fixed-seed pink-noise generator, an FFT circular convolution with each block and two
 * biquads run in series.
 */
#include "modules/CabinetImpulseBank.h"

#include "BankChecks.h"
#include "CabinetModel.h"
#include "Fft.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <random>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using Bank = CabinetImpulseBank;

// Address the bank should hand back for a cabinet, microphone and block index. Results are
// compared by pointer, so an equal copy of the samples stored elsewhere would still fail.
const float* expectedBlock(int cabinet, int microphone, int k)
{
    return Bank::allSamples() + Bank::blockOffset(cabinet, microphone, k);
}
} // namespace

// One parameterised case: a key and the set it must resolve to, with 0, 0 standing for the
// fallback as well as for the genuine first set.
struct KeyCase
{
    unsigned int key;
    int cabinet;
    int microphone;
};

// Lets gtest print a failing case by its fields instead of as raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << "key " << c.key << " -> cabinet " << c.cabinet << ", microphone " << c.microphone;
}

class CabinetBankKeyTest : public ::testing::TestWithParam<KeyCase>
{
};

// Valid keys pick their set; every other key falls back to cabinet 0 with microphone 0.
TEST_P(CabinetBankKeyTest, KeySelectsSetOrFallsBack)
{
    const KeyCase c = GetParam();
    // Only the first and last of the twelve blocks in a set are probed here; the next test sweeps
    // every block of every key below 100.
    for (int k : {0, 11})
    {
        EXPECT_EQ(Bank::getBlock(c.key, k), expectedBlock(c.cabinet, c.microphone, k))
            << "key " << c.key << " block " << k;
    }
}

// Cases sit on both sides of each edge: 10 below and 11 at the first valid key (which is itself
// set 0, 0), 17 and 18 around the last microphone, 20 and 21 across a cabinet boundary, 57 and 58
// at the top, plus huge keys and the largest unsigned value, which must not wrap into a valid set.
// The lambda names each case by its key.
INSTANTIATE_TEST_SUITE_P(Keys, CabinetBankKeyTest,
                         ::testing::Values(KeyCase{0, 0, 0}, KeyCase{10, 0, 0}, KeyCase{11, 0, 0},
                                           KeyCase{17, 0, 6}, KeyCase{18, 0, 0}, KeyCase{20, 0, 0},
                                           KeyCase{21, 1, 0}, KeyCase{57, 4, 6}, KeyCase{58, 0, 0},
                                           KeyCase{1000011, 0, 0}, KeyCase{0xFFFFFFFFu, 0, 0}),
                         [](const auto& info) { return "key" + std::to_string(info.param.key); });

TEST(CabinetBankTest, EveryValidKeyHasItsOwnSetInBlockOrder)
{
    int valid = 0;
    for (unsigned int key = 0; key < 100; ++key)
    {
        const bool isValid = Bank::isValidKey(key);
        valid += isValid ? 1 : 0;
        // A valid key splits as key minus 11 into tens for the cabinet and units for the
        // microphone: key 57 gives 46, so cabinet 4 and microphone 6, matching keyFor(4, 6) below.
        // Invalid keys expect the 0, 0 fallback.
        const int c = isValid ? static_cast<int>(key - 11) / 10 : 0;
        const int m = isValid ? static_cast<int>(key - 11) % 10 : 0;
        for (int k = 0; k < Bank::blocksPerSet; ++k)
        {
            ASSERT_EQ(Bank::getBlock(key, k), expectedBlock(c, m, k)) << "key " << key << " block " << k;
        }
    }
    // 35 valid keys of 12 blocks each account for all 420 blocks the size test expects.
    EXPECT_EQ(valid, 35);
    EXPECT_EQ(Bank::keyFor(4, 6), 57u);
    EXPECT_EQ(Bank::keyFor(1, 0), 21u);
}

TEST(CabinetBankTest, BlockIndexOutsideTheSetGivesBlockZero)
{
    // Key 23 is cabinet 1, microphone 2; both -1 and 12, one past the last block, must give that
    // set's own block 0, not the fallback set or a neighbouring set.
    EXPECT_EQ(Bank::getBlock(23, -1), Bank::getBlock(23, 0));
    EXPECT_EQ(Bank::getBlock(23, 12), Bank::getBlock(23, 0));
}

TEST(CabinetBankTest, EmbeddedBankHasTheWholeSize)
{
    // 420 blocks of 8192 float samples.
    EXPECT_EQ(Bank::embeddedByteSize(), std::size_t{420} * 8192 * sizeof(float));
    EXPECT_EQ(Bank::totalSamples, std::size_t{420} * 8192);
    // Read-only data, aligned for vector loads.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(Bank::allSamples()) % 16, 0u);
}

// The generator's own checks, run again on what was linked in.
TEST(CabinetBankTest, EmbeddedBankPassesTheGeneratorChecks)
{
    const cabbank::CheckReport report = cabbank::checkBank(
        Bank::allSamples(), Bank::totalSamples, Bank::numCabinets, Bank::numMicrophones, Bank::blockLength);
    for (const std::string& f : report.failures)
        ADD_FAILURE() << f;
    EXPECT_TRUE(report.ok());
    // The spread between the loudest and quietest block must stay within 3 dB.
    EXPECT_NEAR(report.maxLoudnessDb - report.minLoudnessDb, 0.0, 3.0);
}

// What was linked in is exactly what the generator makes: no stale or shifted data.
TEST(CabinetBankTest, EmbeddedBankEqualsAFreshGeneration)
{
    std::vector<float> fresh;
    cabbank::generateBank(fresh);
    ASSERT_EQ(fresh.size(), Bank::totalSamples);
    // memcmp demands bit-for-bit equality, stricter than float comparison (it tells 0.0 from
    // -0.0), and per-block checks name the first block that differs.
    for (int b = 0; b < Bank::numBlocks; ++b)
        ASSERT_EQ(std::memcmp(fresh.data() + static_cast<std::size_t>(b) * Bank::blockLength,
                              Bank::allSamples() + static_cast<std::size_t>(b) * Bank::blockLength,
                              Bank::blockLength * sizeof(float)),
                  0)
            << "block " << b;
}

namespace
{
// Reads a big-endian 32-bit value at byte offset at, the byte order PNG uses for chunk lengths,
// CRCs and header fields. It does no bounds check, so callers must make sure at + 4 fits.
std::uint32_t be32(const std::vector<unsigned char>& b, std::size_t at)
{
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           b[at + 3];
}
} // namespace

// The plots the generator renders for the docs are complete PNG files: signature, chunk CRCs, an
// 8-bit RGB header and image data that inflates to exactly one filtered scanline per row, with a
// drawing on it.
TEST(CabinetBankTest, PlotsAreValidPngs)
{
    for (const char* stem :
         {"lead-british", "classic-british", "reissue-british", "custom-g12", "custom-v30"})
    {
        SCOPED_TRACE(stem);
        std::ifstream f(std::string(GT_BINARY_DIR) + "/docs/cabinet-bank/" + stem + ".png", std::ios::binary);
        ASSERT_TRUE(f.good());
        const std::vector<unsigned char> b((std::istreambuf_iterator<char>(f)),
                                           std::istreambuf_iterator<char>());
        const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        ASSERT_GT(b.size(), 8u);
        ASSERT_EQ(std::memcmp(b.data(), sig, 8), 0);
        std::uint32_t width = 0, height = 0;
        std::vector<unsigned char> idat;
        bool end = false;
        // Each chunk is a 4-byte length, 4-byte type, its data and a 4-byte CRC, hence 12 bytes of
        // framing; the loop ends at IEND or when fewer than 12 bytes remain.
        for (std::size_t at = 8; at + 12 <= b.size() && !end;)
        {
            const std::uint32_t len = be32(b, at);
            ASSERT_LE(at + 12 + len, b.size());
            const std::string type(reinterpret_cast<const char*>(&b[at + 4]), 4);
            // The CRC covers the type and data but not the length, so it is chained: first over
            // the four type bytes, then over the len data bytes.
            const uLong crc = crc32(crc32(0L, &b[at + 4], 4), &b[at + 8], len);
            ASSERT_EQ(crc, be32(b, at + 8 + len)) << type;
            if (type == "IHDR")
            {
                // IHDR data starts at at + 8: width, height, then bit depth at + 16 and colour
                // type at + 17.
                width = be32(b, at + 8);
                height = be32(b, at + 12);
                EXPECT_EQ(b[at + 16], 8); // bit depth
                EXPECT_EQ(b[at + 17], 2); // RGB
            }
            else if (type == "IDAT")
                idat.insert(idat.end(), &b[at + 8], &b[at + 8 + len]);
            else if (type == "IEND")
                end = true;
            at += 12 + len;
        }
        ASSERT_TRUE(end);
        ASSERT_GT(width, 0u);
        ASSERT_GT(height, 0u);
        // Each scanline is one filter-type byte plus 3 bytes per RGB pixel: a plot 400 pixels wide
        // gives 1201 bytes per row.
        const std::size_t rowBytes = 1 + 3 * std::size_t{width};
        // The spare byte lets a stream exactly one byte too long inflate fully and fail the size
        // check below; anything longer already fails uncompress.
        std::vector<unsigned char> raw(rowBytes * height + 1);
        uLongf rawSize = static_cast<uLongf>(raw.size());
        ASSERT_EQ(uncompress(raw.data(), &rawSize, idat.data(), static_cast<uLong>(idat.size())), Z_OK);
        ASSERT_EQ(rawSize, rowBytes * height);
        std::size_t inked = 0;
        for (std::size_t y = 0; y < height; ++y)
        {
            // PNG filter types run from 0 to 4.
            ASSERT_LE(raw[y * rowBytes], 4) << "filter type of row " << y;
            for (std::size_t i = 1; i < rowBytes; ++i)
                inked += raw[y * rowBytes + i] != 255 ? 1 : 0;
        }
        EXPECT_GT(inked, rowBytes * height / 50) << "the plot is (nearly) blank";
    }
}

namespace
{
// BS.1770 K-weighting at 96 kHz: the standard's shelf and high-pass, designed for the rate as
// biquads (direct form I, double precision).
struct Biquad
{
    double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double run(double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Returns the shelf first and the high-pass second, the order the loudness test runs them in.
std::array<Biquad, 2> kWeighting(double rate)
{
    const double pi = 3.14159265358979323846;
    double w = 2 * pi * 1681.974450955533 / rate, c = std::cos(w),
           al = std::sin(w) / (2 * 0.7071752369554196);
    // Gain in dB over 40 gives the square root of the linear gain, the A of the usual shelving
    // biquad design.
    const double a = std::pow(10.0, 3.999843853973347 / 40.0), sa = std::sqrt(a);
    double a0 = (a + 1) - (a - 1) * c + 2 * sa * al;
    const Biquad shelf{a * ((a + 1) + (a - 1) * c + 2 * sa * al) / a0, -2 * a * ((a - 1) + (a + 1) * c) / a0,
                       a * ((a + 1) + (a - 1) * c - 2 * sa * al) / a0, 2 * ((a - 1) - (a + 1) * c) / a0,
                       ((a + 1) - (a - 1) * c - 2 * sa * al) / a0};
    w = 2 * pi * 38.13547087602444 / rate;
    c = std::cos(w);
    al = std::sin(w) / (2 * 0.5003270373238773);
    a0 = 1 + al;
    // High-pass coefficients, normalised by a0 = 1 + alpha like the shelf.
    const Biquad hp{(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - al) / a0};
    return {shelf, hp};
}

// Pink noise (Paul Kellett's filter over uniform white noise from a fixed seed), RMS 1, one period
// of length n taken after the filter has settled.
std::vector<double> pinkNoise(int n)
{
    std::mt19937 rng(20261214);
    double b[7] = {};
    std::vector<double> out(static_cast<size_t>(n));
    // Runs 2n samples and stores only those with i >= 0, so the filter has left its zero state
    // before anything is kept.
    for (int i = -n; i < n; ++i)
    {
        // Maps the full 32-bit range of mt19937 onto [-1, 1].
        const double white = (static_cast<double>(rng()) / 4294967295.0) * 2.0 - 1.0;
        b[0] = 0.99886 * b[0] + white * 0.0555179;
        b[1] = 0.99332 * b[1] + white * 0.0750759;
        b[2] = 0.96900 * b[2] + white * 0.1538520;
        b[3] = 0.86650 * b[3] + white * 0.3104856;
        b[4] = 0.55000 * b[4] + white * 0.5329522;
        b[5] = -0.7616 * b[5] - white * 0.0168980;
        const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362;
        // b[6] is written after it is summed, so it contributes the previous sample's white value,
        // a one-sample delay term.
        b[6] = white * 0.115926;
        if (i >= 0)
            out[static_cast<size_t>(i)] = pink;
    }
    double ms = 0;
    for (double v : out)
        ms += v * v;
    // Gain that brings the kept period to RMS 1.
    const double g = 1.0 / std::sqrt(ms / n);
    for (double& v : out)
        v *= g;
    return out;
}
} // namespace

// Switching cabinet, microphone or place does not jump in level: pink noise through every block
// and the simulator's 0.2 output scale, K-weighted, lands within 1.5 dB of the bank's mean. The
// noise is treated as periodic (circular convolution), so the output has no start-up transient.
TEST(CabinetBankTest, PinkNoiseLoudnessMatchesAcrossTheBank)
{
    // n is a power of two far longer than the 8192-sample block, so each zero-padded block
    // convolves circularly with one full noise period.
    constexpr int n = 1 << 17;
    const std::vector<double> noise = pinkNoise(n);
    cabbank::RealFft fft(n);
    std::vector<std::complex<double>> noiseSpectrum(static_cast<size_t>(fft.bins())),
        blockSpectrum(noiseSpectrum.size());
    fft.forward(noise.data(), noiseSpectrum.data());
    std::vector<double> t(static_cast<size_t>(n));
    std::vector<double> loudness;
    for (int b = 0; b < Bank::numBlocks; ++b)
    {
        std::fill(t.begin(), t.end(), 0.0);
        const float* h = Bank::allSamples() + static_cast<std::size_t>(b) * Bank::blockLength;
        std::copy(h, h + Bank::blockLength, t.begin());
        fft.forward(t.data(), blockSpectrum.data());
        for (std::size_t i = 0; i < blockSpectrum.size(); ++i)
            blockSpectrum[i] *= noiseSpectrum[i] * (cabbank::kSimulatorOutputScale / n);
        fft.inverse(blockSpectrum.data(), t.data());
        // Fresh filters per block, so no state carries from one block into the next.
        auto k = kWeighting(Bank::sampleRate);
        double ms = 0;
        for (int pass = 0; pass < 2; ++pass) // the first pass settles the filters on the periodic signal
            for (double v : t)
            {
                const double y = k[1].run(k[0].run(v));
                if (pass == 1)
                    ms += y * y;
            }
        // 10 log10 of the mean square over one period, in dB.
        loudness.push_back(10.0 * std::log10(ms / n));
    }
    double mean = 0;
    for (double l : loudness)
        mean += l;
    mean /= static_cast<double>(loudness.size());
    for (int b = 0; b < Bank::numBlocks; ++b)
        EXPECT_NEAR(loudness[static_cast<size_t>(b)], mean, 1.5) << "block " << b;
    // Pink noise at full scale comes out at a usable level, neither buried nor far above full scale.
    EXPECT_GT(mean, -12.0);
    EXPECT_LT(mean, 6.0);
    // Printed for information only; the bounds above are the checks.
    const auto [lo, hi] = std::minmax_element(loudness.begin(), loudness.end());
    std::printf("pink noise at RMS 1 -> K-weighted output %.2f dB (bank mean), %.2f ... %.2f dB\n", mean, *lo,
                *hi);
}
