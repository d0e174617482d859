#pragma once
// How RealFft plans one size: an out-of-place real-to-complex forward plan that keeps its input and
// a complex-to-real inverse plan that may consume it, both on FFTW-aligned arrays. Shared with the
// build-time generator of the FFTW wisdom (tools/fft_wisdom), so that the wisdom it measures answers
// exactly the problems RealFft asks for. Caller holds whatever serialises FFTW's planner.
#include <fftw3.h>

#include <cstddef>

namespace realfft
{
// The planner rigour RealFft asks for; the embedded wisdom is measured with the same.
inline constexpr unsigned kPlannerRigour = FFTW_MEASURE;

// Plans size n with the given rigour (plus FFTW_WISDOM_ONLY, say). Returns false, with both plans
// null, when FFTW gives no plan (or no memory for the arrays).
inline bool makePlans(int n, unsigned rigour, fftwf_plan& forward, fftwf_plan& inverse) noexcept
{
    forward = nullptr;
    inverse = nullptr;
    auto* real = static_cast<float*>(fftwf_malloc(sizeof(float) * static_cast<std::size_t>(n)));
    auto* bins = static_cast<fftwf_complex*>(
        fftwf_malloc(sizeof(fftwf_complex) * static_cast<std::size_t>(n / 2 + 1)));
    if (real != nullptr && bins != nullptr)
    {
        // A measuring planner overwrites the arrays while it times candidates: they are our own.
        forward = fftwf_plan_dft_r2c_1d(n, real, bins, rigour | FFTW_PRESERVE_INPUT);
        inverse = fftwf_plan_dft_c2r_1d(n, bins, real, rigour | FFTW_DESTROY_INPUT);
    }
    fftwf_free(real);
    fftwf_free(bins);
    if (forward != nullptr && inverse != nullptr)
        return true;
    if (forward != nullptr)
        fftwf_destroy_plan(forward);
    if (inverse != nullptr)
        fftwf_destroy_plan(inverse);
    forward = nullptr;
    inverse = nullptr;
    return false;
}
} // namespace realfft
