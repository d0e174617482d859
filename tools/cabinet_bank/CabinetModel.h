#pragma once
#include <complex>
#include <vector>

// The physical model behind the cabinet bank: one closed-back 4 x 12 cabinet per voicing, a
// microphone with its own on-axis response, polar pattern and proximity effect, and the
// microphone's place in front of one speaker. docs/cabinet-bank.md explains each parameter.
namespace cabbank
{
constexpr double kRate = 96000.0;
constexpr int kBlockLength = 8192;
constexpr int kDesignSize = 32768; // design grid: 2.93 Hz bins, long enough that the cepstrum does not wrap
constexpr double kSpeedOfSound = 343.0;

// A peak (db > 0) or dip (db < 0) of the second-order peaking form, centre hz, quality q.
struct Band
{
    double hz, q, db;
};

struct CabinetVoice
{
    const char* name;
    const char* stem;   // file-name stem of the plot
    double boxHz, boxQ; // closed-box resonance: second-order high-pass with its low-end bump
    double topHz;       // cone roll-off: fourth-order Butterworth low-pass corner
    double topSteepHz;  // a further second-order low-pass that steepens the fall above the corner
    double riseDb;      // the cone's rise from the low mids to the upper mids (first-order shelf at 1 kHz)
    std::vector<Band> bands; // voicing: mid character, cone break-up peaks and dips
    double rippleDb;         // depth of the fine break-up ripple between 700 Hz and 7 kHz
    unsigned seed;           // seed of that ripple (the voicing's own cone)
};

struct MicVoice
{
    const char* name;
    double pressure;             // polar pattern: pressure fraction p, pickup p + (1 - p) cos(angle)
    double lowCutHz, lowCutQ;    // the capsule's bass roll-off (second-order high-pass)
    std::vector<Band> bands;     // presence rise, capsule resonances
    double shelfHz, shelfDb;     // gentle first-order high shelf
    double topHz;                // upper limit: second-order low-pass pair (fourth order) at topHz
    double ribbonHz;             // first-order low-pass of a ribbon's mass (0: none)
    double offAxisHz, offAxisDb; // high-frequency loss at 45 degrees off the capsule's axis
};

// Microphone place of block k, as the block order of the bank lays it out.
struct Position
{
    bool angled;
    bool far;
    double axis; // 0 at the cone centre, 1 at the cone edge
};
Position positionOf(int k);

const std::vector<CabinetVoice>& cabinetVoices();
const std::vector<MicVoice>& micVoices();

// Geometry (metres) of the microphone in front of the upper-left speaker of the cabinet.
struct Geometry
{
    double coneRecess = 0.04;                              // grille cloth to the cone's acoustic centre
    double nearDistance = 0.025;                           // near: capsule to grille cloth
    double farDistance = 0.30;                             // far: capsule to grille cloth
    double pistonRadius = 0.12;                            // effective radiating radius of a 12-inch cone
    double speakerSpacingX = 0.36, speakerSpacingY = 0.32; // between speaker centres
    double speakerHeight = 0.56;                           // upper speaker centre above the floor
    double floorReflection = 0.6;                          // pressure reflection factor of the floor
    double proximityReference = 0.6; // distance at which the microphones' on-axis data hold
    // The cone is no point source: its proximity effect acts as if from sqrt(r^2 + R^2), R this.
    double proximitySourceRadius = 0.08;
    // The other three speakers differ from the main one and the baffle diffracts: they add with
    // this amplitude factor rather than as perfectly coherent copies.
    double otherSpeakerCoherence = 0.5;
    // The closed box behind the cones: inner width, height and depth (metres). The back wave runs
    // between opposite walls and comes back through the cones, a decaying echo per dimension with
    // this loss per round trip (amplitude), carried through the cone below about boxEchoHz.
    double boxWidth = 0.70, boxHeight = 0.68, boxDepth = 0.30;
    double boxEchoWidth = 0.15, boxEchoHeight = 0.12, boxEchoDepth = 0.25;
    double boxEchoHz = 700.0;
};

// Builds every block of the bank, 420 x 8192 floats in bank order, each normalised to the
// bank's common loudness.
void generateBank(std::vector<float>& bank);
} // namespace cabbank
