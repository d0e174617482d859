// The AAX plug-in identifiers by main-bus layout: three named pairs, every other pair on the first
// row, whole-set comparison, and the AudioSuite identifier 0x160000 above the native one.
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

struct Row
{
    const char* what;
    Set in;
    Set out;
    juce::int32 native;
};

TEST(AaxIdentifier, FollowsTheLayoutTable)
{
    juce::ScopedJuceInitialiser_GUI juce;
    GlimmerhausenTessarynAudioProcessor p;
    const Row rows[] = {
        {"stereo/stereo", Set::stereo(), Set::stereo(), 0x6A636161},
        {"mono/stereo", Set::mono(), Set::stereo(), 0x6A636162},
        {"mono/mono", Set::mono(), Set::mono(), 0x6A636163},
        {"stereo/mono", Set::stereo(), Set::mono(), 0x6A636161},
        {"mono/three channels", Set::mono(), Set::createLCR(), 0x6A636161},
        {"mono/two discrete", Set::mono(), Set::discreteChannels(2), 0x6A636161},
        {"one discrete/stereo", Set::discreteChannels(1), Set::stereo(), 0x6A636161},
        {"one discrete/mono", Set::discreteChannels(1), Set::mono(), 0x6A636161},
        {"disabled/stereo", Set::disabled(), Set::stereo(), 0x6A636161},
        {"LCR/stereo", Set::createLCR(), Set::stereo(), 0x6A636161},
    };
    for (const auto& row : rows)
    {
        const auto native = p.getAAXPluginIDForMainBusConfig(row.in, row.out, false);
        const auto suite = p.getAAXPluginIDForMainBusConfig(row.in, row.out, true);
        EXPECT_EQ(native, row.native) << row.what;
        EXPECT_EQ(suite, row.native + 0x160000) << row.what;
    }
    // The four characters: 'jcaa' and 'jyaa' on the first row.
    const auto first = p.getAAXPluginIDForMainBusConfig(Set::stereo(), Set::stereo(), true);
    EXPECT_EQ(first, static_cast<juce::int32>(('j' << 24) | ('y' << 16) | ('a' << 8) | 'a'));
}

TEST(AaxIdentifier, IsWhatTheWrapperGetsThroughTheBaseClass)
{
    // The AAX wrapper holds a juce::AudioProcessor: the table must override JUCE's own encoding.
    juce::ScopedJuceInitialiser_GUI juce;
    GlimmerhausenTessarynAudioProcessor p;
    const juce::AudioProcessor& base = p;
    EXPECT_EQ(base.getAAXPluginIDForMainBusConfig(Set::mono(), Set::mono(), false), 0x6A636163);
    EXPECT_EQ(base.getAAXPluginIDForMainBusConfig(Set::mono(), Set::stereo(), true), 0x6A796162);
}
} // namespace
