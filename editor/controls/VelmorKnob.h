#pragma once
// Rotary picture knobs: a filmstrip whose frames sweep the pointer over the knob's travel, and the
// variants that print and read their value as the amplifier's scales, the bias scale and the output
// filter's frequencies.
#include "editor/controls/Filmstrip.h"
#include "modules/KnobLaw.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace gt
{
class VelmorKnob : public juce::Slider
{
  public:
    explicit VelmorKnob(const juce::String& name);

    // A strip of frameCount frames; an invalid picture, a count below 1 or a picture shorter than its
    // count leaves the knob without a picture (frame count 0).
    void setImage(const juce::Image& image, int frameCount);

    int getFrameCount() const noexcept { return strip_.frameCount; }
    int getFrameHeight() const noexcept { return strip_.frameHeight; }
    int getImageWidth() const noexcept { return strip_.imageWidth; }
    // The frame paint draws for the current value.
    int getDisplayedFrame() const;

    void paint(juce::Graphics&) override;

  private:
    Filmstrip strip_;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelmorKnob)
};

// The number a knob reads from a typed text: leading blanks dropped, the slider's suffix cut off,
// leading '+' signs (and blanks after them) dropped, then the initial run of "0123456789.,-".
double readKnobNumber(const juce::String& text, const juce::String& suffix);

// 0..10 (amplifier knobs): 10 x v, up to six significant digits.
class VelmorKnob10 : public VelmorKnob
{
  public:
    explicit VelmorKnob10(const juce::String& name);
    double getValueFromText(const juce::String& text) override;
    juce::String getTextFromValue(double value) override;
};

// -10..+10 (bias): 20 x v - 10 with two decimals.
class VelmorKnobPlusMin10 : public VelmorKnob
{
  public:
    explicit VelmorKnobPlusMin10(const juce::String& name);
    double getValueFromText(const juce::String& text) override;
    juce::String getTextFromValue(double value) override;
};

// A frequency along the knob law (the output filter's corners), shown with two decimals and " Hz".
class VelmorFrequencyKnob : public VelmorKnob
{
  public:
    VelmorFrequencyKnob(const juce::String& name, const KnobLawRange& range);
    double getValueFromText(const juce::String& text) override;
    juce::String getTextFromValue(double value) override;

  private:
    KnobLawRange range_;
};

// Output filter high-pass, 5 Hz .. 1 kHz.
class VelmorOutputFilterHpKnob : public VelmorFrequencyKnob
{
  public:
    explicit VelmorOutputFilterHpKnob(const juce::String& name);
};

// Output filter low-pass, 1 kHz .. 20 kHz.
class VelmorOutputFilterLpKnob : public VelmorFrequencyKnob
{
  public:
    explicit VelmorOutputFilterLpKnob(const juce::String& name);
};

// A knob whose right-button press offers "Learn" and "Clear Controllers" and broadcasts the choice
// as an action message naming the knob.
class VelmorKnobMidiLearn : public VelmorKnob, public juce::ActionBroadcaster
{
  public:
    explicit VelmorKnobMidiLearn(const juce::String& name);

    void mouseDown(const juce::MouseEvent&) override;

    // The message sent for a menu result (1 learn, 2 clear); empty for anything else.
    juce::String messageForMenuResult(int result) const;
};
} // namespace gt
