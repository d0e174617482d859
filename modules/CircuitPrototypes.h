#pragma once
// Analog prototypes of the amplifiers' passive networks: knob positions and component values in,
// H(s) = N(s) / D(s) out. Pure functions, so they can be checked on their own and called from any
// thread. Coefficients are in ascending powers of s, not normalised (D[0] need not be 1); ohms,
// farads, radians per second.
#include <array>
#include <cstddef>

namespace circuit
{
// D (denominator) and N (numerator) of an order-`Order` prototype; element k multiplies s^k.
template <std::size_t Order> struct Prototype
{
    std::array<double, Order + 1> den{};
    std::array<double, Order + 1> num{};
};

// Potentiometer tapers, in single precision on purpose: the stored coefficients depend on the
// float rounding of the power law. The first is the knob law u(x) (modules/KnobLaw.h); the other:
// v(x) = (16^x - 1) / 15: 0, 0.2, 1 at x = 0, 0.5, 1.
float taperV(float x);

// The gain networks.
Prototype<1> jtm45GainClean(float gain);
Prototype<3> jtm45GainDrive(float gain);
Prototype<3> m800Gain(float gain);
Prototype<3> m900DriveGain(float gain);
Prototype<2> m900CleanGain(float gain);

// The JCM900's separate master network.
Prototype<2> m900Master(float master);

// The presence network in the power amplifiers' feedback path (the same in all three models).
Prototype<1> presence(float presence);

// The fixed networks between valve stages.
Prototype<2> m800PostSecondTube();
Prototype<2> m900DrivePostFirstTube();

// The three tone stacks with the load behind them.
Prototype<3> jtm45ToneStack(float low, float mid, float high, float master);
Prototype<3> m800ToneStack(float low, float mid, float high, float master);
Prototype<3> m900ToneStack(float low, float mid, float high);
} // namespace circuit
