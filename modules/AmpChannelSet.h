#pragma once
// The amplifier model's stages: two sets of the four (clean and drive pre-amplifier, clean and drive
// power amplifier), which thread may run each channel right now, and the word through which the
// spare set changes hands.
//
// Thread rules
// - The audio thread runs the active set. The audio thread never runs a stage that another thread
//   is working on: each channel has an ownership flag that the audio thread only tries to take
//   (tryAcquireForAudio). When it cannot, the model passes the block through untouched (silence
//   while fading to or from silence), exactly as during a settle. Work (under the model's work
//   mutex) takes a channel with acquireForWork, waiting at most for the block that runs it to end.
// - An oversampling change is prepared by the worker on the other set (the spare) while the old
//   factor plays on. The spare changes hands through one atomic word (active index, ready flag,
//   generation): the worker writes the spare only while it is not ready, the audio thread swaps
//   only a ready one, and a worker that must touch the active set takes the ready flag back first
//   (reclaimSpare, a compare-and-swap; the swap also needs both channels free), so the active set
//   never changes under it.
#include "dsp/AtomicWait.h"

#include <atomic>
#include <cstdint>

namespace amp
{
template <class Variant> class AmpChannelSet
{
  public:
    using CleanPreAmp = typename Variant::CleanPreAmp;
    using DrivePreAmp = typename Variant::DrivePreAmp;
    using CleanPowerAmp = typename Variant::CleanPowerAmp;
    using DrivePowerAmp = typename Variant::DrivePowerAmp;

    // The four stages of a model; it has two sets.
    struct StageSet
    {
        CleanPreAmp cleanPre;
        DrivePreAmp drivePre;
        CleanPowerAmp cleanPower;
        DrivePowerAmp drivePower;
    };

    static bool isChannel(int channel) { return channel == 0 || channel == 1; }

    // ---- The hand-over word --------------------------------------------------------------------
    // Bit 0 the active set, bit 1 ready, bits 2... the generation (30 bits) the spare was prepared
    // for. The channel it was prepared for is written before ready.
    static constexpr std::uint32_t kSpareActive = 1u;
    static constexpr std::uint32_t kSpareReady = 2u;

    static int activeOf(std::uint32_t word) noexcept { return static_cast<int>(word & kSpareActive); }
    static std::uint32_t generationBits(std::uint32_t generation) noexcept
    {
        return generation & 0x3fffffffu;
    }
    static std::uint32_t spareWord(int active, bool ready, std::uint32_t generation) noexcept
    {
        return static_cast<std::uint32_t>(active) | (ready ? kSpareReady : 0u) |
               generationBits(generation) << 2;
    }

    std::uint32_t word() const noexcept { return spare_.load(std::memory_order_acquire); }
    // True while a prepared spare waits for the audio thread to swap it in.
    bool isSpareReady() const noexcept { return (word() & kSpareReady) != 0; }

    // Takes the ready flag back, so the audio thread cannot swap: the active set stays as it is
    // until the worker publishes a spare again. When the audio thread swapped first, its swap
    // stands (and the set it left is the spare now).
    void reclaimSpare() noexcept
    {
        std::uint32_t w = spare_.load(std::memory_order_acquire);
        while ((w & kSpareReady) != 0 &&
               !spare_.compare_exchange_weak(w, w & ~kSpareReady, std::memory_order_acq_rel,
                                             std::memory_order_acquire))
        {
        }
    }
    // Worker: the spare (the set other than `active`) prepared for `channel` and `generation`.
    void publishSpare(int active, int channel, std::uint32_t generation) noexcept
    {
        spareChannel_.store(channel, std::memory_order_relaxed);
        spare_.store(spareWord(active, true, generation), std::memory_order_release);
    }
    // With both channels held: the spare becomes the active set, not ready.
    void makeSpareActive(std::uint32_t generation) noexcept
    {
        spare_.store(spareWord(1 - activeOf(spare_.load(std::memory_order_acquire)), false, generation),
                     std::memory_order_release);
    }
    // Audio thread, both channels held: swaps the sets when the word is still `expected`.
    bool trySwap(std::uint32_t expected, std::uint32_t generation) noexcept
    {
        const std::uint32_t swapped = spareWord(1 - activeOf(expected), false, generation);
        return spare_.compare_exchange_strong(expected, swapped, std::memory_order_acq_rel,
                                              std::memory_order_relaxed);
    }
    int spareChannel() const noexcept { return spareChannel_.load(std::memory_order_relaxed); }

    // ---- The sets ------------------------------------------------------------------------------
    StageSet& active() { return sets_[activeOf(word())]; }
    StageSet& spare() { return sets_[1 - activeOf(word())]; }
    StageSet& set(int index) { return sets_[index]; }
    template <class F> void forEachSet(F&& f)
    {
        f(sets_[0]);
        f(sets_[1]);
    }
    // Every stage of both sets.
    template <class F> void forEachStage(F&& f)
    {
        forEachSet(
            [&f](StageSet& set)
            {
                f(set.cleanPre);
                f(set.drivePre);
                f(set.cleanPower);
                f(set.drivePower);
            });
    }
    // Both channels' pre-amplifiers (power amplifiers) of both sets: the knobs reach the spare too.
    template <class F> void forEachPreAmp(F&& f)
    {
        forEachSet(
            [&f](StageSet& set)
            {
                f(set.cleanPre);
                f(set.drivePre);
            });
    }
    template <class F> void forEachPowerAmp(F&& f)
    {
        forEachSet(
            [&f](StageSet& set)
            {
                f(set.cleanPower);
                f(set.drivePower);
            });
    }

    // ---- Ownership -----------------------------------------------------------------------------
    // Takes a channel for work, waiting at most for the block that runs it to end.
    void acquireForWork(int channel)
    {
        for (;;)
        {
            int expected = kFree;
            if (owner_[channel].compare_exchange_weak(expected, kWork, std::memory_order_acq_rel))
                return;
            gt::waitUntil(owner_[channel], [](int owner) { return owner == kFree; });
        }
    }
    void releaseFromWork(int channel)
    {
        owner_[channel].store(kFree, std::memory_order_release);
        gt::wake(owner_[channel]);
    }
    // Audio thread: never waits. Not a channel (none applied yet) needs no flag.
    bool tryAcquireForAudio(int channel)
    {
        if (!isChannel(channel))
            return true;
        int expected = kFree;
        return owner_[channel].compare_exchange_strong(expected, kAudio, std::memory_order_acq_rel);
    }
    void releaseFromAudio(int channel)
    {
        if (isChannel(channel))
        {
            owner_[channel].store(kFree, std::memory_order_release);
            gt::wake(owner_[channel]); // a system call only while work waits for the channel
        }
    }

  private:
    enum Owner : int
    {
        kFree = 0,
        kAudio = 1,
        kWork = 2,
    };

    StageSet sets_[2];
    std::atomic<std::uint32_t> spare_{0};
    std::atomic<int> spareChannel_{0};
    // Which thread may run each channel's stages right now.
    std::atomic<int> owner_[2]{{kFree}, {kFree}};
};
} // namespace amp
