/*
 * Wraps two FFTW plans that share one real and one complex buffer. Each call copies the caller's
 * data into those buffers, runs the plan and copies the result out, so the caller's arrays are
 * never given to FFTW.
 */
#include "Fft.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace cabbank
{
RealFft::RealFft(int size) : size_(size)
{
    time_ = fftw_alloc_real(static_cast<size_t>(size));
    freq_ = fftw_alloc_complex(static_cast<size_t>(size / 2 + 1));
    if (time_ == nullptr || freq_ == nullptr)
        throw std::runtime_error("FFT buffers could not be allocated");
    // Both plans are tied to time_ and freq_, which is why forward and inverse copy through them
    // instead of running on the caller's arrays.
    forward_ = fftw_plan_dft_r2c_1d(size, time_, freq_, FFTW_ESTIMATE);
    inverse_ = fftw_plan_dft_c2r_1d(size, freq_, time_, FFTW_ESTIMATE);
}

RealFft::~RealFft()
{
    fftw_destroy_plan(forward_);
    fftw_destroy_plan(inverse_);
    fftw_free(time_);
    fftw_free(freq_);
}

void RealFft::forward(const double* time, std::complex<double>* spectrum)
{
    std::copy(time, time + size_, time_);
    fftw_execute(forward_);
    // The raw memcpy works because std::complex<double> and fftw_complex share the same two-double
    // layout.
    std::memcpy(static_cast<void*>(spectrum), freq_, sizeof(fftw_complex) * static_cast<size_t>(bins()));
}

void RealFft::inverse(const std::complex<double>* spectrum, double* time)
{
    // c2r overwrites its input, hence the copy into the plan's own buffer.
    std::memcpy(freq_, static_cast<const void*>(spectrum),
                sizeof(fftw_complex) * static_cast<size_t>(bins()));
    fftw_execute(inverse_);
    std::copy(time_, time_ + size_, time);
}
} // namespace cabbank
