// The real amplifier tables through the real pre-amplifier and power-amplifier stages: each
// channel, lent its model's tables the way the model lends them (copied into memory it owns,
// range before table), fed a 1 kHz sine.
#include "modules/PowerAmpStages.h"
#include "modules/PreAmpStages.h"
#include "resources/amptables/AmpTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace gt::amptables;

namespace
{
constexpr float kRate = 48000.0f;

// The processor's default amplifier knobs.
struct Knobs
{
    float gain = 0.716f, low = 0.424f, mid = 0.312f, high = 0.252f, presence = 0.624f, bias = 0.492f,
          sag = 0.124f, master = 0.82f;
};

// A table copied into memory the test owns, as a model owns its copies.
struct OwnedCurve
{
    std::vector<float> data;
    float minimum, maximum;
    int points;
    explicit OwnedCurve(const Curve& c)
        : data(c.data, c.data + c.numPoints), minimum(c.minimum), maximum(c.maximum), points(c.numPoints)
    {
    }
};

struct OwnedPair
{
    std::vector<float> c1, w1, m1, c2, w2, m2;
    float stateMaximum;
    explicit OwnedPair(const ValvePair& p)
        : c1(p.output1.components, p.output1.components + kValvePairComponentsSize),
          w1(p.output1.weights, p.output1.weights + kValvePairWeightsSize),
          m1(p.output1.means, p.output1.means + kValvePairMeansSize),
          c2(p.output2.components, p.output2.components + kValvePairComponentsSize),
          w2(p.output2.weights, p.output2.weights + kValvePairWeightsSize),
          m2(p.output2.means, p.output2.means + kValvePairMeansSize), stateMaximum(p.stateMaximum)
    {
    }
};

struct ModelCopies
{
    OwnedPair pair;
    std::vector<OwnedCurve> curves; // declaration order
};

const ModelCopies& copies(int model)
{
    static const ModelCopies jtm45{OwnedPair(jtm45Tables().valvePair),
                                   {OwnedCurve(jtm45Tables().preAmpValve),
                                    OwnedCurve(jtm45Tables().powerValve),
                                    OwnedCurve(jtm45Tables().pushPull)}};
    static const ModelCopies jcm800{
        OwnedPair(jcm800Tables().valvePair),
        {OwnedCurve(jcm800Tables().preAmpValve1), OwnedCurve(jcm800Tables().preAmpValve2),
         OwnedCurve(jcm800Tables().powerValve), OwnedCurve(jcm800Tables().pushPull)}};
    static const ModelCopies jcm900{OwnedPair(jcm900Tables().valvePair),
                                    {OwnedCurve(jcm900Tables().diode), OwnedCurve(jcm900Tables().driveValve),
                                     OwnedCurve(jcm900Tables().lateValve),
                                     OwnedCurve(jcm900Tables().powerValve),
                                     OwnedCurve(jcm900Tables().pushPull)}};
    return model == 0 ? jtm45 : model == 1 ? jcm800 : jcm900;
}

template <class S> void lendPair(S& s, const OwnedPair& p)
{
    ASSERT_TRUE(s.setTube2Ranges(-10.0f, 10.0f, 2049, 0.0f, p.stateMaximum, 129));
    s.setTube2Tables(p.c1.data(), p.w1.data(), p.m1.data(), p.c2.data(), p.w2.data(), p.m2.data());
}
template <class S> void lendTube1(S& s, const OwnedCurve& c)
{
    ASSERT_TRUE(s.setTube1Range(c.minimum, c.maximum, c.points));
    s.setTube1Table(c.data.data());
}
template <class S> void lendTube1B(S& s, const OwnedCurve& c)
{
    ASSERT_TRUE(s.setTube1RangeB(c.minimum, c.maximum, c.points));
    s.setTube1TableB(c.data.data());
}
template <class S> void lendDiode(S& s, const OwnedCurve& c)
{
    ASSERT_TRUE(s.setDiodeRange(c.minimum, c.maximum, c.points));
    s.setDiodeTable(c.data.data());
}

// Each pre-amplifier lent the tables its model lends it.
void lend(JTM45CleanPreAmp& s, const ModelCopies& m)
{
    lendPair(s, m.pair);
    lendTube1(s, m.curves[0]);
}
void lend(JTM45DrivePreAmp& s, const ModelCopies& m)
{
    lendPair(s, m.pair);
    ASSERT_TRUE(s.setTube2RangesB(-10.0f, 10.0f, 2049, 0.0f, m.pair.stateMaximum, 129));
    s.setTube2TablesB(m.pair.c1.data(), m.pair.w1.data(), m.pair.m1.data(), m.pair.c2.data(),
                      m.pair.w2.data(), m.pair.m2.data());
    lendTube1(s, m.curves[0]);
}
void lend(M800CleanPreAmp& s, const ModelCopies& m)
{
    lendTube1(s, m.curves[0]);
    lendTube1B(s, m.curves[1]);
}
void lend(M800DrivePreAmp& s, const ModelCopies& m)
{
    lendPair(s, m.pair);
    lendTube1(s, m.curves[0]);
    lendTube1B(s, m.curves[1]);
}
void lend(M900CleanPreAmp& s, const ModelCopies& m)
{
    lendPair(s, m.pair);
    lendDiode(s, m.curves[0]);
    lendTube1(s, m.curves[2]); // the late valve
}
void lend(M900DrivePreAmp& s, const ModelCopies& m)
{
    lendPair(s, m.pair);
    lendTube1(s, m.curves[1]); // the drive valve
    lendDiode(s, m.curves[0]);
    lendTube1B(s, m.curves[2]); // the late valve
}

// One channel: its pre-amplifier and power amplifier, prepared as the model prepares them.
class Channel
{
  public:
    virtual ~Channel() = default;
    virtual void process(float* x, int n) = 0;
};

template <class Pre, class Power> class ChannelOf final : public Channel
{
  public:
    ChannelOf(int model, const Knobs& k, int oversamplingIndex)
    {
        const ModelCopies& m = copies(model);
        lend(pre_, m);
        const size_t n = m.curves.size();
        EXPECT_TRUE(
            power_.setTube1Range(m.curves[n - 2].minimum, m.curves[n - 2].maximum, m.curves[n - 2].points));
        power_.setTube1Table(m.curves[n - 2].data.data());
        EXPECT_TRUE(power_.setPushPullRange(m.curves[n - 1].minimum, m.curves[n - 1].maximum,
                                            m.curves[n - 1].points));
        power_.setPushPullTable(m.curves[n - 1].data.data());
        for (FxModuleBase* s : {static_cast<FxModuleBase*>(&pre_), static_cast<FxModuleBase*>(&power_)})
            s->setSampleRate(kRate);
        pre_.setGain(k.gain);
        pre_.setLow(k.low);
        pre_.setMid(k.mid);
        pre_.setHigh(k.high);
        pre_.setMaster(k.master);
        power_.setPresence(k.presence);
        power_.setBias(k.bias);
        power_.setSag(k.sag);
        pre_.setOversamplingIndex(oversamplingIndex);
        power_.setOversamplingIndex(oversamplingIndex);
        pre_.reinitialise();
        power_.reinitialise();
    }
    void process(float* x, int n) override
    {
        pre_.processMono(x, n);
        power_.processMono(x, n);
    }

  private:
    Pre pre_;
    Power power_;
};

struct ChannelCase
{
    std::string name;
    int model;
    bool clean;
};

const std::vector<ChannelCase> kChannels{
    {"JTM45 clean", 0, true},   {"JTM45 drive", 0, false}, {"JCM800 clean", 1, true},
    {"JCM800 drive", 1, false}, {"JCM900 clean", 2, true}, {"JCM900 drive", 2, false},
};

std::unique_ptr<Channel> makeChannel(const ChannelCase& c, const Knobs& k, int index = 0)
{
    switch (c.model * 2 + (c.clean ? 0 : 1))
    {
    case 0:
        return std::make_unique<ChannelOf<JTM45CleanPreAmp, JTM45CleanPowerAmp>>(0, k, index);
    case 1:
        return std::make_unique<ChannelOf<JTM45DrivePreAmp, JTM45DrivePowerAmp>>(0, k, index);
    case 2:
        return std::make_unique<ChannelOf<M800CleanPreAmp, M800CleanPowerAmp>>(1, k, index);
    case 3:
        return std::make_unique<ChannelOf<M800DrivePreAmp, M800DrivePowerAmp>>(1, k, index);
    case 4:
        return std::make_unique<ChannelOf<M900CleanPreAmp, M900CleanPowerAmp>>(2, k, index);
    default:
        return std::make_unique<ChannelOf<M900DrivePreAmp, M900DrivePowerAmp>>(2, k, index);
    }
}

struct Measure
{
    double peak; // largest |output| once settled
    double thd;  // harmonics 2..10 over the fundamental (amplitude ratio)
    bool finite;
};

// A 1 kHz sine of the given peak through the channel in 256-sample blocks; the first 0.35 s settle
// (the sag envelope and the 10 Hz high-passes), the next 0.25 s (exactly 250 cycles) are measured.
Measure sine(Channel& ch, double amplitude)
{
    const int settle = static_cast<int>(0.35 * kRate), measured = static_cast<int>(0.25 * kRate);
    std::vector<float> x(static_cast<size_t>(settle + measured));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(amplitude *
                                  std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / kRate));
    for (size_t i = 0; i < x.size(); i += 256)
        ch.process(x.data() + i, static_cast<int>(std::min<size_t>(256, x.size() - i)));
    Measure m{0.0, 0.0, true};
    std::complex<double> h[11];
    for (int i = settle; i < settle + measured; ++i)
    {
        const double v = x[static_cast<size_t>(i)];
        m.finite = m.finite && std::isfinite(v);
        m.peak = std::max(m.peak, std::abs(v));
        for (int q = 1; q <= 10; ++q)
            h[q] += v * std::polar(1.0, -2.0 * std::numbers::pi * 1000.0 * q * i / kRate);
    }
    double harmonics = 0.0;
    for (int q = 2; q <= 10; ++q)
        harmonics += std::norm(h[q]);
    m.thd = std::sqrt(harmonics) / std::abs(h[1]);
    return m;
}

constexpr double kMinus12dBFS = 0.25118864315095796;

double dB(double a)
{
    return 20.0 * std::log10(a);
}

double thdAtGain(const ChannelCase& c, float gain, double level)
{
    Knobs k;
    k.gain = gain;
    auto ch = makeChannel(c, k);
    return sine(*ch, level).thd;
}
} // namespace

TEST(AmpTablesThroughStagesTest, DefaultKnobsGiveAStrongUnclippedOutput)
{
    // Every channel lands between -16 and -3 dBFS: strong, with headroom to full scale. The
    // channels with a master network short of the output stage's limit (JCM800 and JCM900 clean)
    // are not saturated by a normal note at these settings; the JTM45's normal channel breaks up
    // at them, as the original amplifier turned up does.
    for (const ChannelCase& c : kChannels)
    {
        auto ch = makeChannel(c, Knobs{});
        const Measure m = sine(*ch, kMinus12dBFS);
        ASSERT_TRUE(m.finite) << c.name;
        std::printf("%-13s -12 dBFS in, default knobs: peak %.3f (%.1f dBFS), THD %.1f %%\n", c.name.c_str(),
                    m.peak, dB(m.peak), 100.0 * m.thd);
        EXPECT_GT(dB(m.peak), -16.0) << c.name;
        EXPECT_LT(dB(m.peak), -3.0) << c.name;
        if (c.clean && c.model != 0)
        {
            EXPECT_LT(m.thd, 0.25) << c.name;
        }
    }
}

TEST(AmpTablesThroughStagesTest, CleanChannelsStayCleanAtLowGain)
{
    for (const ChannelCase& c : kChannels)
    {
        if (!c.clean)
            continue;
        Knobs k;
        k.gain = 0.15f;
        auto ch = makeChannel(c, k);
        const Measure m = sine(*ch, kMinus12dBFS);
        std::printf("%-13s -12 dBFS in, gain 0.15: peak %.3f, THD %.2f %%\n", c.name.c_str(), m.peak,
                    100.0 * m.thd);
        // Below 4 %: the input valve's own second harmonic (about 3 % in the JCM900, whose input
        // valve sees the note before the gain control), nothing clipped.
        EXPECT_LT(m.thd, 0.04) << c.name;
        EXPECT_GT(m.peak, 0.02) << c.name; // still audible
    }
}

TEST(AmpTablesThroughStagesTest, DistortionRisesWithLevel)
{
    // At the default knobs, from a faint note to a hot one.
    const double levels[] = {-54.0, -42.0, -30.0, -18.0, -6.0};
    for (const ChannelCase& c : kChannels)
    {
        std::vector<double> thd;
        for (double level : levels)
        {
            auto ch = makeChannel(c, Knobs{});
            thd.push_back(sine(*ch, std::pow(10.0, level / 20.0)).thd);
        }
        std::printf("%-13s THD by level -54..-6 dBFS:", c.name.c_str());
        for (double t : thd)
            std::printf(" %.2f%%", 100.0 * t);
        std::printf("\n");
        for (size_t i = 1; i < thd.size(); ++i)
            EXPECT_GE(thd[i], thd[i - 1] * 0.9 - 0.005) << c.name << " at " << levels[i] << " dBFS";
        EXPECT_GT(thd.back(), thd.front() + 0.05) << c.name;
    }
}

TEST(AmpTablesThroughStagesTest, DistortionRisesWithGainAtPlayingLevel)
{
    // A -12 dBFS note in every channel. Below about 1 % the distortion is the tables'
    // interpolation and may wander a little; past saturation it levels off, so each step may fall
    // back by a tenth.
    const float gains[] = {0.1f, 0.3f, 0.5f, 0.7f, 0.9f};
    for (const ChannelCase& c : kChannels)
    {
        std::vector<double> thd;
        for (float g : gains)
            thd.push_back(thdAtGain(c, g, kMinus12dBFS));
        std::printf("%-13s THD by gain 0.1..0.9 at -12 dBFS:", c.name.c_str());
        for (double t : thd)
            std::printf(" %.2f%%", 100.0 * t);
        std::printf("\n");
        for (size_t i = 1; i < thd.size(); ++i)
            EXPECT_GE(thd[i], thd[i - 1] * 0.9 - 0.005) << c.name << " at gain " << gains[i];
        EXPECT_GT(thd.back(), 2.0 * thd.front() + 0.02) << c.name;
        if (!c.clean)
        {
            // A drive channel crunches at low gain and saturates at high gain: not saturated at
            // every setting.
            EXPECT_LT(thd.front(), 0.2) << c.name;
            EXPECT_GT(thd.back(), 0.3) << c.name;
        }
    }
}

TEST(AmpTablesThroughStagesTest, EveryKnobFromZeroToOneStaysFinite)
{
    // A hot note (0 dBFS) with every knob swept over its range, the others at their defaults, at
    // the base rate and at eight times oversampling.
    float Knobs::*const knobs[] = {&Knobs::gain,     &Knobs::low,  &Knobs::mid, &Knobs::high,
                                   &Knobs::presence, &Knobs::bias, &Knobs::sag, &Knobs::master};
    for (const ChannelCase& c : kChannels)
        for (int index : {0, 3})
            for (float Knobs::*knob : knobs)
                for (float v = 0.0f; v <= 1.0001f; v += 0.25f)
                {
                    Knobs k;
                    k.*knob = v;
                    auto ch = makeChannel(c, k, index);
                    std::vector<float> x(4800);
                    for (size_t i = 0; i < x.size(); ++i)
                        x[i] = static_cast<float>(
                            std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / kRate));
                    ch->process(x.data(), static_cast<int>(x.size()));
                    bool finite = true;
                    float peak = 0.0f;
                    for (float s : x)
                    {
                        finite = finite && std::isfinite(s);
                        peak = std::max(peak, std::abs(s));
                    }
                    ASSERT_TRUE(finite) << c.name << " index " << index << " knob value " << v;
                    EXPECT_LT(peak, 2.0f) << c.name << " index " << index << " knob value " << v;
                }
}
