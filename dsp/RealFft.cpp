#include "dsp/RealFft.h"

#include "dsp/FftWisdom.h"
#include "dsp/RealFftPlans.h"

#include <fftw3.h>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>

// One forward (real to complex) and one inverse (complex to real) plan per size, made once under
// the planner lock and kept for the life of the process. FFTW's complex-output real transforms run
// several times faster than its half-complex (r2r) ones, so the layer repacks their output rather
// than use the r2r kind. Out-of-place plans made on FFTW-aligned arrays; execution on other arrays
// needs the same alignment (checked per call).
//
// Measuring plans (timing candidate algorithms) costs far more than anything else in opening an
// instance, so the build measures the convolvers' sizes in advance (tools/fft_wisdom) and the first
// plan of the process imports that wisdom: those sizes are then planned without timing anything, to
// the same plans a measurement on this machine picks. Other sizes, or wisdom FFTW rejects (another
// processor or FFTW version), are measured here as before.
struct RealFft::Plans
{
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;

    Plans() = default;
    Plans(const Plans&) = delete;
    Plans& operator=(const Plans&) = delete;
    ~Plans()
    {
        if (forward != nullptr)
            fftwf_destroy_plan(forward);
        if (inverse != nullptr)
            fftwf_destroy_plan(inverse);
    }
};

namespace
{
std::mutex& plannerMutex()
{
    static std::mutex m;
    return m;
}

struct PlanCache
{
    std::map<int, std::unique_ptr<RealFft::Plans>> bySize;
    bool wisdomImported = false;
};

const RealFft::Plans* plansFor(int n)
{
    static PlanCache cache; // guarded by plannerMutex
    std::lock_guard<std::mutex> lock(plannerMutex());
    auto& slot = cache.bySize[n];
    if (slot)
        return slot.get();

    if (!cache.wisdomImported)
    {
        cache.wisdomImported = true;
        fftwf_import_wisdom_from_string(kFftWisdom); // rejected wisdom only means measuring
    }
    auto plans = std::make_unique<RealFft::Plans>();
    if (!realfft::makePlans(n, realfft::kPlannerRigour, plans->forward, plans->inverse))
    {
        cache.bySize.erase(n);
        throw std::runtime_error("FFTW could not plan a real transform");
    }
    slot = std::move(plans);
    return slot.get();
}
} // namespace

void AlignedFloatDeleter::operator()(float* p) const noexcept
{
    fftwf_free(p);
}

AlignedFloatArray makeAlignedFloatArray(std::size_t count)
{
    const std::size_t n = std::max<std::size_t>(count, 1);
    if (n > static_cast<std::size_t>(-1) / sizeof(float))
        throw std::bad_alloc();
    auto* p = static_cast<float*>(fftwf_malloc(n * sizeof(float)));
    if (p == nullptr)
        throw std::bad_alloc();
    std::memset(p, 0, n * sizeof(float));
    return AlignedFloatArray(p);
}

bool RealFft::isValidSize(int size) noexcept
{
    return size >= 4 && size <= (1 << 20) && (size & (size - 1)) == 0;
}

RealFft::RealFft(int size) : size_(size), plans_(nullptr), work_(nullptr), bounce_(nullptr)
{
    if (!isValidSize(size))
        throw std::invalid_argument("RealFft: size must be a power of two from 4 to 2^20");
    plans_ = plansFor(size);
    work_ = makeAlignedFloatArray(static_cast<std::size_t>(size) + 2).release();
    try
    {
        bounce_ = makeAlignedFloatArray(static_cast<std::size_t>(size)).release();
    }
    catch (...)
    {
        fftwf_free(work_);
        throw;
    }
}

RealFft::~RealFft()
{
    fftwf_free(work_);
    fftwf_free(bounce_);
}

namespace
{
// FFTW's bins (re, im interleaved, kernel e^(-i...)) to the packed layout (kernel e^(+i...)): the
// same real parts and negated imaginary parts. Four bins per step; half is a multiple of 4. Bin 0's
// imaginary part (zero) lands on position half first and is then replaced by the real bin N/2.
void unpackBins(const float* __restrict bins, float* __restrict spectrum, int half) noexcept
{
#if defined(__SSE2__)
    const __m128 sign = _mm_set1_ps(-0.0f);
    for (int k = 0; k < half; k += 4)
    {
        const __m128 a = _mm_load_ps(bins + 2 * k);     // re k, im k, re k+1, im k+1
        const __m128 b = _mm_load_ps(bins + 2 * k + 4); // re k+2, im k+2, re k+3, im k+3
        _mm_storeu_ps(spectrum + k, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(spectrum + half + k, _mm_xor_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)), sign));
    }
#else
    for (int k = 0; k < half; ++k)
    {
        spectrum[k] = bins[2 * k];
        spectrum[half + k] = -bins[2 * k + 1];
    }
#endif
    spectrum[half] = bins[2 * half];
}

// The packed layout back to FFTW's interleaved bins; bins 0 and N/2 get zero imaginary parts.
void packBins(const float* __restrict spectrum, float* __restrict bins, int half) noexcept
{
#if defined(__SSE2__)
    const __m128 sign = _mm_set1_ps(-0.0f);
    for (int k = 0; k < half; k += 4)
    {
        const __m128 re = _mm_loadu_ps(spectrum + k);
        const __m128 im = _mm_xor_ps(_mm_loadu_ps(spectrum + half + k), sign);
        _mm_store_ps(bins + 2 * k, _mm_unpacklo_ps(re, im));
        _mm_store_ps(bins + 2 * k + 4, _mm_unpackhi_ps(re, im));
    }
#else
    for (int k = 0; k < half; ++k)
    {
        bins[2 * k] = spectrum[k];
        bins[2 * k + 1] = -spectrum[half + k];
    }
#endif
    bins[1] = 0.0f;
    bins[2 * half] = spectrum[half];
    bins[2 * half + 1] = 0.0f;
}

#if defined(__x86_64__)
// The same two repacks eight bins per step, for machines with AVX2 (chosen at run time).
__attribute__((target("avx2"))) void unpackBinsAvx2(const float* __restrict bins, float* __restrict spectrum,
                                                    int half) noexcept
{
    if (half % 8 != 0)
        return unpackBins(bins, spectrum, half);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    for (int k = 0; k < half; k += 8)
    {
        const __m256 a = _mm256_load_ps(bins + 2 * k);     // bins k ... k+3
        const __m256 b = _mm256_load_ps(bins + 2 * k + 8); // bins k+4 ... k+7
        // Within each 128-bit lane: re k, k+1, k+4, k+5 | re k+2, k+3, k+6, k+7; then reorder lanes.
        const __m256 re = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 im = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        const __m256 reOrdered =
            _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(re), _MM_SHUFFLE(3, 1, 2, 0)));
        const __m256 imOrdered =
            _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(im), _MM_SHUFFLE(3, 1, 2, 0)));
        _mm256_storeu_ps(spectrum + k, reOrdered);
        _mm256_storeu_ps(spectrum + half + k, _mm256_xor_ps(imOrdered, sign));
    }
    spectrum[half] = bins[2 * half];
}

__attribute__((target("avx2"))) void packBinsAvx2(const float* __restrict spectrum, float* __restrict bins,
                                                  int half) noexcept
{
    if (half % 8 != 0)
        return packBins(spectrum, bins, half);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    for (int k = 0; k < half; k += 8)
    {
        // Lanes ordered re k..k+1, k+4..k+5 | k+2..k+3, k+6..k+7 so that the in-lane unpacks give
        // bins in order.
        const __m256 re = _mm256_castpd_ps(
            _mm256_permute4x64_pd(_mm256_castps_pd(_mm256_loadu_ps(spectrum + k)), _MM_SHUFFLE(3, 1, 2, 0)));
        const __m256 im = _mm256_castpd_ps(
            _mm256_permute4x64_pd(_mm256_castps_pd(_mm256_xor_ps(_mm256_loadu_ps(spectrum + half + k), sign)),
                                  _MM_SHUFFLE(3, 1, 2, 0)));
        _mm256_store_ps(bins + 2 * k, _mm256_unpacklo_ps(re, im));
        _mm256_store_ps(bins + 2 * k + 8, _mm256_unpackhi_ps(re, im));
    }
    bins[1] = 0.0f;
    bins[2 * half] = spectrum[half];
    bins[2 * half + 1] = 0.0f;
}

// Read once; an object used before this initialiser ran simply takes the SSE path.
const bool kHaveAvx2 = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

inline bool planAligned(const float* p) noexcept
{
    // The plans were made on fftwf_malloc arrays, whose alignment FFTW reports as 0.
    return fftwf_alignment_of(const_cast<float*>(p)) == 0;
}
} // namespace

void RealFft::forward(float* spectrum, const float* signal) noexcept
{
    const int n = size_;
    const int half = n / 2;

    float* in = const_cast<float*>(signal); // the plan preserves its input
    if (!planAligned(signal))
    {
        std::memcpy(bounce_, signal, sizeof(float) * static_cast<std::size_t>(n));
        in = bounce_;
    }
    fftwf_execute_dft_r2c(plans_->forward, in, reinterpret_cast<fftwf_complex*>(work_));

#if defined(__x86_64__)
    if (kHaveAvx2)
    {
        unpackBinsAvx2(work_, spectrum, half);
        return;
    }
#endif
    unpackBins(work_, spectrum, half);
}

void RealFft::inverse(const float* spectrum, float* signal) noexcept
{
    const int n = size_;
    const int half = n / 2;

    // Back to FFTW's interleaved bins in our own buffer: the inverse plan consumes its input.
    float* bins = work_;
#if defined(__x86_64__)
    if (kHaveAvx2)
        packBinsAvx2(spectrum, bins, half);
    else
        packBins(spectrum, bins, half);
#else
    packBins(spectrum, bins, half);
#endif

    auto* in = reinterpret_cast<fftwf_complex*>(bins);
    if (planAligned(signal))
    {
        fftwf_execute_dft_c2r(plans_->inverse, in, signal);
    }
    else
    {
        fftwf_execute_dft_c2r(plans_->inverse, in, bounce_);
        std::memcpy(signal, bounce_, sizeof(float) * static_cast<std::size_t>(n));
    }
}
