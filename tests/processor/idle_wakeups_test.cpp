// An idle instance (prepared, no audio, no changes) leaves the processor alone: its background
// threads sleep on events instead of polling, and no timer ticks. Counted as the context switches
// of every thread of the process but the test's own over two seconds.
#include "processor_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include <filesystem>

namespace
{
// Voluntary plus involuntary context switches of each thread of this process, by thread id.
std::map<long, long> contextSwitchesByThread()
{
    std::map<long, long> counts;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    {
        std::ifstream status(entry.path() / "status");
        long total = 0;
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::stol(line.substr(line.find(':') + 1));
        counts[std::stol(entry.path().filename().string())] = total;
    }
    return counts;
}

TEST(IdleWakeups, AnIdlePreparedInstanceWakesAtMostTenTimesASecond)
{
    juce::ScopedJuceInitialiser_GUI juce;
    GlimmerhausenTessarynAudioProcessor p;
    p.prepareToPlay(48000.0, 512);
    // Let the work that preparing started finish.
    juce::AudioBuffer<float> buffer(2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    p.waitForDeferredFollowUps();
    p.cabinet().waitForPendingRebuilds();
    p.irLoader().waitForPendingLoads();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    const long self = static_cast<long>(syscall(SYS_gettid));
    const auto before = contextSwitchesByThread();
    const auto seconds = 2;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto after = contextSwitchesByThread();

    long wakeups = 0;
    for (const auto& [tid, count] : after)
    {
        if (tid == self)
            continue;
        const auto was = before.find(tid);
        wakeups += count - (was != before.end() ? was->second : 0);
    }
    std::printf("idle instance: %ld wake-ups in %d s across %zu other threads\n", wakeups, seconds,
                after.size() - 1);
    EXPECT_LE(wakeups, 10 * seconds);
}
} // namespace
