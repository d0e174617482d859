/*
 * Solves the valve and diode circuits behind the tables for one input value at a time. solveTriode
 * runs a two-variable Newton iteration on plate and cathode voltage, using triodeWithSlopes for
 * the Koren current and its slopes and gridDrive for grid conduction. When Newton stalls or fails
 * its final check, it falls back to a bisection on the cathode voltage that wraps a bisection on
 * the plate voltage. The stage outputs subtract the x = 0 operating point. The phase inverter
 * bisects on the shared cathode current, calling solveTriode once for each triode.
 */
#include "Circuits.h"

#include <algorithm>
#include <cmath>

namespace amptables
{
namespace
{
double softplus(double x)
{
    // Above 30, log1p(exp(x)) equals x to double precision, so x is returned and exp is not asked
    // for a huge value.
    return x > 30.0 ? x : std::log1p(std::exp(x));
}

double logistic(double x)
{
    // The sign test keeps exp's argument at or below zero, so neither branch can overflow to inf /
    // inf.
    return x >= 0.0 ? 1.0 / (1.0 + std::exp(-x)) : std::exp(x) / (1.0 + std::exp(x));
}

// Koren triode current with its partial derivatives by vgk (dg) and vpk (dp).
double triodeWithSlopes(const TriodeParams& p, double vgk, double vpk, double& dg, double& dp)
{
    dg = dp = 0.0;
    // At or below zero plate-cathode voltage the valve is cut off: no current and both slopes
    // zero.
    if (vpk <= 0.0)
        return 0.0;
    const double q = 1.0 / std::sqrt(p.kvb + vpk * vpk);
    const double a = p.kp * (1.0 / p.mu + vgk * q);
    const double sp = softplus(a);
    const double e1 = vpk / p.kp * sp;
    // The negated test also catches NaN, returning a cut-off valve in that case too.
    if (!(e1 > 0.0))
        return 0.0;
    const double sig = logistic(a);
    const double de1g = vpk * sig * q;
    // dE1/dvpk: the direct term sp / kp, plus the logistic slope of softplus times da/dvpk = -kp *
    // vgk * vpk * q^3.
    const double de1p = sp / p.kp - vpk * vpk * vgk * sig * q * q * q;
    const double pw = std::pow(e1, p.ex - 1.0);
    // The current is 2 * e1^ex / kg1, so its slope by e1 is 2 * ex * e1^(ex-1) / kg1; pw serves
    // both.
    const double k = 2.0 * p.ex * pw / p.kg1;
    dg = k * de1g;
    dp = k * de1p;
    return 2.0 * pw * e1 / p.kg1;
}

struct GridDrive
{
    double vgk, ig, dvgk, dig; // grid-cathode voltage, grid current and their slopes by vk
};

// The grid conducts smoothly from about a quarter volt below the cathode: the grid current is
// softplus-shaped in the drive d = x - vk, so its onset has no corner (a corner would show up as
// a crease in the tables that two components over the rates cannot follow).
constexpr double kGridOnset = 0.25;

GridDrive gridDrive(double x, double vk, double sourceResistance)
{
    // Worked case: at d = 0 the grid already draws 0.25 * ln 2 / r, about 0.173 / r, with no
    // corner.
    const double r = sourceResistance + kGridConductionResistance;
    const double d = x - vk;
    const double ig = kGridOnset * softplus(d / kGridOnset) / r;
    const double dig = -logistic(d / kGridOnset) / r;
    // Raising vk lowers the drive d, so dig is negative; the grid voltage also loses the stopper's
    // drop, hence -1 - Rs * dig.
    return {d - sourceResistance * ig, ig, -1.0 - sourceResistance * dig, dig};
}

// Plate voltage for a fixed cathode voltage and grid-cathode voltage, by bisection (the residual
// vp - B + Ra * Ip grows with vp).
double solvePlate(const TriodeParams& v, double supply, double ra, double vgk, double vk)
{
    // At vp = vk the current is zero and the residual is vk - supply <= 0; at vp = supply it is Ra
    // * Ip >= 0, so the root lies between.
    double lo = vk, hi = std::max(supply, vk);
    for (int it = 0; it < 100 && hi - lo > 1e-12 * (1.0 + std::abs(hi)); ++it)
    {
        const double vp = 0.5 * (lo + hi);
        if (vp - supply + ra * triodePlateCurrent(v, vgk, vp - vk) > 0.0)
            hi = vp;
        else
            lo = vp;
    }
    return 0.5 * (lo + hi);
}

TriodeSolution solveTriodeBisection(const TriodeStage& s, double x, double a, double b)
{
    auto at = [&](double vk, double& vp, double& ip, double& ig)
    {
        const GridDrive g = gridDrive(x, vk, s.sourceResistance);
        vp = solvePlate(s.valve, s.supply, s.plateResistance, g.vgk, vk);
        ip = triodePlateCurrent(s.valve, g.vgk, vp - vk);
        ig = g.ig;
    };
    double vp, ip, ig;
    // A fixed cathode (b = 0) needs only the plate solve, reported as 0 iterations.
    if (b == 0.0)
    {
        at(a, vp, ip, ig);
        return {vp, a, ip, ig, 0};
    }
    double lo = a;
    // The cathode current cannot exceed supply / Ra plus the grid current from x - a, so at this
    // hi the residual is positive; 1e-9 keeps hi above lo when b is tiny.
    double hi =
        a + b * (s.supply / s.plateResistance + std::max(0.0, x - a) / kGridConductionResistance) + 1e-9;
    for (int it = 0; it < 100 && hi - lo > 1e-14 * (1.0 + std::abs(hi)); ++it)
    {
        const double vk = 0.5 * (lo + hi);
        at(vk, vp, ip, ig);
        if (vk - a - b * (ip + ig) > 0.0)
            hi = vk;
        else
            lo = vk;
    }
    const double vk = 0.5 * (lo + hi);
    at(vk, vp, ip, ig);
    return {vp, vk, ip, ig, 100};
}
} // namespace

TriodeSolution solveTriode(const TriodeStage& s, double x, double a, double b, double vp, double vk)
{
    const double ra = s.plateResistance;
    // Seeds are clamped into the region every Newton step keeps: vk >= a and vk <= vp <= max(vk,
    // supply).
    vk = std::max(vk, a);
    vp = std::clamp(vp, vk, std::max(vk, s.supply));
    for (int it = 1; it <= 40; ++it)
    {
        const GridDrive g = gridDrive(x, vk, s.sourceResistance);
        double dg, dp;
        const double ip = triodeWithSlopes(s.valve, g.vgk, vp - vk, dg, dp);
        const double f1 = vp - s.supply + ra * ip;
        const double f2 = vk - a - b * (ip + g.ig);
        // Ip depends on vk twice: through vgk (dg * dvgk) and through vpk = vp - vk (-dp).
        const double dipdk = dg * g.dvgk - dp;
        const double j11 = 1.0 + ra * dp, j12 = ra * dipdk;
        const double j21 = -b * dp, j22 = 1.0 - b * (dipdk + g.dig);
        const double det = j11 * j22 - j12 * j21;
        // A singular or non-finite Jacobian leaves Newton and falls through to bisection.
        if (!(std::abs(det) > 0.0) || !std::isfinite(det))
            break;
        // Cramer's rule on the 2x2 system J * (dvp, dvk) = (f1, f2).
        const double dvp = (f1 * j22 - f2 * j12) / det;
        const double dvk = (j11 * f2 - j21 * f1) / det;
        double nvk = std::max(a, vk - dvk);
        double nvp = std::clamp(vp - dvp, nvk, std::max(nvk, s.supply));
        const bool done =
            std::abs(nvp - vp) < 1e-11 * s.supply && std::abs(nvk - vk) < 1e-13 * (1.0 + std::abs(vk));
        vp = nvp;
        vk = nvk;
        if (done)
        {
            const GridDrive g2 = gridDrive(x, vk, s.sourceResistance);
            const double ip2 = triodePlateCurrent(s.valve, g2.vgk, vp - vk);
            // Accept only a true solution; the clamps can stall Newton on a wrong point.
            if (std::abs(vp - s.supply + ra * ip2) < 1e-8 * s.supply &&
                std::abs(vk - a - b * (ip2 + g2.ig)) < 1e-10 * (1.0 + std::abs(vk)))
                return {vp, vk, ip2, g2.ig, it};
            break;
        }
    }
    // Reached when Newton fails, stalls on a wrong point or uses all 40 steps.
    return solveTriodeBisection(s, x, a, b);
}

double quiescentCathodeVoltage(const TriodeStage& s)
{
    // x = 0 with vk = Rk * Ik; 0.6 * supply and 1 V seed the plate and cathode.
    return solveTriode(s, 0.0, 0.0, s.cathodeResistance, s.supply * 0.6, 1.0).vk;
}

double bypassedStageOutput(const TriodeStage& s, double x)
{
    const double vk0 = quiescentCathodeVoltage(s);
    const double vp0 = solveTriode(s, 0.0, vk0, 0.0, s.supply * 0.6, vk0).vp;
    // The cathode stays at its quiescent voltage as a bypass capacitor would hold it; only the
    // plate moves.
    return solveTriode(s, x, vk0, 0.0, vp0, vk0).vp - vp0;
}

double unbypassedStageOutput(const TriodeStage& s, double x)
{
    const TriodeSolution q = solveTriode(s, 0.0, 0.0, s.cathodeResistance, s.supply * 0.6, 1.0);
    // The quiescent point seeds the driven solve as well as giving the reference plate voltage.
    return solveTriode(s, x, 0.0, s.cathodeResistance, q.vp, q.vk).vp - q.vp;
}

namespace
{
// Both plates of the pair for a signal x: bisection on the common cathode current.
void solvePair(const PhaseInverter& p, double x, double& vp1, double& vp2)
{
    const TriodeStage s1{p.valve, p.supply, p.plateResistance1, 0.0, p.sourceResistance};
    const TriodeStage s2{p.valve, p.supply, p.plateResistance2, 0.0, 0.0};
    // Each plate carries at most supply / Ra, so twice the larger of these plus the grid current
    // bound brackets the total current.
    double lo = 0.0, hi = 2.0 * p.supply / std::min(p.plateResistance1, p.plateResistance2) +
                          std::abs(x) / kGridConductionResistance;
    for (int it = 0; it < 100 && hi - lo > 1e-15; ++it)
    {
        const double itot = 0.5 * (lo + hi);
        const double vj = p.tailResistance * itot;
        // The tail junction sits at Rt * itot and the cathodes Rk * itot above it; grid 1 sees vj
        // + x and grid 2 sees vj.
        const double vk = vj + p.cathodeResistance * itot;
        const TriodeSolution a = solveTriode(s1, vj + x, vk, 0.0, p.supply * 0.6, vk);
        const TriodeSolution b = solveTriode(s2, vj, vk, 0.0, p.supply * 0.6, vk);
        vp1 = a.vp;
        vp2 = b.vp;
        // The assumed common current must match the sum of both triodes' plate and grid currents;
        // too much current lowers hi.
        if (itot > a.ip + a.ig + b.ip + b.ig)
            hi = itot;
        else
            lo = itot;
    }
}
} // namespace

double phaseInverterOutput(const PhaseInverter& p, double x)
{
    double a0, b0, a, b;
    solvePair(p, 0.0, a0, b0);
    solvePair(p, x, a, b);
    // The output is plate 2 only: its swing from the zero-signal point.
    return b - b0;
}

double pushPullPlateCurrent(const PushPullValve& p, double x)
{
    const double d = p.nominalBias + x;
    // Same softplus grid conduction as gridDrive, with the cathode at ground.
    const double vg = d - p.sourceResistance * kGridOnset * softplus(d / kGridOnset) /
                              (p.sourceResistance + kGridConductionResistance);
    // In class B one valve drives half the primary, which reflects a quarter of Raa to its plate.
    const double rl = 0.25 * p.plateToPlateLoad;
    double lo = 0.0, hi = p.supply;
    for (int it = 0; it < 100 && hi - lo > 1e-12 * p.supply; ++it)
    {
        const double vp = 0.5 * (lo + hi);
        if (vp - p.supply + rl * pentodePlateCurrent(p.valve, vg, p.screenVoltage, vp) > 0.0)
            hi = vp;
        else
            lo = vp;
    }
    const double vp = 0.5 * (lo + hi);
    return pentodePlateCurrent(p.valve, vg, p.screenVoltage, vp);
}

double pushPullOutput(const PushPullValve& p, double x)
{
    // Worked case: Raa = 3400 ohm and Ip = 0.1 A give 1700 * 0.1 = 170 V.
    return 0.5 * p.plateToPlateLoad * pushPullPlateCurrent(p, x);
}

double diodeClipperOutput(const DiodeClipper& c, double x)
{
    // Parametrised by the forward diode's junction voltage u; the reverse diode carries at most
    // its saturation current. x(u) grows with u, so bisection finds u.
    const DiodeParams& d = c.diode;
    const double nvt = d.n * d.vt;
    const double ax = std::abs(x);
    auto terminal = [&](double u, double& i)
    {
        const double fwd = d.is * std::expm1(u / nvt);
        const double v = u + d.rs * fwd;
        // The terminal current is the forward diode's current less the reverse diode's, which is
        // at most is.
        i = fwd - d.is * std::expm1(-v / nvt);
        return v;
    };
    // The clipper is solved for |x| with the forward junction voltage between 0 and 2 V, then
    // mirrored.
    double lo = 0.0, hi = 2.0;
    for (int it = 0; it < 200 && hi - lo > 1e-15; ++it)
    {
        const double u = 0.5 * (lo + hi);
        double i;
        const double v = terminal(u, i);
        // The diode voltage plus the series resistor's drop must equal |x|.
        if (v + c.seriesResistance * i > ax)
            hi = u;
        else
            lo = u;
    }
    double i;
    const double v = terminal(0.5 * (lo + hi), i);
    return x < 0.0 ? -v : v;
}

} // namespace amptables
