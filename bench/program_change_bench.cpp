// A program change requested from a thread other than the message thread (a host's own thread): how
// long the call takes on that thread (it records the change and hands the module work over), and
// how long the worker then takes to apply it to the modules; and what a change costs an offline
// render. Prepared at 48 kHz in blocks of 256.
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// JUCE's message thread lives on a thread of its own here, so the benchmark's thread is a host
// thread like any other.
class MessageThreadElsewhere
{
  public:
    MessageThreadElsewhere()
    {
        thread_ = std::thread(
            [this]
            {
                const juce::ScopedJuceInitialiser_GUI juce;
                std::unique_lock<std::mutex> lock(mutex_);
                ready_ = true;
                changed_.notify_all();
                changed_.wait(lock, [this] { return done_; });
            });
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return ready_; });
    }
    ~MessageThreadElsewhere()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ready_ = false, done_ = false;
    std::thread thread_;
};

void prepare(GlimmerhausenTessarynAudioProcessor& p)
{
    p.setPlayConfigDetails(2, 2, 48000.0, 256);
    p.prepareToPlay(48000.0, 256);
    // Every program differs from the next, so each change moves every value.
    for (int k = 0; k < gt::kNumPrograms; ++k)
        for (int i = 0; i < gt::kNumParameters; ++i)
            if (gt::parameterTable()[static_cast<size_t>(i)].kind == gt::ParameterKind::Continuous)
                p.programState(k).channels[0].values[static_cast<size_t>(i)].store(
                    static_cast<float>((k * 7 + i) % 10) / 10.0f);
}

// The call alone, on the host thread. The worker applies the changes meanwhile on its own thread;
// the median and the slowest call, timed around the call alone (without the benchmark's own pausing
// and resuming of its timers), are reported as median_us and max_us.
void BM_ProgramChangeCallOnAHostThread(benchmark::State& state)
{
    const MessageThreadElsewhere messageThread;
    GlimmerhausenTessarynAudioProcessor p;
    prepare(p);
    int program = 0;
    std::vector<double> calls;
    calls.reserve(static_cast<size_t>(state.max_iterations));
    for (auto _ : state)
    {
        program = (program + 1) % gt::kNumPrograms;
        const auto start = std::chrono::steady_clock::now();
        p.setCurrentProgram(program);
        const auto end = std::chrono::steady_clock::now();
        calls.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        state.PauseTiming();
        p.waitForDeferredFollowUps(); // one change at a time, as a host makes them
        state.ResumeTiming();
    }
    std::sort(calls.begin(), calls.end());
    state.counters["median_us"] = calls.empty() ? 0.0 : calls[calls.size() / 2];
    state.counters["max_us"] = calls.empty() ? 0.0 : calls.back();
}

// The worker's application of one change: the time from the call until the modules have every value
// of the new program.
void BM_ProgramChangeAppliedByTheWorker(benchmark::State& state)
{
    const MessageThreadElsewhere messageThread;
    GlimmerhausenTessarynAudioProcessor p;
    prepare(p);
    int program = 0;
    for (auto _ : state)
    {
        program = (program + 1) % gt::kNumPrograms;
        p.setCurrentProgram(program);
        p.waitForDeferredFollowUps();
    }
}

// An offline render (the host's render thread, not the message thread) that changes the program
// between two blocks: the change and the next block, which waits for the worker to apply it.
// Offline no block can fade out meanwhile, so the worker applies the change at once.
void BM_ProgramChangeInAnOfflineRender(benchmark::State& state)
{
    const MessageThreadElsewhere messageThread;
    GlimmerhausenTessarynAudioProcessor p;
    p.setNonRealtime(true);
    prepare(p);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    int program = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        buffer.clear();
        p.processBlock(buffer, midi); // a block without a change first
        state.ResumeTiming();
        program = (program + 1) % gt::kNumPrograms;
        p.setCurrentProgram(program);
        p.processBlock(buffer, midi);
    }
}

// A program change on a host thread while a device plays blocks of 256 at 48 kHz at its real pace (a
// thread that sleeps between blocks): the time from the call until the worker is done, which takes
// in the fade out, the block that commits the change and the wait for it, and the longest run of
// exact zeros the output has after the change (zeros_max, over the changes).
void BM_ProgramChangeWhilePlaying(benchmark::State& state)
{
    const MessageThreadElsewhere messageThread;
    GlimmerhausenTessarynAudioProcessor p;
    p.setPlayConfigDetails(2, 2, 48000.0, 256);
    // Programs that differ in the amplifier's channel and gain and in the cabinet, none of them
    // silent by its values (the gate off).
    namespace param = gt::param;
    for (int k = 0; k < gt::kNumPrograms; ++k)
    {
        auto& values = p.programState(k).channels[0].values;
        for (int i = 0; i < gt::kNumParameters; ++i)
            values[static_cast<size_t>(i)].store(
                p.programState(0).channels[0].values[static_cast<size_t>(i)].load());
        values[param::gateOn].store(0.0f);
        values[param::ampChannel].store(static_cast<float>(k % 2));
        values[param::ampGain].store(0.3f + 0.05f * static_cast<float>(k));
        values[param::cabTypeA].store(static_cast<float>(k % 5) / 4.0f);
    }
    p.setCurrentProgram(0);
    p.prepareToPlay(48000.0, 256);
    std::atomic<bool> stop{false};
    std::atomic<int> longest{0};
    std::atomic<bool> counting{false};
    std::thread device(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 256);
            juce::MidiBuffer midi;
            const auto period = std::chrono::microseconds(5333);
            auto next = std::chrono::steady_clock::now();
            int run = 0;
            float phase = 0.0f;
            while (!stop.load())
            {
                for (int i = 0; i < 256; ++i)
                {
                    phase = phase >= 1.0f ? phase - 2.0f : phase + 0.01f; // a steady sawtooth
                    buffer.setSample(0, i, 0.3f * phase);
                    buffer.setSample(1, i, 0.3f * phase);
                }
                p.processBlock(buffer, midi);
                if (counting.load())
                    for (int i = 0; i < 256; ++i)
                    {
                        run = buffer.getSample(0, i) == 0.0f ? run + 1 : 0;
                        if (run > longest.load(std::memory_order_relaxed))
                            longest.store(run, std::memory_order_relaxed);
                    }
                next += period;
                std::this_thread::sleep_until(next);
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the device's pace is known
    counting.store(true);
    int program = 0;
    for (auto _ : state)
    {
        program = (program + 1) % gt::kNumPrograms;
        p.setCurrentProgram(program);
        p.waitForDeferredFollowUps();
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(30)); // the fade in plays
        state.ResumeTiming();
    }
    stop.store(true);
    device.join();
    state.counters["zeros_max"] = longest.load();
}

BENCHMARK(BM_ProgramChangeCallOnAHostThread)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_ProgramChangeAppliedByTheWorker)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProgramChangeInAnOfflineRender)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ProgramChangeWhilePlaying)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);
} // namespace
