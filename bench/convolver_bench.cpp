// Cost of the real FFT layer against plain FFTW, and of the partitioned convolver engines as a
// realtime factor (audio seconds per CPU second, stereo 48 kHz).
#include "dsp/PartitionedConvolver.h"
#include "dsp/RealFft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;

void fillRandom(float* x, int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (int i = 0; i < n; ++i)
        x[i] = d(rng);
}

// Seconds per call of two workloads timed in alternating short bursts, each side keeping its
// fastest burst, so load from other work on the machine (which only ever adds time) drops out.
struct FastestBursts
{
    double first = 1e9;
    double second = 1e9;
};

template <class First, class Second>
FastestBursts timeAlternatingBursts(benchmark::State& state, First&& first, Second&& second)
{
    constexpr int kBurst = 16;
    using Clock = std::chrono::steady_clock;
    FastestBursts best;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        for (int i = 0; i < kBurst; ++i)
        {
            first();
            benchmark::ClobberMemory();
        }
        const auto t1 = Clock::now();
        for (int i = 0; i < kBurst; ++i)
        {
            second();
            benchmark::ClobberMemory();
        }
        const auto t2 = Clock::now();
        best.first = std::min(best.first, std::chrono::duration<double>(t1 - t0).count() / kBurst);
        best.second = std::min(best.second, std::chrono::duration<double>(t2 - t1).count() / kBurst);
    }
    return best;
}

// Runs one forward and one inverse transform (`pair`) per iteration, keeping its output alive.
template <class Pair> void runEachIteration(benchmark::State& state, Pair&& pair, const float* output)
{
    for (auto _ : state)
    {
        pair();
        benchmark::DoNotOptimize(output);
        benchmark::ClobberMemory();
    }
}

// FFTW's complex-output plans for n real samples, r2c from x and c2r into y, through a spectrum
// buffer of their own. A plan is null when `flags` cannot make it (FFTW_WISDOM_ONLY and no wisdom).
struct ComplexPlanPair
{
    ComplexPlanPair(int n, float* x, float* y, unsigned flags)
        : spectrum(static_cast<fftwf_complex*>(
              fftwf_malloc(sizeof(fftwf_complex) * static_cast<std::size_t>(n / 2 + 1)))),
          forward(fftwf_plan_dft_r2c_1d(n, x, spectrum, flags | FFTW_PRESERVE_INPUT)),
          inverse(fftwf_plan_dft_c2r_1d(n, spectrum, y, flags | FFTW_DESTROY_INPUT))
    {
    }
    ~ComplexPlanPair()
    {
        for (fftwf_plan p : {forward, inverse})
            if (p != nullptr)
                fftwf_destroy_plan(p);
        fftwf_free(spectrum);
    }
    ComplexPlanPair(const ComplexPlanPair&) = delete;
    ComplexPlanPair& operator=(const ComplexPlanPair&) = delete;

    bool planned() const { return forward != nullptr && inverse != nullptr; }
    void run() const
    {
        fftwf_execute(forward);
        fftwf_execute(inverse);
    }

    fftwf_complex* spectrum;
    fftwf_plan forward;
    fftwf_plan inverse;
};

// One forward and one inverse transform per iteration, as in a convolver block step.
void BM_RealFftLayer(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    RealFft fft(n);
    AlignedFloatArray x = makeAlignedFloatArray(n), s = makeAlignedFloatArray(n),
                      y = makeAlignedFloatArray(n);
    fillRandom(x.get(), n, 1);
    runEachIteration(
        state,
        [&]
        {
            fft.forward(s.get(), x.get());
            fft.inverse(s.get(), y.get());
        },
        y.get());
}

// The same pair on FFTW's half-complex (r2r) plans, which the layer avoids as slower.
void BM_PlainFftwHalfComplex(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    RealFft sharePlanner(n); // plan the layer's size first, so both take the same wisdom
    AlignedFloatArray x = makeAlignedFloatArray(n), s = makeAlignedFloatArray(n),
                      y = makeAlignedFloatArray(n);
    fftwf_plan fwd = fftwf_plan_r2r_1d(n, x.get(), s.get(), FFTW_R2HC, FFTW_MEASURE | FFTW_PRESERVE_INPUT);
    fftwf_plan inv = fftwf_plan_r2r_1d(n, s.get(), y.get(), FFTW_HC2R, FFTW_MEASURE | FFTW_DESTROY_INPUT);
    fillRandom(x.get(), n, 1);
    runEachIteration(
        state,
        [&]
        {
            fftwf_execute(fwd);
            fftwf_execute(inv);
        },
        y.get());
    fftwf_destroy_plan(fwd);
    fftwf_destroy_plan(inv);
}

// The same pair straight on FFTW's complex-output plans (r2c / c2r), the ones the layer runs.
void BM_PlainFftwComplex(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    RealFft sharePlanner(n);
    AlignedFloatArray x = makeAlignedFloatArray(n), y = makeAlignedFloatArray(n);
    const ComplexPlanPair plans(n, x.get(), y.get(), FFTW_MEASURE);
    fillRandom(x.get(), n, 1);
    runEachIteration(
        state, [&] { plans.run(); }, y.get());
}

// The layer's cost over plain FFTW's r2c / c2r, timed in alternating bursts (timeAlternatingBursts).
// Counters layer_ns and fftw_ns per forward + inverse pair, and their ratio.
void BM_RealFftLayerOverFftw(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    RealFft fft(n);
    AlignedFloatArray x = makeAlignedFloatArray(n), s = makeAlignedFloatArray(n),
                      y = makeAlignedFloatArray(n);
    const ComplexPlanPair plans(n, x.get(), y.get(), FFTW_MEASURE);
    fillRandom(x.get(), n, 1);
    const auto best = timeAlternatingBursts(
        state,
        [&]
        {
            fft.forward(s.get(), x.get());
            fft.inverse(s.get(), y.get());
        },
        [&] { plans.run(); });
    state.counters["layer_ns"] = 1e9 * best.first;
    state.counters["fftw_ns"] = 1e9 * best.second;
    state.counters["ratio"] = best.first / best.second;
}

BENCHMARK(BM_RealFftLayer)->Arg(128)->Arg(256)->Arg(1024)->Arg(2048);
BENCHMARK(BM_RealFftLayerOverFftw)->Arg(128)->Arg(256)->Arg(1024)->Arg(2048);
BENCHMARK(BM_PlainFftwHalfComplex)->Arg(128)->Arg(256)->Arg(1024)->Arg(2048);
BENCHMARK(BM_PlainFftwComplex)->Arg(128)->Arg(256)->Arg(1024)->Arg(2048);

// The plans the layer takes from the wisdom measured at build time against plans measured afresh
// in this process (as every process did before the wisdom), timed in alternating short bursts with
// each side's fastest burst kept. Counters wisdom_ns and measured_ns per forward + inverse pair, and
// their ratio: above 1 the build's wisdom is slower than measuring at opening.
void BM_BuildWisdomOverMeasuredPlans(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    RealFft layer(n); // imports the build's wisdom and plans n from it
    AlignedFloatArray x = makeAlignedFloatArray(n), y = makeAlignedFloatArray(n);
    const ComplexPlanPair fromWisdom(n, x.get(), y.get(), FFTW_MEASURE | FFTW_WISDOM_ONLY);
    const std::unique_ptr<char, decltype(&std::free)> kept(fftwf_export_wisdom_to_string(), &std::free);
    fftwf_forget_wisdom();
    const ComplexPlanPair measured(n, x.get(), y.get(), FFTW_MEASURE);
    fftwf_forget_wisdom();
    fftwf_import_wisdom_from_string(kept.get()); // later benchmarks plan from the build's wisdom again
    if (!fromWisdom.planned() || !measured.planned())
    {
        state.SkipWithError("no plan from the build's wisdom");
        return;
    }
    fillRandom(x.get(), n, 1);
    const auto best = timeAlternatingBursts(
        state, [&] { fromWisdom.run(); }, [&] { measured.run(); });
    state.counters["wisdom_ns"] = 1e9 * best.first;
    state.counters["measured_ns"] = 1e9 * best.second;
    state.counters["ratio"] = best.first / best.second;
}

// One engine (7 partitions, ring 32) processing stereo, per FFT size.
void BM_ConvolverStereo(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    PartitionedConvolver engine(7, n, 32);
    std::vector<float> h(static_cast<std::size_t>(engine.getImpulseLength()));
    fillRandom(h.data(), static_cast<int>(h.size()), 2);
    engine.loadImpulseStereo(h.data(), h.data(), 0);
    engine.commitImpulse();
    constexpr int kBlock = 4096;
    std::vector<float> l(kBlock), r(kBlock);
    fillRandom(l.data(), kBlock, 3);
    fillRandom(r.data(), kBlock, 4);
    for (auto _ : state)
    {
        engine.processBlockStereo(l.data(), r.data(), kBlock);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(kBlock) / kRate,
                                                      benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BuildWisdomOverMeasuredPlans)->Arg(128)->Arg(256)->Arg(1024)->Arg(2048);
BENCHMARK(BM_ConvolverStereo)->Arg(128)->Arg(256)->Arg(1024)->Arg(2048);
} // namespace
