#pragma once
#include <cstddef>
#include <memory>

// Real FFT of a power-of-two length N on FFTW single precision, in the packed half-spectrum layout
// the partitioned convolver multiplies in:
//   spectrum[k]         real part of bin k,      k = 0 ... N/2
//   spectrum[N/2 + k]   imaginary part of bin k, k = 1 ... N/2 - 1
// with bin k = sum over n of x[n] * e^(+2 pi i k n / N). Both directions are unnormalised:
// inverse(forward(x)) = N * x.
//
// Plans are made in the constructor, never on the audio thread: FFTW's planner is not thread-safe,
// so planning runs under one process-wide lock, and plans are shared by every object of one size.
// The convolvers' sizes are planned from wisdom the build measured (tools/fft_wisdom), so opening
// does not time candidate algorithms.
// forward and inverse only execute a plan on new arrays (thread-safe in FFTW), so they may run on
// the audio thread: no allocation, no lock. Each object owns its work buffer, so one object serves
// one thread at a time.
class RealFft
{
  public:
    // Throws std::invalid_argument unless size is a power of two from 4 to 2^20.
    explicit RealFft(int size);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    int getSize() const noexcept { return size_; }

    // spectrum := the transform of signal (N floats each; they may be the same array).
    void forward(float* spectrum, const float* signal) noexcept;
    // signal := the inverse transform of spectrum, N times the original signal. spectrum is kept.
    void inverse(const float* spectrum, float* signal) noexcept;

    static bool isValidSize(int size) noexcept;

    struct Plans; // opaque: the shared FFTW plans of one size

  private:
    int size_;
    const Plans* plans_;
    float* work_;   // N + 2 floats: FFTW's interleaved bins 0 ... N/2
    float* bounce_; // stands in for a caller's array whose alignment differs from the plan's
};

// Float arrays aligned for FFTW's SIMD code, zeroed at allocation.
struct AlignedFloatDeleter
{
    void operator()(float* p) const noexcept;
};
using AlignedFloatArray = std::unique_ptr<float[], AlignedFloatDeleter>;
// Throws std::bad_alloc when the memory is not there.
AlignedFloatArray makeAlignedFloatArray(std::size_t count);
