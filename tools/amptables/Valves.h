#pragma once
// Valve and diode characteristics used by the table generator.
//
// Triodes and pentodes follow Norman Koren's equations ("Improved vacuum tube models for SPICE
// simulations", Glass Audio 1996; parameters from his published model library). Currents are in
// amperes, voltages in volts, resistances in ohms.
#include <string>
#include <vector>

namespace amptables
{

struct TriodeParams
{
    double mu, ex, kg1, kp, kvb;
};

// Koren triode: plate current for grid-cathode voltage vgk and plate-cathode voltage vpk.
double triodePlateCurrent(const TriodeParams& p, double vgk, double vpk);

struct PentodeParams
{
    double mu, ex, kg1, kg2, kp, kvb;
};

// Koren pentode (beam tetrode): plate current for control-grid voltage vg1k, screen voltage vg2k and
// plate voltage vpk (the plate term is the arctangent knee of the model).
double pentodePlateCurrent(const PentodeParams& p, double vg1k, double vg2k, double vpk);

// Shockley diode with series resistance: current for a terminal voltage v (solved, not explicit).
struct DiodeParams
{
    double is; // saturation current, A
    double n;  // emission coefficient
    double rs; // series resistance, ohm
    double vt; // thermal voltage, V
};
double diodeCurrent(const DiodeParams& d, double v);

// A datasheet operating point: electrode voltages and the plate current the sheet gives.
struct OperatingPoint
{
    std::string source;
    double vp, vg, vg2; // vg2 unused for triodes
    double ip;
};

// The valves of the three amplifiers with the data their parameters come from.
struct ValveSet
{
    TriodeParams ecc83;          // 12AX7, fitted to its data-sheet points (see Valves.cpp)
    TriodeParams ecc83Published; // Koren's published 12AX7 parameters, the fit's starting point
    PentodeParams el34;
    PentodeParams kt66;
    std::vector<OperatingPoint> ecc83Points, el34Points, kt66Points;
    DiodeParams siliconDiode;
};

// Builds the set: publishes Koren's parameters and refits those whose data-sheet points miss.
ValveSet makeValveSet();

} // namespace amptables
