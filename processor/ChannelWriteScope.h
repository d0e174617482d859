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
