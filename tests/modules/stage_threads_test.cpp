// test-labels: tsan
// One thread runs a stage's blocks while another turns its knobs and updates its networks, as a
// host automating the amplifier does. Run under ThreadSanitizer this shows the knobs and the
// coefficient hand-over are race-free; in every build the last values set must reach the output.
#include "modules/PowerAmpStages.h"
#include "modules/PreAmpStages.h"

#include "stage_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cmath>
#include <thread>
#include <vector>

using namespace stagetest;

namespace
{
void fillSine(std::vector<float>& l, std::vector<float>& r, int block)
{
    for (std::size_t i = 0; i < l.size(); ++i)
    {
        l[i] = static_cast<float>(
            0.3 * std::sin(0.03 * (static_cast<double>(block) * 128.0 + static_cast<double>(i))));
        r[i] = -l[i];
    }
}

// The stage plays blocks on one thread while this one turns the knobs; the last turn comes while
// blocks still run. Afterwards the stage must play as a twin that was only ever set to the last
// values (once both have forgotten their different pasts): every value set reaches the output,
// none is lost or torn in the hand-over. Under ThreadSanitizer any race is reported as well.
template <class Stage, class SetUp, class Turn> void runWhileTurning(SetUp&& setUp, Turn&& turn)
{
    constexpr float kLast = 0.35f;
    auto stage = std::make_unique<Stage>();
    auto twin = std::make_unique<Stage>();
    setUp(*stage);
    setUp(*twin);
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    bool finite = true;
    std::thread audio(
        [&]
        {
            std::vector<float> l(128), r(128);
            int n = 0;
            while (!done.load(std::memory_order_acquire))
            {
                fillSine(l, r, n);
                stage->processStereo(l.data(), r.data(), 128);
                for (float v : l)
                    finite = finite && std::isfinite(v);
                blocks.store(++n, std::memory_order_release);
            }
        });
    for (int i = 0; i < 400 || blocks.load(std::memory_order_acquire) < 50; ++i)
        turn(*stage, static_cast<float>(i % 21) / 20.0f);
    turn(*stage, kLast);
    const int atLastTurn = blocks.load(std::memory_order_acquire);
    while (blocks.load(std::memory_order_acquire) < atLastTurn + 2)
        std::this_thread::yield();
    done.store(true, std::memory_order_release);
    audio.join();
    EXPECT_TRUE(finite);

    turn(*twin, kLast);
    std::vector<float> l(128), r(128), tl(128), tr(128);
    double error = 0.0, level = 0.0;
    for (int n = 0; n < 800; ++n) // about two seconds at 48 kHz
    {
        fillSine(l, r, n);
        tl = l;
        tr = r;
        stage->processStereo(l.data(), r.data(), 128);
        twin->processStereo(tl.data(), tr.data(), 128);
        if (n < 700)
            continue;
        for (std::size_t i = 0; i < l.size(); ++i)
        {
            error = std::max({error, std::fabs(static_cast<double>(l[i] - tl[i])),
                              std::fabs(static_cast<double>(r[i] - tr[i]))});
            level = std::max(level, std::fabs(static_cast<double>(tl[i])));
        }
    }
    EXPECT_GT(level, 1.0e-5);
    EXPECT_LE(error, 1.0e-6 * level);
}
} // namespace

TEST(StageThreadsTest, PreAmpKnobsTurnWhileProcessing)
{
    IdentityTables t;
    runWhileTurning<M900DrivePreAmp>(
        [&](M900DrivePreAmp& s)
        {
            lendPair(s, t, &M900DrivePreAmp::setTube2Ranges, &M900DrivePreAmp::setTube2Tables, 10.0f, 4.0f);
            lendCurve(s, t, &M900DrivePreAmp::setTube1Range, &M900DrivePreAmp::setTube1Table, 140.0f);
            lendCurve(s, t, &M900DrivePreAmp::setDiodeRange, &M900DrivePreAmp::setDiodeTable, 130.0f, 8193);
            lendCurve(s, t, &M900DrivePreAmp::setTube1RangeB, &M900DrivePreAmp::setTube1TableB, 3.0f);
            s.setSampleRate(48000.0f);
            s.setOversamplingIndex(1);
            s.reinitialise();
        },
        [](M900DrivePreAmp& s, float v)
        {
            s.setGain(v);
            s.updateGainStage();
            s.setLow(1.0f - v);
            s.setMid(v);
            s.setHigh(v);
            s.updateToneStack();
            s.setMaster(v);
            s.updateMasterStage();
        });
}

TEST(StageThreadsTest, PowerAmpKnobsTurnWhileProcessing)
{
    IdentityTables t;
    runWhileTurning<M800DrivePowerAmp>(
        [&](M800DrivePowerAmp& s)
        {
            s.setTube1Range(-240.0f, 240.0f, 2049);
            s.setTube1Table(t.curve(-240.0f, 240.0f, 2049).data());
            s.setPushPullRange(-480.0f, 480.0f, 2049);
            s.setPushPullTable(t.curve(-480.0f, 480.0f, 2049).data());
            s.setSampleRate(48000.0f);
            s.setOversamplingIndex(1);
            s.reinitialise();
        },
        [](M800DrivePowerAmp& s, float v)
        {
            s.setPresence(v);
            s.updatePresenceStage();
            s.setSag(v);
            s.setBias(1.0f - v);
        });
}
