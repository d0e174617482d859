// libFuzzer target over the processor's document readers: the host state and the current-program
// document as a host hands them over, raw blocks, and preset text as the preset menu reads it.
// Afterwards every stored value must be finite and within 0..1, and every active channel A or B.
#include "processor/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace
{
juce::ScopedJuceInitialiser_GUI* juceSession = nullptr; // kept reachable for the leak checker
GlimmerhausenTessarynAudioProcessor* processor = nullptr;

void check(GlimmerhausenTessarynAudioProcessor& p)
{
    for (int k = 0; k < gt::kNumPrograms; ++k)
    {
        const auto& program = p.programState(k);
        const int active = program.activeChannel.load();
        if (active != 0 && active != 1)
            std::abort();
        for (auto& channel : program.channels)
            for (auto& value : channel.values)
            {
                const float v = value.load();
                if (!std::isfinite(v) || v < 0.0f || v > 1.0f)
                    std::abort();
            }
    }
    for (int i = 0; i < gt::kNumParameters; ++i)
    {
        const float v = p.getParameterObject(i)->getValue();
        if (!std::isfinite(v) || v < 0.0f || v > 1.0f)
            std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Lives for the whole run: one processor takes every input, as a long host session would.
    juceSession = new juce::ScopedJuceInitialiser_GUI();
    processor = new GlimmerhausenTessarynAudioProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Up to the readers' size cap (4 MiB) after the mode byte: the faults that matter (deep nesting,
    // megabytes of comments) need large inputs.
    if (size < 1 || size > (1u << 22) + 1)
        return 0;
    auto& p = *processor;
    const int mode = data[0] & 3;
    const auto* body = data + 1;
    const auto n = static_cast<int>(size - 1);
    if (mode == 2)
    {
        p.setStateInformation(body, n); // the block exactly as given
    }
    else if (mode == 3)
    {
        if (auto xml = GlimmerhausenTessarynAudioProcessor::parsePatchBytes(body, static_cast<size_t>(n)))
        {
            p.isPresetModified(xml.get());
            p.applyPatchXml(xml.get(), true);
        }
    }
    else
    {
        // Wrapped the way copyXmlToBinary wraps a document.
        juce::MemoryBlock block;
        const juce::uint32 header[2] = {juce::ByteOrder::swapIfBigEndian(juce::uint32{0x21324356}),
                                        juce::ByteOrder::swapIfBigEndian(static_cast<juce::uint32>(n + 1))};
        block.append(header, sizeof(header));
        block.append(body, static_cast<size_t>(n));
        block.append("", 1);
        if (mode == 0)
            p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        else
            p.setCurrentProgramStateInformation(block.getData(), static_cast<int>(block.getSize()));
    }
    check(p);
    return 0;
}
