#include "editor/controls/VelmorButtons.h"

namespace gt
{
namespace
{
bool isTwoFrameStrip(const juce::Image& image)
{
    return image.isValid() && image.getHeight() >= 2;
}
} // namespace

Velmor2StateButton::Velmor2StateButton(const juce::String& name) : juce::Button(name)
{
    setClickingTogglesState(true);
}

void Velmor2StateButton::setImage(const juce::Image& image)
{
    if (isTwoFrameStrip(image))
    {
        image_ = image;
        imageWidth_ = image.getWidth();
        frameHeight_ = image.getHeight() / 2;
    }
    else
    {
        image_ = {};
        imageWidth_ = 0;
        frameHeight_ = 0;
    }
    repaint();
}

void Velmor2StateButton::paintButton(juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    if (!image_.isValid() || frameHeight_ <= 0)
        return;
    const bool lit = getClickingTogglesState() ? getToggleState() : shouldDrawButtonAsDown;
    g.drawImage(image_, 0, 0, getWidth(), getHeight(), 0, lit ? frameHeight_ : 0, imageWidth_, frameHeight_);
}

Velmor2StateKickButton::Velmor2StateKickButton(const juce::String& name) : juce::Button(name)
{
    setClickingTogglesState(false);
}

void Velmor2StateKickButton::setImage(const juce::Image& image)
{
    twoImageMode_ = false;
    downImage_ = {};
    if (isTwoFrameStrip(image))
    {
        image_ = image;
        imageWidth_ = image.getWidth();
        frameHeight_ = image.getHeight() / 2;
    }
    else
    {
        image_ = {};
        imageWidth_ = 0;
        frameHeight_ = 0;
    }
    repaint();
}

void Velmor2StateKickButton::setImages(const juce::Image& normal, const juce::Image& down)
{
    twoImageMode_ = true;
    image_ = normal;
    downImage_ = down;
    imageWidth_ = normal.isValid() ? normal.getWidth() : 0;
    frameHeight_ = normal.isValid() ? normal.getHeight() : 0;
    repaint();
}

void Velmor2StateKickButton::paintButton(juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    if (twoImageMode_)
    {
        if (!image_.isValid() || !downImage_.isValid() || frameHeight_ <= 0)
            return;
        g.drawImage(shouldDrawButtonAsDown ? downImage_ : image_, 0, 0, getWidth(), getHeight(), 0, 0,
                    imageWidth_, frameHeight_);
        return;
    }
    if (!image_.isValid() || frameHeight_ <= 0)
        return;
    g.drawImage(image_, 0, 0, getWidth(), getHeight(), 0, shouldDrawButtonAsDown ? frameHeight_ : 0,
                imageWidth_, frameHeight_);
}
} // namespace gt
