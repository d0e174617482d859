#pragma once
// Runs an amplifier stage's chain of elements over chunks of oversampled sub-samples.
//
// A stage describes its chain once, as `template <class Run> void chain(Run& run)` calling, in order,
//     run(element)        the element, once per sub-sample
//     run.scale(g)        multiply by g
//     run.fork()          copy the signal into a second path
//     run.branch(element) the element on the second path
//     run.join()          add the second path back into the first
// and the runners below play it on one input sample (the channel settle) or on a block.
//
// A block goes chunk by chunk: the input at every F-th sub-sample (times F, zeros between), then the
// interpolation filter, the chain and the decimation filter as steps over the chunk, then every F-th
// output. The steps are skewed: at time t step k works on sub-sample t - k, which step k - 1
// finished at time t - 1. The steps of one time are independent of each other, so the processor
// overlaps the elements' recursions instead of waiting for each in turn along the chain. Every
// element still sees its own sub-samples one by one and in order: the output is the same, bit for
// bit, as running the whole chain once per sub-sample. The elements' block forms are not used:
// each runs one element's recursion alone, which measured slower than the skewed chain (JCM900
// drive at 8x: about 11x realtime against 13 to 15x).
//
// Real time: the chunk buffers are fixed members of the stage; nothing allocates.
//
// Readiness below is the bookkeeping both amplifier stages keep before they play (tables lent,
// updated since initialise); playBlock and playSample pass silence until it holds.
#include "dsp/OversamplingFilters.h"

#include <algorithm>
#include <atomic>

namespace stagewise
{
// Sub-samples per chunk, whatever the factor: 32 input samples at 8x, 256 at 1x.
inline constexpr int kSubSamples = 256;

// The per-sample calls name the element's own type, so they bind without a virtual call.
template <bool Stereo, class E> inline void sample(E& e, double* l, double* r)
{
    if constexpr (Stereo)
        e.E::processSampleStereo(l, r);
    else
        e.E::processSampleMono(l);
}

// The chunk buffers: the signal and the second path of a fork, per channel (mono uses the left).
struct Buffers
{
    alignas(64) double l[kSubSamples];
    alignas(64) double r[kSubSamples];
    alignas(64) double forkL[kSubSamples];
    alignas(64) double forkR[kSubSamples];
};

// One sub-sample through a chain.
template <bool Stereo> struct OneSample
{
    double& l;
    double& r;
    double forkL = 0.0, forkR = 0.0;

    template <class E> void operator()(E& e) { sample<Stereo>(e, &l, &r); }
    void scale(double g)
    {
        l *= g;
        if constexpr (Stereo)
            r *= g;
    }
    void fork()
    {
        forkL = l;
        forkR = r;
    }
    template <class E> void branch(E& e) { sample<Stereo>(e, &forkL, &forkR); }
    void join()
    {
        l += forkL;
        if constexpr (Stereo)
            r += forkR;
    }
};

// Time t of the skewed schedule over n sub-samples: step k works on sub-sample t - k; with Checked,
// a step whose sub-sample lies outside 0..n-1 (the start and end of the chunk) does nothing.
template <bool Stereo, bool Checked> struct Skewed
{
    Buffers& b;
    int t;
    int n;
    int k = 0; // the next step

    // The sub-sample of the next step, or -1 when it has none at this time.
    int next()
    {
        const int i = t - k++;
        if constexpr (Checked)
            return i >= 0 && i < n ? i : -1;
        return i;
    }
    template <class E> void operator()(E& e)
    {
        if (const int i = next(); i >= 0)
            sample<Stereo>(e, &b.l[i], &b.r[i]);
    }
    void scale(double g)
    {
        if (const int i = next(); i >= 0)
        {
            b.l[i] *= g;
            if constexpr (Stereo)
                b.r[i] *= g;
        }
    }
    void fork()
    {
        if (const int i = next(); i >= 0)
        {
            b.forkL[i] = b.l[i];
            if constexpr (Stereo)
                b.forkR[i] = b.r[i];
        }
    }
    template <class E> void branch(E& e)
    {
        if (const int i = next(); i >= 0)
            sample<Stereo>(e, &b.forkL[i], &b.forkR[i]);
    }
    void join()
    {
        if (const int i = next(); i >= 0)
        {
            b.l[i] += b.forkL[i];
            if constexpr (Stereo)
                b.r[i] += b.forkR[i];
        }
    }
};

// Counts a chain's steps.
struct CountSteps
{
    int k = 0;
    template <class E> void operator()(E&) { ++k; }
    void scale(double) { ++k; }
    void fork() { ++k; }
    template <class E> void branch(E&) { ++k; }
    void join() { ++k; }
};

// The interpolation and decimation filters as chain elements.
struct Upsample
{
    OversamplingBase2& os;
    void processSampleStereo(double* l, double* r) { os.upsampleFilterStereo(l, r); }
    void processSampleMono(double* x) { os.upsampleFilterMono(x); }
};
struct Downsample
{
    OversamplingBase2& os;
    void processSampleStereo(double* l, double* r) { os.downsampleFilterStereo(l, r); }
    void processSampleMono(double* x) { os.downsampleFilterMono(x); }
};

// Times from..to-1, in which every step has its sub-sample: the hot loop. Everything
// it calls is inlined (flatten), so the steps' loads and stores are plain and their recursions
// overlap; an out-of-line element would put a call and its memory round trip in the way.
template <bool Stereo, class All>
[[gnu::flatten]] inline void runFull(Buffers& b, int n, int from, int to, All& all)
{
    for (int t = from; t < to; ++t)
    {
        Skewed<Stereo, false> run{b, t, n};
        all(run);
    }
}

// n sub-samples in b through the filters and the chain.
template <bool Stereo, class Chain>
inline void runChunk(OversamplingBase2& os, Buffers& b, int n, Chain& chain)
{
    Upsample up{os};
    Downsample down{os};
    auto all = [&](auto& run)
    {
        run(up);
        chain(run);
        run(down);
    };
    CountSteps count;
    all(count);
    const int steps = count.k;
    // Every step has a sub-sample from time steps - 1 to time n - 1.
    const int fullFrom = std::min(steps - 1, n);
    const int fullTo = std::max(fullFrom, n);
    for (int t = 0; t < fullFrom; ++t)
    {
        Skewed<Stereo, true> run{b, t, n};
        all(run);
    }
    runFull<Stereo>(b, n, fullFrom, fullTo, all);
    for (int t = fullTo; t < n + steps - 1; ++t)
    {
        Skewed<Stereo, true> run{b, t, n};
        all(run);
    }
}

// One input sample at factor F: x * F, then F - 1 zeros, each through the interpolation filter,
// the chain and the decimation filter; the first sub-sample's output is the result.
template <bool Stereo, class Chain>
inline void runSample(OversamplingBase2& os, int factor, double& left, double& right, Chain&& chain)
{
    auto step = [&](double& l, double& r)
    {
        Upsample up{os};
        Downsample down{os};
        OneSample<Stereo> run{l, r};
        run(up);
        chain(run);
        run(down);
    };
    if (factor == 1)
    {
        step(left, right);
        return;
    }
    left *= factor;
    right *= factor;
    step(left, right);
    for (int i = 1; i < factor; ++i)
    {
        double l = 0.0, r = 0.0;
        step(l, r);
    }
}

// A block at factor F: per input sample the same arithmetic as runSample; output(y) turns the
// first sub-sample's double into the block's float. right is unused for mono.
template <bool Stereo, int F, class Chain, class Output>
inline void runBlockAt(OversamplingBase2& os, Buffers& b, float* left, float* right, int numSamples,
                       Chain&& chain, Output&& output)
{
    constexpr int kChunk = kSubSamples / F;
    for (int offset = 0; offset < numSamples; offset += kChunk)
    {
        const int m = std::min(kChunk, numSamples - offset);
        auto spread = [m](const float* in, double* out)
        {
            for (int i = 0; i < m; ++i)
            {
                double x = static_cast<double>(in[i]);
                if constexpr (F > 1)
                    x *= F;
                out[i * F] = x;
                for (int j = 1; j < F; ++j)
                    out[i * F + j] = 0.0;
            }
        };
        auto gather = [m, &output](const double* in, float* out)
        {
            for (int i = 0; i < m; ++i)
                out[i] = output(in[i * F]);
        };
        spread(left + offset, b.l);
        if constexpr (Stereo)
            spread(right + offset, b.r);
        runChunk<Stereo>(os, b, m * F, chain);
        gather(b.l, left + offset);
        if constexpr (Stereo)
            gather(b.r, right + offset);
    }
}

// A block at the applied factor.
template <bool Stereo, class Chain, class Output>
inline void runBlock(OversamplingBase2& os, Buffers& b, float* left, float* right, int numSamples,
                     Chain&& chain, Output&& output)
{
    switch (os.getAppliedIndex())
    {
    case 0:
        runBlockAt<Stereo, 1>(os, b, left, right, numSamples, chain, output);
        break;
    case 1:
        runBlockAt<Stereo, 2>(os, b, left, right, numSamples, chain, output);
        break;
    case 2:
        runBlockAt<Stereo, 4>(os, b, left, right, numSamples, chain, output);
        break;
    default:
        runBlockAt<Stereo, 8>(os, b, left, right, numSamples, chain, output);
        break;
    }
}

// Whether a stage may play: which of its table readers have been lent a table (a bit each) and
// whether it was updated since its last initialise. Until both hold, it passes silence. The lending,
// initialise and update run while the model keeps the audio thread away; the audio thread reads.
class Readiness
{
  public:
    void markLent(unsigned bit, bool lent) noexcept
    {
        if (lent)
            lent_.fetch_or(bit, std::memory_order_acq_rel);
        else
            lent_.fetch_and(~bit, std::memory_order_acq_rel);
    }
    void markUpdated(bool updated) noexcept { updated_.store(updated, std::memory_order_release); }

    // True once every reader of `required` has been lent a table.
    bool tablesLent(unsigned required) const noexcept
    {
        return (lent_.load(std::memory_order_acquire) & required) == required;
    }
    bool ready(unsigned required) const noexcept
    {
        return tablesLent(required) && updated_.load(std::memory_order_acquire);
    }

  private:
    std::atomic<unsigned> lent_{0};
    std::atomic<bool> updated_{false};
};

// A stage's block: silence until it is ready, else its ramps start and the block runs at the applied
// factor. right is unused for mono.
template <bool Stereo, class StartRamps, class Chain, class Output>
inline void playBlock(bool ready, OversamplingBase2& os, Buffers& b, float* left, float* right,
                      int numSamples, StartRamps&& startRamps, Chain&& chain, Output&& output)
{
    if (!ready)
    {
        std::fill_n(left, numSamples, 0.0f);
        if constexpr (Stereo)
            std::fill_n(right, numSamples, 0.0f);
        return;
    }
    startRamps();
    runBlock<Stereo>(os, b, left, right, numSamples, chain, output);
}

// A stage's input pair with all its sub-samples, without starting the ramps (the model's settle):
// zeros until it is ready.
template <class Chain>
inline void playSample(bool ready, OversamplingBase2& os, double& left, double& right, Chain&& chain)
{
    if (!ready)
    {
        left = right = 0.0;
        return;
    }
    runSample<true>(os, os.getAppliedFactor(), left, right, chain);
}
} // namespace stagewise
