/*
 * Implements an N-position lever as a juce::Slider whose 0..1 value picks a strip frame. The two
 * proportion overrides flip the slider's direction and scale mouse travel by the drag divisor, and
 * each undoes the other inside the clamped range.
 */
#include "editor/controls/VelmorVerticalSwitchJ5.h"

namespace gt
{
VelmorVerticalSwitchJ5::VelmorVerticalSwitchJ5(const juce::String& name) : juce::Slider(name)
{
    setSliderStyle(juce::Slider::LinearVertical);
    setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    setRange(0.0, 1.0, 0.0);
}

void VelmorVerticalSwitchJ5::setImage(const juce::Image& image, int numPositions)
{
    if (strip_.set(image, numPositions, 2))
        setRange(0.0, 1.0, 1.0 / static_cast<double>(numPositions - 1));
    repaint();
}

bool VelmorVerticalSwitchJ5::setDragDivisor(int pixels)
{
    if (pixels <= 0)
        return false;
    dragDivisor_ = static_cast<double>(pixels);
    return true;
}

void VelmorVerticalSwitchJ5::setPosition(int position, juce::NotificationType notification)
{
    const int n = strip_.frameCount;
    // For example, position 2 of 3 gives 1.0. With fewer than two frames the value is 0.
    setValue(n > 1 ? static_cast<double>(position) / static_cast<double>(n - 1) : 0.0, notification);
}

int VelmorVerticalSwitchJ5::getPosition() const
{
    const int n = strip_.frameCount;
    if (n <= 1)
        return 0;
    return juce::roundToInt(static_cast<double>(n - 1) * getValue());
}

void VelmorVerticalSwitchJ5::paint(juce::Graphics& g)
{
    if (!strip_.isDrawable())
        return;
    const double span = getMaximum() - getMinimum();
    const int frame = strip_.frameFor(span > 0.0 ? (getValue() - getMinimum()) / span : 0.0);
    // Drawn at its own size, not stretched.
    strip_.drawFrame(g, frame, {0, 0, strip_.imageWidth, strip_.frameHeight});
}

// The slider's proportion p is 1 at the top and 0 at the bottom; the switch's value 0 is at the top,
// and dragDivisor pixels of travel span the whole range.
double VelmorVerticalSwitchJ5::proportionOfLengthToValue(double proportion)
{
    const double height = static_cast<double>(juce::jmax(0, getHeight()));
    // For example, height 39, divisor 78 and proportion 0.5 give 0.25. When the divisor equals the
    // height, this is simply 1 - proportion.
    const double p = juce::jlimit(0.0, 1.0, height / dragDivisor_ * (1.0 - proportion));
    return juce::Slider::proportionOfLengthToValue(p);
}

double VelmorVerticalSwitchJ5::valueToProportionOfLength(double value)
{
    const double q = juce::Slider::valueToProportionOfLength(value);
    const int height = getHeight();
    if (height <= 0)
        return 1.0 - q;
    // For example, q 0.25, divisor 78 and height 39 give 1 - 0.5 = 0.5, which maps back through
    // the method above.
    return 1.0 - q * dragDivisor_ / static_cast<double>(height);
}
} // namespace gt
