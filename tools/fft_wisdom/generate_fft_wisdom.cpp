// Measures FFTW plans for every transform size the partitioned convolvers use, exactly as RealFft
// asks for them, and writes the resulting wisdom as a C++ header (kFftWisdom, one string). RealFft
// imports it before it plans, so an instance opens without timing candidate algorithms. Wisdom that
// does not fit the machine that runs it (another processor, another FFTW) is dropped by FFTW, which
// then measures as it would without it.
//
// FFTW times each candidate briefly, so on a loaded build machine a measurement now and then picks
// plans up to a fifth slower. A process that measured at opening drew afresh each time; wisdom fixes
// one draw for every instance, so the generator measures each size several times, times the
// resulting plans against each other in alternating short bursts (each keeping its fastest burst,
// which load only ever slows) and keeps the fastest.
//
// Self-check: after the wisdom is exported and forgotten, importing it must plan every size without
// measuring (FFTW_WISDOM_ONLY); otherwise message, exit status 1, no header.
//
// Usage: gt_fft_wisdom_gen <output header>
#include "dsp/RealFftPlans.h"
#include "modules/ZeroLatencyConvolution.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
constexpr int kCandidates = 3;
constexpr int kTimingRounds = 60;

using SizePlans = std::array<fftwf_plan, 2>; // forward, inverse

// The given wisdom extended by a fresh measurement of size n; empty when FFTW gives no plan.
std::string measureOnTop(const std::string& wisdom, int n)
{
    fftwf_forget_wisdom();
    if (!wisdom.empty() && fftwf_import_wisdom_from_string(wisdom.c_str()) == 0)
        return {};
    fftwf_plan forward = nullptr, inverse = nullptr;
    if (!realfft::makePlans(n, realfft::kPlannerRigour, forward, inverse))
    {
        std::fprintf(stderr, "FFTW could not plan size %d\n", n);
        return {};
    }
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    char* exported = fftwf_export_wisdom_to_string();
    if (exported == nullptr)
    {
        std::fprintf(stderr, "FFTW exported no wisdom\n");
        return {};
    }
    std::string extended(exported);
    fftwf_free(exported);
    return extended;
}

// The plans a wisdom gives for size n, made as RealFft makes them.
bool plansFrom(const std::string& wisdom, int n, SizePlans& plans)
{
    fftwf_forget_wisdom();
    if (fftwf_import_wisdom_from_string(wisdom.c_str()) == 0)
        return false;
    return realfft::makePlans(n, realfft::kPlannerRigour | FFTW_WISDOM_ONLY, plans[0], plans[1]);
}

// Index of the candidate wisdom whose plans for size n run fastest, timed against each other in
// alternating short bursts, each keeping its fastest burst; -1 when one does not plan n.
int fastestCandidate(const std::vector<std::string>& candidates, int n)
{
    using Clock = std::chrono::steady_clock;
    std::vector<SizePlans> plans(candidates.size(), SizePlans{nullptr, nullptr});
    bool planned = true;
    for (std::size_t c = 0; c < candidates.size() && planned; ++c)
        planned = plansFrom(candidates[c], n, plans[c]);
    const std::size_t un = static_cast<std::size_t>(n);
    auto* real = static_cast<float*>(fftwf_malloc(sizeof(float) * un));
    auto* out = static_cast<float*>(fftwf_malloc(sizeof(float) * un));
    auto* bins = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (un / 2 + 1)));
    planned = planned && real != nullptr && out != nullptr && bins != nullptr;
    int chosen = -1;
    if (planned)
    {
        for (int i = 0; i < n; ++i)
            real[i] = static_cast<float>((i * 7919) % 257) / 128.0f - 1.0f;
        const int burst = std::max(4, 32768 / n);
        std::vector<double> best(candidates.size(), 1e30);
        for (int round = 0; round < kTimingRounds; ++round)
            for (std::size_t c = 0; c < candidates.size(); ++c)
            {
                const auto t0 = Clock::now();
                for (int i = 0; i < burst; ++i)
                {
                    fftwf_execute_dft_r2c(plans[c][0], real, bins);
                    fftwf_execute_dft_c2r(plans[c][1], bins, out);
                }
                best[c] = std::min(best[c], std::chrono::duration<double>(Clock::now() - t0).count());
            }
        chosen = static_cast<int>(std::min_element(best.begin(), best.end()) - best.begin());
    }
    for (SizePlans& p : plans)
        for (fftwf_plan plan : p)
            if (plan != nullptr)
                fftwf_destroy_plan(plan);
    fftwf_free(real);
    fftwf_free(out);
    fftwf_free(bins);
    return chosen;
}

// Size by size, the fastest of several measurements, each made on top of the sizes chosen before
// (so that the sub-transforms they share stay as chosen); empty on failure.
std::string fastestWisdom()
{
    std::string wisdom;
    for (const int n : ZeroLatencyConvolution::kFftSizes)
    {
        std::vector<std::string> candidates;
        for (int c = 0; c < kCandidates; ++c)
        {
            candidates.push_back(measureOnTop(wisdom, n));
            if (candidates.back().empty())
                return {};
        }
        const int chosen = fastestCandidate(candidates, n);
        if (chosen < 0)
        {
            std::fprintf(stderr, "a measured wisdom does not plan size %d\n", n);
            return {};
        }
        wisdom = candidates[static_cast<std::size_t>(chosen)];
    }
    return wisdom;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <output header>\n", argv[0]);
        return 1;
    }
    const std::string wisdom = fastestWisdom();
    if (wisdom.empty())
        return 1;

    fftwf_forget_wisdom();
    if (fftwf_import_wisdom_from_string(wisdom.c_str()) == 0)
    {
        std::fprintf(stderr, "FFTW does not read back its own wisdom\n");
        return 1;
    }
    for (const int n : ZeroLatencyConvolution::kFftSizes)
    {
        fftwf_plan forward = nullptr, inverse = nullptr;
        if (!realfft::makePlans(n, realfft::kPlannerRigour | FFTW_WISDOM_ONLY, forward, inverse))
        {
            std::fprintf(stderr, "the wisdom does not cover size %d\n", n);
            return 1;
        }
        fftwf_destroy_plan(forward);
        fftwf_destroy_plan(inverse);
    }
    if (wisdom.find(")wisdom\"") != std::string::npos)
    {
        std::fprintf(stderr, "the wisdom holds the string's own delimiter\n");
        return 1;
    }

    const std::string path = argv[1];
    const std::string temporary = path + ".tmp";
    std::FILE* out = std::fopen(temporary.c_str(), "w");
    if (out == nullptr)
    {
        std::fprintf(stderr, "cannot write %s\n", temporary.c_str());
        return 1;
    }
    std::fprintf(out,
                 "#pragma once\n"
                 "// Generated by tools/fft_wisdom at build time: FFTW wisdom for the convolvers' sizes.\n"
                 "inline constexpr const char* kFftWisdom = R\"wisdom(%s)wisdom\";\n",
                 wisdom.c_str());
    const bool written = std::fclose(out) == 0;
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0)
    {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
