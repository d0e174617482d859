// Cost of the amplifier stages, stereo at 48 kHz for each oversampling factor, reported as a
// realtime factor (audio seconds per CPU second). The tables are linear curves of the models' sizes
// (the cost of a lookup does not depend on the curve).
#include "modules/PowerAmpStages.h"
#include "modules/PreAmpStages.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// Also sets the time each iteration stands for: kBlock / kRate = 256 / 48000 ≈ 5.33 ms of audio
// per call of the timed loop.
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

// Gives n evenly spaced values from -max to +max, both ends included; for max 10 and n 2049 the
// step is 20 / 2048 ≈ 0.00977, t[0] = -10, t[1024] = 0 and t[2048] = 10.
std::vector<float> line(float max, int n)
{
    std::vector<float> t(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        t[static_cast<std::size_t>(i)] =
            -max + 2.0f * max * static_cast<float>(i) / static_cast<float>(n - 1);
    return t;
}

// Tables shared by every benchmark: a valve pair (2049 x 129, two components per output) and
// one-dimensional curves.
struct Tables
{
    // pair1 holds two 2049 x 129 planes back to back, pair2 is all zeros; each weights array has
    // 16 entries in two halves of 8, and means has 8 zeros.
    std::vector<float> pair1, pair2, weights1, weights2, means;
    std::vector<float> curve320 = line(320.0f, 2049), curve180 = line(180.0f, 2049),
                       curve3 = line(3.0f, 2049), curve140 = line(140.0f, 2049), diode = line(130.0f, 8193),
                       driver = line(240.0f, 2049), pushPull = line(480.0f, 2049);

    // The first plane of pair1 repeats the axis value of its row over all 129 columns; the second
    // holds 0.01 x column. For i = 0 and j = 5: pair1[5] = -10 and pair1[2049 * 129 + 5] = 0.05.
    Tables()
        : pair1(2 * 2049 * 129), pair2(pair1.size(), 0.0f), weights1(16, 0.0f), weights2(16, 0.0f),
          means(8, 0.0f)
    {
        const std::vector<float> axis = line(10.0f, 2049);
        for (int i = 0; i < 2049; ++i)
            for (int j = 0; j < 129; ++j)
            {
                pair1[static_cast<std::size_t>(i * 129 + j)] = axis[static_cast<std::size_t>(i)];
                pair1[static_cast<std::size_t>(2049 * 129 + i * 129 + j)] = 0.01f * static_cast<float>(j);
            }
        // weights1 is 1 in its first half and 0.1 in its second; weights2 is 0 in its first half
        // and 0.5 in its second.
        for (int r = 0; r < 8; ++r)
        {
            weights1[static_cast<std::size_t>(r)] = 1.0f;
            weights1[static_cast<std::size_t>(8 + r)] = 0.1f;
            weights2[static_cast<std::size_t>(8 + r)] = 0.5f;
        }
    }
};

// Built once, on the first call, and kept until the program ends; the stages are handed raw
// pointers into these vectors, which are never resized afterwards.
Tables& tables()
{
    static Tables t;
    return t;
}

// The ranges match the table shape (2049 rows over -10..10, 129 columns over 0..4); the same means
// array is passed for both halves.
template <class Stage> void lendPair(Stage& s)
{
    Tables& t = tables();
    s.setTube2Ranges(-10.0f, 10.0f, 2049, 0.0f, 4.0f, 129);
    s.setTube2Tables(t.pair1.data(), t.weights1.data(), t.means.data(), t.pair2.data(), t.weights2.data(),
                     t.means.data());
}

// BM_Stage and BM_Channel call lend(*s), so each benchmarked stage type needs an overload here
// that hands it every table it reads.
void lend(JTM45CleanPreAmp& s)
{
    lendPair(s);
    s.setTube1Range(-320.0f, 320.0f, 2049);
    s.setTube1Table(tables().curve320.data());
}
// The drive pre-amplifier gets the valve pair twice, as set A and set B, both from the same shared
// tables.
void lend(JTM45DrivePreAmp& s)
{
    lendPair(s);
    Tables& t = tables();
    s.setTube2RangesB(-10.0f, 10.0f, 2049, 0.0f, 4.0f, 129);
    s.setTube2TablesB(t.pair1.data(), t.weights1.data(), t.means.data(), t.pair2.data(), t.weights2.data(),
                      t.means.data());
    s.setTube1Range(-320.0f, 320.0f, 2049);
    s.setTube1Table(t.curve320.data());
}
// Both valves, A and B, share the one 2049-entry curve over -180..180.
template <class Stage> void lendM800Valves(Stage& s)
{
    s.setTube1Range(-180.0f, 180.0f, 2049);
    s.setTube1Table(tables().curve180.data());
    s.setTube1RangeB(-180.0f, 180.0f, 2049);
    s.setTube1TableB(tables().curve180.data());
}
void lend(M800CleanPreAmp& s)
{
    lendM800Valves(s);
}
void lend(M800DrivePreAmp& s)
{
    lendPair(s);
    lendM800Valves(s);
}
// The diode curve is the only table with 8193 entries, over -130..130.
void lend(M900CleanPreAmp& s)
{
    lendPair(s);
    s.setDiodeRange(-130.0f, 130.0f, 8193);
    s.setDiodeTable(tables().diode.data());
    s.setTube1Range(-3.0f, 3.0f, 2049);
    s.setTube1Table(tables().curve3.data());
}
void lend(M900DrivePreAmp& s)
{
    lendPair(s);
    s.setTube1Range(-140.0f, 140.0f, 2049);
    s.setTube1Table(tables().curve140.data());
    s.setDiodeRange(-130.0f, 130.0f, 8193);
    s.setDiodeTable(tables().diode.data());
    s.setTube1RangeB(-3.0f, 3.0f, 2049);
    s.setTube1TableB(tables().curve3.data());
}
// Every power stage takes the same two curves: the driver over -240..240 and the push-pull stage
// over -480..480.
template <class Stage> void lendPower(Stage& s)
{
    s.setTube1Range(-240.0f, 240.0f, 2049);
    s.setTube1Table(tables().driver.data());
    s.setPushPullRange(-480.0f, 480.0f, 2049);
    s.setPushPullTable(tables().pushPull.data());
}
void lend(JTM45CleanPowerAmp& s)
{
    lendPower(s);
}
void lend(JTM45DrivePowerAmp& s)
{
    lendPower(s);
}
void lend(M800CleanPowerAmp& s)
{
    lendPower(s);
}
void lend(M800DrivePowerAmp& s)
{
    lendPower(s);
}
void lend(M900CleanPowerAmp& s)
{
    lendPower(s);
}
void lend(M900DrivePowerAmp& s)
{
    lendPower(s);
}

// The branch is chosen at compile time: a stage with setGain gets its five tone knobs at 0.5, and
// any other stage gets presence, sag and bias instead.
template <class Stage> void knobs(Stage& s)
{
    if constexpr (requires { s.setGain(0.5f); })
    {
        s.setGain(0.5f);
        s.setLow(0.5f);
        s.setMid(0.5f);
        s.setHigh(0.5f);
        s.setMaster(0.5f);
    }
    else
    {
        s.setPresence(0.5f);
        s.setSag(0.3f);
        s.setBias(0.5f);
    }
}

// state.range(0) is the oversampling index.
template <class Stage> void BM_Stage(benchmark::State& state)
{
    // All setup runs outside the timed loop; reinitialise comes last, after the tables, rate,
    // knobs and oversampling index are in place.
    auto s = std::make_unique<Stage>();
    lend(*s);
    s->setSampleRate(static_cast<float>(kRate));
    knobs(*s);
    s->setOversamplingIndex(static_cast<int>(state.range(0)));
    s->reinitialise();
    std::vector<float> l(kBlock), r(kBlock), inL(kBlock), inR(kBlock);
    // Two sines of amplitude 0.3 at 0.05 and 0.07 radians per sample, so left and right carry
    // different signals.
    for (int i = 0; i < kBlock; ++i)
    {
        inL[static_cast<std::size_t>(i)] = static_cast<float>(0.3 * std::sin(0.05 * i));
        inR[static_cast<std::size_t>(i)] = static_cast<float>(0.3 * std::sin(0.07 * i));
    }
    for (auto _ : state)
    {
        // processStereo works in place, so the input is copied back before each pass; without this
        // each pass would process its own previous output. The copy is part of the timed cost.
        l = inL;
        r = inR;
        s->processStereo(l.data(), r.data(), kBlock);
        // Keeps the compiler from dropping the processed output as unused.
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    // The counter becomes 5.33 ms x iterations / CPU seconds; for example, 10000 iterations in 0.5
    // s give 53.3 s of audio, so realtime_x ≈ 107.
    state.counters["realtime_x"] =
        benchmark::Counter(kBlock / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

// A full channel: the pre-amplifier stage, then the power-amplifier stage, on the same block.
template <class Pre, class Power> void BM_Channel(benchmark::State& state)
{
    // Both stages get the same setup and the same oversampling index; the power stage then
    // processes the pre-amplifier's output in place.
    auto pre = std::make_unique<Pre>();
    auto power = std::make_unique<Power>();
    lend(*pre);
    lend(*power);
    pre->setSampleRate(static_cast<float>(kRate));
    power->setSampleRate(static_cast<float>(kRate));
    knobs(*pre);
    knobs(*power);
    pre->setOversamplingIndex(static_cast<int>(state.range(0)));
    power->setOversamplingIndex(static_cast<int>(state.range(0)));
    pre->reinitialise();
    power->reinitialise();
    std::vector<float> l(kBlock), r(kBlock), inL(kBlock), inR(kBlock);
    for (int i = 0; i < kBlock; ++i)
    {
        inL[static_cast<std::size_t>(i)] = static_cast<float>(0.3 * std::sin(0.05 * i));
        inR[static_cast<std::size_t>(i)] = static_cast<float>(0.3 * std::sin(0.07 * i));
    }
    for (auto _ : state)
    {
        l = inL;
        r = inR;
        pre->processStereo(l.data(), r.data(), kBlock);
        power->processStereo(l.data(), r.data(), kBlock);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    state.counters["realtime_x"] =
        benchmark::Counter(kBlock / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

// DenseRange(0, 3) runs oversampling indices 0 to 3, so the twelve stages below give 48 runs.
#define GT_STAGE_BENCH(Stage) BENCHMARK_TEMPLATE(BM_Stage, Stage)->ArgName("k")->DenseRange(0, 3)
GT_STAGE_BENCH(JTM45CleanPreAmp);
GT_STAGE_BENCH(JTM45DrivePreAmp);
GT_STAGE_BENCH(M800CleanPreAmp);
GT_STAGE_BENCH(M800DrivePreAmp);
GT_STAGE_BENCH(M900CleanPreAmp);
GT_STAGE_BENCH(M900DrivePreAmp);
GT_STAGE_BENCH(JTM45CleanPowerAmp);
GT_STAGE_BENCH(JTM45DrivePowerAmp);
GT_STAGE_BENCH(M800CleanPowerAmp);
GT_STAGE_BENCH(M800DrivePowerAmp);
GT_STAGE_BENCH(M900CleanPowerAmp);
GT_STAGE_BENCH(M900DrivePowerAmp);

// Each pairs a pre-amplifier with the power amplifier of the same model and setting: 6 pairs x 4
// indices = 24 runs.
#define GT_CHANNEL_BENCH(Pre, Power)                                                                         \
    BENCHMARK_TEMPLATE(BM_Channel, Pre, Power)->ArgName("k")->DenseRange(0, 3)
GT_CHANNEL_BENCH(JTM45CleanPreAmp, JTM45CleanPowerAmp);
GT_CHANNEL_BENCH(JTM45DrivePreAmp, JTM45DrivePowerAmp);
GT_CHANNEL_BENCH(M800CleanPreAmp, M800CleanPowerAmp);
GT_CHANNEL_BENCH(M800DrivePreAmp, M800DrivePowerAmp);
GT_CHANNEL_BENCH(M900CleanPreAmp, M900CleanPowerAmp);
GT_CHANNEL_BENCH(M900DrivePreAmp, M900DrivePowerAmp);
} // namespace
