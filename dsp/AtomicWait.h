#pragma once
// The one way a thread waits for another here: until an atomic value it watches is ready, with
// C++20's std::atomic wait and notify. The thread that changes the value calls wake() after its
// store: that is a system call only while some thread waits (no lock, no allocation), so the audio
// thread may wake others, though it never waits itself. waitUntil has no time limit; waitUntilFor
// gives up after one (std::atomic's own wait has none, so the timed wait goes through the standard
// library's waiter table, the one notify_all wakes, and elsewhere checks again every millisecond).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#if defined(__GLIBCXX__)
#include <bits/atomic_timed_wait.h>
#endif

namespace gt
{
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
    static_assert(sizeof(std::atomic<T>) == sizeof(T));
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        const T seen = value.load(std::memory_order_acquire);
        if (ready(seen))
            return true;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return false;
#if defined(__GLIBCXX__)
        std::__atomic_wait_address_for(
            reinterpret_cast<const T*>(&value),
            [&value, seen] { return value.load(std::memory_order_acquire) != seen; }, left);
#else
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(1)));
#endif
    }
}

// After a store that a waiter may be waiting for.
template <class T> void wake(std::atomic<T>& value) noexcept
{
    value.notify_all();
}
} // namespace gt
