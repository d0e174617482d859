// libFuzzer target for the WAV reader: every input is written to a file (the reader reads paths)
// and put through checkFile and loadFile; a loaded result is read back in full, so out-of-bounds
// samples and inconsistent counts show under AddressSanitizer. The same file read through its
// descriptor must agree with a cap of its size and be refused with a cap one byte short.
#include "dsp/WaveFileReader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace
{
const std::string& scratchPath()
{
    static const std::string path = []
    {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/wave_fuzz_" +
               std::to_string(::getpid()) + ".wav";
    }();
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = scratchPath();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    std::fclose(f);
    if (!written)
        return 0;

    WaveFileReader reader;
    const bool checked = reader.checkFile(path.c_str());
    const bool loaded = reader.loadFile(path.c_str());
    if (checked != loaded)
        std::abort(); // the header test must agree with the load
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        std::abort();
    WaveFileReader byDescriptor;
    if (byDescriptor.loadDescriptor(fd, size) != loaded || byDescriptor.checkDescriptor(fd, size) != loaded)
        std::abort();
    if (size > 0 && (byDescriptor.loadDescriptor(fd, size - 1) || byDescriptor.isLoaded()))
        std::abort();
    ::close(fd);
    if (!loaded)
    {
        if (reader.getSamples() != nullptr || reader.getNumSamples() != 0)
            std::abort();
        return 0;
    }
    const int n = reader.getNumSamples();
    if (n <= 0 || n > WaveFileReader::kMaxSamples || n % reader.getNumChannels() != 0)
        std::abort();
    const double* s = reader.getSamples();
    for (int i = 0; i < n; ++i)
        if (!(std::fabs(s[i]) <= WaveFileReader::kMaxMagnitude) || s[i] != reader.getSample(i))
            std::abort();
    if (reader.getSample(-1) != 0.0 || reader.getSample(n) != 0.0)
        std::abort();
    reader.release();
    return 0;
}
