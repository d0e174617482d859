// test-labels: tsan serial
// Switching the channel or the program while a steady tone plays: the output fades out before the
// change and in after it, so no switch makes a step and the silence between is no longer than the
// fades. The audio runs on a thread of its own, as a device's does.
#include "processor/SwitchFade.h"
#include "processor_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace
{
using gt::test::setChoice;
using gt::test::setParam;
namespace param = gt::param;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

// Returns once the audio thread, which counts its blocks in `blocks` and notifies, has played `count`
// more of them.
void waitForMoreBlocks(std::atomic<int>& blocks, int count)
{
    const int target = blocks.load() + count;
    for (int now = blocks.load(); now < target; now = blocks.load())
        blocks.wait(now);
}

// A steady 110 Hz sawtooth, 0.5 peak, continued from block to block.
struct Sawtooth
{
    double phase = 0.0;
    void fill(juce::AudioBuffer<float>& b)
    {
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const float x = static_cast<float>(phase * 2.0 - 1.0) * 0.5f;
            for (int ch = 0; ch < b.getNumChannels(); ++ch)
                b.setSample(ch, i, x);
            phase += 110.0 / kRate;
            if (phase >= 1.0)
                phase -= 1.0;
        }
    }
};

struct Measures
{
    float largestStep = 0.0f;
    int longestZeroRun = 0;
};

Measures measure(const std::vector<float>& left, const std::vector<float>& right, size_t from, size_t to)
{
    Measures m;
    int run = 0;
    for (size_t i = from; i < to; ++i)
    {
        if (i > from)
            m.largestStep =
                std::max({m.largestStep, std::abs(left[i] - left[i - 1]), std::abs(right[i] - right[i - 1])});
        run = left[i] == 0.0f && right[i] == 0.0f ? run + 1 : 0;
        m.longestZeroRun = std::max(m.longestZeroRun, run);
    }
    return m;
}

class SwitchFadeTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        p_.setPlayConfigDetails(2, 2, kRate, kBlock);
        p_.prepareToPlay(kRate, kBlock);
        // Channel B and program 1 sound unlike channel A of program 0.
        p_.switchChannel(1);
        setChoice(p_, param::ampType, 2);
        setParam(p_, param::ampGain, 0.9f);
        setParam(p_, param::outputVolume, 0.3f);
        p_.switchChannel(0);
        p_.setCurrentProgram(1);
        setChoice(p_, param::ampType, 0);
        setParam(p_, param::ampGain, 0.2f);
        setParam(p_, param::outputVolume, 0.6f);
        p_.setCurrentProgram(0);
        left_.reserve(1 << 20);
        right_.reserve(1 << 20);
    }

    // One block on the calling thread, as a device's callback runs it: a suspended processor's block
    // is not played (the device's period is longer than the change).
    bool playBlock()
    {
        juce::AudioBuffer<float> b(2, kBlock);
        Sawtooth next = saw_;
        next.fill(b);
        {
            const juce::ScopedLock lock(p_.getCallbackLock());
            if (p_.isSuspended())
                return false;
            p_.processBlock(b, midi_);
        }
        saw_ = next;
        for (int i = 0; i < kBlock; ++i)
        {
            left_.push_back(b.getSample(0, i));
            right_.push_back(b.getSample(1, i));
        }
        return true;
    }

    // The largest sample-to-sample step of the steady sound of each setting the tests switch
    // between (both channels, both programs), played from the calling thread with no other thread
    // about.
    float ownLargestStep()
    {
        const std::vector<std::function<void()>> settings = {
            [&] { p_.switchChannel(0); }, [&] { p_.switchChannel(1); }, [&] { p_.setCurrentProgram(1); },
            [&] { p_.setCurrentProgram(0); }};
        float largest = 0.0f;
        for (const auto& choose : settings)
        {
            choose();
            const size_t start = left_.size();
            for (int block = 0; block < static_cast<int>(kRate) / kBlock; ++block)
                playBlock();
            const size_t settled = start + (left_.size() - start) / 2;
            largest = std::max(largest, measure(left_, right_, settled, left_.size()).largestStep);
        }
        left_.clear();
        right_.clear();
        return largest;
    }

    juce::ScopedJuceInitialiser_GUI juce_;
    GlimmerhausenTessarynAudioProcessor p_;
    juce::MidiBuffer midi_;
    Sawtooth saw_;
    std::vector<float> left_, right_;
};

TEST_F(SwitchFadeTest, ChannelAndProgramSwitchesMakeNoStep)
{
    const float ownStep = ownLargestStep();
    ASSERT_GT(ownStep, 0.0f);
    p_.switchChannel(0);
    for (int block = 0; block < 40; ++block)
        playBlock();
    const size_t start = left_.size();

    // The device plays on while this thread (the message thread) switches; after a block that ends
    // silent during a switch its next period comes once the switch is done.
    std::atomic<int> blocks{0}, started{0}, finished{0};
    std::atomic<bool> stop{false};
    std::thread device(
        [&]
        {
            while (!stop.load())
            {
                if (!playBlock())
                {
                    std::this_thread::yield();
                    continue;
                }
                blocks.fetch_add(1);
                blocks.notify_all();
                const int wanted = started.load();
                if (wanted != finished.load() && left_.back() == 0.0f && right_.back() == 0.0f)
                    for (int done = finished.load(); done < wanted; done = finished.load())
                        finished.wait(done);
            }
        });
    auto playFor = [&](int count) { waitForMoreBlocks(blocks, count); };
    const std::vector<std::function<void()>> switches = {
        [&] { p_.switchChannel(1); },     [&] { p_.switchChannel(0); },     [&] { p_.setCurrentProgram(1); },
        [&] { p_.switchChannel(1); },     [&] { p_.setCurrentProgram(0); }, [&] { p_.switchChannel(0); },
        [&] { p_.setCurrentProgram(1); }, [&] { p_.setCurrentProgram(0); }};
    for (const auto& change : switches)
    {
        playFor(40);
        started.fetch_add(1);
        change();
        finished.fetch_add(1);
        finished.notify_all();
    }
    playFor(40);
    stop.store(true);
    device.join();

    const Measures m = measure(left_, right_, start, left_.size());
    const int fade = static_cast<int>(std::lround(kRate * 0.003));
    // The fade's own slope (the level over the fade's length) may add a little where it meets the
    // tone's steepest edge; a cut makes steps several times the tone's own.
    EXPECT_LE(m.largestStep, ownStep * 1.1f) << "own largest step " << ownStep;
    EXPECT_LE(m.longestZeroRun, fade);
}

// A device whose blocks come late: a loaded machine, a large or irregular period, a host that
// processes in bursts. The output still fades out before each switch and in after it, however long
// the device takes to reach the silence, and each switch is applied. The device's clock releases
// its blocks (one, or a burst of several back to back) at seeded random intervals; the blocks are
// played on the device's thread as they are released.
struct LateDevice
{
    const char* name;
    int burst;    // blocks released at once
    int minGapMs; // between releases
    int maxGapMs;
};

TEST_F(SwitchFadeTest, SwitchesFadeAndApplyWhenTheDeviceIsLate)
{
    const float ownStep = ownLargestStep();
    ASSERT_GT(ownStep, 0.0f);

    const LateDevice cases[] = {
        {"blocks 30 to 60 ms apart", 1, 30, 60},
        {"bursts of four blocks, 70 to 90 ms apart", 4, 70, 90},
        {"blocks further apart than the message thread waits", 1, 130, 150},
    };
    std::mt19937 random(20261215);
    for (const auto& device : cases)
    {
        SCOPED_TRACE(device.name);
        p_.setCurrentProgram(0);
        p_.switchChannel(0);
        for (int block = 0; block < 40; ++block)
            playBlock();
        const size_t start = left_.size();

        std::atomic<int> released{0}, blocks{0};
        std::atomic<bool> stop{false};
        std::mutex clockLock;
        std::condition_variable clockStop;
        std::uniform_int_distribution<int> gapMs(device.minGapMs, device.maxGapMs);
        std::vector<int> gaps(400);
        for (int& gap : gaps)
            gap = gapMs(random);
        std::thread clock(
            [&]
            {
                std::unique_lock<std::mutex> lock(clockLock);
                for (size_t i = 0; !stop.load(); i = (i + 1) % gaps.size())
                {
                    released.fetch_add(device.burst);
                    released.notify_all();
                    clockStop.wait_for(lock, std::chrono::milliseconds(gaps[i]), [&] { return stop.load(); });
                }
            });
        std::thread audio(
            [&]
            {
                for (int played = 0;; ++played)
                {
                    for (int r = released.load(); r <= played && !stop.load(); r = released.load())
                        released.wait(r);
                    if (stop.load())
                        return;
                    playBlock();
                    blocks.fetch_add(1);
                    blocks.notify_all();
                }
            });
        auto playFor = [&](int count) { waitForMoreBlocks(blocks, count); };
        // Ends on channel B of program 0, the one with amplifier 2.
        const std::vector<std::function<void()>> switches = {
            [&] { p_.switchChannel(1); }, [&] { p_.switchChannel(0); },     [&] { p_.setCurrentProgram(1); },
            [&] { p_.switchChannel(1); }, [&] { p_.setCurrentProgram(0); }, [&] { p_.switchChannel(1); }};
        for (const auto& change : switches)
        {
            playFor(device.burst + 1);
            change();
        }
        p_.waitForDeferredFollowUps();
        playFor(device.burst + 2);
        {
            const std::lock_guard<std::mutex> lock(clockLock);
            stop.store(true);
        }
        clockStop.notify_all();
        released.fetch_add(1);
        released.notify_all();
        clock.join();
        audio.join();

        const Measures m = measure(left_, right_, start, left_.size());
        EXPECT_LE(m.largestStep, ownStep * 1.1f) << "own largest step " << ownStep;
        EXPECT_EQ(p_.getCurrentProgram(), 0);
        EXPECT_EQ(p_.programState(0).activeChannel.load(), 1);
        EXPECT_EQ(p_.getTargetAmp(), 2);
        left_.clear();
        right_.clear();
    }
}

// The fade as a change committed at a block start on the audio thread sees it: hold, play until the
// output is silent at a block start, commit, release and begin the block again. On a steady level
// the output falls and rises in straight lines of the fade's length, with one silent sample between.
TEST(SwitchFade, ChangeCommittedAtABlockStartFadesOutBeforeAndInAfter)
{
    gt::SwitchFade fade;
    fade.prepare(kRate, 48);
    const int length = fade.length();
    ASSERT_EQ(length, 144); // 3 ms
    float level = 0.5f;     // what the change commits
    std::vector<float> out;
    auto block = [&]
    {
        std::vector<float> x(48, level);
        float* channels[] = {x.data()};
        fade.apply(channels, 1, 48);
        out.insert(out.end(), x.begin(), x.end());
    };
    for (int i = 0; i < 3; ++i)
    {
        fade.beginBlock();
        block();
    }
    fade.hold();
    int waited = 0;
    for (fade.beginBlock(); !fade.isSilent(); fade.beginBlock())
    {
        block();
        ++waited;
    }
    EXPECT_EQ(waited, length / 48); // the fade ends with a block
    const size_t silentAt = out.size() - 1;
    level = -0.9f;
    fade.release();
    fade.beginBlock();
    for (int i = 0; i < 4; ++i, fade.beginBlock())
        block();

    EXPECT_EQ(out[silentAt], 0.0f);
    EXPECT_EQ(out[silentAt - static_cast<size_t>(length)], 0.5f); // the fade out starts here
    for (size_t i = 1; i < out.size(); ++i)
    {
        const float slope = (i <= silentAt ? 0.5f : 0.9f) / static_cast<float>(length);
        ASSERT_LE(std::abs(out[i] - out[i - 1]), slope * 1.001f) << i;
        ASSERT_TRUE(out[i] != 0.0f || i == silentAt) << i;
    }
    EXPECT_EQ(out[silentAt + static_cast<size_t>(length)], -0.9f); // the fade in ends here
    EXPECT_EQ(out.back(), -0.9f);
}
} // namespace
