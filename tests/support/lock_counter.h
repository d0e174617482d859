#pragma once
// Counts the blocking lock calls the calling thread makes (pthread_mutex_lock, which std::mutex and
// JUCE's CriticalSection use, and the read-write locks): a path that makes none can never wait for
// another thread's lock. Try-locks are not counted.
//
// Including this header defines the lock functions, which take the place of the C library's for the
// whole test program and hand over to glibc's own implementations. They are inline (several test
// files of one program may include it) and kept even where no file calls them. Not available under
// ThreadSanitizer, whose runtime defines them.
#include <cerrno>
#include <cstdint>
#include <pthread.h>
#include <sched.h>

#if defined(GT_SANITIZER_THREAD)
#define GT_LOCK_COUNTER_AVAILABLE 0
#else
#define GT_LOCK_COUNTER_AVAILABLE 1

#include <dlfcn.h>

namespace gt::test
{
namespace detail
{
// initial-exec: the counter lives in the executable's static TLS block, so no lock or allocation is
// needed to reach it.
__attribute__((tls_model("initial-exec"))) inline thread_local std::uint64_t blockingLocks = 0;

// The C library's own functions, looked up once when the program starts. A lock taken before that
// (while the loader runs) spins on the try-lock instead.
template <typename F> F next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
using MutexLock = int (*)(pthread_mutex_t*);
using RwLock = int (*)(pthread_rwlock_t*);
inline MutexLock realMutexLock = next<MutexLock>("pthread_mutex_lock");
inline RwLock realReadLock = next<RwLock>("pthread_rwlock_rdlock");
inline RwLock realWriteLock = next<RwLock>("pthread_rwlock_wrlock");
} // namespace detail

inline std::uint64_t blockingLocksOnThisThread() noexcept
{
    return detail::blockingLocks;
}

// Blocking lock calls made on this thread between construction and count().
class BlockingLockCounter
{
  public:
    BlockingLockCounter() noexcept : start_(blockingLocksOnThisThread()) {}
    std::uint64_t count() const noexcept { return blockingLocksOnThisThread() - start_; }

  private:
    std::uint64_t start_;
};
} // namespace gt::test

extern "C"
{
    inline __attribute__((used, visibility("default"))) int pthread_mutex_lock(pthread_mutex_t* mutex)
    {
        ++gt::test::detail::blockingLocks;
        if (auto* real = gt::test::detail::realMutexLock)
            return real(mutex);
        int result = 0;
        while ((result = pthread_mutex_trylock(mutex)) == EBUSY)
            sched_yield();
        return result;
    }
    inline __attribute__((used, visibility("default"))) int pthread_rwlock_rdlock(pthread_rwlock_t* lock)
    {
        ++gt::test::detail::blockingLocks;
        if (auto* real = gt::test::detail::realReadLock)
            return real(lock);
        int result = 0;
        while ((result = pthread_rwlock_tryrdlock(lock)) == EBUSY)
            sched_yield();
        return result;
    }
    inline __attribute__((used, visibility("default"))) int pthread_rwlock_wrlock(pthread_rwlock_t* lock)
    {
        ++gt::test::detail::blockingLocks;
        if (auto* real = gt::test::detail::realWriteLock)
            return real(lock);
        int result = 0;
        while ((result = pthread_rwlock_trywrlock(lock)) == EBUSY)
            sched_yield();
        return result;
    }
}
#endif
