#pragma once

// Sixth-order low-pass filters with fixed designs: the coefficient set is picked from a sample-rate
// band and a mode (1: 10 kHz, 2: 15 kHz, other: 20 kHz at the band's design rate), never computed
// from an arbitrary cut-off. The set of the band's design rate runs unchanged at the actual rate.
// SixPoleLowpass works in float, SixPoleLowpassDouble in double; otherwise they are the same.
//
// Calling order: construct, setSampleRate, setMode, updateCoefficients, then process. Rate and mode
// take effect only at the next updateCoefficients; until its first call the filter passes silence.
// Single-thread objects; no allocation.
template <typename T> class SixPoleLowpassCore
{
  public:
    SixPoleLowpassCore() { reset(); }

    // Clears the four histories.
    void reset();
    // Stores only.
    void setSampleRate(float rate) { sampleRate_ = rate; }
    // mode := 2x + 1 rounded to the nearest integer, halves up (0 -> 1, 0.5 -> 2, 1 -> 3). Stores only.
    void setMode(float x);
    int getMode() const { return mode_; }
    // Loads the set of (sample rate band, mode).
    void updateCoefficients();

    void processInPlace(T* sample) { *sample = step(*sample, leftIn_, leftOut_); }
    T processSample(T x) { return step(x, leftIn_, leftOut_); }
    T processSampleRight(T x) { return step(x, rightIn_, rightOut_); }
    void processStereo(T* left, T* right)
    {
        *left = step(*left, leftIn_, leftOut_);
        *right = step(*right, rightIn_, rightOut_);
    }

    // The design rate whose set a stored rate picks: 22050, 24000, 44100, 48000, 88200, 96000,
    // 176400, 192000 or 384000.
    static double designRateFor(float sampleRate);

  protected:
    ~SixPoleLowpassCore() = default;

  private:
    T step(T x, T* in, T* out);

    float sampleRate_ = 44100.0f;
    int mode_ = 3;
    T b0_ = 0, b1_ = 0, b2_ = 0, b3_ = 0, b4_ = 0, b5_ = 0, b6_ = 0;
    T c1_ = 0, c2_ = 0, c3_ = 0, c4_ = 0, c5_ = 0, c6_ = 0;
    T leftIn_[6];  // x[n-1] ... x[n-6]
    T leftOut_[6]; // y[n-1] ... y[n-6]
    T rightIn_[6];
    T rightOut_[6];
};

// T arithmetic throughout, including the guard: y := (y + 1e-20) - 1e-20 flushes values too small to
// survive the addition and keeps denormals out of the recursion.
template <typename T> inline T SixPoleLowpassCore<T>::step(T x, T* in, T* out)
{
    T y = b0_ * (x + in[5]) + b1_ * (in[0] + in[4]) + b2_ * (in[1] + in[3]) + b3_ * in[2] + c1_ * out[0] +
          c2_ * out[1] + c3_ * out[2] + c4_ * out[3] + c5_ * out[4] + c6_ * out[5];
    const T guard = static_cast<T>(1e-20);
    y = (y + guard) - guard;
    for (int i = 5; i > 0; --i)
    {
        in[i] = in[i - 1];
        out[i] = out[i - 1];
    }
    in[0] = x;
    out[0] = y;
    return y;
}

class SixPoleLowpass final : public SixPoleLowpassCore<float>
{
};

class SixPoleLowpassDouble final : public SixPoleLowpassCore<double>
{
};
