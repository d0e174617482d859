#pragma once
// Shared by the pre-amplifier and power-amplifier stage tests: synthetic tables whose curves are the
// identity (so every stage becomes a linear filter), lending them with the models' ranges, analytic
// responses of the one-pole filters and the circuit prototypes, and a sine-based response
// measurement.
#include "modules/CircuitPrototypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <numbers>
#include <vector>

namespace stagetest
{
using cd = std::complex<double>;

// A one-dimensional curve y = slope x over [min, max] clipped at the ends, as the readers index it.
inline std::vector<float> identityCurve(float min, float max, int n, float slope = 1.0f)
{
    std::vector<float> t(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        t[static_cast<std::size_t>(i)] =
            slope * (min + (max - min) * static_cast<float>(i) / static_cast<float>(n - 1));
    return t;
}

// A valve-pair table whose first output is the input and whose second output (the state) is 0,
// for every rate index.
struct IdentityPair
{
    std::vector<float> out1, out2, weights1, weights2, means;

    IdentityPair(float min1, float max1, int n1, int n2)
        : out1(2 * static_cast<std::size_t>(n1 * n2), 0.0f), out2(out1.size(), 0.0f), weights1(16, 0.0f),
          weights2(16, 0.0f), means(8, 0.0f)
    {
        const std::vector<float> axis = identityCurve(min1, max1, n1);
        for (int i = 0; i < n1; ++i)
            for (int j = 0; j < n2; ++j)
                out1[static_cast<std::size_t>(i * n2 + j)] = axis[static_cast<std::size_t>(i)]; // component 0
        for (int r = 0; r < 8; ++r)
            weights1[static_cast<std::size_t>(r)] = 1.0f; // w0[r] = 1, w1[r] = 0
    }
};

// Lends identity tables with the models' ranges (clipLevel > 0 narrows the first valve-pair or
// output-pair range to +-clipLevel). Keeps every table alive as long as the stages use them.
class IdentityTables
{
  public:
    const std::vector<float>& curve(float min, float max, int n, float slope = 1.0f)
    {
        auto key = std::make_tuple(min, max, n, slope);
        auto it = curves_.find(key);
        if (it == curves_.end())
            it = curves_.emplace(key, identityCurve(min, max, n, slope)).first;
        return it->second;
    }
    const IdentityPair& pair(float min1, float max1, int n1, int n2)
    {
        auto key = std::make_tuple(min1, max1, n1, n2);
        auto it = pairs_.find(key);
        if (it == pairs_.end())
            it = pairs_.emplace(key, IdentityPair(min1, max1, n1, n2)).first;
        return it->second;
    }

  private:
    std::map<std::tuple<float, float, int, float>, std::vector<float>> curves_;
    std::map<std::tuple<float, float, int, int>, IdentityPair> pairs_;
};

// The stage's valve pair, lent through the named pair of operations.
template <class Stage, class Ranges, class Tables>
void lendPair(Stage& s, IdentityTables& t, Ranges ranges, Tables tables, float max1, float max2)
{
    const IdentityPair& p = t.pair(-max1, max1, 2049, 129);
    (s.*ranges)(-max1, max1, 2049, 0.0f, max2, 129);
    (s.*tables)(p.out1.data(), p.weights1.data(), p.means.data(), p.out2.data(), p.weights2.data(),
                p.means.data());
}
template <class Stage, class Range, class Table>
void lendCurve(Stage& s, IdentityTables& t, Range range, Table table, float max, int n = 2049)
{
    (s.*range)(-max, max, n);
    (s.*table)(t.curve(-max, max, n).data());
}

// Response of H(s) = N(s) / D(s) after the bilinear transform at `rate`, at frequency f.
template <std::size_t Order> cd prototypeResponse(const circuit::Prototype<Order>& p, double f, double rate)
{
    const cd s(0.0, 2.0 * rate * std::tan(std::numbers::pi * f / rate));
    cd num = 0.0, den = 0.0, sk = 1.0;
    for (std::size_t k = 0; k <= Order; ++k)
    {
        num += p.num[k] * sk;
        den += p.den[k] * sk;
        sk *= s;
    }
    return num / den;
}

// The trapezoidal one-pole filters: the bilinear image of 1 / (1 + s / w) prewarped at the cut-off
// (held just below half the rate, as the filters hold it).
inline cd onePoleLowpass(double fc, double f, double rate)
{
    fc = std::min(fc, 0.4995 * rate);
    const cd jw(0.0, std::tan(std::numbers::pi * f / rate) / std::tan(std::numbers::pi * fc / rate));
    return 1.0 / (1.0 + jw);
}
inline cd onePoleHighpass(double fc, double f, double rate)
{
    return 1.0 - onePoleLowpass(fc, f, rate);
}
inline cd unitDelay(double f, double rate)
{
    return std::exp(cd(0.0, -2.0 * std::numbers::pi * f / rate));
}

// Test tones: multiples of 10 Hz, so a 0.1 s window holds whole periods of each.
inline const std::vector<double>& testFrequencies()
{
    static const std::vector<double> f = {40, 100, 300, 1000, 3000, 8000, 15000};
    return f;
}

// Runs a sum of the test tones (amplitude `amp` each) through `process(left, right, n)` in blocks of
// 256 at `rate`; the right channel carries the same tones scaled by -0.5. After `settleSeconds`
// measures each tone's complex gain over 0.1 s, on both channels (the right one rescaled).
template <class Process>
std::vector<std::pair<cd, cd>> measureResponses(Process&& process, double rate, double amp,
                                                double settleSeconds = 0.5)
{
    const auto& freqs = testFrequencies();
    const int settle = static_cast<int>(settleSeconds * rate);
    const int window = static_cast<int>(rate / 10.0);
    const int total = settle + window;
    std::vector<float> l(static_cast<std::size_t>(total)), r(l.size());
    for (int i = 0; i < total; ++i)
    {
        double x = 0.0;
        for (double f : freqs)
            x += amp * std::sin(2.0 * std::numbers::pi * f * i / rate);
        l[static_cast<std::size_t>(i)] = static_cast<float>(x);
        r[static_cast<std::size_t>(i)] = static_cast<float>(-0.5 * x);
    }
    for (int i = 0; i < total; i += 256)
        process(l.data() + i, r.data() + i, std::min(256, total - i));
    std::vector<std::pair<cd, cd>> out;
    for (double f : freqs)
    {
        cd accL = 0.0, accR = 0.0;
        for (int i = settle; i < total; ++i)
        {
            const cd e = std::exp(cd(0.0, -2.0 * std::numbers::pi * f * i / rate));
            accL += static_cast<double>(l[static_cast<std::size_t>(i)]) * e;
            accR += static_cast<double>(r[static_cast<std::size_t>(i)]) * e;
        }
        const cd scale = cd(0.0, 2.0 / (window * amp)); // the sine's own phase is -90 degrees
        out.emplace_back(accL * scale, accR * scale / -0.5);
    }
    return out;
}

// n samples of a sine of amplitude amp at f Hz.
inline std::vector<float> tone(int n, double f, double amp, double rate = 48000.0)
{
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] =
            static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * f * i / rate));
    return x;
}

// Runs a stage's block path over the whole signal in blocks of `block`.
template <class Stage> void runBlocks(Stage& s, std::vector<float>& l, std::vector<float>& r, int block = 128)
{
    for (std::size_t i = 0; i < l.size(); i += static_cast<std::size_t>(block))
        s.processStereo(l.data() + i, r.data() + i, std::min<int>(block, static_cast<int>(l.size() - i)));
}

inline double decibels(double ratio)
{
    return 20.0 * std::log10(ratio);
}
} // namespace stagetest
