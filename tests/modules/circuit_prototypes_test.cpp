#include "modules/CircuitPrototypes.h"
#include "modules/KnobLaw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
struct Worked
{
    std::string name;
    std::function<circuit::Prototype<3>()> make; // lower orders padded with zeros
    std::vector<double> den, num;
};

template <std::size_t Order> circuit::Prototype<3> pad(const circuit::Prototype<Order>& p)
{
    circuit::Prototype<3> out;
    for (std::size_t i = 0; i <= Order; ++i)
    {
        out.den[i] = p.den[i];
        out.num[i] = p.num[i];
    }
    return out;
}

void expectCoefficients(const std::vector<double>& expected, const std::array<double, 4>& got,
                        const std::string& what)
{
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        if (expected[i] == 0.0)
            EXPECT_EQ(got[i], 0.0) << what << "[" << i << "]";
        else
            EXPECT_NEAR(got[i] / expected[i], 1.0, 1e-5) << what << "[" << i << "] = " << got[i];
    }
    for (std::size_t i = expected.size(); i < got.size(); ++i)
        EXPECT_EQ(got[i], 0.0) << what << " padding";
}

// Bilinear transform (no prewarp) of an analog polynomial at `rate`, as coefficients of z^-k.
std::vector<double> bilinear(const std::array<double, 4>& analog, int order, double rate)
{
    const double c = 2.0 * rate;
    std::vector<double> out(order + 1, 0.0);
    for (int i = 0; i <= order; ++i)
    {
        // (1 - z^-1)^i (1 + z^-1)^(order - i), expanded by repeated multiplication.
        std::vector<double> poly{1.0};
        for (int m = 0; m < order; ++m)
        {
            const double sign = m < i ? -1.0 : 1.0;
            std::vector<double> next(poly.size() + 1, 0.0);
            for (std::size_t j = 0; j < poly.size(); ++j)
            {
                next[j] += poly[j];
                next[j + 1] += sign * poly[j];
            }
            poly = next;
        }
        const double scale = analog[i] * std::pow(c, i);
        for (int k = 0; k <= order; ++k)
            out[k] += scale * poly[k];
    }
    return out;
}

// Schur-Cohn step-down test: true when every root of a[0] z^n + ... + a[n] lies inside the unit
// circle.
bool rootsInsideUnitCircle(std::vector<double> a)
{
    const double a0 = a[0];
    for (double& v : a)
        v /= a0;
    for (int m = static_cast<int>(a.size()) - 1; m >= 1; --m)
    {
        const double k = a[m];
        if (!(std::abs(k) < 1.0))
            return false;
        std::vector<double> next(m);
        for (int i = 0; i < m; ++i)
            next[i] = (a[i] - k * a[m - i]) / (1.0 - k * k);
        a = next;
    }
    return true;
}

// Highest power of s with a nonzero coefficient. A network whose top coefficients vanish (low 0 with
// mid 1, master 0) discretised at its class's order gets a pole at z = -1 that an equal numerator
// zero cancels, so the check runs at the effective order.
int orderOf(const circuit::Prototype<3>& p)
{
    int order = 0;
    for (int i = 0; i < 4; ++i)
        if (p.den[i] != 0.0 || p.num[i] != 0.0)
            order = i;
    return order;
}
} // namespace

TEST(CircuitPrototypesTest, TapersInSinglePrecision)
{
    EXPECT_EQ(gt::knobLaw(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(gt::knobLaw(0.5f), 0.1f);
    EXPECT_FLOAT_EQ(gt::knobLaw(1.0f), 1.0f);
    EXPECT_EQ(circuit::taperV(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(circuit::taperV(0.5f), 0.2f);
    EXPECT_FLOAT_EQ(circuit::taperV(1.0f), 1.0f);
    // The float law, not a double law rounded at the end.
    const float x = 0.3f;
    EXPECT_EQ(gt::knobLaw(x), (std::pow(81.0f, x) - 1.0f) * 0.0125f);
    EXPECT_EQ(circuit::taperV(x), (std::pow(16.0f, x) - 1.0f) / 15.0f);
}

// The worked values at every knob 0.5 (u = 0.1, v = 0.2), to six digits.
TEST(CircuitPrototypesTest, WorkedValuesAtHalfKnobs)
{
    using namespace circuit;
    const float h = 0.5f;
    const std::vector<Worked> cases = {
        {"JTM45GainStageClean", [&] { return pad(jtm45GainClean(h)); }, {1, 0.022}, {0, 0.0022}},
        {"JTM45GainStageDrive",
         [&] { return pad(jtm45GainDrive(h)); },
         {1, 0.022631, 6.13426e-6, 2.04732e-10},
         {0, 0.0022, 1.3882e-6, 2.04732e-10}},
        {"M800GainStage",
         [&] { return pad(m800Gain(h)); },
         {1, 0.0333609, 1.68285e-5, 7.77568e-10},
         {0, 0.0044, 4.49196e-6, 7.77568e-10}},
        {"M900DriveGainStage",
         [&] { return pad(m900DriveGain(h)); },
         {1, 0.0249528, 6.39105e-6, 2.57213e-11},
         {0, 0.002684, 5.32731e-6, 2.57213e-11}},
        {"M900CleanGainStage",
         [&] { return pad(m900CleanGain(h)); },
         {1, 0.00122484, 4.84e-9},
         {0, 0.00022, 0}},
        {"M900MasterStage", [&] { return pad(m900Master(h)); }, {3.3e10, 105600, 0.0726}, {2.2e10, 0, 0}},
        {"PresenceStage", [&] { return pad(presence(h)); }, {104700, 93.068}, {4700, 2.068}},
        {"M800PostSecondTubeStage",
         [] { return pad(m800PostSecondTube()); },
         {1, 0.0209009, 2.284106e-6},
         {0, 0.01034, 2.284106e-6}},
        {"M900DrivePostFirstTubeStage",
         [] { return pad(m900DrivePostFirstTube()); },
         {1, 3.2484e-3, 4.84e-8},
         {0, 2.2e-3, 0}},
        {"JTM45ToneStackStage",
         [&] { return jtm45ToneStack(h, h, h, h); },
         {1.25e6, 6623.75, 4.73078, 2.79076e-4},
         {0, 309.25, 0.105949, 1.59144e-5}},
        {"M800ToneStackStage",
         [&] { return m800ToneStack(h, h, h, h); },
         {1.247e6, 5318.61, 3.33327, 3.05424e-4},
         {0, 608.418, 0.223191, 3.65523e-5}},
        {"M900ToneStackStage",
         [&] { return m900ToneStack(h, h, h); },
         {7.49e5, 3044.11, 1.82069, 1.45557e-4},
         {0, 142.647, 0.0500298, 7.61071e-6}},
    };
    for (const Worked& c : cases)
    {
        const Prototype<3> p = c.make();
        expectCoefficients(c.den, p.den, c.name + " D");
        expectCoefficients(c.num, p.num, c.name + " N");
    }
}

// The fixed M800 interstage network is the M800 gain network with Ra = 470 kOhm, Rb = 0.
TEST(CircuitPrototypesTest, M800InterstageIsGainNetworkWithWiperAtTop)
{
    const double Ra = 470e3, C1 = 22e-9, C3 = 470e-12, R1 = 470e3; // Rb = 0 drops every C2 term
    const auto p = circuit::m800PostSecondTube();
    EXPECT_NEAR(p.den[1] / (C1 * Ra + C1 * R1 + C3 * R1), 1.0, 1e-6);
    EXPECT_NEAR(p.den[2] / (C1 * C3 * R1 * Ra), 1.0, 1e-6);
    EXPECT_NEAR(p.num[1] / (C1 * Ra), 1.0, 1e-6);
    EXPECT_NEAR(p.num[2] / (C1 * C3 * R1 * Ra), 1.0, 1e-6);
}

TEST(CircuitPrototypesTest, KnobEdges)
{
    using namespace circuit;
    auto numeratorIsZero = [](const auto& p)
    {
        for (double v : p.num)
            if (v != 0.0)
                return false;
        return true;
    };
    // Gain 0 silences every gain network but the JCM900 drive one (its fixed 22 kOhm).
    EXPECT_TRUE(numeratorIsZero(jtm45GainClean(0.0f)));
    EXPECT_TRUE(numeratorIsZero(jtm45GainDrive(0.0f)));
    EXPECT_TRUE(numeratorIsZero(m800Gain(0.0f)));
    EXPECT_TRUE(numeratorIsZero(m900CleanGain(0.0f)));
    EXPECT_FALSE(numeratorIsZero(m900DriveGain(0.0f)));
    EXPECT_NEAR(m900DriveGain(0.0f).num[1], 22e-9 * 22e3, 1e-18);

    // Master 0 silences the JTM45 and JCM800 tone stacks and the JCM900 master network; the JCM900
    // stack has a fixed load.
    EXPECT_TRUE(numeratorIsZero(jtm45ToneStack(0.5f, 0.5f, 0.5f, 0.0f)));
    EXPECT_TRUE(numeratorIsZero(m800ToneStack(0.5f, 0.5f, 0.5f, 0.0f)));
    EXPECT_TRUE(numeratorIsZero(m900Master(0.0f)));
    EXPECT_FALSE(numeratorIsZero(m900ToneStack(0.0f, 0.0f, 0.0f)));

    // Presence 1 shorts Rp: flat at R2 / (R1 + R2). Presence 0: Rp = 22 kOhm.
    const auto full = presence(1.0f);
    EXPECT_DOUBLE_EQ(full.den[1], 100e-9 * 100e3 * 4.7e3);
    EXPECT_EQ(full.num[1], 0.0);
    EXPECT_DOUBLE_EQ(full.num[0] / full.den[0], 4700.0 / 104700.0);
    const auto none = presence(0.0f);
    EXPECT_NEAR(none.num[1] / (100e-9 * 4.7e3), 22e3, 1e-6);

    // Low 0 with mid 1: Rl + RmB = 0, so the third-order terms vanish, the stack still filters.
    for (const auto& p : {jtm45ToneStack(0.0f, 1.0f, 0.5f, 0.5f), m800ToneStack(0.0f, 1.0f, 0.5f, 0.5f),
                          m900ToneStack(0.0f, 1.0f, 0.5f)})
    {
        EXPECT_EQ(p.den[3], 0.0);
        EXPECT_EQ(p.num[3], 0.0);
        EXPECT_GT(p.den[2], 0.0);
        EXPECT_GT(p.num[1], 0.0);
    }
}

// Every network is passive: over a grid of knobs and the rates the stages run at, the discretised
// poles lie inside the unit circle.
TEST(CircuitPrototypesTest, PolesInsideUnitCircleOverKnobsAndRates)
{
    using namespace circuit;
    ASSERT_FALSE(rootsInsideUnitCircle({1.0, -2.5, 1.0})); // roots 2 and 0.5
    ASSERT_TRUE(rootsInsideUnitCircle({1.0, -1.5, 0.56})); // roots 0.8 and 0.7
    const std::vector<float> knobs = {0.0f, 0.01f, 0.25f, 0.5f, 0.75f, 0.99f, 1.0f};
    const std::vector<double> rates = {44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000};
    std::vector<std::pair<std::string, Prototype<3>>> nets;
    for (float a : knobs)
    {
        nets.emplace_back("JTM45GainStageClean", pad(jtm45GainClean(a)));
        nets.emplace_back("JTM45GainStageDrive", pad(jtm45GainDrive(a)));
        nets.emplace_back("M800GainStage", pad(m800Gain(a)));
        nets.emplace_back("M900DriveGainStage", pad(m900DriveGain(a)));
        nets.emplace_back("M900CleanGainStage", pad(m900CleanGain(a)));
        nets.emplace_back("M900MasterStage", pad(m900Master(a)));
        nets.emplace_back("PresenceStage", pad(presence(a)));
        for (float b : knobs)
            for (float c : knobs)
            {
                nets.emplace_back("M900ToneStackStage", m900ToneStack(a, b, c));
                for (float d : {0.0f, 0.5f, 1.0f})
                {
                    nets.emplace_back("JTM45ToneStackStage", jtm45ToneStack(a, b, c, d));
                    nets.emplace_back("M800ToneStackStage", m800ToneStack(a, b, c, d));
                }
            }
    }
    nets.emplace_back("M800PostSecondTubeStage", pad(m800PostSecondTube()));
    nets.emplace_back("M900DrivePostFirstTubeStage", pad(m900DrivePostFirstTube()));

    int checked = 0;
    for (const auto& [name, p] : nets)
    {
        const int order = std::max(orderOf(p), 1);
        for (double rate : rates)
        {
            ASSERT_TRUE(rootsInsideUnitCircle(bilinear(p.den, order, rate)))
                << name << " at " << rate << " Hz, D = " << p.den[0] << ", " << p.den[1] << ", " << p.den[2]
                << ", " << p.den[3];
            ++checked;
        }
    }
    EXPECT_GT(checked, 10000);
}
