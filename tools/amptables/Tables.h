#pragma once
// The tables of the three amplifier models: what each one is, how it is computed, and the checks
// that the build relies on.
#include "Circuits.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace amptables
{

// The eight effective rates the valve-pair tables are integrated at, in rate-index order.
inline constexpr std::array<double, 8> kRates{44100.0,  48000.0,  88200.0,  96000.0,
                                              176400.0, 192000.0, 352800.0, 384000.0};

inline constexpr int kPairInputPoints = 2049;
inline constexpr int kPairStatePoints = 129;
inline constexpr int kPairPlane = kPairInputPoints * kPairStatePoints;

enum class Monotone
{
    increasing,
    decreasing
};

struct CurveDefinition
{
    std::string symbol; // name in the embedded data and the C++ interface
    std::string title;  // short description for the docs
    float minimum, maximum;
    int points;
    Monotone monotone;
    std::function<double(double)> curve; // input -> output, the physics
};

struct PairTableDefinition
{
    TriodeStage stage;
    double cathodeCapacitance; // F
    float stateMaximum;        // axis 2 runs from 0 to this
    // Accepted ranges of the means over the eight rates (output 1, output 2).
    double mean1Low, mean1High, mean2Low, mean2High;
    // The grid sees the table's input times this ratio (an input-jack divider); the stage's
    // source resistance is the divider's resistance plus the grid stopper.
    double inputRatio = 1.0;
};

struct ModelDefinition
{
    std::string symbol; // "jtm45", "jcm800", "jcm900"
    std::string name;   // "JTM45", ...
    PairTableDefinition pair;
    std::vector<CurveDefinition> curves;   // in the model's declaration order
    std::vector<std::string> circuitNotes; // for the docs page
};

// The three models with their circuit values.
std::vector<ModelDefinition> makeModels(const ValveSet& valves);

// One output of the valve-pair table reduced to two principal components over the rates.
struct PairOutput
{
    std::vector<float> components; // 2 * kPairPlane, component-major
    std::array<float, 16> weights; // w0[0..7], w1[0..7]
    std::array<float, 8> means;
    std::array<double, 8> maxError; // largest reconstruction error at each rate, as the reader computes
    std::array<double, 8> swing;    // max - min of the exact output at each rate
    std::array<int, 8> maxErrorAt;  // grid index (i * N2 + j) of that error
    bool monotoneInInput = true;    // the exact output is monotone along axis 1 at every rate
};

struct PairTables
{
    PairOutput plate, cathode; // output 1 (plate voltage) and output 2 (new cathode voltage)
    int fallbacks = 0;         // points where Newton's method gave way to bisection
};

PairTables computePair(const PairTableDefinition& definition, int threads);

struct CurveTable
{
    std::vector<float> values;
};

CurveTable computeCurve(const CurveDefinition& definition);

} // namespace amptables
