#pragma once
// The one way a thread waits for another here: until an atomic value it watches is ready, with
// C++20's std::atomic wait and notify. The thread that changes the value calls wake() after its
// store: that is a system call only while some thread waits (no lock, no allocation), so the audio
// thread may wake others, though it never waits itself. waitUntil has no time limit; waitUntilFor
// gives up after one. std::atomic's own wait has no time limit, so a timed waiter also rings a
// doorbell: a semaphore picked by the value's address, which wake() releases only while a timed
// waiter is counted on it. A release the waiter does not need (another value sharing the doorbell,
// a waiter that left) only makes some later waiter look at its value once more.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <semaphore>

namespace gt
{
namespace detail
{
struct Doorbell
{
    std::atomic<int> timedWaiters{0};
    std::counting_semaphore<> bell{0};
};

// Made before main (a semaphore's constructor only stores its count), so before any audio thread.
constexpr std::size_t kDoorbells = 32;
inline Doorbell doorbells[kDoorbells];

inline Doorbell& doorbellFor(const void* address) noexcept
{
    // Neighbouring values in one object fall on different doorbells.
    return doorbells[(reinterpret_cast<std::uintptr_t>(address) / alignof(std::max_align_t)) % kDoorbells];
}
} // namespace detail

// Blocks until ready(value) holds; returns the value that satisfied it.
template <class T, class Ready> T waitUntil(const std::atomic<T>& value, Ready ready) noexcept
{
    T seen = value.load(std::memory_order_acquire);
    while (!ready(seen))
    {
        value.wait(seen, std::memory_order_acquire);
        seen = value.load(std::memory_order_acquire);
    }
    return seen;
}

// As waitUntil, for at most `limit`. True when ready(value) held.
template <class T, class Ready>
bool waitUntilFor(const std::atomic<T>& value, Ready ready, std::chrono::microseconds limit) noexcept
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto& door = detail::doorbellFor(&value);
    // Counted before the value is read, and wake() reads the count with a read-modify-write after
    // its store: either that sees this count and rings, or it comes first in the count's order and
    // this count reads from it, so the value read below is the stored one.
    door.timedWaiters.fetch_add(1, std::memory_order_acq_rel);
    bool isReady = false;
    for (;;)
    {
        if (ready(value.load(std::memory_order_acquire)))
        {
            isReady = true;
            break;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            break;
        (void)door.bell.try_acquire_for(left);
    }
    door.timedWaiters.fetch_sub(1, std::memory_order_relaxed);
    return isReady;
}

// After a store that a waiter may be waiting for.
template <class T> void wake(std::atomic<T>& value) noexcept
{
    value.notify_all();
    auto& door = detail::doorbellFor(&value);
    if (const int waiters = door.timedWaiters.fetch_add(0, std::memory_order_acq_rel); waiters > 0)
        door.bell.release(waiters);
}
} // namespace gt
