#pragma once
// WAV fixtures for the impulse-response loader tests, made by sox at test time from samples the test
// chooses: the test writes raw 32-bit floats and sox turns them into a plain WAV file of the wanted
// encoding (no dither, so integer files hold the exact quantised values).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace irtest
{
enum class Encoding
{
    int16,
    int24,
    float32
};

inline const char* encodingName(Encoding e)
{
    switch (e)
    {
    case Encoding::int16:
        return "i16";
    case Encoding::int24:
        return "i24";
    case Encoding::float32:
        return "f32";
    }
    return "?";
}

// A fresh directory for one test program, removed with the object.
class FixtureDir
{
  public:
    FixtureDir()
    {
        path_ = std::filesystem::temp_directory_path() / ("gt_ir_loader_" + std::to_string(::getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~FixtureDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// Writes interleaved samples (frames x channels) as a WAV file through sox; returns the path, or ""
// after a test failure when sox failed.
inline std::string makeWav(const FixtureDir& dir, const std::string& name,
                           const std::vector<float>& interleaved, int channels, int rate, Encoding encoding)
{
    const std::string raw = dir.file(name + ".raw");
    const std::string wav = dir.file(name + ".wav");
    {
        std::ofstream out(raw, std::ios::binary);
        out.write(reinterpret_cast<const char*>(interleaved.data()),
                  static_cast<std::streamsize>(interleaved.size() * sizeof(float)));
    }
    std::string format;
    switch (encoding)
    {
    case Encoding::int16:
        format = "-e signed-integer -b 16";
        break;
    case Encoding::int24:
        format = "-e signed-integer -b 24";
        break;
    case Encoding::float32:
        format = "-e floating-point -b 32";
        break;
    }
    const std::string command = "sox -D -t raw -r " + std::to_string(rate) + " -e floating-point -b 32 -c " +
                                std::to_string(channels) + " '" + raw + "' -t wavpcm " + format + " '" + wav +
                                "' 2>/dev/null";
    const int rc = std::system(command.c_str());
    std::filesystem::remove(raw);
    EXPECT_EQ(rc, 0) << command;
    return rc == 0 ? wav : std::string();
}

// Byte offset of a chunk's identifier, or -1.
inline long findChunk(const std::string& path, const char* id)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t p = 12; p + 8 <= bytes.size();)
    {
        const std::uint32_t size = static_cast<unsigned char>(bytes[p + 4]) |
                                   static_cast<unsigned char>(bytes[p + 5]) << 8 |
                                   static_cast<unsigned char>(bytes[p + 6]) << 16 |
                                   static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[p + 7])) << 24;
        if (std::string(&bytes[p], 4) == id)
            return static_cast<long>(p);
        p += 8 + size + (size & 1u);
    }
    return -1;
}

// Overwrites bytes of a file in place.
inline void patchBytes(const std::string& path, long offset, const void* bytes, std::size_t count)
{
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(offset);
    f.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
}
} // namespace irtest
