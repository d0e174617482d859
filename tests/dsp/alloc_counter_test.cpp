// test-labels: tsan
// The allocation counter every no-allocation test relies on: it must see each way the code under
// test reaches the heap, not only operator new.
#include "support/alloc_counter.h"

#include <fftw3.h>
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// Written through a volatile pointer, so no allocation below can be optimised away.
void* volatile sink = nullptr;

// Each entry reaches the heap one way; a fresh counter is made just before each call and must see
// at least one allocation, with the entry's name printed when it does not.
TEST(AllocationCounter, SeesEveryWayToTheHeap)
{
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"operator new",
         []
         {
             // An array make_unique goes through operator new[].
             auto p = std::make_unique<int[]>(100);
             sink = p.get();
         }},
        {"malloc",
         []
         {
             sink = std::malloc(64);
             std::free(sink);
         }},
        {"calloc",
         []
         {
             sink = std::calloc(8, 8);
             std::free(sink);
         }},
        {"realloc",
         []
         {
             // realloc of a null pointer allocates like malloc.
             void* p = std::realloc(nullptr, 32);
             sink = p;
             std::free(p);
         }},
        {"posix_memalign",
         []
         {
             void* p = nullptr;
             // On failure p stays null, and freeing null does nothing.
             if (posix_memalign(&p, 64, 256) == 0)
                 sink = p;
             std::free(p);
         }},
        {"aligned_alloc",
         []
         {
             sink = std::aligned_alloc(64, 256);
             std::free(sink);
         }},
        {"FFTW's allocator",
         []
         {
             // FFTW's own allocator, separate from malloc and operator new.
             sink = fftwf_malloc(1024);
             fftwf_free(sink);
         }},
        {"JUCE's HeapBlock",
         []
         {
             juce::HeapBlock<float> b(512);
             sink = b.get();
         }},
        {"a std::vector",
         []
         {
             std::vector<double> v(300);
             sink = v.data();
         }},
    };
    for (const auto& [what, allocate] : ways)
    {
        gt::test::AllocationCounter counter;
        allocate();
        EXPECT_GE(counter.count(), 1u) << what;
    }
}

// Step 0: this thread builds its counter and frees; step 1: the other thread allocates once under
// its own counter; step 2: this thread checks its count.
TEST(AllocationCounter, CountsOnlyTheCallingThreadAndNotFrees)
{
    std::atomic<int> step{0};
    // Written only by the other thread before step 2 and read here after join.
    std::uint64_t elsewhere = 0;
    std::thread other(
        [&]
        {
            while (step.load() != 1)
                std::this_thread::yield();
            gt::test::AllocationCounter theirs;
            void* p = std::malloc(16);
            sink = p;
            std::free(p);
            elsewhere = theirs.count();
            step.store(2);
        });
    // Allocated before the counter exists, so the free inside its scope is the only heap call this
    // thread makes there.
    void* kept = std::malloc(128);
    sink = kept;
    {
        gt::test::AllocationCounter counter;
        std::free(kept); // freeing is not allocating
        step.store(1);   // the other thread allocates now
        while (step.load() != 2)
            std::this_thread::yield();
        // The other thread's malloc happened while this counter was alive, and still counts zero
        // here.
        EXPECT_EQ(counter.count(), 0u);
    }
    other.join();
    // The other thread's counter saw exactly its own single malloc.
    EXPECT_EQ(elsewhere, 1u);
}
} // namespace
