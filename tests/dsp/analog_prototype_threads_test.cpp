// test-labels: tsan
// Coefficient sets cross from control threads to the audio thread: never torn, newest wins.
#include "dsp/AnalogPrototypeFilters.h"
#include "dsp/LatestValueExchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
// Number of prototype sets in each table; the coefficient tables and the expected-value lists in
// the first two tests are indexed 0 to kSets-1.
constexpr int kSets = 16;

// Pairs each analog prototype with the coefficients a filter reports after adopting it, so the
// audio loop can check what it sees against a whole known set.
struct Family
{
    std::array<std::array<double, 4>, kSets> den, num;
    std::vector<std::vector<double>> targets; // normalised, as the filter holds them
};

// Runs a fresh filter for each set on this thread alone, so the expected targets are computed with
// no other thread touching them.
Family makeFamily()
{
    Family f;
    for (int k = 0; k < kSets; ++k)
    {
        // t grows from 1e-4 at k=0 to 1.6e-3 at k=15; den follows 1, 3t, 3t², t³, so k=0 gives 1,
        // 3e-4, 3e-8, 1e-12.
        const double t = 1.0e-4 * (1 + k);
        f.den[k] = {1.0, 3.0 * t, 3.0 * t * t, t * t * t};
        f.num[k] = {0.1 * (k + 1), t, 0.0, 0.0};
        ModSZBase3y ref;
        ref.setSampleRate(48000.0f);
        ref.setAnalogCoefficients(f.den[k].data(), f.num[k].data());
        // The audio loop reads targetCoefficients only after startRamp, so the reference does the
        // same before its targets are copied.
        ref.startRamp();
        f.targets.emplace_back(ref.targetCoefficients(), ref.targetCoefficients() + 7);
    }
    return f;
}
} // namespace

TEST(AnalogPrototypeThreadsTest, ControlThreadsSetWhileAudioThreadProcesses)
{
    const Family family = makeFamily();
    ModSZBase3y filter;
    filter.setSampleRate(48000.0f);
    std::atomic<bool> stop{false};
    std::atomic<long> published{0};

    // k steps as (7k+3) mod 16: seed 1 gives 10, 9, 2, 1, then 10 again, and seed 2 gives 1, 10,
    // 9, 2, so both threads publish the same four sets in shifted order.
    auto control = [&](int seed)
    {
        int k = seed;
        while (!stop.load(std::memory_order_acquire))
        {
            k = (k * 7 + 3) % kSets;
            filter.setAnalogCoefficients(family.den[k].data(), family.num[k].data());
            published.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::yield();
        }
    };
    std::thread c1(control, 1), c2(control, 2);

    // Counts adoptions that differ from the previous one; this shows that newer sets keep reaching
    // the audio thread, not just the first.
    int blocksWithNewTargets = 0;
    std::vector<double> last;
    // Run until both sides have done enough work (bounded in time for a loaded machine).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Keeps going until there are 3000 blocks, 2000 publishes and 20 changed adoptions; if the
    // deadline cuts it short, the final EXPECT_GE reports it.
    for (int block = 0;
         block < 3000 || published.load(std::memory_order_relaxed) < 2000 || blocksWithNewTargets < 20;
         ++block)
    {
        if (std::chrono::steady_clock::now() > deadline)
            break;
        // Called at every block start, as the audio thread would, so a set published since the
        // last block is taken here.
        filter.startRamp();
        std::vector<double> t(filter.targetCoefficients(), filter.targetCoefficients() + 7);
        // All zeros means no set has been adopted yet, so there is nothing to match.
        if (t != std::vector<double>(7, 0.0))
        {
            // Whatever was adopted is exactly one of the published sets, never a mixture.
            ASSERT_NE(std::find(family.targets.begin(), family.targets.end(), t), family.targets.end())
                << "block " << block;
            // last starts empty, so the first adopted set counts as a change.
            blocksWithNewTargets += (t != last);
            last = t;
        }
        for (int i = 0; i < 32; ++i)
        {
            double l = std::sin(0.05 * i), r = -l;
            filter.processSampleStereo(&l, &r);
            ASSERT_TRUE(std::isfinite(l) && std::isfinite(r));
        }
    }
    // Release pairs with the acquire load in each control loop; the joins come after it, so both
    // threads see stop and exit.
    stop.store(true, std::memory_order_release);
    c1.join();
    c2.join();
    EXPECT_GE(blocksWithNewTargets, 20);
}

TEST(AnalogPrototypeThreadsTest, ImmediateFilterAdoptsOnlyWholeSets)
{
    std::vector<std::array<double, 3>> den2, num2;
    std::vector<std::array<double, 5>> expected;
    for (int k = 0; k < kSets; ++k)
    {
        // Second-order prototypes, with three coefficients each; the reference filter adopts the
        // set when it processes one zero sample, and five current coefficients are copied.
        den2.push_back({1.0, 2.0e-4 * (k + 1), 1.0e-8 * (k + 1)});
        num2.push_back({0.05 * (k + 1), 1.0e-4, 0.0});
        SZBase2s ref;
        ref.setSampleRate(48000.0f);
        ref.setAnalogCoefficients(den2[k].data(), num2[k].data());
        double x = 0.0;
        ref.processSampleMono(&x);
        std::array<double, 5> c{};
        std::copy(ref.currentCoefficients(), ref.currentCoefficients() + 5, c.begin());
        expected.push_back(c);
    }
    SZBase2s filter;
    filter.setSampleRate(48000.0f);
    std::atomic<bool> stop{false};
    std::thread control(
        [&]
        {
            // Steps k by 5 mod 16 (0, 5, 10, 15, 4, …), which reaches all 16 sets before
            // repeating.
            for (int k = 0; !stop.load(std::memory_order_acquire); k = (k + 5) % kSets)
                filter.setAnalogCoefficients(den2[k].data(), num2[k].data());
        });
    for (int i = 0; i < 200000; ++i)
    {
        double x = 0.25;
        filter.processSampleMono(&x);
        std::array<double, 5> c{};
        std::copy(filter.currentCoefficients(), filter.currentCoefficients() + 5, c.begin());
        if (c != std::array<double, 5>{})
        {
            ASSERT_NE(std::find(expected.begin(), expected.end(), c), expected.end()) << i;
        }
    }
    stop.store(true, std::memory_order_release);
    control.join();
}

// Several producers, one consumer: every value taken is whole, and each producer's values arrive
// in the order it published them (an older one never overtakes a newer one).
TEST(LatestValueExchangeTest, ManyProducersOneConsumer)
{
    // Every copy holds sequence·31+producer, e.g. producer 2 at sequence 5 fills all six with 157,
    // so a value torn between two publishes shows copies that disagree.
    struct Value
    {
        int producer = -1;
        long sequence = 0;
        long copies[6] = {};
    };
    LatestValueExchange<Value> exchange;
    constexpr int kProducers = 4;
    constexpr long kPerProducer = 20000;
    // Producers still publishing; the consumer loop ends only once this is zero and hasFresh
    // reports nothing left, so a final value published just before the last decrement is still
    // drained.
    std::atomic<int> running{kProducers};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back(
            [&, p]
            {
                for (long s = 1; s <= kPerProducer; ++s)
                    exchange.publish(
                        [&](Value& v)
                        {
                            v.producer = p;
                            v.sequence = s;
                            for (long& c : v.copies)
                                c = s * 31 + p;
                        });
                running.fetch_sub(1, std::memory_order_acq_rel);
            });
    long lastSeen[kProducers] = {};
    long taken = 0;
    while (running.load(std::memory_order_acquire) > 0 || exchange.hasFresh())
    {
        const Value* v = exchange.take();
        // Null means nothing new since the last take; keep polling.
        if (v == nullptr)
            continue;
        ++taken;
        ASSERT_GE(v->producer, 0);
        for (long c : v->copies)
            ASSERT_EQ(c, v->sequence * 31 + v->producer);
        // Strictly greater, so a producer's older value arriving after a newer one, or the same
        // value taken twice, fails.
        ASSERT_GT(v->sequence, lastSeen[v->producer]);
        lastSeen[v->producer] = v->sequence;
    }
    for (auto& t : producers)
        t.join();
    EXPECT_GT(taken, 0);
    // The very last value published by each producer was either taken or overwritten by a newer
    // one; at least one producer's final value is the last thing taken.
    EXPECT_TRUE(
        std::any_of(std::begin(lastSeen), std::end(lastSeen), [](long s) { return s == kPerProducer; }));
}
