#pragma once
// A horizontal slider that draws only its thumb picture; the track is part of the background.
#include <juce_gui_basics/juce_gui_basics.h>

namespace gt
{
class VelmorHorizontalSlider : public juce::Slider
{
  public:
    explicit VelmorHorizontalSlider(const juce::String& name);

    void setImage(const juce::Image& thumb);
    // Kept for a second look of the thumb; never drawn.
    void setSecondImage(const juce::Image& image);

    int getThumbWidth() const noexcept { return thumbWidth_; }
    int getThumbHeight() const noexcept { return thumbHeight_; }
    // Left edge of the thumb for the current value: flush left at 0, flush right at 1.
    int getThumbX() const;

    void paint(juce::Graphics&) override;

  private:
    juce::Image thumb_;
    juce::Image secondImage_;
    int thumbHeight_ = 0;
    int thumbWidth_ = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelmorHorizontalSlider)
};
} // namespace gt
