#include "CabinetModel.h"

#include "BankChecks.h"
#include "Fft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>

namespace cabbank
{
namespace
{
using cd = std::complex<double>;
constexpr double pi = std::numbers::pi;
constexpr int kBins = kDesignSize / 2 + 1;

// Analog prototypes evaluated at s = j w (w in rad/s).
cd lowpass2(cd s, double w0, double q)
{
    return w0 * w0 / (s * s + s * w0 / q + w0 * w0);
}
double toRad(double hz)
{
    return 2.0 * pi * hz;
}

// Squared magnitudes of the same prototypes at angular frequency w, in real arithmetic (the design
// evaluates them at every bin of every voicing).
double den2(double w, double w0, double q)
{
    const double a = w0 * w0 - w * w, b = w * w0 / q;
    return a * a + b * b;
}
double lowpass2Sq(double w, double w0, double q)
{
    return w0 * w0 * w0 * w0 / den2(w, w0, q);
}
double highpass2Sq(double w, double w0, double q)
{
    return w * w * w * w / den2(w, w0, q);
}
double lowpass1Sq(double w, double w0)
{
    return w0 * w0 / (w * w + w0 * w0);
}
double butterworth4Sq(double w, double w0)
{
    return lowpass2Sq(w, w0, 0.5411961) * lowpass2Sq(w, w0, 1.3065630);
}
struct PeakSq
{
    double w0, num, den; // |H|^2 = ((w0^2 - w^2)^2 + (w w0 num)^2) / ((w0^2 - w^2)^2 + (w w0 den)^2)
    PeakSq(const Band& b)
        : w0(toRad(b.hz)), num(std::pow(10.0, b.db / 40.0) / b.q),
          den(1.0 / (std::pow(10.0, b.db / 40.0) * b.q))
    {
    }
    double operator()(double w) const
    {
        const double a = w0 * w0 - w * w, a2 = a * a, x = w * w0;
        return (a2 + x * x * num * num) / (a2 + x * x * den * den);
    }
};
double highShelf1Sq(double w, double w0, double db)
{
    const double g = std::pow(10.0, db / 20.0);
    return g * (w * w * g + w0 * w0) / (w * w + g * w0 * w0);
}

// splitmix64: a fixed, portable sequence for the cones' break-up ripple.
struct Sequence
{
    std::uint64_t state;
    double next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return static_cast<double>(z >> 11) / 9007199254740992.0; // [0, 1)
    }
    double between(double lo, double hi) { return lo + (hi - lo) * next(); }
};

std::vector<Band> ripple(unsigned seed, int count, double loHz, double hiHz, double depthDb)
{
    Sequence seq{seed * 0x2545F4914F6CDD1Dull + 1};
    std::vector<Band> bands;
    for (int i = 0; i < count; ++i)
    {
        const double hz = loHz * std::pow(hiHz / loHz, seq.next());
        const double q = seq.between(5.0, 16.0);
        const double db = seq.between(-depthDb, depthDb);
        bands.push_back({hz, q, db});
    }
    return bands;
}

double frequencyOfBin(int i)
{
    return kRate * i / kDesignSize;
}

// Speaker voicing (without microphone) for one axis place: magnitude per design bin.
std::vector<double> speakerMagnitude(const CabinetVoice& cab, double axis, double axisStrength, int axisIndex)
{
    const std::vector<Band> fine = ripple(cab.seed, 28, 700.0, 7000.0, cab.rippleDb);
    const std::vector<Band> placeFine = ripple(cab.seed * 31u + 7u + static_cast<unsigned>(axisIndex), 12,
                                               1500.0, 7000.0, 0.6 * cab.rippleDb);
    const double a = axis * axisStrength;
    // Away from the dust cap the cone's outer part dominates: less top, a little more body.
    const double capShelfDb = -10.0 * a;
    const double capTopHz = 16000.0 * std::pow(5000.0 / 16000.0, a);
    const double bodyDb = 1.5 * a;
    std::vector<PeakSq> peaks;
    for (const auto* set : {&cab.bands, &fine, &placeFine})
        for (const Band& b : *set)
            peaks.emplace_back(b);
    peaks.emplace_back(Band{250.0, 0.7, bodyDb});
    std::vector<double> mag(kBins);
    for (int i = 0; i < kBins; ++i)
    {
        const double w = toRad(std::max(frequencyOfBin(i), 0.5));
        double h2 = highpass2Sq(w, toRad(cab.boxHz), cab.boxQ) * butterworth4Sq(w, toRad(cab.topHz)) *
                    lowpass2Sq(w, toRad(cab.topSteepHz), 0.7071068) *
                    highShelf1Sq(w, toRad(2500.0), capShelfDb) * lowpass2Sq(w, toRad(capTopHz), 0.7071068) *
                    highShelf1Sq(w, toRad(1000.0), cab.riseDb);
        for (const PeakSq& p : peaks)
            h2 *= p(w);
        mag[static_cast<size_t>(i)] = std::sqrt(h2);
    }
    return mag;
}

// Microphone on-axis response (as its data sheet would show it at the reference distance), with
// the capsule's off-axis top loss when angled.
std::vector<double> micMagnitude(const MicVoice& mic, bool angled)
{
    std::vector<PeakSq> peaks(mic.bands.begin(), mic.bands.end());
    std::vector<double> mag(kBins);
    for (int i = 0; i < kBins; ++i)
    {
        const double w = toRad(std::max(frequencyOfBin(i), 0.5));
        double h2 = highpass2Sq(w, toRad(mic.lowCutHz), mic.lowCutQ) *
                    highShelf1Sq(w, toRad(mic.shelfHz), mic.shelfDb) * butterworth4Sq(w, toRad(mic.topHz));
        for (const PeakSq& p : peaks)
            h2 *= p(w);
        if (mic.ribbonHz > 0.0)
            h2 *= lowpass1Sq(w, toRad(mic.ribbonHz));
        if (angled)
            h2 *= highShelf1Sq(w, toRad(mic.offAxisHz), mic.offAxisDb);
        mag[static_cast<size_t>(i)] = std::sqrt(h2);
    }
    return mag;
}

// Pressure-gradient pickup P = pg + q c / (j w r): pg = p + (1 - p) cos(angle), q = (1 - p) cos(angle).
cd pickup(const MicVoice& mic, double cosAngle, double r, double w)
{
    const double pg = mic.pressure + (1.0 - mic.pressure) * cosAngle;
    const double q = (1.0 - mic.pressure) * cosAngle;
    return cd(pg, 0.0) + q * kSpeedOfSound / (cd(0.0, std::max(w, 1.0)) * r);
}

struct Vec3
{
    double x, y, z;
};
Vec3 operator-(Vec3 a, Vec3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double length(Vec3 a)
{
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}
double dot(Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// One sound path from a speaker (or its floor image) to the capsule.
struct Path
{
    double distance;       // metres
    double speakerOffAxis; // radians off the speaker's own axis
    double cosIncidence;   // cosine of the angle off the capsule's axis
    double gain;           // floor reflection and coherence factor
};

std::vector<Path> pathsFor(const Geometry& g, const Position& pos)
{
    // Speakers in the baffle plane z = 0 (their acoustic centres are coneRecess behind the cloth),
    // the capsule in front of the upper-left one, axis places towards its edge, away from the others.
    const double d = (pos.far ? g.farDistance : g.nearDistance) + g.coneRecess;
    // The axis place acts through the speaker voicing (which part of the cone the capsule hears);
    // for the paths the capsule sits in front of the cone centre.
    const Vec3 mic{0.0, 0.0, d};
    // Straight: the capsule points at the baffle. Angled: turned 45 degrees towards the outer side
    // of the cabinet, away from the other speakers.
    const double c45 = std::sqrt(0.5);
    const Vec3 axis = pos.angled ? Vec3{-c45, 0.0, -c45} : Vec3{0.0, 0.0, -1.0};
    const std::array<Vec3, 4> speakers{Vec3{0.0, 0.0, 0.0}, Vec3{g.speakerSpacingX, 0.0, 0.0},
                                       Vec3{0.0, -g.speakerSpacingY, 0.0},
                                       Vec3{g.speakerSpacingX, -g.speakerSpacingY, 0.0}};
    std::vector<Path> paths;
    for (int image = 0; image < 2; ++image)
        for (const Vec3& sp : speakers)
        {
            Vec3 src = sp;
            const bool mainSpeaker = sp.x == 0.0 && sp.y == 0.0;
            double gain = mainSpeaker ? 1.0 : g.otherSpeakerCoherence;
            if (image == 1)
            {
                // Mirror in the floor, which lies speakerHeight below the upper row.
                src.y = -2.0 * g.speakerHeight - sp.y;
                gain *= g.floorReflection;
            }
            const Vec3 toMic = mic - src;
            const double r = length(toMic);
            const double lateral = std::sqrt(toMic.x * toMic.x + toMic.y * toMic.y);
            const Vec3 fromMic{-toMic.x / r, -toMic.y / r, -toMic.z / r};
            // The main speaker's own off-axis loss is the axis voicing, not a beam.
            const double offAxis = (image == 0 && mainSpeaker) ? 0.0 : std::atan2(lateral, toMic.z);
            paths.push_back({r, offAxis, dot(axis, fromMic), gain});
        }
    return paths;
}

// Beaming of a speaker seen at an angle: a rigid piston of radius a falls 3 dB near k a sin = 1.6;
// a smooth second-order low-pass at that frequency stands in for the lobes of a real cone.
cd beam(const Geometry& g, double angle, cd s)
{
    const double sn = std::sin(angle);
    if (sn < 1e-6)
        return 1.0;
    const double hz = 1.6 * kSpeedOfSound / (2.0 * pi * g.pistonRadius * sn);
    return lowpass2(s, toRad(hz), 0.6);
}

// Minimum-phase spectrum for a magnitude on the design grid (folded real cepstrum).
void minimumPhase(RealFft& fft, const std::vector<double>& magnitude, std::vector<cd>& out,
                  std::vector<cd>& logSpectrum, std::vector<double>& cep)
{
    const int n = kDesignSize;
    double peak = 0.0;
    for (double m : magnitude)
        peak = std::max(peak, m);
    // A smooth floor 120 dB down keeps the logarithm finite at DC and near half the rate without a
    // kink, which would smear the cepstrum over the whole grid.
    const double floor = peak * 1e-6;
    for (int i = 0; i < kBins; ++i)
    {
        const double m = magnitude[static_cast<size_t>(i)];
        logSpectrum[static_cast<size_t>(i)] = 0.5 * std::log(m * m + floor * floor);
    }
    fft.inverse(logSpectrum.data(), cep.data());
    for (double& c : cep)
        c /= n;
    for (int i = 1; i < n / 2; ++i)
    {
        cep[static_cast<size_t>(i)] *= 2.0;
        cep[static_cast<size_t>(n - i)] = 0.0;
    }
    fft.forward(cep.data(), out.data());
    for (cd& c : out)
        c = std::exp(c);
}
} // namespace

Position positionOf(int k)
{
    static constexpr double axes[3] = {0.0, 0.5, 1.0};
    return {k >= 6, (k % 6) >= 3, axes[k % 3]};
}

const std::vector<CabinetVoice>& cabinetVoices()
{
    // Order and names as the cabinet choices show them.
    static const std::vector<CabinetVoice> voices{
        // Older British speaker: warm, mid-forward, early soft top.
        {"Lead British (4 x 12)",
         "lead-british",
         82.0,
         1.25,
         5000.0,
         8000.0,
         3.0,
         {{1200.0, 0.9, 3.0}, {2500.0, 2.5, 3.0}, {3300.0, 3.0, -4.0}, {4100.0, 3.0, 2.0}},
         3.0,
         11u},
        // Older British, fuller low mids, break-up lower down.
        {"Classic British (4 x 12)",
         "classic-british",
         80.0,
         1.35,
         5200.0,
         8200.0,
         3.0,
         {{800.0, 0.8, 2.5}, {2000.0, 2.5, 3.0}, {2800.0, 3.0, -3.0}, {3600.0, 2.5, 3.0}},
         3.0,
         23u},
        // Modern reissue: flatter mids, brighter break-up, top extends further.
        {"Reissue British (4 x 12)",
         "reissue-british",
         88.0,
         1.15,
         6200.0,
         9500.0,
         4.0,
         {{2800.0, 2.0, 3.0}, {3600.0, 3.0, -2.0}, {4500.0, 2.0, 4.0}},
         2.5,
         37u},
        // G12-type high-power speaker: scooped low mids, sizzle near 5 kHz.
        {"Custom G12 (4 x 12)",
         "custom-g12",
         85.0,
         1.2,
         6000.0,
         9000.0,
         4.0,
         {{700.0, 0.9, -2.0}, {2500.0, 2.0, 2.0}, {5000.0, 2.5, 4.0}, {3500.0, 3.0, -2.0}},
         2.8,
         41u},
        // V30-type speaker: pronounced upper-mid peak near 2.7 kHz, dip above it.
        {"Custom V30 (4 x 12)",
         "custom-v30",
         78.0,
         1.3,
         5600.0,
         8600.0,
         4.0,
         {{1100.0, 1.2, 1.0}, {2700.0, 1.8, 6.0}, {4200.0, 3.0, -4.0}, {5000.0, 3.0, 2.0}},
         2.8,
         53u},
    };
    return voices;
}

const std::vector<MicVoice>& micVoices()
{
    static const std::vector<MicVoice> voices{
        // Cardioid dynamic: bass roll-off below 150 Hz, presence rise from 2-3 kHz, nothing above 15 kHz.
        {"Dynamic 57",
         0.5,
         150.0,
         0.7,
         {{5500.0, 0.9, 5.0}, {8500.0, 4.0, -2.0}},
         2500.0,
         1.0,
         12500.0,
         0.0,
         3000.0,
         -6.0},
        // Cardioid dynamic, broader and flatter.
        {"Dynamic 421", 0.5, 75.0, 0.6, {{4500.0, 0.8, 2.5}}, 3000.0, 0.0, 14000.0, 0.0, 4000.0, -4.0},
        // Supercardioid dynamic, flat and extended, slight lift near 7 kHz.
        {"Dynamic 441", 0.37, 55.0, 0.6, {{7000.0, 0.7, 2.0}}, 3000.0, 0.0, 17000.0, 0.0, 4000.0, -4.0},
        // Large-diaphragm condenser: flat, extended, gentle top lift.
        {"Condenser 103", 0.5, 30.0, 0.7, {}, 6000.0, 2.5, 20000.0, 0.0, 6000.0, -3.0},
        // Large-diaphragm condenser (cardioid): flat with a gentle lift near 11 kHz.
        {"Condenser 414", 0.5, 40.0, 0.7, {{11000.0, 0.6, 2.5}}, 6000.0, 0.0, 22000.0, 0.0, 6000.0, -3.0},
        // Figure-8 ribbon: smooth, dark top, strong proximity effect.
        {"Ribbon 121", 0.0, 30.0, 0.7, {{200.0, 0.8, 1.0}}, 3000.0, 0.0, 15000.0, 7000.0, 3000.0, -4.0},
        // Figure-8 ribbon, darker still.
        {"Ribbon 353", 0.0, 30.0, 0.7, {{250.0, 0.8, 1.5}}, 3000.0, 0.0, 11000.0, 4500.0, 3000.0, -4.0},
    };
    return voices;
}

void generateBank(std::vector<float>& bank)
{
    const auto& cabs = cabinetVoices();
    const auto& mics = micVoices();
    const Geometry geo;
    const int numCabs = static_cast<int>(cabs.size());
    const int numMics = static_cast<int>(mics.size());
    const int numBlocks = numCabs * numMics * 12;

    RealFft fft(kDesignSize);
    std::vector<std::vector<double>> raw(static_cast<size_t>(numBlocks));

    // Speaker voicing per cabinet, distance and axis place; microphone per type and angle.
    std::vector<std::vector<double>> speaker(static_cast<size_t>(numCabs * 6));
    for (int c = 0; c < numCabs; ++c)
        for (int far = 0; far < 2; ++far)
            for (int a = 0; a < 3; ++a)
                speaker[static_cast<size_t>(c * 6 + far * 3 + a)] =
                    speakerMagnitude(cabs[static_cast<size_t>(c)], 0.5 * a, far ? 0.7 : 1.0, a);
    std::vector<std::vector<double>> mic(static_cast<size_t>(numMics * 2));
    for (int m = 0; m < numMics; ++m)
        for (int angled = 0; angled < 2; ++angled)
            mic[static_cast<size_t>(m * 2 + angled)] =
                micMagnitude(mics[static_cast<size_t>(m)], angled != 0);

    // Per microphone and place: the proximity effect of the main path (relative to the distance
    // where the microphone data hold) and the sum of every path relative to the main one, each with
    // its spreading, pickup angle, speaker beaming and delay. The direct sound of every block lands
    // on the near place's arrival (a whole sample): the simulator blends near and far blocks sample
    // by sample, and the far place's true extra time of flight (0.8 ms) would comb-filter every
    // distance in between by 10 dB and more from 500 Hz up. Within a block the paths keep their
    // own delays.
    std::vector<std::vector<double>> proximity(static_cast<size_t>(numMics * 12));
    std::vector<std::vector<cd>> pathSum(static_cast<size_t>(numMics * 12));
    for (int m = 0; m < numMics; ++m)
        for (int k = 0; k < 12; ++k)
        {
            const MicVoice& mv = mics[static_cast<size_t>(m)];
            const std::vector<Path> paths = pathsFor(geo, positionOf(k));
            const Path& main = paths[0];
            const auto effective = [&](double r) { return std::hypot(r, geo.proximitySourceRadius); };
            const double rMain = effective(main.distance);
            const double arrival = std::round((geo.nearDistance + geo.coneRecess) / kSpeedOfSound * kRate);
            auto& prox = proximity[static_cast<size_t>(m * 12 + k)];
            auto& sum = pathSum[static_cast<size_t>(m * 12 + k)];
            prox.resize(kBins);
            sum.resize(kBins);
            for (int i = 0; i < kBins; ++i)
            {
                const double w = toRad(std::max(frequencyOfBin(i), 0.5));
                const cd s(0.0, w);
                const cd p0 = pickup(mv, main.cosIncidence, rMain, w);
                prox[static_cast<size_t>(i)] =
                    std::abs(p0) / std::abs(pickup(mv, 1.0, geo.proximityReference, w));
                cd total = 1.0;
                for (size_t j = 1; j < paths.size(); ++j)
                {
                    const Path& p = paths[j];
                    const double lag = (p.distance - main.distance) / kSpeedOfSound;
                    const cd ratio = pickup(mv, p.cosIncidence, effective(p.distance), w) / p0;
                    total += p.gain * (main.distance / p.distance) * ratio * beam(geo, p.speakerOffAxis, s) *
                             std::polar(1.0, -w * lag);
                }
                sum[static_cast<size_t>(i)] = total * std::polar(1.0, -2.0 * pi * i * arrival / kDesignSize);
            }
        }

    // The box's resonant tail: per inner dimension a feedback comb 1 / (1 + g L(w) e^(-j w T)),
    // T the round trip between the two walls, g its loss, L a second-order low-pass for the cone's
    // transmission. The back wave is inverted against the front, hence the plus sign. |g L| < 1
    // keeps each factor causal and minimum phase.
    std::vector<cd> boxTail(kBins);
    {
        const std::array<std::pair<double, double>, 3> walls{std::pair{geo.boxWidth, geo.boxEchoWidth},
                                                             std::pair{geo.boxHeight, geo.boxEchoHeight},
                                                             std::pair{geo.boxDepth, geo.boxEchoDepth}};
        for (int i = 0; i < kBins; ++i)
        {
            const double w = toRad(std::max(frequencyOfBin(i), 0.5));
            const cd lp = lowpass2(cd(0.0, w), toRad(geo.boxEchoHz), 0.7071068);
            cd h = 1.0;
            for (const auto& [size, loss] : walls)
                h /= 1.0 + loss * lp * std::polar(1.0, -w * 2.0 * size / kSpeedOfSound);
            boxTail[static_cast<size_t>(i)] = h;
        }
    }

    std::vector<double> magnitude(kBins);
    std::vector<cd> spectrum(kBins), logSpectrum(kBins);
    std::vector<double> time(static_cast<size_t>(kDesignSize));
    for (int c = 0; c < numCabs; ++c)
        for (int m = 0; m < numMics; ++m)
            for (int k = 0; k < 12; ++k)
            {
                const Position pos = positionOf(k);
                const auto& spk = speaker[static_cast<size_t>(c * 6 + (pos.far ? 3 : 0) + k % 3)];
                const auto& mm = mic[static_cast<size_t>(m * 2 + (pos.angled ? 1 : 0))];
                const auto& prox = proximity[static_cast<size_t>(m * 12 + k)];
                const auto& sum = pathSum[static_cast<size_t>(m * 12 + k)];
                for (size_t i = 0; i < static_cast<size_t>(kBins); ++i)
                    magnitude[i] = spk[i] * mm[i] * prox[i];
                minimumPhase(fft, magnitude, spectrum, logSpectrum, time);
                for (size_t i = 0; i < static_cast<size_t>(kBins); ++i)
                    spectrum[i] *= sum[i] * boxTail[i];
                fft.inverse(spectrum.data(), time.data());
                std::vector<double>& out = raw[static_cast<size_t>(((c * numMics) + m) * 12 + k)];
                out.assign(time.begin(), time.begin() + kBlockLength);
                double kept = 0.0, all = 0.0;
                for (int i = 0; i < kDesignSize; ++i)
                {
                    const double v = time[static_cast<size_t>(i)] / kDesignSize;
                    all += v * v;
                    if (i < kBlockLength)
                        kept += v * v;
                }
                if (kept < all * (1.0 - 1e-4))
                    throw std::runtime_error("response longer than a block: " + std::to_string(c) + "/" +
                                             std::to_string(m) + "/" + std::to_string(k));
                // Half-cosine fade over the last 1024 samples so the block ends at zero.
                for (int i = 0; i < kBlockLength; ++i)
                {
                    double v = out[static_cast<size_t>(i)] / kDesignSize;
                    const int fromEnd = kBlockLength - 1 - i;
                    if (fromEnd < 1024)
                        v *= 0.5 - 0.5 * std::cos(pi * fromEnd / 1024.0);
                    out[static_cast<size_t>(i)] = v;
                }
            }

    // Equal loudness across the bank, as loud as the block with the highest crest allows with its
    // peak at 0.9.
    std::vector<double> loud(raw.size());
    double target = 1e300;
    for (size_t b = 0; b < raw.size(); ++b)
    {
        loud[b] = loudnessGain(raw[b].data(), kBlockLength);
        double peak = 0.0;
        for (double v : raw[b])
            peak = std::max(peak, std::abs(v));
        target = std::min(target, 0.9 * loud[b] / peak);
    }
    bank.assign(raw.size() * kBlockLength, 0.0f);
    for (size_t b = 0; b < raw.size(); ++b)
    {
        const double scale = target / loud[b];
        for (int i = 0; i < kBlockLength; ++i)
            bank[b * kBlockLength + static_cast<size_t>(i)] =
                static_cast<float>(raw[b][static_cast<size_t>(i)] * scale);
    }
}
} // namespace cabbank
