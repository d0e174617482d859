#pragma once
// A picture holding equally tall frames stacked top to bottom (frame 0 on top), as every image
// control draws it.
#include <juce_graphics/juce_graphics.h>

namespace gt
{
struct Filmstrip
{
    juce::Image image;  // empty when there is nothing to draw
    int frameCount = 0; // 0 without an image
    int imageWidth = 0;
    int frameHeight = 0;

    // Takes the picture when it is valid and holds at least minimumFrames frames, each at least one
    // row tall; anything else leaves no image (so no frame height of 0 and no division by 0 later).
    // Returns whether the picture was taken.
    bool set(const juce::Image& picture, int frames, int minimumFrames = 1);
    void clear();
    bool isDrawable() const noexcept { return frameCount > 0 && image.isValid(); }

    // The frame that shows a proportion 0..1 of the way: nearest integer (ties to even) to
    // (frames - 1) x proportion. Out-of-range proportions are clamped, NaN shows frame 0.
    int frameFor(double proportion) const noexcept;

    // Draws one frame into dest (stretched to it).
    void drawFrame(juce::Graphics& g, int frame, juce::Rectangle<int> dest) const;
};

// A proportion clamped to 0..1, NaN taken as 0.
double clampProportion(double proportion) noexcept;
} // namespace gt
