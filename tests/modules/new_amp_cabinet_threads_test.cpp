// test-labels: tsan
// Rebuilds requested from two threads (the microphone pad on the message thread, automation on the
// audio thread) while a third thread processes blocks.
#include "modules/NewAmpCabinet.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
using Cab = NewAmpCabinet;
constexpr int kBlock = 64;
constexpr int kProbe = 4096; // the response length used at 48 kHz

// Which of +ref and -ref (times the output scale) a stretch of output is, or 0 for neither.
int signOf(const float* out, const float* ref, int from, int to)
{
    float peak = 0.0f, errPlus = 0.0f, errMinus = 0.0f;
    for (int i = from; i < to; ++i)
    {
        const float want = Cab::kOutputScale * ref[i];
        peak = std::max(peak, std::fabs(want));
        errPlus = std::max(errPlus, std::fabs(out[i] - want));
        errMinus = std::max(errMinus, std::fabs(out[i] + want));
    }
    const float tolerance = 1e-6f + 1e-4f * peak;
    if (errPlus <= tolerance)
        return 1;
    if (errMinus <= tolerance)
        return -1;
    return 0;
}

TEST(CabinetThreads, RebuildsFromTwoThreadsNeverTearTheResponse)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Cab cab(Cab::RebuildMode::background);
    cab.setSampleRate(48000.0f);
    cab.prepare(kBlock, true);
    cab.setParameter(Cab::kStereoOn, 1.0f);
    cab.setParameter(Cab::kCabOnB, 0.0f);
    cab.setParameter(Cab::kCabTypeA, 0.25f);
    cab.setParameter(Cab::kMicPanningA, 0.3f);
    cab.setParameter(Cab::kMicVolumeA, 1.0f);
    cab.reset();
    cab.reapplyParameters();
    cab.waitForPendingRebuilds();
    // The two responses the threads ask for are +ref and -ref (phase off and on).
    const std::vector<float> refL(cab.responseLeft(), cab.responseLeft() + Cab::kResponseLength);
    const std::vector<float> refR(cab.responseRight(), cab.responseRight() + Cab::kResponseLength);

    // One probe: an impulse followed by silence, processed in blocks. Its output is the response in
    // use, except that the three parts (head, short and long convolver) each take the response of the
    // block in which they pick it up (a commit between them is a legitimate change of response).
    // A torn commit would show as a part that is neither +ref nor -ref, or as left and right parts
    // from different responses.
    std::vector<float> l(kProbe), r(kProbe);
    auto probe = [&](int* signs)
    {
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
        l[0] = r[0] = 1.0f;
        for (int off = 0; off < kProbe; off += kBlock)
            cab.processStereo(l.data() + off, r.data() + off, kBlock);
        const int edges[] = {0, 64, 512, kProbe};
        for (int part = 0; part < 3; ++part)
        {
            const int sl = signOf(l.data(), refL.data(), edges[part], edges[part + 1]);
            const int sr = signOf(r.data(), refR.data(), edges[part], edges[part + 1]);
            signs[part] = sl == sr ? sl : 0;
        }
    };

    // The first response goes into use before the threads start (until a first commit the module
    // is silent, which is no torn response).
    {
        int signs[3];
        probe(signs);
        ASSERT_EQ(signs[0], 1);
        ASSERT_EQ(signs[1], 1);
        ASSERT_EQ(signs[2], 1);
    }

    std::atomic<bool> done{false};
    auto requester = [&](float phase)
    {
        while (!done.load())
        {
            cab.setParameter(Cab::kMicPhaseOnA, phase);
            cab.parameterChanged(Cab::kMicPhaseOnA);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    };
    std::thread messageThread(requester, 1.0f);
    std::thread automationThread(requester, 0.0f);

    int torn = 0, changes = 0, probes = 0;
    std::thread audioThread(
        [&]
        {
            int previous = 1;
            // Run until the response has changed several times (bounded, in case the machine is slow).
            while (probes < 3000 && changes < 8)
            {
                int signs[3];
                probe(signs);
                ++probes;
                for (int s : signs)
                {
                    if (s == 0)
                        ++torn;
                    else if (s != previous)
                        ++changes;
                    if (s != 0)
                        previous = s;
                }
            }
        });
    audioThread.join();
    done.store(true);
    messageThread.join();
    automationThread.join();

    EXPECT_EQ(torn, 0) << "over " << probes << " probes";
    EXPECT_GT(changes, 0) << "the rebuilt responses never reached the audio path";

    // The last request wins once every pending rebuild is staged.
    cab.setParameter(Cab::kMicPhaseOnA, 1.0f);
    cab.parameterChanged(Cab::kMicPhaseOnA);
    cab.waitForPendingRebuilds();
    int signs[3];
    probe(signs);
    EXPECT_EQ(signs[0], -1);
    EXPECT_EQ(signs[1], -1);
    EXPECT_EQ(signs[2], -1);
}

TEST(CabinetThreads, ResetWaitsForARebuildInFlight)
{
    juce::ScopedJuceInitialiser_GUI juce;
    constexpr float kLastAxis = 0.05f * 19.0f;
    // The response the last setting gives, built on this thread.
    Cab reference(Cab::RebuildMode::synchronous);
    reference.setSampleRate(96000.0f);
    reference.prepare(kBlock, true);
    reference.setParameter(Cab::kMicAxisA, kLastAxis);
    reference.reset();
    reference.reapplyParameters();
    const std::vector<float> expected(reference.responseLeft(),
                                      reference.responseLeft() + Cab::kResponseLength);
    ASSERT_GT(*std::max_element(expected.begin(), expected.end()), 0.0f);

    Cab cab(Cab::RebuildMode::background);
    cab.setSampleRate(96000.0f);
    cab.prepare(kBlock, true);
    for (int i = 0; i < 20; ++i)
    {
        cab.setParameter(Cab::kMicAxisA, 0.05f * static_cast<float>(i));
        cab.parameterChanged(Cab::kMicAxisA);
        cab.reset(); // the host's preparation, with processing stopped
    }
    cab.waitForPendingRebuilds();
    // The last rebuild ran either before the last reset (which cleared it) or after it; a reset
    // that overlapped a rebuild leaves a response that is neither.
    const std::vector<float> actual(cab.responseLeft(), cab.responseLeft() + Cab::kResponseLength);
    const bool cleared = std::all_of(actual.begin(), actual.end(), [](float x) { return x == 0.0f; });
    EXPECT_TRUE(cleared || actual == expected);
}
} // namespace
