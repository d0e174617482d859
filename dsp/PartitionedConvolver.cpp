/*
 * Implements the convolver declared in PartitionedConvolver.h. The constructor checks the sizes
 * and carves every buffer of both channels out of one aligned allocation. Loads turn time-domain
 * segments into staged spectra with the loading thread's own FFT, and commitImpulse copies those
 * spectra into the active ones. Each processing call stores one input sample and reads one output
 * sample from the overlap-add ring. Once B samples are held, blockStep transforms them, multiplies
 * the block by every partition spectrum into a ring of pending products, sums the P products due
 * now, then inverse-transforms and overlap-adds the result. blockIndex_, outputPosition_ and
 * fillCount_ are shared by both channels, so mono and stereo calls advance one time line.
 */
#include "dsp/PartitionedConvolver.h"

#include <cstring>
#include <stdexcept>

namespace
{
bool isPowerOfTwo(int x) noexcept
{
    return x > 0 && (x & (x - 1)) == 0;
}

// Checked once, before any member that depends on the sizes is built.
int checkedPartitions(int numPartitions, int fftSize, int ringSize)
{
    // Called in the initialiser of numPartitions_, the first data member, so an invalid set throws
    // before the masks, FFT objects or storage are built.
    if (!PartitionedConvolver::isValidConfiguration(numPartitions, fftSize, ringSize))
        throw std::invalid_argument("PartitionedConvolver: needs P >= 1, N a power of two with N/2 a "
                                    "multiple of 8, R a power of two above (P - 1)(P + 2)/2");
    return numPartitions;
}

void zero(float* p, int n) noexcept
{
    std::memset(p, 0, sizeof(float) * static_cast<std::size_t>(n));
}
} // namespace

bool PartitionedConvolver::isValidConfiguration(int numPartitions, int fftSize, int ringSize) noexcept
{
    if (numPartitions < 1 || numPartitions > 4096)
        return false;
    // N/2 a multiple of 8 lets multiplySpectra run 8 bins per step with no remainder; RealFft
    // alone would accept sizes from 4.
    if (!RealFft::isValidSize(fftSize) || (fftSize / 2) % 8 != 0)
        return false;
    // Slots in use span (P - 1)(P + 2)/2 + 1 consecutive indices.
    const long long span = static_cast<long long>(numPartitions - 1) * (numPartitions + 2) / 2;
    // Example: P = 4 gives span 3 * 6 / 2 = 9, so R must be a power of two above 9, such as 16; P
    // = 1 gives span 0, so any power of two passes.
    return isPowerOfTwo(ringSize) && ringSize > span;
}

PartitionedConvolver::PartitionedConvolver(int numPartitions, int fftSize, int ringSize)
    : numPartitions_(checkedPartitions(numPartitions, fftSize, ringSize)), fftSize_(fftSize),
      ringSize_(ringSize), halfSize_(fftSize / 2), blockSize_(fftSize / 2), fftMask_(fftSize - 1),
      ringMask_(ringSize - 1), leftFft_(fftSize), rightFft_(fftSize), loadFft_(fftSize)
{
    const std::size_t n = static_cast<std::size_t>(fftSize_);
    const std::size_t p = static_cast<std::size_t>(numPartitions_);
    const std::size_t r = static_cast<std::size_t>(ringSize_);
    // Example: P = 4, N = 256, R = 16 gives 3072 + 4096 + 1024 = 8192 floats per channel, 16384 in
    // all.
    const std::size_t perChannel = 3 * p * n + r * n + 4 * n;
    storage_ = makeAlignedFloatArray(2 * perChannel);

    // Every buffer starts on a multiple of N floats (N >= 16), so each keeps FFTW's alignment.
    float* cursor = storage_.get();
    // Hands out consecutive regions of storage_ in the order below; perChannel must equal the sum
    // of one channel's takes.
    auto take = [&cursor](std::size_t count)
    {
        float* q = cursor;
        cursor += count;
        return q;
    };
    for (Channel* c : {&left_, &right_})
    {
        c->partitions = take(p * n);
        c->staged = take(p * n);
        c->active = take(p * n);
        c->spectrumRing = take(r * n);
        c->outputRing = take(n);
        c->input = take(n);
        c->inputSpectrum = take(n);
        c->sum = take(n);
    }
    reset();
}

void PartitionedConvolver::reset()
{
    blockIndex_ = 0;
    outputPosition_ = 0;
    fillCount_ = 0;
    clearBuffers();
}

void PartitionedConvolver::clearBuffers()
{
    clearChannel(left_, false);
    clearChannel(right_, false);
    rightStale_ = false;
    staged_.reset();
}

void PartitionedConvolver::clearHistory()
{
    blockIndex_ = 0;
    outputPosition_ = 0;
    fillCount_ = 0;
    clearChannel(left_, true);
    clearChannel(right_, true);
    rightStale_ = false;
}

// keepImpulse false also zeroes partitions, whose second half must stay zero as writeStaged's
// padding; the history buffers are zeroed in both cases.
void PartitionedConvolver::clearChannel(Channel& c, bool keepImpulse)
{
    const int n = fftSize_;
    if (!keepImpulse)
    {
        zero(c.partitions, numPartitions_ * n);
        zero(c.staged, numPartitions_ * n);
        zero(c.active, numPartitions_ * n);
    }
    zero(c.spectrumRing, ringSize_ * n);
    zero(c.outputRing, n);
    zero(c.input, n);
    zero(c.inputSpectrum, n);
    zero(c.sum, n);
}

void PartitionedConvolver::loadImpulseLeft(const float* samples, int offset)
{
    // beginWrite and publish bracket the load, so commitImpulse copies only a completed set.
    staged_.beginWrite();
    writeStaged(left_, samples, offset);
    staged_.publish();
}

void PartitionedConvolver::loadImpulseRight(const float* samples, int offset)
{
    staged_.beginWrite();
    writeStaged(right_, samples, offset);
    staged_.publish();
}

void PartitionedConvolver::loadImpulseStereo(const float* left, const float* right, int offset)
{
    staged_.beginWrite();
    writeStaged(left_, left, offset);
    writeStaged(right_, right, offset);
    staged_.publish();
}

void PartitionedConvolver::writeStaged(Channel& c, const float* samples, int offset)
{
    const int n = fftSize_;
    const int b = blockSize_;
    // A silent load still transforms zeroed partitions, so the staged spectra become zero rather
    // than keeping the previous impulse.
    const bool silent = samples == nullptr || offset < 0;
    for (int i = 0; i < numPartitions_; ++i)
    {
        // Partition i takes samples offset + i*B through offset + i*B + B - 1; it is transformed
        // with loadFft_, whose own work and bounce buffers keep the load apart from the audio
        // thread's transforms.
        float* part = c.partitions + static_cast<std::size_t>(i) * n;
        if (silent)
            zero(part, b);
        else
            std::memcpy(part, samples + offset + static_cast<std::ptrdiff_t>(i) * b,
                        sizeof(float) * static_cast<std::size_t>(b));
        // part[b ... n - 1] stays zero from construction.
        loadFft_.forward(c.staged + static_cast<std::size_t>(i) * n, part);
    }
}

bool PartitionedConvolver::commitImpulse()
{
    if (!staged_.tryBeginCommit())
        return false;
    // Both channels are copied even after a one-channel load, so the other channel's active
    // spectra become its latest staged load.
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(numPartitions_) * fftSize_;
    std::memcpy(left_.active, left_.staged, bytes);
    std::memcpy(right_.active, right_.staged, bytes);
    staged_.endCommit();
    return true;
}

void PartitionedConvolver::multiplySpectra(const float* a, const float* b, float* out) const noexcept
{
    // Packed layout: real parts of bins 0 through N/2 - 1 in the first half, imaginary parts in
    // the second, with position half holding the real bin N/2.
    const int half = halfSize_;
    const float* ai = a + half;
    const float* bi = b + half;
    float* oi = out + half;
    // Bin 0's "imaginary" slot holds the real bin N/2; the loop gets both wrong and they are
    // rewritten below. Keeping k = 0 inside the loop lets it run 8 bins per step without a branch.
    for (int k = 0; k < half; k += 8)
    {
        for (int u = 0; u < 8; ++u)
        {
            const float ar = a[k + u], aim = ai[k + u];
            const float br = b[k + u], bim = bi[k + u];
            out[k + u] = ar * br - aim * bim;
            oi[k + u] = aim * br + ar * bim;
        }
    }
    // Bins 0 and N/2 are real, so their products are plain real products.
    out[0] = a[0] * b[0];
    out[half] = a[half] * b[half];
}

void PartitionedConvolver::blockStep(Channel& c, RealFft& fft)
{
    const int n = fftSize_;
    const std::size_t sn = static_cast<std::size_t>(n);

    fft.forward(c.inputSpectrum, c.input);

    // Partition k's product with this block is read k blocks later as term j = k:
    // (b + k) + k(k + 1)/2 = b + k(k + 3)/2.
    for (int k = 0; k < numPartitions_; ++k)
    {
        // Example with P = 3 at block b: partition 2 goes to slot b + 5 and is read at block b + 2
        // as term 2, from slot (b + 2) + 3.
        const int slot = (blockIndex_ + k * (k + 3) / 2) & ringMask_;
        multiplySpectra(c.inputSpectrum, c.active + static_cast<std::size_t>(k) * sn,
                        c.spectrumRing + static_cast<std::size_t>(slot) * sn);
    }

    float* sum = c.sum;
    // Term 0 is partition 0's product with this very block, written just above at offset 0.
    std::memcpy(sum, c.spectrumRing + static_cast<std::size_t>(blockIndex_ & ringMask_) * sn,
                sizeof(float) * sn);
    for (int j = 1; j < numPartitions_; ++j)
    {
        const float* slot =
            c.spectrumRing + static_cast<std::size_t>((blockIndex_ + j * (j + 1) / 2) & ringMask_) * sn;
        for (int i = 0; i < n; ++i)
            sum[i] += slot[i];
    }

    float* y = c.input;
    fft.inverse(sum, y);
    // FFTW's inverse is unnormalised, so a forward then inverse pass scales by N; N is a multiple
    // of 16, so the loop by 4 ends exactly.
    const float scale = static_cast<float>(1.0 / n);
    for (int i = 0; i < n; i += 4)
    {
        y[i] *= scale;
        y[i + 1] *= scale;
        y[i + 2] *= scale;
        y[i + 3] *= scale;
    }

    // The B positions read out since the previous block become the tail's free room, then the
    // whole block response is added from the current read position on.
    float* ring = c.outputRing;
    const int b = blockSize_;
    for (int i = 1; i <= b; ++i)
        ring[(outputPosition_ - i) & fftMask_] = 0.0f;
    for (int i = 0; i < n; ++i)
        ring[(outputPosition_ + i) & fftMask_] += y[i];

    // input doubles as the inverse output, so it is cleared to restore the zero second half the
    // next forward transform needs as padding.
    zero(y, n);
}

void PartitionedConvolver::processSampleMono(float* sample)
{
    rightStale_ = true;
    // The wrap is checked before the read rather than after the increment, so outputPosition_ may
    // rest at N between calls.
    if (outputPosition_ > fftMask_)
        outputPosition_ = 0;
    // The step runs on the call after B samples are stored, before this sample is stored. With B =
    // 4 after reset: calls 0 to 3 fill input, and call 4 runs the step and adds y at position 4,
    // so it reads the first response sample for call 0's input.
    if (fillCount_ > blockSize_ - 1)
    {
        // Masking keeps blockIndex_ bounded; because R is a power of two, every slot index modulo
        // R stays the same.
        blockIndex_ &= ringMask_;
        blockStep(left_, leftFft_);
        ++blockIndex_;
        fillCount_ = 0;
    }
    left_.input[fillCount_] = *sample;
    ++fillCount_;
    *sample = left_.outputRing[outputPosition_];
    ++outputPosition_;
}

void PartitionedConvolver::processSampleStereo(float* left, float* right)
{
    if (rightStale_)
    {
        // Mono calls moved the shared time line on without the right channel: drop its history
        // (input, products, tail) so it starts from silence, keeping the loaded impulse.
        clearChannel(right_, true);
        rightStale_ = false;
    }
    if (outputPosition_ > fftMask_)
        outputPosition_ = 0;
    if (fillCount_ > blockSize_ - 1)
    {
        blockIndex_ &= ringMask_;
        blockStep(left_, leftFft_);
        // Both steps use the same blockIndex_ before the shared increment, each with its own FFT
        // object.
        blockStep(right_, rightFft_);
        ++blockIndex_;
        fillCount_ = 0;
    }
    left_.input[fillCount_] = *left;
    right_.input[fillCount_] = *right;
    ++fillCount_;
    *left = left_.outputRing[outputPosition_];
    *right = right_.outputRing[outputPosition_];
    ++outputPosition_;
}

void PartitionedConvolver::processBlockMono(float* samples, int n)
{
    // n = 0 does nothing; the block forms give the same output as repeated sample calls because
    // each step is driven per sample.
    for (int i = 0; i < n; ++i)
        processSampleMono(samples + i);
}

void PartitionedConvolver::processBlockStereo(float* left, float* right, int n)
{
    for (int i = 0; i < n; ++i)
        processSampleStereo(left + i, right + i);
}
