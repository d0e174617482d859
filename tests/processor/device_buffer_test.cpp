// The buffers a host or a device hands the audio callback hold only the input, silence or finished
// output, at every moment of a block: a device that plays its buffers while a block is late (a JACK
// client that missed its cycle) must never play an intermediate stage of the chain (the input times
// the pre-amplifier's gain). A module observer reads the host's buffer each time a module has run.
#include "processor_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
using gt::test::setChoice;
using gt::test::setParam;
namespace param = gt::param;

constexpr double kRate = 48000.0;

// Copies the host's buffer each time a module has processed part of a block (on the audio thread).
class MidBlockReader final : public gt::ModuleCallObserver
{
  public:
    MidBlockReader(const juce::AudioBuffer<float>& buffer, int maxReads)
        : buffer_(buffer),
          reads_(static_cast<size_t>(maxReads),
                 std::vector<float>(static_cast<size_t>(buffer.getNumChannels() * buffer.getNumSamples())))
    {
    }
    void setParameterCalled(ModuleModel&, int, float) override {}
    void parameterChangedCalled(ModuleModel&, int) override {}
    void moduleProcessed(ModuleModel&) override
    {
        if (count_ >= reads_.size())
            return;
        const int n = buffer_.getNumSamples();
        for (int ch = 0; ch < buffer_.getNumChannels(); ++ch)
            std::copy_n(buffer_.getReadPointer(ch), n, reads_[count_].begin() + ch * n);
        ++count_;
    }
    void clear() { count_ = 0; }
    size_t count() const { return count_; }
    const std::vector<float>& read(size_t k) const { return reads_[k]; }

  private:
    const juce::AudioBuffer<float>& buffer_;
    std::vector<std::vector<float>> reads_;
    size_t count_ = 0;
};

struct DeviceBufferCase
{
    const char* name;
    int ins, outs;
    int prepared, block; // the prepared block size and the one the host hands over (longer: chunks)
    int inputSelection;  // 0 left, 2 the mean of both (computed before the gate)
    int oversampling;    // choice index
};

class DeviceBuffer : public ::testing::TestWithParam<DeviceBufferCase>
{
};

TEST_P(DeviceBuffer, HoldsOnlyInputSilenceOrFinishedOutputWhileABlockRuns)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const DeviceBufferCase c = GetParam();
    GlimmerhausenTessarynAudioProcessor p;
    setChoice(p, param::inputChannel, c.inputSelection);
    setChoice(p, param::oversampling, c.oversampling);
    setParam(p, param::ampGain, 0.9f);
    p.setPlayConfigDetails(c.ins, c.outs, kRate, c.prepared);
    p.prepareToPlay(kRate, c.prepared);

    const int channels = std::max(c.ins, c.outs);
    juce::AudioBuffer<float> buffer(channels, c.block);
    juce::AudioBuffer<float> input(channels, c.block);
    juce::MidiBuffer midi;
    MidBlockReader reader(buffer, 64);
    p.setModuleCallObserver(&reader);

    double phase = 0.0;
    size_t reads = 0;
    int wrong = 0;
    for (int b = 0; b < 12; ++b)
    {
        for (int i = 0; i < c.block; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 196.0 / kRate)
            for (int ch = 0; ch < channels; ++ch)
                input.setSample(ch, i,
                                ch < c.ins ? static_cast<float>((0.3 - 0.1 * ch) * std::sin(phase)) : 0.0f);
        buffer.makeCopyOf(input, true);
        reader.clear();
        p.processBlock(buffer, midi);
        reads += reader.count();
        for (size_t k = 0; k < reader.count(); ++k)
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < c.block; ++i)
                {
                    const float seen = reader.read(k)[static_cast<size_t>(ch * c.block + i)];
                    const float in = input.getSample(ch, i);
                    const float out = buffer.getSample(ch, i);
                    if (seen != in && seen != out && seen != 0.0f)
                    {
                        if (++wrong <= 5)
                            std::printf(
                                "block %d, read %zu, channel %d, sample %d: %g (input %g, output %g)\n", b, k,
                                ch, i, static_cast<double>(seen), static_cast<double>(in),
                                static_cast<double>(out));
                    }
                }
    }
    p.setModuleCallObserver(nullptr);
    EXPECT_GT(reads, 0u) << "no module ran";
    EXPECT_EQ(wrong, 0) << "samples of an intermediate stage stood in the host's buffer";
}

std::string deviceBufferCaseName(const ::testing::TestParamInfo<DeviceBufferCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Callback, DeviceBuffer,
                         ::testing::Values(DeviceBufferCase{"Stereo", 2, 2, 256, 256, 0, 0},
                                           DeviceBufferCase{"StereoAt8x", 2, 2, 256, 256, 0, 3},
                                           DeviceBufferCase{"StereoMeanOfInputs", 2, 2, 256, 256, 2, 0},
                                           DeviceBufferCase{"StereoInputs", 2, 2, 256, 256, 3, 0},
                                           DeviceBufferCase{"BlockLongerThanPrepared", 2, 2, 256, 640, 0, 0},
                                           DeviceBufferCase{"MonoToStereo", 1, 2, 256, 256, 0, 0},
                                           DeviceBufferCase{"Mono", 1, 1, 128, 128, 0, 0}),
                         deviceBufferCaseName);
} // namespace
