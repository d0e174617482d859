#pragma once
// Per-sample filters built from an analog transfer function of order 1 to 3, discretised with the
// bilinear transform (c = 2 x rate, no prewarping) at the element's own sample rate.
//
// Coefficients come as two arrays of N + 1 doubles in ascending powers of s, the denominator first:
// H(s) = (p0 + p1 s + ... + pN s^N) / (d0 + d1 s + ... + dN s^N). A first-order high-pass
// tau s / (1 + tau s) is passed as denominator {1, tau}, numerator {0, tau}.
//
// Threads. A circuit stage derives from one of these filters and computes its prototype in its
// update(), on whatever thread changed a parameter; the audio thread runs the filter. The hand-over:
//  - setAnalogCoefficients (any thread, any number of threads) discretises and normalises the set and
//    publishes it through a LatestValueExchange (release). It never touches what the audio thread
//    uses. Of several sets published before the audio thread looks, only the newest counts.
//  - The audio thread adopts a published set (acquire) only:
//      * at the ramp start: the owning stage calls startRamp() on each of its ramped filters at the
//        start of every block, before its per-sample loop; the ramp then runs from the present
//        coefficients to the new targets over the ramp length;
//      * while the filter has no coefficients yet (after construction, reset or initialise): the
//        newest set applies at once, from the next processed sample on, with no ramp;
//      * SZBase2s (no ramp) adopts a new set at the next processed sample.
//    A set published while a ramp runs stops that ramp where it is (the audio thread notices at its
//    next sample); the next ramp start ramps from there to the newest set.
//  - reset, initialise, clearState and setSampleRate change the audio side's state: the owner calls
//    them while the filter is not being processed (preparing, or with processing suspended).
//  - An owner that changes the rate sends its coefficients again: a set is discretised with the rate
//    stored when setAnalogCoefficients runs.
// A typical owning stage:
//     void prepare(float rate) { filter.setSampleRate(rate); filter.reset(); filter.update(); }
//     void processBlock(...)   { filter.startRamp(); for (each sample) filter.processSampleMono(&x); }
//     void onKnob(float v)     { filter.setKnob(v); filter.update(); } // any thread
// A set whose normalised coefficients are not all finite (for example a zero z^0 term) is ignored.
//
// Block forms (processBlockMono, processBlockStereo) give bit for bit what the per-sample calls give
// over the same samples, and look for published sets at the same samples. Once a ramp has ended
// the coefficients stay put, so the ramped filters run the rest of a block from registers, left
// and right as one two-wide lane. A block of a recursive filter still waits on its recursion from
// sample to sample: a runner that interleaves several elements' per-sample steps overlaps those
// waits, which one element's block cannot.
#include "dsp/DspBase.h"
#include "dsp/LatestValueExchange.h"
#include "dsp/RampLength.h"

#include <cmath>

#include <emmintrin.h>

// Abstract base of the analog-prototype filters.
class SZBase : public ModuleBase
{
  public:
    SZBase() { setSampleRate(44100.0f); }

    // Restarts a crossfading filter's transition; nothing in the filters here crossfades.
    virtual void resetTransition() = 0;
    virtual void setAnalogCoefficients(const double* denominator, const double* numerator) = 0;

    // The coefficient of z^-power in sum_i coefficients[i] c^i (1 - z^-1)^i (1 + z^-1)^(order - i),
    // c = 2 x sampleRate.
    static double bilinearDiscretise(const double* coefficients, int order, int power, double sampleRate);
    // n! as a double, 0! = 1.
    static double factorial(int n);
};

// A discretised set: a0 unnormalised; a1..aN and b0..bN divided by a0.
template <int N> struct DiscreteCoefficientSet
{
    double a0 = 1.0;
    double a[N + 1] = {}; // a[0] unused
    double b[N + 1] = {};
};

// Discretises and normalises a prototype of order N at the given rate; false when the result is
// unusable (a zero z^0 term or terms that are not finite).
template <int N>
bool discretisePrototype(const double* denominator, const double* numerator, double rate,
                         DiscreteCoefficientSet<N>& s);

// Ramped filter of order N, direct form I; hands back samples rounded to single precision while its
// recursion keeps full precision. Concrete classes: ModSZBase1y, ModSZBase2y, ModSZBase3y.
template <int N> class RampedSZBase : public SZBase
{
  public:
    static constexpr int kOrder = N;
    static constexpr int kCoefficients = 2 * N + 1; // a1..aN, b0..bN

    void resetTransition() override {}
    void setAnalogCoefficients(const double* denominator, const double* numerator) override;

    // Audio thread, at the start of each block: adopt the newest published set (if any) and ramp to it.
    void startRamp();

    void setSampleRate(float rate) override
    {
        SZBase::setSampleRate(rate);
        setRampLength(gt::rampLengthForRate(rate));
    }
    void clearState() override
    {
        for (auto& h : history_)
            h[0] = h[1] = 0.0;
    }
    void initialise() override;
    // Coefficients first, then the histories.
    void reset() override
    {
        initialise();
        clearState();
    }

    void processSampleMono(double* x) override
    {
        tick();
        *x = static_cast<double>(static_cast<float>(directFormOne(*x, 0)));
    }
    void processSampleStereo(double* l, double* r) override
    {
        tick();
        if (coefficientsSettled())
            directFormOneStereo<true>(l, r);
        else
            directFormOneStereo<false>(l, r);
    }

    // processSampleStereo on a pair held in a register (left in the low lane), for a feedback loop:
    // returns the rounded outputs. The denormal guard is left out when both outputs are at least
    // 2^-12 in magnitude: 1e-20 is then less than half their spacing to either neighbour, so
    // subtracting and adding it cannot change them (infinities alike; a NaN takes the guard). The
    // predicted branch takes the guard's two additions off the loop's chain; the result, outputs
    // and history, is bit for bit what processSampleStereo gives.
    __m128d processTwo(__m128d in)
    {
        tick();
        return coefficientsSettled() ? directFormOneTwo<true, true>(in) : directFormOneTwo<false, true>(in);
    }

    void processBlockMono(double* x, int n)
    {
        int i = 0;
        for (; i < n && !coefficientsSettled(); ++i)
            RampedSZBase::processSampleMono(x + i);
        if (i < n)
            settledMono(x + i, n - i);
    }
    void processBlockStereo(double* l, double* r, int n)
    {
        int i = 0;
        for (; i < n && !coefficientsSettled(); ++i)
            RampedSZBase::processSampleStereo(l + i, r + i);
        if (i < n)
            settledStereo(l + i, r + i, n - i);
    }

    // Audio-side view (for the owner's thread and tests): coefficients in use, a1..aN then b0..bN.
    const double* currentCoefficients() const { return current_; }
    const double* targetCoefficients() const { return target_; }
    double getA0() const { return a0_; }
    int getRampLength() const { return rampLength_; }
    int getRampPosition() const { return rampPosition_; }

  protected:
    RampedSZBase() = default;

    void setRampLength(int length)
    {
        rampLength_ = length;
        inverseRampLength_ = 1.0 / static_cast<double>(length);
        pairCoefficients(); // a running ramp may end here
    }

    // Per sample: adopt a first set, or advance (or stop) a running ramp.
    void tick()
    {
        if (first_)
        {
            if (exchange_.hasFresh())
                adoptFirst();
        }
        else if (rampPosition_ < rampLength_)
        {
            if (exchange_.hasFresh())
            {
                rampPosition_ = rampLength_; // frozen at the intermediate values
                pairCoefficients();
                return;
            }
            const int p = ++rampPosition_;
            if (p == rampLength_)
            {
                for (int k = 0; k < kCoefficients; ++k)
                    current_[k] = target_[k];
                pairCoefficients();
            }
            else
            {
                const double pd = static_cast<double>(p);
                for (int k = 0; k < kCoefficients; ++k)
                    current_[k] = start_[k] + pd * step_[k];
            }
        }
    }
    // paired_ := current_; done whenever the coefficients come to rest (so paired_ is valid
    // whenever coefficientsSettled()), not at every step of a ramp.
    void pairCoefficients()
    {
        for (int k = 0; k < kCoefficients; ++k)
            paired_[k][0] = paired_[k][1] = current_[k];
    }

    // tick() changes nothing: a first set is in place and no ramp runs.
    bool coefficientsSettled() const { return !first_ && !(rampPosition_ < rampLength_); }

    // directFormOne over a block with settled coefficients, rounded output.
    void settledMono(double* x, int n)
    {
        double a[N], b[N + 1], hx[N], hy[N];
        for (int k = 0; k < N; ++k)
        {
            a[k] = current_[k];
            hx[k] = history_[k][0];
            hy[k] = history_[N + k][0];
        }
        for (int k = 0; k <= N; ++k)
            b[k] = current_[N + k];
        for (int i = 0; i < n; ++i)
        {
            const double in = x[i];
            double y = b[0] * in;
            for (int k = 1; k <= N; ++k)
                y += b[k] * hx[k - 1];
            for (int k = 1; k <= N; ++k)
                y -= a[k - 1] * hy[k - 1];
            y -= 1e-20;
            y += 1e-20;
            for (int k = N - 1; k > 0; --k)
            {
                hx[k] = hx[k - 1];
                hy[k] = hy[k - 1];
            }
            hx[0] = in;
            hy[0] = y;
            x[i] = static_cast<double>(static_cast<float>(y));
        }
        for (int k = 0; k < N; ++k)
        {
            history_[k][0] = hx[k];
            history_[N + k][0] = hy[k];
        }
    }
    void settledStereo(double* l, double* r, int n)
    {
        __m128d a[N], b[N + 1], hx[N], hy[N];
        for (int k = 0; k < N; ++k)
        {
            a[k] = _mm_load_pd(paired_[k]);
            hx[k] = _mm_load_pd(history_[k]);
            hy[k] = _mm_load_pd(history_[N + k]);
        }
        for (int k = 0; k <= N; ++k)
            b[k] = _mm_load_pd(paired_[N + k]);
        const __m128d guard = _mm_set1_pd(1e-20);
        for (int i = 0; i < n; ++i)
        {
            const __m128d in = _mm_set_pd(r[i], l[i]);
            __m128d y = _mm_mul_pd(b[0], in);
            for (int k = 1; k <= N; ++k)
                y = _mm_add_pd(y, _mm_mul_pd(b[k], hx[k - 1]));
            for (int k = 1; k <= N; ++k)
                y = _mm_sub_pd(y, _mm_mul_pd(a[k - 1], hy[k - 1]));
            y = _mm_sub_pd(y, guard);
            y = _mm_add_pd(y, guard);
            for (int k = N - 1; k > 0; --k)
            {
                hx[k] = hx[k - 1];
                hy[k] = hy[k - 1];
            }
            hx[0] = in;
            hy[0] = y;
            const __m128d out = _mm_cvtps_pd(_mm_cvtpd_ps(y));
            _mm_storel_pd(l + i, out);
            _mm_storeh_pd(r + i, out);
        }
        for (int k = 0; k < N; ++k)
        {
            _mm_store_pd(history_[k], hx[k]);
            _mm_store_pd(history_[N + k], hy[k]);
        }
    }

    // y = sum b_k x[n-k] - sum a_k y[n-k] on channel c; the history holds x[n-1]..x[n-N], then
    // y[n-1]..y[n-N].
    double directFormOne(double x, int c)
    {
        const double* a = current_;     // a1..aN
        const double* b = current_ + N; // b0..bN
        double y = b[0] * x;
        for (int k = 1; k <= N; ++k)
            y += b[k] * history_[k - 1][c];
        for (int k = 1; k <= N; ++k)
            y -= a[k - 1] * history_[N + k - 1][c];
        y -= 1e-20;
        y += 1e-20;
        for (int k = N - 1; k > 0; --k)
        {
            history_[k][c] = history_[k - 1][c];
            history_[N + k][c] = history_[N + k - 1][c];
        }
        history_[0][c] = x;
        history_[N][c] = y;
        return y;
    }
    // directFormOne on both channels as one two-wide lane, outputs rounded to single precision;
    // the coefficients from paired_ (Paired, valid when settled) or current_.
    template <bool Paired> void directFormOneStereo(double* l, double* r)
    {
        const __m128d out = directFormOneTwo<Paired, false>(_mm_set_pd(*r, *l));
        _mm_storel_pd(l, out);
        _mm_storeh_pd(r, out);
    }
    // The same on a pair in a register; SkipGuard: leave the guard out where it cannot act (processTwo).
    template <bool Paired, bool SkipGuard> __m128d directFormOneTwo(__m128d in)
    {
        auto c = [this](int k) { return Paired ? _mm_load_pd(paired_[k]) : _mm_set1_pd(current_[k]); };
        __m128d y = _mm_mul_pd(c(N), in);
        for (int k = 1; k <= N; ++k)
            y = _mm_add_pd(y, _mm_mul_pd(c(N + k), _mm_load_pd(history_[k - 1])));
        for (int k = 1; k <= N; ++k)
            y = _mm_sub_pd(y, _mm_mul_pd(c(k - 1), _mm_load_pd(history_[N + k - 1])));
        const __m128d guard = _mm_set1_pd(1e-20);
        bool guarded = true;
        if constexpr (SkipGuard)
        {
            const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), y);
            guarded = _mm_movemask_pd(_mm_cmpge_pd(magnitude, _mm_set1_pd(0x1p-12))) != 3;
        }
        if (guarded)
        {
            y = _mm_sub_pd(y, guard);
            y = _mm_add_pd(y, guard);
        }
        for (int k = N - 1; k > 0; --k)
        {
            _mm_store_pd(history_[k], _mm_load_pd(history_[k - 1]));
            _mm_store_pd(history_[N + k], _mm_load_pd(history_[N + k - 1]));
        }
        _mm_store_pd(history_[0], in);
        _mm_store_pd(history_[N], y);
        return _mm_cvtps_pd(_mm_cvtpd_ps(y));
    }

    // Audio thread: copy a taken set into the targets.
    void loadTargets(const DiscreteCoefficientSet<N>& s)
    {
        a0_ = s.a0;
        for (int k = 1; k <= N; ++k)
            target_[k - 1] = s.a[k];
        for (int k = 0; k <= N; ++k)
            target_[N + k] = s.b[k];
    }
    void adoptFirst();

    // Audio side.
    double a0_ = 1.0;
    double target_[kCoefficients] = {};
    double current_[kCoefficients] = {};
    double start_[kCoefficients] = {};
    double step_[kCoefficients] = {};
    // current_ again, each twice over, for the two-wide steps.
    alignas(16) double paired_[kCoefficients][2] = {};
    // [k][channel]: x[n-1-k] for k < N, then y[n-1-(k-N)]; left and right side by side.
    alignas(16) double history_[2 * N][2] = {};
    int rampPosition_ = 0;
    bool first_ = true;
    int rampLength_ = 2048;
    bool pending_ = false; // a set adopted at once still owes its (zero-step) ramp
    double inverseRampLength_ = 1.0 / 2048.0;

    // Control side to audio side.
    LatestValueExchange<DiscreteCoefficientSet<N>> exchange_;
};

class ModSZBase1y : public RampedSZBase<1>
{
  public:
    ModSZBase1y();
};
class ModSZBase2y : public RampedSZBase<2>
{
  public:
    ModSZBase2y();
};
class ModSZBase3y : public RampedSZBase<3>
{
  public:
    ModSZBase3y();
};

// The ramped filters with transposed direct form II processing: same ramps, no denormal guard and
// no rounding of the output.
template <class Base> class TransposedRamped : public Base
{
  public:
    static constexpr int N = Base::kOrder;
    TransposedRamped()
    {
        this->setRampLength(2048);
        this->initialise();
        this->clearState();
    }
    void processSampleMono(double* x) override
    {
        this->tick();
        *x = step(*x, 0);
    }
    void processSampleStereo(double* l, double* r) override
    {
        this->tick();
        *l = step(*l, 0);
        *r = step(*r, 1);
    }

    void processBlockMono(double* x, int n)
    {
        for (int i = 0; i < n; ++i)
            TransposedRamped::processSampleMono(x + i);
    }
    void processBlockStereo(double* l, double* r, int n)
    {
        for (int i = 0; i < n; ++i)
            TransposedRamped::processSampleStereo(l + i, r + i);
    }

  private:
    // The first N history values of a channel serve as its state s1..sN.
    double step(double x, int c)
    {
        const double* a = this->current_;
        const double* b = this->current_ + N;
        auto& s = this->history_;
        const double y = b[0] * x + s[0][c];
        for (int k = 1; k < N; ++k)
            s[k - 1][c] = b[k] * x + s[k][c] - a[k - 1] * y;
        s[N - 1][c] = b[N] * x - a[N - 1] * y;
        return y;
    }
};

class ModSZBase1yTII : public TransposedRamped<ModSZBase1y>
{
};
class ModSZBase2yTII : public TransposedRamped<ModSZBase2y>
{
};
class ModSZBase3yTII : public TransposedRamped<ModSZBase3y>
{
};

// Second-order filter whose coefficients apply at once (at the next processed sample); direct form I
// with full double-precision output.
class SZBase2s : public SZBase
{
  public:
    SZBase2s()
    {
        clearState();
        initialise();
    }

    void resetTransition() override {}
    void setAnalogCoefficients(const double* denominator, const double* numerator) override;

    void clearState() override
    {
        for (auto& h : history_)
            h[0] = h[1] = 0.0;
    }
    void initialise() override;

    void processSampleMono(double* x) override
    {
        adoptIfPublished();
        *x = directFormOne(*x, 0);
    }
    // Both channels as one two-wide lane.
    void processSampleStereo(double* l, double* r) override
    {
        adoptIfPublished();
        auto c = [this](int k) { return _mm_load_pd(paired_[k]); };
        auto h = [this](int k) { return _mm_load_pd(history_[k]); };
        const __m128d x = _mm_set_pd(*r, *l);
        __m128d y = _mm_add_pd(_mm_mul_pd(c(2), x), _mm_mul_pd(c(3), h(0)));
        y = _mm_add_pd(y, _mm_mul_pd(c(4), h(1)));
        y = _mm_sub_pd(y, _mm_mul_pd(c(0), h(2)));
        y = _mm_sub_pd(y, _mm_mul_pd(c(1), h(3)));
        const __m128d guard = _mm_set1_pd(1e-20);
        y = _mm_sub_pd(y, guard);
        y = _mm_add_pd(y, guard);
        _mm_store_pd(history_[1], h(0));
        _mm_store_pd(history_[0], x);
        _mm_store_pd(history_[3], h(2));
        _mm_store_pd(history_[2], y);
        _mm_storel_pd(l, y);
        _mm_storeh_pd(r, y);
    }

    void processBlockMono(double* x, int n)
    {
        for (int i = 0; i < n; ++i)
            SZBase2s::processSampleMono(x + i);
    }
    // A new set is still looked for at every sample.
    void processBlockStereo(double* l, double* r, int n)
    {
        __m128d c[5];
        auto load = [&]
        {
            for (int k = 0; k < 5; ++k)
                c[k] = _mm_load_pd(paired_[k]);
        };
        load();
        __m128d x1 = _mm_load_pd(history_[0]), x2 = _mm_load_pd(history_[1]);
        __m128d y1 = _mm_load_pd(history_[2]), y2 = _mm_load_pd(history_[3]);
        const __m128d guard = _mm_set1_pd(1e-20);
        for (int i = 0; i < n; ++i)
        {
            if (exchange_.hasFresh())
            {
                adopt();
                load();
            }
            const __m128d x = _mm_set_pd(r[i], l[i]);
            __m128d y = _mm_add_pd(_mm_mul_pd(c[2], x), _mm_mul_pd(c[3], x1));
            y = _mm_add_pd(y, _mm_mul_pd(c[4], x2));
            y = _mm_sub_pd(y, _mm_mul_pd(c[0], y1));
            y = _mm_sub_pd(y, _mm_mul_pd(c[1], y2));
            y = _mm_sub_pd(y, guard);
            y = _mm_add_pd(y, guard);
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            _mm_storel_pd(l + i, y);
            _mm_storeh_pd(r + i, y);
        }
        _mm_store_pd(history_[0], x1);
        _mm_store_pd(history_[1], x2);
        _mm_store_pd(history_[2], y1);
        _mm_store_pd(history_[3], y2);
    }

    double getA0() const { return a0_; }
    // a1, a2, b0, b1, b2 in use.
    const double* currentCoefficients() const { return c_; }

  private:
    void adoptIfPublished()
    {
        if (exchange_.hasFresh())
            adopt();
    }
    void adopt();
    // On channel c: y = b0 x + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2].
    double directFormOne(double x, int c)
    {
        auto& h = history_;
        double y = c_[2] * x + c_[3] * h[0][c] + c_[4] * h[1][c] - c_[0] * h[2][c] - c_[1] * h[3][c];
        y -= 1e-20;
        y += 1e-20;
        h[1][c] = h[0][c];
        h[0][c] = x;
        h[3][c] = h[2][c];
        h[2][c] = y;
        return y;
    }
    void pairCoefficients()
    {
        for (int k = 0; k < 5; ++k)
            paired_[k][0] = paired_[k][1] = c_[k];
    }

    double a0_ = 1.0;
    double c_[5] = {};                      // a1, a2, b0, b1, b2
    alignas(16) double paired_[5][2] = {};  // c_ twice over, for the two-wide steps
    alignas(16) double history_[4][2] = {}; // x[n-1], x[n-2], y[n-1], y[n-2]; left, right
    LatestValueExchange<DiscreteCoefficientSet<2>> exchange_;
};

extern template class RampedSZBase<1>;
extern template class RampedSZBase<2>;
extern template class RampedSZBase<3>;
