#include "dsp/PartitionedConvolver.h"
#include "dsp/RealFft.h"
#include "support/alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

namespace
{
// Sizes the convolver engines use, plus the smallest one it accepts.
const int kSizes[] = {16, 128, 256, 1024, 2048};

AlignedFloatArray randomSignal(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    AlignedFloatArray x = makeAlignedFloatArray(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        x[i] = d(rng);
    return x;
}

// Direct DFT in double with the kernel e^(+2 pi i k n / N), as complex bins 0 ... N/2.
std::vector<std::complex<double>> directDft(const float* x, int n)
{
    std::vector<std::complex<double>> bins(static_cast<std::size_t>(n / 2 + 1));
    for (int k = 0; k <= n / 2; ++k)
    {
        std::complex<double> s = 0.0;
        for (int t = 0; t < n; ++t)
        {
            const double phase =
                2.0 * std::numbers::pi * static_cast<double>((static_cast<long long>(k) * t) % n) / n;
            s += static_cast<double>(x[t]) * std::complex<double>(std::cos(phase), std::sin(phase));
        }
        bins[static_cast<std::size_t>(k)] = s;
    }
    return bins;
}

// Packed layout: Re(0 ... N/2) at 0 ... N/2, Im(1 ... N/2 - 1) at N/2 + 1 ... N - 1.
std::complex<double> packedBin(const float* spectrum, int n, int k)
{
    const int half = n / 2;
    if (k == 0 || k == half)
        return {spectrum[k], 0.0};
    return {spectrum[k], spectrum[half + k]};
}
} // namespace

TEST(RealFftTest, ForwardMatchesDirectTransformInPackedLayout)
{
    for (int n : kSizes)
    {
        SCOPED_TRACE(n);
        RealFft fft(n);
        AlignedFloatArray x = randomSignal(n, 7u + static_cast<unsigned>(n));
        AlignedFloatArray spectrum = makeAlignedFloatArray(static_cast<std::size_t>(n));
        fft.forward(spectrum.get(), x.get());
        const auto expected = directDft(x.get(), n);
        const double tolerance = 2e-6 * n;
        for (int k = 0; k <= n / 2; ++k)
        {
            const auto got = packedBin(spectrum.get(), n, k);
            ASSERT_NEAR(got.real(), expected[static_cast<std::size_t>(k)].real(), tolerance) << "bin " << k;
            ASSERT_NEAR(got.imag(), expected[static_cast<std::size_t>(k)].imag(), tolerance) << "bin " << k;
        }
    }
}

TEST(RealFftTest, InverseOfForwardRestoresInputTimesSize)
{
    for (int n : kSizes)
    {
        SCOPED_TRACE(n);
        RealFft fft(n);
        AlignedFloatArray x = randomSignal(n, 11u + static_cast<unsigned>(n));
        AlignedFloatArray spectrum = makeAlignedFloatArray(static_cast<std::size_t>(n));
        AlignedFloatArray y = makeAlignedFloatArray(static_cast<std::size_t>(n));
        fft.forward(spectrum.get(), x.get());
        std::vector<float> spectrumBefore(spectrum.get(), spectrum.get() + n);
        fft.inverse(spectrum.get(), y.get());
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(y[i] / n, x[i], 2e-6f) << i;
        // The inverse leaves its spectrum argument as it was.
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(spectrum[i], spectrumBefore[static_cast<std::size_t>(i)]);
    }
}

TEST(RealFftTest, ProductOfSpectraIsTransformOfCircularConvolution)
{
    for (int n : kSizes)
    {
        SCOPED_TRACE(n);
        PartitionedConvolver engine(1, n, 1); // for its spectrum product
        RealFft fft(n);
        AlignedFloatArray a = randomSignal(n, 21u + static_cast<unsigned>(n));
        AlignedFloatArray b = randomSignal(n, 22u + static_cast<unsigned>(n));
        AlignedFloatArray sa = makeAlignedFloatArray(static_cast<std::size_t>(n));
        AlignedFloatArray sb = makeAlignedFloatArray(static_cast<std::size_t>(n));
        AlignedFloatArray product = makeAlignedFloatArray(static_cast<std::size_t>(n));
        AlignedFloatArray back = makeAlignedFloatArray(static_cast<std::size_t>(n));
        fft.forward(sa.get(), a.get());
        fft.forward(sb.get(), b.get());
        engine.multiplySpectra(sa.get(), sb.get(), product.get());

        std::vector<double> circular(static_cast<std::size_t>(n), 0.0);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                circular[static_cast<std::size_t>((i + j) % n)] += static_cast<double>(a[i]) * b[j];
        std::vector<float> circularF(circular.begin(), circular.end());
        const auto expected = directDft(circularF.data(), n);
        const double binTolerance = 1e-5 * n * std::sqrt(static_cast<double>(n));
        for (int k = 0; k <= n / 2; ++k)
        {
            const auto got = packedBin(product.get(), n, k);
            ASSERT_NEAR(got.real(), expected[static_cast<std::size_t>(k)].real(), binTolerance)
                << "bin " << k;
            ASSERT_NEAR(got.imag(), expected[static_cast<std::size_t>(k)].imag(), binTolerance)
                << "bin " << k;
        }
        fft.inverse(product.get(), back.get());
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(back[i] / n, circular[static_cast<std::size_t>(i)],
                        2e-5 * std::sqrt(static_cast<double>(n)))
                << i;
    }
}

TEST(RealFftTest, UnalignedAndAliasedArraysGiveTheSameResult)
{
    const int n = 256;
    RealFft fft(n);
    AlignedFloatArray x = randomSignal(n, 5u);
    AlignedFloatArray reference = makeAlignedFloatArray(n);
    AlignedFloatArray referenceBack = makeAlignedFloatArray(n);
    fft.forward(reference.get(), x.get());
    fft.inverse(reference.get(), referenceBack.get());

    // One float off FFTW's alignment, for the signal and for the spectrum.
    std::vector<float> bufferA(n + 1), bufferB(n + 1), bufferC(n + 1);
    float* oddSignal = bufferA.data() + 1;
    float* oddSpectrum = bufferB.data() + 1;
    float* oddBack = bufferC.data() + 1;
    std::copy(x.get(), x.get() + n, oddSignal);
    fft.forward(oddSpectrum, oddSignal);
    fft.inverse(oddSpectrum, oddBack);
    for (int i = 0; i < n; ++i)
    {
        ASSERT_EQ(oddSpectrum[i], reference[i]) << i;
        ASSERT_EQ(oddBack[i], referenceBack[i]) << i;
    }

    // In place: spectrum and signal the same array.
    AlignedFloatArray inPlace = makeAlignedFloatArray(n);
    std::copy(x.get(), x.get() + n, inPlace.get());
    fft.forward(inPlace.get(), inPlace.get());
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(inPlace[i], reference[i]) << i;
}

TEST(RealFftTest, TransformsDoNotAllocate)
{
    const int n = 2048;
    RealFft fft(n);
    AlignedFloatArray x = randomSignal(n, 3u);
    AlignedFloatArray s = makeAlignedFloatArray(n);
    gt::test::AllocationCounter counter;
    for (int i = 0; i < 10; ++i)
    {
        fft.forward(s.get(), x.get());
        fft.inverse(s.get(), x.get());
    }
    EXPECT_EQ(counter.count(), 0u);
}

TEST(RealFftTest, RefusesSizesThatAreNotPowersOfTwo)
{
    for (int n : {0, 2, 3, 100, 1000, -64, 1 << 21})
    {
        SCOPED_TRACE(n);
        EXPECT_THROW(RealFft{n}, std::invalid_argument);
    }
}
