// The editor window: opening it (construction to first paint, with the picture cache cold and warm),
// an idle editor's processor time over 10 s on screen, and the memory it adds with both microphone
// pads shown. Needs a display (xvfb-run -a build/release/bench/editor_bench).
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdlib>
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
// JUCE only looks up the window-manager atoms; a bare virtual X server has none until someone creates
// them, and a request naming a missing one ends the process. Create them first, as a window manager
// would, and keep the connection open (a server that loses its last client forgets them).
void internWindowManagerAtoms()
{
    const char* display = std::getenv("DISPLAY");
    void* x11 = display != nullptr ? dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (x11 == nullptr)
        return;
    auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
    auto intern = reinterpret_cast<unsigned long (*)(void*, const char*, int)>(dlsym(x11, "XInternAtom"));
    void* d = open != nullptr && intern != nullptr ? open(display) : nullptr;
    if (d == nullptr)
        return;
    for (const char* name :
         {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
          "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
          "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS",
          "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_NORMAL"})
        intern(d, name, 0);
}

juce::ScopedJuceInitialiser_GUI& gui()
{
    static const bool atoms = (internWindowManagerAtoms(), true);
    (void)atoms;
    // Never shut down: JUCE's shutdown at process exit would run after the benchmark library's statics.
    static auto* instance = new juce::ScopedJuceInitialiser_GUI;
    return *instance;
}

// Folders nobody uses, so no factory copy or settings file of the machine is touched.
gt::settings::Folders scratchFolders()
{
    static const auto root =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("gt-editor-bench");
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
// (message thread, painting, the processor's threads) as a share of one core. /0 runs the same
// without an editor, /2 with only a bare JUCE timer at the editor's 50 ms, /3 with an empty 650 x 650
// JUCE window and that timer (what any JUCE window costs here: its peer runs a 60 Hz vertical-blank
// timer). JUCE's message loop runs once per process, so run each on its own: --benchmark_filter=Idle/1,
// then Idle/0, Idle/2, Idle/3.
void BM_EditorIdle(benchmark::State& state)
{
    gui();
    GlimmerhausenTessarynAudioProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    for (auto _ : state)
    {
        struct BareTimer : juce::Timer
        {
            void timerCallback() override {}
        } bareTimer;
        if (state.range(0) >= 2)
            bareTimer.startTimer(50);
        juce::Component emptyWindow;
        if (state.range(0) == 3)
        {
            emptyWindow.setSize(650, 650);
            emptyWindow.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
            emptyWindow.setVisible(true);
        }
        std::unique_ptr<GlimmerhausenTessarynAudioProcessorEditor> editor;
        if (state.range(0) == 1)
        {
            editor = std::make_unique<GlimmerhausenTessarynAudioProcessorEditor>(processor, scratchFolders());
            editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
            editor->setVisible(true);
        }
        pumpFor(1.0); // first paint and the preset-name retries
        const double cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
        const double main0 = seconds(CLOCK_THREAD_CPUTIME_ID);
        // JUCE's own message loop, which sleeps until something is due (as in a host or the program).
        // It runs once per process: this benchmark has a single iteration.
        juce::Timer::callAfterDelay(10000, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
        juce::MessageManager::getInstance()->runDispatchLoop();
        state.counters["cpu_percent_of_one_core"] = (seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0) / 10.0 * 100.0;
        state.counters["message_thread_percent"] = (seconds(CLOCK_THREAD_CPUTIME_ID) - main0) / 10.0 * 100.0;
        editor.reset();
    }
}
BENCHMARK(BM_EditorIdle)->Arg(1)->Arg(0)->Arg(2)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond);

// The first click on a microphone pad's angle button (the wrench) of a freshly opened editor on screen:
// the click delivered, the pad's new picture set and the whole editor painted. /0 clicks at once after
// the first paint; /1500 lets the editor sit 1.5 s on screen first (the picture it shows next is
// prepared in the background meanwhile). The picture cache starts cold each time.
void BM_AngleButtonFirstClick(benchmark::State& state)
{
    gui();
    GlimmerhausenTessarynAudioProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    for (auto _ : state)
    {
        state.PauseTiming();
        juce::ImageCache::releaseUnusedImages();
        auto editor =
            std::make_unique<GlimmerhausenTessarynAudioProcessorEditor>(processor, scratchFolders());
        editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible(true);
        editor->timerCallback();
        pumpFor(0.2 + static_cast<double>(state.range(0)) / 1000.0);
        auto* button = dynamic_cast<juce::Button*>(editor->findControl("micAngledOnButtonA_"));
        if (button == nullptr)
        {
            state.SkipWithError("no angle button");
            break;
        }
        const bool before = button->getToggleState();
        juce::Image image(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        state.ResumeTiming();
        button->triggerClick();
        while (button->getToggleState() == before)
            if (!juce::dispatchNextMessageOnSystemQueue(true))
                juce::Thread::yield();
        {
            juce::Graphics g(image);
            editor->paintEntireComponent(g, false);
        }
        benchmark::DoNotOptimize(image.getPixelAt(100, 500));
        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AngleButtonFirstClick)->Arg(0)->Arg(1500)->Iterations(5)->Unit(benchmark::kMillisecond);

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
        auto editor =
            std::make_unique<GlimmerhausenTessarynAudioProcessorEditor>(processor, scratchFolders());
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
