// Cost of the impulse-response loader: its convolution as a realtime factor (audio seconds per CPU
// second, stereo, at 48 kHz with the 4096-sample layout and at 96 kHz with the 8192-sample one), and
// the cost of one load (read, conversion, window and the convolvers' spectra), which bounds how fast
// a user can step through files.
#include "modules/NewAmpIRLoader.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
constexpr int kBlock = 64;
constexpr int kSamplesPerIter = 4096;

std::vector<float> decayingNoise(int n, unsigned seed)
{
    return benchsupport::decayingNoise(n, seed, 3000.0f);
}

// A stereo 24-bit file of one second at 48 kHz, made by sox.
std::string makeResponseFile()
{
    const auto dir = std::filesystem::temp_directory_path() / ("gt_ir_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string raw = (dir / "ir.raw").string();
    const std::string wav = (dir / "ir.wav").string();
    const auto samples = decayingNoise(2 * 48000, 5);
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(samples.size() * 4));
    const std::string command = "sox -D -t raw -r 48000 -e floating-point -b 32 -c 2 '" + raw +
                                "' -t wavpcm -e signed-integer -b 24 '" + wav + "' 2>/dev/null";
    return std::system(command.c_str()) == 0 ? wav : std::string();
}

const std::string& responseFile()
{
    static const std::string path = makeResponseFile();
    return path;
}

std::unique_ptr<NewAmpIRLoader> makeLoaded(float rate, bool autoResample)
{
    auto m = std::make_unique<NewAmpIRLoader>();
    m->setSampleRate(rate);
    m->prepare(kBlock, true);
    m->setParameter(NewAmpIRLoader::AutoResampleOn, autoResample ? 1.0f : 0.0f);
    m->reset();
    m->reapplyParameters();
    m->setTextParameter(0, juce::String::fromUTF8(responseFile().c_str()));
    m->textParameterChanged(0); // on the message thread: loaded before the call returns
    return m;
}

void BM_IrLoaderConvolutionStereo(benchmark::State& state)
{
    const auto rate = static_cast<float>(state.range(0));
    juce::ScopedJuceInitialiser_GUI juce;
    auto m = makeLoaded(rate, false);
    if (m->getLoadStatus() != IrLoadStatus::loaded)
    {
        state.SkipWithError("no response file (sox missing?)");
        return;
    }
    auto l = decayingNoise(kSamplesPerIter, 3), r = decayingNoise(kSamplesPerIter, 4);
    for (auto _ : state)
    {
        for (int off = 0; off < kSamplesPerIter; off += kBlock)
            m->processStereo(l.data() + off, r.data() + off, kBlock);
        benchmark::DoNotOptimize(l.data());
        benchmark::ClobberMemory();
    }
    benchsupport::setRealtimeFactor(state, kSamplesPerIter, rate);
}

// One load of a one-second stereo file, converted from 48 kHz to 44.1 kHz.
void BM_IrLoaderLoad(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto m = makeLoaded(44100.0f, true);
    if (m->getLoadStatus() != IrLoadStatus::loaded)
    {
        state.SkipWithError("no response file (sox missing?)");
        return;
    }
    for (auto _ : state)
    {
        m->parameterChanged(NewAmpIRLoader::AutoResampleOn);
        benchmark::DoNotOptimize(m->responseLeft());
    }
}
} // namespace

BENCHMARK(BM_IrLoaderConvolutionStereo)->Arg(48000)->Arg(96000);
BENCHMARK(BM_IrLoaderLoad)->Unit(benchmark::kMillisecond);
