/*
 * Implements a two-axis pad that stores x and y in pad space and paints one filmstrip frame, slid
 * sideways to follow the thumb. Setters map parameter values through the invert flags and announce
 * only real changes. Drags and double-clicks write the axes and deliver to listeners at once.
 * Delivery calls listeners last to first and then onValueChange, and it stops if a listener
 * deletes the pad.
 */
#include "editor/controls/VelmorMicSliderJ5.h"

#include <cmath>

VelmorMicSliderJ5::VelmorMicSliderJ5()
{
    setWantsKeyboardFocus(false);
}

VelmorMicSliderJ5::~VelmorMicSliderJ5()
{
    // Drops a queued delivery, so handleAsyncUpdate cannot run for a pad that is being destroyed.
    cancelPendingUpdate();
}

float VelmorMicSliderJ5::quantise(float value)
{
    // Upward, not to nearest: a value just above a grid step moves to the next one.
    return std::ceil(value * 100000.0f) * 0.00001f;
}

void VelmorMicSliderJ5::setImage(const juce::Image& image, int frameCount)
{
    // A height below the frame count would make frameHeight_ 0. For example, a 2560-pixel strip
    // with 10 frames gives frames 256 high.
    if (image.isValid() && frameCount > 0 && image.getHeight() >= frameCount)
    {
        image_ = image;
        frameCount_ = frameCount;
        frameHeight_ = image.getHeight() / frameCount;
        imageWidth_ = image.getWidth();
    }
    else
    {
        // With no picture, paint draws nothing and getFrameIndex returns 0.
        image_ = juce::Image();
        frameCount_ = 0;
    }
    repaint();
}

void VelmorMicSliderJ5::setThumbSize(int width, int height)
{
    thumb_.setSize(width, height);
}

void VelmorMicSliderJ5::setMovementArea(int x, int y, int width, int height)
{
    area_ = {x, y, width, height};
}

bool VelmorMicSliderJ5::setAxis(float& value, float& last, float newValue,
                                juce::NotificationType notification)
{
    // A value that quantises to the stored one returns false, with no repaint and no notification.
    value = quantise(newValue);
    if (value == last)
        return false;
    // Recorded before delivery: a synchronous listener may delete the pad.
    last = value;
    repaint();
    sendChangeNotification(notification);
    return true;
}

void VelmorMicSliderJ5::setX(float value, juce::NotificationType notification)
{
    // With invertX_ clear, setX(0.25) stores about 0.75. With it set, 0.25 is stored as given.
    setAxis(x_, lastX_, invertX_ ? value : 1.0f - value, notification);
}

void VelmorMicSliderJ5::setY(float value, juce::NotificationType notification)
{
    setAxis(y_, lastY_, invertY_ ? value : 1.0f - value, notification);
}

void VelmorMicSliderJ5::addListener(Listener* listener)
{
    if (listener != nullptr)
        listeners_.addIfNotAlreadyThere(listener);
}

void VelmorMicSliderJ5::removeListener(Listener* listener)
{
    listeners_.removeFirstMatchingValue(listener);
}

void VelmorMicSliderJ5::setDefaultValues(float defaultX, float defaultY)
{
    defaultX_ = defaultX;
    defaultY_ = defaultY;
}

void VelmorMicSliderJ5::updateThumbPosition()
{
    // For example, an area at x 0 that is 296 wide, with x_ 0.5, puts the thumb's left edge at
    // 148.
    thumb_.setPosition(area_.getX() + juce::roundToInt(static_cast<float>(area_.getWidth()) * x_),
                       area_.getY() + juce::roundToInt(static_cast<float>(area_.getHeight()) * y_));
}

void VelmorMicSliderJ5::sendChangeNotification(juce::NotificationType notification)
{
    if (notification == juce::dontSendNotification)
        return;
    // Both async and sync queue an update. Sync then delivers it at once, which also clears the
    // queued call.
    triggerAsyncUpdate();
    if (notification == juce::sendNotificationSync)
        handleUpdateNowIfNeeded();
}

int VelmorMicSliderJ5::getFrameIndex() const
{
    if (frameCount_ <= 0)
        return 0;
    // For example, 10 frames and y_ 0.34 give round(9 * 0.34) = 3.
    return juce::jlimit(0, frameCount_ - 1, juce::roundToInt(static_cast<float>(frameCount_ - 1) * y_));
}

int VelmorMicSliderJ5::getPictureLeft() const
{
    // The mirrored pad anchors the picture on the thumb's right edge, so it extends to the left.
    return invertX_ ? thumb_.getX() : thumb_.getRight() - imageWidth_;
}

void VelmorMicSliderJ5::paint(juce::Graphics& g)
{
    if (!image_.isValid() || frameCount_ <= 0)
        return;
    // Refreshes thumb_, which the mouse hit tests and getPictureLeft then read.
    updateThumbPosition();
    // The picture moves only sideways; the distance shows through the frame.
    const int frame = getFrameIndex();
    if (!drawingArea_.isEmpty())
        g.reduceClipRegion(drawingArea_);
    g.drawImage(image_, getPictureLeft(), area_.getY(), imageWidth_, frameHeight_, 0, frame * frameHeight_,
                imageWidth_, frameHeight_);
}

bool VelmorMicSliderJ5::thumbContains(juce::Point<int> p) const
{
    return p.x >= thumb_.getX() && p.y >= thumb_.getY() && p.x < thumb_.getRight() &&
           p.y < thumb_.getBottom();
}

void VelmorMicSliderJ5::mouseDown(const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    dragging_ = thumbContains(p);
    if (dragging_)
    {
        // These offsets keep the grab point under the mouse. For example, with area x 0, thumb x
        // 148 and a press at 160, the offset is 12, and dragging to 190 sets x_ to 178 / 296,
        // about 0.601.
        dragOffsetX_ = area_.getX() + p.x - thumb_.getX();
        dragOffsetY_ = area_.getY() + p.y - thumb_.getY();
    }
}

void VelmorMicSliderJ5::mouseDrag(const juce::MouseEvent& e)
{
    // An empty movement area cannot start a drag (the thumb is empty too); the guard keeps the
    // division safe all the same.
    if (dragging_ && area_.getWidth() > 0 && area_.getHeight() > 0)
    {
        const auto p = e.getPosition();
        // Writes x_ and y_ directly, quantised and then clamped, and leaves lastX_ and lastY_
        // untouched.
        x_ = juce::jlimit(
            0.0f, 1.0f,
            quantise(static_cast<float>(p.x - dragOffsetX_) / static_cast<float>(area_.getWidth())));
        y_ = juce::jlimit(
            0.0f, 1.0f,
            quantise(static_cast<float>(p.y - dragOffsetY_) / static_cast<float>(area_.getHeight())));
        repaint();
        // The owner hears every move while the mouse is held, even one that changed nothing.
        deliverNow();
        return;
    }
    repaint();
}

void VelmorMicSliderJ5::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (!thumbContains(e.getPosition()))
        return;
    // Defaults go through the invert flags, as in setX and setY. The queued async notifications
    // are consumed by the single delivery below.
    setAxis(x_, lastX_, invertX_ ? defaultX_ : 1.0f - defaultX_, juce::sendNotificationAsync);
    setAxis(y_, lastY_, invertY_ ? defaultY_ : 1.0f - defaultY_, juce::sendNotificationAsync);
    repaint();
    deliverNow();
}

void VelmorMicSliderJ5::deliverNow()
{
    // Queueing first gives handleUpdateNowIfNeeded a pending update, so listeners run now and any
    // earlier queued delivery merges into this one.
    triggerAsyncUpdate();
    handleUpdateNowIfNeeded();
}

void VelmorMicSliderJ5::handleAsyncUpdate()
{
    const juce::Component::SafePointer<VelmorMicSliderJ5> alive(this);
    // The size check skips indices left stale when a callback removes listeners.
    for (int i = listeners_.size(); --i >= 0;)
    {
        if (i < listeners_.size())
            listeners_.getUnchecked(i)->micSliderValueChanged(this);
        // The SafePointer becomes null if a listener deleted the pad; returning avoids touching
        // freed members.
        if (alive == nullptr)
            return;
    }
    if (onValueChange)
        onValueChange();
}
