// The factory presets the build writes: every file loads through the processor's preset reader and
// plays the pluck signal without NaN or clipping at about the loudness of the default patch; the
// default patch is exactly the parameter defaults; the set as a whole shows every model, channel,
// cabinet, microphone, layout, oversampling factor and effect.
#include "processor_fixture.h"
#include "support/pluck_signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <thread>

#ifndef GT_FACTORY_PRESETS_DIR
#define GT_FACTORY_PRESETS_DIR GT_BINARY_DIR "/factory_presets"
#endif

namespace
{
using Processor = GlimmerhausenTessarynAudioProcessor;
namespace param = gt::param;

const juce::File& presetFolder()
{
    static const juce::File folder(GT_FACTORY_PRESETS_DIR);
    return folder;
}

juce::Array<juce::File> allPresets()
{
    auto files = presetFolder().findChildFiles(juce::File::findFiles, true, "*.vtsp");
    files.sort();
    return files;
}

// The choice index or switch state a loaded preset left in the live channel.
int choiceOf(Processor& p, int index)
{
    const auto& row = gt::parameterTable()[static_cast<size_t>(index)];
    const int steps = row.kind == gt::ParameterKind::Choice ? row.numChoices - 1 : 1;
    return juce::roundToInt(p.getParameterValue(index) * static_cast<float>(steps));
}

int loadPreset(Processor& p, const juce::File& file)
{
    const auto document = Processor::parsePresetFile(file);
    return p.applyPatchXml(document.get(), true);
}

struct Render
{
    double rms = 0.0;
    double peak = 0.0;
    bool finite = true;
};

// Plays the pluck signal (on both inputs) through a prepared processor on an audio thread of its own.
Render renderPluck(Processor& p)
{
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 256;
    p.setPlayConfigDetails(2, 2, kRate, kBlock);
    p.prepareToPlay(kRate, kBlock);
    // The cabinet builds its response on a worker: play only once the preset's response is staged,
    // so every run hears the same cabinet from the first block.
    p.cabinet().waitForPendingRebuilds();
    const auto pluck = gt::test::pluckSignal(kRate);
    Render result;
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, kBlock);
            juce::MidiBuffer midi;
            double sum = 0.0;
            size_t count = 0;
            for (size_t start = 0; start + kBlock <= pluck.size(); start += kBlock)
            {
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom(ch, 0, pluck.data() + start, kBlock);
                p.processBlock(buffer, midi);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < kBlock; ++i)
                    {
                        const double v = buffer.getSample(ch, i);
                        result.finite = result.finite && std::isfinite(v);
                        sum += v * v;
                        result.peak = std::max(result.peak, std::fabs(v));
                        ++count;
                    }
            }
            result.rms = std::sqrt(sum / static_cast<double>(count));
        });
    audio.join();
    return result;
}

class FactoryPresets : public ::testing::Test
{
  protected:
    void SetUp() override
    {
#if GT_FACTORY_PRESETS_NOT_WRITTEN
        GTEST_SKIP() << "this build (ThreadSanitizer, fuzzing) writes no factory presets";
#endif
    }
    juce::ScopedJuceInitialiser_GUI juce_;
};

TEST_F(FactoryPresets, TheSetIsTheDefaultPatchOnTopAndAtLeast24PresetsInAFolderPerAmplifier)
{
    ASSERT_TRUE(presetFolder().getChildFile("800 Rhythm Main.vtsp").existsAsFile())
        << presetFolder().getFullPathName();
    const std::map<juce::String, int> folderModel{{"JTM45", 0}, {"JCM800", 1}, {"JCM900", 2}};
    int inFolders = 0;
    std::set<juce::String> names;
    for (const auto& file : allPresets())
    {
        const auto relative = file.getRelativePathFrom(presetFolder());
        EXPECT_TRUE(names.insert(file.getFileNameWithoutExtension()).second)
            << "two presets named " << relative;
        if (file.getParentDirectory() == presetFolder())
        {
            EXPECT_EQ(relative, "800 Rhythm Main.vtsp") << "only the default patch lies at the top";
            continue;
        }
        // One level of folders, named after the amplifier the presets in it use.
        const auto folder = file.getParentDirectory();
        ASSERT_EQ(folder.getParentDirectory(), presetFolder()) << relative;
        const auto model = folderModel.find(folder.getFileName());
        ASSERT_NE(model, folderModel.end()) << relative;
        Processor p;
        ASSERT_EQ(loadPreset(p, file), gt::patch::kApplied) << relative;
        EXPECT_EQ(choiceOf(p, param::ampType), model->second)
            << relative << " is in the wrong amplifier's folder";
        ++inFolders;
    }
    EXPECT_GE(inFolders, 24);
}

TEST_F(FactoryPresets, TheDefaultPatchHoldsEveryDefaultSoANewProgramShowsNoModifiedMarker)
{
    const auto document = Processor::parsePresetFile(presetFolder().getChildFile("800 Rhythm Main.vtsp"));
    ASSERT_NE(document, nullptr);
    Processor fresh; // every program starts with the defaults and this file's name
    EXPECT_EQ(fresh.getCurrentPresetPath(), "800 Rhythm Main.vtsp");
    EXPECT_FALSE(fresh.isPresetModified(document.get()));
    // The comparison skips the locked input channel: unlock it so it is compared too.
    fresh.setStaticParameterLocked("inputChannel", false);
    EXPECT_FALSE(fresh.isPresetModified(document.get()));
    // Every parameter and the impulse-response path appear, so none can drift from its default.
    std::set<juce::String> properties;
    for (auto* e : document->getChildByName("Properties")->getChildIterator())
        properties.insert(e->getStringAttribute("property"));
    EXPECT_EQ(properties.size(), static_cast<size_t>(gt::kNumParameters + 1));
    // And a changed control does count as modified against it (the comparison is live).
    gt::test::setParam(fresh, param::ampGain, 0.5f);
    EXPECT_TRUE(fresh.isPresetModified(document.get()));
}

TEST_F(FactoryPresets, EveryPresetLoadsAndPlaysThePluckWithin3dBOfTheDefaultPatchWithoutClipping)
{
    Processor reference;
    ASSERT_EQ(loadPreset(reference, presetFolder().getChildFile("800 Rhythm Main.vtsp")),
              gt::patch::kApplied);
    const auto base = renderPluck(reference);
    ASSERT_TRUE(base.finite);
    ASSERT_GT(base.rms, 1.0e-3) << "the default patch plays the pluck";
    const double baseDb = 20.0 * std::log10(base.rms);

    const auto files = allPresets();
    ASSERT_GE(files.size(), 25);
    for (const auto& file : files)
    {
        const auto relative = file.getRelativePathFrom(presetFolder());
        Processor p;
        ASSERT_EQ(loadPreset(p, file), gt::patch::kApplied) << relative;
        const auto played = renderPluck(p);
        EXPECT_TRUE(played.finite) << relative;
        // Matched loudness must not come from pushing a preset into the output's full scale.
        EXPECT_LT(played.peak, 1.0) << relative << " clips the pluck";
        const double db = 20.0 * std::log10(std::max(played.rms, 1.0e-12)) - baseDb;
        EXPECT_LE(std::fabs(db), 3.0) << relative << ": " << db << " dB from 800 Rhythm Main; outputVolume "
                                      << p.getParameterValue(param::outputVolume);
    }
}

TEST_F(FactoryPresets, TheSetUsesEveryModelChannelCabinetMicrophoneLayoutFactorAndEffect)
{
    // Everything a guitarist should be able to hear in at least one preset: a cabinet or microphone
    // counts only in a slot that is switched on.
    std::set<std::pair<int, int>> modelChannels;
    std::set<int> cabinets, microphones, layouts, factors;
    bool gate = false, filter = false, limiter = false;
    for (const auto& file : allPresets())
    {
        Processor p;
        ASSERT_EQ(loadPreset(p, file), gt::patch::kApplied) << file.getFullPathName();
        modelChannels.insert({choiceOf(p, param::ampType), choiceOf(p, param::ampChannel)});
        if (choiceOf(p, param::cabOnA) == 1)
        {
            cabinets.insert(choiceOf(p, param::cabTypeA));
            microphones.insert(choiceOf(p, param::micTypeA));
        }
        if (choiceOf(p, param::cabOnB) == 1)
        {
            cabinets.insert(choiceOf(p, param::cabTypeB));
            microphones.insert(choiceOf(p, param::micTypeB));
        }
        layouts.insert(choiceOf(p, param::stereoCabIrOn));
        factors.insert(choiceOf(p, param::oversampling));
        gate = gate || choiceOf(p, param::gateOn) == 1;
        filter = filter || choiceOf(p, param::outputFilterOn) == 1;
        limiter = limiter || choiceOf(p, param::limiterOn) == 1;
    }
    EXPECT_EQ(modelChannels.size(), 6u) << "three models, two channels each";
    EXPECT_EQ(cabinets.size(), 5u);
    EXPECT_EQ(microphones.size(), 7u);
    EXPECT_EQ(layouts.size(), 2u);
    EXPECT_EQ(factors.size(), 4u) << "1x, 2x, 4x and 8x";
    EXPECT_TRUE(gate);
    EXPECT_TRUE(filter);
    EXPECT_TRUE(limiter);
}

TEST_F(FactoryPresets, EachFileIsWhatTheProcessorWritesForIt)
{
    // A file made by hand or by another writer would differ from the processor's own save of the
    // same settings (order, number format, attributes): the editor's save panel must reproduce it.
    for (const auto& file : allPresets())
    {
        Processor p;
        ASSERT_EQ(loadPreset(p, file), gt::patch::kApplied);
        juce::XmlElement saved("velmorPatch");
        p.createPatchXml(saved, true);
        const auto document = Processor::parsePresetFile(file);
        EXPECT_TRUE(document->isEquivalentTo(&saved, false)) << file.getFullPathName();
        EXPECT_FALSE(p.isPresetModified(document.get())) << file.getFullPathName();
    }
}
} // namespace
