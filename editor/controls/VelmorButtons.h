#pragma once
// Two-frame picture buttons: frame 0 is the normal look, frame 1 the pressed or lit look.
#include <juce_gui_basics/juce_gui_basics.h>

namespace gt
{
// The picture both buttons draw from: frames of frameHeight stacked downwards, imageWidth wide.
struct VelmorButtonPicture
{
    juce::Image image;
    int imageWidth = 0;
    int frameHeight = 0;

    // Takes a two-frame strip; anything else leaves no picture.
    void setTwoFrameStrip(const juce::Image& strip);
    bool isDrawable() const noexcept { return image.isValid() && frameHeight > 0; }
    // Draws frame 0 or 1 over the whole w x h area.
    void drawFrame(juce::Graphics& g, int w, int h, int frame) const;
};

// A latching button: shows frame 1 exactly while its toggle state is on (or, with clicking-toggles
// switched off, while held down).
class Velmor2StateButton : public juce::Button
{
  public:
    explicit Velmor2StateButton(const juce::String& name);

    // A two-frame strip; anything else leaves the button without a picture.
    void setImage(const juce::Image& image);

    int getImageWidth() const noexcept { return picture_.imageWidth; }
    int getFrameHeight() const noexcept { return picture_.frameHeight; }

  protected:
    void paintButton(juce::Graphics&, bool shouldDrawButtonAsHighlighted,
                     bool shouldDrawButtonAsDown) override;

  private:
    VelmorButtonPicture picture_;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Velmor2StateButton)
};

// A momentary button: frame 1 only while held down; it never toggles. The panels' OK, CANCEL and
// New Folder buttons.
class Velmor2StateKickButton : public juce::Button
{
  public:
    explicit Velmor2StateKickButton(const juce::String& name);

    // A two-frame strip (two-image mode off); anything else leaves the button without a picture.
    void setImage(const juce::Image& image);
    // Separate normal and down pictures, each drawn whole (two-image mode).
    void setImages(const juce::Image& normal, const juce::Image& down);

    bool isTwoImageMode() const noexcept { return twoImageMode_; }
    int getImageWidth() const noexcept { return picture_.imageWidth; }
    int getFrameHeight() const noexcept { return picture_.frameHeight; }

  protected:
    void paintButton(juce::Graphics&, bool shouldDrawButtonAsHighlighted,
                     bool shouldDrawButtonAsDown) override;

  private:
    // The strip, or in two-image mode the normal picture as one whole frame.
    VelmorButtonPicture picture_;
    juce::Image downImage_;
    bool twoImageMode_ = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Velmor2StateKickButton)
};
} // namespace gt
