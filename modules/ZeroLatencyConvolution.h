#pragma once
// Zero-latency convolution with a response of up to 4096 (low rates) or 8192 samples (high rates):
// a direct FIR head over the first 64 or 128 samples and two partitioned convolvers behind it, the
// short one loaded from the head's length (block = head, latency = head) and the long one from eight
// heads (block = 8 heads). Each convolver's latency equals the offset it is loaded from, so the three
// parts add up to the whole response with no delay. The output is scaled by 0.2.
//
// Layout, h the response at the current rate:
//   below 68000 Hz:  head h[0..63],  short (7, 128, 32) h[64..511],   long (7, 1024, 32) h[512..4095]
//   from 68000 Hz:   head h[0..127], short (7, 256, 32) h[128..1023], long (7, 2048, 32) h[1024..8191]
//
// Threads
//   - Loading side: stage() writes the staged taps and the convolvers' staged spectra. One loading
//     thread at a time (the owner serialises its loads); a load that meets a commit in progress
//     waits for that short copy, never the other way round.
//   - Audio thread: commit() at a block start adopts the last staged response if one is complete
//     (gt::StagedCommit; it skips when nothing is staged or a load is writing); processMono() and
//     processStereo() run the convolution.
//   - While no block runs and no load runs (preparing, bulk changes): clearHistory(),
//     clearResponse(), resetEngines().
// Nothing here allocates after construction.
#include "dsp/PartitionedConvolver.h"
#include "dsp/StagedCommit.h"

#include <array>
#include <atomic>
#include <memory>

class ZeroLatencyConvolution
{
  public:
    static constexpr int kLowRateHead = 64;
    static constexpr int kHighRateHead = 128;
    static constexpr int kMaxResponseLength = 8192;  // samples a staged response must hold
    static constexpr float kLowRateLimit = 68000.0f; // below: the 64-tap layout
    static constexpr float kOutputScale = 0.2f;
    // The transform sizes of the four convolvers (short and long at each layout): the sizes whose
    // FFTW plans the build measures in advance (tools/fft_wisdom).
    static constexpr std::array<int, 4> kFftSizes{2 * kLowRateHead, 16 * kLowRateHead, 2 * kHighRateHead,
                                                  16 * kHighRateHead};

    static bool isLowRate(float sampleRate) { return sampleRate < kLowRateLimit; }
    // Samples of the response the layout uses: 4096 below 68000 Hz, else 8192.
    static int responseLengthFor(bool lowRate) { return lowRate ? 4096 : 8192; }

    ZeroLatencyConvolution();
    ~ZeroLatencyConvolution() = default;
    ZeroLatencyConvolution(const ZeroLatencyConvolution&) = delete;
    ZeroLatencyConvolution& operator=(const ZeroLatencyConvolution&) = delete;

    // Loading side. left and right hold kMaxResponseLength samples each (zero beyond what the layout
    // uses); the convolvers of the given layout take them. A response staged but not yet committed
    // is replaced.
    void stage(const float* left, const float* right, bool lowRate);

    // Audio thread. Returns true when a staged response was adopted. While held, a staged response
    // waits (the response in use plays on).
    bool commit();

    // A bulk change: holdStaged (loading side) keeps what is staged from here on waiting, while the
    // response in use plays on; restart (audio thread at a block start, or while no block runs)
    // clears the signal's history, adopts the staged response if one is complete and ends the hold.
    void holdStaged() { held_.store(true, std::memory_order_release); }
    void releaseStaged() { held_.store(false, std::memory_order_release); }
    void restart();
    void processMono(float* samples, int numSamples, bool lowRate);
    void processStereo(float* left, float* right, int numSamples, bool lowRate);

    // No block and no load running.
    void clearHistory();  // FIR rings and position
    void clearResponse(); // taps in use and staged taps; a staged response is dropped
    void resetEngines();  // the four convolvers back to empty

  private:
    template <int Taps>
    void monoWith(float* samples, int numSamples, PartitionedConvolver& shortConv,
                  PartitionedConvolver& longConv, float* ring, const float* taps);
    template <int Taps>
    void stereoWith(float* left, float* right, int numSamples, PartitionedConvolver& shortConv,
                    PartitionedConvolver& longConv, float* ringLeft, float* ringRight, const float* tapsLeft,
                    const float* tapsRight);

    // Written only between handOver_.beginWrite and publish, read only inside a commit.
    std::array<float, kHighRateHead> stagedTapsLeft_{};
    std::array<float, kHighRateHead> stagedTapsRight_{};
    bool stagedLowRate_ = true;
    gt::StagedCommit handOver_; // dsp/StagedCommit.h
    std::atomic<bool> held_{false};

    // Audio thread. Each FIR ring holds its samples twice (at p and p + taps), so the head runs over
    // one contiguous stretch; the taps are kept last first for the same reason.
    alignas(32) std::array<float, 2 * kLowRateHead> ringLowLeft_{};
    alignas(32) std::array<float, 2 * kLowRateHead> ringLowRight_{};
    alignas(32) std::array<float, 2 * kHighRateHead> ringHighLeft_{};
    alignas(32) std::array<float, 2 * kHighRateHead> ringHighRight_{};
    // Taps per layout, so a rate change never runs one layout's taps in the other's head.
    alignas(32) std::array<float, kLowRateHead> tapsLowLeft_{};
    alignas(32) std::array<float, kLowRateHead> tapsLowRight_{};
    alignas(32) std::array<float, kHighRateHead> tapsHighLeft_{};
    alignas(32) std::array<float, kHighRateHead> tapsHighRight_{};
    int firPosition_ = 0;
    bool lastBlockStereo_ = false;

    std::unique_ptr<PartitionedConvolver> lowShort_;
    std::unique_ptr<PartitionedConvolver> lowLong_;
    std::unique_ptr<PartitionedConvolver> highShort_;
    std::unique_ptr<PartitionedConvolver> highLong_;
};
