#pragma once
// Running JUCE's message loop from a test. A plug-in build has no modal loops, so there is no
// runDispatchLoopUntil: tests step JUCE's own Linux message queue instead.
#include <juce_events/juce_events.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace gt::test
{
// Runs the message loop on this thread for about ms milliseconds.
inline void pumpFor(int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(ms);
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}
} // namespace gt::test
