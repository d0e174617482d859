#pragma once
// Shared by the convolution benchmarks: test signals and the realtime_x counter.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace benchsupport
{
// n samples of white noise (+-0.5) under an exponential decay that falls by 1/e every
// `decaySamples` samples: a stand-in impulse response, or an input signal.
inline std::vector<float> decayingNoise(int n, unsigned seed, float decaySamples)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = dist(gen) * std::exp(-static_cast<float>(i) / decaySamples);
    return v;
}

// realtime_x: audio seconds per CPU second, for samplesPerIteration samples at rate.
inline void setRealtimeFactor(benchmark::State& state, int samplesPerIteration, double rate)
{
    state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(samplesPerIteration) / rate,
                                                      benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace benchsupport
