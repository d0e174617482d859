/*
 * Paints a rotary slider as the filmstrip frame picked by where its value lies in its range. The
 * subclasses add text conversions: each reads the typed number through readKnobNumber and maps it
 * to 0..1 by its own scale. Any result that is not finite keeps the current value. The MIDI-learn
 * knob turns a right press into an asynchronous menu, and the chosen item is sent as an action
 * message.
 */
#include "editor/controls/VelmorKnob.h"

#include "modules/OutputFilter.h"

#include <cmath>
#include <locale>
#include <sstream>

namespace gt
{
VelmorKnob::VelmorKnob(const juce::String& name) : juce::Slider(name)
{
    setSliderStyle(juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    setRange(0.0, 1.0, 0.0);
}

void VelmorKnob::setImage(const juce::Image& image, int frameCount)
{
    strip_.set(image, frameCount);
    repaint();
}

int VelmorKnob::getDisplayedFrame() const
{
    const double span = getMaximum() - getMinimum();
    // A zero or negative span shows frame 0 instead of dividing by zero.
    const double p = span > 0.0 ? (getValue() - getMinimum()) / span : 0.0;
    return strip_.frameFor(p);
}

void VelmorKnob::paint(juce::Graphics& g)
{
    if (strip_.isDrawable())
        strip_.drawFrame(g, getDisplayedFrame(), getLocalBounds());
}

double readKnobNumber(const juce::String& text, const juce::String& suffix)
{
    auto t = text.trimStart();
    // The suffix is cut only where it ends the text, so "12 Hz" with suffix " Hz" leaves "12";
    // trailing blanks after it stop the cut.
    if (suffix.isNotEmpty() && t.endsWith(suffix))
        t = t.dropLastCharacters(suffix.length());
    while (t.startsWithChar('+'))
        t = t.substring(1).trimStart();
    // Reading stops at the first character outside the set, so "7.5dB" reads 7.5; an empty run
    // reads 0.
    return t.initialSectionContainingOnly("0123456789.,-").getDoubleValue();
}

namespace
{
// A reading that is not a finite number leaves the knob where it is.
double finiteOr(double candidate, double current)
{
    return std::isfinite(candidate) ? candidate : current;
}

juce::String generalFormat(double x)
{
    // printf's %g (six significant digits) without depending on the process's locale.
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(6);
    out << x;
    return juce::String(out.str());
}
} // namespace

VelmorKnob10::VelmorKnob10(const juce::String& name) : VelmorKnob(name)
{
    setRange(0.0, 1.0, 0.001);
}

double VelmorKnob10::getValueFromText(const juce::String& text)
{
    // Typed 7.5 becomes 0.75 on the 0..1 slider.
    return finiteOr(0.1 * readKnobNumber(text, getTextValueSuffix()), getValue());
}

juce::String VelmorKnob10::getTextFromValue(double value)
{
    // The stored 0.75 prints as 7.5; six significant digits drop trailing zeros.
    return generalFormat(10.0 * value);
}

VelmorKnobPlusMin10::VelmorKnobPlusMin10(const juce::String& name) : VelmorKnob(name)
{
    setRange(0.0, 1.0, 0.001);
}

double VelmorKnobPlusMin10::getValueFromText(const juce::String& text)
{
    // This inverts 20v - 10: typed -4 gives (-4 + 10) / 20 = 0.3.
    return finiteOr((readKnobNumber(text, getTextValueSuffix()) + 10.0) / 20.0, getValue());
}

juce::String VelmorKnobPlusMin10::getTextFromValue(double value)
{
    // A value of 0.3 prints as -4.00 and 0.5 as 0.00.
    return juce::String(20.0 * value - 10.0, 2);
}

VelmorFrequencyKnob::VelmorFrequencyKnob(const juce::String& name, const KnobLawRange& range)
    : VelmorKnob(name), range_(range)
{
    setRange(0.0, 1.0, 0.001);
}

double VelmorFrequencyKnob::getValueFromText(const juce::String& text)
{
    // The typed frequency becomes a 0..1 position through the knob law of the range passed to the
    // constructor.
    return finiteOr(range_.positionOf(readKnobNumber(text, getTextValueSuffix())), getValue());
}

juce::String VelmorFrequencyKnob::getTextFromValue(double value)
{
    // The knob law turns the position back into a frequency for display.
    return juce::String(range_.valueAt(value), 2) + " Hz";
}

VelmorOutputFilterHpKnob::VelmorOutputFilterHpKnob(const juce::String& name)
    : VelmorFrequencyKnob(name, OutputFilter::kHighpassRange)
{
}

VelmorOutputFilterLpKnob::VelmorOutputFilterLpKnob(const juce::String& name)
    : VelmorFrequencyKnob(name, OutputFilter::kLowpassRange)
{
}

VelmorKnobMidiLearn::VelmorKnobMidiLearn(const juce::String& name) : VelmorKnob(name) {}

juce::String VelmorKnobMidiLearn::messageForMenuResult(int result) const
{
    if (result == 1)
        return "VelmorKnobMidiLearn midiLearn paramName:" + getName();
    if (result == 2)
        return "VelmorKnobMidiLearn midiClear paramName:" + getName();
    return {};
}

void VelmorKnobMidiLearn::mouseDown(const juce::MouseEvent& e)
{
    // Presses other than the right button keep the slider's normal drag behaviour.
    if (!e.mods.isRightButtonDown())
    {
        VelmorKnob::mouseDown(e);
        return;
    }

    juce::PopupMenu menu;
    // The editor's look, which also repaints what the menu covered once it closes.
    menu.setLookAndFeel(&getLookAndFeel());
    menu.addItem(1, "Learn");
    menu.addSeparator();
    menu.addItem(2, "Clear Controllers");
    // The menu outlives this call; if the knob is deleted first, the safe pointer makes the
    // callback do nothing.
    juce::Component::SafePointer<VelmorKnobMidiLearn> self(this);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this),
                       [self](int result)
                       {
                           if (auto* knob = self.getComponent())
                           {
                               // Dismissing the menu gives result 0, which maps to an empty
                               // message, so nothing is sent.
                               const auto message = knob->messageForMenuResult(result);
                               if (message.isNotEmpty())
                                   knob->sendActionMessage(message);
                           }
                       });
}
} // namespace gt
