#include "alloc_counter.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

// Every heap allocation a thread makes is counted: operator new, and below it the whole malloc
// family (malloc, calloc, realloc, posix_memalign, aligned_alloc, memalign, valloc), which FFTW's
// allocator, JUCE's HeapBlock and C libraries call directly.
//
// In a plain build the malloc family is defined here, in the executable, and so replaces the C
// library's for every library the program loads; each function counts and hands over to glibc's
// own implementation (__libc_malloc and friends). Sanitizer builds must keep the sanitizer's
// allocator, so there the counting comes from the sanitizer's allocation hook instead.

namespace
{
// initial-exec: the counter lives in the executable's static TLS block, so touching it from inside
// malloc never allocates (a dynamically allocated TLS block would recurse into malloc).
__attribute__((tls_model("initial-exec"))) thread_local std::uint64_t allocations = 0;

inline void countOne() noexcept
{
    ++allocations;
}
} // namespace

std::uint64_t gt::test::allocationsOnThisThread() noexcept
{
    return allocations;
}

#if defined(GT_SANITIZER_ADDRESS) || defined(GT_SANITIZER_THREAD)
// From the sanitizer runtime (GCC ships no header that declares it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocate)(const volatile void*,
                                                                            std::size_t),
                                                         void (*onFree)(const volatile void*));

namespace
{
void onAllocate(const volatile void*, std::size_t) noexcept
{
    countOne();
}
void onFree(const volatile void*) noexcept {}

// Installed before main, when this object's static initialisers run.
const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onAllocate, onFree);
} // namespace

#if defined(GT_SANITIZER_THREAD)
// ThreadSanitizer's aligned allocations do not run the hook: they are counted here and handed to
// its own implementations, which it exports under these names.
#define GT_EXPORTED __attribute__((visibility("default")))
extern "C"
{
    int __interceptor_posix_memalign(void** out, std::size_t alignment, std::size_t size);
    void* __interceptor_aligned_alloc(std::size_t alignment, std::size_t size);
    void* __interceptor_memalign(std::size_t alignment, std::size_t size);
    void* __interceptor_valloc(std::size_t size);

    GT_EXPORTED int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept
    {
        countOne();
        return __interceptor_posix_memalign(out, alignment, size);
    }

    GT_EXPORTED void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
    {
        countOne();
        return __interceptor_aligned_alloc(alignment, size);
    }

    GT_EXPORTED void* memalign(std::size_t alignment, std::size_t size) noexcept
    {
        countOne();
        return __interceptor_memalign(alignment, size);
    }

    GT_EXPORTED void* valloc(std::size_t size) noexcept
    {
        countOne();
        return __interceptor_valloc(size);
    }
} // extern "C"
#endif
#else
// Exported from the executable whatever the default visibility, so shared libraries bind to them.
#define GT_EXPORTED __attribute__((visibility("default")))

extern "C"
{
    void* __libc_malloc(std::size_t size);
    void* __libc_calloc(std::size_t count, std::size_t size);
    void* __libc_realloc(void* p, std::size_t size);
    void* __libc_memalign(std::size_t alignment, std::size_t size);
    void* __libc_valloc(std::size_t size);
    void __libc_free(void* p);

    GT_EXPORTED void* malloc(std::size_t size) noexcept
    {
        countOne();
        return __libc_malloc(size);
    }

    GT_EXPORTED void* calloc(std::size_t count, std::size_t size) noexcept
    {
        countOne();
        return __libc_calloc(count, size);
    }

    GT_EXPORTED void* realloc(void* p, std::size_t size) noexcept
    {
        countOne();
        return __libc_realloc(p, size);
    }

    GT_EXPORTED void free(void* p) noexcept
    {
        __libc_free(p);
    }

    GT_EXPORTED int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept
    {
        if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        countOne();
        void* p = __libc_memalign(alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *out = p;
        return 0;
    }

    GT_EXPORTED void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
    {
        countOne();
        return __libc_memalign(alignment, size);
    }

    GT_EXPORTED void* memalign(std::size_t alignment, std::size_t size) noexcept
    {
        countOne();
        return __libc_memalign(alignment, size);
    }

    GT_EXPORTED void* valloc(std::size_t size) noexcept
    {
        countOne();
        return __libc_valloc(size);
    }
} // extern "C"
#endif

// operator new goes through malloc, where it is counted (once).
namespace
{
void* allocate(std::size_t size)
{
    if (size == 0)
        size = 1;
    if (void* p = std::malloc(size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t align)
{
    auto a = static_cast<std::size_t>(align);
    if (a < sizeof(void*))
        a = sizeof(void*);
    void* p = nullptr;
    if (posix_memalign(&p, a, size == 0 ? 1 : size) != 0)
        throw std::bad_alloc();
    return p;
}
} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t al)
{
    return allocateAligned(size, al);
}
void* operator new[](std::size_t size, std::align_val_t al)
{
    return allocateAligned(size, al);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
