// Cost of the effect modules, switched on, stereo at 48 kHz in blocks of 256 samples, reported as a
// realtime factor (audio seconds per CPU second).
#include "modules/NewAmpLimiter.h"
#include "modules/NoiseGate.h"
#include "modules/OutputFilter.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <random>
#include <vector>

namespace
{
constexpr float kRate = 48000.0f;
constexpr int kBlock = 256;

// The counter holds the audio seconds of one iteration. kIsIterationInvariantRate multiplies it by
// the iteration count and divides by CPU time. For example, 256 / 48000 is about 5.33 ms of audio,
// so an iteration taking 53 µs reports about 100.
void setRealtimeFactor(benchmark::State& state, int samplesPerIteration)
{
    state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(samplesPerIteration) / kRate,
                                                      benchmark::Counter::kIsIterationInvariantRate);
}

// Every parameter is reset to its default first, so only the values set afterwards differ from a
// default patch. Parameter 0 is then set to 1.0, before reset and reapplyParameters run.
template <typename Module> void prepareOn(Module& m)
{
    m.setSampleRate(kRate);
    m.prepare(kBlock, true);
    for (int i = 0; i < Module::NumParameters; ++i)
        m.setParameter(i, m.getDefaultParameterValue(i));
    m.setParameter(0, 1.0f);
    m.reset();
    m.reapplyParameters();
}

// Guitar-like input: noise bursts with gaps, so gates open and close and limiters work.
std::vector<float> testSignal(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    // The signal holds 64 blocks, 16384 samples in all. Segments of 2048 samples alternate between
    // a loud level (up to 1.5, past full scale) and a near-silent one (0.005), giving 8 bursts and
    // 8 gaps.
    std::vector<float> v(kBlock * 64);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = ((i / 2048) % 2 == 0 ? 1.5f : 0.005f) * d(rng);
    return v;
}

template <typename Module> void runStereo(benchmark::State& state, Module& m)
{
    // Different seeds keep the two channels uncorrelated.
    const auto srcL = testSignal(1), srcR = testSignal(2);
    std::vector<float> l(kBlock), r(kBlock);
    size_t pos = 0;
    for (auto _ : state)
    {
        // Each block is copied afresh from the source, so the module never reprocesses its own
        // output.
        std::copy_n(srcL.begin() + static_cast<long>(pos), kBlock, l.begin());
        std::copy_n(srcR.begin() + static_cast<long>(pos), kBlock, r.begin());
        // 16384 is a multiple of 256, so the wrap never leaves a copy running past the end.
        pos = (pos + kBlock) % srcL.size();
        m.processStereo(l.data(), r.data(), kBlock);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    setRealtimeFactor(state, kBlock);
}

void BM_NoiseGateStereo(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    NoiseGate gate;
    prepareOn(gate);
    gate.setParameter(NoiseGate::DualMonoOn, 1.0f);
    gate.setParameter(NoiseGate::Threshold, 0.5f);
    runStereo(state, gate);
}
BENCHMARK(BM_NoiseGateStereo);

void BM_OutputFilterStereo(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    OutputFilter filter;
    prepareOn(filter);
    filter.setParameter(OutputFilter::HpFrequency, 0.5f);
    filter.setParameter(OutputFilter::LpFrequency, 0.5f);
    filter.reapplyParameters();
    runStereo(state, filter);
}
BENCHMARK(BM_OutputFilterStereo);

void BM_LimiterStereo(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    NewAmpLimiter limiter;
    prepareOn(limiter);
    runStereo(state, limiter);
}
BENCHMARK(BM_LimiterStereo);
} // namespace
