#pragma once
// Lets a file of this process grow to at most a given size while the object lives: a write past it
// comes back short and the next one fails with EFBIG, as on a full disk (SIGXFSZ is ignored meanwhile,
// so the process lives on). Needs no privileges, unlike a small file system of the test's own.
#include <csignal>
#include <sys/resource.h>

namespace gt::test
{
class FileSizeLimit
{
  public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0)
            return;
        struct rlimit limited = saved_;
        limited.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        if (ok_)
            ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return ok_; }

  private:
    struct rlimit saved_
    {
    };
    void (*previous_)(int) = SIG_DFL;
    bool ok_ = false;
};
} // namespace gt::test
