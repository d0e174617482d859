#pragma once
#include "processor/PluginProcessor.h"

// A bulk change on a control thread: the output fades out, processing is suspended for the change
// (no block runs with half-applied values, the responses it rebuilds included) and, once the last
// such change ends, fades in again.
// Inside a suspension that already stands (a nested change, a host's own) it neither waits nor
// suspends or resumes.
class GlimmerhausenTessarynAudioProcessor::FadedSuspension
{
  public:
    explicit FadedSuspension(GlimmerhausenTessarynAudioProcessor& owner)
        : owner_(owner), wasSuspended_(owner.isSuspended())
    {
        const std::uint32_t ticket = owner_.switchFade_.hold();
        if (!wasSuspended_)
        {
            owner_.switchFade_.waitUntilSilent(ticket);
            owner_.suspendProcessing(true);
        }
    }
    ~FadedSuspension()
    {
        if (!wasSuspended_)
        {
            // The cabinet and impulse responses the change asked for are staged before any block
            // runs: without them a block plays a cleared cabinet (silence), then the response
            // arriving at once (a step). The audio thread itself (a host changing there) never
            // waits.
            if (!owner_.switchFade_.isAudioThread())
            {
                owner_.cabinet_.waitForPendingRebuilds();
                owner_.irLoader_.waitForPendingLoads();
            }
            owner_.suspendProcessing(false);
        }
        owner_.switchFade_.release();
    }
    FadedSuspension(const FadedSuspension&) = delete;
    FadedSuspension& operator=(const FadedSuspension&) = delete;

  private:
    GlimmerhausenTessarynAudioProcessor& owner_;
    const bool wasSuspended_;
};
