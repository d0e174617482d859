#pragma once
// Per-sample readers of the valve and diode transfer curves: a 1-D curve with linear interpolation
// (Tube1TableReader), a 1-D curve with cubic Lagrange interpolation (Diode1TableReader), a stateful
// 2-D table stored as two principal components per output (Tube2TableReaderPCA) and a push-pull pair
// with sag envelope and bias through one 1-D curve (TubePP1SagBias).
//
// The readers borrow their tables (the owner keeps them alive and in place) and never copy them.
// Ranges and tables are set while the reader is not processing; a range with too few points or
// max <= min is refused (the setter returns false and keeps the previous range). Out-of-range, huge,
// infinite and non-number inputs are clamped in double before any integer conversion: below the
// range (and NaN) gives the lowest entry, above it the highest (the diode reader: the one before).
// A reader without a table passes samples through unchanged.
//
// Effective rate: sample rate x 2^(oversampling index), the factor held to at most 4 above 68100 Hz
// and to at most 2 above 136200 Hz; computed by update(), which the owner runs after changing the
// index or the rate.
//
// Block forms (processBlockMono, processBlockStereo) give bit for bit what the per-sample calls give
// over the same samples. The stateless readers (Tube1, Diode1) run two samples at a time as one
// two-wide lane: the same IEEE operations in the same order per lane, with the table reads done one
// by one; nothing carries from sample to sample, so their blocks pipeline. The stateful readers'
// blocks wait on their own recursion from sample to sample.
#include "dsp/DspBase.h"
#include "dsp/OnePoleFilters.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include <emmintrin.h>

// Fields and set-up shared by the two 1-D readers.
class Table1DReaderBase : public ModuleBase
{
  public:
    // n points from min to max. Refused (false) for n < minimumPoints() or !(max > min).
    bool setRange(float min, float max, int n);
    void setTable(const float* table) { table_ = table; }
    void setOversamplingIndex(int k) { oversamplingIndex_ = k; }
    void update() override;

    float getEffectiveRate() const { return effectiveRate_; }
    int getNumPoints() const { return numPoints_; }

  protected:
    explicit Table1DReaderBase(int minimumPoints) : minimumPoints_(minimumPoints) {}

    // (offset + x) x scale in double: the position in entries.
    double position(double x) const { return (offsetD_ + x) * scaleD_; }

    const int minimumPoints_;
    int numPoints_ = 0;
    int numPointsCopy_ = 0;
    int last_ = 0;
    float min_ = 0.0f;
    float max_ = 0.0f;
    float range_ = 0.0f;
    float offset_ = 0.0f;
    float scale_ = 0.0f;
    // The same as doubles, converted once here rather than at every lookup: offset_, scale_,
    // last_ and numPoints_ - 2.
    double offsetD_ = 0.0;
    double scaleD_ = 0.0;
    double lastD_ = 0.0;
    double topD_ = -2.0;
    int oversamplingIndex_ = 0;
    float effectiveRate_ = -1.0f;
    const float* table_ = nullptr;
};

// The lookups the 1-D readers share. Reader supplies interpolate (inside the span from
// kLowestPosition to topPosition, whose entry topIndex is taken from there up) and lookupTwo (the
// whole lookup on both lanes of a pair, which needs the reader's minimum number of points).
template <typename Reader> class Table1DReader : public Table1DReaderBase
{
  public:
    // The end entries outside the interpolated span (and for NaN: the lowest), the reader's
    // interpolation inside it.
    void tableLookup(double* x) const
    {
        if (table_ == nullptr)
            return;
        const double pos = position(*x);
        if (!(pos >= Reader::kLowestPosition))
        {
            *x = static_cast<double>(table_[0]);
            return;
        }
        if (pos >= reader().topPosition())
        {
            *x = static_cast<double>(table_[reader().topIndex()]);
            return;
        }
        *x = reader().interpolate(pos);
    }

    // One at a time: as fast here as the two-wide lane, which pays for packing the pair.
    void processSampleMono(double* x) override { tableLookup(x); }
    void processSampleStereo(double* l, double* r) override
    {
        tableLookup(l);
        tableLookup(r);
    }

    void processBlockMono(double* x, int n) const { tableLookupBlock(x, n); }
    void processBlockStereo(double* l, double* r, int n) const
    {
        tableLookupBlock(l, n);
        tableLookupBlock(r, n);
    }

    // tableLookup on each of x[0..n-1], two at a time.
    void tableLookupBlock(double* x, int n) const
    {
        if (table_ == nullptr)
            return;
        int i = 0;
        if (numPoints_ >= minimumPoints_)
        {
            const Lane lane = makeLane();
            for (; i + 2 <= n; i += 2)
                _mm_storeu_pd(x + i, Reader::lookupTwo(lane, _mm_loadu_pd(x + i)));
        }
        for (; i < n; ++i)
            tableLookup(x + i);
    }

  protected:
    using Table1DReaderBase::Table1DReaderBase;

    // The members a two-wide lookup needs, loaded once. top: the position from which a lane takes
    // topEntry; below the range it takes first.
    struct Lane
    {
        __m128d offset, scale, top, first, topEntry;
        const float* table;
    };
    Lane makeLane() const
    {
        const int top = reader().topIndex();
        return {_mm_set1_pd(static_cast<double>(offset_)),     _mm_set1_pd(static_cast<double>(scale_)),
                _mm_set1_pd(static_cast<double>(top)),         _mm_set1_pd(static_cast<double>(table_[0])),
                _mm_set1_pd(static_cast<double>(table_[top])), table_};
    }

  private:
    const Reader& reader() const { return static_cast<const Reader&>(*this); }
};

class Tube1TableReader : public Table1DReader<Tube1TableReader>
{
  public:
    Tube1TableReader() : Table1DReader(2)
    {
        clearState();
        initialise();
    }

  protected:
    friend Table1DReader<Tube1TableReader>;

    // Linear interpolation; table[0] below the range (and for NaN), table[n - 1] above it.
    static constexpr double kLowestPosition = 0.0;
    double topPosition() const { return lastD_; }
    int topIndex() const { return last_; }
    double interpolate(double pos) const
    {
        const int i = static_cast<int>(pos);
        const double f = pos - static_cast<double>(i);
        return static_cast<double>(table_[i]) * (1.0 - f) + static_cast<double>(table_[i + 1]) * f;
    }

    // tableLookup on both lanes of x (needs a table of at least two entries). Outside the range a
    // lane reads entries 0 and 1 and then takes the end value instead.
    static __m128d lookupTwo(const Lane& lane, __m128d x)
    {
        const __m128d pos = _mm_mul_pd(_mm_add_pd(lane.offset, x), lane.scale);
        const __m128d below = _mm_cmpnge_pd(pos, _mm_setzero_pd()); // also NaN
        const __m128d above = _mm_cmpge_pd(pos, lane.top);
        const __m128d outside = _mm_or_pd(below, above);
        const __m128d p = _mm_andnot_pd(outside, pos);
        const __m128i i = _mm_cvttpd_epi32(p);
        const __m128d f = _mm_sub_pd(p, _mm_cvtepi32_pd(i));
        const int i0 = _mm_cvtsi128_si32(i);
        const int i1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(i, 1));
        // Entries i and i + 1 of each lane as doubles.
        const __m128d e0 = _mm_cvtps_pd(
            _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lane.table + i0))));
        const __m128d e1 = _mm_cvtps_pd(
            _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lane.table + i1))));
        const __m128d lower = _mm_unpacklo_pd(e0, e1);
        const __m128d upper = _mm_unpackhi_pd(e0, e1);
        const __m128d y =
            _mm_add_pd(_mm_mul_pd(lower, _mm_sub_pd(_mm_set1_pd(1.0), f)), _mm_mul_pd(upper, f));
        const __m128d ends = _mm_or_pd(_mm_and_pd(below, lane.first), _mm_and_pd(above, lane.topEntry));
        return _mm_or_pd(_mm_andnot_pd(outside, y), ends);
    }
};

class Diode1TableReader : public Table1DReader<Diode1TableReader>
{
  public:
    Diode1TableReader() : Table1DReader(4)
    {
        clearState();
        initialise();
    }

  private:
    friend Table1DReader<Diode1TableReader>;

    // Four-point Lagrange interpolation rounded to single precision, for positions 1 <= pos < n - 2;
    // table[0] below (and for NaN), table[n - 2] from n - 2 up (where the interpolation ends).
    static constexpr double kLowestPosition = 1.0;
    double topPosition() const { return topD_; }
    int topIndex() const { return numPoints_ - 2; }
    double interpolate(double pos) const
    {
        const int i = static_cast<int>(pos);
        const double a = pos - static_cast<double>(i) + 1.0;
        const double t0 = table_[i - 1], t1 = table_[i], t2 = table_[i + 1], t3 = table_[i + 2];
        const double y = -t0 * (a - 1.0) * (a - 2.0) * (a - 3.0) / 6.0 +
                         t1 * a * (a - 2.0) * (a - 3.0) / 2.0 - t2 * a * (a - 1.0) * (a - 3.0) / 2.0 +
                         t3 * a * (a - 1.0) * (a - 2.0) / 6.0;
        return static_cast<double>(static_cast<float>(y));
    }

    // tableLookup on both lanes (a table of at least four entries). Outside the range a lane
    // interpolates at position 1 (entries 0 to 3) and then takes the end value instead.
    static __m128d lookupTwo(const Lane& lane, __m128d x)
    {
        const __m128d one = _mm_set1_pd(1.0), two = _mm_set1_pd(2.0), three = _mm_set1_pd(3.0);
        const __m128d six = _mm_set1_pd(6.0);
        const __m128d pos = _mm_mul_pd(_mm_add_pd(lane.offset, x), lane.scale);
        const __m128d below = _mm_cmpnge_pd(pos, one); // also NaN
        const __m128d above = _mm_cmpge_pd(pos, lane.top);
        const __m128d outside = _mm_or_pd(below, above);
        const __m128d p = _mm_or_pd(_mm_andnot_pd(outside, pos), _mm_and_pd(outside, one));
        const __m128i k = _mm_cvttpd_epi32(p);
        const __m128d a = _mm_add_pd(_mm_sub_pd(p, _mm_cvtepi32_pd(k)), one);
        const int k0 = _mm_cvtsi128_si32(k);
        const int k1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(k, 1));
        const __m128 q0 = _mm_loadu_ps(lane.table + k0 - 1);
        const __m128 q1 = _mm_loadu_ps(lane.table + k1 - 1);
        const __m128d lo0 = _mm_cvtps_pd(q0), hi0 = _mm_cvtps_pd(_mm_movehl_ps(q0, q0));
        const __m128d lo1 = _mm_cvtps_pd(q1), hi1 = _mm_cvtps_pd(_mm_movehl_ps(q1, q1));
        const __m128d t0 = _mm_unpacklo_pd(lo0, lo1), t1 = _mm_unpackhi_pd(lo0, lo1);
        const __m128d t2 = _mm_unpacklo_pd(hi0, hi1), t3 = _mm_unpackhi_pd(hi0, hi1);
        const __m128d a1 = _mm_sub_pd(a, one), a2 = _mm_sub_pd(a, two), a3 = _mm_sub_pd(a, three);
        const __m128d minusT0 = _mm_xor_pd(t0, _mm_set1_pd(-0.0));
        const __m128d c0 = _mm_div_pd(_mm_mul_pd(_mm_mul_pd(_mm_mul_pd(minusT0, a1), a2), a3), six);
        const __m128d c1 = _mm_div_pd(_mm_mul_pd(_mm_mul_pd(_mm_mul_pd(t1, a), a2), a3), two);
        const __m128d c2 = _mm_div_pd(_mm_mul_pd(_mm_mul_pd(_mm_mul_pd(t2, a), a1), a3), two);
        const __m128d c3 = _mm_div_pd(_mm_mul_pd(_mm_mul_pd(_mm_mul_pd(t3, a), a1), a2), six);
        const __m128d y = _mm_add_pd(_mm_sub_pd(_mm_add_pd(c0, c1), c2), c3);
        const __m128d rounded = _mm_cvtps_pd(_mm_cvtpd_ps(y));
        const __m128d ends = _mm_or_pd(_mm_and_pd(below, lane.first), _mm_and_pd(above, lane.topEntry));
        return _mm_or_pd(_mm_andnot_pd(outside, rounded), ends);
    }
};

// Two outputs (the new sample and the new state) from the input and the channel's state. Each
// output is a table of two components, component-major: c x (N1 x N2) + i x N2 + j; its value at a
// grid point is mean[r] + w0[r] c0 + w1[r] c1, r the rate index (0..7 for 44.1, 48, 88.2, 96,
// 176.4, 192, 352.8, 384 kHz effective rates). Weights: w0[0..7] then w1[0..7]; means: 8 values.
//
// The rate's weights and means are read when the tables are set and when update() changes the rate
// index. Both channels run side by side (mono: the one channel in both lanes): the two grid columns
// of both channels in one four-wide single-precision lane, the bilinear sums in one two-wide double
// lane, per lane the same operations in the same order as the scalar formula. While both states are
// inside their axis the state's neighbours j and j + 1 are adjacent entries, read as pairs; at the
// axis ends (lower == upper) the entries are read one by one.
class Tube2TableReaderPCA : public ModuleBase
{
  public:
    Tube2TableReaderPCA()
    {
        clearState();
        initialise();
    }

    // Refused (false) for n1 < 2, n2 < 2, !(max1 > min1) or !(max2 > min2).
    bool setRanges(float min1, float max1, int n1, float min2, float max2, int n2);
    void setTables(const float* table1, const float* weights1, const float* means1, const float* table2,
                   const float* weights2, const float* means2);
    void setOversamplingIndex(int k) { oversamplingIndex_ = k; }
    // Effective rate, then (when it changed) the rate index.
    void update() override;
    void clearState() override { state_[0] = state_[1] = 0.0; }

    // x := output 1, s := output 2, by bilinear interpolation between the four grid points around
    // (x, s); positions beyond an axis are held to its ends.
    void tableLookup2D(double* x, double* s) const
    {
        if (grid_.table1 == nullptr)
            return;
        __m128d state = _mm_set1_pd(*s);
        const __m128d y = lookup(grid_, _mm_set1_pd(*x), state);
        *x = _mm_cvtsd_f64(y);
        *s = _mm_cvtsd_f64(state);
    }

    void processSampleMono(double* x) override { tableLookup2D(x, &state_[0]); }
    void processSampleStereo(double* l, double* r) override
    {
        if (grid_.table1 == nullptr)
            return;
        __m128d state = _mm_load_pd(state_);
        const __m128d y = lookup(grid_, _mm_loadh_pd(_mm_load_sd(l), r), state);
        _mm_store_pd(state_, state);
        _mm_storel_pd(l, y);
        _mm_storeh_pd(r, y);
    }

    void processBlockMono(double* x, int n)
    {
        if (grid_.table1 == nullptr)
            return;
        __m128d state = _mm_set1_pd(state_[0]);
        for (int i = 0; i < n; ++i)
            x[i] = _mm_cvtsd_f64(lookup(grid_, _mm_set1_pd(x[i]), state));
        state_[0] = _mm_cvtsd_f64(state);
    }
    void processBlockStereo(double* l, double* r, int n)
    {
        if (grid_.table1 == nullptr)
            return;
        __m128d state = _mm_load_pd(state_);
        for (int i = 0; i < n; ++i)
        {
            const __m128d y = lookup(grid_, _mm_loadh_pd(_mm_load_sd(l + i), r + i), state);
            _mm_storel_pd(l + i, y);
            _mm_storeh_pd(r + i, y);
        }
        _mm_store_pd(state_, state);
    }

    float getEffectiveRate() const { return effectiveRate_; }
    int getRateIndex() const { return rateIndex_; }
    double getState(bool right) const { return state_[right ? 1 : 0]; }

  private:
    // What a lookup reads, kept ready by the setters and update(); table1 is null unless both
    // tables are set. Lanes: the two channels alike, or (w0, w1, mean) one output's value in all four.
    struct Grid
    {
        __m128d offset1, scale1, last1, n2;      // input axis
        __m128d offset2, scale2, last2;          // state axis
        __m128 w0a, w1a, meanA, w0b, w1b, meanB; // output 1 (a) and output 2 (b)
        __m128i n2Rows;
        std::ptrdiff_t n1n2 = 0;
        const float* table1 = nullptr;
        const float* table2 = nullptr;
    };
    void refreshGrid();

    // Both lanes' places on an axis from position pos, as the scalar branches give them: below the
    // axis (and NaN) index 0, from its last point up the last index, both with fraction +0 and
    // upper == lower (inside: all ones while upper = lower + 1).
    struct Place
    {
        __m128d lower, fraction, inside;
    };
    static Place locate(__m128d pos, __m128d last)
    {
        const __m128d below = _mm_cmpnge_pd(pos, _mm_setzero_pd());
        const __m128d above = _mm_cmpge_pd(pos, last);
        const __m128d outside = _mm_or_pd(below, above);
        const __m128d p = _mm_or_pd(_mm_andnot_pd(outside, pos), _mm_and_pd(above, last));
        const __m128d lower = _mm_cvtepi32_pd(_mm_cvttpd_epi32(p));
        return {lower, _mm_sub_pd(p, lower), _mm_xor_pd(outside, _mm_castsi128_pd(_mm_set1_epi32(-1)))};
    }
    // Per lane all ones of a two-wide mask as 32-bit lanes 0 and 1.
    static __m128i narrow(__m128d mask)
    {
        return _mm_shuffle_epi32(_mm_castpd_si128(mask), _MM_SHUFFLE(3, 3, 2, 0));
    }

    // Output 1 of both lanes; s := output 2.
    static __m128d lookup(const Grid& g, __m128d x, __m128d& s)
    {
        const Place u = locate(_mm_mul_pd(_mm_add_pd(g.offset1, x), g.scale1), g.last1);
        // Rows in doubles: index x N2 is an exact integer there.
        const __m128i lowerRows = _mm_cvttpd_epi32(_mm_mul_pd(u.lower, g.n2));
        const __m128i upperRows = _mm_add_epi32(lowerRows, _mm_and_si128(narrow(u.inside), g.n2Rows));
        const __m128d a = u.fraction, oneMinusA = _mm_sub_pd(_mm_set1_pd(1.0), a);
        const __m128d pos = _mm_mul_pd(_mm_add_pd(g.offset2, s), g.scale2);
        // Inside the state axis in both lanes (the usual case): the position is its own place.
        const __m128d inside = _mm_and_pd(_mm_cmpge_pd(pos, _mm_setzero_pd()), _mm_cmplt_pd(pos, g.last2));
        if (_mm_movemask_pd(inside) == 3) [[likely]]
        {
            const __m128i j = _mm_cvttpd_epi32(pos);
            const __m128d e = _mm_sub_pd(pos, _mm_cvtepi32_pd(j));
            return interpolate<true>(g, _mm_add_epi32(lowerRows, j), _mm_add_epi32(upperRows, j),
                                     _mm_setzero_si128(), a, oneMinusA, e, s);
        }
        const Place v = locate(pos, g.last2);
        const __m128i j = _mm_cvttpd_epi32(v.lower);
        return interpolate<false>(g, _mm_add_epi32(lowerRows, j), _mm_add_epi32(upperRows, j),
                                  _mm_and_si128(narrow(v.inside), _mm_set1_epi32(1)), a, oneMinusA,
                                  v.fraction, s);
    }

    // Entries k and k + 1 of table t for both lanes: [t[k0], t[k1], t[k0 + 1], t[k1 + 1]]; without
    // Pair the second entry of lane c is t[k_c + step_c] (step 0 or 1).
    template <bool Pair>
    static __m128 columns(const float* t, unsigned k0, unsigned k1, unsigned step0, unsigned step1)
    {
        if constexpr (Pair)
            return _mm_unpacklo_ps(
                _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t + k0))),
                _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t + k1))));
        return _mm_unpacklo_ps(_mm_unpacklo_ps(_mm_load_ss(t + k0), _mm_load_ss(t + k0 + step0)),
                               _mm_unpacklo_ps(_mm_load_ss(t + k1), _mm_load_ss(t + k1 + step1)));
    }
    // Lanes ll (row lower, column j) and hl (row upper, column j); the upper column is j + step.
    // Output 1 of both lanes; s := output 2.
    template <bool Pair>
    static __m128d interpolate(const Grid& g, __m128i ll, __m128i hl, __m128i step, __m128d a,
                               __m128d oneMinusA, __m128d e, __m128d& s)
    {
        // Unsigned (the entries are never negative): the indices need no sign extension.
        auto lane = [](__m128i v, int i)
        { return static_cast<unsigned>(_mm_cvtsi128_si32(i == 0 ? v : _mm_shuffle_epi32(v, 1))); };
        const unsigned ll0 = lane(ll, 0), ll1 = lane(ll, 1), hl0 = lane(hl, 0), hl1 = lane(hl, 1);
        unsigned step0 = 1, step1 = 1;
        if constexpr (!Pair)
        {
            step0 = lane(step, 0);
            step1 = lane(step, 1);
        }
        const __m128d oneMinusE = _mm_sub_pd(_mm_set1_pd(1.0), e);
        auto output = [&](const float* t, __m128 w0, __m128 w1, __m128 mean)
        {
            const float* t1 = t + g.n1n2;
            // w1 c1 + w0 c0 + mean in single precision: [ll0, ll1, lh0, lh1] and [hl0, hl1, hh0, hh1].
            const __m128 vl = _mm_add_ps(_mm_add_ps(_mm_mul_ps(w1, columns<Pair>(t1, ll0, ll1, step0, step1)),
                                                    _mm_mul_ps(w0, columns<Pair>(t, ll0, ll1, step0, step1))),
                                         mean);
            const __m128 vh = _mm_add_ps(_mm_add_ps(_mm_mul_ps(w1, columns<Pair>(t1, hl0, hl1, step0, step1)),
                                                    _mm_mul_ps(w0, columns<Pair>(t, hl0, hl1, step0, step1))),
                                         mean);
            const __m128d vll = _mm_cvtps_pd(vl), vlh = _mm_cvtps_pd(_mm_movehl_ps(vl, vl));
            const __m128d vhl = _mm_cvtps_pd(vh), vhh = _mm_cvtps_pd(_mm_movehl_ps(vh, vh));
            // vll (1 - a) (1 - e) + vhl a (1 - e) + vlh (1 - a) e + vhh a e, left to right.
            const __m128d sum = _mm_add_pd(_mm_mul_pd(_mm_mul_pd(vll, oneMinusA), oneMinusE),
                                           _mm_mul_pd(_mm_mul_pd(vhl, a), oneMinusE));
            return _mm_add_pd(_mm_add_pd(sum, _mm_mul_pd(_mm_mul_pd(vlh, oneMinusA), e)),
                              _mm_mul_pd(_mm_mul_pd(vhh, a), e));
        };
        const __m128d y = output(g.table1, g.w0a, g.w1a, g.meanA);
        s = output(g.table2, g.w0b, g.w1b, g.meanB);
        return y;
    }

    int n1_ = 0;
    int n2_ = 0;
    int n1n2_ = 0;
    int last1_ = 0;
    int last2_ = 0;
    float min1_ = 0.0f, max1_ = 0.0f, min2_ = 0.0f, max2_ = 0.0f;
    float range1_ = 0.0f, offset1_ = 0.0f, scale1_ = 0.0f;
    float range2_ = 0.0f, offset2_ = 0.0f, scale2_ = 0.0f;
    int oversamplingIndex_ = 0;
    float effectiveRate_ = -1.0f;
    int rateIndex_ = 0;
    const float* table1_ = nullptr;
    const float* weights1_ = nullptr;
    const float* means1_ = nullptr;
    const float* table2_ = nullptr;
    const float* weights2_ = nullptr;
    const float* means2_ = nullptr;
    Grid grid_{};
    alignas(16) double state_[2] = {}; // left, right
};

// A push-pull pair through one valve curve T: out = T(x + s + offset + bias) - T(s - x + offset + bias),
// s the smoothed envelope of |sag x| (held below the sag limit), bias = range x knob + base.
// The knob setters may be called from any thread; the rest belongs to the audio thread (or runs while
// the reader is not processing).
class TubePP1SagBias : public Tube1TableReader
{
  public:
    TubePP1SagBias()
    {
        clearState();
        initialise();
    }

    void setSag(float sag) { sag_.store(sag, std::memory_order_relaxed); }
    void setBias(float knob) { biasKnob_.store(knob, std::memory_order_relaxed); }
    void setBiasRange(float range)
    {
        biasRange_.store(range, std::memory_order_relaxed);
        biasBase_.store(-0.5f * range, std::memory_order_relaxed);
    }
    void setBiasOffset(float offset) { biasOffset_.store(offset, std::memory_order_relaxed); }
    void setSagLimit(float limit) { sagLimit_.store(limit, std::memory_order_relaxed); }

    // Rate and 10 ms attack and release; the envelope low-pass at 10 Hz.
    void setSampleRate(float rate) override;
    // Effective rate, attack 10 ms and release 20 ms at that rate, the low-pass at that rate.
    void update() override;
    void clearState() override;
    // The low-pass forgets its set-up (outputs 0 until the next update); its frequency is 10 Hz.
    void initialise() override;

    void processSampleMono(double* x) override
    {
        double s = envelopeStep(*x, peak_[0], envelope_[0]);
        envelopeLowpass_.processSampleMono(&s);
        *x = pushPull(*x, s, currentBias());
    }
    // The envelope two-wide; the lookups one at a time, whose predicted branches keep the feedback
    // loop of a power amplifier shorter than the two-wide lookup's selects.
    void processSampleStereo(double* l, double* r) override
    {
        const __m128d y = processTwo(_mm_set_pd(*r, *l));
        _mm_storel_pd(l, y);
        _mm_storeh_pd(r, y);
    }
    // processSampleStereo on a pair held in a register (left in the low lane).
    __m128d processTwo(__m128d x)
    {
        const Knobs k = knobs();
        const __m128d s = envelopeTwo(k, x);
        const double offset = _mm_cvtsd_f64(k.offset), bias = _mm_cvtsd_f64(k.bias);
        const double l = _mm_cvtsd_f64(x), r = _mm_cvtsd_f64(_mm_unpackhi_pd(x, x));
        const double sl = _mm_cvtsd_f64(s), sr = _mm_cvtsd_f64(_mm_unpackhi_pd(s, s));
        if (offsetAddsNothing(offset, bias))
            return _mm_set_pd(pushPull<false>(r, sr, offset, bias), pushPull<false>(l, sl, offset, bias));
        return _mm_set_pd(pushPull<true>(r, sr, offset, bias), pushPull<true>(l, sl, offset, bias));
    }

    // The knobs are read once per block: a change made during a block acts from the next one.
    void processBlockMono(double* x, int n)
    {
        const Knobs k = knobs();
        const double offset = _mm_cvtsd_f64(k.offset), bias = _mm_cvtsd_f64(k.bias);
        const double sag = _mm_cvtsd_f64(k.sag);
        const float limit = _mm_cvtss_f32(k.limit);
        for (int i = 0; i < n; ++i)
        {
            const float m = static_cast<float>(std::abs(sag * x[i]));
            double s = followEnvelope(static_cast<double>(m < limit ? m : limit), peak_[0], envelope_[0]);
            envelopeLowpass_.processSampleMono(&s);
            x[i] = pushPull(x[i], s, offset, bias);
        }
    }
    void processBlockStereo(double* l, double* r, int n)
    {
        if (table_ == nullptr || last_ < 1)
        {
            for (int i = 0; i < n; ++i)
                stereoWithoutLane(l + i, r + i);
            return;
        }
        const Knobs k = knobs();
        const Lane lane = makeLane();
        for (int i = 0; i < n; ++i)
        {
            const __m128d y = stepTwo(k, lane, _mm_set_pd(r[i], l[i]));
            _mm_storel_pd(l + i, y);
            _mm_storeh_pd(r + i, y);
        }
    }

    // Two halves given separately: the envelope follows the larger of |sag a| and |sag b|; a and b
    // become T(a + s + offset + bias) and T(b + s + offset + bias).
    void processPair(double* a, double* b);
    void processPairStereo(double* aLeft, double* bLeft, double* aRight, double* bRight);

    // What the envelope is fed for input x: |sag x| held to the sag limit.
    float envelopeInput(double x) const
    {
        const float m =
            static_cast<float>(std::abs(static_cast<double>(sag_.load(std::memory_order_relaxed)) * x));
        const float limit = sagLimit_.load(std::memory_order_relaxed);
        return m < limit ? m : limit; // a non-number gives the limit
    }
    double getEnvelope(bool right) const { return envelope_[right ? 1 : 0]; }
    double getPeak(bool right) const { return peak_[right ? 1 : 0]; }
    float getAttack() const { return attack_; }
    float getRelease() const { return release_; }

  private:
    // The knobs and coefficients of one step, both lanes alike.
    struct Knobs
    {
        __m128d sag;
        __m128 limit;
        __m128d offset, bias, attack, release;
    };
    Knobs knobs() const
    {
        return {_mm_set1_pd(static_cast<double>(sag_.load(std::memory_order_relaxed))),
                _mm_set1_ps(sagLimit_.load(std::memory_order_relaxed)),
                _mm_set1_pd(static_cast<double>(biasOffset_.load(std::memory_order_relaxed))),
                _mm_set1_pd(static_cast<double>(currentBias())),
                _mm_set1_pd(static_cast<double>(attack_)),
                _mm_set1_pd(static_cast<double>(release_))};
    }
    // processSampleStereo on both lanes of x: envelope, low-pass and push-pair as in the scalar
    // steps. std::max(m, q) is (m < q) ? q : m, which maxpd(q, m) gives; minps(m, limit) is the
    // held envelope input (limit for NaN).
    __m128d stepTwo(const Knobs& k, const Lane& lane, __m128d x)
    {
        const __m128d s = envelopeTwo(k, x);
        const __m128d up = _mm_add_pd(_mm_add_pd(_mm_add_pd(x, s), k.offset), k.bias);
        const __m128d down = _mm_add_pd(_mm_add_pd(_mm_sub_pd(s, x), k.offset), k.bias);
        return _mm_sub_pd(lookupTwo(lane, up), lookupTwo(lane, down));
    }
    // The envelope steps and the low-pass on both lanes: the smoothed envelope s.
    __m128d envelopeTwo(const Knobs& k, __m128d x)
    {
        const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), _mm_mul_pd(k.sag, x));
        const __m128d m = _mm_cvtps_pd(_mm_min_ps(_mm_cvtpd_ps(magnitude), k.limit));
        __m128d peak = _mm_load_pd(peak_);
        __m128d envelope = _mm_load_pd(envelope_);
        const __m128d decayed = _mm_sub_pd(peak, _mm_mul_pd(k.release, peak));
        // Mostly the decayed peak wins in both lanes (with no sag, m and it stay +0.0): then the
        // branch (predicted) lets the envelope and its low-pass go ahead without waiting for x,
        // which a power amplifier's feedback loop has only just computed. The same result as
        // maxpd: m < decayed gives decayed, and where the two have the same bits either will do.
        const __m128i same = _mm_cmpeq_epi32(_mm_castpd_si128(m), _mm_castpd_si128(decayed));
        const __m128i sameBoth = _mm_and_si128(same, _mm_shuffle_epi32(same, _MM_SHUFFLE(2, 3, 0, 1)));
        if (_mm_movemask_pd(_mm_or_pd(_mm_cmplt_pd(m, decayed), _mm_castsi128_pd(sameBoth))) == 3)
            peak = decayed;
        else
            peak = _mm_max_pd(decayed, m);
        envelope = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(peak, envelope), k.attack), envelope);
        _mm_store_pd(peak_, peak);
        _mm_store_pd(envelope_, envelope);
        return envelopeLowpass_.processTwo(envelope);
    }
    // The scalar stereo step (no table, or one of a single entry).
    void stereoWithoutLane(double* l, double* r)
    {
        double sl = envelopeStep(*l, peak_[0], envelope_[0]);
        double sr = envelopeStep(*r, peak_[1], envelope_[1]);
        envelopeLowpass_.processSampleStereo(&sl, &sr);
        const float bias = currentBias();
        *l = pushPull(*l, sl, bias);
        *r = pushPull(*r, sr, bias);
    }

    double envelopeStep(double x, double& peak, double& envelope) const
    {
        return followEnvelope(static_cast<double>(envelopeInput(x)), peak, envelope);
    }
    double followEnvelope(double m, double& peak, double& envelope) const
    {
        peak = std::max(m, peak - static_cast<double>(release_) * peak);
        envelope = (peak - envelope) * static_cast<double>(attack_) + envelope;
        return envelope;
    }
    float currentBias() const
    {
        return biasRange_.load(std::memory_order_relaxed) * biasKnob_.load(std::memory_order_relaxed) +
               biasBase_.load(std::memory_order_relaxed);
    }
    // Whether adding offset (after x + s or s - x, before adding bias) can be left out: for +0.0 it
    // changes a sum only when that is -0.0 (to +0.0), and adding a bias other than -0.0 then gives
    // the same from either zero (a NaN bias: the same NaN). The power amplifiers' offset is +0.0.
    static bool offsetAddsNothing(double offset, double bias)
    {
        return std::bit_cast<std::uint64_t>(offset) == 0 &&
               std::bit_cast<std::uint64_t>(bias) != (1ull << 63);
    }
    template <bool WithOffset = true> double pushPull(double x, double s, double offset, double bias) const
    {
        double up = x + s;
        double down = s - x;
        if constexpr (WithOffset)
        {
            up += offset;
            down += offset;
        }
        up += bias;
        down += bias;
        tableLookup(&up);
        tableLookup(&down);
        return up - down;
    }
    double pushPull(double x, double s, float bias) const
    {
        return pushPull(x, s, static_cast<double>(biasOffset_.load(std::memory_order_relaxed)),
                        static_cast<double>(bias));
    }

    std::atomic<float> sag_{0.0f};
    std::atomic<float> biasKnob_{0.5f};
    std::atomic<float> biasOffset_{0.0f};
    std::atomic<float> biasBase_{-40.0f};
    std::atomic<float> biasRange_{80.0f};
    std::atomic<float> sagLimit_{50.0f};
    float attack_ = 0.0f;
    float release_ = 0.0f;
    alignas(16) double peak_[2] = {};     // left, right
    alignas(16) double envelope_[2] = {}; // left, right
    OnePoleLowpass envelopeLowpass_;
};
