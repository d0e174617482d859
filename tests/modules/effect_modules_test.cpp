// test-labels: tsan
// What every effect module with a bypass crossfade shares: the switch parameter drives the fade, Off
// is untouched, long blocks are processed in pieces without allocating, and parameters may change on
// another thread while blocks run.
#include "modules/NewAmpLimiter.h"
#include "modules/NoiseGate.h"
#include "modules/OutputFilter.h"
#include "support/alloc_counter.h"
#include "support/noise_signal.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
// Typed fixture; each test runs once for every class in Modules.
template <typename Module> class EffectModuleTest : public ::testing::Test
{
  protected:
    std::unique_ptr<Module> makePrepared(bool on, float rate = 48000.0f, int blockSize = 256)
    {
        auto m = std::make_unique<Module>();
        m->setSampleRate(rate);
        m->prepare(blockSize, true);
        // Every parameter gets its default, then parameter 0, the switch, is set on or off. reset
        // and reapplyParameters follow so the crossfade starts settled in that state, as the first
        // test asserts right away.
        for (int i = 0; i < Module::NumParameters; ++i)
            m->setParameter(i, m->getDefaultParameterValue(i));
        m->setParameter(0, on ? 1.0f : 0.0f);
        m->reset();
        m->reapplyParameters();
        return m;
    }

    static std::vector<float> noise(int n, unsigned seed, float amplitude = 0.8f)
    {
        return gt::test::uniformNoise(static_cast<size_t>(n), seed, amplitude);
    }

    // Keeps JUCE initialised for the fixture's lifetime.
    juce::ScopedJuceInitialiser_GUI juce_;
};

using Modules = ::testing::Types<NoiseGate, OutputFilter, NewAmpLimiter>;
TYPED_TEST_SUITE(EffectModuleTest, Modules);
} // namespace

TYPED_TEST(EffectModuleTest, SwitchParameterFadesOutThenPassesUntouched)
{
    auto m = this->makePrepared(true);
    ASSERT_EQ(m->getCrossfade().getState(), BypassCrossfade::On);
    // setParameter alone only records the value; the state stays On until parameterChanged.
    m->setParameter(0, 0.0f);
    auto l = this->noise(256, 1), r = this->noise(256, 2);
    m->processStereo(l.data(), r.data(), 256);
    EXPECT_EQ(m->getCrossfade().getState(), BypassCrossfade::On) << "recorded but not switched";

    m->parameterChanged(0);
    // Nine blocks of 256 samples (done runs from 0 to 2048 inclusive), 2304 samples, enough for
    // the fade-out to finish.
    for (int done = 0; done <= 2048; done += 256)
        m->processStereo(l.data(), r.data(), 256);
    ASSERT_EQ(m->getCrossfade().getState(), BypassCrossfade::Off);

    auto l0 = this->noise(256, 3), r0 = this->noise(256, 4);
    l = l0;
    r = r0;
    m->processStereo(l.data(), r.data(), 256);
    // Mono processing on r after the stereo call: both paths must leave the input bit-identical
    // while Off.
    m->processMono(r.data(), 256);
    EXPECT_EQ(std::memcmp(l.data(), l0.data(), 256 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(r.data(), r0.data(), 256 * sizeof(float)), 0);

    m->setParameter(0, 1.0f);
    // Here update, not parameterChanged, carries the switch back on, and one 16-sample block is
    // enough to show the fade has started.
    m->update();
    m->processStereo(l.data(), r.data(), 16);
    EXPECT_EQ(m->getCrossfade().getState(), BypassCrossfade::FadingIn);
}

// A block three times the prepared size, during a fade, equals the same signal run in prepared-size
// blocks by a twin module, and allocates nothing.
TYPED_TEST(EffectModuleTest, LongBlocksAreProcessedInPiecesWithoutAllocating)
{
    for (const bool stereo : {true, false})
    {
        SCOPED_TRACE(stereo ? "stereo" : "mono");
        auto a = this->makePrepared(false);
        auto b = this->makePrepared(false);
        for (auto* m : {a.get(), b.get()})
        {
            // Both twins start Off and are switched on, so the whole 768-sample block runs during
            // the fade-in.
            m->setParameter(0, 1.0f);
            m->parameterChanged(0);
        }
        const int n = 768;
        auto l = this->noise(n, 5), r = this->noise(n, 6);
        auto l2 = l, r2 = r;
        {
            gt::test::AllocationCounter allocations;
            if (stereo)
                a->processStereo(l.data(), r.data(), n);
            else
                a->processMono(l.data(), n);
            // Only the single long call is counted.
            EXPECT_EQ(allocations.count(), 0u);
        }
        for (int off = 0; off < n; off += 256)
            if (stereo)
                b->processStereo(l2.data() + off, r2.data() + off, 256);
            else
                b->processMono(l2.data() + off, 256);
        EXPECT_EQ(std::memcmp(l.data(), l2.data(), n * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(r.data(), r2.data(), n * sizeof(float)), 0);
        // The prepared size is unchanged: the long block did not re-prepare the module.
        EXPECT_EQ(a->getBlockSize(), 256);
    }
}

// Parameter changes with their follow-ups on one thread while another processes blocks (run under
// ThreadSanitizer); the output stays finite.
TYPED_TEST(EffectModuleTest, ParametersChangeWhileBlocksRun)
{
    auto m = this->makePrepared(true);
    std::atomic<bool> done{false};
    std::atomic<bool> finite{true};
    std::thread audio(
        [&]
        {
            auto l = this->noise(128, 7), r = this->noise(128, 8);
            // Acquire pairs with the release store below, ending the loop once the writer is done.
            while (!done.load(std::memory_order_acquire))
            {
                // Fresh copies of the same noise each round, so output never feeds back as input.
                auto bl = l, br = r;
                m->processStereo(bl.data(), br.data(), 128);
                m->processMono(bl.data(), 128);
                for (int i = 0; i < 128; ++i)
                    if (!std::isfinite(bl[i]) || !std::isfinite(br[i]))
                        finite.store(false);
            }
        });
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    for (int i = 0; i < 3000; ++i)
    {
        // Cycles through every parameter index in turn.
        const int index = i % TypeParam::NumParameters;
        m->setParameter(index, d(rng));
        m->parameterChanged(index);
        // update runs every 100 changes, alongside the per-change parameterChanged calls.
        if (i % 100 == 0)
            m->update();
    }
    done.store(true, std::memory_order_release);
    audio.join();
    EXPECT_TRUE(finite.load());
}
