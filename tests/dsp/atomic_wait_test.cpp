// test-labels: tsan
// The one wait primitive: a waiter, timed or not, wakes on the store it waits for, and a timed one
// gives up at its limit and not before; and the staged hand-over built on it (StagedCommit).
#include "dsp/AtomicWait.h"
#include "dsp/StagedCommit.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace
{
// Two threads hand a turn back and forth; the timed side would sit out its whole limit on a wake
// that does not reach it (std::atomic's wait has no limit, so the timed wait is the project's own).
template <class T, class Mine, class Theirs>
int handTurns(std::atomic<T>& value, Mine mine, Theirs theirs, int rounds)
{
    int timedOut = 0;
    std::thread other(
        [&]
        {
            for (int i = 0; i < rounds; ++i)
            {
                gt::waitUntil(value, [&](T now) { return now == theirs(i); });
                value.store(mine(i + 1));
                gt::wake(value);
            }
        });
    for (int i = 0; i < rounds; ++i)
    {
        if (!gt::waitUntilFor(
                value, [&](T now) { return now == mine(i + 1); }, std::chrono::seconds(10)))
            ++timedOut;
        value.store(theirs(i + 1));
        gt::wake(value);
    }
    other.join();
    return timedOut;
}
} // namespace

TEST(AtomicWait, ATimedWaiterWakesOnEachStoreItWaitsFor)
{
    // A word the platform waits on directly, and a flag the standard library waits on by proxy.
    std::atomic<std::uint32_t> counter{0};
    EXPECT_EQ(handTurns(
                  counter, [](int i) { return static_cast<std::uint32_t>(2 * i - 1); },
                  [](int i) { return static_cast<std::uint32_t>(2 * i); }, 2000),
              0);
    std::atomic<bool> flag{false};
    EXPECT_EQ(handTurns(
                  flag, [](int) { return true; }, [](int) { return false; }, 2000),
              0);
}

TEST(AtomicWait, ATimedWaitGivesUpAtItsLimitAndNotBefore)
{
    std::atomic<int> value{0};
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(gt::waitUntilFor(
        value, [](int now) { return now == 1; }, std::chrono::milliseconds(30)));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(30));
    value.store(1);
    EXPECT_TRUE(gt::waitUntilFor(
        value, [](int now) { return now == 1; }, std::chrono::milliseconds(0)));
}

TEST(AtomicWait, AWaitReturnsTheValueThatEndedIt)
{
    std::atomic<int> value{0};
    std::thread storer(
        [&]
        {
            for (int i = 1; i <= 5; ++i)
            {
                value.store(i);
                gt::wake(value);
            }
        });
    const int seen = gt::waitUntil(value, [](int now) { return now >= 3; });
    storer.join();
    EXPECT_GE(seen, 3);
    EXPECT_LE(seen, 5);
}

// Staged data taken at a block start: a writer stages thousands of copies while a consumer takes
// ready ones like the audio thread (never waiting). Every commit sees one whole copy, newer than the
// last it took; no write runs while a commit does; the last copy published is taken.
TEST(StagedCommit, EveryCommitTakesAWholeCopyAndNoWriteOverlapsACommit)
{
    constexpr int kStages = 5000;
    constexpr int kWords = 64;
    gt::StagedCommit handOver;
    std::array<int, kWords> spare{}; // plain: the hand-over alone orders it
    std::atomic<bool> committing{false};
    std::atomic<int> overlaps{0};

    std::thread writer(
        [&]
        {
            for (int stage = 1; stage <= kStages; ++stage)
            {
                handOver.beginWrite();
                if (committing.load())
                    overlaps.fetch_add(1);
                for (int& word : spare)
                    word = stage;
                if (committing.load())
                    overlaps.fetch_add(1);
                handOver.publish();
            }
        });

    int last = 0;
    int commits = 0;
    int torn = 0;
    while (last != kStages)
    {
        if (!handOver.tryBeginCommit())
        {
            std::this_thread::yield(); // the next block start
            continue;
        }
        committing.store(true);
        const int first = spare[0];
        for (int word : spare)
            if (word != first)
                ++torn;
        if (first <= last)
            ++torn;
        last = first;
        ++commits;
        committing.store(false);
        handOver.endCommit();
    }
    writer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_GT(commits, 0);
    EXPECT_TRUE(handOver.isCommitted());
    EXPECT_FALSE(handOver.tryBeginCommit()); // a copy is taken once
}

// A commit that cannot take its copy this block leaves it ready; reset drops it.
TEST(StagedCommit, AnAbandonedCommitLeavesTheCopyReadyAndResetDropsIt)
{
    gt::StagedCommit handOver;
    EXPECT_FALSE(handOver.tryBeginCommit()); // nothing staged
    handOver.beginWrite();
    EXPECT_FALSE(handOver.tryBeginCommit()); // being written
    handOver.publish();
    ASSERT_TRUE(handOver.tryBeginCommit());
    handOver.abandonCommit();
    EXPECT_TRUE(handOver.isReady());
    EXPECT_FALSE(handOver.isCommitted());
    ASSERT_TRUE(handOver.tryBeginCommit());
    handOver.endCommit();
    EXPECT_TRUE(handOver.isCommitted());
    handOver.beginWrite();
    handOver.publish();
    handOver.reset();
    EXPECT_FALSE(handOver.isReady());
    EXPECT_FALSE(handOver.tryBeginCommit());
}

// Timed waiters on many values at once, more values than the wait has doorbells, so several share
// one: each is woken by its own store, none sits out its limit (a lost wake-up would).
TEST(AtomicWait, TimedWaitersOnValuesSharingADoorbellAreEachWoken)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kValues = 48;
    constexpr auto kLimit = std::chrono::seconds(60);
    std::array<std::atomic<int>, kValues> values{};
    std::array<std::atomic<Clock::rep>, kValues> storedAt{};
    std::array<Clock::duration, kValues> late{};
    std::atomic<int> waiting{0};
    std::vector<std::thread> waiters;
    for (int k = 0; k < kValues; ++k)
        waiters.emplace_back(
            [&, k]
            {
                const auto i = static_cast<size_t>(k);
                waiting.fetch_add(1);
                gt::wake(waiting);
                EXPECT_TRUE(gt::waitUntilFor(
                    values[i], [](int now) { return now == 1; }, kLimit));
                late[i] = Clock::now() - Clock::time_point(Clock::duration(storedAt[i].load()));
            });
    gt::waitUntil(waiting, [](int now) { return now == kValues; });
    for (int k = 0; k < kValues; ++k)
    {
        const auto i = static_cast<size_t>(k);
        storedAt[i].store(Clock::now().time_since_epoch().count());
        values[i].store(1);
        gt::wake(values[i]);
    }
    for (auto& t : waiters)
        t.join();
    for (int k = 0; k < kValues; ++k)
        EXPECT_LT(late[static_cast<size_t>(k)], kLimit / 2) << "value " << k << " was not woken";
}
