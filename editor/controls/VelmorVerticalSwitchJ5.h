#pragma once
// A vertical lever switch with N positions drawn from an N-frame strip; position 0 (frame 0) is at the
// top. Its value is position / (N - 1).
#include "editor/controls/Filmstrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace gt
{
class VelmorVerticalSwitchJ5 : public juce::Slider
{
  public:
    explicit VelmorVerticalSwitchJ5(const juce::String& name);

    // An N-frame strip, N >= 2: the range becomes 0..1 in steps of 1 / (N - 1). A bad picture or
    // count leaves no picture and N = 0 (the range is left alone).
    void setImage(const juce::Image& image, int numPositions);
    // Pixels of mouse travel for the whole range (the editor uses the switch's height). A divisor of
    // 0 or less is refused (the previous one stays); returns whether it was taken.
    bool setDragDivisor(int pixels);
    double getDragDivisor() const noexcept { return dragDivisor_; }

    void setPosition(int position, juce::NotificationType notification);
    int getPosition() const;
    int getNumPositions() const noexcept { return strip_.frameCount; }

    int getFrameHeight() const noexcept { return strip_.frameHeight; }
    int getImageWidth() const noexcept { return strip_.imageWidth; }

    void paint(juce::Graphics&) override;
    double proportionOfLengthToValue(double proportion) override;
    double valueToProportionOfLength(double value) override;

  private:
    Filmstrip strip_;
    double dragDivisor_ = 1.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelmorVerticalSwitchJ5)
};
} // namespace gt
