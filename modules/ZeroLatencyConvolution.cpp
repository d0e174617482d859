#include "modules/ZeroLatencyConvolution.h"

#include <algorithm>

namespace
{
// Dot product of Taps floats in eight independent lanes, which the compiler can vectorise.
template <int Taps> inline float dot(const float* a, const float* b)
{
    static_assert(Taps % 8 == 0);
    float acc[8] = {};
    for (int j = 0; j < Taps; j += 8)
        for (int l = 0; l < 8; ++l)
            acc[l] += a[j + l] * b[j + l];
    return ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
}

// Copies the first Taps samples of a response into a head's taps, last tap first.
template <int Taps> void reverseTaps(const float* response, float* taps)
{
    for (int k = 0; k < Taps; ++k)
        taps[Taps - 1 - k] = response[k];
}
} // namespace

ZeroLatencyConvolution::ZeroLatencyConvolution()
    : lowShort_(std::make_unique<PartitionedConvolver>(7, kFftSizes[0], 32)),
      lowLong_(std::make_unique<PartitionedConvolver>(7, kFftSizes[1], 32)),
      highShort_(std::make_unique<PartitionedConvolver>(7, kFftSizes[2], 32)),
      highLong_(std::make_unique<PartitionedConvolver>(7, kFftSizes[3], 32))
{
}

void ZeroLatencyConvolution::stage(const float* left, const float* right, bool lowRate)
{
    // Claim the staging area. A commit in progress is a short copy, so the loader waits it out here,
    // never the audio thread.
    handOver_.beginWrite();
    std::copy_n(left, kHighRateHead, stagedTapsLeft_.begin());
    std::copy_n(right, kHighRateHead, stagedTapsRight_.begin());
    const int head = lowRate ? kLowRateHead : kHighRateHead;
    PartitionedConvolver& shortConv = lowRate ? *lowShort_ : *highShort_;
    PartitionedConvolver& longConv = lowRate ? *lowLong_ : *highLong_;
    shortConv.loadImpulseStereo(left, right, head);
    longConv.loadImpulseStereo(left, right, 8 * head);
    stagedLowRate_ = lowRate;
    handOver_.publish();
}

bool ZeroLatencyConvolution::commit()
{
    if (held_.load(std::memory_order_acquire))
        return false;
    if (!handOver_.tryBeginCommit())
        return false; // nothing staged, or a load is writing it: keep the current response this block
    if (stagedLowRate_)
    {
        reverseTaps<kLowRateHead>(stagedTapsLeft_.data(), tapsLowLeft_.data());
        reverseTaps<kLowRateHead>(stagedTapsRight_.data(), tapsLowRight_.data());
        lowShort_->commitImpulse();
        lowLong_->commitImpulse();
    }
    else
    {
        reverseTaps<kHighRateHead>(stagedTapsLeft_.data(), tapsHighLeft_.data());
        reverseTaps<kHighRateHead>(stagedTapsRight_.data(), tapsHighRight_.data());
        highShort_->commitImpulse();
        highLong_->commitImpulse();
    }
    handOver_.endCommit();
    return true;
}

void ZeroLatencyConvolution::clearHistory()
{
    firPosition_ = 0;
    ringLowLeft_.fill(0.0f);
    ringLowRight_.fill(0.0f);
    ringHighLeft_.fill(0.0f);
    ringHighRight_.fill(0.0f);
    lastBlockStereo_ = false;
}

void ZeroLatencyConvolution::restart()
{
    clearHistory();
    for (auto* c : {lowShort_.get(), lowLong_.get(), highShort_.get(), highLong_.get()})
        c->clearHistory();
    held_.store(false, std::memory_order_release);
    commit();
}

void ZeroLatencyConvolution::clearResponse()
{
    tapsLowLeft_.fill(0.0f);
    tapsLowRight_.fill(0.0f);
    tapsHighLeft_.fill(0.0f);
    tapsHighRight_.fill(0.0f);
    stagedTapsLeft_.fill(0.0f);
    stagedTapsRight_.fill(0.0f);
    handOver_.reset();
    held_.store(false, std::memory_order_release);
}

void ZeroLatencyConvolution::resetEngines()
{
    for (auto* c : {lowShort_.get(), lowLong_.get(), highShort_.get(), highLong_.get()})
        c->reset();
}

void ZeroLatencyConvolution::processMono(float* samples, int numSamples, bool lowRate)
{
    if (lowRate)
        monoWith<kLowRateHead>(samples, numSamples, *lowShort_, *lowLong_, ringLowLeft_.data(),
                               tapsLowLeft_.data());
    else
        monoWith<kHighRateHead>(samples, numSamples, *highShort_, *highLong_, ringHighLeft_.data(),
                                tapsHighLeft_.data());
    lastBlockStereo_ = false;
}

void ZeroLatencyConvolution::processStereo(float* left, float* right, int numSamples, bool lowRate)
{
    if (!lastBlockStereo_)
    {
        // Mono blocks fed only the left channel; the right one starts from silence, not from the
        // samples it held when the last stereo block ended.
        ringLowRight_.fill(0.0f);
        ringHighRight_.fill(0.0f);
        lastBlockStereo_ = true;
    }
    if (lowRate)
        stereoWith<kLowRateHead>(left, right, numSamples, *lowShort_, *lowLong_, ringLowLeft_.data(),
                                 ringLowRight_.data(), tapsLowLeft_.data(), tapsLowRight_.data());
    else
        stereoWith<kHighRateHead>(left, right, numSamples, *highShort_, *highLong_, ringHighLeft_.data(),
                                  ringHighRight_.data(), tapsHighLeft_.data(), tapsHighRight_.data());
}

template <int Taps>
void ZeroLatencyConvolution::monoWith(float* samples, int numSamples, PartitionedConvolver& shortConv,
                                      PartitionedConvolver& longConv, float* ring, const float* taps)
{
    constexpr int mask = Taps - 1;
    int position = firPosition_;
    for (int i = 0; i < numSamples; ++i)
    {
        const int p = position & mask;
        const float x = samples[i];
        ring[p] = x;
        ring[p + Taps] = x;
        float y1 = x;
        shortConv.processSampleMono(&y1);
        float y2 = x;
        longConv.processSampleMono(&y2);
        // ring[p + 1 + j] is the input Taps - 1 - j samples ago, taps[j] its weight.
        const float fir = dot<Taps>(taps, ring + p + 1);
        position = p + 1;
        samples[i] = (y1 + y2 + fir) * kOutputScale;
    }
    firPosition_ = position;
}

template <int Taps>
void ZeroLatencyConvolution::stereoWith(float* left, float* right, int numSamples,
                                        PartitionedConvolver& shortConv, PartitionedConvolver& longConv,
                                        float* ringLeft, float* ringRight, const float* tapsLeft,
                                        const float* tapsRight)
{
    constexpr int mask = Taps - 1;
    int position = firPosition_;
    for (int i = 0; i < numSamples; ++i)
    {
        const int p = position & mask;
        const float xl = left[i];
        const float xr = right[i];
        ringLeft[p] = xl;
        ringLeft[p + Taps] = xl;
        ringRight[p] = xr;
        ringRight[p + Taps] = xr;
        float y1l = xl, y1r = xr;
        shortConv.processSampleStereo(&y1l, &y1r);
        float y2l = xl, y2r = xr;
        longConv.processSampleStereo(&y2l, &y2r);
        const float firL = dot<Taps>(tapsLeft, ringLeft + p + 1);
        const float firR = dot<Taps>(tapsRight, ringRight + p + 1);
        position = p + 1;
        left[i] = (y1l + y2l + firL) * kOutputScale;
        right[i] = (y1r + y2r + firR) * kOutputScale;
    }
    firPosition_ = position;
}
