#pragma once
// A processor that runs a hook inside its audio callback, before its own work, as a host or a
// wrapper that changes programs or loads states from its process call does. Any thread hands the
// hook over through an atomic; the callback takes it once and counts, over every hook it has run,
// the heap allocations and the blocking lock calls made on the audio thread meanwhile.
//
// lock_counter.h puts the lock functions in the test program that includes it. Under
// ThreadSanitizer, whose runtime defines them itself, locks are not counted
// (GT_LOCK_COUNTER_AVAILABLE is 0).
#include "processor/PluginProcessor.h"
#include "support/alloc_counter.h"
#include "support/lock_counter.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace gt::test
{
class HookedProcessor final : public GlimmerhausenTessarynAudioProcessor
{
  public:
    using GlimmerhausenTessarynAudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        if (auto* h = hook.exchange(nullptr))
        {
            const AllocationCounter allocations;
#if GT_LOCK_COUNTER_AVAILABLE
            const BlockingLockCounter locks;
#endif
            (*h)();
            hookAllocations.fetch_add(allocations.count());
#if GT_LOCK_COUNTER_AVAILABLE
            hookLocks.fetch_add(locks.count());
#endif
            hooksRun.fetch_add(1);
        }
        GlimmerhausenTessarynAudioProcessor::processBlock(buffer, midi);
    }

    // Set from any thread; the next block runs it (the caller keeps it alive until then).
    std::atomic<std::function<void()>*> hook{nullptr};
    // Over every hook run so far.
    std::atomic<std::uint64_t> hookAllocations{0}, hookLocks{0};
    std::atomic<int> hooksRun{0};
};
} // namespace gt::test
