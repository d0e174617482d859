// The CPU cost of opening an instance: constructing the processor and preparing it at 48 kHz in
// blocks of 256, as a host does before the first block. CPU time of the whole process (every
// thread, the instance's workers included), in milliseconds.
//
// BM_OpenFirstInstance: the first instance of a process. Each iteration forks a fresh child that
//   opens one instance and reports its CPU time, so nothing a previous instance left behind (shared
//   plans, tables) is counted in; the child's start-up before the instance is not counted.
// BM_OpenAnotherInstance: one more instance in a process that has opened one already.
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <memory>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

std::unique_ptr<GlimmerhausenTessarynAudioProcessor> open()
{
    auto p = std::make_unique<GlimmerhausenTessarynAudioProcessor>();
    p->setPlayConfigDetails(2, 2, kRate, kBlock);
    p->prepareToPlay(kRate, kBlock);
    return p;
}

// CPU seconds of opening one instance in the calling process; the instance is closed afterwards,
// outside the count.
double timeOneOpening()
{
    const double start = processCpuSeconds();
    auto p = open();
    const double cost = processCpuSeconds() - start;
    p->releaseResources();
    p.reset();
    return cost;
}

void BM_OpenFirstInstance(benchmark::State& state)
{
    for (auto _ : state)
    {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0)
        {
            state.SkipWithError("pipe failed");
            return;
        }
        const pid_t child = fork();
        if (child == 0)
        {
            close(pipeEnds[0]);
            double cost = -1.0;
            {
                juce::ScopedJuceInitialiser_GUI juce;
                cost = timeOneOpening();
            }
            const auto written = write(pipeEnds[1], &cost, sizeof cost);
            _exit(written == static_cast<ssize_t>(sizeof cost) ? 0 : 1);
        }
        close(pipeEnds[1]);
        double cost = -1.0;
        const auto got = read(pipeEnds[0], &cost, sizeof cost);
        close(pipeEnds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (child < 0 || got != static_cast<ssize_t>(sizeof cost) || cost < 0.0)
        {
            state.SkipWithError("the child could not open an instance");
            return;
        }
        state.SetIterationTime(cost);
    }
}

void BM_OpenAnotherInstance(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    timeOneOpening(); // the first instance of this process
    for (auto _ : state)
        state.SetIterationTime(timeOneOpening());
}

// Manual time: the CPU seconds measured above, not the wall time of the loop.
BENCHMARK(BM_OpenFirstInstance)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_OpenAnotherInstance)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
} // namespace
