// test-labels: tsan
#include "dsp/PartitionedConvolver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

// A loading thread replaces the impulse again and again while the audio thread processes and
// commits whenever a load is complete. Left and right are always loaded together with the same
// response, so any torn hand-over (a commit copying spectra a load is writing) shows as a
// difference between the channels; ThreadSanitizer checks the ordering itself.
TEST(PartitionedConvolverThreadsTest, LoadsOnAnotherThreadNeverTearACommit)
{
    const int p = 7, n = 128, r = 32;
    PartitionedConvolver engine(p, n, r);
    std::atomic<bool> loaderDone{false};
    std::atomic<int> commits{0};

    std::thread loader(
        [&]
        {
            std::mt19937 rng(1);
            std::uniform_real_distribution<float> d(-1.0f, 1.0f);
            std::vector<float> h(static_cast<std::size_t>(p * n / 2));
            for (int round = 0; round < 300; ++round)
            {
                for (auto& v : h)
                    v = d(rng);
                const int committedBefore = commits.load(std::memory_order_acquire);
                engine.loadImpulseStereo(h.data(), h.data(), 0);
                // Every other load waits for its commit, so loads and commits truly interleave even
                // when the scheduler would run the loader in one go; the others race the audio thread.
                while (round % 2 == 0 && commits.load(std::memory_order_acquire) == committedBefore)
                    std::this_thread::yield();
            }
            loaderDone.store(true, std::memory_order_release);
        });

    long long samples = 0;
    bool mismatch = false;
    while (!loaderDone.load(std::memory_order_acquire) || samples < 20000)
    {
        if (engine.commitImpulse())
            commits.fetch_add(1, std::memory_order_release);
        for (int i = 0; i < 64; ++i, ++samples)
        {
            float l = (samples % 7) * 0.1f, rr = l;
            engine.processSampleStereo(&l, &rr);
            mismatch = mismatch || l != rr;
        }
    }
    loader.join();
    EXPECT_FALSE(mismatch);
    EXPECT_GE(commits.load(), 150);
    engine.commitImpulse(); // the last load, if it was still waiting
    EXPECT_FALSE(engine.commitImpulse());
}
