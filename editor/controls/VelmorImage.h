#pragma once
// A frame indicator (meter, clip light): shows the frame of a filmstrip chosen by a proportion.
#include "editor/controls/Filmstrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace gt
{
class VelmorImage : public juce::Component
{
  public:
    explicit VelmorImage(const juce::String& name);

    // As the knobs: a bad picture or count leaves no picture (frame count 0).
    void setImage(const juce::Image& image, int frameCount);
    // Selects the frame nearest to (frames - 1) x proportion (clamped to 0..1, NaN as 0); repaints
    // only when the frame changes, so a steady level costs nothing.
    void setProportion(float proportion);

    int getFrameCount() const noexcept { return strip_.frameCount; }
    int getFrameHeight() const noexcept { return strip_.frameHeight; }
    int getImageWidth() const noexcept { return strip_.imageWidth; }
    int getCurrentFrame() const noexcept { return currentFrame_; }

    void paint(juce::Graphics&) override;

  private:
    Filmstrip strip_;
    int currentFrame_ = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelmorImage)
};
} // namespace gt
