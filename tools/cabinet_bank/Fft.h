#pragma once
#include <complex>
#include <vector>

#include <fftw3.h>

namespace cabbank
{
// A real FFT of one fixed length (FFTW, double precision, unnormalised both ways). Plans are made
// with FFTW_ESTIMATE, which chooses them without timing, so the results repeat run to run.
// Single-thread object: FFTW's planner is not thread-safe.
class RealFft
{
  public:
    explicit RealFft(int size);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    int size() const { return size_; }
    int bins() const { return size_ / 2 + 1; }
    // time (size values) -> spectrum (bins values)
    void forward(const double* time, std::complex<double>* spectrum);
    // spectrum (bins values) -> time (size values), not divided by size
    void inverse(const std::complex<double>* spectrum, double* time);

  private:
    int size_;
    double* time_;
    fftw_complex* freq_;
    fftw_plan forward_;
    fftw_plan inverse_;
};
} // namespace cabbank
