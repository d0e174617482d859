#include "Valves.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace amptables
{
namespace
{
// ln(1 + e^x) without overflow for large x.
double softplus(double x)
{
    return x > 30.0 ? x : std::log1p(std::exp(x));
}
} // namespace

double triodePlateCurrent(const TriodeParams& p, double vgk, double vpk)
{
    if (vpk <= 0.0)
        return 0.0;
    const double e1 = vpk / p.kp * softplus(p.kp * (1.0 / p.mu + vgk / std::sqrt(p.kvb + vpk * vpk)));
    return e1 > 0.0 ? 2.0 * std::pow(e1, p.ex) / p.kg1 : 0.0;
}

double pentodePlateCurrent(const PentodeParams& p, double vg1k, double vg2k, double vpk)
{
    if (vpk <= 0.0 || vg2k <= 0.0)
        return 0.0;
    const double e1 = vg2k / p.kp * softplus(p.kp * (1.0 / p.mu + vg1k / vg2k));
    return e1 > 0.0 ? 2.0 * std::pow(e1, p.ex) / p.kg1 * std::atan(vpk / p.kvb) : 0.0;
}

double diodeCurrent(const DiodeParams& d, double v)
{
    // Solve v = vj + rs * i, i = is (exp(vj / (n vt)) - 1) for vj by bisection: the residual is
    // monotone in vj, so this cannot fail.
    const double nvt = d.n * d.vt;
    double lo = std::min(v, 0.0) - 1.0, hi = std::max(v, 0.0) + 1.0;
    for (int it = 0; it < 200; ++it)
    {
        const double vj = 0.5 * (lo + hi);
        const double i = d.is * std::expm1(std::min(vj / nvt, 700.0));
        if (vj + d.rs * i > v)
            hi = vj;
        else
            lo = vj;
    }
    const double vj = 0.5 * (lo + hi);
    return d.is * std::expm1(std::min(vj / nvt, 700.0));
}

namespace
{
// Small-signal data of a triode data sheet: plate current, transconductance, plate resistance.
struct TriodeSheetPoint
{
    double vp, vg, ip, gm, rp;
};

double fitError(const TriodeParams& p, const std::vector<TriodeSheetPoint>& pts)
{
    double err = 0.0;
    for (const auto& s : pts)
    {
        const double h = 1e-3;
        const double ip = triodePlateCurrent(p, s.vg, s.vp);
        if (!(ip > 0.0))
            return 1e30;
        const double gm =
            (triodePlateCurrent(p, s.vg + h, s.vp) - triodePlateCurrent(p, s.vg - h, s.vp)) / (2 * h);
        const double gp =
            (triodePlateCurrent(p, s.vg, s.vp + h) - triodePlateCurrent(p, s.vg, s.vp - h)) / (2 * h);
        if (!(gm > 0.0) || !(gp > 0.0))
            return 1e30;
        const double e1 = std::log(ip / s.ip), e2 = std::log(gm / s.gm), e3 = std::log(1.0 / gp / s.rp);
        err += 4.0 * e1 * e1 + e2 * e2 + e3 * e3;
    }
    return err;
}

// Nelder-Mead on the logarithms of ex, kg1, kp and kvb; mu stays at the sheet's amplification factor.
// Deterministic, a few thousand evaluations.
TriodeParams fitTriode(const TriodeParams& start, const std::vector<TriodeSheetPoint>& pts)
{
    using Vec = std::array<double, 4>;
    auto toParams = [&](const Vec& v) {
        return TriodeParams{start.mu, std::exp(v[0]), std::exp(v[1]), std::exp(v[2]), std::exp(v[3])};
    };
    auto f = [&](const Vec& v) { return fitError(toParams(v), pts); };
    Vec x0{std::log(start.ex), std::log(start.kg1), std::log(start.kp), std::log(start.kvb)};
    std::array<Vec, 5> simplex;
    std::array<double, 5> val;
    simplex[0] = x0;
    for (int i = 0; i < 4; ++i)
    {
        simplex[i + 1] = x0;
        simplex[i + 1][i] += 0.1;
    }
    for (int i = 0; i < 5; ++i)
        val[i] = f(simplex[i]);
    for (int iter = 0; iter < 4000; ++iter)
    {
        std::array<int, 5> order{0, 1, 2, 3, 4};
        std::sort(order.begin(), order.end(), [&](int a, int b) { return val[a] < val[b]; });
        auto s2 = simplex;
        auto v2 = val;
        for (int i = 0; i < 5; ++i)
        {
            simplex[i] = s2[order[i]];
            val[i] = v2[order[i]];
        }
        Vec c{};
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 4; ++k)
                c[k] += simplex[i][k] / 4.0;
        auto along = [&](double t)
        {
            Vec r;
            for (int k = 0; k < 4; ++k)
                r[k] = c[k] + t * (simplex[4][k] - c[k]);
            return r;
        };
        const Vec xr = along(-1.0);
        const double fr = f(xr);
        if (fr < val[0])
        {
            const Vec xe = along(-2.0);
            const double fe = f(xe);
            if (fe < fr)
                simplex[4] = xe, val[4] = fe;
            else
                simplex[4] = xr, val[4] = fr;
        }
        else if (fr < val[3])
        {
            simplex[4] = xr, val[4] = fr;
        }
        else
        {
            const Vec xc = along(0.5);
            const double fc = f(xc);
            if (fc < val[4])
                simplex[4] = xc, val[4] = fc;
            else
                for (int i = 1; i < 5; ++i)
                {
                    for (int k = 0; k < 4; ++k)
                        simplex[i][k] = simplex[0][k] + 0.5 * (simplex[i][k] - simplex[0][k]);
                    val[i] = f(simplex[i]);
                }
        }
    }
    int best = static_cast<int>(std::min_element(val.begin(), val.end()) - val.begin());
    return toParams(simplex[best]);
}
} // namespace

ValveSet makeValveSet()
{
    ValveSet s;
    // Koren's published 12AX7 fit. It draws 0.95 mA at 250 V / -2 V and 0.10 mA at 100 V / -1 V,
    // 21 % and 80 % below the data sheet, so the parameters are refitted to the sheet's two
    // class-A operating points (plate current, transconductance and plate resistance each).
    s.ecc83Published = {100.0, 1.4, 1060.0, 600.0, 300.0};
    const std::vector<TriodeSheetPoint> ecc83Sheet{
        // RCA 12AX7 data sheet, class A1 amplifier, each unit.
        {250.0, -2.0, 1.2e-3, 1.6e-3, 62.5e3},
        {100.0, -1.0, 0.5e-3, 1.25e-3, 80.0e3},
    };
    s.ecc83 = fitTriode(s.ecc83Published, ecc83Sheet);
    for (const auto& p : ecc83Sheet)
        s.ecc83Points.push_back({"RCA 12AX7, class A1", p.vp, p.vg, 0.0, p.ip});

    // Koren's published EL34 fit; it meets the Philips sheet within a few per cent.
    s.el34 = {11.0, 1.35, 650.0, 4200.0, 60.0, 24.0};
    s.el34Points = {
        {"Philips EL34, class A single valve", 250.0, -13.5, 250.0, 100e-3},
    };

    // The KT66 is the British counterpart of the 6L6: Koren's published 6L6GC fit with kg1 scaled
    // so that the GEC sheet's class-A point (250 V, 250 V, -15 V: 85 mA) is met.
    s.kt66 = {8.7, 1.35, 1460.0, 4500.0, 48.0, 12.0};
    s.kt66.kg1 *= pentodePlateCurrent(s.kt66, -15.0, 250.0, 250.0) / 85e-3;
    s.kt66Points = {
        {"GEC KT66, tetrode, class A", 250.0, -15.0, 250.0, 85e-3},
    };

    // 1N4148 / 1N914 small-signal silicon diode, the common SPICE model values.
    s.siliconDiode = {2.52e-9, 1.752, 0.568, 0.025852};
    return s;
}

} // namespace amptables
