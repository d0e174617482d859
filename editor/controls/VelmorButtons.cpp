/*
 * Both button types keep their picture in a VelmorButtonPicture. setImage splits a strip into two
 * equal halves, and paintButton picks frame 0 or 1. The latching button takes that choice from its
 * toggle state, and the momentary button takes it from the held-down flag. The momentary button
 * can instead carry two separate pictures, each drawn whole.
 */
#include "editor/controls/VelmorButtons.h"

namespace gt
{
void VelmorButtonPicture::setTwoFrameStrip(const juce::Image& strip)
{
    if (strip.isValid() && strip.getHeight() >= 2)
    {
        image = strip;
        imageWidth = strip.getWidth();
        // Integer halving: a 41-pixel strip gives 20-pixel frames, frame 1 starts at row 20, and
        // row 40 is never drawn.
        frameHeight = strip.getHeight() / 2;
    }
    else
    {
        image = {};
        imageWidth = 0;
        frameHeight = 0;
    }
}

void VelmorButtonPicture::drawFrame(juce::Graphics& g, int w, int h, int frame) const
{
    if (isDrawable())
        g.drawImage(image, 0, 0, w, h, 0, frame * frameHeight, imageWidth, frameHeight);
}

Velmor2StateButton::Velmor2StateButton(const juce::String& name) : juce::Button(name)
{
    setClickingTogglesState(true);
}

void Velmor2StateButton::setImage(const juce::Image& image)
{
    picture_.setTwoFrameStrip(image);
    repaint();
}

void Velmor2StateButton::paintButton(juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    // The constructor turns clicking-toggles on, so the toggle state normally decides; hover never
    // changes the frame.
    const bool lit = getClickingTogglesState() ? getToggleState() : shouldDrawButtonAsDown;
    picture_.drawFrame(g, getWidth(), getHeight(), lit ? 1 : 0);
}

Velmor2StateKickButton::Velmor2StateKickButton(const juce::String& name) : juce::Button(name)
{
    setClickingTogglesState(false);
}

void Velmor2StateKickButton::setImage(const juce::Image& image)
{
    twoImageMode_ = false;
    downImage_ = {};
    picture_.setTwoFrameStrip(image);
    repaint();
}

void Velmor2StateKickButton::setImages(const juce::Image& normal, const juce::Image& down)
{
    twoImageMode_ = true;
    picture_.image = normal;
    downImage_ = down;
    picture_.imageWidth = normal.isValid() ? normal.getWidth() : 0;
    picture_.frameHeight = normal.isValid() ? normal.getHeight() : 0;
    repaint();
}

void Velmor2StateKickButton::paintButton(juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    if (twoImageMode_)
    {
        // Both pictures must be valid, or the button draws nothing at all, not even its normal
        // look.
        if (!picture_.isDrawable() || !downImage_.isValid())
            return;
        // The down picture is drawn with the normal picture's width and height as its source area.
        g.drawImage(shouldDrawButtonAsDown ? downImage_ : picture_.image, 0, 0, getWidth(), getHeight(), 0, 0,
                    picture_.imageWidth, picture_.frameHeight);
        return;
    }
    picture_.drawFrame(g, getWidth(), getHeight(), shouldDrawButtonAsDown ? 1 : 0);
}
} // namespace gt
