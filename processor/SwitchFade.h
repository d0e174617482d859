#pragma once
// The output's short fade around a bulk change (program, channel, preset, state): the audio thread
// fades the output out before the change and back in after it, so neither end of the change makes a
// step, however the change itself keeps blocks away from half-applied values.
//
// A thread about to change holds the fade (hold(), any thread, no lock, no allocation). From the
// next block start on, the audio thread fades out, ending the fade at the end of a block, and keeps
// the output silent while any hold stands; the block that ends silent publishes it. Then:
//   - on a control thread or a worker: waitUntilSilent(ticket) returns, the thread keeps blocks away
//     (suspends processing), changes, lets the responses it rebuilt be staged, lets blocks run
//     again and releases (the processor's worker does this for every bulk change, once it has
//     prepared what takes long while the old state plays; a change made on the message thread
//     offline holds the fade from before its record until the worker is done, see
//     FadedSuspension.h). The wait follows the device's pace, measured at each block start, so a
//     late device delays the change rather than cutting it;
//   - on the audio thread (a change committed at a block start): isSilent() is true at that block
//     start; the change is committed and released, and beginBlock() runs again, so that very
//     block fades in. A thread that staged the change for it waits with waitUntilCommitted() for
//     the audio thread's publishCommitted() (the processor's worker does this for a bulk change
//     in real time: it prepares the whole change while the old state plays, so that no thread but
//     the audio thread has to run between the fades).
// After the last release the next block fades in from silence. A block run while processing is
// suspended outside any hold (a host's own suspension) makes the output silent too, so the first
// block after it fades in.
#include "dsp/AtomicWait.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include <climits>

namespace gt
{
class SwitchFade
{
  public:
    // Audio-thread side (or while no block runs). The fade lasts about 3 ms.
    void prepare(double sampleRate, int blockSize)
    {
        length_ = sampleRate > 0.0 ? static_cast<int>(sampleRate * 0.003 + 0.5) : 128;
        if (length_ < 16)
            length_ = 16;
        blockMicroseconds_.store(
            sampleRate > 0.0 && blockSize > 0 ? static_cast<std::int64_t>(1.0e6 * blockSize / sampleRate) : 0,
            std::memory_order_relaxed);
        position_ = holds_.load(std::memory_order_acquire) > 0 ? 0 : length_;
    }

    int length() const noexcept { return length_; }

    // Called at the start of every block that runs, before anything is committed.
    void beginBlock() noexcept
    {
        requestSeen_ = requests_.load(std::memory_order_acquire);
        held_ = holds_.load(std::memory_order_acquire) > 0;
        audioThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        const std::int64_t started = now();
        // The device's real pace: the longest of the last intervals between block starts (a loaded
        // machine, a large or irregular period, a host that processes in bursts), a pause longer
        // than any device's period counting as that period.
        const std::int64_t last = lastBlockStart_.load(std::memory_order_relaxed);
        if (last != 0)
        {
            intervals_[nextInterval_] = std::min(started - last, kLongestPeriod);
            nextInterval_ = (nextInterval_ + 1) % kPaceIntervals;
            std::int64_t longest = 0;
            for (const std::int64_t interval : intervals_)
                longest = std::max(longest, interval);
            longestInterval_.store(longest, std::memory_order_relaxed);
        }
        lastBlockStart_.store(started, std::memory_order_relaxed);
    }

    // True at a block start when the output is silent and stays so while the hold stands.
    bool isSilent() const noexcept { return held_ && position_ == 0; }

    // A block while processing is suspended (after beginBlock): its output is silence, so the next
    // one fades in.
    void suspendedBlock() noexcept
    {
        position_ = 0;
        if (held_)
            publishSilent();
    }

    // Scales the block's n samples of each channel by position / length; a fade in starts on the
    // block's first sample.
    void apply(float* const* channels, int numChannels, int n) noexcept
    {
        applyPart(channels, numChannels, 0, n, n);
    }

    // The same for a block given in parts, in order: channels point at the part's first sample, which
    // is sample `from` of a block of blockLength samples; the part that reaches the block's end ends
    // it.
    void applyPart(float* const* channels, int numChannels, int from, int count, int blockLength) noexcept
    {
        if (blockLength <= 0 || count <= 0)
            return;
        if (from == 0)
        {
            // From full gain the fade is placed to end on the block's last sample; one already under
            // way goes on from the first.
            blockStartPosition_ = position_;
            fadeStart_ =
                held_ && position_ == length_ && position_ < blockLength ? blockLength - position_ : 0;
        }
        const int start = blockStartPosition_;
        if (held_)
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                float* x = channels[ch];
                if (start == 0)
                {
                    std::fill(x, x + count, 0.0f);
                    continue;
                }
                for (int i = std::max(from, fadeStart_); i < from + count; ++i)
                {
                    const int p = start - 1 - (i - fadeStart_);
                    x[i - from] *= gainAt(p > 0 ? p : 0);
                }
            }
        }
        else if (start < length_)
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                float* x = channels[ch];
                for (int i = from; i < from + count && start + i < length_; ++i)
                    x[i - from] *= gainAt(start + i + 1);
            }
        }
        if (from + count < blockLength)
            return;
        if (held_)
        {
            if (start > 0)
                position_ = start > blockLength - fadeStart_ ? start - (blockLength - fadeStart_) : 0;
            if (position_ == 0)
                publishSilent();
        }
        else if (start < length_)
        {
            position_ = start + blockLength < length_ ? start + blockLength : length_;
        }
    }

    // Any thread: from the next block start the output fades out. Returns the ticket to wait for.
    std::uint32_t hold() noexcept
    {
        holds_.fetch_add(1, std::memory_order_acq_rel);
        return requests_.fetch_add(1, std::memory_order_acq_rel) + 1;
    }

    // Any thread: the next block after the last release fades in.
    void release() noexcept { holds_.fetch_sub(1, std::memory_order_acq_rel); }

    // Whether the calling thread is the one that ran the last block.
    bool isAudioThread() const noexcept
    {
        return audioThread_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

    enum class Wait
    {
        Silent,   // a block that began after the hold has ended silent
        NoBlocks, // no block runs meanwhile (none for a while, or the caller runs them itself)
        GaveUp,   // blocks run, but the silence did not come within the caller's limit
    };

    // Not for the audio thread. Waits until a block that began after the hold has ended silent. It
    // does not wait when the caller is the thread that runs the blocks (a single-threaded render) or
    // when no block has run for a while (no device, transport stopped). Otherwise the wait follows
    // the device's pace: it lasts as long as the blocks take to come (a few of the longest recent
    // intervals between block starts), but never longer than limitMicroseconds.
    Wait waitUntilSilent(std::uint32_t ticket, std::int64_t limitMicroseconds = kNoLimit) const
    {
        // The hold is seen at the next block start; the fade then ends within that block or the
        // next few.
        return waitAtDevicePace(
            silentRequest_,
            [ticket](std::uint32_t seen) { return static_cast<std::int32_t>(seen - ticket) >= 0; },
            [limitMicroseconds](std::int64_t pace)
            { return std::min(3 * pace + kFadeMicroseconds + 10000, limitMicroseconds); });
    }

    static constexpr std::int64_t kNoLimit = INT64_MAX;

    // Audio thread, after committing a change staged for it at this block start.
    void publishCommitted() noexcept
    {
        committed_.fetch_add(1, std::memory_order_acq_rel);
        gt::wake(committed_);
    }
    std::uint32_t committedCount() const noexcept { return committed_.load(std::memory_order_acquire); }

    // Not for the audio thread. Waits until a commit after committedCount() gave seen: Silent when
    // it came, NoBlocks when no block runs (or the caller runs them), GaveUp when blocks run but
    // the commit did not come within a few of the device's periods.
    Wait waitUntilCommitted(std::uint32_t seen) const
    {
        // A fade out ends within a block or two of the hold, and the next block start commits.
        return waitAtDevicePace(
            committed_, [seen](std::uint32_t now) { return now != seen; },
            [](std::int64_t pace) { return 4 * pace + kFadeMicroseconds + 10000; });
    }

  private:
    // Waits on word until done(its value) holds (Silent), no block has run for two of the device's
    // periods and 20 ms (NoBlocks; at once on the audio thread, which runs them), or budget(pace)
    // microseconds have passed while blocks run (GaveUp). The pace is the device's real one, the
    // longest recent interval between block starts, so a late device delays a change, never cuts it.
    template <class Done, class Budget>
    Wait waitAtDevicePace(const std::atomic<std::uint32_t>& word, Done done, Budget budget) const
    {
        const std::int64_t started = now();
        for (;;)
        {
            const std::uint32_t seen = word.load(std::memory_order_acquire);
            if (done(seen))
                return Wait::Silent;
            if (isAudioThread())
                return Wait::NoBlocks;
            const std::int64_t pace = std::max(longestInterval_.load(std::memory_order_relaxed),
                                               blockMicroseconds_.load(std::memory_order_relaxed));
            const std::int64_t idle = 2 * pace + 20000;
            const std::int64_t t = now();
            if (t - lastBlockStart_.load(std::memory_order_relaxed) > idle)
                return Wait::NoBlocks;
            const std::int64_t deadline = started + budget(pace);
            if (t >= deadline)
                return Wait::GaveUp;
            const std::int64_t left =
                std::min(deadline, lastBlockStart_.load(std::memory_order_relaxed) + idle + 1) - t;
            waitOn(word, seen, std::max<std::int64_t>(left, 1));
        }
    }

    float gainAt(int position) const noexcept
    {
        return static_cast<float>(position) / static_cast<float>(length_); // exactly 1 at the end
    }

    static std::int64_t now() noexcept
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void publishSilent() noexcept
    {
        if (silentRequest_.load(std::memory_order_relaxed) == requestSeen_)
            return;
        silentRequest_.store(requestSeen_, std::memory_order_release);
        gt::wake(silentRequest_); // once per change
    }

    // Until word moves from seen, for at most the given time.
    static void waitOn(const std::atomic<std::uint32_t>& word, std::uint32_t seen, std::int64_t microseconds)
    {
        gt::waitUntilFor(
            word, [seen](std::uint32_t now) { return now != seen; }, std::chrono::microseconds(microseconds));
    }

    // Control threads write these; the audio thread reads them at a block start.
    std::atomic<int> holds_{0};
    std::atomic<std::uint32_t> requests_{0};
    // The audio thread writes these; control threads read them.
    std::atomic<std::uint32_t> silentRequest_{0};
    std::atomic<std::uint32_t> committed_{0};
    std::atomic<std::thread::id> audioThread_{};
    std::atomic<std::int64_t> lastBlockStart_{0};
    std::atomic<std::int64_t> blockMicroseconds_{0};
    std::atomic<std::int64_t> longestInterval_{0};
    // The audio thread's own.
    int length_ = 144;
    int position_ = 144;           // the gain is position_ / length_
    int blockStartPosition_ = 144; // position_ at the block's start, while its parts are faded
    int fadeStart_ = 0;            // the block's first faded sample
    bool held_ = false;
    std::uint32_t requestSeen_ = 0;
    static constexpr int kPaceIntervals = 16;
    static constexpr std::int64_t kLongestPeriod = 250000; // longer than any device's period
    static constexpr std::int64_t kFadeMicroseconds = 5000;
    std::array<std::int64_t, kPaceIntervals> intervals_{};
    int nextInterval_ = 0;
};
} // namespace gt
