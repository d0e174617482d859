#include "modules/CircuitPrototypes.h"

#include "modules/KnobLaw.h"

#include <cmath>

namespace circuit
{
namespace
{
constexpr double kOneMeg = 1.0e6;

// Gain potentiometer with a coupling capacitor, a bright capacitor and a shunt R1-C3 after the
// wiper. `fullNetwork` false leaves out the C1*R1 and C1*C2*R1*Rb terms (the JTM45 drive network,
// whose C1 does not see R1 directly).
Prototype<3> coupledGain(double Ra, double Rb, double C1, double C2, double C3, double R1, bool fullNetwork)
{
    Prototype<3> p;
    p.den[0] = 1.0;
    p.den[1] = C1 * Rb + C1 * Ra + C2 * Rb + C3 * R1;
    p.den[2] = C1 * C3 * R1 * Rb + C1 * C2 * Ra * Rb + C1 * C3 * R1 * Ra + C2 * C3 * R1 * Rb;
    if (fullNetwork)
    {
        p.den[1] += C1 * R1;
        p.den[2] += C1 * C2 * R1 * Rb;
    }
    p.den[3] = C1 * C2 * C3 * R1 * Ra * Rb;
    p.num[0] = 0.0;
    p.num[1] = C1 * Ra;
    p.num[2] = C1 * C2 * Ra * Rb + C1 * C3 * R1 * Ra;
    p.num[3] = C1 * C2 * C3 * R1 * Ra * Rb;
    return p;
}

// Treble, bass and middle potentiometers with one capacitor C1, two equal capacitors C2 and a
// fixed resistor R1, loaded by RvA (output taken across it) in series with RvB.
struct ToneStackParts
{
    double C1, C2, R1, RT, RM;
};

Prototype<3> toneStack(const ToneStackParts& k, float low, float mid, float high, double RvA, double RvB)
{
    const double Rl = static_cast<double>(gt::knobLaw(low)) * kOneMeg;
    const double RtA = static_cast<double>(high) * k.RT;
    const double RtB = k.RT - RtA;
    const double RmA = static_cast<double>(mid) * k.RM;
    const double RmB = k.RM - RmA;
    const double C1 = k.C1, C2 = k.C2, R1 = k.R1;

    const double Rv = RvA + RvB;
    const double S = Rl + RmA + RmB + RtA;
    const double Rt = RtA + RtB;
    const double W = RtB + Rv;
    const double Q = RtA * RtB + RtA * Rv + RtB * Rv;
    const double X = S * W + RtB * Rv;
    const double lowMid = Rl + RmB; // zero at low 0, mid 1: the C2 * C2 terms vanish

    Prototype<3> p;
    p.den[0] = S + Rv;
    p.den[1] = C1 * X + C2 * (2.0 * R1 * (S + Rv) + Rl * (RmA + RtA + Rv) + RmA * RmB +
                              (2.0 * RmA + RmB) * (RtA + Rv));
    p.den[2] = C1 * C2 * (2.0 * R1 * X + RmA * lowMid * W + (Rl + 2.0 * RmA + RmB) * Q) +
               C2 * C2 * lowMid * (R1 * (RmA + RtA + Rv) + RmA * (RtA + Rv));
    p.den[3] = C1 * C2 * C2 * lowMid * (R1 * (RmA * W + Q) + RmA * Q);
    p.num[0] = 0.0;
    p.num[1] = RvA * (C1 * S + C2 * (Rl + 2.0 * RmA + RmB));
    p.num[2] = RvA * (C1 * C2 * (2.0 * R1 * S + Rl * (RmA + Rt) + RmA * RmB + (2.0 * RmA + RmB) * Rt) +
                      C2 * C2 * RmA * lowMid);
    p.num[3] = C1 * C2 * C2 * RvA * lowMid * (R1 * (RmA + RtA) + RmA * Rt);
    return p;
}
} // namespace

float taperV(float x)
{
    return (std::pow(16.0f, x) - 1.0f) / 15.0f;
}

Prototype<1> jtm45GainClean(float gain)
{
    const double Ra = static_cast<double>(gt::knobLaw(gain)) * kOneMeg;
    const double Rb = kOneMeg - Ra;
    const double C = 22e-9;
    Prototype<1> p;
    p.den = {1.0, C * Rb + C * Ra};
    p.num = {0.0, C * Ra};
    return p;
}

Prototype<3> jtm45GainDrive(float gain)
{
    const double Ra = static_cast<double>(gt::knobLaw(gain)) * kOneMeg;
    const double Rb = kOneMeg - Ra;
    return coupledGain(Ra, Rb, 22e-9, 440e-12, 500e-12, 470e3, false);
}

Prototype<3> m800Gain(float gain)
{
    const double Ra = static_cast<double>(taperV(gain)) * kOneMeg;
    const double Rb = kOneMeg - Ra;
    return coupledGain(Ra, Rb, 22e-9, 1e-9, 470e-12, 470e3, true);
}

Prototype<3> m900DriveGain(float gain)
{
    // A fixed 22 kOhm in series with the wiper keeps signal flowing at gain 0.
    const double u = static_cast<double>(gt::knobLaw(gain));
    const double Ra = u * kOneMeg + 22e3;
    const double Rb = (1.0 - u) * kOneMeg;
    return coupledGain(Ra, Rb, 22e-9, 2.2e-9, 220e-12, 22e3, true);
}

Prototype<2> m900CleanGain(float gain)
{
    const double Rg = static_cast<double>(gt::knobLaw(gain)) * 220e3;
    const double C1 = 10e-9, C2 = 220e-12, R1 = 100e3;
    Prototype<2> p;
    p.den = {1.0, C2 * Rg + C1 * Rg + C1 * R1, C1 * C2 * R1 * Rg};
    p.num = {0.0, C1 * Rg, 0.0};
    return p;
}

Prototype<2> m900Master(float master)
{
    const double Rm = static_cast<double>(gt::knobLaw(master)) * kOneMeg;
    Prototype<2> p;
    p.num = {220000.0 * Rm, 0.0, 0.0};
    p.den = {3.3e10, 1.5e-6 * 220000.0 * Rm + 72600.0, 3.3e-12 * 220000.0 * Rm};
    return p;
}

Prototype<1> presence(float presence)
{
    // The control turns the other way round: full presence shorts the network's resistor.
    const float w = 1.0f - taperV(1.0f - presence);
    const double Rp = (1.0 - static_cast<double>(w)) * 22e3;
    const double R1 = 100e3, R2 = 4.7e3, C = 100e-9;
    Prototype<1> p;
    p.den = {R1 + R2, C * (R1 * Rp + R2 * Rp + R1 * R2)};
    p.num = {R2, C * R2 * Rp};
    return p;
}

Prototype<2> m800PostSecondTube()
{
    // The M800 gain network with Ra = 470 kOhm and Rb = 0.
    Prototype<2> p;
    p.den = {1.0, 0.0209009, 2.284106e-6};
    p.num = {0.0, 0.01034, 2.284106e-6};
    return p;
}

Prototype<2> m900DrivePostFirstTube()
{
    Prototype<2> p;
    p.den = {1.0, 3.2484e-3, 4.84e-8};
    p.num = {0.0, 2.2e-3, 0.0};
    return p;
}

Prototype<3> jtm45ToneStack(float low, float mid, float high, float master)
{
    const double RvA = static_cast<double>(gt::knobLaw(master)) * kOneMeg;
    return toneStack({270e-12, 22e-9, 56e3, 250e3, 25e3}, low, mid, high, RvA, kOneMeg - RvA);
}

Prototype<3> m800ToneStack(float low, float mid, float high, float master)
{
    const double RvA = static_cast<double>(taperV(master)) * kOneMeg;
    return toneStack({470e-12, 22e-9, 33e3, 250e3, 22e3}, low, mid, high, RvA, kOneMeg - RvA);
}

Prototype<3> m900ToneStack(float low, float mid, float high)
{
    // Fixed load: the JCM900's master sits in its own network after the stack.
    return toneStack({470e-12, 22e-9, 33e3, 220e3, 22e3}, low, mid, high, 47e3, 470e3);
}
} // namespace circuit
