#pragma once
// Text-valued parameters addressed by index, beside the normalised float parameters of FxBase.
// Implemented by the impulse-response loader (its file path) and by the processor, which keeps the
// texts in its programs and passes setting and change notices on to the loader.
#include <juce_core/juce_core.h>

class TextParameterModel
{
  public:
    virtual ~TextParameterModel() = default;

    // Stores a text parameter; the follow-up work waits for textParameterChanged.
    virtual void setTextParameter(int index, juce::String text) = 0;
    // The follow-up work after a text changed.
    virtual void textParameterChanged(int index) = 0;
    virtual juce::String getTextParameter(int index) = 0;
    virtual juce::String getTextParameterName(int index) = 0;
    virtual juce::String getTextParameterDefault(int index) = 0;
    virtual int getNumTextParameters() = 0;
};
