#pragma once
// The message thread's side of the fade around a bulk change (the thread rule is at the top of
// ProgramState.h): the output fades out before the change is recorded and stays silent until the
// worker has applied it, which the message thread waits for. Any other thread records at once and
// leaves the fade to the worker (see applyBulkChange).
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
        // either way the worker need not wait for the fade again while this hold stands.
        owner_.switchFade_.waitUntilSilent(ticket);
        owner_.fadedByCaller_.fetch_add(1);
    }
    ~FadedSuspension()
    {
        if (!active_)
            return;
        owner_.fadedByCaller_.fetch_sub(1);
        owner_.switchFade_.release();
    }
    FadedSuspension(const FadedSuspension&) = delete;
    FadedSuspension& operator=(const FadedSuspension&) = delete;

  private:
    GlimmerhausenTessarynAudioProcessor& owner_;
    const bool active_;
};
