// The three amplifier models, each channel, stereo at 48 kHz, oversampling 1x/2x/4x/8x: realtime
// factor (audio seconds per CPU second) of the On state's block processing.
#include "modules/AmpModels.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

namespace
{
// Rate given to every model and used for the test tone and the realtime_x counter.
constexpr float kRate = 48000.0f;
constexpr int kBlock = 256;

// Timing starts only after the model is set up with every parameter at its default, then channel
// and oversampling from the arguments, and run through 200 warm-up blocks.
template <class Model> void BM_AmpModel(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    auto model = std::make_unique<Model>();
    model->setSampleRate(kRate);
    model->prepare(kBlock, true);
    model->reset();
    for (int i = 0; i < amp::kNumParameters; ++i)
        model->setParameter(i, model->getDefaultParameterValue(i));
    model->setParameter(amp::kChannel, static_cast<float>(state.range(0)));
    // The exponent 0..3 becomes 0, 1/3, 2/3 or 1.0 on the parameter's range.
    model->setParameter(amp::kOversampling, static_cast<float>(state.range(1)) / 3.0f);
    model->reapplyParameters();

    std::vector<float> left(kBlock), right(kBlock);
    // n is shared across every fill() call, so the sine runs on from block to block: the second
    // block starts at n = 256.
    int n = 0;
    auto fill = [&]
    {
        for (int i = 0; i < kBlock; ++i, ++n)
        {
            // 0.3 amplitude at 110 Hz, about 436 samples per period; the right channel is 0.9
            // times the left, so the two channels differ.
            const float x = 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 110.0 * n / kRate));
            left[static_cast<size_t>(i)] = x;
            right[static_cast<size_t>(i)] = 0.9f * x;
        }
    };
    // 200 blocks of 256 samples is 51200 samples, about 1.07 s at 48 kHz.
    for (int b = 0; b < 200; ++b) // past the coefficient ramps
    {
        fill();
        model->processStereo(left.data(), right.data(), kBlock);
    }
    for (auto _ : state)
    {
        // Refilling is inside the timed loop, so 256 sine evaluations per block count towards the
        // time.
        fill();
        model->processStereo(left.data(), right.data(), kBlock);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    // The counter is 256 / 48000 s multiplied by the iterations and divided by the elapsed time;
    // 53 µs per block gives about 100.
    state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(kBlock) / kRate,
                                                      benchmark::Counter::kIsIterationInvariantRate);
}

// Args: channel (0 clean, 1 drive), oversampling exponent (0..3).
void channelsAndFactors(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"channel", "os"});
    // Two channels by four exponents: eight runs for each model.
    for (int channel = 0; channel < 2; ++channel)
        for (int exponent = 0; exponent < 4; ++exponent)
            b->Args({channel, exponent});
}
} // namespace

BENCHMARK_TEMPLATE(BM_AmpModel, JTM45)->Apply(channelsAndFactors);
BENCHMARK_TEMPLATE(BM_AmpModel, JCM800)->Apply(channelsAndFactors);
BENCHMARK_TEMPLATE(BM_AmpModel, JCM900)->Apply(channelsAndFactors);
