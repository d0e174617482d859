// test-labels: serial
// Sequences that wait for background work run in audio time: an offline render that changes the
// oversampling factor just before it starts is silent only for the two fades and the work between
// them, however fast it runs, and two renders give the same samples.
#include "processor_fixture.h"

#include "modules/AmpModels.h"
#include "modules/ir_wav_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace param = gt::param;
constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
constexpr int kSeconds = 5;

// Plucked strings (Karplus-Strong), a new note every 0.3 s: a guitar line that never stops.
std::vector<float> guitar(int numSamples)
{
    static constexpr float pitches[] = {82.41f, 110.0f, 146.83f, 196.0f, 246.94f, 329.63f};
    std::vector<float> out(static_cast<size_t>(numSamples), 0.0f);
    std::vector<float> line;
    size_t pos = 0;
    std::uint32_t noise = 12345u;
    const int noteLength = static_cast<int>(0.3 * kRate);
    for (int i = 0; i < numSamples; ++i)
    {
        if (i % noteLength == 0)
        {
            const float f = pitches[static_cast<size_t>(i / noteLength) % 6];
            line.assign(static_cast<size_t>(kRate / f), 0.0f);
            for (float& s : line)
            {
                noise = noise * 1664525u + 1013904223u;
                s = 0.5f * (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f);
            }
            pos = 0;
        }
        const size_t next = (pos + 1) % line.size();
        const float y = line[pos];
        line[pos] = 0.996f * 0.5f * (line[pos] + line[next]);
        pos = next;
        out[static_cast<size_t>(i)] = y;
    }
    return out;
}

amp::AmpOutputState outputStateOf(ModuleModel& model)
{
    if (auto* m = dynamic_cast<JTM45*>(&model))
        return m->getOutputState();
    if (auto* m = dynamic_cast<JCM800*>(&model))
        return m->getOutputState();
    return dynamic_cast<JCM900&>(model).getOutputState();
}

struct Render
{
    std::vector<float> samples; // interleaved by block: left block, right block
    int silentBlocks = 0;       // blocks after which the model was muted or fading from or to silence
    int lastSilentBlock = -1;
    amp::AmpOutputState finalState = amp::Off;
};

Render renderAt8x(const std::vector<float>& input)
{
    GlimmerhausenTessarynAudioProcessor p;
    p.setNonRealtime(true);
    p.prepareToPlay(kRate, kBlock);
    gt::test::setParam(p, param::oversampling, 1.0f); // 8x, just before the render
    Render r;
    std::vector<float>& out = r.samples;
    out.resize(input.size() * 2);
    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;
    ModuleModel& model = p.getAmpModel(p.getAmpState().active);
    for (size_t offset = 0; offset < input.size(); offset += kBlock)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom(ch, 0, input.data() + offset, kBlock);
        p.processBlock(buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            std::memcpy(out.data() + 2 * offset + static_cast<size_t>(ch * kBlock), buffer.getReadPointer(ch),
                        sizeof(float) * kBlock);
        const amp::AmpOutputState state = outputStateOf(model);
        if (state == amp::Muted || state == amp::FadingOutToSilence || state == amp::FadingInFromSilence)
        {
            ++r.silentBlocks;
            r.lastSilentBlock = static_cast<int>(offset / kBlock);
        }
    }
    r.finalState = outputStateOf(model);
    return r;
}

TEST(AudioTime, OversamplingChangeBeforeAFastOfflineRenderIsSilentOnlyForTheFades)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const std::vector<float> input = guitar(static_cast<int>(kRate) * kSeconds / kBlock * kBlock);
    const Render first = renderAt8x(input);

    // Two 0.25 s fades and the block that waits for the factor, then the amplifier is heard.
    const int fade = static_cast<int>(0.25 * kRate) / kBlock + 1;
    EXPECT_GE(first.silentBlocks, 2 * (fade - 1)); // the change did go through the fades
    EXPECT_LE(first.silentBlocks, 2 * fade + 1);
    EXPECT_LE(first.lastSilentBlock, 2 * fade + 1);
    EXPECT_EQ(first.finalState, amp::On);
    // And it is heard: the last second is far from silent.
    double energy = 0.0;
    const size_t lastSecond = first.samples.size() - 2 * static_cast<size_t>(kRate);
    for (size_t i = lastSecond; i < first.samples.size(); ++i)
        energy += static_cast<double>(first.samples[i]) * first.samples[i];
    EXPECT_GT(std::sqrt(energy / (2.0 * kRate)), 1.0e-3);

    const Render second = renderAt8x(input);
    ASSERT_EQ(first.samples.size(), second.samples.size());
    for (size_t i = 0; i < first.samples.size(); ++i)
        ASSERT_EQ(first.samples[i], second.samples[i]) << "block " << i / (2 * kBlock);
    std::printf("silent blocks %d (last %d), fade %d blocks\n", first.silentBlocks, first.lastSilentBlock,
                fade);
}
} // namespace

namespace
{
// In real time the worker prepares the new factor while the old one plays on: the output goes
// through the two fades, and the silence between them is at most one block, although preparing 8x
// takes the worker far longer than a block.
TEST(AudioTime, OversamplingChangeInRealTimeIsSilentForAtMostOneBlock)
{
    juce::ScopedJuceInitialiser_GUI juce;
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    GlimmerhausenTessarynAudioProcessor p;
    // The amplifier alone, so its silence reaches the output as exact zeros (no response tails).
    for (const int index :
         {param::cabOnA, param::cabOnB, param::gateOn, param::outputFilterOn, param::limiterOn})
        gt::test::setParam(p, index, 0.0f);
    p.prepareToPlay(rate, block);
    ModuleModel& model = p.getAmpModel(p.getAmpState().active);
    const std::vector<float> input = guitar(static_cast<int>(rate) * 2);

    std::vector<float> output; // left channel from the change on
    std::atomic<bool> playing{false};
    std::atomic<bool> changed{false};
    bool wentSilent = false;
    bool backOn = false;
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, block);
            juce::MidiBuffer midi;
            const auto period = std::chrono::microseconds(static_cast<long long>(1.0e6 * block / rate));
            auto next = std::chrono::steady_clock::now();
            const int maxBlocks = static_cast<int>(20.0 * rate / block);
            for (int b = 0; b < maxBlocks; ++b)
            {
                const size_t at = static_cast<size_t>(b) * block % (input.size() - block);
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom(ch, 0, input.data() + at, block);
                p.processBlock(buffer, midi);
                if (b == 100)
                {
                    playing.store(true);
                    playing.notify_one();
                }
                if (changed.load())
                {
                    output.insert(output.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
                    const amp::AmpOutputState state = outputStateOf(model);
                    wentSilent = wentSilent || state == amp::FadingOutToSilence || state == amp::Muted;
                    if (wentSilent && state == amp::On)
                    {
                        backOn = true;
                        break;
                    }
                }
                next += period;
                std::this_thread::sleep_until(next);
            }
        });
    playing.wait(false);
    gt::test::setParam(p, param::oversampling, 1.0f); // 8x, while playing
    changed.store(true);
    audio.join();

    EXPECT_TRUE(wentSilent);
    EXPECT_TRUE(backOn);
    int run = 0, longest = 0;
    for (float y : output)
    {
        run = y == 0.0f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_LE(longest, block);
    std::printf("longest run of exact zeros after the change: %d samples\n", longest);
}
} // namespace

namespace
{
struct ProgramRender
{
    std::vector<float> samples;    // left block, right block, by block
    double slowestAfterChange = 0; // milliseconds, the slowest block right after a change
    int changes = 0;
};

// An offline render whose program changes a host makes on its render thread between two blocks (not
// JUCE's message thread), every `spacing` blocks.
ProgramRender renderWithProgramChanges(GlimmerhausenTessarynAudioProcessor& p,
                                       const std::vector<float>& input, int spacing)
{
    ProgramRender r;
    r.samples.resize(input.size() * 2);
    std::thread render(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, kBlock);
            juce::MidiBuffer midi;
            int program = 0;
            for (size_t offset = 0, b = 0; offset + kBlock <= input.size(); offset += kBlock, ++b)
            {
                const bool change = b % static_cast<size_t>(spacing) == static_cast<size_t>(spacing / 2);
                if (change)
                {
                    program = (program + 1) % gt::kNumPrograms;
                    p.setCurrentProgram(program);
                    ++r.changes;
                }
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom(ch, 0, input.data() + offset, kBlock);
                const auto start = std::chrono::steady_clock::now();
                p.processBlock(buffer, midi);
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                        .count();
                if (change)
                    r.slowestAfterChange = std::max(r.slowestAfterChange, ms);
                for (int ch = 0; ch < 2; ++ch)
                    std::memcpy(r.samples.data() + 2 * offset + static_cast<size_t>(ch * kBlock),
                                buffer.getReadPointer(ch), sizeof(float) * kBlock);
            }
        });
    render.join();
    return r;
}

void prepareOfflineWithDistinctPrograms(GlimmerhausenTessarynAudioProcessor& p)
{
    p.setNonRealtime(true);
    p.prepareToPlay(kRate, kBlock);
    // Every program differs from the next, so each change moves every continuous value.
    for (int k = 0; k < gt::kNumPrograms; ++k)
        for (int i = 0; i < gt::kNumParameters; ++i)
            if (gt::parameterTable()[static_cast<size_t>(i)].kind == gt::ParameterKind::Continuous)
                p.programState(k).channels[0].values[static_cast<size_t>(i)].store(
                    static_cast<float>((k * 7 + i) % 10) / 10.0f);
}

// Offline the render's next block waits for the worker to apply a change; the worker must then not
// wait for a fade-out that only that block could play. (It did: each change stalled the render for
// the fade's timeout, which grew from those very stalls to about half a second.) The bound is
// generous: the application itself takes a few milliseconds.
TEST(AudioTime, ProgramChangesInAnOfflineRenderDoNotStallItAndRenderTheSameTwice)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const std::vector<float> input = guitar(static_cast<int>(kRate) * 3 / 2 / kBlock * kBlock);
    std::vector<ProgramRender> renders;
    for (int run = 0; run < 2; ++run)
    {
        GlimmerhausenTessarynAudioProcessor p;
        prepareOfflineWithDistinctPrograms(p);
        renders.push_back(renderWithProgramChanges(p, input, 8));
        EXPECT_EQ(p.getCurrentProgram(), renders.back().changes % gt::kNumPrograms);
        std::printf("offline render %d: %d program changes, slowest block after one %.1f ms\n", run,
                    renders.back().changes, renders.back().slowestAfterChange);
    }
    EXPECT_GE(renders[0].changes, 8);
    EXPECT_LT(renders[0].slowestAfterChange, 150.0);
    EXPECT_LT(renders[1].slowestAfterChange, 150.0);
    ASSERT_EQ(renders[0].samples.size(), renders[1].samples.size());
    for (size_t i = 0; i < renders[0].samples.size(); ++i)
        ASSERT_EQ(renders[0].samples[i], renders[1].samples[i]) << "block " << i / (2 * kBlock);
}
} // namespace

namespace
{
// A bulk change made on the message thread (the editor's A/B button, a program or a preset from its
// menu) while blocks come at the device's pace: the output fades out and in, and the exact silence
// between the fades is at most one block, however long the new state takes to prepare (settling an
// amplifier channel at 4x, rebuilding the cabinet's response): the whole change is prepared while
// the old state plays, and the audio thread commits it; so is a user impulse response the change
// loads (one loaded in the new channel only, or another file in each). The pace is kept by sleeping, so a
// loaded machine late to wake the audio thread adds its own zeros (run the test beside a CPU load to see the
// figures; the bound holds on an idle machine).
enum class BulkKind
{
    channel, // an A/B switch
    program, // a program change
    preset,  // a preset document applied to the current channel
};
enum class Responses
{
    none,    // no user impulse response
    newOnly, // one in the new state only
    both,    // a file in the old state, another in the new one
};
struct BulkCase
{
    const char* name;
    int channelBOversampling; // choice index of the new state's factor (the old one plays at 1x)
    BulkKind kind;
    Responses responses = Responses::none;
};

class BulkChangeInRealTime : public ::testing::TestWithParam<BulkCase>
{
};

TEST_P(BulkChangeInRealTime, IsSilentForAtMostOneBlock)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const BulkCase c = GetParam();
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    GlimmerhausenTessarynAudioProcessor p;
    // The cabinet stays on (its rebuild is part of the change); the gate and the limiter are off so
    // that nothing but the change makes zeros.
    for (const int index : {param::gateOn, param::outputFilterOn, param::limiterOn})
        gt::test::setParam(p, index, 0.0f);
    // Two responses: a mono one at the device's rate, a stereo one at another rate; long files (the
    // loader keeps their start), so that reading one takes several blocks' time.
    irtest::FixtureDir dir;
    std::string oldResponse, newResponse;
    if (c.responses != Responses::none)
    {
        for (int k = 0; k < 2; ++k)
        {
            const int channels = k + 1, frames = 600000;
            std::vector<float> samples(static_cast<size_t>(channels * frames));
            std::uint32_t noise = 77u + static_cast<std::uint32_t>(k);
            for (int i = 0; i < frames; ++i)
                for (int ch = 0; ch < channels; ++ch)
                {
                    noise = noise * 1664525u + 1013904223u;
                    samples[static_cast<size_t>(i * channels + ch)] =
                        (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f) *
                        std::exp(-static_cast<float>(i) / 700.0f);
                }
            (k == 0 ? oldResponse : newResponse) =
                irtest::makeWav(dir, "response" + std::to_string(k), samples, channels,
                                k == 0 ? 48000 : 44100, irtest::Encoding::float32);
        }
        ASSERT_FALSE(oldResponse.empty() || newResponse.empty());
        if (c.responses == Responses::both)
            p.setCurrentIrPath(juce::String(oldResponse));
    }
    p.copyChannel(0, 1);
    const auto choice = [&](int index, int k)
    {
        auto* object = dynamic_cast<juce::AudioParameterChoice*>(p.getParameterObject(index));
        return object->convertTo0to1(static_cast<float>(k));
    };
    auto& target =
        c.kind == BulkKind::program ? p.programState(1).channels[0] : p.programState(0).channels[1];
    if (c.kind == BulkKind::program)
        for (int i = 0; i < gt::kNumParameters; ++i)
            target.values[static_cast<size_t>(i)].store(
                p.programState(0).channels[0].values[static_cast<size_t>(i)].load());
    target.values[param::ampChannel].store(choice(param::ampChannel, 1));
    target.values[param::ampGain].store(0.8f);
    target.values[param::cabTypeA].store(choice(param::cabTypeA, 2));
    target.values[param::micTypeA].store(choice(param::micTypeA, 3));
    target.values[param::oversampling].store(choice(param::oversampling, c.channelBOversampling));
    if (c.responses != Responses::none)
        target.texts[0] = juce::String(newResponse); // no other thread runs yet
    // The preset: channel B's values as a document, applied to channel A.
    juce::XmlElement preset("velmorPatch");
    if (c.kind == BulkKind::preset)
    {
        p.switchChannel(1);
        p.createPatchXml(preset, true);
        p.switchChannel(0);
    }
    p.prepareToPlay(rate, block);
    const std::vector<float> input = guitar(static_cast<int>(rate) * 2);

    std::vector<float> output; // left channel from the change on
    std::atomic<bool> playing{false};
    std::atomic<bool> changed{false};
    std::atomic<bool> done{false};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, block);
            juce::MidiBuffer midi;
            const auto period = std::chrono::microseconds(static_cast<long long>(1.0e6 * block / rate));
            auto next = std::chrono::steady_clock::now();
            const int maxBlocks = static_cast<int>(20.0 * rate / block);
            int after = 0;
            for (int b = 0; b < maxBlocks && after < 40; ++b)
            {
                const size_t at = static_cast<size_t>(b) * block % (input.size() - block);
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom(ch, 0, input.data() + at, block);
                p.processBlock(buffer, midi);
                if (b == 100)
                {
                    playing.store(true);
                    playing.notify_one();
                }
                if (changed.load())
                    output.insert(output.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
                if (done.load())
                    ++after; // some blocks after the change came back
                next += period;
                std::this_thread::sleep_until(next);
            }
        });
    playing.wait(false);
    changed.store(true);
    switch (c.kind)
    {
    case BulkKind::program:
        p.setCurrentProgram(1);
        break;
    case BulkKind::channel:
        p.switchChannel(1);
        break;
    case BulkKind::preset:
        EXPECT_EQ(p.applyPatchXml(&preset, true), gt::patch::kApplied);
        break;
    }
    done.store(true);
    audio.join();

    int run = 0, longest = 0, zeros = 0, notFinite = 0, firstNotFinite = -1;
    for (float y : output)
    {
        if (!std::isfinite(y) && notFinite++ == 0)
            firstNotFinite = static_cast<int>(&y - output.data());
        run = y == 0.0f ? run + 1 : 0;
        zeros += y == 0.0f ? 1 : 0;
        longest = std::max(longest, run);
    }
    std::printf("%s: longest run of exact zeros %d samples (%d zeros in %zu)\n", c.name, longest, zeros,
                output.size());
    EXPECT_EQ(notFinite, 0) << "from sample " << firstNotFinite;
    EXPECT_GT(zeros, 0) << "the change went through no fade";
    EXPECT_LE(longest, block + 32);
    // The whole change was applied: the amplifier plays the new channel with the new values.
    p.waitForDeferredFollowUps();
    ModuleModel& model = p.getAmpModel(p.getActiveAmp());
    const auto channelOf = [](ModuleModel& m)
    {
        if (auto* a = dynamic_cast<JTM45*>(&m))
            return std::pair{a->getCurrentChannel(), a->getProcessingChannel()};
        if (auto* a = dynamic_cast<JCM800*>(&m))
            return std::pair{a->getCurrentChannel(), a->getProcessingChannel()};
        auto& a = dynamic_cast<JCM900&>(m);
        return std::pair{a.getCurrentChannel(), a.getProcessingChannel()};
    };
    EXPECT_EQ(channelOf(model), std::pair(1, 1));
    EXPECT_EQ(model.getParameter(2), p.getParameterObject(param::ampGain)->getValue());
    if (c.responses != Responses::none)
    {
        // The new response plays: its path, loaded, in stereo.
        p.irLoader().waitForPendingLoads();
        EXPECT_EQ(p.irLoader().getTextParameter(0), juce::String(newResponse));
        EXPECT_EQ(p.irLoader().getLoadStatus(), IrLoadStatus::loaded);
        EXPECT_EQ(p.irLoader().getNumIrChannels(), 2);
        EXPECT_TRUE(p.irLoader().getCrossfade().getAppliedOn());
    }
}

std::string bulkCaseName(const ::testing::TestParamInfo<BulkCase>& info)
{
    static const char* names[] = {"ChannelSameFactor",
                                  "ChannelTo4x",
                                  "ProgramTo4x",
                                  "ProgramSameFactor",
                                  "PresetSameFactor",
                                  "PresetTo4x",
                                  "ChannelToAResponse",
                                  "ChannelBetweenResponses",
                                  "ProgramBetweenResponses",
                                  "PresetBetweenResponses"};
    return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(
    AudioTime, BulkChangeInRealTime,
    ::testing::Values(BulkCase{"A/B at the same factor", 0, BulkKind::channel},
                      BulkCase{"A/B to a channel at 4x", 2, BulkKind::channel},
                      BulkCase{"program change to 4x", 2, BulkKind::program},
                      BulkCase{"program change at the same factor", 0, BulkKind::program},
                      BulkCase{"preset at the same factor", 0, BulkKind::preset},
                      BulkCase{"preset to 4x", 2, BulkKind::preset},
                      BulkCase{"A/B to a channel with a response", 0, BulkKind::channel, Responses::newOnly},
                      BulkCase{"A/B between two responses", 0, BulkKind::channel, Responses::both},
                      BulkCase{"program change between two responses", 0, BulkKind::program, Responses::both},
                      BulkCase{"preset with another response", 0, BulkKind::preset, Responses::both}),
    bulkCaseName);
} // namespace
