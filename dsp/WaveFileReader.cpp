#include "dsp/WaveFileReader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include <fcntl.h>
#include <unistd.h>

namespace
{
struct FileCloser
{
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool readAt(std::FILE* f, std::uint64_t offset, void* out, std::size_t n)
{
    if (offset > static_cast<std::uint64_t>(INT64_MAX))
        return false;
    if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0)
        return false;
    return std::fread(out, 1, n, f) == n;
}

std::uint16_t u16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t u32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr std::uint32_t kExtensibleFormatBytes = 40;
// The sub-format GUID of WAVE_FORMAT_EXTENSIBLE after its first two bytes (the format tag):
// {0000xxxx-0000-0010-8000-00AA00389B71}, stored little-endian.
constexpr unsigned char kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

bool isTag(const unsigned char* p, const char* tag)
{
    return std::memcmp(p, tag, 4) == 0;
}

// One sample at p, little-endian, as a double.
double convertSample(const unsigned char* p, int bits, bool isFloat)
{
    switch (bits)
    {
    case 16:
    {
        const auto s = static_cast<std::int16_t>(u16(p));
        return s <= 0 ? s / 32768.0 : s / 32767.0;
    }
    case 24:
    {
        std::int32_t s = static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
        if ((s & 0x800000) != 0)
            s -= 0x1000000;
        return s <= 0 ? s / 8388608.0 : s / 8388607.0;
    }
    default:
    {
        const std::uint32_t bitsValue = u32(p);
        if (isFloat)
        {
            float f;
            std::memcpy(&f, &bitsValue, sizeof f);
            return static_cast<double>(f); // may be out of bounds: the caller checks
        }
        std::int32_t s;
        std::memcpy(&s, &bitsValue, sizeof s);
        return s <= 0 ? s / 2147483648.0 : s / 2147483647.0;
    }
    }
}
} // namespace

bool WaveFileReader::readHeader(std::FILE* f, std::uint64_t maxBytes, Layout& layout)
{
    header_ = Header{};
    if (fseeko(f, 0, SEEK_END) != 0)
        return false;
    const off_t end = ftello(f);
    if (end <= 0 || static_cast<std::uint64_t>(end) > maxBytes)
        return false;
    // Every read below stays within this size, so a file growing meanwhile is not read past it.
    const auto fileSize = static_cast<std::uint64_t>(end);

    unsigned char riff[12];
    if (fileSize < 12 || !readAt(f, 0, riff, 12) || !isTag(riff, "RIFF") || !isTag(riff + 8, "WAVE"))
        return false;
    std::memcpy(header_.riffId, riff, 4);
    header_.riffSize = u32(riff + 4);
    std::memcpy(header_.waveId, riff + 8, 4);

    // Walk the chunk list: an 8-byte header (id, size) and the body, padded to an even size. The
    // first "fmt " and the first "data" count; every other chunk is passed over. Real files hold
    // a handful of chunks; a file of thousands of tiny ones is refused rather than walked for long.
    bool haveFormat = false, haveData = false;
    std::uint64_t dataSize = 0;
    int chunksLeft = 4096;
    for (std::uint64_t pos = 12; pos + 8 <= fileSize && !(haveFormat && haveData);)
    {
        if (--chunksLeft < 0)
            return false;
        unsigned char chunk[8];
        if (!readAt(f, pos, chunk, 8))
            return false;
        const std::uint32_t size = u32(chunk + 4);
        if (!haveFormat && isTag(chunk, "fmt "))
        {
            unsigned char fmt[kExtensibleFormatBytes];
            if (size < 16 || pos + 8 + 16 > fileSize || !readAt(f, pos + 8, fmt, 16))
                return false;
            std::memcpy(header_.fmtId, chunk, 4);
            header_.fmtSize = size;
            header_.formatTag = u16(fmt);
            header_.channels = u16(fmt + 2);
            header_.sampleRate = u32(fmt + 4);
            header_.byteRate = u32(fmt + 8);
            header_.blockAlign = u16(fmt + 12);
            header_.bitsPerSample = u16(fmt + 14);
            header_.sampleFormat = header_.formatTag;
            if (header_.formatTag == kFormatExtensible)
            {
                // The extension: its size, the valid bits, the speaker mask and the sub-format GUID,
                // whose first two bytes are the plain format tag it stands for.
                if (size < kExtensibleFormatBytes || pos + 8 + kExtensibleFormatBytes > fileSize ||
                    !readAt(f, pos + 8 + 16, fmt + 16, kExtensibleFormatBytes - 16))
                    return false;
                if (u16(fmt + 16) < 22 || std::memcmp(fmt + 26, kGuidTail, sizeof kGuidTail) != 0)
                    return false;
                header_.validBits = u16(fmt + 18);
                header_.channelMask = u32(fmt + 20);
                header_.sampleFormat = u16(fmt + 24);
            }
            haveFormat = true;
        }
        else if (!haveData && isTag(chunk, "data"))
        {
            std::memcpy(header_.dataId, chunk, 4);
            header_.dataSize = size;
            layout.dataStart = pos + 8;
            dataSize = size;
            haveData = true;
        }
        pos += 8 + static_cast<std::uint64_t>(size) + (size & 1u);
    }
    if (!haveFormat || !haveData)
        return false;

    const Header& h = header_;
    if (h.sampleFormat != kFormatPcm && h.sampleFormat != kFormatFloat)
        return false;
    if (h.formatTag == kFormatExtensible)
    {
        // Samples sit in containers of bitsPerSample and are read as such; a container cannot hold
        // more valid bits than it has, nor a mask name more speakers than there are channels.
        if (h.validBits == 0 || h.validBits > h.bitsPerSample)
            return false;
        if (std::popcount(h.channelMask) > h.channels)
            return false;
    }
    if (h.bitsPerSample != 16 && h.bitsPerSample != 24 && h.bitsPerSample != 32)
        return false;
    if (h.channels == 0 || h.blockAlign != static_cast<std::uint32_t>(h.channels) * h.bitsPerSample / 8)
        return false;
    if (h.sampleRate > static_cast<std::uint32_t>(INT32_MAX))
        return false;

    // Declared frames, but no more than the file holds; a frame cut short by the end of the file
    // still counts, its missing samples zero.
    const std::uint64_t declaredFrames = dataSize / h.blockAlign;
    layout.bytesPresent = std::min<std::uint64_t>(dataSize, fileSize - std::min(fileSize, layout.dataStart));
    const std::uint64_t presentFrames = (layout.bytesPresent + h.blockAlign - 1) / h.blockAlign;
    layout.frames = std::min(declaredFrames, presentFrames);
    const std::uint64_t count = layout.frames * h.channels;
    if (count == 0 || count > static_cast<std::uint64_t>(kMaxSamples))
        return false;
    return true;
}

bool WaveFileReader::isPlausibleSample(double value)
{
    // NaN fails the comparison too.
    return std::fabs(value) <= kMaxMagnitude;
}

bool WaveFileReader::readSamples(std::FILE* f, const Layout& layout, double* out)
{
    const int channels = header_.channels;
    const int bits = header_.bitsPerSample;
    const std::size_t align = header_.blockAlign;
    const std::size_t bytesPerSample = static_cast<std::size_t>(bits / 8);
    const bool isFloat = header_.sampleFormat == kFormatFloat && bits == 32;
    const std::size_t count = static_cast<std::size_t>(layout.frames) * static_cast<std::size_t>(channels);
    // Read in pieces of whole frames, so a large file needs no second copy of its bytes.
    const std::size_t framesPerPiece = std::max<std::size_t>(1, 65536 / align);
    std::vector<unsigned char> piece;
    try
    {
        piece.resize(framesPerPiece * align);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    if (fseeko(f, static_cast<off_t>(layout.dataStart), SEEK_SET) != 0)
        return false;
    std::uint64_t bytesLeft = std::min<std::uint64_t>(layout.bytesPresent, layout.frames * align);
    std::size_t next = 0; // next sample index
    bool audible = false;
    while (bytesLeft > 0)
    {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(bytesLeft, piece.size()));
        const std::size_t got = std::fread(piece.data(), 1, want, f);
        // Whole samples only; a sample cut short by the end of the file stays 0.
        const std::size_t whole = got / bytesPerSample;
        for (std::size_t i = 0; i < whole && next < count; ++i, ++next)
        {
            const double value = convertSample(piece.data() + i * bytesPerSample, bits, isFloat);
            if (!isPlausibleSample(value))
                return false;
            audible = audible || std::fabs(value) > kMinPeak;
            if (out != nullptr)
                out[next] = value;
        }
        // Integer samples are always in bounds: a check has seen enough at the first audible one.
        if (audible && out == nullptr && !isFloat)
            return true;
        if (got < want || got % bytesPerSample != 0)
            break;
        bytesLeft -= got;
    }
    return audible;
}

bool WaveFileReader::checkFile(const char* path)
{
    return readFile(path, false);
}

bool WaveFileReader::loadFile(const char* path)
{
    return readFile(path, true);
}

bool WaveFileReader::checkDescriptor(int fd, std::uint64_t maxBytes)
{
    return readDescriptor(fd, maxBytes, false);
}

bool WaveFileReader::loadDescriptor(int fd, std::uint64_t maxBytes)
{
    return readDescriptor(fd, maxBytes, true);
}

bool WaveFileReader::readFile(const char* path, bool keep)
{
    release();
    if (path == nullptr)
        return false;
    File f(std::fopen(path, "rb"));
    if (!f)
        return false;
    return readStream(f.get(), UINT64_MAX, keep);
}

bool WaveFileReader::readDescriptor(int fd, std::uint64_t maxBytes, bool keep)
{
    release();
    if (fd < 0)
        return false;
    // A second descriptor of the same open file: the stream closes its own, never the caller's, and
    // reads the very file that was checked (a name may point elsewhere by now).
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return false;
    File f(::fdopen(own, "rb"));
    if (!f)
    {
        ::close(own);
        return false;
    }
    return readStream(f.get(), maxBytes, keep);
}

bool WaveFileReader::readStream(std::FILE* f, std::uint64_t maxBytes, bool keep)
{
    Layout layout;
    if (!readHeader(f, maxBytes, layout))
        return false;

    const std::size_t count =
        static_cast<std::size_t>(layout.frames) * static_cast<std::size_t>(header_.channels);
    if (!keep)
    {
        // The samples are read to be checked, not kept: float ones for their bounds, every kind for a
        // sample above the floor.
        if (!readSamples(f, layout, nullptr))
            return false;
        sampleCount_ = static_cast<int>(count);
        return true;
    }

    try
    {
        samples_.assign(count, 0.0);
    }
    catch (const std::bad_alloc&)
    {
        release();
        return false;
    }
    if (!readSamples(f, layout, samples_.data()))
    {
        release();
        return false;
    }

    sampleCount_ = static_cast<int>(count);
    sampleRate_ = static_cast<int>(header_.sampleRate);
    loaded_ = true;
    return true;
}

void WaveFileReader::release()
{
    std::vector<double>().swap(samples_);
    loaded_ = false;
    sampleCount_ = 0;
    sampleRate_ = 0;
}

double WaveFileReader::getSample(int index) const
{
    if (!loaded_ || index < 0 || index >= sampleCount_)
        return 0.0;
    return samples_[static_cast<std::size_t>(index)];
}

const double* WaveFileReader::getSamples() const
{
    return loaded_ ? samples_.data() : nullptr;
}

std::int16_t WaveFileReader::swapInt16(std::int16_t v)
{
    return static_cast<std::int16_t>(swapUInt16(static_cast<std::uint16_t>(v)));
}

std::uint16_t WaveFileReader::swapUInt16(std::uint16_t v)
{
    return static_cast<std::uint16_t>((v >> 8) | (v << 8));
}

std::int32_t WaveFileReader::swapInt32(std::int32_t v)
{
    auto u = static_cast<std::uint32_t>(v);
    u = (u >> 24) | ((u >> 8) & 0xFF00u) | ((u << 8) & 0xFF0000u) | (u << 24);
    return static_cast<std::int32_t>(u);
}

float WaveFileReader::swapFloat(float v)
{
    std::uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    const auto swapped = static_cast<std::uint32_t>(swapInt32(static_cast<std::int32_t>(u)));
    float out;
    std::memcpy(&out, &swapped, sizeof out);
    return out;
}
