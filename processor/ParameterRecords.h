#pragma once
// The processor's records of its parameters, built once from the JUCE parameter objects.
#include <juce_core/juce_core.h>

#include <atomic>

namespace gt
{
// The processor's record of one parameter, built from its JUCE object.
struct ParameterInfo
{
    int index = 0;
    juce::String name;
    int numSteps = 0; // 0 switch, choices - 1, or 1 for a continuous parameter
    bool isChoice = false;
    float defaultValue = 0.0f; // plain: 0/1, choice index or the continuous value

    // The default as a stored (normalised) value; a choice index k becomes k / (numSteps + 1e-6).
    float normalisedDefault() const;
};

// A parameter that bulk changes leave alone while it is locked. The lock is read by bulk changes on
// whichever thread runs them, so it is atomic; the copy exists only to build the list once.
struct StaticParameter
{
    StaticParameter(juce::String parameterName, bool isLocked, int parameterIndex)
        : name(std::move(parameterName)), locked(isLocked), index(parameterIndex)
    {
    }
    StaticParameter(const StaticParameter& other)
        : name(other.name), locked(other.locked.load()), index(other.index)
    {
    }
    StaticParameter& operator=(const StaticParameter&) = delete;

    juce::String name;
    std::atomic<bool> locked{true};
    int index = 0;
};

struct TextParameterInfo
{
    int index = 0;
    juce::String name;
    juce::String defaultValue;
};
} // namespace gt
