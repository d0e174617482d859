#pragma once
// Hands the newest of a stream of values from any number of producer threads to one consumer
// thread without locks or allocation; the consumer never waits, and a producer only when six others
// publish at once (AtomicWait.h). A producer fills a private slot and publishes it; the
// consumer takes the newest published value when it chooses (latest wins, older unread values are
// dropped). A value is never seen half-written: slots are only handed over through one atomic word,
// published with release and taken with acquire.
#include "dsp/AtomicWait.h"

#include <atomic>
#include <cstdint>
#include <thread>

template <typename T> class LatestValueExchange
{
  public:
    static constexpr int kSlots = 8; // middle + front + up to six producers writing at once

    LatestValueExchange() = default;
    LatestValueExchange(const LatestValueExchange&) = delete;
    LatestValueExchange& operator=(const LatestValueExchange&) = delete;

    // Any thread. fill(T&) writes the value into a slot that no other thread touches meanwhile.
    template <typename Fill> void publish(Fill&& fill)
    {
        const int slot = claimSlot();
        fill(slots_[slot]);
        std::uint32_t st = state_.load(std::memory_order_relaxed);
        for (;;)
        {
            // The previous middle slot (unread or already taken) goes back to the pool unless it is
            // the consumer's front slot, which stays reserved through the front field.
            const std::uint32_t next =
                (st & ~(kMiddleMask | busyBit(slot))) | static_cast<std::uint32_t>(slot) | kFresh;
            if (state_.compare_exchange_weak(st, next, std::memory_order_acq_rel, std::memory_order_relaxed))
            {
                gt::wake(state_); // a system call only while a seventh producer waits for a slot
                return;
            }
        }
    }

    // Consumer thread only. Cheap test for an unread value (no ordering: follow with take()).
    bool hasFresh() const noexcept { return (state_.load(std::memory_order_relaxed) & kFresh) != 0; }

    // Consumer thread only. The newest unread value, or null when nothing new was published. The
    // pointer stays valid and unchanged until the consumer's next take().
    const T* take() noexcept
    {
        std::uint32_t st = state_.load(std::memory_order_acquire);
        for (;;)
        {
            if ((st & kFresh) == 0)
                return nullptr;
            const std::uint32_t middle = st & kMiddleMask;
            const std::uint32_t next = (st & ~(kFresh | kFrontMask)) | (middle << kFrontShift);
            if (state_.compare_exchange_weak(st, next, std::memory_order_acq_rel, std::memory_order_acquire))
                return &slots_[middle];
        }
    }

    // Consumer thread (or while nothing else runs): forget an unread value.
    void discard() noexcept { state_.fetch_and(~kFresh, std::memory_order_acq_rel); }

  private:
    static constexpr std::uint32_t kMiddleMask = 0x7u;
    static constexpr std::uint32_t kFresh = 0x8u;
    static constexpr int kFrontShift = 4;
    static constexpr std::uint32_t kFrontMask = 0x7u << kFrontShift;
    static constexpr int kBusyShift = 8;
    static constexpr std::uint32_t busyBit(int slot) { return 1u << (kBusyShift + slot); }

    int claimSlot()
    {
        std::uint32_t st = state_.load(std::memory_order_acquire);
        for (;;)
        {
            const std::uint32_t used =
                (st >> kBusyShift) | (1u << (st & kMiddleMask)) | (1u << ((st & kFrontMask) >> kFrontShift));
            int slot = 0;
            while (slot < kSlots && (used & (1u << slot)) != 0)
                ++slot;
            if (slot == kSlots)
            {
                // Six producers inside publish() at once on one object: let one of them finish.
                const std::uint32_t seen = st;
                st = gt::waitUntil(state_, [seen](std::uint32_t now) { return now != seen; });
                continue;
            }
            if (state_.compare_exchange_weak(st, st | busyBit(slot), std::memory_order_acq_rel,
                                             std::memory_order_acquire))
                return slot;
        }
    }

    // Bits 0-2 middle slot, bit 3 unread, bits 4-6 the consumer's front slot, bits 8-15 slots
    // being written. Middle 0 and front 1 start distinct so both are always reserved.
    std::atomic<std::uint32_t> state_{1u << kFrontShift};
    T slots_[kSlots]{};
};
