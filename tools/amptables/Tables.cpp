/*
 * Builds the valve-pair tables and the one-dimensional curve tables. computePair solves the triode
 * stage on an input × cathode-state grid in two parallel passes. The first pass finds the
 * start-of-step cathode current and plate voltage, which every rate shares. The second takes one
 * trapezoidal cathode step per rate, giving eight plate planes and eight cathode planes. reduce
 * compresses each set of planes by principal components of their 8 × 8 cross-product matrix, found
 * with jacobiEigen, and reports the single-precision reconstruction error and monotonicity. Worker
 * threads share jobs through atomic counters.
 */
#include "Tables.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace amptables
{
namespace
{
// Eigen-decomposition of a symmetric 8 x 8 matrix by cyclic Jacobi rotations.
void jacobiEigen(std::array<std::array<double, 8>, 8> a, std::array<double, 8>& values,
                 std::array<std::array<double, 8>, 8>& vectors)
{
    // The vectors start as the identity and absorb every rotation, so their columns end as the
    // eigenvectors of the matrix passed in. That matrix is passed by value, so the caller's copy
    // is left untouched.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            vectors[i][j] = i == j ? 1.0 : 0.0;
    // At most 100 sweeps; the loop stops early once the squared upper off-diagonal entries sum
    // below 1e-300.
    for (int sweep = 0; sweep < 100; ++sweep)
    {
        double off = 0.0;
        for (int p = 0; p < 8; ++p)
            for (int q = p + 1; q < 8; ++q)
                off += a[p][q] * a[p][q];
        if (off < 1e-300)
            break;
        for (int p = 0; p < 8; ++p)
            for (int q = p + 1; q < 8; ++q)
            {
                if (a[p][q] == 0.0)
                    continue;
                const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
                // Taking the smaller root of t² + 2θt − 1 = 0 keeps |t| ≤ 1 and zeroes a[p][q].
                // For equal diagonal entries θ is 0, t is 1 and c = s = 1/√2.
                const double t =
                    (theta >= 0 ? 1.0 : -1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                for (int k = 0; k < 8; ++k)
                {
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 8; ++k)
                {
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                for (int k = 0; k < 8; ++k)
                {
                    const double vkp = vectors[k][p], vkq = vectors[k][q];
                    vectors[k][p] = c * vkp - s * vkq;
                    vectors[k][q] = s * vkp + c * vkq;
                }
            }
    }
    // The eigenvalues come out in index order, not sorted; reduce sorts them.
    for (int i = 0; i < 8; ++i)
        values[i] = a[i][i];
}

// Reduces the eight per-rate planes of one output to means, two weight rows and two components,
// then measures the error of the reconstruction the reader performs (single precision).
PairOutput reduce(const std::vector<std::vector<double>>& planes, bool decreasing)
{
    PairOutput out;
    // All eight planes must have the same nonzero length m.
    const size_t m = planes[0].size();
    std::array<double, 8> mean{};
    for (int r = 0; r < 8; ++r)
    {
        double s = 0.0;
        for (double v : planes[r])
            s += v;
        mean[r] = s / static_cast<double>(m);
    }
    std::array<std::array<double, 8>, 8> gram{};
    for (int r = 0; r < 8; ++r)
        for (int q = r; q < 8; ++q)
        {
            double s = 0.0;
            for (size_t k = 0; k < m; ++k)
                s += (planes[r][k] - mean[r]) * (planes[q][k] - mean[q]);
            // These are cross products of centred data (an unnormalised covariance); both halves
            // are filled, because the Jacobi rotations read the full matrix.
            gram[r][q] = gram[q][r] = s;
        }
    std::array<double, 8> eig;
    std::array<std::array<double, 8>, 8> vec;
    jacobiEigen(gram, eig, vec);
    std::array<int, 8> order{0, 1, 2, 3, 4, 5, 6, 7};
    // Sorting by descending eigenvalue makes the first two entries the directions of largest
    // variance.
    std::sort(order.begin(), order.end(), [&](int a, int b) { return eig[a] > eig[b]; });

    out.components.assign(2 * m, 0.0f);
    for (int c = 0; c < 2; ++c)
    {
        const int e = order[c];
        std::array<double, 8> v;
        double sum = 0.0;
        for (int r = 0; r < 8; ++r)
            sum += (v[r] = vec[r][e]);
        // An eigenvector's sign is arbitrary; flipping it so the rate entries sum to a
        // non-negative value makes the result repeatable.
        if (sum < 0.0)
            for (double& x : v)
                x = -x;
        // Component plane: the centred data projected on the rate vector, scaled to a peak of 1;
        // the weights carry the scale.
        std::vector<double> plane(m, 0.0);
        double peak = 0.0;
        for (size_t k = 0; k < m; ++k)
        {
            double s = 0.0;
            for (int r = 0; r < 8; ++r)
                s += v[r] * (planes[r][k] - mean[r]);
            plane[k] = s;
            peak = std::max(peak, std::abs(s));
        }
        // A zero peak means the data has no spread along this direction; using 1 avoids dividing
        // by zero and leaves the plane all zero.
        if (peak == 0.0)
            peak = 1.0;
        for (size_t k = 0; k < m; ++k)
        {
            const double v = plane[k] / peak;
            out.components[c * m + k] = std::abs(v) < 1e-30 ? 0.0f : static_cast<float>(v); // no denormals
        }
        // The weights take the peak back, so weight × component restores the projection.
        for (int r = 0; r < 8; ++r)
            out.weights[c * 8 + r] = static_cast<float>(v[r] * peak);
    }
    for (int r = 0; r < 8; ++r)
        out.means[r] = static_cast<float>(mean[r]);

    for (int r = 0; r < 8; ++r)
    {
        double lo = planes[r][0], hi = planes[r][0], err = 0.0;
        for (size_t k = 0; k < m; ++k)
        {
            // The reader's sum, in single precision and in its order.
            const float v = out.weights[8 + r] * out.components[m + k] + out.weights[r] * out.components[k] +
                            out.means[r];
            const double e = std::abs(static_cast<double>(v) - planes[r][k]);
            if (e > err)
            {
                err = e;
                out.maxErrorAt[r] = static_cast<int>(k);
            }
            lo = std::min(lo, planes[r][k]);
            hi = std::max(hi, planes[r][k]);
            // Any non-finite sum makes this rate's error infinite.
            if (!std::isfinite(v))
                err = INFINITY;
        }
        out.maxError[r] = err;
        out.swing[r] = hi - lo;
        // The check runs along the input axis within each state column, with tolerance 1e-9 × (1 +
        // |a|); at a = 100 that is about 1.01e-7.
        for (int j = 0; j < kPairStatePoints; ++j)
            for (int i = 1; i < kPairInputPoints; ++i)
            {
                const double a = planes[r][(i - 1) * kPairStatePoints + j],
                             b = planes[r][i * kPairStatePoints + j];
                const double tol = 1e-9 * (1.0 + std::abs(a));
                if (decreasing ? b > a + tol : b < a - tol)
                    out.monotoneInInput = false;
            }
    }
    return out;
}
// Runs work on `threads` threads (the caller's included) and waits for all of them.
template <class F> void runParallel(F& work, int threads)
{
    std::vector<std::thread> pool;
    // Only threads − 1 extra threads are started and the caller runs work itself; a count of 1 or
    // less runs entirely on the caller. Each thread gets its own copy of work, but captures by
    // reference still share state.
    for (int t = 1; t < std::max(1, threads); ++t)
        pool.emplace_back(work);
    work();
    for (auto& t : pool)
        t.join();
}
} // namespace

PairTables computePair(const PairTableDefinition& definition, int threads)
{
    const TriodeStage& st = definition.stage;
    const double rk = st.cathodeResistance;
    // Spans −10 to +10 times inputRatio; i = 1024 gives exactly 0.
    auto inputAt = [&](int i) { return definition.inputRatio * (-10.0 + 20.0 * i / (kPairInputPoints - 1)); };
    auto stateAt = [&](int j)
    { return static_cast<double>(definition.stateMaximum) * j / (kPairStatePoints - 1); };

    // Cathode-node current at the start of the step (input held over the step), the same for
    // every rate: valve current minus the resistor's current.
    std::vector<double> start(kPairPlane), startVp(kPairPlane);
    std::atomic<int> nextColumn{0};
    auto startWork = [&]
    {
        for (int j; (j = nextColumn.fetch_add(1)) < kPairStatePoints;)
        {
            const double v0 = stateAt(j);
            // Each solve starts from the previous input's plate voltage, which is why one job is a
            // whole column walked in input order.
            double vp = st.supply;
            for (int i = 0; i < kPairInputPoints; ++i)
            {
                const TriodeSolution s = solveTriode(st, inputAt(i), v0, 0.0, vp, v0);
                vp = s.vp;
                // The grid index is i × kPairStatePoints + j.
                start[i * kPairStatePoints + j] = s.ip + s.ig - v0 / rk;
                startVp[i * kPairStatePoints + j] = s.vp;
            }
        }
    };
    runParallel(startWork, threads);

    std::vector<std::vector<double>> plate(8, std::vector<double>(kPairPlane)),
        cathode(8, std::vector<double>(kPairPlane));
    std::atomic<int> fallbacks{0}, next{0};
    auto work = [&]
    {
        // One job per rate and cathode column, so the threads share the work evenly.
        for (int job; (job = next.fetch_add(1)) < 8 * kPairStatePoints;)
        {
            // For example, job 130 is rate 1, column 1.
            const int r = job / kPairStatePoints, j = job % kPairStatePoints;
            // Trapezoidal step of C dvk/dt = Ik - vk / Rk: vk = a + b Ik.
            const double h = 1.0 / (kRates[r] * 2.0 * definition.cathodeCapacitance);
            const double b = h / (1.0 + h / rk);
            const double v0 = stateAt(j);
            for (int i = 0; i < kPairInputPoints; ++i)
            {
                const int k = i * kPairStatePoints + j;
                const double a = (v0 + h * start[k]) / (1.0 + h / rk);
                // The first pass's plate voltage seeds the solve.
                const TriodeSolution s = solveTriode(st, inputAt(i), a, b, startVp[k], v0);
                if (s.iterations >= 100)
                    fallbacks.fetch_add(1);
                plate[r][k] = s.vp;
                cathode[r][k] = s.vk;
            }
        }
    };
    // This pass reads start and startVp, so it can only begin after the first pass has joined.
    runParallel(work, threads);

    PairTables out;
    // The plate voltage is checked for decreasing with input, the cathode voltage for increasing.
    out.plate = reduce(plate, true);
    out.cathode = reduce(cathode, false);
    out.fallbacks = fallbacks.load();
    return out;
}

CurveTable computeCurve(const CurveDefinition& definition)
{
    CurveTable t;
    t.values.resize(definition.points);
    for (int i = 0; i < definition.points; ++i)
    {
        // The endpoints land exactly on minimum and maximum; maximum is widened to double first so
        // the span is not computed in float.
        const double x = definition.minimum + (static_cast<double>(definition.maximum) - definition.minimum) *
                                                  i / (definition.points - 1);
        const double y = definition.curve(x);
        // Far beyond cut-off the currents underflow towards denormals; store them as 0 so the
        // readers never interpolate denormal numbers.
        t.values[i] = std::abs(y) < 1e-20 ? 0.0f : static_cast<float>(y);
    }
    return t;
}

} // namespace amptables
