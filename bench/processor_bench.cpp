// The whole signal chain of the processor, stereo at 48 kHz in blocks of 256, as a realtime factor:
// the default patch and the heaviest one (8x oversampling, both cabinet slots, an 8192-sample user
// impulse response, gate, output filter and limiter on); and the callback with the effect switched
// off, whose work is little more than the copies between the host's buffer and the chain's own.
#include "processor/PluginProcessor.h"
#include "tests/processor/processor_fixture.h"

#include <benchmark/benchmark.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <utility>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

// A stereo response of 8192 samples: a decaying noise burst.
juce::File writeImpulseResponse()
{
    auto file = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("gt_bench_ir.wav");
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), kRate, 2, 24, {}, 0));
    juce::AudioBuffer<float> ir(2, 8192);
    juce::Random rng(7);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 8192; ++i)
            ir.setSample(ch, i, (rng.nextFloat() * 2.0f - 1.0f) * std::exp(-static_cast<float>(i) / 1500.0f));
    writer->writeFromAudioSampleBuffer(ir, 0, 8192);
    return file;
}

enum class Patch
{
    standard,
    heaviest,
    effectOff
};

void run(benchmark::State& state, Patch patch)
{
    juce::ScopedJuceInitialiser_GUI juce;
    GlimmerhausenTessarynAudioProcessor p;
    if (patch == Patch::effectOff)
        gt::test::setParam(p, gt::param::onBypass, 0.0f);
    if (patch == Patch::heaviest)
    {
        namespace param = gt::param;
        const std::pair<int, float> settings[] = {
            {param::oversampling, 1.0f}, // "8 x"
            {param::cabOnA, 1.0f},         {param::cabOnB, 1.0f},
            {param::stereoCabIrOn, 1.0f},  {param::gateOn, 1.0f},
            {param::outputFilterOn, 1.0f}, {param::outputHighpass, 0.3f},
            {param::outputLowpass, 0.7f},  {param::limiterOn, 1.0f},
            {param::inputChannel, 1.0f}, // stereo
        };
        for (const auto& [index, value] : settings)
            gt::test::setParam(p, index, value);
        p.setTextParameter(0, writeImpulseResponse().getFullPathName());
    }
    p.setPlayConfigDetails(2, 2, kRate, kBlock);
    p.prepareToPlay(kRate, kBlock);
    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;
    double phase = 0.0;
    for (auto _ : state)
    {
        for (int i = 0; i < kBlock; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 110.0 / kRate)
        {
            buffer.setSample(0, i, static_cast<float>(0.5 * std::sin(phase)));
            buffer.setSample(1, i, static_cast<float>(0.4 * std::sin(1.5 * phase)));
        }
        p.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(kBlock) / kRate,
                                                      benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ProcessorDefaultPatch(benchmark::State& state)
{
    run(state, Patch::standard);
}
void BM_ProcessorHeaviestPatch(benchmark::State& state)
{
    run(state, Patch::heaviest);
}
void BM_ProcessorEffectOff(benchmark::State& state)
{
    run(state, Patch::effectOff);
}
BENCHMARK(BM_ProcessorDefaultPatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessorHeaviestPatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessorEffectOff)->Unit(benchmark::kMicrosecond);
} // namespace
