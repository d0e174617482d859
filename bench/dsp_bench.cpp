// Cost of the DSP elements, reported as a realtime factor (audio seconds per CPU second) at 48 kHz.
#include "dsp/AnalogPrototypeFilters.h"
#include "dsp/OnePoleFilters.h"
#include "dsp/OversamplingFilters.h"
#include "dsp/TableReaders.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;

// The value samplesPerIteration / kRate is multiplied by the iterations and divided by the time
// taken. For 256 samples (5.33 ms of audio), 2 µs per iteration gives about 2667.
void setRealtimeFactor(benchmark::State& state, int samplesPerIteration)
{
    state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(samplesPerIteration) / kRate,
                                                      benchmark::Counter::kIsIterationInvariantRate);
}

// The 256-sample buffers start at 0.1 and -0.1 and are never refilled, so each iteration gets
// whatever the previous one left in them.
void BM_OnePoleLowpassStereo(benchmark::State& state)
{
    OnePoleLowpass f;
    f.setSampleRate(static_cast<float>(kRate));
    f.setFrequency(1000.0f);
    f.update();
    std::vector<double> l(256, 0.1), r(256, -0.1);
    for (auto _ : state)
    {
        for (int i = 0; i < 256; ++i)
            f.processSampleStereo(&l[i], &r[i]);
        benchmark::DoNotOptimize(l.data());
    }
    setRealtimeFactor(state, 256);
}
BENCHMARK(BM_OnePoleLowpassStereo);

// Third-order ramped filter, stereo, with a new coefficient set every block so the ramp always runs.
void BM_RampedThirdOrderStereo(benchmark::State& state)
{
    ModSZBase3y f;
    f.setSampleRate(static_cast<float>(kRate));
    // Two sets of four denominator and four numerator coefficients. block & 1 picks set 0 on even
    // iterations and set 1 on odd ones, so every iteration brings a change.
    const double den[2][4] = {{1.0, 1.0e-4, 2.0e-9, 1.0e-14}, {1.0, 3.0e-4, 1.0e-8, 4.0e-13}};
    const double num[2][4] = {{0.3, 1.0e-4, 1.0e-9, 0.0}, {0.0, 2.0e-4, 4.0e-9, 1.0e-13}};
    std::vector<double> l(256, 0.1), r(256, -0.1);
    int block = 0;
    for (auto _ : state)
    {
        f.setAnalogCoefficients(den[block & 1], num[block & 1]);
        // startRamp follows each new coefficient set, before the block is processed.
        f.startRamp();
        ++block;
        for (int i = 0; i < 256; ++i)
            f.processSampleStereo(&l[i], &r[i]);
        benchmark::DoNotOptimize(l.data());
    }
    setRealtimeFactor(state, 256);
}
BENCHMARK(BM_RampedThirdOrderStereo);

// The interpolation and decimation filters of a stereo stage at 2x, 4x and 8x (argument: the
// index), with elements that pass the signal unchanged.
void BM_OversamplingPairStereo(benchmark::State& state)
{
    OversamplingBase2 os;
    os.setSampleRate(static_cast<float>(kRate));
    // Arguments 1, 2 and 3 select the index. The factor is read back from getAppliedFactor after
    // applyOversampling rather than computed here.
    os.setOversamplingIndex(static_cast<int>(state.range(0)));
    os.updateOversampledRate();
    os.applyOversampling();
    const int factor = os.getAppliedFactor();
    std::vector<double> l(256, 0.1), r(256, -0.1);
    for (auto _ : state)
    {
        for (int i = 0; i < 256; ++i)
        {
            // The input sample is multiplied by the factor and followed by factor - 1 zeros. At
            // 4x, 0.1 becomes 0.4, then 0, 0, 0.
            double a = l[i] * factor, b = r[i] * factor;
            os.upsampleFilterStereo(&a, &b);
            // Each sub-sample goes through interpolation and then straight through decimation.
            // Only the first sub-sample's result is written back to l[i] and r[i]. The zeros'
            // results are dropped, but they still cost a filter pair each: 256 × factor pairs per
            // iteration.
            os.downsampleFilterStereo(&a, &b);
            l[i] = a;
            r[i] = b;
            for (int k = 1; k < factor; ++k)
            {
                a = b = 0.0;
                os.upsampleFilterStereo(&a, &b);
                os.downsampleFilterStereo(&a, &b);
            }
        }
        benchmark::DoNotOptimize(l.data());
    }
    // The rate counts the 256 base-rate samples, not the oversampled ones.
    setRealtimeFactor(state, 256);
}
BENCHMARK(BM_OversamplingPairStereo)->Arg(1)->Arg(2)->Arg(3);
} // namespace

namespace
{
// Curves of the sizes in use: valve 2049 points, diode 8193, 2-D 2049 x 129 per component.
std::vector<float> curve(int n)
{
    std::vector<float> t(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        t[static_cast<size_t>(i)] = static_cast<float>(std::tanh((i - n / 2) * 8.0 / n));
    return t;
}

// Inputs sweeping the whole range, so lookups touch the whole table.
std::vector<double> sweep(double amplitude)
{
    std::vector<double> x(256);
    for (int i = 0; i < 256; ++i)
        x[static_cast<size_t>(i)] = amplitude * std::sin(0.173 * i);
    return x;
}

// Realtime factor of a stereo element over 256-sample buffers: one sample at a time, or the
// element's block form (Block).
template <bool Block, typename Element>
void runStereo(benchmark::State& state, Element& element, double amplitude)
{
    // The input is computed once, outside the timing. Copying it in every iteration (negated on
    // the right) gives each iteration the same input whatever the element leaves in l and r. The
    // copy itself is timed.
    const std::vector<double> in = sweep(amplitude);
    std::vector<double> l(256), r(256);
    for (auto _ : state)
    {
        for (int i = 0; i < 256; ++i)
        {
            l[static_cast<size_t>(i)] = in[static_cast<size_t>(i)];
            r[static_cast<size_t>(i)] = -in[static_cast<size_t>(i)];
        }
        // Because of if constexpr, an element only needs the form that is used: processBlockStereo
        // when Block is true, processSampleStereo when false.
        if constexpr (Block)
            element.processBlockStereo(l.data(), r.data(), 256);
        else
            for (int i = 0; i < 256; ++i)
                element.processSampleStereo(&l[static_cast<size_t>(i)], &r[static_cast<size_t>(i)]);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    setRealtimeFactor(state, 256);
}

template <bool Block> void BM_Tube1TableReaderStereo(benchmark::State& state)
{
    const std::vector<float> t = curve(2049);
    Tube1TableReader reader;
    // 2049 points across -100..100, so the points are 200 / 2048 ≈ 0.098 apart. The sweep
    // amplitude of 120 goes past both ends.
    reader.setRange(-100.0f, 100.0f, 2049);
    reader.setTable(t.data());
    runStereo<Block>(state, reader, 120.0);
}
// Each template instance is registered under its own name.
BENCHMARK(BM_Tube1TableReaderStereo<false>)->Name("BM_Tube1TableReaderStereo");
BENCHMARK(BM_Tube1TableReaderStereo<true>)->Name("BM_Tube1TableReaderBlockStereo");

template <bool Block> void BM_Diode1TableReaderStereo(benchmark::State& state)
{
    const std::vector<float> t = curve(8193);
    Diode1TableReader reader;
    // 8193 points across -10..10, spaced 20 / 8192 ≈ 0.0024. The sweep amplitude of 12 goes past
    // both ends.
    reader.setRange(-10.0f, 10.0f, 8193);
    reader.setTable(t.data());
    runStereo<Block>(state, reader, 12.0);
}
BENCHMARK(BM_Diode1TableReaderStereo<false>)->Name("BM_Diode1TableReaderStereo");
BENCHMARK(BM_Diode1TableReaderStereo<true>)->Name("BM_Diode1TableReaderBlockStereo");

template <bool Block> void BM_Tube2TableReaderPCAStereo(benchmark::State& state)
{
    // Each table has 2 × 2049 × 129 = 528642 floats.
    const std::vector<float> t1 = curve(2 * 2049 * 129), t2 = curve(2 * 2049 * 129);
    const std::vector<float> w(16, 0.5f), m(8, 0.0f);
    Tube2TableReaderPCA reader;
    // The first axis has 2049 points over -100..100 and the second has 129 points over -1..1.
    reader.setRanges(-100.0f, 100.0f, 2049, -1.0f, 1.0f, 129);
    reader.setTables(t1.data(), w.data(), m.data(), t2.data(), w.data(), m.data());
    reader.setSampleRate(static_cast<float>(kRate));
    // update comes after setSampleRate and before any processing.
    reader.update();
    runStereo<Block>(state, reader, 120.0);
}
BENCHMARK(BM_Tube2TableReaderPCAStereo<false>)->Name("BM_Tube2TableReaderPCAStereo");
BENCHMARK(BM_Tube2TableReaderPCAStereo<true>)->Name("BM_Tube2TableReaderPCABlockStereo");

template <bool Block> void BM_TubePP1SagBiasStereo(benchmark::State& state)
{
    const std::vector<float> t = curve(2049);
    TubePP1SagBias reader;
    reader.setRange(-100.0f, 100.0f, 2049);
    reader.setTable(t.data());
    reader.setSampleRate(static_cast<float>(kRate));
    reader.update();
    // Sag is set after update. The amplitude of 60 keeps the sweep inside the ±100 range.
    reader.setSag(0.5f);
    runStereo<Block>(state, reader, 60.0);
}
BENCHMARK(BM_TubePP1SagBiasStereo<false>)->Name("BM_TubePP1SagBiasStereo");
BENCHMARK(BM_TubePP1SagBiasStereo<true>)->Name("BM_TubePP1SagBiasBlockStereo");
} // namespace

// Block forms: the same elements over 256-sample buffers.
namespace
{

// Per-sample form on constant 0.1 / -0.1 buffers that are never refilled. Its block counterpart
// below is fed the sweep, so the two inputs differ.
void BM_OnePoleHighpassStereo(benchmark::State& state)
{
    OnePoleHighpass f;
    f.setSampleRate(static_cast<float>(kRate));
    f.setFrequency(30.0f);
    f.update();
    std::vector<double> l(256, 0.1), r(256, -0.1);
    for (auto _ : state)
    {
        for (int i = 0; i < 256; ++i)
            f.processSampleStereo(&l[i], &r[i]);
        benchmark::DoNotOptimize(l.data());
    }
    setRealtimeFactor(state, 256);
}
BENCHMARK(BM_OnePoleHighpassStereo);

void BM_OnePoleHighpassBlockStereo(benchmark::State& state)
{
    OnePoleHighpass f;
    f.setSampleRate(static_cast<float>(kRate));
    f.setFrequency(30.0f);
    f.update();
    // The sweep amplitude of 1.0 is passed to runStereo.
    runStereo<true>(state, f, 1.0);
}
BENCHMARK(BM_OnePoleHighpassBlockStereo);

// Third-order ramped filter with settled coefficients (argument 0: per sample, 1: block).
void BM_SettledThirdOrderStereo(benchmark::State& state)
{
    ModSZBase3y f;
    f.setSampleRate(static_cast<float>(kRate));
    const double den[4] = {1.0, 1.0e-4, 2.0e-9, 1.0e-14}, num[4] = {0.3, 1.0e-4, 1.0e-9, 0.0};
    f.setAnalogCoefficients(den, num);
    // Coefficients are set and the ramp started only once, before timing, so the ramp runs out
    // early and most iterations see settled coefficients.
    f.startRamp();
    std::vector<double> l(256, 0.1), r(256, -0.1);
    for (auto _ : state)
    {
        // Argument 0 takes the per-sample loop and any other value takes processBlockStereo. The
        // check is repeated every iteration.
        if (state.range(0) == 0)
            for (int i = 0; i < 256; ++i)
                f.processSampleStereo(&l[i], &r[i]);
        else
            f.processBlockStereo(l.data(), r.data(), 256);
        benchmark::DoNotOptimize(l.data());
    }
    setRealtimeFactor(state, 256);
}
BENCHMARK(BM_SettledThirdOrderStereo)->Arg(0)->Arg(1);

// The oversampling pair over a block of sub-samples: the input sample times the factor, then
// zeros, through the interpolation filter, then the decimation filter.
void BM_OversamplingPairBlockStereo(benchmark::State& state)
{
    OversamplingBase2 os;
    os.setSampleRate(static_cast<float>(kRate));
    os.setOversamplingIndex(static_cast<int>(state.range(0)));
    os.updateOversampledRate();
    os.applyOversampling();
    const int factor = os.getAppliedFactor();
    // 256 base samples become 256 × factor sub-samples: 512, 1024 or 2048.
    const int n = 256 * factor;
    std::vector<double> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
    for (auto _ : state)
    {
        for (int i = 0; i < n; ++i)
        {
            // Every factor-th sub-sample carries 0.1 × factor and the rest are zero. At 2x the
            // left channel is 0.2, 0, 0.2, 0, and so on.
            l[static_cast<size_t>(i)] = i % factor == 0 ? 0.1 * factor : 0.0;
            r[static_cast<size_t>(i)] = i % factor == 0 ? -0.1 * factor : 0.0;
        }
        // The whole block is interpolated first, then the whole block is decimated. Both passes
        // work on the same n sub-samples in l and r.
        os.upsampleFilterBlockStereo(l.data(), r.data(), n);
        os.downsampleFilterBlockStereo(l.data(), r.data(), n);
        benchmark::DoNotOptimize(l.data());
    }
    // The rate counts 256 base-rate samples per iteration.
    setRealtimeFactor(state, 256);
}
BENCHMARK(BM_OversamplingPairBlockStereo)->Arg(1)->Arg(2)->Arg(3);

// The same with the decimation of one block beside the interpolation of the next (one loop).
void BM_OversamplingPairSideBySideStereo(benchmark::State& state)
{
    OversamplingBase2 os;
    os.setSampleRate(static_cast<float>(kRate));
    os.setOversamplingIndex(static_cast<int>(state.range(0)));
    os.updateOversampledRate();
    os.applyOversampling();
    const int factor = os.getAppliedFactor();
    const int n = 256 * factor;
    std::vector<double> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
    // Separate buffers take the output, since inputs and outputs are passed apart.
    std::vector<double> dl(static_cast<size_t>(n), 0.0), dr(static_cast<size_t>(n), 0.0);
    for (auto _ : state)
    {
        for (int i = 0; i < n; ++i)
        {
            l[static_cast<size_t>(i)] = i % factor == 0 ? 0.1 * factor : 0.0;
            r[static_cast<size_t>(i)] = i % factor == 0 ? -0.1 * factor : 0.0;
        }
        // Inputs are l and r, outputs are dl and dr.
        os.upsampleDownsampleFilterBlockStereo(l.data(), r.data(), dl.data(), dr.data(), n);
        // After the swap, l and r hold this call's output, and the next refill overwrites them.
        // The two buffer pairs alternate between input and output roles every iteration.
        dl.swap(l);
        dr.swap(r);
        benchmark::DoNotOptimize(dl.data());
    }
    setRealtimeFactor(state, 256);
}
BENCHMARK(BM_OversamplingPairSideBySideStereo)->Arg(1)->Arg(2)->Arg(3);

} // namespace
