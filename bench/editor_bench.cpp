// The editor window: opening it (construction to first paint, with the picture cache cold and warm),
// an idle editor's processor time over 10 s on screen, and the memory it adds with both microphone
// pads shown. Needs a display (xvfb-run -a build/release/bench/editor_bench).
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace juce
{
// JUCE's Linux message loop step (this build has no modal loops).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
juce::ScopedJuceInitialiser_GUI& gui()
{
    static juce::ScopedJuceInitialiser_GUI instance;
    return instance;
}

// Folders nobody uses, so no factory copy or settings file of the machine is touched.
gt::settings::Folders scratchFolders()
{
    static const auto root = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("gt-editor-bench");
    return {root.getChildFile("Documents"), root.getChildFile("shared")};
}

double seconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double residentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void pumpFor(double secondsToRun)
{
    const double end = seconds(CLOCK_MONOTONIC) + secondsToRun;
    while (seconds(CLOCK_MONOTONIC) < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

// Construction, the first tick and the first paint of the whole window into an image.
void openAndPaint(GlimmerhausenTessarynAudioProcessor& processor)
{
    GlimmerhausenTessarynAudioProcessorEditor editor(processor, scratchFolders());
    editor.timerCallback();
    juce::Image image(juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    juce::Graphics g(image);
    editor.paintEntireComponent(g, false);
    benchmark::DoNotOptimize(image.getPixelAt(300, 300));
}

void BM_EditorOpen(benchmark::State& state)
{
    gui();
    const bool cold = state.range(0) != 0;
    GlimmerhausenTessarynAudioProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    openAndPaint(processor);
    for (auto _ : state)
    {
        if (cold)
        {
            state.PauseTiming();
            juce::ImageCache::releaseUnusedImages();
            state.ResumeTiming();
        }
        openAndPaint(processor);
    }
    state.SetLabel(cold ? "picture cache cold" : "picture cache warm");
}
BENCHMARK(BM_EditorOpen)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// 10 s of an editor on screen with nothing changing and silence: processor time of the whole process
// (message thread, painting, the processor's threads) as a share of one core.
void BM_EditorIdle(benchmark::State& state)
{
    gui();
    GlimmerhausenTessarynAudioProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    for (auto _ : state)
    {
        auto editor = std::make_unique<GlimmerhausenTessarynAudioProcessorEditor>(processor, scratchFolders());
        editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible(true);
        pumpFor(1.0); // first paint and the preset-name retries
        const double cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
        const double main0 = seconds(CLOCK_THREAD_CPUTIME_ID);
        pumpFor(10.0);
        state.counters["cpu_percent_of_one_core"] = (seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0) / 10.0 * 100.0;
        state.counters["message_thread_percent"] = (seconds(CLOCK_THREAD_CPUTIME_ID) - main0) / 10.0 * 100.0;
        editor.reset();
    }
}
BENCHMARK(BM_EditorIdle)->Iterations(1)->Unit(benchmark::kSecond);

// Resident memory the editor adds once it has painted with both pads shown (the pads' pictures are the
// largest: 296 x 8448 each).
void BM_EditorMemory(benchmark::State& state)
{
    gui();
    GlimmerhausenTessarynAudioProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    for (auto _ : state)
    {
        juce::ImageCache::releaseUnusedImages();
        const double before = residentMegabytes();
        auto editor = std::make_unique<GlimmerhausenTessarynAudioProcessorEditor>(processor, scratchFolders());
        editor->timerCallback();
        juce::Image image(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        {
            juce::Graphics g(image);
            editor->paintEntireComponent(g, false);
        }
        state.counters["added_MB"] = residentMegabytes() - before;
        editor.reset();
    }
}
BENCHMARK(BM_EditorMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
