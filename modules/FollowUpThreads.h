#pragma once
// Where the follow-ups of a parameter change (settling a channel, applying an oversampling factor,
// resetting a model, rebuilding a response) may run. They run inline only on the message thread or
// on a thread that has opened an InlineFollowUpScope: the processor's own follow-up worker, its bulk
// changes and tests. Every other thread hands them to a worker. The audio thread cannot be
// recognised reliably (JUCE's VST3 wrapper delivers automation before the first block of a process
// call, and several hosts process on a pool of threads), so the rule names the safe threads instead.
#include "modules/ThreadRole.h"

#include <juce_events/juce_events.h>

namespace gt
{
// Marks the calling thread as one on which follow-ups may block and run inline while it lives.
using InlineFollowUpScope = ThreadMark<role::InlineFollowUps>;

// Any thread, the audio thread included: no lock, no allocation. The message thread's id is read
// through getCurrentMessageThread rather than existsAndIsCurrentThread, which takes a mutex.
inline bool isMessageThread() noexcept
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager != nullptr &&
           messageManager->getCurrentMessageThread() == juce::Thread::getCurrentThreadId();
}

inline bool mayRunFollowUpsInline() noexcept
{
    return InlineFollowUpScope::isActive() || isMessageThread();
}
} // namespace gt
