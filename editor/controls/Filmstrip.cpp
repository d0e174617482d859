/*
 * Checks a stacked-frame picture, maps a 0..1 proportion to one of its frames and draws that
 * frame. A failed set clears every field, so isDrawable turns false and drawFrame then draws
 * nothing.
 */
#include "editor/controls/Filmstrip.h"

namespace gt
{
double clampProportion(double proportion) noexcept
{
    if (!(proportion > 0.0)) // NaN and everything at or below 0
        return 0.0;
    return proportion < 1.0 ? proportion : 1.0;
}

bool Filmstrip::set(const juce::Image& picture, int frames, int minimumFrames)
{
    if (!picture.isValid() || frames < minimumFrames || frames < 1 || picture.getHeight() < frames)
    {
        clear();
        return false;
    }
    image = picture;
    frameCount = frames;
    imageWidth = picture.getWidth();
    // Integer division, so rows left over at the bottom are never drawn: a 100-row picture of 3
    // frames gives frames 33 rows tall and leaves row 99 unused.
    frameHeight = picture.getHeight() / frames;
    return true;
}

void Filmstrip::clear()
{
    image = {};
    frameCount = 0;
    imageWidth = 0;
    frameHeight = 0;
}

int Filmstrip::frameFor(double proportion) const noexcept
{
    if (frameCount <= 0)
        return 0;
    // With 5 frames, proportion 0.5 gives 4 x 0.5 = 2, the middle frame; proportion 1 gives the
    // last frame, 4.
    const int frame = juce::roundToInt(static_cast<double>(frameCount - 1) * clampProportion(proportion));
    return juce::jlimit(0, frameCount - 1, frame);
}

void Filmstrip::drawFrame(juce::Graphics& g, int frame, juce::Rectangle<int> dest) const
{
    if (!isDrawable())
        return;
    frame = juce::jlimit(0, frameCount - 1, frame);
    g.drawImage(image, dest.getX(), dest.getY(), dest.getWidth(), dest.getHeight(), 0, frame * frameHeight,
                imageWidth, frameHeight);
}
} // namespace gt
