// The bus layouts a host may ask for, and whether the processor takes each: only the channel pairs
// the audio callback handles (in/out 1/1, 1/2, 2/2). Shared by the in-process test and the one that
// asks through the VST3 wrapper, so both hold the plug-in to the same answers.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace gt::test
{
struct BusLayoutCase
{
    juce::AudioChannelSet in, out;
    bool accepted;
    // A disabled bus is not a layout a VST3 host asks the plug-in about: it deactivates the bus
    // itself, so those cases are for the in-process test only.
    bool askedThroughVst3 = true;
};

inline std::vector<BusLayoutCase> busLayoutCases()
{
    using Set = juce::AudioChannelSet;
    return {
        {Set::mono(), Set::mono(), true},
        {Set::mono(), Set::stereo(), true},
        {Set::stereo(), Set::stereo(), true},
        {Set::stereo(), Set::mono(), false},
        {Set::disabled(), Set::stereo(), false, false},
        {Set::stereo(), Set::disabled(), false, false},
        {Set::quadraphonic(), Set::quadraphonic(), false},
        {Set::stereo(), Set::create5point1(), false},
        {Set::create5point1(), Set::create5point1(), false},
        {Set::create7point1(), Set::create7point1(), false},
        {Set::discreteChannels(2), Set::discreteChannels(2), false},
    };
}
} // namespace gt::test
