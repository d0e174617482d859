#pragma once
#include "dsp/RealFft.h"
#include "dsp/StagedCommit.h"

// Uniformly partitioned FFT convolution of one or two channels with a segment of an impulse
// response, one sample per call, with a fixed latency of B = N/2 samples: the sample given at call
// t contributes samples[offset + m] to the output of call t + B + m, for m = 0 ... P*B - 1.
//
// Two copies of the impulse spectra: a load writes the staged copy on any thread, and the audio
// thread switches it in with commitImpulse. Products of earlier input blocks with the old impulse
// still play out, so old and new responses overlap for up to P blocks, without a click.
//
// Threads: processing, commitImpulse, reset and clearBuffers belong to the audio thread (reset and
// clearBuffers also while processing is suspended, and never during a load). The staged spectra
// change hands through gt::StagedCommit: a load waits while a commit is copying them (a short,
// bounded copy) and a commit that finds a load in progress or nothing new skips, so the audio
// thread never waits and never reads half-written spectra.
class PartitionedConvolver
{
  public:
    // numPartitions P >= 1; fftSize N a power of two with N/2 a multiple of 8; ringSize R a power of
    // two greater than (P - 1)(P + 2)/2. Throws std::invalid_argument otherwise.
    PartitionedConvolver(int numPartitions, int fftSize, int ringSize);
    ~PartitionedConvolver() = default;
    PartitionedConvolver(const PartitionedConvolver&) = delete;
    PartitionedConvolver& operator=(const PartitionedConvolver&) = delete;

    static bool isValidConfiguration(int numPartitions, int fftSize, int ringSize) noexcept;

    // Back to the constructed state: counters 0, every buffer zero, the loaded impulse gone.
    void reset();
    void clearBuffers();
    // The signal's history only (counters, input and output buffers): the loaded and staged
    // impulses stay. Audio thread, or while processing is suspended.
    void clearHistory();

    // Partitions samples[offset ... offset + P*B - 1] into the staged spectra of one channel; the
    // caller's buffer must hold them. A null buffer or a negative offset loads silence.
    void loadImpulseLeft(const float* samples, int offset);
    void loadImpulseRight(const float* samples, int offset);
    // Both channels as one load, so a commit never pairs a new left with an old right.
    void loadImpulseStereo(const float* left, const float* right, int offset);

    // Audio thread: makes the last completed load the active impulse, from the next block step on.
    // Returns false (and changes nothing) when no completed load is waiting or one is in progress.
    bool commitImpulse();

    // Replace one input sample by one output sample. The mono form runs the left channel only; the
    // first stereo call after mono calls starts the right channel from silence, so it never replays
    // the stale history it had before the mono calls.
    void processSampleMono(float* sample);
    void processSampleStereo(float* left, float* right);
    void processBlockMono(float* samples, int n);
    void processBlockStereo(float* left, float* right, int n);

    // Packed half-spectrum product (see RealFft): out = a * b, bin by bin, for the engine's N.
    void multiplySpectra(const float* a, const float* b, float* out) const noexcept;

    int getNumPartitions() const noexcept { return numPartitions_; }
    int getFftSize() const noexcept { return fftSize_; }
    int getRingSize() const noexcept { return ringSize_; }
    int getBlockSize() const noexcept { return blockSize_; }
    int getLatency() const noexcept { return blockSize_; }
    // Samples of the response one engine convolves with: P*B.
    int getImpulseLength() const noexcept { return numPartitions_ * blockSize_; }

  private:
    struct Channel
    {
        float* partitions = nullptr;    // P x N: segment in the first B, zeros in the second B
        float* staged = nullptr;        // P x N spectra after the last load
        float* active = nullptr;        // P x N spectra used by processing
        float* outputRing = nullptr;    // N: overlap-add accumulator, read one sample per call
        float* spectrumRing = nullptr;  // R x N products waiting to be summed
        float* input = nullptr;         // N: B input samples then zeros; receives the inverse
        float* inputSpectrum = nullptr; // N
        float* sum = nullptr;           // N
    };

    void writeStaged(Channel& c, const float* samples, int offset);
    void blockStep(Channel& c, RealFft& fft);
    void clearChannel(Channel& c, bool keepImpulse);

    // Arguments and derived values.
    const int numPartitions_;
    const int fftSize_;
    const int ringSize_;
    const int halfSize_;
    const int blockSize_;
    const int fftMask_;
    const int ringMask_;

    AlignedFloatArray storage_; // every buffer of both channels, each N-float aligned
    Channel left_;
    Channel right_;

    RealFft leftFft_;  // audio thread, left channel (mono and stereo)
    RealFft rightFft_; // audio thread, right channel
    RealFft loadFft_;  // the loading thread

    int blockIndex_ = 0;
    int outputPosition_ = 0;
    int fillCount_ = 0;
    bool rightStale_ = false; // mono calls ran since the right channel was last processed

    gt::StagedCommit staged_; // the staged spectra's hand-over (StagedCommit.h)
};
