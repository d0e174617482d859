#pragma once
// Valve circuits solved for the tables: a common-cathode triode stage (cathode bypassed, unbypassed
// or integrated in time), the long-tailed-pair phase inverter, a push-pull output valve on its
// class-B load line and the diode clipper.
#include "Valves.h"

namespace amptables
{

// Grid conduction: above the cathode the grid draws current through this resistance (Koren's
// RGI); the signal source feeds the grid through sourceResistance.
inline constexpr double kGridConductionResistance = 2000.0;

// A resistive divider ahead of a grid or a clipper: the signal x reaches the next element as
// x * ratio() from a source of resistance() (the two resistors in parallel, Thevenin's equivalent).
// The amplifiers' own stages leave some of these out; the tables put them in where a stage would
// otherwise meet a normal guitar note (-12 dBFS, a quarter volt at the input valve's grid) already
// amplified far past its clipping point at every gain setting.
struct Divider
{
    double series; // ohm, from the source
    double shunt;  // ohm, to ground at the grid
    double ratio() const { return shunt / (series + shunt); }
    double resistance() const { return series * shunt / (series + shunt); }
};

struct TriodeStage
{
    TriodeParams valve;
    double supply;            // B+ at the top of the plate resistor, V
    double plateResistance;   // ohm
    double cathodeResistance; // ohm
    double sourceResistance;  // ohm in series with the grid (grid stopper or source)
};

// A solved operating point: plate and cathode voltages, plate and grid currents.
struct TriodeSolution
{
    double vp, vk, ip, ig;
    int iterations;
};

// Solves the stage for a grid source voltage x with the cathode voltage tied by
// vk = a + b * (cathode current). a = fixed cathode voltage and b = 0 for a bypassed cathode held
// at its quiescent voltage; a = 0, b = Rk for an unbypassed one; the time-stepped cathode of the
// valve-pair table uses the trapezoidal coefficients. guessVp and guessVk seed the Newton steps.
TriodeSolution solveTriode(const TriodeStage& s, double x, double a, double b, double guessVp,
                           double guessVk);

// Quiescent cathode voltage of a stage with a bypassed cathode resistor (x = 0, vk = Rk * Ik).
double quiescentCathodeVoltage(const TriodeStage& s);

// Output of a pre-amplifier triode stage with a bypassed cathode: the plate's signal voltage
// vp(x) - vp(0) for a grid signal x.
double bypassedStageOutput(const TriodeStage& s, double x);

// Output of a stage with an unbypassed cathode resistor (local feedback), vp(x) - vp(0).
double unbypassedStageOutput(const TriodeStage& s, double x);

// Long-tailed-pair phase inverter: two triodes sharing a cathode resistor above a tail resistor;
// the grids are biased from the tail junction. The signal drives grid 1, grid 2 is grounded for
// signal. The output is the non-inverted plate's signal voltage vp2(x) - vp2(0).
struct PhaseInverter
{
    TriodeParams valve;
    double supply;
    double plateResistance1, plateResistance2;
    double cathodeResistance; // between the cathodes and the tail junction
    double tailResistance;    // junction to ground
    double sourceResistance;
};
double phaseInverterOutput(const PhaseInverter& p, double x);

// One output valve of a push-pull pair on the class-B load line: the plate sees a quarter of the
// plate-to-plate load. The curve value is the plate-to-plate voltage this valve's current develops,
// (Raa / 2) * Ip, for a grid signal x around the nominal bias.
struct PushPullValve
{
    PentodeParams valve;
    double supply;           // centre tap, V
    double screenVoltage;    // V
    double plateToPlateLoad; // Raa, ohm
    double nominalBias;      // grid voltage at x = 0, V
    double sourceResistance; // driver source resistance for grid conduction
};
double pushPullOutput(const PushPullValve& p, double x);

// Plate current of one output valve of the pair (used for the idle-current check).
double pushPullPlateCurrent(const PushPullValve& p, double x);

// Symmetric silicon clipper: two antiparallel diodes fed from x through a series resistance;
// the output is the voltage across the diodes.
struct DiodeClipper
{
    DiodeParams diode;
    double seriesResistance;
};
double diodeClipperOutput(const DiodeClipper& c, double x);

} // namespace amptables
