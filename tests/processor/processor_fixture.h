#pragma once
// Shared helpers of the processor tests and the processor benchmark: a JUCE message manager for the
// test's lifetime, a processor and a way to set its parameters the way an editor or a host does.
#include "processor/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <memory>
#include <thread>

namespace gt::test
{
inline void setParam(GlimmerhausenTessarynAudioProcessor& p, int index, float value)
{
    p.getParameterObject(index)->setValueNotifyingHost(value);
}

// Sets a choice parameter by its index, as a host would (index / (count - 1)).
inline void setChoice(GlimmerhausenTessarynAudioProcessor& p, int index, int choice)
{
    auto* c = dynamic_cast<juce::AudioParameterChoice*>(p.getParameterObject(index));
    c->setValueNotifyingHost(c->convertTo0to1(static_cast<float>(choice)));
}

// A plain tone in every channel of b (0.3 peak, 0.05 radians a sample), the same in each.
inline void fillSine(juce::AudioBuffer<float>& b)
{
    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample(0, i, 0.3f * std::sin(0.05f * static_cast<float>(i)));
    for (int ch = 1; ch < b.getNumChannels(); ++ch)
        b.copyFrom(ch, 0, b, 0, 0, b.getNumSamples());
}

// Runs one block on a thread of its own, as a host's audio thread does.
inline void processElsewhere(GlimmerhausenTessarynAudioProcessor& p, juce::AudioBuffer<float>& buffer)
{
    std::thread audio(
        [&]
        {
            juce::MidiBuffer midi;
            p.processBlock(buffer, midi);
        });
    audio.join();
}

// Everything that changes the sound switched off and both volumes at unity: the chain is
// transparent.
inline void makeTransparent(GlimmerhausenTessarynAudioProcessor& p)
{
    setParam(p, param::gateOn, 0.0f);
    setParam(p, param::ampOn, 0.0f);
    setParam(p, param::cabOnA, 0.0f);
    setParam(p, param::cabOnB, 0.0f);
    setParam(p, param::stereoCabIrOn, 0.0f);
    setParam(p, param::outputFilterOn, 0.0f);
    setParam(p, param::limiterOn, 0.0f);
    setParam(p, param::inputVolume, 0.5f);
    setParam(p, param::outputVolume, 0.5f);
}
} // namespace gt::test
