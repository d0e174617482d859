#pragma once
// Counts heap allocations made by the calling thread. Every test executable links replacements of
// the global operator new and of the malloc family (in sanitizer builds, the sanitizer's allocation
// hook) that feed this counter, so a test can show a process path never allocates, whether through
// new, malloc, posix_memalign (FFTW) or JUCE's HeapBlock.
#include <cstdint>

namespace gt::test
{
std::uint64_t allocationsOnThisThread() noexcept;

// Allocations made on this thread between construction and count().
class AllocationCounter
{
  public:
    AllocationCounter() noexcept : start_(allocationsOnThisThread()) {}
    std::uint64_t count() const noexcept { return allocationsOnThisThread() - start_; }

  private:
    std::uint64_t start_;
};
} // namespace gt::test
