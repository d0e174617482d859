#pragma once
// The message thread's side of a bulk change (the thread rule is at the top of ProgramState.h): the
// call waits for the worker's part of it, so the editor and the host see the change complete when
// it returns. In real time the worker prepares the change while the old state plays on, then fades
// the output out, commits the change at a block start and fades back in (see applyBulkChange): the
// record does not reach the audio thread before that commit. Offline, or when this thread runs the
// blocks itself, nothing waits for a fade: the output is held silent from before the record until
// the worker has applied the change.
#include "processor/PluginProcessor.h"

class GlimmerhausenTessarynAudioProcessor::FadedSuspension
{
  public:
    FadedSuspension(GlimmerhausenTessarynAudioProcessor& owner, bool onMessageThreadNow)
        : owner_(owner), active_(onMessageThreadNow)
    {
        if (!active_)
            return;
        covered_ = true;
        // Offline nothing is waited for: the render's blocks may be waiting for this very change (a
        // block that runs meanwhile still fades out within itself before the worker suspends the
        // next). A thread that runs the blocks itself has none running meanwhile.
        holding_ = owner_.isNonRealtime() || owner_.switchFade_.isAudioThread();
        if (!holding_)
            return;
        owner_.switchFade_.hold();
        owner_.fadedByCaller_.fetch_add(1);
    }
    ~FadedSuspension()
    {
        if (!holding_)
            return;
        owner_.fadedByCaller_.fetch_sub(1);
        owner_.switchFade_.release();
    }

    // Whether this thread waits for the worker's part of the change.
    bool waitsForWorker() const { return active_ && covered_; }

    FadedSuspension(const FadedSuspension&) = delete;
    FadedSuspension& operator=(const FadedSuspension&) = delete;

  private:
    GlimmerhausenTessarynAudioProcessor& owner_;
    const bool active_;
    bool covered_ = false;
    bool holding_ = false;
};
