/*
 * A 0..1 slider with no text box that paints only its thumb picture, placed by the current value.
 * A second picture is stored, but paint never uses it.
 */
#include "editor/controls/VelmorHorizontalSlider.h"

#include "editor/controls/Filmstrip.h"

namespace gt
{
VelmorHorizontalSlider::VelmorHorizontalSlider(const juce::String& name) : juce::Slider(name)
{
    setSliderStyle(juce::Slider::LinearHorizontal);
    setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    setRange(0.0, 1.0, 0.00001);
}

void VelmorHorizontalSlider::setImage(const juce::Image& thumb)
{
    // An invalid picture clears the thumb, and its size drops to 0 so paint draws nothing.
    thumb_ = thumb.isValid() ? thumb : juce::Image();
    thumbWidth_ = thumb_.isValid() ? thumb_.getWidth() : 0;
    thumbHeight_ = thumb_.isValid() ? thumb_.getHeight() : 0;
    repaint();
}

void VelmorHorizontalSlider::setSecondImage(const juce::Image& image)
{
    secondImage_ = image;
}

// The thumb travels the width less its own width: in a 200-wide slider with a 20-wide thumb, a
// value of 0.5 puts its left edge at 90.
int VelmorHorizontalSlider::getThumbX() const
{
    // The range is 0..1, so the value is the proportion.
    return juce::roundToInt(clampProportion(getValue()) * static_cast<double>(getWidth() - thumbWidth_));
}

void VelmorHorizontalSlider::paint(juce::Graphics& g)
{
    if (!thumb_.isValid())
        return;
    g.drawImage(thumb_, getThumbX(), 0, thumbWidth_, thumbHeight_, 0, 0, thumbWidth_, thumbHeight_);
}
} // namespace gt
