#include "dsp/ModuleModel.h"
#include "dsp/ScratchBuffer.h"
#include "support/alloc_counter.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <array>
#include <thread>
#include <vector>

namespace
{
// A minimal module: processMono adds 1, processStereo adds 1 left and 2 right, through a scratch
// buffer so chunking and capacity are exercised.
class AddModule final : public ModuleModel
{
  public:
    AddModule()
    {
        setParameterArray(values_.data(), static_cast<int>(values_.size()));
        for (int i = 0; i < 2; ++i)
            AddModule::setParameter(i, AddModule::getDefaultParameterValue(i));
    }
    void processMono(float* x, int n) override
    {
        forEachChunk(n,
                     [&](int off, int len)
                     {
                         for (int i = 0; i < len; ++i)
                             scratch_.data()[i] = x[off + i] + 1.0f;
                         for (int i = 0; i < len; ++i)
                             x[off + i] = scratch_.data()[i];
                         ++chunks;
                     });
    }
    void processStereo(float* l, float* r, int n) override
    {
        for (int i = 0; i < n; ++i)
        {
            l[i] += 1.0f;
            r[i] += 2.0f;
        }
    }
    void setParameter(int i, float v) override { storeParameter(i, v); }
    void parameterChanged(int) override {}
    float getDefaultParameterValue(int i) override { return i == 1 ? 0.25f : 0.0f; }
    const char* getParameterName(int) override { return ""; }
    void prepare(int blockSize, bool reallocate) override
    {
        setBlockSizeValue(blockSize);
        allocateBuffers(blockSize, reallocate);
    }
    void allocateBuffers(int n, bool reallocate) override { scratch_.allocate(n, reallocate); }
    void reapplyParameters() override {}

    ScratchBuffer scratch_;
    int chunks = 0;

  private:
    std::array<std::atomic<float>, 2> values_{};
};

// No JUCE message manager here: a module is plain signal processing and needs none.
class ModuleBaseTest : public ::testing::Test
{
};

class Bare final : public DspBase
{
  public:
    std::vector<int> calls;
    void clearState() override { calls.push_back(1); }
    void initialise() override { calls.push_back(2); }
};
} // namespace

TEST_F(ModuleBaseTest, DefaultsAndNames)
{
    AddModule m;
    EXPECT_STREQ(m.getModuleName(), "ModuleModel");
    EXPECT_EQ(m.getSampleRate(), 44100.0f);
    EXPECT_EQ(m.getNumChannels(), 1);
    EXPECT_EQ(m.getNumOutputChannels(), 1);
    EXPECT_EQ(m.getParameter(1), 0.25f);
    // Indices outside the array are refused.
    EXPECT_EQ(m.getParameter(-1), 0.0f);
    EXPECT_EQ(m.getParameter(2), 0.0f);

    Bare b;
    EXPECT_STREQ(b.getModuleName(), "");
    b.reset();
    EXPECT_EQ(b.calls, (std::vector<int>{1, 2}));
}

TEST_F(ModuleBaseTest, ProcessBuffersRoutesByChannelCount)
{
    struct Case
    {
        int channels;
        float left, right;
    };
    for (const Case c : {Case{1, 1.0f, 1.0f}, Case{2, 1.0f, 7.0f}, Case{3, 0.0f, 0.0f}})
    {
        AddModule m;
        m.prepare(8, true);
        m.setNumChannels(c.channels);
        std::vector<float> l(8, 0.0f), r(8, 5.0f);
        if (c.channels == 3)
            r.assign(8, 0.0f);
        m.processBuffers(l.data(), r.data(), 8);
        for (int i = 0; i < 8; ++i)
        {
            EXPECT_EQ(l[i], c.left) << "channels " << c.channels;
            EXPECT_EQ(r[i], c.right) << "channels " << c.channels;
        }
    }
}

TEST_F(ModuleBaseTest, LongerBlockIsChunkedWithoutAllocation)
{
    AddModule m;
    m.prepare(16, true);
    std::vector<float> x(100, 0.0f);
    gt::test::AllocationCounter counter;
    m.processMono(x.data(), 100);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(m.chunks, 7); // 6 x 16 + 4
    for (float v : x)
        EXPECT_EQ(v, 1.0f);
    // Preparing for a longer block grows the buffers and the block size.
    m.prepare(128, false);
    EXPECT_EQ(m.getBlockSize(), 128);
    EXPECT_GE(m.scratch_.capacity(), 128);
}

// A module is made, run and destroyed on a thread of its own while no JUCE message manager exists
// (a tool, a test or a worker thread may hold one before or without JUCE's initialisation).
TEST_F(ModuleBaseTest, LivesWithoutAMessageManager)
{
    ASSERT_EQ(juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    std::vector<float> l(32, 0.0f), r(32, 0.0f);
    std::thread worker(
        [&]
        {
            AddModule m;
            m.prepare(16, true);
            m.setNumChannels(2);
            m.processBuffers(l.data(), r.data(), 32);
        });
    worker.join();
    EXPECT_EQ(juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    EXPECT_EQ(l.front(), 1.0f);
    EXPECT_EQ(r.back(), 2.0f);
}

TEST(ScratchBufferTest, NeverWritesPastCapacity)
{
    ScratchBuffer b;
    b.allocate(4, false); // first request allocates even without reallocate
    EXPECT_EQ(b.capacity(), 4);
    b.data()[3] = 7.0f;
    b.allocate(2, false); // smaller: keeps the allocation, zeroes the prefix only
    EXPECT_EQ(b.capacity(), 4);
    EXPECT_EQ(b.data()[3], 7.0f);
    b.allocate(64, false); // larger than the capacity: must grow instead of overrunning
    EXPECT_EQ(b.capacity(), 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(b.data()[i], 0.0f);
}
