// What the standalone program does on the message thread when it starts and quits, without its
// window: the holder made from a settings file with a full saved state (processor, device scan with no
// device reachable, state restored) and ended (state and device saved, file written); and the saved
// state's round trip alone (processor state to base64 text and back); and the check the running
// program makes every 2 s whether the processor state changed (nothing changed: the usual case); and
// one write of the settings file with a full saved state, read back through the reader before it is written.
#include "processor/PluginProcessor.h"
#include "standalone/SavedState.h"
#include "standalone/SettingsFile.h"
#include "standalone/StandaloneHolder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
// A private home and a JACK server name nobody runs, so no device is found and no real file is touched.
struct PrivateHome
{
    PrivateHome()
    {
        ::setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
        ::setenv("XDG_CONFIG_HOME", folder.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
        ::setenv("JACK_DEFAULT_SERVER", ("gt-bench-" + juce::Uuid().toString()).toRawUTF8(), 1);
        ::setenv("JACK_NO_START_SERVER", "1", 1);
    }
    ~PrivateHome() { folder.deleteRecursively(); }
    juce::File folder = juce::File::createTempFile("gt-standalone-bench");
};

void changeSomePrograms(GlimmerhausenTessarynAudioProcessor& p)
{
    for (int program : {1, 5, 9})
    {
        p.setCurrentProgram(program);
        for (int index : {2, 7, 15})
            p.getParameterObject(index)->setValueNotifyingHost(0.3f);
    }
}

void BM_HolderStartAndQuit(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    PrivateHome home;
    gt::standalone::ProgramSettings props(gt::standalone::settingsFilePath());
    props.load();
    {
        gt::standalone::StandaloneHolder first(props);
        changeSomePrograms(dynamic_cast<GlimmerhausenTessarynAudioProcessor&>(*first.getProcessor()));
    }
    for (auto _ : state)
    {
        gt::standalone::StandaloneHolder holder(props);
        benchmark::DoNotOptimize(holder.getProcessor());
    }
}
BENCHMARK(BM_HolderStartAndQuit)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StateCheckWithoutChange(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    PrivateHome home;
    gt::standalone::ProgramSettings props(gt::standalone::settingsFilePath(), -1);
    gt::standalone::StandaloneHolder holder(props, 0);
    changeSomePrograms(dynamic_cast<GlimmerhausenTessarynAudioProcessor&>(*holder.getProcessor()));
    holder.updatePluginState();
    for (auto _ : state)
        benchmark::DoNotOptimize(holder.updatePluginState());
}
BENCHMARK(BM_StateCheckWithoutChange)->Unit(benchmark::kMillisecond);

void BM_SavedStateRoundTrip(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    GlimmerhausenTessarynAudioProcessor p;
    changeSomePrograms(p);
    for (auto _ : state)
    {
        juce::MemoryBlock block;
        p.getStateInformation(block);
        const auto text = block.toBase64Encoding();
        juce::MemoryBlock back;
        benchmark::DoNotOptimize(gt::standalone::decodeSavedState(text, back));
        p.setStateInformation(back.getData(), static_cast<int>(back.getSize()));
    }
}
BENCHMARK(BM_SavedStateRoundTrip)->Unit(benchmark::kMillisecond);

void BM_SettingsSave(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    PrivateHome home;
    GlimmerhausenTessarynAudioProcessor p;
    changeSomePrograms(p);
    juce::MemoryBlock block;
    p.getStateInformation(block);
    juce::XmlElement setup("DEVICESETUP");
    setup.setAttribute("deviceType", "JACK");
    setup.setAttribute("audioOutputDeviceName", "system");
    gt::standalone::ProgramSettings props(gt::standalone::settingsFilePath(), -1);
    props.setValue("filterState", block.toBase64Encoding());
    props.setValue("audioDeviceState", &setup);
    props.setValue("mainWindowPos", "123 145 650 672");
    for (auto _ : state)
        if (!props.save())
            state.SkipWithError("the save failed");
    state.counters["file_bytes"] = static_cast<double>(gt::standalone::settingsFilePath().getSize());
}
BENCHMARK(BM_SettingsSave)->Unit(benchmark::kMillisecond);
} // namespace
