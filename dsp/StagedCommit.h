#pragma once
// The state word of staged data taken at a block start, the one rule for it:
//   a writer (one at a time) claims the spare copy (beginWrite), writes it and marks it ready
//   (publish); the audio thread, at a block start, takes a ready copy (tryBeginCommit, then
//   endCommit, or abandonCommit when it cannot take it this block) and never waits: a copy being
//   written, or none staged, is simply not taken this block; the writer may then see that its copy
//   was taken (isCommitted).
// The spare's fields are plain: written only between beginWrite and publish, read by the audio
// thread only between tryBeginCommit and endCommit. Each step is a release store or an acq_rel
// compare-exchange, so whatever the writer wrote before publish is seen by the commit, and what the
// commit did is seen by a writer that sees it committed. beginWrite waits (gt::waitUntil, never a
// spin) only while a commit copies, which is short and bounded; a copy ready but not yet taken is
// written over. reset drops a staged copy; call it only while no write and no commit runs.
#include "dsp/AtomicWait.h"

#include <atomic>

namespace gt
{
class StagedCommit
{
  public:
    // ---- The writer ----------------------------------------------------------------------------
    void beginWrite() noexcept
    {
        for (;;)
        {
            int s = state_.load(std::memory_order_acquire);
            if (s != kWriting && s != kCommitting &&
                state_.compare_exchange_weak(s, kWriting, std::memory_order_acq_rel,
                                             std::memory_order_relaxed))
                return;
            gt::waitUntil(state_, [](int now) { return now != kWriting && now != kCommitting; });
        }
    }
    void publish() noexcept
    {
        state_.store(kReady, std::memory_order_release);
        gt::wake(state_);
    }
    // True once the audio thread has taken the copy last published (until the next beginWrite or reset).
    bool isCommitted() const noexcept { return state_.load(std::memory_order_acquire) == kCommitted; }

    // ---- The audio thread (or the writer's side while no block runs): never waits ----------------
    bool isReady() const noexcept { return state_.load(std::memory_order_acquire) == kReady; }
    // True when a ready copy is now this thread's to take; false (nothing staged, or a copy being
    // written or already taken) leaves everything as it was.
    bool tryBeginCommit() noexcept
    {
        int expected = kReady;
        return state_.compare_exchange_strong(expected, kCommitting, std::memory_order_acq_rel,
                                              std::memory_order_relaxed);
    }
    void endCommit() noexcept
    {
        state_.store(kCommitted, std::memory_order_release);
        gt::wake(state_); // a system call only while a writer waits
    }
    // The copy could not be taken this block: it stays ready for a later one.
    void abandonCommit() noexcept
    {
        state_.store(kReady, std::memory_order_release);
        gt::wake(state_);
    }

    // ---- Either side, while no write and no commit runs ---------------------------------------
    void reset() noexcept
    {
        state_.store(kIdle, std::memory_order_release);
        gt::wake(state_);
    }

  private:
    enum : int
    {
        kIdle,       // nothing staged
        kWriting,    // the writer owns the spare
        kReady,      // a whole copy waits for a block start
        kCommitting, // the audio thread takes it
        kCommitted,  // taken; the spare is free again
    };
    std::atomic<int> state_{kIdle};
};
} // namespace gt
