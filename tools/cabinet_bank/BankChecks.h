#pragma once
#include <cstddef>
#include <string>
#include <vector>

// Measurements and self-checks of the cabinet bank. The generator runs them before it writes its
// output (a failure stops the build) and the tests run them again on the embedded data.
namespace cabbank
{
// The cabinet simulator scales its convolution output by this.
constexpr double kSimulatorOutputScale = 0.2;

// Loudness gain of a 96 kHz response: the RMS ratio of output to input for pink noise (equal power
// per octave, 20 Hz - 20 kHz) measured through the K-weighting of ITU-R BS.1770, computed exactly
// from the spectrum rather than from a noise run.
double loudnessGain(const double* h, int n);
double loudnessGain(const float* h, int n);

struct BlockStats
{
    bool finite = true;
    double peak = 0.0;
    double loudnessDb = 0.0;     // pink noise at 0 dB in, after the simulator's 0.2 output scale
    double above4k = 0.0;        // share of the energy above 4 kHz
    double above5k = 0.0;        // share of the energy above 5 kHz
    double below200 = 0.0;       // share of the energy below 200 Hz
    double energyBelow200 = 0.0; // energy below 200 Hz (the blocks share one loudness)
    double first10ms = 0.0;      // share of the energy in the first 10 ms
};
BlockStats measureBlock(const float* h, int n);

struct CheckReport
{
    std::vector<BlockStats> blocks; // bank order
    std::vector<std::string> failures;
    double meanLoudnessDb = 0.0;
    double minLoudnessDb = 0.0;
    double maxLoudnessDb = 0.0;
    bool ok() const { return failures.empty(); }
};

// Runs every check on a whole bank of numCabinets x numMicrophones x 12 blocks of blockLength
// samples. Names of failing blocks read "cabinet c, microphone m, block k".
CheckReport checkBank(const float* bank, std::size_t numFloats, int numCabinets, int numMicrophones,
                      int blockLength);
} // namespace cabbank
