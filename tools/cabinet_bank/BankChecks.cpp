/*
 * Measures a bank of 96 kHz impulse responses and checks it against loudness, timing and spectral
 * rules. Each block is zero-padded into a 16384-point FFT, using one workspace per thread, and its
 * power spectrum yields band energy shares and a pink-noise, K-weighted loudness. checkBank first
 * measures every block in bank order, then checks each block for finite samples, peak and early
 * energy. Only when all of those pass does it compare loudness with the bank mean, the ordering of
 * top and bottom energy across axis places, angles, distances and microphone types, and the
 * spectrum of an equal near/far blend.
 */
#include "BankChecks.h"

#include "Fft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace cabbank
{
namespace
{
constexpr double rate = 96000.0;
// Bins are spaced 96000 / 16384 = 5.859375 Hz apart; blocks longer than 16384 samples are
// truncated.
constexpr int fftSize = 16384; // the 8192-sample block zero-padded: 5.9 Hz bins

// Squared magnitude of the K-weighting of ITU-R BS.1770 at 96 kHz: its high shelf (+4 dB from
// about 1.7 kHz) and its 38 Hz high-pass, each designed for the rate as a biquad (the standard's
// own parameters), evaluated on the unit circle.
double biquadSquared(const double b[3], const double a[3], double hz)
{
    // z1 is e^(-jw) and z2 is e^(-2jw), so the ratio evaluates the biquad's polynomials in z^-1.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
    const std::complex<double> z2 = z1 * z1;
    return std::norm((b[0] + b[1] * z1 + b[2] * z2) / (a[0] + a[1] * z1 + a[2] * z2));
}

double kWeightSquared(double hz)
{
    const double pi = std::numbers::pi;
    double w = 2 * pi * 1681.974450955533 / rate, c = std::cos(w),
           al = std::sin(w) / (2 * 0.7071752369554196);
    // g is the shelf's amplitude factor, 10^(dB/40), in the usual biquad-cookbook form. The
    // coefficients are not normalised by a[0], and need not be, since only the
    // numerator-to-denominator ratio is used.
    const double g = std::pow(10.0, 3.999843853973347 / 40.0), sg = std::sqrt(g);
    const double sb[3] = {g * ((g + 1) + (g - 1) * c + 2 * sg * al), -2 * g * ((g - 1) + (g + 1) * c),
                          g * ((g + 1) + (g - 1) * c - 2 * sg * al)};
    const double sa[3] = {(g + 1) - (g - 1) * c + 2 * sg * al, 2 * ((g - 1) - (g + 1) * c),
                          (g + 1) - (g - 1) * c - 2 * sg * al};
    // w, c and al are reused for the high-pass stage.
    w = 2 * pi * 38.13547087602444 / rate;
    c = std::cos(w);
    al = std::sin(w) / (2 * 0.5003270373238773);
    const double hb[3] = {(1 + c) / 2, -(1 + c), (1 + c) / 2};
    const double ha[3] = {1 + al, -2 * c, 1 - al};
    // The squared magnitude of the cascade is the product of the two stages' squared magnitudes.
    return biquadSquared(sb, sa, hz) * biquadSquared(hb, ha, hz);
}

// One FFT and its buffers per thread, reused: the checks transform hundreds of blocks.
struct Workspace
{
    RealFft fft{fftSize};
    std::vector<double> time = std::vector<double>(fftSize, 0.0);
    std::vector<std::complex<double>> spectrum =
        std::vector<std::complex<double>>(static_cast<size_t>(fftSize / 2 + 1));
};

std::vector<double> powerSpectrum(const double* h, int n)
{
    // Each thread builds its own FFT and buffers on its first call, so concurrent calls never
    // share them.
    thread_local Workspace ws;
    // The whole buffer is zeroed so that a shorter block's padding holds no samples left from the
    // previous call.
    std::fill(ws.time.begin(), ws.time.end(), 0.0);
    // Copies at most fftSize samples. The result has fftSize / 2 + 1 bins.
    std::copy(h, h + std::min(n, fftSize), ws.time.begin());
    ws.fft.forward(ws.time.data(), ws.spectrum.data());
    std::vector<double> p(ws.spectrum.size());
    for (size_t i = 0; i < ws.spectrum.size(); ++i)
        p[i] = std::norm(ws.spectrum[i]);
    return p;
}

// The bins are evenly spaced, so weighting each by 1/hz gives every octave equal total weight, as
// pink noise does: 1-2 kHz has twice the bins of 500 Hz-1 kHz, each weighted half as much. The
// result is the square root of the 1/hz-weighted mean of K-weighted power.
double loudnessFromPower(const std::vector<double>& p)
{
    double num = 0.0, den = 0.0;
    // Starting at bin 1 skips DC, where 1/hz would divide by zero.
    for (size_t i = 1; i < p.size(); ++i)
    {
        const double hz = rate * static_cast<double>(i) / fftSize;
        // The bins used run from bin 4 (23.4 Hz) to bin 3413 (19998.0 Hz).
        if (hz < 20.0 || hz > 20000.0)
            continue;
        num += p[i] * kWeightSquared(hz) / hz;
        den += 1.0 / hz;
    }
    return std::sqrt(num / den);
}

std::string blockName(int c, int m, int k)
{
    return "cabinet " + std::to_string(c) + ", microphone " + std::to_string(m) + ", block " +
           std::to_string(k);
}
} // namespace

double loudnessGain(const double* h, int n)
{
    return loudnessFromPower(powerSpectrum(h, n));
}

double loudnessGain(const float* h, int n)
{
    // Converts to double, then measures as for a double block.
    std::vector<double> d(h, h + n);
    return loudnessGain(d.data(), n);
}

BlockStats measureBlock(const float* h, int n)
{
    BlockStats s;
    std::vector<double> d(h, h + n);
    double total = 0.0, early = 0.0;
    // 10 ms at 96 kHz is 960 samples.
    const int earlyEnd = static_cast<int>(0.010 * rate);
    for (int i = 0; i < n; ++i)
    {
        const double v = d[static_cast<size_t>(i)];
        // Summing continues over the bad sample; the function returns below, before any spectrum
        // is taken.
        if (!std::isfinite(v))
            s.finite = false;
        s.peak = std::max(s.peak, std::abs(v));
        total += v * v;
        if (i < earlyEnd)
            early += v * v;
    }
    if (!s.finite)
        return s;
    // A silent block gets a share of 0.
    s.first10ms = total > 0.0 ? early / total : 0.0;
    const std::vector<double> p = powerSpectrum(d.data(), n);
    double all = 0.0, a4 = 0.0, a5 = 0.0, b200 = 0.0;
    for (size_t i = 0; i < p.size(); ++i)
    {
        const double hz = rate * static_cast<double>(i) / fftSize;
        all += p[i];
        if (hz > 4000.0)
            a4 += p[i];
        if (hz > 5000.0)
            a5 += p[i];
        if (hz < 200.0)
            b200 += p[i];
    }
    // This is absolute energy, not a share: dividing by 8192 keeps it comparable between blocks,
    // which share one loudness. It covers bins 0..34, i.e. up to 199.2 Hz.
    s.energyBelow200 = b200 / (fftSize / 2.0);
    if (all > 0.0)
    {
        s.above4k = a4 / all;
        s.above5k = a5 / all;
        s.below200 = b200 / all;
    }
    // The loudness is scaled as the simulator plays it. A silent block gets -400 dB in place of
    // minus infinity.
    const double loud = loudnessFromPower(p) * kSimulatorOutputScale;
    s.loudnessDb = loud > 0.0 ? 20.0 * std::log10(loud) : -400.0;
    return s;
}

CheckReport checkBank(const float* bank, std::size_t numFloats, int numCabinets, int numMicrophones,
                      int blockLength)
{
    CheckReport r;
    // Each cabinet and microphone pair has 12 blocks.
    const int numBlocks = numCabinets * numMicrophones * 12;
    // On a size mismatch nothing is measured, so the report's blocks stay empty.
    if (numFloats != static_cast<std::size_t>(numBlocks) * static_cast<std::size_t>(blockLength))
    {
        r.failures.push_back(
            "bank holds " + std::to_string(numFloats) + " samples, expected " +
            std::to_string(static_cast<std::size_t>(numBlocks) * static_cast<std::size_t>(blockLength)));
        return r;
    }
    for (int b = 0; b < numBlocks; ++b)
        r.blocks.push_back(measureBlock(
            bank + static_cast<std::size_t>(b) * static_cast<std::size_t>(blockLength), blockLength));
    // Bank order is (c * numMicrophones + m) * 12 + k. With 7 microphones, c = 1, m = 2, k = 5
    // gives (7 + 2) * 12 + 5 = 113.
    auto at = [&](int c, int m, int k) -> const BlockStats&
    { return r.blocks[static_cast<size_t>((c * numMicrophones + m) * 12 + k)]; };
    auto fail = [&](int c, int m, int k, const std::string& what)
    { r.failures.push_back(blockName(c, m, k) + ": " + what); };

    double sum = 0.0;
    // Starting at the extremes lets the first measured block set both bounds.
    r.minLoudnessDb = 1e9;
    r.maxLoudnessDb = -1e9;
    for (int c = 0; c < numCabinets; ++c)
        for (int m = 0; m < numMicrophones; ++m)
            for (int k = 0; k < 12; ++k)
            {
                const BlockStats& s = at(c, m, k);
                // A non-finite block skips its other checks and stays out of the loudness figures.
                if (!s.finite)
                {
                    fail(c, m, k, "sample not finite");
                    continue;
                }
                if (!(s.peak < 1.0))
                    fail(c, m, k, "peak " + std::to_string(s.peak) + " not below 1");
                // Blocks with k % 6 in 3..5 are far places and are exempt; near places need 90 %
                // of their energy within 10 ms.
                const bool far = (k % 6) >= 3;
                if (!far && s.first10ms < 0.9)
                    fail(c, m, k,
                         "only " + std::to_string(s.first10ms) + " of the energy in the first 10 ms");
                sum += s.loudnessDb;
                r.minLoudnessDb = std::min(r.minLoudnessDb, s.loudnessDb);
                r.maxLoudnessDb = std::max(r.maxLoudnessDb, s.loudnessDb);
            }
    // The second pass needs every block's loudness, so any first-pass failure returns here without
    // a mean.
    if (!r.failures.empty())
        return r;
    r.meanLoudnessDb = sum / numBlocks;

    for (int c = 0; c < numCabinets; ++c)
        for (int m = 0; m < numMicrophones; ++m)
            for (int k = 0; k < 12; ++k)
            {
                // Neighbour indices stay within the 12: k - 1 only when k % 3 != 0, k - 6 only
                // when k >= 6, and k + 3 only when k % 6 < 3.
                const BlockStats& s = at(c, m, k);
                // Every block must lie within 1.5 dB of the bank's mean loudness.
                if (std::abs(s.loudnessDb - r.meanLoudnessDb) > 1.5)
                    fail(c, m, k,
                         "loudness " + std::to_string(s.loudnessDb) + " dB, bank mean " +
                             std::to_string(r.meanLoudnessDb) + " dB");
                // Along the axis, 0 -> 0.5 -> 1, the top falls.
                if (k % 3 != 0 && !(s.above4k < at(c, m, k - 1).above4k))
                    fail(c, m, k, "no less energy above 4 kHz than at the axis place before it");
                // Angling the capsule loses top.
                if (k >= 6 && !(s.above4k < at(c, m, k - 6).above4k))
                    fail(c, m, k, "angled has no less energy above 4 kHz than straight");
                // Proximity effect: near has more below 200 Hz than far (every microphone here is
                // directional).
                if ((k % 6) < 3 && !(s.energyBelow200 > at(c, m, k + 3).energyBelow200))
                    fail(c, m, k, "near has no more energy below 200 Hz than far");
            }
    // Ribbons (5, 6) darker than the dynamics (0, 1, 2) above 5 kHz, place by place.
    if (numMicrophones == 7)
        for (int c = 0; c < numCabinets; ++c)
            for (int k = 0; k < 12; ++k)
                for (int ribbon : {5, 6})
                    for (int dyn : {0, 1, 2})
                        if (!(at(c, ribbon, k).above5k < at(c, dyn, k).above5k))
                            fail(c, ribbon, k,
                                 "not darker above 5 kHz than microphone " + std::to_string(dyn));
    // The simulator blends near and far sample by sample for the distances in between. Halfway,
    // no 1/6-octave band from 100 Hz to 5 kHz may fall more than 6 dB below the weaker of the two
    // ends (as a time-of-flight offset between them would make it, by comb filtering).
    std::vector<double> blend(static_cast<size_t>(blockLength));
    // These are the near blocks; each one's far partner sits three blocks later.
    for (int c = 0; c < numCabinets; ++c)
        for (int m = 0; m < numMicrophones; ++m)
            for (int k : {0, 1, 2, 6, 7, 8})
            {
                const float* nearBlock =
                    bank + static_cast<std::size_t>((c * numMicrophones + m) * 12 + k) * blockLength;
                const float* farBlock = nearBlock + static_cast<std::size_t>(3) * blockLength;
                std::vector<double> n(nearBlock, nearBlock + blockLength),
                    f(farBlock, farBlock + blockLength);
                // An equal mix, the simulator's halfway point between near and far.
                for (size_t i = 0; i < blend.size(); ++i)
                    blend[i] = 0.5 * (n[i] + f[i]);
                const std::vector<double> pn = powerSpectrum(n.data(), blockLength),
                                          pf = powerSpectrum(f.data(), blockLength),
                                          pb = powerSpectrum(blend.data(), blockLength);
                // Bands are 1/6 octave wide from 100 Hz. The last one starts at about 4525 Hz and
                // ends at about 5080 Hz, making 34 bands. The lowest band, 100-112 Hz, holds only
                // bins 18 and 19.
                for (double lo = 100.0; lo < 5000.0; lo *= std::pow(2.0, 1.0 / 6.0))
                {
                    const double hi = lo * std::pow(2.0, 1.0 / 6.0);
                    double en = 0.0, ef = 0.0, eb = 0.0;
                    for (size_t i = 0; i < pn.size(); ++i)
                    {
                        const double hz = rate * static_cast<double>(i) / fftSize;
                        if (hz >= lo && hz < hi)
                        {
                            en += pn[i];
                            ef += pf[i];
                            eb += pb[i];
                        }
                    }
                    // 10^-0.6 is about 0.251, a 6 dB power drop below the weaker end.
                    if (eb < std::min(en, ef) * std::pow(10.0, -0.6))
                    {
                        fail(c, m, k,
                             "halfway near/far blend drops more than 6 dB near " +
                                 std::to_string(static_cast<int>(lo)) + " Hz");
                        // Only the lowest failing band is reported for each block.
                        break;
                    }
                }
            }
    // The caller reads the outcome through ok(), which is true when no failure was added.
    return r;
}
} // namespace cabbank
