#pragma once
#include "modules/FollowUpThreads.h"
#include "processor/PluginProcessor.h"

// Bulk changes (program switch, channel switch and copy, preset and state loads) own the channels
// while they run. The parameter listener, which VST3 automation calls on the audio thread even while
// processing is suspended, must not write between their writes: on any other thread it only marks
// the parameter, and whoever holds the guard next copies the parameter object's value into the live
// channel. The listener never waits: it takes the guard with a try-lock at most. A bulk change runs
// the follow-ups it causes (model resets, settles) itself, on whichever thread the host calls it.
class GlimmerhausenTessarynAudioProcessor::ChannelWriteScope
{
  public:
    explicit ChannelWriteScope(GlimmerhausenTessarynAudioProcessor& owner) : owner_(owner)
    {
        if (owner_.channelWriter_.load() == std::this_thread::get_id())
            return; // nested in a bulk change of this thread
        owner_.channelWriteMutex_.lock();
        owner_.channelWriter_.store(std::this_thread::get_id());
        outermost_ = true;
    }
    ~ChannelWriteScope()
    {
        if (!outermost_)
            return;
        owner_.drainPendingChannelWrites();
        owner_.channelWriter_.store(std::thread::id{});
        owner_.channelWriteMutex_.unlock();
        // A listener that found the guard taken marked its parameter before trying the lock, so a
        // mark made after the drain above is still seen here.
        while (owner_.pendingChannelWrites_.load() != 0)
        {
            const std::lock_guard<std::mutex> lock(owner_.channelWriteMutex_);
            owner_.drainPendingChannelWrites();
        }
    }
    ChannelWriteScope(const ChannelWriteScope&) = delete;
    ChannelWriteScope& operator=(const ChannelWriteScope&) = delete;

  private:
    GlimmerhausenTessarynAudioProcessor& owner_;
    bool outermost_ = false;
    gt::InlineFollowUpScope inlineFollowUps_;
};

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
            // arriving at once (a step).
            owner_.cabinet_.waitForPendingRebuilds();
            owner_.irLoader_.waitForPendingLoads();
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
