#pragma once
// The amplifier model's background worker and the road every piece of stage work takes to it.
//
// Thread rules
// - Construct and destroy on the message thread; start() starts the thread, which sleeps on an event
//   until work is posted; stop() (or the destructor) ends it.
// - Work is a set of job bits. post() may be called from any thread, the audio thread included: it
//   never waits and never allocates (one atomic or, one event signal).
// - runOrPost() runs the work inline only on the message thread or a thread marked with
//   gt::InlineFollowUpScope; on any other thread it posts and the caller never waits. Inline work
//   and the worker's passes serialise on mutex(), which nothing on the audio path takes; the message
//   thread only tries it, and hands its work to the worker while the worker is busy or has work
//   queued that must run first, so it never waits for a rebuild.
// - waitForPending() is not for the audio thread of a live performance: it blocks until the worker
//   has done all work posted before the call (an offline render calls it at each block start).
#include "modules/FollowUpThreads.h"
#include "modules/RequestWorker.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace amp
{
class AmpWorker
{
  public:
    ~AmpWorker() { stop(); }

    // `pass` runs on the worker thread each time work was posted; it takes mutex() itself and the
    // posted jobs with takeJobs().
    template <class Pass> void start(Pass&& pass) { worker_.start(std::forward<Pass>(pass)); }
    void stop() { worker_.stop(); }

    // The work mutex: held by every worker pass and every piece of inline work.
    std::mutex& mutex() noexcept { return mutex_; }

    void post(unsigned jobs) noexcept
    {
        jobs_.fetch_or(jobs, std::memory_order_acq_rel);
        worker_.request();
    }
    // The worker's pass, under mutex(): every job posted so far, taken.
    unsigned takeJobs() noexcept { return jobs_.exchange(0, std::memory_order_acq_rel); }

    // Runs `run()` with mutex() held when this thread may run follow-ups inline and no worker work
    // must run first; otherwise posts `job`.
    template <class Run> void runOrPost(unsigned job, Run&& run)
    {
        if (!gt::mayRunFollowUpsInline())
        {
            post(job);
            return;
        }
        // The message thread never waits for the worker's rebuild (preparing a spare at 8x takes
        // tens of milliseconds): while the worker works, or has work queued that must run first,
        // the job joins the worker's queue. A thread marked for inline work waits for the mutex.
        std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
        if (gt::InlineFollowUpScope::isActive())
        {
            lock.lock();
        }
        else if (jobs_.load(std::memory_order_acquire) != 0 || !lock.try_lock())
        {
            post(job);
            return;
        }
        run();
    }

    void waitForPending() { worker_.waitForPending(); }
    // True while no work waits for the worker thread.
    bool isIdle() const { return jobs_.load(std::memory_order_acquire) == 0 && worker_.isIdle(); }

  private:
    std::mutex mutex_;
    std::atomic<unsigned> jobs_{0};
    RequestWorker worker_;
};
} // namespace amp
