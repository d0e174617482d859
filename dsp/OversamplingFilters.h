#pragma once
// The interpolation and decimation filters of an oversampled stage: 14th-order elliptic low-pass
// filters designed for factors 2, 4 and 8 (index k = 1, 2, 3; factor 2^k), -3 dB at about
// 0.454 x the base rate, unity gain at DC, one pair per channel.
//
// A stage running its elements at factor F = 2^(applied index) handles one input sample v as:
//     x = v * F; upsample(x); elements(x); downsample(x); output x;
//     then F - 1 times: x = 0; upsample(x); elements(x); downsample(x); (output discarded)
// At index 0 the filters pass samples through unchanged.
//
// Threads: the filters run on the audio thread. A change of factor (setOversamplingIndex, then
// updateOversampledRate and applyOversampling inside the stage's override) is made while the
// stage is not processing (its model faded out to silence). The requested index may be stored from
// any thread.
#include <atomic>

#include <emmintrin.h>

class OversamplingBase2
{
  public:
    static constexpr int kTaps = 15;

    OversamplingBase2() = default;
    virtual ~OversamplingBase2() = default;
    OversamplingBase2(const OversamplingBase2&) = delete;
    OversamplingBase2& operator=(const OversamplingBase2&) = delete;

    // clearState, then initialise.
    virtual void reset()
    {
        clearState();
        initialise();
    }
    // Zeroes every filter history; the loaded coefficients stay.
    virtual void clearState();
    virtual void initialise() {}
    // Stores the requested index, held to 0..3; takes effect at the next updateOversampledRate and
    // applyOversampling.
    virtual void setOversamplingIndex(int index);
    // Caps the index by the base rate r (index <= 2 from 68100 Hz, <= 1 from 136200 Hz, 0 from
    // 272400 Hz; the cap overwrites the request) and sets the oversampled rate 2^index x r.
    virtual void updateOversampledRate();
    // Loads the coefficient set of the index, records it as applied and clears the histories.
    virtual void applyOversampling();

    // The base rate (the owning stage's rate); nothing else changes.
    void setSampleRate(float rate) { baseRate_ = rate; }

    // One filter step in place: interpolation (upsample) or decimation (downsample).
    void upsampleFilterMono(double* x)
    {
        if (active_)
            *x = step(*x, histories_[kUpIn], histories_[kUpOut], 0, positions_[0]);
    }
    void upsampleFilterStereo(double* l, double* r)
    {
        if (active_)
            stepStereo<kUpIn, 0, 2>(l, r);
    }
    void downsampleFilterMono(double* x)
    {
        if (active_)
            *x = step(*x, histories_[kDownIn], histories_[kDownOut], 0, positions_[1]);
    }
    void downsampleFilterStereo(double* l, double* r)
    {
        if (active_)
            stepStereo<kDownIn, 1, 3>(l, r);
    }

    // The same steps over a buffer of n sub-samples, bit for bit as n single steps.
    void upsampleFilterBlockMono(double* x, int n)
    {
        if (active_)
            blockMono<kUpIn, 0>(x, n);
    }
    void upsampleFilterBlockStereo(double* l, double* r, int n)
    {
        if (active_)
            blockStereo<kUpIn, 0, 2>(l, r, n);
    }
    void downsampleFilterBlockMono(double* x, int n)
    {
        if (active_)
            blockMono<kDownIn, 1>(x, n);
    }
    void downsampleFilterBlockStereo(double* l, double* r, int n)
    {
        if (active_)
            blockStereo<kDownIn, 1, 3>(l, r, n);
    }

    // The interpolation filter over up[0..n-1] and the decimation filter over down[0..n-1] (other
    // buffers) in one loop: the same bits as the two block calls. Each filter is one long
    // recurrence; side by side they overlap, so a stage that runs its elements chunk by chunk can
    // decimate one chunk while it interpolates the next.
    void upsampleDownsampleFilterBlockMono(double* up, double* down, int n)
    {
        if (!active_)
            return;
        for (int i = 0; i < n; ++i)
        {
            up[i] = step(up[i], histories_[kUpIn], histories_[kUpOut], 0, positions_[0]);
            down[i] = step(down[i], histories_[kDownIn], histories_[kDownOut], 0, positions_[1]);
        }
    }
    void upsampleDownsampleFilterBlockStereo(double* upL, double* upR, double* downL, double* downR, int n)
    {
        if (!active_)
            return;
        if (positions_[0] != positions_[2] || positions_[1] != positions_[3])
        {
            for (int i = 0; i < n; ++i)
            {
                stepStereo<kUpIn, 0, 2>(upL + i, upR + i);
                stepStereo<kDownIn, 1, 3>(downL + i, downR + i);
            }
            return;
        }
        Lane<kUpIn, 0, 2> up(*this);
        Lane<kDownIn, 1, 3> down(*this);
        for (int i = 0; i < n; ++i)
        {
            up.step(upL + i, upR + i);
            down.step(downL + i, downR + i);
        }
    }

    int getOversamplingIndex() const { return index_.load(std::memory_order_relaxed); }
    int getAppliedIndex() const { return appliedIndex_; }
    // 2^(applied index): the number of passes per input sample.
    int getAppliedFactor() const { return 1 << appliedIndex_; }
    bool isActive() const { return active_; }
    float getBaseRate() const { return baseRate_; }
    float getOversampledRate() const { return oversampledRate_; }

  protected:
    // Each history is a ring stored twice over (entries k and k + 15 equal), so every step reads
    // one contiguous window and nothing is shifted. pos is where x[n] goes; the previous step's
    // window starts at pos + 1. Left and right sit side by side (channel c at [i][c]) so that a
    // stereo step runs both channels as one two-wide lane.
    using History = double[2 * kTaps][2];

    double step(double x, History& in, History& out, int c, int& pos)
    {
        const int q = pos + 1; // out[q + j] = y[n-1-j]
        in[pos][c] = x;
        in[pos + kTaps][c] = x;
        const double(*w)[2] = in + pos; // w[k] = x[n-k]
        // The numerator is symmetric (b[k] = b[14 - k]): 8 multiplications instead of 15.
        double y = numerator_[0] * (w[0][c] + w[14][c]);
        for (int k = 1; k < 7; ++k)
            y += numerator_[k] * (w[k][c] + w[14 - k][c]);
        y += numerator_[7] * w[7][c];
        for (int k = 1; k < kTaps; ++k)
            y -= denominator_[k] * out[q + k - 1][c];
        y += 1e-20;
        y -= 1e-20;
        out[pos][c] = y;
        out[pos + kTaps][c] = y;
        pos = pos == 0 ? kTaps - 1 : pos - 1;
        return y;
    }

    // Both channels of one filter; the same operations in the same order as step(), per lane.
    // Mono steps in between leave the channels at different places: then one channel at a time.
    template <int Filter, int LeftPos, int RightPos> void stepStereo(double* l, double* r)
    {
        History& in = histories_[Filter];
        History& out = histories_[Filter + 1];
        int& pl = positions_[LeftPos];
        int& pr = positions_[RightPos];
        if (pl != pr)
        {
            *l = step(*l, in, out, 0, pl);
            *r = step(*r, in, out, 1, pr);
            return;
        }
        const int pos = pl;
        const __m128d x = _mm_set_pd(*r, *l);
        _mm_store_pd(in[pos], x);
        _mm_store_pd(in[pos + kTaps], x);
        const double(*w)[2] = in + pos; // w[k] = x[n-k], both channels
        auto at = [](const double* p) { return _mm_load_pd(p); };
        __m128d y = _mm_mul_pd(at(pairedNumerator_[0]), _mm_add_pd(at(w[0]), at(w[14])));
        for (int k = 1; k < 7; ++k)
            y = _mm_add_pd(y, _mm_mul_pd(at(pairedNumerator_[k]), _mm_add_pd(at(w[k]), at(w[14 - k]))));
        y = _mm_add_pd(y, _mm_mul_pd(at(pairedNumerator_[7]), at(w[7])));
        const double(*o)[2] = out + pos + 1; // o[j] = y[n-1-j], both channels
        for (int k = 1; k < kTaps; ++k)
            y = _mm_sub_pd(y, _mm_mul_pd(at(pairedDenominator_[k]), at(o[k - 1])));
        const __m128d guard = _mm_set1_pd(1e-20);
        y = _mm_add_pd(y, guard);
        y = _mm_sub_pd(y, guard);
        _mm_store_pd(out[pos], y);
        _mm_store_pd(out[pos + kTaps], y);
        _mm_storel_pd(l, y);
        _mm_storeh_pd(r, y);
        pl = pr = pos == 0 ? kTaps - 1 : pos - 1;
    }

    template <int Filter, int Pos> void blockMono(double* x, int n)
    {
        for (int i = 0; i < n; ++i)
            x[i] = step(x[i], histories_[Filter], histories_[Filter + 1], 0, positions_[Pos]);
    }

    // A two-wide filter run over a block: the position and y[n-1] live in registers, so the
    // recurrence does not wait for its own store to come back from memory.
    template <int Filter, int LeftPos, int RightPos> struct Lane
    {
        explicit Lane(OversamplingBase2& o)
            : self(o), in(o.histories_[Filter]), out(o.histories_[Filter + 1]), pos(o.positions_[LeftPos]),
              previous(_mm_load_pd(out[pos + 1]))
        {
        }
        ~Lane() { self.positions_[LeftPos] = self.positions_[RightPos] = pos; }
        // stepStereo's operations, with out[pos + 1] (y[n-1]) taken from the register.
        void step(double* l, double* r)
        {
            const __m128d x = _mm_set_pd(*r, *l);
            _mm_store_pd(in[pos], x);
            _mm_store_pd(in[pos + kTaps], x);
            const double(*w)[2] = in + pos;
            const double(*num)[2] = self.pairedNumerator_;
            const double(*den)[2] = self.pairedDenominator_;
            auto at = [](const double* p) { return _mm_load_pd(p); };
            __m128d y = _mm_mul_pd(at(num[0]), _mm_add_pd(at(w[0]), at(w[14])));
            for (int k = 1; k < 7; ++k)
                y = _mm_add_pd(y, _mm_mul_pd(at(num[k]), _mm_add_pd(at(w[k]), at(w[14 - k]))));
            y = _mm_add_pd(y, _mm_mul_pd(at(num[7]), at(w[7])));
            const double(*o)[2] = out + pos + 1;
            y = _mm_sub_pd(y, _mm_mul_pd(at(den[1]), previous));
            for (int k = 2; k < kTaps; ++k)
                y = _mm_sub_pd(y, _mm_mul_pd(at(den[k]), at(o[k - 1])));
            const __m128d guard = _mm_set1_pd(1e-20);
            y = _mm_add_pd(y, guard);
            y = _mm_sub_pd(y, guard);
            _mm_store_pd(out[pos], y);
            _mm_store_pd(out[pos + kTaps], y);
            _mm_storel_pd(l, y);
            _mm_storeh_pd(r, y);
            previous = y;
            pos = pos == 0 ? kTaps - 1 : pos - 1;
        }
        OversamplingBase2& self;
        History& in;
        History& out;
        int pos;
        __m128d previous;
    };

    template <int Filter, int LeftPos, int RightPos> void blockStereo(double* l, double* r, int n)
    {
        if (positions_[LeftPos] != positions_[RightPos])
        {
            for (int i = 0; i < n; ++i)
                stepStereo<Filter, LeftPos, RightPos>(l + i, r + i);
            return;
        }
        Lane<Filter, LeftPos, RightPos> lane(*this);
        for (int i = 0; i < n; ++i)
            lane.step(l + i, r + i);
    }

    enum HistoryIndex
    {
        kUpIn,
        kUpOut,
        kDownIn,
        kDownOut,
        kHistories
    };

    std::atomic<int> index_{0};
    int appliedIndex_ = 0;
    int spare_ = 0;
    bool active_ = false;
    float baseRate_ = 44100.0f;
    float oversampledRate_ = 44100.0f;
    double numerator_[kTaps] = {};
    double denominator_[kTaps] = {};
    // The coefficients again, each twice over, for the two-wide steps.
    alignas(16) double pairedNumerator_[kTaps][2] = {};
    alignas(16) double pairedDenominator_[kTaps][2] = {};
    alignas(16) History histories_[kHistories] = {};
    int positions_[4] = {}; // up left, down left, up right, down right
};
