#pragma once
// The built VST3 bundle in JUCE's own VST3 host, as the host tests load it: the bundle, its one
// plug-in description, instances of it and their parameters by name. For tests built with the
// plug-in (GT_VST3_MODULE, the bundle's shared object).
#include "processor/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace gt::test
{
// GT_VST3_MODULE is <bundle>.vst3/Contents/x86_64-linux/<name>.so
inline juce::File vst3Bundle()
{
    return juce::File(GT_VST3_MODULE).getParentDirectory().getParentDirectory().getParentDirectory();
}

// The hosted instance's parameters by name.
inline std::map<juce::String, juce::AudioProcessorParameter*> parametersByName(juce::AudioProcessor& p)
{
    std::map<juce::String, juce::AudioProcessorParameter*> m;
    for (auto* q : p.getParameters())
        m[q->getName(100)] = q;
    return m;
}

// One hosted parameter by name, or nullptr.
inline juce::AudioProcessorParameter* parameterNamed(juce::AudioProcessor& p, const juce::String& name)
{
    for (auto* q : p.getParameters())
        if (q->getName(100) == name)
            return q;
    return nullptr;
}

// The hosted instance's parameter that is the plug-in's own parameter `index` (a gt::param
// constant), found under the name the plug-in gives it (the host may list parameters of its own).
inline juce::AudioProcessorParameter* hostedParameter(juce::AudioProcessor& p, int index)
{
    return parameterNamed(p, gt::parameterTable()[static_cast<size_t>(index)].name);
}

// A test that hosts the bundle: JUCE's GUI for the test, the bundle's one description, and
// instances made at kRate and kBlock.
class Vst3HostTest : public ::testing::Test
{
  protected:
    static constexpr double kRate = 48000.0;
    static constexpr int kBlock = 512;

    void SetUp() override
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format_.findAllTypesForFile(found, vst3Bundle().getFullPathName());
        ASSERT_EQ(found.size(), 1) << vst3Bundle().getFullPathName();
        desc_ = *found[0];
    }
    std::unique_ptr<juce::AudioPluginInstance> load(double rate = kRate, int block = kBlock)
    {
        juce::String error;
        auto instance = format_.createInstanceFromDescription(desc_, rate, block, error);
        EXPECT_NE(instance, nullptr) << error;
        return instance;
    }

    juce::ScopedJuceInitialiser_GUI juce_;
    juce::VST3PluginFormat format_;
    juce::PluginDescription desc_;
};
} // namespace gt::test
