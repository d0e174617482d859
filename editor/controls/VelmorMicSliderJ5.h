#pragma once
// The two-dimensional microphone pad of a cabinet slot: x is the microphone's axis offset, y its
// distance. A filmstrip picture of the microphone slides sideways with x and shows the frame chosen by
// y. Values are kept in pad space (x 0 = left edge of the movement area, y 0 = its top edge); each
// axis has an invert flag that maps pad space to parameter terms, so the mirrored left pad can share
// the parameter ranges of the right one.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class VelmorMicSliderJ5 : public juce::Component, public juce::AsyncUpdater
{
  public:
    class Listener
    {
      public:
        virtual ~Listener() = default;
        virtual void micSliderValueChanged(VelmorMicSliderJ5* pad) = 0;
    };

    VelmorMicSliderJ5();
    ~VelmorMicSliderJ5() override;

    // Called after a change is delivered; the owner reads getX/getY and maps them with the flags.
    std::function<void()> onValueChange;
    // Parameter value = pad value when set, 1 - pad value when clear.
    bool invertX_ = true;
    bool invertY_ = true;

    // Rounds up to the next multiple of 0.00001, in single precision, so the values stay on one grid
    // whichever way they arrive.
    static float quantise(float value);

    void setImage(const juce::Image& image, int frameCount);
    void setThumbSize(int width, int height);
    void setMovementArea(int x, int y, int width, int height);
    // Where the picture may show, in the pad's coordinates (the cabinet's cloth, so a microphone
    // never covers the bars around it); empty: the whole pad.
    void setDrawingArea(juce::Rectangle<int> area) { drawingArea_ = area; }

    // Values in parameter terms; stored in pad space. Setting the stored value again announces nothing.
    void setX(float value, juce::NotificationType notification);
    void setY(float value, juce::NotificationType notification);
    // Pad-space values (these hide Component::getX/getY, which give the position: use
    // getPosition() or getBounds() for that).
    float getX() const { return x_; }
    float getY() const { return y_; }

    void addListener(Listener* listener);
    void removeListener(Listener* listener);
    // The double-click values, in parameter terms.
    void setDefaultValues(float defaultX, float defaultY);
    // Moves the thumb rectangle to where the next paint would draw it.
    void updateThumbPosition();
    void sendChangeNotification(juce::NotificationType notification);

    // Geometry as the last paint (or updateThumbPosition) left it.
    juce::Rectangle<int> getThumbBounds() const { return thumb_; }
    juce::Rectangle<int> getMovementArea() const { return area_; }
    int getFrameCount() const { return frameCount_; }
    // The filmstrip frame y selects (0 without a picture).
    int getFrameIndex() const;
    // Left edge of the picture for the current thumb position.
    int getPictureLeft() const;

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;

  private:
    void handleAsyncUpdate() override;
    void deliverNow();
    bool setAxis(float& value, float& last, float newValue, juce::NotificationType notification);
    bool thumbContains(juce::Point<int> p) const;

    juce::Image image_;
    int frameCount_ = 0;
    int imageWidth_ = 0;
    int frameHeight_ = 0;
    float defaultX_ = 0.5f;
    float defaultY_ = 0.0f;
    float x_ = 0.0f;
    float y_ = 0.0f;
    float lastX_ = 0.0f;
    float lastY_ = 0.0f;
    int dragOffsetX_ = 0;
    int dragOffsetY_ = 0;
    bool dragging_ = false;
    juce::Rectangle<int> thumb_;
    juce::Rectangle<int> area_;
    juce::Rectangle<int> drawingArea_;
    juce::Array<Listener*> listeners_;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelmorMicSliderJ5)
};
