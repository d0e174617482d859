#pragma once
// The message thread's side of the fade around a bulk change (the thread rule is at the top of
// ProgramState.h): the output fades out before the change is recorded and stays silent until the
// worker has applied it, which the message thread waits for. Any other thread records at once and
// leaves the fade to the worker (see applyBulkChange). So does the message thread when the device is
// too late for it: it waits at most kLongestWait for the silence (a longer wait would freeze the
// editor), then records and hands the change over like any other thread, and the worker waits for
// the fade as long as the device's pace needs.
#include "processor/PluginProcessor.h"

class GlimmerhausenTessarynAudioProcessor::FadedSuspension
{
  public:
    FadedSuspension(GlimmerhausenTessarynAudioProcessor& owner, bool onMessageThreadNow)
        : owner_(owner), active_(onMessageThreadNow)
    {
        if (!active_)
            return;
        const std::uint32_t ticket = owner_.switchFade_.hold();
        // Silent, or no block runs meanwhile (no device, or this thread runs the blocks itself):
        // either way the worker need not wait for the fade again while this hold stands. Offline
        // nothing is waited for: the render's blocks may be waiting for this very change (a block
        // that runs meanwhile still fades out within itself before the worker suspends the next).
        covered_ = owner_.isNonRealtime() ||
                   owner_.switchFade_.waitUntilSilent(ticket, kLongestWait) != gt::SwitchFade::Wait::GaveUp;
        if (covered_)
            owner_.fadedByCaller_.fetch_add(1);
    }
    ~FadedSuspension()
    {
        if (!active_)
            return;
        if (covered_)
            owner_.fadedByCaller_.fetch_sub(1);
        owner_.switchFade_.release();
    }

    // Whether this thread holds the output silent (or no block runs) and so waits for the worker's
    // part of the change; otherwise it hands the change over like a thread that is not the message
    // thread.
    bool waitsForWorker() const { return active_ && covered_; }

    static constexpr std::int64_t kLongestWait = 100000; // microseconds
    FadedSuspension(const FadedSuspension&) = delete;
    FadedSuspension& operator=(const FadedSuspension&) = delete;

  private:
    GlimmerhausenTessarynAudioProcessor& owner_;
    const bool active_;
    bool covered_ = false;
};
