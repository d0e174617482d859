#pragma once
// A regular file this process may not read, for the "unreadable" cases: a file of dir's made mode 000,
// or, for a process that reads any file's bytes whatever its mode (root), a write-only kernel setting
// under /proc/sys, which refuses to be opened for reading even then (it is only opened, never
// written). Empty when neither can be had.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace gt::test
{
inline bool refusesReading(const std::string& path)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true;
    ::close(fd);
    return false;
}

inline std::string unreadableFile(const std::string& dir, const std::string& name = "unreadable.wav")
{
    const std::string path = dir + "/" + name;
    std::ofstream(path) << "RIFF";
    ::chmod(path.c_str(), 0);
    if (refusesReading(path))
        return path;
    for (const char* setting : {"/proc/sys/vm/compact_memory", "/proc/sys/vm/drop_caches"})
        if (refusesReading(setting))
            return setting;
    return {};
}
} // namespace gt::test
