// Host states through setStateInformation, from the processor's own state to documents made to be
// slow: 400 000 distinct element or attribute names (JUCE pools every name, in quadratic time), a
// million repeats of one name, and the largest documents the readers accept (4 MiB). Each should be
// taken or refused within 100 ms.
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace
{
constexpr int kCap = 1 << 22; // the readers' document size cap

juce::MemoryBlock blockOf(const juce::String& text)
{
    // copyXmlToBinary's form: a magic number, the text's byte count, the text.
    const auto n = static_cast<juce::uint32>(text.getNumBytesAsUTF8() + 1);
    const juce::uint32 header[2] = {juce::ByteOrder::swapIfBigEndian(juce::uint32{0x21324356}),
                                    juce::ByteOrder::swapIfBigEndian(n)};
    juce::MemoryBlock block(header, 8);
    block.append(text.toRawUTF8(), n);
    return block;
}

// pieces numbered 0, 1, ... until the document would pass the cap.
juce::String document(const char* open, const char* before, const char* after, const char* close,
                      int distinct)
{
    std::string s = open;
    const size_t room = static_cast<size_t>(kCap) - std::strlen(close) - 64;
    for (int i = 0;; ++i)
    {
        const std::string piece = before + std::to_string(i % distinct) + after;
        if (s.size() + piece.size() > room)
            break;
        s += piece;
    }
    return juce::String(s + close);
}

void run(benchmark::State& state, const juce::MemoryBlock& block)
{
    GlimmerhausenTessarynAudioProcessor p;
    for (auto _ : state)
        p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    state.counters["bytes"] = static_cast<double>(block.getSize());
}

void BM_WrittenState(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    GlimmerhausenTessarynAudioProcessor source;
    juce::MemoryBlock block;
    source.getStateInformation(block);
    run(state, block);
}
BENCHMARK(BM_WrittenState)->Unit(benchmark::kMillisecond);

// Refused: more distinct names than the readers allow.
void BM_DistinctElementNames(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    run(state, blockOf(document("<velmorPatch>", "<n", "/>", "</velmorPatch>", 1 << 30)));
}
BENCHMARK(BM_DistinctElementNames)->Unit(benchmark::kMillisecond);

void BM_DistinctAttributeNames(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    run(state, blockOf(document("<velmorPatch", " a", "=''", "/>", 1 << 30)));
}
BENCHMARK(BM_DistinctAttributeNames)->Unit(benchmark::kMillisecond);

// Refused: more names in all than the readers allow.
void BM_OneNameToTheCap(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    run(state, blockOf(document("<velmorPatch>", "<n", "/>", "</velmorPatch>", 1)));
}
BENCHMARK(BM_OneNameToTheCap)->Unit(benchmark::kMillisecond);

// Accepted, up to the cap: as many names and references as allowed in long values, one long text,
// comments.
void BM_AllowedNamesWithLongValues(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    // Sixteen references in each value: 64 000 in all, just inside their limit.
    std::string value(1000, 'v');
    for (int i = 0; i < 16; ++i)
        value += "&lt;";
    run(state,
        blockOf(document("<velmorPatch>", "<n", (" a='" + value + "'/>").c_str(), "</velmorPatch>", 250)));
}
BENCHMARK(BM_AllowedNamesWithLongValues)->Unit(benchmark::kMillisecond);

void BM_OneLongText(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    // The most text allowed (1 MiB), then white space up to the cap.
    std::string s = "<velmorPatch><DeviceName>" + std::string(1 << 20, 'x') + "</DeviceName>";
    s.append(static_cast<size_t>(kCap) - s.size() - 64, '\n');
    run(state, blockOf(juce::String(s + "</velmorPatch>")));
}
BENCHMARK(BM_OneLongText)->Unit(benchmark::kMillisecond);

void BM_CommentsToTheCap(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    run(state, blockOf(document("<velmorPatch>", "<!--", "-->", "</velmorPatch>", 1)));
}
BENCHMARK(BM_CommentsToTheCap)->Unit(benchmark::kMillisecond);
} // namespace
