#pragma once
// What other threads ask of the amplifier model's audio thread, and what it asks of the worker.
//
// Thread rules
// - Changes to the output state (on/off fade, channel switch, re-application, fade back in after a
//   factor applied in place) reach the audio thread as requests committed at the start of its next
//   block (the take... calls, in a fixed order), so a fade that ends inside a block can never
//   overwrite a switch made meanwhile. Any thread may make a request; none waits.
// - A re-application's generation and switch are written before the request that publishes them.
// - A bulk change (program, preset, state) is staged by the thread that holds the model's work
//   mutex (stagePrepared), committed by the audio thread at one block start (commitPrepared, with
//   both channels held) and finished by the staging thread (finishPrepared). The staging fields are
//   plain: the processor orders the commit after the staging and the finish after the commit.
// - Sequences run in audio time: when a fade to Off ends, the audio thread asks the worker to settle
//   the current channel (requestSettle) and posts it.
#include <atomic>
#include <climits>
#include <cstdint>

namespace amp
{
class AmpRequests
{
  public:
    static constexpr int kNone = INT_MIN;

    // ---- To the audio thread -------------------------------------------------------------------
    void requestBypass() noexcept { bypass_.store(true, std::memory_order_release); }
    bool takeBypass() noexcept { return bypass_.exchange(false, std::memory_order_acq_rel); }

    void requestChannel(int channel) noexcept { channel_.store(channel, std::memory_order_release); }
    int takeChannel() noexcept { return channel_.exchange(kNone, std::memory_order_acq_rel); }

    // The next block start puts `channel` in use, heard at once (On when `on`, else Off), with the
    // factor of `generation` applied in place.
    void requestReapply(int channel, std::uint32_t generation, bool on) noexcept
    {
        reapplyGeneration_.store(generation, std::memory_order_relaxed);
        reapplyOn_.store(on, std::memory_order_relaxed);
        fadeIn_.store(kNone, std::memory_order_relaxed);
        reapply_.store(channel, std::memory_order_release);
    }
    bool isReapplyPending() const noexcept { return reapply_.load(std::memory_order_acquire) != kNone; }
    int takeReapply() noexcept { return reapply_.exchange(kNone, std::memory_order_acq_rel); }
    // Valid after takeReapply gave a channel.
    bool reapplyOn() const noexcept { return reapplyOn_.load(std::memory_order_relaxed); }
    std::uint32_t reapplyGeneration() const noexcept
    {
        return reapplyGeneration_.load(std::memory_order_relaxed);
    }

    // The factor of `generationBits` (the low 30 bits of a generation) was applied in place: fade
    // back in from silence.
    void requestFadeIn(int generationBits) noexcept
    {
        fadeIn_.store(generationBits, std::memory_order_release);
    }
    int takeFadeIn() noexcept { return fadeIn_.exchange(kNone, std::memory_order_acq_rel); }

    // Raised with every change of oversampling factor asked for.
    std::uint32_t oversamplingGeneration() const noexcept
    {
        return oversamplingGeneration_.load(std::memory_order_acquire);
    }
    void newOversamplingGeneration() noexcept
    {
        oversamplingGeneration_.fetch_add(1, std::memory_order_acq_rel);
    }

    // ---- A bulk change's prepared set ----------------------------------------------------------
    void stagePrepared(int channel, std::uint32_t generation) noexcept
    {
        preparedChannel_ = channel;
        preparedGeneration_ = generation;
        prepared_ = true;
    }
    void dropPrepared() noexcept { prepared_ = false; }
    bool isPrepared() const noexcept { return prepared_; }
    int preparedChannel() const noexcept { return preparedChannel_; }
    std::uint32_t preparedGeneration() const noexcept { return preparedGeneration_; }
    // Audio thread (or the staging thread while no block runs), the prepared set made active: the
    // re-application requested for this same block, replacing a pending channel switch.
    void commitPrepared(bool on) noexcept
    {
        reapplyGeneration_.store(preparedGeneration_, std::memory_order_relaxed);
        reapplyOn_.store(on, std::memory_order_relaxed);
        fadeIn_.store(kNone, std::memory_order_relaxed);
        channel_.store(kNone, std::memory_order_relaxed);
        reapply_.store(preparedChannel_, std::memory_order_release);
        committed_.store(true, std::memory_order_release);
    }
    // True when the staged set was committed; the staging is dropped either way.
    bool finishPrepared() noexcept
    {
        const bool committed = prepared_ && committed_.exchange(false, std::memory_order_acq_rel);
        prepared_ = false;
        return committed;
    }

    // ---- To the worker -------------------------------------------------------------------------
    void requestSettle() noexcept { settle_.store(true, std::memory_order_release); }
    bool takeSettle() noexcept { return settle_.exchange(false, std::memory_order_acq_rel); }

  private:
    std::atomic<bool> bypass_{false};
    std::atomic<int> channel_{kNone};
    std::atomic<int> reapply_{kNone};
    std::atomic<std::uint32_t> reapplyGeneration_{0};
    std::atomic<bool> reapplyOn_{false};
    std::atomic<std::uint32_t> oversamplingGeneration_{0};
    std::atomic<int> fadeIn_{kNone};
    // Staged under the work mutex (see the rules above).
    bool prepared_ = false;
    int preparedChannel_ = 0;
    std::uint32_t preparedGeneration_ = 0;
    std::atomic<bool> committed_{false};
    // Raised by the audio thread for the worker.
    std::atomic<bool> settle_{false};
};
} // namespace amp
