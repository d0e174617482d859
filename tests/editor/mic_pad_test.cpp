// The microphone pad: value grid, axis orientation, painting (picture position and filmstrip frame,
// checked on rendered pixels) and the mouse: press, drag and double-click with synchronous delivery.
#include "editor/controls/VelmorMicSliderJ5.h"

#include "gui_test_support.h"

#include <gtest/gtest.h>

namespace
{
constexpr int kFrames = 33;
constexpr int kPictureWidth = 20;
constexpr int kFrameHeight = 4;

// A filmstrip whose frame i is one flat colour with red = 7 * i, so a rendered pixel names its frame.
juce::Image makeFilmstrip()
{
    juce::Image strip(juce::Image::ARGB, kPictureWidth, kFrames * kFrameHeight, true);
    juce::Graphics g(strip);
    for (int i = 0; i < kFrames; ++i)
    {
        g.setColour(juce::Colour(static_cast<juce::uint8>(7 * i), 50, 200));
        g.fillRect(0, i * kFrameHeight, kPictureWidth, kFrameHeight);
    }
    return strip;
}

using gt::test::leftMouseAt;

class MicPadTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        pad.setBounds(0, 0, 200, 100);
        pad.setImage(makeFilmstrip(), kFrames);
        pad.setThumbSize(10, 10);
        pad.setMovementArea(10, 10, 100, 50);
        pad.onValueChange = [this] { ++calls; };
    }

    juce::Image render()
    {
        juce::Image out(juce::Image::ARGB, 200, 100, true);
        juce::Graphics g(out);
        pad.paint(g);
        return out;
    }

    juce::ScopedJuceInitialiser_GUI juce_;
    VelmorMicSliderJ5 pad;
    int calls = 0;
};

struct GridCase
{
    float value;
    float stored;
};

TEST_F(MicPadTest, ValuesRoundUpToTheGridAndTheSameValueTwiceAnnouncesNothing)
{
    const GridCase cases[] = {
        {0.200001f, 0.20001f}, {0.123451f, 0.12346f}, {0.3f, 0.30001f}, // upward, not to nearest
        {0.0f, 0.0f},          {0.5f, 0.5f},          {1.0f, 1.0f},
    };
    pad.setX(0.9f, juce::dontSendNotification); // start away from every case
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        const int before = calls;
        pad.setX(c.value, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ(pad.getX(), c.stored);
        EXPECT_EQ(calls, before + 1);
        pad.setX(c.value, juce::sendNotificationSync);
        EXPECT_EQ(calls, before + 1);
        // The grid is stable: a stored value set again stays where it is.
        EXPECT_EQ(VelmorMicSliderJ5::quantise(pad.getX()), pad.getX());
    }
}

TEST_F(MicPadTest, NotificationKinds)
{
    pad.setY(0.4f, juce::dontSendNotification);
    EXPECT_FALSE(pad.isUpdatePending());
    pad.setY(0.6f, juce::sendNotificationAsync);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(pad.isUpdatePending());
    pad.handleUpdateNowIfNeeded();
    EXPECT_EQ(calls, 1);
    // A value set without notification still counts as announced.
    pad.setY(0.2f, juce::dontSendNotification);
    pad.setY(0.2f, juce::sendNotificationSync);
    EXPECT_EQ(calls, 1);
}

struct PaintCase
{
    bool invertX;
    bool invertY;
    float axis;     // parameter terms
    float distance; // parameter terms
    float padX;
    float padY;
    int pictureLeft;
    int frame;
};

TEST_F(MicPadTest, InvertFlagsPicturePositionAndFrame)
{
    // Area (10, 10, 100, 50), thumb 10 x 10, picture 20 wide: the thumb's left edge is 10 + 100 x.
    const PaintCase cases[] = {
        {true, true, 0.25f, 0.0f, 0.25f, 0.0f, 35, 0},   // right pad: picture starts at the thumb
        {false, true, 0.25f, 0.0f, 0.75f, 0.0f, 75, 0},  // left pad: stored mirrored, right-aligned
        {true, true, 0.5f, 0.5f, 0.5f, 0.5f, 60, 16},    // frame from y
        {true, true, 0.5f, 1.0f, 0.5f, 1.0f, 60, 32},    // last frame
        {true, false, 0.0f, 0.25f, 0.0f, 0.75f, 10, 24}, // y inverted: 32 x 0.75 = 24
        {false, false, 1.0f, 1.0f, 0.0f, 0.0f, 0, 0},    // left pad at axis 1: thumb 10..20, picture 0..20
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.invertX << c.invertY << " " << c.axis << " " << c.distance);
        pad.invertX_ = c.invertX;
        pad.invertY_ = c.invertY;
        pad.setX(c.axis, juce::dontSendNotification);
        pad.setY(c.distance, juce::dontSendNotification);
        EXPECT_FLOAT_EQ(pad.getX(), c.padX);
        EXPECT_FLOAT_EQ(pad.getY(), c.padY);
        // Owner's way back to parameter terms gives the value it set.
        EXPECT_NEAR(c.invertX ? pad.getX() : 1.0f - pad.getX(), c.axis, 2.0e-5f);

        const auto out = render();
        EXPECT_EQ(pad.getFrameIndex(), c.frame);
        // The picture's top is the area's top whatever y is; its first and last columns show the frame.
        const int top = 10;
        for (int column : {c.pictureLeft, c.pictureLeft + kPictureWidth - 1})
        {
            const auto pixel = out.getPixelAt(column, top + 1);
            EXPECT_EQ(pixel.getAlpha(), 255) << "column " << column;
            EXPECT_EQ(pixel.getRed(), 7 * c.frame) << "column " << column;
        }
        EXPECT_EQ(out.getPixelAt(c.pictureLeft + kPictureWidth, top + 1).getAlpha(), 0);
        if (c.pictureLeft > 0)
        {
            EXPECT_EQ(out.getPixelAt(c.pictureLeft - 1, top + 1).getAlpha(), 0);
        }
        EXPECT_EQ(out.getPixelAt(c.pictureLeft + 1, top + kFrameHeight).getAlpha(), 0); // one frame tall
        EXPECT_EQ(out.getPixelAt(c.pictureLeft + 1, top - 1).getAlpha(), 0);
    }
}

TEST_F(MicPadTest, WithoutPictureNothingIsDrawnAndTheThumbStays)
{
    pad.setX(0.3f, juce::dontSendNotification);
    render();
    const auto thumb = pad.getThumbBounds();
    pad.setImage(juce::Image(), kFrames);
    pad.setX(0.9f, juce::dontSendNotification);
    const auto out = render();
    EXPECT_EQ(pad.getThumbBounds(), thumb);
    for (int y = 0; y < out.getHeight(); y += 3)
        for (int x = 0; x < out.getWidth(); x += 3)
            ASSERT_EQ(out.getPixelAt(x, y).getAlpha(), 0);
}

struct DragCase
{
    const char* name;
    int pressX, pressY; // the thumb sits at (60, 20) to (70, 30)
    int dragX, dragY;
    float x, y; // pad values after the drag
    int calls;
};

TEST_F(MicPadTest, PressAndDrag)
{
    const DragCase cases[] = {
        {"inside", 65, 25, 95, 35, 0.8f, 0.4f, 1},
        {"top-left corner", 60, 20, 61, 21, 0.51f, 0.22f, 1},
        {"bottom-right pixel", 69, 29, 69, 29, 0.5f, 0.2f, 1}, // no movement is still delivered
        {"past the far edges", 65, 25, 900, 900, 1.0f, 1.0f, 1},
        {"past the near edges", 65, 25, -900, -900, 0.0f, 0.0f, 1},
        {"left of the thumb", 59, 25, 95, 35, 0.5f, 0.2f, 0},
        {"right edge is outside", 70, 25, 95, 35, 0.5f, 0.2f, 0},
        {"bottom edge is outside", 65, 30, 95, 35, 0.5f, 0.2f, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        pad.setX(0.5f, juce::dontSendNotification);
        pad.setY(0.2f, juce::dontSendNotification);
        render(); // the hit area comes from the last paint
        ASSERT_EQ(pad.getThumbBounds(), juce::Rectangle<int>(60, 20, 10, 10));
        calls = 0;
        pad.mouseDown(leftMouseAt(pad, c.pressX, c.pressY));
        EXPECT_FLOAT_EQ(pad.getX(), 0.5f); // a press alone changes nothing
        EXPECT_EQ(calls, 0);
        pad.mouseDrag(leftMouseAt(pad, c.dragX, c.dragY));
        EXPECT_NEAR(pad.getX(), c.x, 1.5e-5f);
        EXPECT_NEAR(pad.getY(), c.y, 1.5e-5f);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(MicPadTest, EveryDragEventIsDeliveredOnceAndLeavesTheAnnouncedValuesAlone)
{
    pad.setX(0.5f, juce::dontSendNotification);
    pad.setY(0.2f, juce::dontSendNotification);
    render();
    pad.mouseDown(leftMouseAt(pad, 65, 25));
    for (int i = 0; i < 3; ++i)
        pad.mouseDrag(leftMouseAt(pad, 85, 25)); // same place three times
    EXPECT_EQ(calls, 3);
    EXPECT_FLOAT_EQ(pad.getX(), 0.7f);
    // The setters still compare with what they announced last (0.5): setting 0.5 stores it silently,
    // and setting 0.7 again is announced.
    pad.setX(0.5f, juce::sendNotificationSync);
    EXPECT_EQ(calls, 3);
    EXPECT_FLOAT_EQ(pad.getX(), 0.5f);
    pad.mouseDrag(leftMouseAt(pad, 85, 25));
    calls = 0;
    pad.setX(0.7f, juce::sendNotificationSync);
    EXPECT_EQ(calls, 1);
}

struct DoubleClickCase
{
    bool invertX; // false on the left pad
    bool onThumb;
    float axis, distance; // parameter terms afterwards
    int calls;
};

TEST_F(MicPadTest, DoubleClickPutsTheMicrophoneOnAxisAtDistanceZero)
{
    const DoubleClickCase cases[] = {
        {true, true, 0.5f, 0.0f, 1},
        {false, true, 0.5f, 0.0f, 1},
        {true, false, 0.2f, 0.7f, 0},
        {false, false, 0.2f, 0.7f, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "invertX " << c.invertX << " onThumb " << c.onThumb);
        pad.invertX_ = c.invertX;
        pad.setX(0.2f, juce::dontSendNotification);
        pad.setY(0.7f, juce::dontSendNotification);
        render();
        const auto thumb = pad.getThumbBounds();
        calls = 0;
        int axisSeen = -1;
        pad.onValueChange = [&]
        {
            ++calls;
            axisSeen = juce::roundToInt((pad.invertX_ ? pad.getX() : 1.0f - pad.getX()) * 100.0f);
        };
        const auto at = c.onThumb ? thumb.getCentre() : thumb.getBottomRight() + juce::Point<int>(5, 5);
        pad.mouseDoubleClick(leftMouseAt(pad, at.x, at.y, 2));
        EXPECT_EQ(calls, c.calls);
        if (c.calls > 0)
        {
            EXPECT_EQ(axisSeen, 50); // the handler runs after the values are stored
        }
        EXPECT_NEAR(c.invertX ? pad.getX() : 1.0f - pad.getX(), c.axis, 2.0e-5f);
        EXPECT_NEAR(pad.getY(), c.distance, 2.0e-5f);
        EXPECT_FALSE(pad.isUpdatePending());
    }
}

class CountingListener : public VelmorMicSliderJ5::Listener
{
  public:
    explicit CountingListener(std::vector<int>& order, int id) : order_(order), id_(id) {}
    void micSliderValueChanged(VelmorMicSliderJ5*) override { order_.push_back(id_); }

  private:
    std::vector<int>& order_;
    int id_;
};

TEST_F(MicPadTest, ListenersHeardLastRegisteredFirstThenTheOwner)
{
    std::vector<int> order;
    CountingListener a(order, 1), b(order, 2);
    pad.addListener(&a);
    pad.addListener(&b);
    pad.addListener(&a); // already there
    pad.addListener(nullptr);
    pad.onValueChange = [&] { order.push_back(0); };
    pad.setX(0.4f, juce::sendNotificationSync);
    EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));
    pad.removeListener(&b);
    order.clear();
    pad.sendChangeNotification(juce::sendNotificationSync);
    EXPECT_EQ(order, (std::vector<int>{1, 0}));
}

TEST(MicPadLifetime, AListenerThatDeletesThePadStopsTheDelivery)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto pad = std::make_unique<VelmorMicSliderJ5>();
    struct Deleter : VelmorMicSliderJ5::Listener
    {
        std::unique_ptr<VelmorMicSliderJ5>* owner = nullptr;
        void micSliderValueChanged(VelmorMicSliderJ5*) override { owner->reset(); }
    } deleter;
    deleter.owner = &pad;
    int ownerCalls = 0;
    pad->addListener(&deleter);
    pad->onValueChange = [&] { ++ownerCalls; };
    pad->setX(0.7f, juce::sendNotificationSync);
    EXPECT_EQ(pad, nullptr);
    EXPECT_EQ(ownerCalls, 0);
}
} // namespace
