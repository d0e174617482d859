// The steps a power amplifier's feedback loop takes on a pair in a register, against the plain
// per-sample calls: the presence filter's processTwo (which leaves out the denormal guard where it
// cannot act) against processSampleStereo, and the push-pull reader's stereo step (a branch for the
// envelope's peak, the bias offset left out at +0.0) against two mono readers. Every output bit.
#include "dsp/AnalogPrototypeFilters.h"
#include "dsp/TableReaders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof(double)) == 0;
}

// A noisy sine of the given amplitude; every 13th sample is a special value.
std::vector<double> signal(double amplitude, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    const double special[] = {std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              0.0,
                              -0.0,
                              0x1p-12,
                              -0x1p-12,
                              std::nextafter(0x1p-12, 0.0),
                              1e-300,
                              -1e-20};
    std::vector<double> x(3000);
    for (size_t i = 0; i < x.size(); ++i)
    {
        x[i] = amplitude * (std::sin(0.0173 * static_cast<double>(i)) + noise(rng));
        if (i % 13 == 6)
            x[i] = special[(i / 13) % std::size(special)];
    }
    return x;
}

// Outputs far above 2^-12, around it and far below it (where the guard acts), on both channels or
// on one; a ramp to a second set runs from sample 500 (starting the ramp again stops it at 1500).
TEST(LoopStepsTest, PresenceProcessTwoEqualsProcessSampleStereo)
{
    const double den[2][2] = {{1.0, 1.0e-4}, {1.0, 3.0e-4}};
    const double num[2][2] = {{0.9, 2.0e-5}, {0.4, 1.0e-4}};
    const double amplitudes[][2] = {
        {1.0, 0.8}, {3.0e-4, 2.4e-4}, {1.0e-19, 1.0e-19}, {1.0e-310, 1.0e-310}, {1.0, 1.0e-310}};
    for (const auto& [amplitude, amplitudeRight] : amplitudes)
    {
        ModSZBase1y two, reference;
        for (ModSZBase1y* f : {&two, &reference})
        {
            f->setSampleRate(96000.0f);
            f->reset();
            f->setAnalogCoefficients(den[0], num[0]);
        }
        const std::vector<double> l = signal(amplitude, 1), r = signal(amplitudeRight, 2);
        for (size_t i = 0; i < l.size(); ++i)
        {
            if (i == 500 || i == 1500)
                for (ModSZBase1y* f : {&two, &reference})
                {
                    f->setAnalogCoefficients(den[i == 500 ? 1 : 0], num[i == 500 ? 1 : 0]);
                    f->startRamp();
                }
            const __m128d y = two.processTwo(_mm_set_pd(r[i], l[i]));
            double yl = l[i], yr = r[i];
            reference.processSampleStereo(&yl, &yr);
            ASSERT_TRUE(sameBits(_mm_cvtsd_f64(y), yl)) << "amplitude " << amplitude << " sample " << i;
            ASSERT_TRUE(sameBits(_mm_cvtsd_f64(_mm_unpackhi_pd(y, y)), yr))
                << "amplitude " << amplitude << " sample " << i;
        }
    }
}

struct PushPullCase
{
    const char* name;
    float sag, sagLimit, biasRange, biasKnob, biasOffset;
};

// The stereo step against the untouched mono step on each channel: no sag (the peak stays +0.0),
// sag with the peak now following, now decaying, with and without an offset.
TEST(LoopStepsTest, PushPullStereoStepEqualsMonoStepPerChannel)
{
    std::vector<float> table(257);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = std::tanh(static_cast<float>(i) / 64.0f - 2.0f);
    const PushPullCase cases[] = {
        {"no sag", 0.0f, 50.0f, 80.0f, 0.5f, 0.0f},
        {"sag", 0.7f, 1.2f, 1.0f, 0.3f, 0.0f},
        {"sag, offset", 0.7f, 1.2f, 1.0f, 0.3f, 0.1f},
    };
    for (const PushPullCase& c : cases)
    {
        TubePP1SagBias stereo, left, right;
        for (TubePP1SagBias* t : {&stereo, &left, &right})
        {
            t->setRange(-2.0f, 2.0f, 257);
            t->setTable(table.data());
            t->setSampleRate(48000.0f);
            t->setOversamplingIndex(3);
            t->update();
            t->setSag(c.sag);
            t->setSagLimit(c.sagLimit);
            t->setBiasRange(c.biasRange);
            t->setBias(c.biasKnob);
            t->setBiasOffset(c.biasOffset);
        }
        const std::vector<double> l = signal(1.5, 3), r = signal(0.9, 4);
        for (size_t i = 0; i < l.size(); ++i)
        {
            double sl = l[i], sr = r[i], ml = l[i], mr = r[i];
            stereo.processSampleStereo(&sl, &sr);
            left.processSampleMono(&ml);
            right.processSampleMono(&mr);
            ASSERT_TRUE(sameBits(sl, ml)) << c.name << " sample " << i;
            ASSERT_TRUE(sameBits(sr, mr)) << c.name << " sample " << i;
        }
    }
}
} // namespace
