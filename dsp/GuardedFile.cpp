#include "dsp/GuardedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

GuardedFile::~GuardedFile()
{
    close();
}

void GuardedFile::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    path_.clear();
}

namespace
{
// What a failed stat() or open() says about the file: a permission refusal is not a missing file.
GuardedFile::Status failureStatus(int error)
{
    return error == EACCES || error == EPERM ? GuardedFile::Status::unreadable
                                             : GuardedFile::Status::notFound;
}
} // namespace

GuardedFile::Status GuardedFile::open(const char* path, std::int64_t maxBytes)
{
    close();
    if (path == nullptr || path[0] == '\0')
        return Status::notFound;
    // Checked before opening, so nothing but a regular file is ever opened: opening a device can
    // have effects of its own.
    struct stat info
    {
    };
    if (::stat(path, &info) != 0)
        return failureStatus(errno);
    if (!S_ISREG(info.st_mode))
        return Status::notRegularFile;
    if (info.st_size > maxBytes)
        return Status::tooLarge;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return failureStatus(errno);
    // Checked again through the descriptor: the name may have been pointed elsewhere meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        return Status::notRegularFile;
    }
    if (info.st_size > maxBytes)
    {
        ::close(fd);
        return Status::tooLarge;
    }
    fd_ = fd;
    maxBytes_ = maxBytes;
    path_ = path;
    return Status::opened;
}

bool GuardedFile::readAll(std::vector<char>& out)
{
    out.clear();
    if (fd_ < 0 || ::lseek(fd_, 0, SEEK_SET) != 0)
        return false;
    // The size stat gave is not trusted: read until the end or one byte past the cap.
    const auto limit = static_cast<std::size_t>(maxBytes_) + 1;
    std::size_t used = 0;
    out.resize(std::min<std::size_t>(limit, 64 * 1024));
    for (;;)
    {
        if (used == out.size())
        {
            if (out.size() == limit)
                break;
            out.resize(std::min(limit, out.size() * 2));
        }
        const ssize_t got = ::read(fd_, out.data() + used, out.size() - used);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            out.clear();
            return false;
        }
        if (got == 0)
            break;
        used += static_cast<std::size_t>(got);
    }
    out.resize(used);
    if (used >= limit)
    {
        out.clear();
        return false;
    }
    return true;
}

std::string GuardedFile::stablePath() const
{
    if (fd_ < 0)
        return {};
    char descriptorPath[64];
    std::snprintf(descriptorPath, sizeof(descriptorPath), "/proc/self/fd/%d", fd_);
    return ::access(descriptorPath, R_OK) == 0 ? std::string(descriptorPath) : path_;
}

bool GuardedFile::readFile(const char* path, std::int64_t maxBytes, std::vector<char>& out)
{
    out.clear();
    GuardedFile file;
    return file.open(path, maxBytes) == Status::opened && file.readAll(out);
}
