#pragma once
// Runs an amplifier stage's chain of elements stage-wise: per chunk of input samples the oversampled
// sub-samples go through the interpolation filter, then through each element in chain order, then
// through the decimation filter, each step over the whole chunk before the next one starts. Every
// element still sees its own sub-samples one by one and in order, so the output is the same as
// running the whole chain once per sub-sample; but a stateless element (a table reader) no longer
// waits for the recursion of the element before it, and the processor can overlap its sub-samples.
//
// A stage describes its chain once, as `template <class Run> void chain(Run& run)` calling
//     run(element)        the element's processSampleMono / processSampleStereo (or its block form)
//     run.scale(k)        multiply by k
//     run.fork()          copy the signal into a second path
//     run.branch(element) the element on the second path
//     run.join()          add the second path back into the first
// and the runners below play it on one sub-sample (the channel settle) or on a chunk (the blocks).
//
// Real time: the chunk buffers are fixed members of the stage; nothing allocates.
#include "dsp/OversamplingFilters.h"

#include <algorithm>

namespace stagewise
{
// Sub-samples per chunk, whatever the factor: 32 input samples at 8x, 256 at 1x.
inline constexpr int kSubSamples = 256;

template <class E>
concept HasBlockStereo = requires(E& e, double* p, int n) { e.processBlockStereo(p, p, n); };
template <class E>
concept HasBlockMono = requires(E& e, double* p, int n) { e.processBlockMono(p, n); };

// One element over n sub-samples. The per-sample calls name the element's own type, so they bind
// without a virtual call, and everything they call is inlined into the loop (flatten): an
// out-of-line call would send each sub-sample through memory and add its latency to the
// element's recursion.
template <class E> [[gnu::flatten]] inline void blockStereo(E& e, double* l, double* r, int n)
{
    if constexpr (HasBlockStereo<E>)
        e.processBlockStereo(l, r, n);
    else
        for (int i = 0; i < n; ++i)
            e.E::processSampleStereo(&l[i], &r[i]);
}
template <class E> [[gnu::flatten]] inline void blockMono(E& e, double* x, int n)
{
    if constexpr (HasBlockMono<E>)
        e.processBlockMono(x, n);
    else
        for (int i = 0; i < n; ++i)
            e.E::processSampleMono(&x[i]);
}

// One stereo sub-sample through a chain.
struct SampleStereo
{
    double& l;
    double& r;
    double forkL = 0.0, forkR = 0.0;

    template <class E> void operator()(E& e) { e.E::processSampleStereo(&l, &r); }
    void scale(double k)
    {
        l *= k;
        r *= k;
    }
    void fork()
    {
        forkL = l;
        forkR = r;
    }
    template <class E> void branch(E& e) { e.E::processSampleStereo(&forkL, &forkR); }
    void join()
    {
        l += forkL;
        r += forkR;
    }
};

struct SampleMono
{
    double& x;
    double forkX = 0.0;

    template <class E> void operator()(E& e) { e.E::processSampleMono(&x); }
    void scale(double k) { x *= k; }
    void fork() { forkX = x; }
    template <class E> void branch(E& e) { e.E::processSampleMono(&forkX); }
    void join() { x += forkX; }
};

// The chunk buffers: the signal and the second path of a fork, per channel.
struct Buffers
{
    alignas(64) double l[kSubSamples];
    alignas(64) double r[kSubSamples];
    alignas(64) double forkL[kSubSamples];
    alignas(64) double forkR[kSubSamples];
};

// n sub-samples through a chain, element by element.
struct ChunkStereo
{
    Buffers& b;
    int n;

    template <class E> void operator()(E& e) { blockStereo(e, b.l, b.r, n); }
    void scale(double k)
    {
        for (int i = 0; i < n; ++i)
        {
            b.l[i] *= k;
            b.r[i] *= k;
        }
    }
    void fork()
    {
        std::copy_n(b.l, n, b.forkL);
        std::copy_n(b.r, n, b.forkR);
    }
    template <class E> void branch(E& e) { blockStereo(e, b.forkL, b.forkR, n); }
    void join()
    {
        for (int i = 0; i < n; ++i)
        {
            b.l[i] += b.forkL[i];
            b.r[i] += b.forkR[i];
        }
    }
};

struct ChunkMono
{
    Buffers& b;
    int n;

    template <class E> void operator()(E& e) { blockMono(e, b.l, n); }
    void scale(double k)
    {
        for (int i = 0; i < n; ++i)
            b.l[i] *= k;
    }
    void fork() { std::copy_n(b.l, n, b.forkL); }
    template <class E> void branch(E& e) { blockMono(e, b.forkL, n); }
    void join()
    {
        for (int i = 0; i < n; ++i)
            b.l[i] += b.forkL[i];
    }
};

// The interpolation and decimation filters over n sub-samples (nothing to do at factor 1).
[[gnu::flatten]] inline void upsampleStereo(OversamplingBase2& os, double* l, double* r, int n)
{
    if (os.isActive())
        for (int k = 0; k < n; ++k)
            os.upsampleFilterStereo(&l[k], &r[k]);
}
[[gnu::flatten]] inline void downsampleStereo(OversamplingBase2& os, double* l, double* r, int n)
{
    if (os.isActive())
        for (int k = 0; k < n; ++k)
            os.downsampleFilterStereo(&l[k], &r[k]);
}
[[gnu::flatten]] inline void upsampleMono(OversamplingBase2& os, double* x, int n)
{
    if (os.isActive())
        for (int k = 0; k < n; ++k)
            os.upsampleFilterMono(&x[k]);
}
[[gnu::flatten]] inline void downsampleMono(OversamplingBase2& os, double* x, int n)
{
    if (os.isActive())
        for (int k = 0; k < n; ++k)
            os.downsampleFilterMono(&x[k]);
}

// One input sample at factor F: x * F, then F - 1 zeros, each through the interpolation filter,
// the chain and the decimation filter; the first sub-sample's output is the result. `chain` takes
// a runner.
template <class Chain> inline void sampleStereo(OversamplingBase2& os, int factor, double& left, double& right, Chain&& chain)
{
    auto step = [&](double& l, double& r) {
        os.upsampleFilterStereo(&l, &r);
        SampleStereo run{l, r};
        chain(run);
        os.downsampleFilterStereo(&l, &r);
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
template <class Chain> inline void sampleMono(OversamplingBase2& os, int factor, double& x, Chain&& chain)
{
    auto step = [&](double& v) {
        os.upsampleFilterMono(&v);
        SampleMono run{v};
        chain(run);
        os.downsampleFilterMono(&v);
    };
    if (factor == 1)
    {
        step(x);
        return;
    }
    x *= factor;
    step(x);
    for (int i = 1; i < factor; ++i)
    {
        double z = 0.0;
        step(z);
    }
}

// A block at factor F, chunk by chunk: the same arithmetic as sampleStereo per input sample;
// output(y) turns the first sub-sample's double into the block's float.
template <int F, class Chain, class Output>
inline void blockStereo(OversamplingBase2& os, Buffers& b, float* left, float* right, int numSamples, Chain&& chain,
                        Output&& output)
{
    constexpr int kChunk = kSubSamples / F;
    for (int offset = 0; offset < numSamples; offset += kChunk)
    {
        const int m = std::min(kChunk, numSamples - offset);
        const int n = m * F;
        for (int i = 0; i < m; ++i)
        {
            double l = static_cast<double>(left[offset + i]);
            double r = static_cast<double>(right[offset + i]);
            if constexpr (F > 1)
            {
                l *= F;
                r *= F;
            }
            b.l[i * F] = l;
            b.r[i * F] = r;
            for (int j = 1; j < F; ++j)
            {
                b.l[i * F + j] = 0.0;
                b.r[i * F + j] = 0.0;
            }
        }
        upsampleStereo(os, b.l, b.r, n);
        ChunkStereo run{b, n};
        chain(run);
        downsampleStereo(os, b.l, b.r, n);
        for (int i = 0; i < m; ++i)
        {
            left[offset + i] = output(b.l[i * F]);
            right[offset + i] = output(b.r[i * F]);
        }
    }
}
template <int F, class Chain, class Output>
inline void blockMono(OversamplingBase2& os, Buffers& b, float* samples, int numSamples, Chain&& chain, Output&& output)
{
    constexpr int kChunk = kSubSamples / F;
    for (int offset = 0; offset < numSamples; offset += kChunk)
    {
        const int m = std::min(kChunk, numSamples - offset);
        const int n = m * F;
        for (int i = 0; i < m; ++i)
        {
            double x = static_cast<double>(samples[offset + i]);
            if constexpr (F > 1)
                x *= F;
            b.l[i * F] = x;
            for (int j = 1; j < F; ++j)
                b.l[i * F + j] = 0.0;
        }
        upsampleMono(os, b.l, n);
        ChunkMono run{b, n};
        chain(run);
        downsampleMono(os, b.l, n);
        for (int i = 0; i < m; ++i)
            samples[offset + i] = output(b.l[i * F]);
    }
}
} // namespace stagewise
