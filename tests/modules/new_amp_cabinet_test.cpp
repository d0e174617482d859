/*
 * Tests for the cabinet module: parameter names, defaults and rounding of choices; how microphone
 * positions pick and blend bank blocks; how the two slots are mixed; conversion of the 96 kHz bank
 * responses to other rates; and the zero-latency convolution, including held responses, background
 * rebuilds and an audio path with no allocation. The static helpers (roundHalfUp,
 * interpolateMicPosition, mixImpulseResponses, convertFrom96k, resampleFrom96k) are called
 * directly with hand-made buffers. The whole-module tests build a prepared cabinet with
 * makeCabinet, either set parameters or plant a response with stageResponseForTesting, and run
 * audio through runMono or runStereo. Their output is compared with directConvolution, a
 * double-precision reference that includes the module's fixed 0.2 level.
 */
#include "modules/NewAmpCabinet.h"

#include "dsp/SixPoleLowpass.h"
#include "modules/CabinetImpulseBank.h"
#include "support/alloc_counter.h"
#include "support/noise_signal.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// Length of every response buffer staged here; at 48 kHz only the first 4096 samples are heard,
// and at 96 kHz position 8191 is still heard.
constexpr int kN = NewAmpCabinet::kResponseLength;
using Mode = NewAmpCabinet::RebuildMode;

class CabinetTest : public ::testing::Test
{
  protected:
    // Keeps the JUCE runtime initialised for the whole of each test, including tests that build
    // their own NewAmpCabinet.
    juce::ScopedJuceInitialiser_GUI juce_;

    // A prepared module whose crossfade is on, at the rate, with parameters applied.
    static std::unique_ptr<NewAmpCabinet> makeCabinet(float rate, int blockSize = 64,
                                                      Mode mode = Mode::synchronous)
    {
        auto cab = std::make_unique<NewAmpCabinet>(mode);
        // Same order as the other module tests: the rate before prepare, then reset, then
        // reapplyParameters, so the first block already runs with the parameters applied.
        cab->setSampleRate(rate);
        cab->prepare(blockSize, true);
        cab->reset();
        cab->reapplyParameters();
        return cab;
    }
};

// Short name for the shared seeded-noise helper. Each test gives its responses and inputs
// different seeds so that they differ from each other.
std::vector<float> noise(size_t n, unsigned seed, float amplitude = 1.0f)
{
    return gt::test::uniformNoise(n, seed, amplitude);
}

// Raw bank block k for a cabinet and microphone pair. At 96 kHz the module's response should equal
// this block exactly.
const float* bankBlock(int cabinet, int microphone, int k)
{
    return CabinetImpulseBank::getBlock(CabinetImpulseBank::keyFor(cabinet, microphone), k);
}

// Runs a signal through the module in blocks of the given size, mono or stereo.
void runMono(NewAmpCabinet& cab, std::vector<float>& x, int block)
{
    // The last block may be shorter: 9000 samples in blocks of 100 give 90 full blocks, while
    // 12000 in blocks of 256 end with a block of 224 samples.
    for (size_t off = 0; off < x.size(); off += static_cast<size_t>(block))
        cab.processMono(x.data() + off,
                        static_cast<int>(std::min<size_t>(static_cast<size_t>(block), x.size() - off)));
}

void runStereo(NewAmpCabinet& cab, std::vector<float>& l, std::vector<float>& r, int block)
{
    for (size_t off = 0; off < l.size(); off += static_cast<size_t>(block))
    {
        // The right channel is split on the left channel's length, so both vectors must be the
        // same size.
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), l.size() - off));
        cab.processStereo(l.data() + off, r.data() + off, n);
    }
}

// y = 0.2 * (h * x), with the response cut to the layout's length.
std::vector<float> directConvolution(const std::vector<float>& x, const std::vector<float>& h, int used)
{
    std::vector<float> y(x.size());
    for (size_t t = 0; t < x.size(); ++t)
    {
        double acc = 0.0;
        // top stops m at t, so x[t - m] never goes below index 0, and stops it at used, which cuts
        // the response to the layout's length. At t = 2, taps 0 to 2 are summed; at t = 9000 with
        // used = 4096, taps 0 to 4095 are summed.
        const size_t top = std::min<size_t>(t + 1, static_cast<size_t>(used));
        for (size_t m = 0; m < top; ++m)
            acc += static_cast<double>(h[m]) * x[t - m];
        // The sum is kept in double and scaled by 0.2 only at the end, so the reference adds
        // almost no rounding of its own to compare against.
        y[t] = static_cast<float>(0.2 * acc);
    }
    return y;
}

// With scaleB = 0 this returns the largest magnitude in a, which is how a channel is shown to be
// silent.
float maxAbsDifference(const float* a, const float* b, int n, float scaleB = 1.0f)
{
    float worst = 0.0f;
    for (int i = 0; i < n; ++i)
        worst = std::max(worst, std::fabs(a[i] - scaleB * b[i]));
    return worst;
}

// ---------------------------------------------------------------------------------------------
// Parameters

TEST(CabinetParameters, RoundHalfUpSendsTiesUp)
{
    const struct
    {
        float x;
        int expected;
    } cases[] = {{0.0f, 0}, {0.49f, 0}, {0.5f, 1}, {1.5f, 2}, {2.5f, 3}, {3.4999f, 3}, {3.5f, 4}, {4.0f, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(NewAmpCabinet::roundHalfUp(c.x), c.expected) << c.x;
}

TEST_F(CabinetTest, NamesDefaultsAndChoiceRounding)
{
    NewAmpCabinet cab(Mode::synchronous);
    EXPECT_STREQ(cab.getModuleName(), "New Amp Cabinet");
    // 22 parameters. The table then checks index 22 and index -1 as out of range, expecting an
    // empty name and a default of 0.
    ASSERT_EQ(cab.getNumParameters(), 22);
    const struct
    {
        int index;
        const char* name;
        float def;
    } table[] = {{0, "OnBypass", 1},
                 {1, "StereoOn", 0},
                 {2, "CabOnA", 1},
                 {3, "CabTypeA", 0},
                 {4, "MicTypeA", 0},
                 {5, "MicPhaseOnA", 0},
                 {6, "MicAngledOnA", 0},
                 {7, "MicAxisA", 0},
                 {8, "MicDistanceA", 0},
                 {9, "MicPanningA", 0.5f},
                 {10, "MicVolumeA", 0.5f},
                 {11, "CabOnB", 1},
                 {12, "CabTypeB", 0},
                 {13, "MicTypeB", 0},
                 {14, "MicPhaseOnB", 0},
                 {15, "MicAngledOnB", 0},
                 {16, "MicAxisB", 0},
                 {17, "MicDistanceB", 0},
                 {18, "MicPanningB", 0.5f},
                 {19, "MicVolumeB", 0.5f},
                 {20, "MicMixAB", 0.5f},
                 {21, "MicVolumeAB", 0.5f},
                 {22, "", 0},
                 {-1, "", 0}};
    for (const auto& row : table)
    {
        EXPECT_STREQ(cab.getParameterName(row.index), row.name) << row.index;
        EXPECT_EQ(cab.getDefaultParameterValue(row.index), row.def) << row.index;
        // getParameter is checked only for valid indices; the out-of-range rows test names and
        // defaults only.
        if (row.index >= 0 && row.index < 22)
        {
            EXPECT_EQ(cab.getParameter(row.index), row.def) << row.index;
        }
    }

    // Ties go up where round-to-even would go down: 4 x 0.625 = 2.5 and 6 x 5/12 = 2.5.
    cab.setParameter(NewAmpCabinet::kCabTypeA, 0.625f);
    cab.setParameter(NewAmpCabinet::kMicTypeB, 5.0f / 12.0f);
    cab.setParameter(NewAmpCabinet::kStereoOn, 1.0f);
    cab.setParameter(99, 1.0f); // ignored
    // currentSettings holds the rounded choices: cabinet 4 × 0.625 = 2.5, rounded to 3.
    // getParameter still returns the raw 0.625 stored for it.
    const auto s = cab.currentSettings();
    EXPECT_EQ(s.a.cabinet, 3);
    EXPECT_EQ(s.b.microphone, 3);
    EXPECT_TRUE(s.stereo);
    EXPECT_EQ(cab.getParameter(NewAmpCabinet::kCabTypeA), 0.625f);
}

// ---------------------------------------------------------------------------------------------
// Microphone positions, through the module at 96 kHz where the response is the slot response
// itself: slot A alone, panned hard left at full volume.

TEST_F(CabinetTest, PositionsPickTheBankBlocksAndPhaseNegates)
{
    const struct
    {
        float axis, distance;
        bool angled, phase;
        int block;
    } cases[] = {{0.0f, 0.0f, false, false, 0}, {0.5f, 0.0f, false, false, 1}, {0.5f, 0.0f, true, false, 7},
                 {1.0f, 1.0f, false, false, 5}, {1.0f, 1.0f, true, false, 11}, {1.0f, 0.0f, false, false, 2},
                 {0.5f, 1.0f, true, true, 10}};
    // A cabinet is chosen as cabinet / 4 and a microphone as microphone / 6, so 0.75 gives cabinet
    // 3 and 2/6 gives microphone 2 after rounding.
    constexpr int cabinet = 3, microphone = 2;
    for (const auto& c : cases)
    {
        auto cab = makeCabinet(96000.0f);
        cab->setParameter(NewAmpCabinet::kStereoOn, 1.0f);
        cab->setParameter(NewAmpCabinet::kCabOnB, 0.0f);
        cab->setParameter(NewAmpCabinet::kCabTypeA, cabinet / 4.0f);
        cab->setParameter(NewAmpCabinet::kMicTypeA, microphone / 6.0f);
        cab->setParameter(NewAmpCabinet::kMicPanningA, 0.0f);
        cab->setParameter(NewAmpCabinet::kMicVolumeA, 1.0f);
        cab->setParameter(NewAmpCabinet::kMicAxisA, c.axis);
        cab->setParameter(NewAmpCabinet::kMicDistanceA, c.distance);
        cab->setParameter(NewAmpCabinet::kMicAngledOnA, c.angled ? 1.0f : 0.0f);
        cab->setParameter(NewAmpCabinet::kMicPhaseOnA, c.phase ? 1.0f : 0.0f);
        // update applies the staged parameter values, so responseLeft reflects them when it is
        // read just below.
        cab->update();
        // The expected block index follows axis step (0, 0.5, 1 give 0, 1, 2), plus 3 at full
        // distance, plus 6 when angled. For example, axis 1 at distance 1, angled, gives 2 + 3 + 6
        // = 11.
        const float* expected = bankBlock(cabinet, microphone, c.block);
        const float sign = c.phase ? -1.0f : 1.0f;
        for (int i = 0; i < kN; ++i)
            ASSERT_EQ(cab->responseLeft()[i], sign * expected[i]) << "block " << c.block << " sample " << i;
        EXPECT_EQ(maxAbsDifference(cab->responseRight(), expected, kN, 0.0f), 0.0f); // pan 0: right is silent
    }
}

TEST(CabinetPositions, BetweenThePointsInterpolatesLinearly)
{
    std::vector<float> blocks(6 * kN);
    for (int k = 0; k < 6; ++k)
        for (int i = 0; i < kN; ++i)
            blocks[static_cast<size_t>(k * kN + i)] = static_cast<float>((k + 1) * (k + 1)) + 0.001f * i;
    auto b = [&](int k, int i) { return blocks[static_cast<size_t>(k * kN + i)]; };
    std::vector<float> out(kN);
    const struct
    {
        float axis, distance;
        int lo, hi; // near pair; far pair is lo + 3, hi + 3
        float t;
    } cases[] = {{0.25f, 0.5f, 0, 1, 0.5f},
                 {0.75f, 0.25f, 1, 2, 0.5f},
                 {0.1f, 0.0f, 0, 1, 0.2f},
                 {0.9f, 1.0f, 1, 2, 0.8f}};
    for (const auto& c : cases)
    {
        // Not angled, so only blocks 0 to 5 are read: 0 to 2 near, 3 to 5 far. Axis × 2 picks the
        // pair and its fraction; for example 0.9 gives 1.8, which is blocks 1 and 2 at t = 0.8.
        NewAmpCabinet::interpolateMicPosition(blocks.data(), c.axis, c.distance, false, out.data());
        for (int i : {0, 1234, kN - 1})
        {
            const float nearV = (1 - c.t) * b(c.lo, i) + c.t * b(c.hi, i);
            const float farV = (1 - c.t) * b(c.lo + 3, i) + c.t * b(c.hi + 3, i);
            // Bilinear blend: the axis interpolates within the near and far rows, then distance
            // weights the two rows. 1e-4 allows for float rounding on values up to about 36.
            EXPECT_NEAR(out[static_cast<size_t>(i)], (1 - c.distance) * nearV + c.distance * farV, 1e-4f)
                << c.axis << " " << c.distance;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Mixing at 96 kHz, where the conversion copies the mixed responses.

struct MixCase
{
    const char* what;
    bool stereo, onA, onB;
    float panA, volA, panB, volB, mix, monoVolume;
    float leftA, leftB, rightA, rightB; // expected weights of slot A and slot B in each channel
};

TEST(CabinetMixing, PansVolumesAndMonoMix)
{
    const MixCase cases[] = {
        {"stereo both", true, true, true, 0.25f, 0.8f, 1.0f, 0.5f, 0.3f, 0.9f, 0.75f * 0.8f, 0.0f,
         0.25f * 0.8f, 0.5f},
        {"stereo A only", true, true, false, 0.5f, 1.0f, 0.0f, 1.0f, 0.3f, 0.9f, 0.5f, 0.0f, 0.5f, 0.0f},
        {"stereo B only", true, false, true, 0.5f, 1.0f, 0.0f, 1.0f, 0.3f, 0.9f, 0.0f, 1.0f, 0.0f, 0.0f},
        {"stereo both off", true, false, false, 0.25f, 0.8f, 1.0f, 0.5f, 0.3f, 0.9f, 0.6f, 0.0f, 0.2f, 0.5f},
        {"mono mix 0", false, true, true, 0.0f, 0.1f, 1.0f, 0.2f, 0.0f, 0.5f, 0.5f, 0.0f, 0.5f, 0.0f},
        {"mono mix 1", false, true, true, 0.0f, 0.1f, 1.0f, 0.2f, 1.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f},
        {"mono mix 0.25", false, true, true, 0.0f, 0.1f, 1.0f, 0.2f, 0.25f, 0.8f, 0.6f, 0.2f, 0.6f, 0.2f},
        {"mono B only", false, false, true, 0.0f, 0.1f, 1.0f, 0.2f, 0.25f, 0.8f, 0.0f, 0.8f, 0.0f, 0.8f},
        {"mono both off", false, false, false, 0.0f, 0.1f, 1.0f, 0.2f, 0.25f, 0.8f, 0.6f, 0.2f, 0.6f, 0.2f},
    };
    const auto a = noise(kN, 1), bResp = noise(kN, 2);
    std::vector<float> left(kN), right(kN), scratch(kN);
    for (const auto& c : cases)
    {
        NewAmpCabinet::Settings s;
        s.stereo = c.stereo;
        s.a.on = c.onA;
        s.b.on = c.onB;
        s.a.pan = c.panA;
        s.a.volume = c.volA;
        s.b.pan = c.panB;
        s.b.volume = c.volB;
        s.mix = c.mix;
        s.monoVolume = c.monoVolume;
        // At 96 kHz the conversion copies the mixed responses, so the expected weights can be
        // checked straight against a and bResp.
        NewAmpCabinet::mixImpulseResponses(s, a.data(), bResp.data(), 96000.0f, left.data(), right.data(),
                                           scratch.data());
        for (int i = 0; i < kN; ++i)
        {
            ASSERT_NEAR(left[static_cast<size_t>(i)],
                        c.leftA * a[static_cast<size_t>(i)] + c.leftB * bResp[static_cast<size_t>(i)], 1e-6f)
                << c.what;
            ASSERT_NEAR(right[static_cast<size_t>(i)],
                        c.rightA * a[static_cast<size_t>(i)] + c.rightB * bResp[static_cast<size_t>(i)],
                        1e-6f)
                << c.what;
        }
    }
}

TEST(CabinetMixing, InvertedTwinSlotsCancelWhereTheyMatch)
{
    const auto a = noise(kN, 3);
    std::vector<float> minusA(a);
    for (auto& v : minusA)
        v = -v;
    std::vector<float> left(kN), right(kN), scratch(kN);
    NewAmpCabinet::Settings s;
    s.stereo = true;
    s.a.pan = s.b.pan = 0.3f;
    s.a.volume = s.b.volume = 0.7f;
    // Equal pans and volumes give both slots the same weights, so a and -a must cancel to exact
    // zeros, even at 48 kHz.
    NewAmpCabinet::mixImpulseResponses(s, a.data(), minusA.data(), 48000.0f, left.data(), right.data(),
                                       scratch.data());
    for (int i = 0; i < kN; ++i)
    {
        ASSERT_EQ(left[static_cast<size_t>(i)], 0.0f);
        ASSERT_EQ(right[static_cast<size_t>(i)], 0.0f);
    }
}

// ---------------------------------------------------------------------------------------------
// Conversion from 96 kHz

std::vector<float> lowpassed(std::vector<float> x, float rate)
{
    // Reference filter: a fresh SixPoleLowpass at the given rate with mode 1, run one sample at a
    // time in place. The conversion tests compare against it with exact equality.
    SixPoleLowpass f;
    f.setSampleRate(rate);
    f.setMode(1.0f);
    f.updateCoefficients();
    for (auto& v : x)
        f.processInPlace(&v);
    return x;
}

TEST(CabinetConversion, At48kHzEverySecondLowpassedSampleTimesTwo)
{
    const auto src = noise(kN, 4);
    auto work = src;
    std::vector<float> out(kN);
    // The working copy leaves src untouched so it can serve as the reference. The rest of this
    // test expects out[j] = 2 × lp[2j] for the first half, for example out[10] = 2 × lp[20], and
    // zeros after that.
    NewAmpCabinet::convertFrom96k(work.data(), out.data(), 48000.0f);
    const auto lp = lowpassed(src, 96000.0f);
    for (int j = 0; j < kN / 2; ++j)
        ASSERT_EQ(out[static_cast<size_t>(j)], 2.0f * lp[static_cast<size_t>(2 * j)]) << j;
    for (int j = kN / 2; j < kN; ++j)
        ASSERT_EQ(out[static_cast<size_t>(j)], 0.0f) << j;
}

TEST(CabinetConversion, RateBandsAtTheirThresholds)
{
    // Between 92100 and 136200 Hz inclusive the bank response plays unchanged; outside, it is filtered.
    const struct
    {
        float rate;
        bool unchanged;
    } cases[] = {{92099.0f, false}, {92100.0f, true},  {96000.0f, true},
                 {110000.0f, true}, {136200.0f, true}, {136201.0f, false}};
    const auto src = noise(kN, 5);
    for (const auto& c : cases)
    {
        auto work = src;
        std::vector<float> out(kN);
        NewAmpCabinet::convertFrom96k(work.data(), out.data(), c.rate);
        // Vector equality is exact, so "unchanged" means a bit-for-bit copy. One hertz outside
        // either band edge must already change the output.
        EXPECT_EQ(out == src, c.unchanged) << c.rate;
    }
}

TEST(CabinetConversion, At192kHzTheFirstHalfIsStretchedHalvedThenLowpassed)
{
    auto src = noise(kN, 6);
    std::vector<float> stretched(kN);
    // At 192 kHz the first half of the source fills the whole output: even samples take half of
    // src[j], and odd samples are interpolated between neighbours.
    NewAmpCabinet::resampleFrom96k(src.data(), stretched.data(), 192000.0f);
    for (int j = 0; j < kN / 2; ++j)
        ASSERT_EQ(stretched[static_cast<size_t>(2 * j)], 0.5f * src[static_cast<size_t>(j)]) << j;
    // Odd samples: the four-point Lagrange weights at 0.5 over s[n] ... s[n + 3].
    const float expected =
        0.5f * (0.3125f * src[101] + 0.9375f * src[102] - 0.3125f * src[103] + 0.0625f * src[104]);
    EXPECT_NEAR(stretched[2 * 101 + 1], expected, 1e-6f);

    // The conversion is the low-pass at 192 kHz of the stretched response, and what lies beyond the
    // first half of the 96 kHz response plays no part.
    std::vector<float> out(kN), out2(kN);
    auto work = src;
    NewAmpCabinet::convertFrom96k(work.data(), out.data(), 192000.0f);
    EXPECT_EQ(out, lowpassed(stretched, 192000.0f));
    // The last odd output, kN - 1, reads up to s[kN/2 + 2]. Overwriting from kN/2 + 3 on must
    // therefore leave the conversion identical.
    for (int i = kN / 2 + 3; i < kN; ++i)
        src[static_cast<size_t>(i)] = 1.0f;
    work = src;
    NewAmpCabinet::convertFrom96k(work.data(), out2.data(), 192000.0f);
    EXPECT_EQ(out, out2);
}

TEST(CabinetConversion, At44100HzAbout3763SamplesRemain)
{
    auto src = noise(kN, 7);
    std::vector<float> out(kN);
    NewAmpCabinet::convertFrom96k(src.data(), out.data(), 44100.0f);
    int last = -1;
    int nonZero = 0;
    for (int j = 0; j < kN; ++j)
        if (out[static_cast<size_t>(j)] != 0.0f)
        {
            last = j;
            ++nonZero;
        }
    // Step 96000/44100 = 2.1769: sample 3763 still reads the response's last sample, 3764 lies beyond.
    EXPECT_EQ(last, 3763);
    EXPECT_NEAR(nonZero, 3763, 1);
}

// ---------------------------------------------------------------------------------------------
// Zero-latency convolution

TEST_F(CabinetTest, UnitResponsesGiveExactDelaysAtAFifthOfTheLevel)
{
    const struct
    {
        float rate;
        int position;
        bool heard; // beyond the layout's length the response is not used
    } cases[] = {
        {48000.0f, 0, true},    {48000.0f, 63, true},   {48000.0f, 64, true},   {48000.0f, 511, true},
        {48000.0f, 512, true},  {48000.0f, 600, true},  {48000.0f, 4095, true}, {48000.0f, 4096, false},
        {96000.0f, 0, true},    {96000.0f, 127, true},  {96000.0f, 128, true},  {96000.0f, 1023, true},
        {96000.0f, 1024, true}, {96000.0f, 8191, true}, {44100.0f, 600, true},  {192000.0f, 1024, true}};
    const auto input = noise(9000, 8);
    for (const auto& c : cases)
    {
        for (bool stereo : {false, true})
        {
            // Blocks of 100 samples, so tap positions such as 64 or 512 fall in the middle of a
            // block rather than on a block edge.
            auto cab = makeCabinet(c.rate, 100);
            std::vector<float> h(kN, 0.0f);
            h[static_cast<size_t>(c.position)] = 1.0f;
            std::vector<float> hr(kN, 0.0f);
            hr[static_cast<size_t>(c.position)] = -0.5f;
            // Right response is -0.5 at the same tap, so in stereo the right output must be -0.5
            // times the left, which checks that the channels stay apart.
            cab->stageResponseForTesting(h.data(), hr.data());
            auto l = input;
            auto r = input;
            if (stereo)
                runStereo(*cab, l, r, 100);
            else
                runMono(*cab, l, 100);
            for (size_t t = 0; t < input.size(); ++t)
            {
                const float delayed =
                    t >= static_cast<size_t>(c.position) ? input[t - static_cast<size_t>(c.position)] : 0.0f;
                // With the tap at 4096 at 48 kHz, which is beyond the 4096 samples used there, the
                // expected output is silence throughout.
                const float want = c.heard ? 0.2f * delayed : 0.0f;
                ASSERT_NEAR(l[t], want, 1e-5f)
                    << c.rate << " h[" << c.position << "] t " << t << " stereo " << stereo;
                if (stereo)
                {
                    ASSERT_NEAR(r[t], -0.5f * want, 1e-5f) << c.rate << " h[" << c.position << "] t " << t;
                }
            }
        }
    }
}

TEST_F(CabinetTest, RandomResponseMatchesDirectConvolution)
{
    for (float rate : {48000.0f, 96000.0f})
    {
        // Same length rule as in the delay test: 4096 samples below 68000 Hz and 8192 above,
        // matching what the module plays at each rate.
        const int used = rate < 68000.0f ? 4096 : 8192;
        auto cab = makeCabinet(rate, 256);
        const auto hl = noise(kN, 9, 0.05f), hr = noise(kN, 10, 0.05f);
        cab->stageResponseForTesting(hl.data(), hr.data());
        const auto xl = noise(12000, 11), xr = noise(12000, 12);
        auto l = xl, r = xr;
        runStereo(*cab, l, r, 256);
        const auto wantL = directConvolution(xl, hl, used), wantR = directConvolution(xr, hr, used);
        // 2e-5 allows for float accumulation in the module against the double reference, over
        // 12000 samples of full-scale noise.
        EXPECT_LT(maxAbsDifference(l.data(), wantL.data(), static_cast<int>(l.size())), 2e-5f) << rate;
        EXPECT_LT(maxAbsDifference(r.data(), wantR.data(), static_cast<int>(r.size())), 2e-5f) << rate;
    }
}

TEST_F(CabinetTest, FirstStereoBlockAfterMonoStartsTheRightChannelFromSilence)
{
    // The head alone (the direct FIR ring), then a full response (the convolvers' histories too).
    for (int length : {64, kN})
    {
        auto cab = makeCabinet(48000.0f, 64);
        auto h = noise(kN, 13, 0.05f);
        std::fill(h.begin() + length, h.end(), 0.0f);
        // The same response in both channels, so any left-over right history would show as a
        // nonzero sample in r2.
        cab->stageResponseForTesting(h.data(), h.data());
        auto l = noise(4096, 14), r = noise(4096, 15);
        runStereo(*cab, l, r, 64); // the right channel's history fills with noise
        auto m = noise(4096, 16);
        runMono(*cab, m, 64);
        // Stereo again with a silent right input: nothing of the old right history may come back.
        auto l2 = noise(4096, 17);
        std::vector<float> r2(4096, 0.0f);
        runStereo(*cab, l2, r2, 64);
        for (size_t t = 0; t < r2.size(); ++t)
            ASSERT_EQ(r2[t], 0.0f) << "response length " << length << " sample " << t;
    }
}

// A bulk change prepares the cabinet while the old response plays: a response staged under the hold
// waits (the one in use plays on, its history too), and the restart at the commit takes it with no
// history, as a reset and re-application would.
TEST_F(CabinetTest, AHeldResponseWaitsAndTheRestartTakesItWithoutHistory)
{
    auto cab = makeCabinet(48000.0f, 256);
    const auto before = noise(kN, 21, 0.05f), after = noise(kN, 22, 0.05f);
    cab->stageResponseForTesting(before.data(), before.data());
    const auto x1 = noise(3072, 23), x2 = noise(3072, 24), x3 = noise(3072, 25);
    auto l = x1, r = x1;
    runStereo(*cab, l, r, 256);

    cab->holdResponse();
    cab->stageResponseForTesting(after.data(), after.data());
    l = x2;
    r = x2;
    runStereo(*cab, l, r, 256);
    std::vector<float> both(x1);
    both.insert(both.end(), x2.begin(), x2.end());
    // Reference over x1 followed by x2 with the old response. The held block must match its second
    // half, which shows that x1's history carried on through the hold.
    const auto played = directConvolution(both, before, 4096);
    EXPECT_LT(maxAbsDifference(l.data(), played.data() + x1.size(), static_cast<int>(x2.size())), 2e-5f)
        << "the held response was heard before the restart";

    cab->restartWithHeldResponse();
    l = x3;
    r = x3;
    runStereo(*cab, l, r, 256);
    // Reference over x3 alone with the new response: after the restart nothing of x1 or x2 may be
    // heard.
    const auto fresh = directConvolution(x3, after, 4096);
    EXPECT_LT(maxAbsDifference(l.data(), fresh.data(), static_cast<int>(x3.size())), 2e-5f);
    EXPECT_LT(maxAbsDifference(r.data(), fresh.data(), static_cast<int>(x3.size())), 2e-5f);
}

TEST_F(CabinetTest, BackgroundRebuildMatchesASynchronousOne)
{
    auto bg = makeCabinet(44100.0f, 64, Mode::background);
    auto sync = makeCabinet(44100.0f, 64, Mode::synchronous);
    for (auto* cab : {bg.get(), sync.get()})
    {
        cab->setParameter(NewAmpCabinet::kCabTypeA, 0.5f);
        cab->setParameter(NewAmpCabinet::kMicTypeB, 1.0f);
        cab->setParameter(NewAmpCabinet::kMicAxisA, 0.3f);
        cab->setParameter(NewAmpCabinet::kMicDistanceB, 0.6f);
        cab->setParameter(NewAmpCabinet::kMicMixAB, 0.4f);
        // One parameterChanged after all the settings asks for a single rebuild. In synchronous
        // mode it is done by the time the call returns; in background mode waitForPendingRebuilds
        // is needed before reading.
        cab->parameterChanged(NewAmpCabinet::kMicMixAB);
    }
    bg->waitForPendingRebuilds();
    for (int i = 0; i < kN; ++i)
        ASSERT_EQ(bg->responseLeft()[i], sync->responseLeft()[i]) << i;
    auto a = noise(2048, 19);
    auto b = a;
    runMono(*bg, a, 64);
    runMono(*sync, b, 64);
    // Exact equality: the background rebuild must produce the very same response and output as the
    // synchronous one.
    EXPECT_EQ(a, b);
}

TEST_F(CabinetTest, AudioPathNeverAllocates)
{
    auto cab = makeCabinet(48000.0f, 128, Mode::background);
    // The first background rebuild has finished before the counter starts, so only the loop below
    // is measured.
    cab->waitForPendingRebuilds();
    auto l = noise(300, 20), r = noise(300, 21);
    gt::test::AllocationCounter counter;
    for (int block = 0; block < 200; ++block)
    {
        // Block 10 asks for a rebuild and starts fading out; block 100 fades back in. Both happen
        // mid-stream, alternating stereo and mono blocks.
        if (block == 10)
        {
            // A rebuild requested from the audio thread (automation) and a fade, both mid-stream.
            cab->setParameter(NewAmpCabinet::kMicAxisA, 0.7f);
            cab->parameterChanged(NewAmpCabinet::kMicAxisA);
            cab->setParameter(NewAmpCabinet::kOnBypass, 0.0f);
            cab->parameterChanged(NewAmpCabinet::kOnBypass);
        }
        if (block == 100)
        {
            cab->setParameter(NewAmpCabinet::kOnBypass, 1.0f);
            cab->parameterChanged(NewAmpCabinet::kOnBypass);
        }
        if (block % 2 == 0)
            cab->processStereo(l.data(), r.data(), 128);
        else
            cab->processMono(l.data(), 128);
        // 300 samples against the 128 prepared, so a longer-than-prepared block must also run
        // without allocating.
        cab->processStereo(l.data(), r.data(), 300); // longer than prepared
    }
    EXPECT_EQ(counter.count(), 0u);
}
} // namespace
