#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

// Reads a RIFF/WAVE file into one array of interleaved double samples in -1 ... 1 (float files keep
// values beyond that), and offers a header-only test of the same file. Four encodings: 16-, 24- and
// 32-bit integer PCM (format tag 1) and 32-bit IEEE float (tag 3; at 16 and 24 bits tag 3 reads as
// integers). Integers map the most negative value to exactly -1 and the most positive to exactly +1.
// WAVE_FORMAT_EXTENSIBLE files (tag 0xFFFE, as most 24-bit impulse responses come) read as the plain
// tag their sub-format names, PCM or float; their valid bits must fit the container and their
// speaker mask name no more speakers than there are channels. Other sub-formats are refused.
//
// The file comes from a user, so nothing in it is trusted: the chunks are walked with bounds checks,
// the block align must be channels x bits / 8 and not 0, a data piece that claims more bytes than
// the file holds gives the frames present (a frame cut short is completed with zeros), the sample
// count is limited (kMaxSamples), and a float file holding a sample that is not finite or lies
// beyond +-kMaxMagnitude is refused whole (no response is recorded that loud: such a file would only
// ever blast the output). So is a file with no sample above kMinPeak in magnitude (all zeros, or
// denormal dust): as a response it would silence everything after it.
//
// A reader belongs to one thread at a time. Allocates in loadFile only.
class WaveFileReader
{
  public:
    static constexpr int kMaxSamples = 1 << 25;     // 32 Mi interleaved samples, 256 MiB of doubles
    static constexpr double kMaxMagnitude = 1000.0; // largest sample magnitude a file may hold
    static constexpr double kMinPeak = 1.0e-6;      // some sample must lie above this in magnitude

    // The pieces of the file as read.
    struct Header
    {
        char riffId[4] = {};
        std::uint32_t riffSize = 0; // not used
        char waveId[4] = {};
        char fmtId[4] = {};
        std::uint32_t fmtSize = 0;
        std::uint16_t formatTag = 0; // 1: integer PCM, 3: IEEE float, 0xFFFE: extensible
        std::uint16_t channels = 0;
        std::uint32_t sampleRate = 0;
        std::uint32_t byteRate = 0; // not used
        std::uint16_t blockAlign = 0;
        std::uint16_t bitsPerSample = 0;
        std::uint16_t sampleFormat = 0; // the plain tag read: formatTag, or an extensible file's sub-format
        std::uint16_t validBits = 0;    // extensible files only
        std::uint32_t channelMask = 0;  // extensible files only
        char dataId[4] = {};
        std::uint32_t dataSize = 0; // bytes declared; may exceed what the file holds
    };

    WaveFileReader() = default;

    // The header steps and the sample checks (magnitude, peak): true when the file would load.
    // Leaves the reader not loaded.
    bool checkFile(const char* path);
    // The header steps, then reads and converts every sample present; true and loaded on success.
    // Whatever an earlier load held is freed first.
    bool loadFile(const char* path);
    // The same two, reading the file open on fd (which stays open; its offset moves) and never more
    // than maxBytes of it: a file that holds more by now than when its size was checked (it grew
    // since) is refused whole rather than read on.
    bool checkDescriptor(int fd, std::uint64_t maxBytes);
    bool loadDescriptor(int fd, std::uint64_t maxBytes);
    // Frees the samples; the reader is not loaded afterwards.
    void release();

    // samples[index] when loaded and 0 <= index < sample count, else 0.
    double getSample(int index) const;
    // The samples when loaded, else null.
    const double* getSamples() const;
    bool isLoaded() const { return loaded_; }
    // Interleaved samples over all channels when loaded, else 0.
    int getNumSamples() const { return loaded_ ? sampleCount_ : 0; }
    // The header's channels when loaded, else 1.
    int getNumChannels() const { return loaded_ ? header_.channels : 1; }
    // The header's sample rate when loaded, else 0.
    int getSampleRate() const { return loaded_ ? sampleRate_ : 0; }
    const Header& getHeader() const { return header_; }

    // Files are little-endian and so is every host we build for: the switch is a constant, never
    // shared mutable state.
    static constexpr bool swapBytes_ = false;
    void disableByteSwap() {}
    static std::int16_t swapInt16(std::int16_t v);
    static std::uint16_t swapUInt16(std::uint16_t v);
    static std::int32_t swapInt32(std::int32_t v);
    static float swapFloat(float v);

  private:
    struct Layout
    {
        std::uint64_t dataStart = 0; // first sample byte
        std::uint64_t frames = 0;    // frames to deliver, the last one possibly cut short
        std::uint64_t bytesPresent = 0;
    };
    // checkFile and loadFile: the header steps, then the samples checked (keep false) or kept.
    bool readFile(const char* path, bool keep);
    bool readDescriptor(int fd, std::uint64_t maxBytes, bool keep);
    bool readStream(std::FILE* file, std::uint64_t maxBytes, bool keep);
    bool readHeader(std::FILE* file, std::uint64_t maxBytes, Layout& layout);
    // Converts every sample present, into out when it is not null; false for a sample out of bounds
    // or when none lies above kMinPeak. Without out, an integer file stops at its first such sample.
    bool readSamples(std::FILE* file, const Layout& layout, double* out);
    static bool isPlausibleSample(double value);

    Header header_;
    bool loaded_ = false;
    int sampleCount_ = 0;
    std::vector<double> samples_;
    int sampleRate_ = 0;
};
