// The elements' block forms against their per-sample calls: the same bits, sample for sample, over
// blocks of 1, 7, 64 and 513 samples (three rounds, so ramps start, stop and end inside blocks),
// mono and stereo. Stereo runs start with a few mono samples, which leaves the oversampling
// filters' channels at different ring positions.
#include "dsp/AnalogPrototypeFilters.h"
#include "dsp/AnalogPrototypeVariants.h"
#include "dsp/OnePoleFilters.h"
#include "dsp/OversamplingFilters.h"
#include "dsp/OversamplingVariants.h"
#include "dsp/TableReaders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
// Block lengths in turn, so block b has length kLengths[b % 4], e.g. block 5 has 7 samples.
constexpr int kLengths[] = {1, 7, 64, 513};
constexpr int kRounds = 3;
constexpr int kBlocks = kRounds * 4;
// 3 × (1+7+64+513) = 3 × 585 = 1755 samples are handled in blocks.
constexpr int kTotal = kRounds * (1 + 7 + 64 + 513);
// Mono samples run before the stereo blocks; signal allocates room for them.
constexpr int kWarmUp = 3;

// A sine with noise; with specials, every 11th sample is one of NaN, infinities, huge values, the
// range ends and points just beyond them.
std::vector<double> signal(double amplitude, bool specials, unsigned seed)
{
    // A fixed seed gives the per-sample and block elements identical input, since each compare
    // call builds both copies from the same vectors.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> noise(-0.3, 0.3);
    const double special[] = {std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              1e300,
                              -1e300,
                              2.0,
                              -2.0,
                              2.0000001,
                              -2.0000001,
                              3.0e9,
                              -0.0};
    std::vector<double> x(kTotal + kWarmUp);
    for (size_t i = 0; i < x.size(); ++i)
    {
        x[i] = amplitude * (std::sin(0.0371 * static_cast<double>(i)) + noise(rng));
        // Samples 5, 16, 27, … take the specials in turn: i=5 gets NaN, i=16 gets +infinity, i=115
        // gets -0.0, and i=126 wraps back to NaN.
        if (specials && i % 11 == 5)
            x[i] = special[(i / 11) % std::size(special)];
    }
    return x;
}

// The oversampling filters seen as an element: one of the two filters.
template <class Filters, bool Down> struct FilterElement : Filters
{
    // Dispatches at compile time to the up- or down-sampling filter, so compare can drive either
    // one through the same four element calls.
    void processSampleMono(double* x)
    {
        if constexpr (Down)
            this->downsampleFilterMono(x);
        else
            this->upsampleFilterMono(x);
    }
    void processSampleStereo(double* l, double* r)
    {
        if constexpr (Down)
            this->downsampleFilterStereo(l, r);
        else
            this->upsampleFilterStereo(l, r);
    }
    void processBlockMono(double* x, int n)
    {
        if constexpr (Down)
            this->downsampleFilterBlockMono(x, n);
        else
            this->upsampleFilterBlockMono(x, n);
    }
    void processBlockStereo(double* l, double* r, int n)
    {
        if constexpr (Down)
            this->downsampleFilterBlockStereo(l, r, n);
        else
            this->upsampleFilterBlockStereo(l, r, n);
    }
};

// Index of the first sample whose bits differ, or -1.
long firstDifference(const std::vector<double>& a, const std::vector<double>& b)
{
    // Compares bits with memcmp, not ==, so NaN matches the same NaN and -0.0 differs from 0.0;
    // the vectors are the same size because both come from signal.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0)
            return static_cast<long>(i);
    return -1;
}

// Two elements set up alike, one run per sample and one per block; empty when every bit agrees.
template <class E>
std::string compare(const std::function<void(E&)>& setup, const std::function<void(E&, int)>& beforeBlock,
                    bool stereo, double amplitude, bool specials)
{
    auto perSample = std::make_unique<E>();
    auto block = std::make_unique<E>();
    setup(*perSample);
    setup(*block);
    std::vector<double> l1 = signal(amplitude, specials, 1), r1 = signal(0.7 * amplitude, specials, 2);
    std::vector<double> l2 = l1, r2 = r1;
    // Next sample index; it moves past the warm-up samples and then past each block, so per-sample
    // and block runs cover the same samples.
    int at = 0;
    // Mono warm-up on the left channel only, for the reason given in the opening comment; the
    // right channel starts at the same index without it.
    if (stereo)
        for (; at < kWarmUp; ++at)
        {
            perSample->processSampleMono(&l1[at]);
            block->processSampleMono(&l2[at]);
        }
    for (int b = 0; b < kBlocks; ++b)
    {
        const int n = kLengths[b % 4];
        // Both elements get the block's schedule step before either processes, so sets and ramps
        // change at the same sample in both.
        beforeBlock(*perSample, b);
        beforeBlock(*block, b);
        for (int i = at; i < at + n; ++i)
        {
            if (stereo)
                perSample->processSampleStereo(&l1[i], &r1[i]);
            else
                perSample->processSampleMono(&l1[i]);
        }
        if (stereo)
            block->processBlockStereo(&l2[at], &r2[at], n);
        else
            block->processBlockMono(&l2[at], n);
        at += n;
    }
    std::string failure;
    // Each channel reports only its first differing sample, with both values, in the failure text;
    // an empty string means every bit agreed.
    if (const long i = firstDifference(l1, l2); i >= 0)
        failure += " left differs at " + std::to_string(i) + ": " + std::to_string(l1[i]) + " vs " +
                   std::to_string(l2[i]);
    if (stereo)
        if (const long i = firstDifference(r1, r2); i >= 0)
            failure += " right differs at " + std::to_string(i) + ": " + std::to_string(r1[i]) + " vs " +
                       std::to_string(r2[i]);
    return failure;
}

// A named runner that takes the stereo flag and returns compare's failure text.
struct Case
{
    std::string name;
    std::function<std::string(bool stereo)> run;
};

// The lambda captures setup, beforeBlock, amplitude and specials by value, so the Case keeps them
// after makeCase returns.
template <class E>
Case makeCase(std::string name, std::function<void(E&)> setup, std::function<void(E&, int)> beforeBlock,
              double amplitude, bool specials)
{
    return {std::move(name),
            [=](bool stereo) { return compare<E>(setup, beforeBlock, stereo, amplitude, specials); }};
}

// A tanh curve centred at n/3 with a small sine ripple; for n=257 the tanh argument runs from
// about -1.98 at i=0 to about 3.99 at i=256.
std::vector<float> curve(int n, float scale)
{
    std::vector<float> t(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        t[static_cast<size_t>(i)] =
            scale * static_cast<float>(std::tanh((i - n / 3) * 6.0 / n) + 0.01 * std::sin(i));
    return t;
}

// Two analog prototypes of order N, alternated by the filter schedule.
template <int N> void sendSet(SZBase& f, int which)
{
    static const double den[2][4] = {{1.0, 1.0e-4, 2.0e-9, 1.0e-14}, {1.0, 3.0e-4, 1.0e-8, 4.0e-13}};
    static const double num[2][4] = {{0.3, 1.0e-4, 1.0e-9, 2.0e-15}, {0.1, 2.0e-4, 4.0e-9, 1.0e-13}};
    f.setAnalogCoefficients(den[which], num[which]);
}

// Before block b (blocks start at samples 0, 1, 8, 72, 585, 586, 593, 657, 1170, 1171, 1178, 1242):
// the first set is adopted at sample 0; block 1 starts its zero-step ramp; block 2 ramps to the
// second set (1024 samples at 30 kHz: it ends inside block 7); block 8 ramps back to the first
// set; a set published in block 10 stops that ramp where it is.
template <int N, class F> void schedule(F& f, int b)
{
    // Set 1 goes out before blocks 2 and 10 and set 0 before block 8; every other block gets no
    // new set.
    if (b == 2 || b == 10)
        sendSet<N>(f, 1);
    if (b == 8)
        sendSet<N>(f, 0);
    // Filters without startRamp only receive the sets in this schedule; the requires-expression
    // drops the ramp calls for them.
    if constexpr (requires { f.startRamp(); })
    {
        if (b == 1 || b == 2 || b == 8)
            f.startRamp();
    }
}

// Each filter case sets the rate, resets, and sends set 0 before the first block, then follows
// schedule with a 0.5 amplitude signal and no specials.
template <int N, class F> Case filterCase(const char* name, float rate)
{
    return makeCase<F>(
        name,
        [rate](F& f)
        {
            f.setSampleRate(rate);
            f.reset();
            sendSet<N>(f, 0);
        },
        [](F& f, int b) { schedule<N>(f, b); }, 0.5, false);
}

template <class Filters, bool Down> Case oversamplingCase(const char* name, int index, int laterIndex)
{
    using E = FilterElement<Filters, Down>;
    return makeCase<E>(
        name,
        [index, laterIndex](E& e)
        {
            e.setSampleRate(48000.0f);
            e.setOversamplingIndex(index);
            e.updateOversampledRate();
            e.applyOversampling();
            // In this file only the "gain fading out" case passes two different indices (1 then
            // 2); the others pass k twice and skip this step.
            if (laterIndex != index)
            {
                e.setOversamplingIndex(laterIndex); // the gain starts its fade
                e.updateOversampledRate();
            }
        },
        [](E&, int) {}, 0.5, false);
}

std::vector<Case> cases()
{
    // Static, so the table data stay alive for as long as the setters hold pointers into them;
    // each Case runs later, after cases returns.
    static const std::vector<float> tube = curve(257, 1.0f);
    static const std::vector<float> diode = curve(257, 0.5f);
    // 2·33·17 = 1122 floats per plane, sized against the 33 and 17 points that setRanges passes
    // below.
    static const std::vector<float> plane1 = curve(2 * 33 * 17, 0.8f);
    static const std::vector<float> plane2 = curve(2 * 33 * 17, 0.3f);
    static const std::vector<float> weights = {0.9f, 1.1f, 0.7f, 1.3f,  0.5f,  1.5f,  0.6f,  0.4f,
                                               0.2f, 0.3f, 0.1f, 0.25f, 0.35f, 0.15f, 0.05f, 0.45f};
    static const std::vector<float> means = {0.01f, -0.02f, 0.03f, -0.04f, 0.05f, -0.06f, 0.07f, -0.08f};
    auto none = [](auto&, int) {};
    std::vector<Case> c;
    c.push_back(makeCase<Tube1TableReader>(
        "Tube1TableReader",
        [](Tube1TableReader& t)
        {
            t.setRange(-2.0f, 2.0f, 257);
            t.setTable(tube.data());
        },
        none, 2.5, true));
    // Setup leaves the reader with no range or table, and the block form must still match the
    // per-sample form on the same input, specials included.
    c.push_back(makeCase<Tube1TableReader>(
        "Tube1TableReader without table", [](Tube1TableReader&) {}, none, 2.5, true));
    c.push_back(makeCase<Diode1TableReader>(
        "Diode1TableReader",
        [](Diode1TableReader& t)
        {
            t.setRange(-2.0f, 2.0f, 257);
            t.setTable(diode.data());
        },
        none, 2.5, true));
    c.push_back(makeCase<Tube2TableReaderPCA>(
        "Tube2TableReaderPCA",
        [](Tube2TableReaderPCA& t)
        {
            t.setRanges(-2.0f, 2.0f, 33, -0.5f, 0.5f, 17);
            t.setTables(plane1.data(), weights.data(), means.data(), plane2.data(), weights.data(),
                        means.data());
            t.setSampleRate(48000.0f);
            t.setOversamplingIndex(1);
            t.update();
        },
        none, 2.5, true));
    c.push_back(makeCase<TubePP1SagBias>(
        "TubePP1SagBias",
        [](TubePP1SagBias& t)
        {
            t.setRange(-2.0f, 2.0f, 257);
            t.setTable(tube.data());
            t.setSampleRate(48000.0f);
            t.setOversamplingIndex(2);
            t.update();
            t.setSag(0.7f);
            t.setBiasRange(1.0f);
            t.setBias(0.3f);
            t.setBiasOffset(0.1f);
            t.setSagLimit(1.2f);
        },
        none, 2.5, true));
    c.push_back(makeCase<TubePP1SagBias>(
        "TubePP1SagBias without table",
        [](TubePP1SagBias& t)
        {
            t.setSampleRate(48000.0f);
            t.update();
            t.setSag(0.7f);
        },
        none, 2.5, true));
    c.push_back(makeCase<OnePoleLowpass>(
        "OnePoleLowpass",
        [](OnePoleLowpass& f)
        {
            f.setSampleRate(48000.0f);
            f.setFrequency(1000.0f);
            f.update();
        },
        none, 0.5, false));
    c.push_back(makeCase<OnePoleHighpass>(
        "OnePoleHighpass",
        [](OnePoleHighpass& f)
        {
            f.setSampleRate(48000.0f);
            f.setFrequency(30.0f);
            f.update();
        },
        none, 0.5, false));
    // Most filters run at 30 kHz; the "long ramps" case runs the same third-order filter at 192
    // kHz, and SZBase2s runs at 48 kHz.
    c.push_back(filterCase<1, ModSZBase1y>("ModSZBase1y", 30000.0f));
    c.push_back(filterCase<2, ModSZBase2y>("ModSZBase2y", 30000.0f));
    c.push_back(filterCase<3, ModSZBase3y>("ModSZBase3y", 30000.0f));
    c.push_back(filterCase<3, ModSZBase3y>("ModSZBase3y, long ramps", 192000.0f));
    c.push_back(filterCase<1, ModSZBase1yTII>("ModSZBase1yTII", 30000.0f));
    c.push_back(filterCase<2, ModSZBase2yTII>("ModSZBase2yTII", 30000.0f));
    c.push_back(filterCase<3, ModSZBase3yTII>("ModSZBase3yTII", 30000.0f));
    c.push_back(filterCase<3, ModSZBase3x>("ModSZBase3x", 30000.0f));
    c.push_back(filterCase<2, SZBase2s>("SZBase2s", 48000.0f));
    c.push_back(filterCase<2, SZBase2x>("SZBase2x", 30000.0f));
    c.push_back(filterCase<2, SZBase2>("SZBase2", 30000.0f));
    // Indices 0 to 3 are labelled 1x, 2x, 4x and 8x; each gets an upsampling and a downsampling
    // case.
    for (int k = 0; k <= 3; ++k)
    {
        static const char* up[] = {"upsample 1x", "upsample 2x", "upsample 4x", "upsample 8x"};
        static const char* down[] = {"downsample 1x", "downsample 2x", "downsample 4x", "downsample 8x"};
        c.push_back(oversamplingCase<OversamplingBase2, false>(up[k], k, k));
        c.push_back(oversamplingCase<OversamplingBase2, true>(down[k], k, k));
    }
    // Uses OversamplingBase, not OversamplingBase2, with the index moved from 1 to 2 after
    // oversampling is applied.
    c.push_back(oversamplingCase<OversamplingBase, true>("downsample with gain fading out", 1, 2));
    return c;
}
} // namespace

// Every case runs twice, mono and stereo, with fresh elements each time, and must return an empty
// failure text.
TEST(BlockFormsTest, BlockOutputEqualsPerSampleOutputBitForBit)
{
    for (const Case& c : cases())
        for (bool stereo : {false, true})
            EXPECT_EQ(c.run(stereo), "") << c.name << (stereo ? " stereo" : " mono");
}

// Interpolating one buffer while decimating another in one loop gives what the per-sample steps
// of each filter give over its own buffer.
TEST(BlockFormsTest, SideBySideFiltersEqualPerSampleSteps)
{
    // Indices 1 to 3 only; both instances are set up the same way, so they start in the same
    // state.
    for (int index = 1; index <= 3; ++index)
        for (bool stereo : {false, true})
        {
            OversamplingBase2 perSample, block;
            // Upsampling and downsampling use different input signals (seeds 3–6), so a mix-up
            // between the two buffers would change the output.
            for (OversamplingBase2* os : {&perSample, &block})
            {
                os->setSampleRate(44100.0f);
                os->setOversamplingIndex(index);
                os->updateOversampledRate();
                os->applyOversampling();
            }
            std::vector<double> ul1 = signal(0.5, false, 3), ur1 = signal(0.4, false, 4);
            std::vector<double> dl1 = signal(0.6, false, 5), dr1 = signal(0.3, false, 6);
            std::vector<double> ul2 = ul1, ur2 = ur1, dl2 = dl1, dr2 = dr1;
            int at = 0;
            for (int b = 0; b < kBlocks; ++b)
            {
                const int n = kLengths[b % 4];
                for (int i = at; i < at + n; ++i)
                {
                    if (stereo)
                    {
                        perSample.upsampleFilterStereo(&ul1[i], &ur1[i]);
                        perSample.downsampleFilterStereo(&dl1[i], &dr1[i]);
                    }
                    else
                    {
                        perSample.upsampleFilterMono(&ul1[i]);
                        perSample.downsampleFilterMono(&dl1[i]);
                    }
                }
                // One call filters both buffer pairs for the block; the per-sample side above
                // calls upsample then downsample on each sample.
                if (stereo)
                    block.upsampleDownsampleFilterBlockStereo(&ul2[at], &ur2[at], &dl2[at], &dr2[at], n);
                else
                    block.upsampleDownsampleFilterBlockMono(&ul2[at], &dl2[at], n);
                at += n;
            }
            // All four buffers must match bit for bit; the index and stereo flag are printed on
            // failure.
            EXPECT_EQ(firstDifference(ul1, ul2), -1) << index << stereo;
            EXPECT_EQ(firstDifference(dl1, dl2), -1) << index << stereo;
            EXPECT_EQ(firstDifference(ur1, ur2), -1) << index << stereo;
            EXPECT_EQ(firstDifference(dr1, dr2), -1) << index << stereo;
        }
}
