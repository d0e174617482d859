// Cost of the cabinet simulator's convolution against zita-convolver on the same responses, and the
// cost of one response rebuild.
//
// realtime_x = audio seconds per CPU second at the benchmark's own rate. zita-convolver runs its
// larger partitions on threads of its own, so every benchmark here counts the CPU time of the whole
// process; zita runs in its synchronous mode, so each period's work is finished (and counted) inside
// the period. Our CPU per audio second over zita's is zita's realtime_x over ours.
#include "modules/NewAmpCabinet.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>
#include <zita-convolver.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
constexpr int kPeriod = 64; // zita's smallest partition and our block size
constexpr int kSamplesPerIter = 4096;

std::vector<float> decayingNoise(int n, unsigned seed)
{
    return benchsupport::decayingNoise(n, seed, 1500.0f);
}

// The module's convolution alone (response staged once), stereo, in blocks of 64.
void BM_CabinetConvolutionStereo(benchmark::State& state)
{
    const auto rate = static_cast<float>(state.range(0));
    juce::ScopedJuceInitialiser_GUI juce;
    auto cab = std::make_unique<NewAmpCabinet>(NewAmpCabinet::RebuildMode::synchronous);
    cab->setSampleRate(rate);
    cab->prepare(kPeriod, true);
    cab->reset();
    cab->reapplyParameters();
    const auto hl = decayingNoise(NewAmpCabinet::kResponseLength, 1);
    const auto hr = decayingNoise(NewAmpCabinet::kResponseLength, 2);
    cab->stageResponseForTesting(hl.data(), hr.data());
    auto l = decayingNoise(kSamplesPerIter, 3), r = decayingNoise(kSamplesPerIter, 4);
    for (auto _ : state)
    {
        for (int off = 0; off < kSamplesPerIter; off += kPeriod)
            cab->processStereo(l.data() + off, r.data() + off, kPeriod);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    benchsupport::setRealtimeFactor(state, kSamplesPerIter, rate);
    state.counters["response"] = rate < NewAmpCabinet::kLowRateLimit ? 4096 : 8192;
}
BENCHMARK(BM_CabinetConvolutionStereo)->Arg(48000)->Arg(96000)->MeasureProcessCPUTime();

// zita-convolver, two inputs to two outputs, the same response lengths, smallest partition 64.
void BM_ZitaConvolutionStereo(benchmark::State& state)
{
    const auto rate = static_cast<double>(state.range(0));
    const int length = rate < NewAmpCabinet::kLowRateLimit ? 4096 : 8192;
    auto hl = decayingNoise(length, 1), hr = decayingNoise(length, 2);
    Convproc conv;
    if (conv.configure(2, 2, static_cast<uint32_t>(length), kPeriod, kPeriod, Convproc::MAXPART, 0.0f) != 0 ||
        conv.impdata_create(0, 0, 1, hl.data(), 0, length) != 0 ||
        conv.impdata_create(1, 1, 1, hr.data(), 0, length) != 0 || conv.start_process(0, SCHED_OTHER) != 0)
    {
        state.SkipWithError("zita-convolver set-up failed");
        return;
    }
    auto l = decayingNoise(kSamplesPerIter, 3), r = decayingNoise(kSamplesPerIter, 4);
    for (auto _ : state)
    {
        for (int off = 0; off < kSamplesPerIter; off += kPeriod)
        {
            std::copy_n(l.data() + off, kPeriod, conv.inpdata(0));
            std::copy_n(r.data() + off, kPeriod, conv.inpdata(1));
            conv.process(true);
            std::copy_n(conv.outdata(0), kPeriod, l.data() + off);
            std::copy_n(conv.outdata(1), kPeriod, r.data() + off);
        }
        benchmark::DoNotOptimize(l.data());
    }
    conv.stop_process();
    conv.cleanup();
    benchsupport::setRealtimeFactor(state, kSamplesPerIter, rate);
    state.counters["response"] = length;
}
BENCHMARK(BM_ZitaConvolutionStereo)->Arg(48000)->Arg(96000)->MeasureProcessCPUTime();

// One full rebuild (both slots interpolated, mixed, converted, 28 transforms), the cost of each
// microphone-pad move. The slot copies are skipped as in a pad move (same cabinet and microphone).
void BM_CabinetRebuild(benchmark::State& state)
{
    const auto rate = static_cast<float>(state.range(0));
    juce::ScopedJuceInitialiser_GUI juce;
    auto cab = std::make_unique<NewAmpCabinet>(NewAmpCabinet::RebuildMode::synchronous);
    cab->setSampleRate(rate);
    cab->prepare(kPeriod, true);
    cab->setParameter(NewAmpCabinet::kStereoOn, 1.0f);
    cab->reapplyParameters();
    float axis = 0.0f;
    for (auto _ : state)
    {
        axis = axis > 0.9f ? 0.0f : axis + 0.01f;
        cab->setParameter(NewAmpCabinet::kMicAxisA, axis);
        cab->parameterChanged(NewAmpCabinet::kMicAxisA);
    }
    state.counters["rebuilds_per_s"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CabinetRebuild)->Arg(44100)->Arg(48000)->Arg(96000)->Arg(192000)->Unit(benchmark::kMillisecond);
} // namespace
