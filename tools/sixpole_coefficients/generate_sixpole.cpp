// Designs the coefficient sets of the fixed six-pole low-pass filters and writes them as a C++
// header: one set per design rate and mode. Each set is a sixth-order Butterworth low-pass made by
// the bilinear transform with prewarping (analog cut-off tan(pi fc / fd)), all six zeros at z = -1
// and unity gain at DC. Worked in long double, written as doubles.
//
// Self-checks (any failure: message, exit status 1, no header): three sets against published
// reference values, and for every set unity DC gain, -3 dB (|H| = 1/sqrt 2) exactly at the cut-off,
// zero gain at Nyquist and poles inside the unit circle.
//
// Usage: gt_sixpole_gen <output header>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
using Real = long double;
using Complex = std::complex<Real>;

constexpr int kOrder = 6;
constexpr Real kPi = 3.141592653589793238462643383279502884L;

// Design rates of the sample-rate bands, in band order (the filter picks the row).
constexpr double kDesignRates[] = {22050, 24000, 44100, 48000, 88200, 96000, 176400, 192000, 384000};
constexpr int kNumRates = sizeof(kDesignRates) / sizeof(kDesignRates[0]);
constexpr int kNumModes = 3;

struct Set
{
    Real a[kOrder + 1]; // denominator 1 + a1 z^-1 + ... + a6 z^-6
    Real b[kOrder + 1]; // numerator
    Complex poles[kOrder];
};

// Mode 1: 10 kHz, mode 2: 15 kHz, mode 3: 20 kHz, which is the 10 kHz set of half the design
// rate; at 22050 and 24000 every mode is 10 kHz (15 and 20 kHz lie at or above Nyquist).
Real cutoffOverRate(double designRate, int mode)
{
    if (designRate < 34050.0 || mode == 1)
        return 10000.0L / static_cast<Real>(designRate);
    if (mode == 2)
        return 15000.0L / static_cast<Real>(designRate);
    return 10000.0L / (static_cast<Real>(designRate) / 2.0L);
}

Set design(Real fcOverFd)
{
    Set s{};
    const Real wc = std::tan(kPi * fcOverFd);
    Complex poly[kOrder + 1] = {1.0L};
    for (int k = 0; k < kOrder; ++k)
    {
        const Complex analog = wc * std::polar(1.0L, kPi * (2 * k + kOrder + 1) / (2 * kOrder));
        const Complex z = (1.0L + analog) / (1.0L - analog); // bilinear, s = (1 - z^-1)/(1 + z^-1)
        s.poles[k] = z;
        for (int i = k + 1; i >= 1; --i) // poly *= (1 - z z^-1)
            poly[i] -= z * poly[i - 1];
    }
    Real sum = 0.0L;
    for (int i = 0; i <= kOrder; ++i)
    {
        s.a[i] = poly[i].real();
        sum += s.a[i];
    }
    const Real binomial[kOrder + 1] = {1, 6, 15, 20, 15, 6, 1};
    const Real g = sum / 64.0L;
    for (int i = 0; i <= kOrder; ++i)
        s.b[i] = g * binomial[i];
    return s;
}

Real magnitudeAt(const Set& s, Real fOverFd)
{
    const Complex zInv = std::polar(1.0L, -2.0L * kPi * fOverFd);
    Complex num = 0.0L, den = 0.0L, p = 1.0L;
    for (int i = 0; i <= kOrder; ++i, p *= zInv)
    {
        num += s.b[i] * p;
        den += s.a[i] * p;
    }
    return std::abs(num / den);
}

int failures = 0;
void check(bool ok, const std::string& what)
{
    if (!ok)
    {
        std::fprintf(stderr, "gt_sixpole_gen: check failed: %s\n", what.c_str());
        ++failures;
    }
}

void checkReference(const Set& s, const char* name, double b0, const double (&c)[kOrder])
{
    auto near = [](Real got, double want)
    { return std::fabs(static_cast<double>(got) - want) <= 1e-6 * std::fabs(want) + 1e-12; };
    check(near(s.b[0], b0), std::string(name) + " b0");
    for (int k = 0; k < kOrder; ++k)
        check(near(-s.a[k + 1], c[k]), std::string(name) + " c" + std::to_string(k + 1));
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: gt_sixpole_gen <output header>\n");
        return 2;
    }

    Set sets[kNumRates][kNumModes];
    for (int r = 0; r < kNumRates; ++r)
        for (int m = 0; m < kNumModes; ++m)
        {
            const Real ratio = cutoffOverRate(kDesignRates[r], m + 1);
            Set& s = sets[r][m];
            s = design(ratio);
            const std::string name =
                std::to_string(static_cast<int>(kDesignRates[r])) + " Hz mode " + std::to_string(m + 1);
            check(std::fabs(magnitudeAt(s, 0.0L) - 1.0L) < 1e-12L, name + ": unity gain at DC");
            check(std::fabs(magnitudeAt(s, ratio) - 1.0L / std::sqrt(2.0L)) < 1e-12L,
                  name + ": -3 dB at the cut-off");
            check(magnitudeAt(s, 0.5L) < 1e-9L, name + ": zero at Nyquist");
            for (const Complex& z : s.poles)
                check(std::abs(z) < 1.0L, name + ": pole inside the unit circle");
        }
    checkReference(sets[2][0], "44100 Hz mode 1", 0.01867987,
                   {0.5517678, -0.8913623, 0.2718709, -0.1442227, 0.01880945, -0.002374511});
    checkReference(sets[3][1], "48000 Hz mode 2", 0.08523270,
                   {-1.485052, -1.603614, -0.9240601, -0.3592333, -0.07561118, -0.007322146});
    checkReference(sets[5][0], "96000 Hz mode 1", 0.0004194894,
                   {3.479138, -5.383731, 4.640608, -2.328231, 0.6405433, -0.07517403});
    if (failures != 0)
        return 1;

    std::string out;
    char line[512];
    out += "// Generated by tools/sixpole_coefficients at build time; do not edit.\n"
           "// Sixth-order Butterworth low-pass sets (bilinear transform with prewarping, zeros at\n"
           "// z = -1, unity DC gain), one per design rate (row) and mode 1, 2, 3 (column).\n"
           "#pragma once\n\n"
           "namespace sixpole\n{\n"
           "struct CoefficientSet\n{\n"
           "    double b[4]; // b0 ... b3 (b4 ... b6 mirror b2 ... b0)\n"
           "    double c[6]; // c1 ... c6, added in the recursion: c_k = -a_k\n"
           "};\n\n";
    std::snprintf(line, sizeof line, "inline constexpr int kNumDesignRates = %d;\n", kNumRates);
    out += line;
    out += "inline constexpr double kDesignRates[kNumDesignRates] = {";
    for (int r = 0; r < kNumRates; ++r)
    {
        std::snprintf(line, sizeof line, "%s%.1f", r ? ", " : "", kDesignRates[r]);
        out += line;
    }
    out += "};\n\ninline constexpr CoefficientSet kSets[kNumDesignRates][3] = {\n";
    for (int r = 0; r < kNumRates; ++r)
    {
        std::snprintf(line, sizeof line, "    { // %.0f Hz\n", kDesignRates[r]);
        out += line;
        for (int m = 0; m < kNumModes; ++m)
        {
            const Set& s = sets[r][m];
            std::snprintf(line, sizeof line, "        {{%.17g, %.17g, %.17g, %.17g},\n",
                          static_cast<double>(s.b[0]), static_cast<double>(s.b[1]),
                          static_cast<double>(s.b[2]), static_cast<double>(s.b[3]));
            out += line;
            std::snprintf(line, sizeof line, "         {%.17g, %.17g, %.17g, %.17g, %.17g, %.17g}},\n",
                          static_cast<double>(-s.a[1]), static_cast<double>(-s.a[2]),
                          static_cast<double>(-s.a[3]), static_cast<double>(-s.a[4]),
                          static_cast<double>(-s.a[5]), static_cast<double>(-s.a[6]));
            out += line;
        }
        out += "    },\n";
    }
    out += "};\n} // namespace sixpole\n";

    const std::string path = argv[1];
    const std::string tmp = path + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (f == nullptr || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0)
    {
        std::fprintf(stderr, "gt_sixpole_gen: cannot write %s\n", tmp.c_str());
        return 1;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0)
    {
        std::fprintf(stderr, "gt_sixpole_gen: cannot move %s into place\n", path.c_str());
        return 1;
    }
    return 0;
}
