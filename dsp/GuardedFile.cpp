#include "dsp/GuardedFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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

namespace
{
// Every byte, or the errno of the write that stopped short; then the data on the disk, since a file
// system may report a full disk only when the data goes out.
int writeAllAndSync(int fd, const char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size)
    {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return ENOSPC;
        done += static_cast<std::size_t>(n); // a short write is retried: its successor says why
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

// The digits of text up to stop (at least one, at most what fits below limit): their value, or -1.
long long parseNumber(const char*& text, char stop, long long limit)
{
    long long value = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        value = value * 10 + (*p - '0');
        if (value > limit)
            return -1;
    }
    if (p == text || *p != stop)
        return -1;
    text = *p == '\0' ? p : p + 1;
    return value;
}

// Removes the temporary files of name in folder (".<name>.part-<pid>-<n>", as writeFile makes them)
// whose process no longer runs: a save killed between its write and its rename left them, and
// nothing else ever would. Only regular files of exactly that form go; a running process's own
// (this one's, or another instance's saving the same name) is a save in flight.
void removeStaleTemporaries(const std::string& folder, const std::string& name)
{
    const std::string prefix = "." + name + ".part-";
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(dir))
    {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0)
            continue;
        const char* rest = entry->d_name + prefix.size();
        const long long pid = parseNumber(rest, '-', INT_MAX);
        if (pid <= 0 || parseNumber(rest, '\0', UINT_MAX) < 0 || pid == self)
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue; // running (perhaps under another user): not ours to judge
        struct stat info
        {
        };
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}
} // namespace

int GuardedFile::writeFile(const char* path, const void* data, std::size_t size, Replace replace)
{
    if (path == nullptr || path[0] == '\0')
        return ENOENT;
    const std::string target(path);
    const auto slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty())
        return EISDIR;
    removeStaleTemporaries(folder, name);
    static std::atomic<unsigned> counter{0};
    const std::string temporary =
        folder + "." + name + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
    if (fd < 0)
        return errno;
    int error = writeAllAndSync(fd, static_cast<const char*>(data), size);
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && beforeRenameForTesting != nullptr)
        beforeRenameForTesting(temporary.c_str());
    if (error == 0)
    {
        if (replace == Replace::always)
        {
            if (::rename(temporary.c_str(), target.c_str()) != 0)
                error = errno;
        }
        else if (::link(temporary.c_str(), target.c_str()) != 0)
        {
            error = errno;
            // A file system without hard links: the name is checked, then the file renamed into place.
            struct stat info
            {
            };
            if ((error == EPERM || error == ENOTSUP || error == EOPNOTSUPP) && ::lstat(path, &info) != 0 &&
                errno == ENOENT)
                error = ::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
        }
    }
    ::unlink(temporary.c_str()); // gone after a rename; after a link, the second name goes
    return error;
}
