/*
 * Keeps a filmstrip and the frame last chosen by setProportion. Paint stretches that frame over
 * the component's bounds and draws nothing while the strip is unset.
 */
#include "editor/controls/VelmorImage.h"

namespace gt
{
VelmorImage::VelmorImage(const juce::String& name) : juce::Component(name) {}

void VelmorImage::setImage(const juce::Image& image, int frameCount)
{
    strip_.set(image, frameCount);
    repaint();
}

void VelmorImage::setProportion(float proportion)
{
    const int frame = strip_.frameFor(static_cast<double>(proportion));
    if (frame == currentFrame_)
        return;
    currentFrame_ = frame;
    repaint();
}

void VelmorImage::paint(juce::Graphics& g)
{
    if (strip_.isDrawable())
        strip_.drawFrame(g, currentFrame_, getLocalBounds());
}
} // namespace gt
