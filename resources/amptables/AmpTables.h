#pragma once
// The amplifier models' embedded valve and diode tables (computed at build time by
// tools/amptables, see docs/amp-tables.md).
//
// Everything here is read-only data in the program image. The models copy each table once per
// process into memory they share and lend the copies to their table readers; nothing may write
// through these pointers. The arrays are laid out exactly as the readers read them:
//
// - A valve curve or the diode curve (`Curve`): `numPoints` floats; entry i is the output for the
//   input minimum + i * (maximum - minimum) / (numPoints - 1). Pass minimum, maximum and numPoints
//   to the reader's setRange, then the copy to setTable.
// - The valve-pair table (`ValvePair`): two outputs, each as three arrays
//     components: 2 * N1 * N2 floats, component-major; component c at input index i and state
//                 index j lies at c * (N1 * N2) + i * N2 + j,
//     weights:    16 floats, w0[0..7] then w1[0..7],
//     means:      8 floats,
//   indexed by the rate index r (0..7 for 44.1, 48, 88.2, 96, 176.4, 192, 352.8, 384 kHz). The
//   output at grid point (i, j) is means[r] + w0[r] * component0(i, j) + w1[r] * component1(i, j).
//   Output 1 is the stage's plate voltage (the new value), output 2 its cathode voltage after one
//   step (the new state). Pass the axis ranges to setRanges and the six copies to setTables in the
//   order output1.components, output1.weights, output1.means, output2.components, output2.weights,
//   output2.means.
//
// Curves appear in each model's declaration order: the order its table block copies them.

namespace gt::amptables
{

inline constexpr int kValvePairInputPoints = 2049; // N1
inline constexpr int kValvePairStatePoints = 129;  // N2
inline constexpr int kValvePairComponentsSize = 2 * kValvePairInputPoints * kValvePairStatePoints;
inline constexpr int kValvePairWeightsSize = 16;
inline constexpr int kValvePairMeansSize = 8;
inline constexpr int kValveCurvePoints = 2049;
inline constexpr int kDiodeCurvePoints = 8193;

struct Curve
{
    const float* data;
    int numPoints;
    float minimum;
    float maximum;
};

struct ValvePairOutput
{
    const float* components; // kValvePairComponentsSize floats
    const float* weights;    // kValvePairWeightsSize floats
    const float* means;      // kValvePairMeansSize floats
};

struct ValvePair
{
    float inputMinimum, inputMaximum; // axis 1: -10..10
    int inputPoints;                  // N1
    float stateMinimum, stateMaximum; // axis 2: 0..2 (JTM45) or 0..4
    int statePoints;                  // N2
    ValvePairOutput output1;          // plate voltage
    ValvePairOutput output2;          // new cathode voltage
};

// JTM45: valve pair (state 0..2), pre-amplifier valve -320..320, power-amplifier valve (the
// phase inverter driving the output valves) -220..220, push-pull -520..520.
struct Jtm45Tables
{
    ValvePair valvePair;
    Curve preAmpValve;
    Curve powerValve;
    Curve pushPull;
};

// JCM800: valve pair (state 0..4), first and second pre-amplifier valves -180..180 (two different
// curves), power-amplifier valve -240..240, push-pull -480..480.
struct Jcm800Tables
{
    ValvePair valvePair;
    Curve preAmpValve1;
    Curve preAmpValve2;
    Curve powerValve;
    Curve pushPull;
};

// JCM900: valve pair (state 0..4), diode -130..130 (8193 points), drive valve -140..140, late
// valve -3..3, power-amplifier valve -120..120, push-pull -480..480.
struct Jcm900Tables
{
    ValvePair valvePair;
    Curve diode;
    Curve driveValve;
    Curve lateValve;
    Curve powerValve;
    Curve pushPull;
};

const Jtm45Tables& jtm45Tables();
const Jcm800Tables& jcm800Tables();
const Jcm900Tables& jcm900Tables();

} // namespace gt::amptables
