// The picture controls: which filmstrip frame each control draws for its value, the repaint rule of
// the indicator, how the mouse moves knobs, sliders, levers and buttons, and pictures that must be
// refused.
#include "editor/controls/ImageControls.h"
#include "gui_test_support.h"
#include "support/message_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
using namespace gt;
using gt::test::frameAt;
using gt::test::frameAtCentre;
using gt::test::makeStrip;
using gt::test::snapshot;

// Each test gets its own JUCE message manager and desktop from GuiTest, with the window-manager
// atoms interned first, so windows and focus work even on a bare X server.
class ImageControls : public gt::test::GuiTest
{
};

// One row of the frame table: a label for SCOPED_TRACE, a factory that builds a sized control
// already holding its picture and value, and the frame its centre pixel must show.
struct FrameCase
{
    const char* what;
    std::function<std::unique_ptr<juce::Component>()> make;
    int expectedFrame;
};

std::unique_ptr<juce::Component> knob(int frames, double value)
{
    // The strip's frame is 38x39 and the bounds are the same size, so the centre pixel lies inside
    // the drawn frame whether or not the knob stretches it; dontSendNotification sets the value
    // without calling any listener.
    auto k = std::make_unique<VelmorKnob>("knob_");
    k->setImage(makeStrip(38, 39, frames), frames);
    k->setBounds(0, 0, 38, 39);
    k->setValue(value, juce::dontSendNotification);
    return k;
}

std::unique_ptr<juce::Component> knob10(int frames, double value)
{
    // The variant is built the same way as knob(), with a 24x24 frame and matching bounds.
    auto k = std::make_unique<VelmorKnob10>("knob10_");
    k->setImage(makeStrip(24, 24, frames), frames);
    k->setBounds(0, 0, 24, 24);
    k->setValue(value, juce::dontSendNotification);
    return k;
}

std::unique_ptr<juce::Component> indicator(int frames, float proportion)
{
    // The indicator is driven by a proportion rather than a slider value; the cases below show it
    // rounding proportion x (frames - 1) and clamping to the first and last frame.
    auto i = std::make_unique<VelmorImage>("meter_");
    i->setImage(makeStrip(46, 16, frames), frames);
    i->setBounds(0, 0, 46, 16);
    i->setProportion(proportion);
    return i;
}

std::unique_ptr<juce::Component> lever(int positions, int position)
{
    // The lever's frame count is also its number of positions, so position k should draw frame k.
    auto s = std::make_unique<VelmorVerticalSwitchJ5>("lever_");
    s->setImage(makeStrip(38, 39, positions), positions);
    s->setBounds(0, 0, 38, 39);
    s->setPosition(position, juce::dontSendNotification);
    return s;
}

std::unique_ptr<juce::Component> latch(bool on, bool held)
{
    // The two-frame latch shows frame 1 when its toggle state is on; setState fakes a held mouse
    // button without any mouse events, so the held cases can check that pressing alone does not
    // light it.
    auto b = std::make_unique<Velmor2StateButton>("latch_");
    b->setImage(makeStrip(20, 20, 2));
    b->setBounds(0, 0, 20, 20);
    b->setToggleState(on, juce::dontSendNotification);
    b->setState(held ? juce::Button::buttonDown : juce::Button::buttonNormal);
    return b;
}

std::unique_ptr<juce::Component> kick(bool on, bool held)
{
    // Unlike the latch, the kick button picks its frame from the held state only: the toggle state
    // does not matter, as the last three cases of the table show.
    auto b = std::make_unique<Velmor2StateKickButton>("OK");
    b->setImage(makeStrip(108, 30, 2));
    b->setBounds(0, 0, 108, 30);
    b->setToggleState(on, juce::dontSendNotification);
    b->setState(held ? juce::Button::buttonDown : juce::Button::buttonNormal);
    return b;
}

TEST_F(ImageControls, EachControlDrawsTheFrameOfItsValue)
{
    // Knob frames are value x (frames - 1) rounded with ties to even: 0.125 x 100 = 12.5 gives 12,
    // and 0.716 x 50 = 35.8 gives 36. Indicator frames use proportion x 9 for ten frames: 0.04
    // gives 0.36 and frame 0, 0.06 gives 0.54 and frame 1.
    const std::vector<FrameCase> cases{
        {"101-frame knob at 0.5", [] { return knob(101, 0.5); }, 50},
        {"101-frame knob at 0.125 (tie rounds to even)", [] { return knob(101, 0.125); }, 12},
        {"101-frame knob at 1", [] { return knob(101, 1.0); }, 100},
        {"51-frame knob at 1", [] { return knob(51, 1.0); }, 50},
        {"51-frame knob at 0", [] { return knob(51, 0.0); }, 0},
        {"51-frame knob variant at 0.716", [] { return knob10(51, 0.716); }, 36},
        {"10-frame indicator at 0.04", [] { return indicator(10, 0.04f); }, 0},
        {"10-frame indicator at 0.06", [] { return indicator(10, 0.06f); }, 1},
        {"10-frame indicator at 1", [] { return indicator(10, 1.0f); }, 9},
        {"2-frame indicator at 0.6", [] { return indicator(2, 0.6f); }, 1},
        {"indicator above 1 is clamped", [] { return indicator(10, 7.5f); }, 9},
        {"indicator below 0 is clamped", [] { return indicator(10, -3.0f); }, 0},
        {"indicator at NaN shows frame 0",
         []
         {
             // NaN is set after a valid proportion that showed frame 9, so the case proves that
             // NaN moves the indicator back to frame 0 instead of keeping the last frame.
             auto i = indicator(10, 1.0f);
             static_cast<VelmorImage&>(*i).setProportion(std::numeric_limits<float>::quiet_NaN());
             return i;
         },
         0},
        {"3-position lever at 0", [] { return lever(3, 0); }, 0},
        {"3-position lever at 1", [] { return lever(3, 1); }, 1},
        {"3-position lever at 2", [] { return lever(3, 2); }, 2},
        {"2-position lever at 1", [] { return lever(2, 1); }, 1},
        {"latch off", [] { return latch(false, false); }, 0},
        {"latch on", [] { return latch(true, false); }, 1},
        {"latch held down but off", [] { return latch(false, true); }, 0},
        {"latch on and held", [] { return latch(true, true); }, 1},
        {"kick button at rest", [] { return kick(false, false); }, 0},
        {"kick button held", [] { return kick(false, true); }, 1},
        {"kick button with toggle state on, not held", [] { return kick(true, false); }, 0},
    };
    // Every case builds a fresh component, so no value or held state carries over from one case to
    // the next.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto component = c.make();
        EXPECT_EQ(frameAtCentre(*component), c.expectedFrame);
    }
}

// The frame is 26x26 in bounds of 52x40, and 0.3 x 50 = 15 selects frame 15; the four corners and
// the centre must all show it, so the frame is stretched across both axes.
TEST_F(ImageControls, KnobStretchesItsFrameOverTheWholeComponent)
{
    VelmorKnob k("knob_");
    k.setImage(makeStrip(26, 26, 51), 51);
    k.setBounds(0, 0, 52, 40);                   // twice as wide, taller than a frame
    k.setValue(0.3, juce::dontSendNotification); // frame 15
    for (auto [x, y] : {std::pair{1, 1}, {50, 1}, {1, 38}, {50, 38}, {26, 20}})
        EXPECT_EQ(frameAt(k, x, y), 15) << x << "," << y;
}

TEST_F(ImageControls, LeverDrawsItsFrameAtItsOwnSize)
{
    VelmorVerticalSwitchJ5 s("lever_");
    s.setImage(makeStrip(38, 39, 3), 3);
    // The 38x39 frame sits in bounds of 50x60. Pixel (37, 38) is the frame's last pixel, and the
    // next column and row must stay transparent.
    s.setBounds(0, 0, 50, 60);
    s.setPosition(2, juce::dontSendNotification);
    EXPECT_EQ(frameAt(s, 37, 38), 2);
    EXPECT_EQ(snapshot(s).getPixelAt(38, 20).getAlpha(), 0); // not stretched to the width
    EXPECT_EQ(snapshot(s).getPixelAt(20, 39).getAlpha(), 0); // nor to the height
}

TEST_F(ImageControls, SliderDrawsOnlyItsThumbFlushWithTheEndsOfItsTravel)
{
    // The thumb is 10x8 in bounds of 240x9, so its left edge travels over 240 - 10 = 230 pixels:
    // value 0 puts it at x 0 and value 1 at x 230, flush with both ends.
    VelmorHorizontalSlider slider("volA_");
    juce::Image thumb(juce::Image::ARGB, 10, 8, true);
    thumb.clear(thumb.getBounds(), gt::test::frameColour(7));
    slider.setImage(thumb);
    slider.setBounds(0, 0, 240, 9);

    struct Case
    {
        double value;
        int thumbX;
    };
    // thumbX is value x 230 rounded: 0.5 gives 115, and 0.25 gives 57.5, which rounds to 58.
    for (const auto c : {Case{0.0, 0}, Case{1.0, 230}, Case{0.5, 115}, Case{0.25, 58} /* 57.5 -> 58 */})
    {
        SCOPED_TRACE(c.value);
        slider.setValue(c.value, juce::dontSendNotification);
        EXPECT_EQ(slider.getThumbX(), c.thumbX);
        const auto image = snapshot(slider);
        // The thumb's top-left pixel and its bottom-right pixel (thumbX + 9, 7) must both be thumb
        // colour, and the pixels just outside it must be transparent, so only the thumb is drawn.
        EXPECT_EQ(gt::test::frameOf(image.getPixelAt(c.thumbX, 0)), 7);
        EXPECT_EQ(gt::test::frameOf(image.getPixelAt(c.thumbX + 9, 7)), 7);
        if (c.thumbX > 0)
        {
            EXPECT_EQ(image.getPixelAt(c.thumbX - 1, 4).getAlpha(), 0);
        }
        if (c.thumbX + 10 < 240)
        {
            EXPECT_EQ(image.getPixelAt(c.thumbX + 10, 4).getAlpha(), 0);
        }
        EXPECT_EQ(image.getPixelAt(c.thumbX + 4, 8).getAlpha(), 0); // the thumb is drawn at its own height
    }
}

TEST_F(ImageControls, IndicatorRepaintsOnlyWhenTheFrameChanges)
{
    // The counter sees every invalidate call the meter makes, so it can show whether a new
    // proportion that lands on the same frame still asks for a repaint.
    VelmorImage meter("inputMeter_");
    meter.setImage(makeStrip(46, 16, 10), 10);
    meter.setBounds(0, 0, 46, 16);
    meter.setVisible(true);
    int repaints = 0;
    // The component takes ownership of the counter. The counter holds a reference to the local
    // repaints, so it is removed at the end while that variable still exists.
    meter.setCachedComponentImage(new gt::test::RepaintCounter(repaints));
    repaints = 0; // installing the counter repaints once

    struct Step
    {
        float proportion;
        int frame;
        int repaintsSoFar;
    };
    // repaintsSoFar is cumulative. 0.5 x 9 = 4.5 rounds to even 4, and NaN falls from frame 9 to
    // frame 0, which is a change and so costs the fourth repaint.
    const Step steps[]{
        {0.04f, 0, 0}, // still frame 0: nothing to do
        {0.06f, 1, 1},
        {0.06f, 1, 1},
        {0.1f, 1, 1}, // same frame, no repaint
        {0.5f, 4, 2}, // 4.5 -> 4 (ties to even)
        {1.0f, 9, 3},
        {2.0f, 9, 3}, // clamped to the last frame
        {std::numeric_limits<float>::quiet_NaN(), 0, 4},
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.proportion);
        meter.setProportion(s.proportion);
        EXPECT_EQ(meter.getCurrentFrame(), s.frame);
        EXPECT_EQ(repaints, s.repaintsSoFar);
    }
    EXPECT_EQ(frameAtCentre(meter), 0);
    // Removing the counter here means it is never used after repaints goes out of scope; locals
    // are destroyed in reverse order, so repaints would go before meter.
    meter.setCachedComponentImage(nullptr);
}

// Presses and drags the lever with synthetic mouse events at the given heights.
int dragLever(VelmorVerticalSwitchJ5& s, float downY, float upY)
{
    // Every event carries the press point as its mouse-down position, so the drag handler measures
    // its travel from the press; the handlers are called directly, with no window or desktop
    // dispatch.
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> down(19.0f, downY), up(19.0f, upY);
    const auto mods = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    auto event = [&](juce::Point<float> at, bool dragged)
    {
        return juce::MouseEvent(source, at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &s, &s, now, down, now, 1,
                                dragged);
    };
    s.mouseDown(event(down, false));
    s.mouseDrag(event(up, true));
    s.mouseUp(event(up, true));
    return s.getPosition();
}

// With a divisor equal to the 39-pixel height, a press at the top selects position 0 and a press
// at the bottom selects the last one; 19.5 / 39 = 0.5 lands on the middle of three.
TEST_F(ImageControls, LeverPositionFollowsTheMouseWithItsDivisor)
{
    struct Case
    {
        const char* what;
        int positions;
        float downY, upY;
        int expected;
    };
    const Case cases[]{
        {"3 positions, press at the top", 3, 0.0f, 0.0f, 0},
        {"3 positions, press at the bottom", 3, 38.0f, 38.0f, 2},
        {"3 positions, drag from top to bottom", 3, 0.0f, 38.0f, 2},
        {"3 positions, drag from bottom to top", 3, 38.0f, 0.0f, 0},
        {"3 positions, the middle", 3, 19.5f, 19.5f, 1},
        {"2 positions, press at the bottom", 2, 38.0f, 38.0f, 1},
        {"2 positions, drag to the top", 2, 38.0f, 0.0f, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        VelmorVerticalSwitchJ5 s("ampSwitch_");
        s.setImage(makeStrip(38, 39, c.positions), c.positions);
        s.setBounds(0, 0, 38, 39);
        ASSERT_TRUE(s.setDragDivisor(39));
        // The lever starts at the mirror of the expected position; for example, an expected 0 of 3
        // positions starts at 2, so a pass cannot come from the starting position.
        s.setPosition(c.positions - 1 - c.expected, juce::dontSendNotification); // start elsewhere
        EXPECT_EQ(dragLever(s, c.downY, c.upY), c.expected);
        EXPECT_EQ(frameAtCentre(s), c.expected);
    }
}

TEST_F(ImageControls, LeverMapsPositionsToValues)
{
    // Position p of n maps to the value p / (n - 1): for three positions the values are 0, 0.5 and
    // 1, with an interval of 0.5.
    VelmorVerticalSwitchJ5 three("channel_");
    three.setImage(makeStrip(38, 39, 3), 3);
    three.setPosition(1, juce::dontSendNotification);
    EXPECT_DOUBLE_EQ(three.getValue(), 0.5);
    three.setValue(0.5);
    EXPECT_EQ(three.getPosition(), 1);
    three.setValue(1.0);
    EXPECT_EQ(three.getPosition(), 2);
    EXPECT_DOUBLE_EQ(three.getInterval(), 0.5);

    VelmorVerticalSwitchJ5 two("boost_");
    two.setImage(makeStrip(38, 39, 2), 2);
    // With two positions the interval is 1, so 0.4 snaps to 0 and therefore to position 0.
    EXPECT_DOUBLE_EQ(two.getInterval(), 1.0);
    two.setValue(0.4); // snapped by the interval
    EXPECT_EQ(two.getPosition(), 0);
    EXPECT_DOUBLE_EQ(two.getValue(), 0.0);
}

TEST_F(ImageControls, LeverDivisorScalesTheTravelAndRefusesZero)
{
    VelmorVerticalSwitchJ5 s("lever_");
    s.setImage(makeStrip(38, 39, 3), 3);
    s.setBounds(0, 0, 38, 39);
    EXPECT_DOUBLE_EQ(s.getDragDivisor(), 1.0);
    // A divisor of 78 on a 39-pixel lever halves the reach: the top of the travel (proportion 0)
    // maps to 0.5 and the bottom maps to 0, with the value falling as the mouse moves down.
    ASSERT_TRUE(s.setDragDivisor(78)); // twice the height: the whole travel reaches only half the range
    EXPECT_DOUBLE_EQ(s.proportionOfLengthToValue(0.0), 0.5);
    EXPECT_DOUBLE_EQ(s.proportionOfLengthToValue(1.0), 0.0);
    EXPECT_DOUBLE_EQ(s.valueToProportionOfLength(0.5), 0.0);
    EXPECT_DOUBLE_EQ(s.valueToProportionOfLength(0.0), 1.0);
    // A zero or negative divisor is refused and leaves the previous 78 in place, so the mapping
    // still returns finite numbers.
    for (int bad : {0, -39})
    {
        EXPECT_FALSE(s.setDragDivisor(bad));
        EXPECT_DOUBLE_EQ(s.getDragDivisor(), 78.0);
        EXPECT_TRUE(std::isfinite(s.proportionOfLengthToValue(0.3)));
    }
}

TEST_F(ImageControls, BadPicturesLeaveTheControlDrawingNothing)
{
    // Each case installs a picture that cannot be cut into its frames; the control must end up with
    // no picture (no division by zero, no frame height of 0) and paint nothing.
    const juce::Image invalid;
    // good is a 20x60 strip of three 20-pixel frames. tooShort is only 5 rows tall, so asking for
    // 51 or 10 frames would give a frame height of 0.
    const auto good = makeStrip(20, 20, 3);
    const auto tooShort = makeStrip(20, 1, 5); // 5 rows for 51 frames

    VelmorKnob k("knob_");
    k.setBounds(0, 0, 20, 20);
    VelmorImage i("clip_");
    i.setBounds(0, 0, 20, 20);
    VelmorVerticalSwitchJ5 s("lever_");
    s.setBounds(0, 0, 20, 20);
    Velmor2StateButton b("button_");
    b.setBounds(0, 0, 20, 20);
    Velmor2StateKickButton kb("OK");
    kb.setBounds(0, 0, 20, 20);
    VelmorHorizontalSlider h("pan_");
    h.setBounds(0, 0, 20, 20);

    struct Case
    {
        const char* what;
        std::function<void()> install;
        juce::Component* control;
        std::function<int()> frames;
    };
    // Each frames lambda reads the count the control would cut its picture by. The kick button's
    // two-picture case has no such count and returns a constant 0, so there the blank snapshot is
    // the real check.
    const Case cases[]{
        {"knob without picture", [&] { k.setImage(invalid, 51); }, &k, [&] { return k.getFrameCount(); }},
        {"knob with 0 frames", [&] { k.setImage(good, 0); }, &k, [&] { return k.getFrameCount(); }},
        {"knob with -3 frames", [&] { k.setImage(good, -3); }, &k, [&] { return k.getFrameCount(); }},
        {"knob picture shorter than its frames", [&] { k.setImage(tooShort, 51); }, &k,
         [&] { return k.getFrameCount(); }},
        {"indicator with 0 frames", [&] { i.setImage(good, 0); }, &i, [&] { return i.getFrameCount(); }},
        {"indicator picture shorter than its frames", [&] { i.setImage(tooShort, 10); }, &i,
         [&] { return i.getFrameCount(); }},
        {"lever with 1 position", [&] { s.setImage(good, 1); }, &s, [&] { return s.getNumPositions(); }},
        {"lever with 0 positions", [&] { s.setImage(good, 0); }, &s, [&] { return s.getNumPositions(); }},
        {"lever picture shorter than its positions", [&] { s.setImage(makeStrip(20, 1, 2), 3); }, &s,
         [&] { return s.getNumPositions(); }},
        {"button with a one-row picture", [&] { b.setImage(makeStrip(20, 1, 1)); }, &b,
         [&] { return b.getFrameHeight(); }},
        {"button without picture", [&] { b.setImage(invalid); }, &b, [&] { return b.getFrameHeight(); }},
        {"kick button without picture", [&] { kb.setImage(invalid); }, &kb,
         [&] { return kb.getFrameHeight(); }},
        {"kick button with only one of its two pictures", [&] { kb.setImages(good, invalid); }, &kb,
         [] { return 0; }},
        {"slider without thumb", [&] { h.setImage(invalid); }, &h, [&] { return h.getThumbWidth(); }},
    };
    // The controls are shared across cases, so each refusal also has to clear whatever picture an
    // earlier case left behind.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.install();
        EXPECT_EQ(c.frames(), 0);
        EXPECT_TRUE(gt::test::isBlank(snapshot(*c.control)));
    }

    // A refused picture after a good one takes the good one away too.
    k.setImage(good, 3);
    // Three 20-pixel frames cut the 60-row strip cleanly, so the knob draws something, and the
    // next line shows that a refusal removes it.
    EXPECT_FALSE(gt::test::isBlank(snapshot(k)));
    k.setImage(good, 0);
    EXPECT_TRUE(gt::test::isBlank(snapshot(k)));
    // A lever without positions reads position 0 whatever its value.
    s.setValue(1.0);
    // The last lever case left zero positions, so even value 1.0 reads as position 0.
    EXPECT_EQ(s.getPosition(), 0);
}

TEST_F(ImageControls, KickButtonTwoPictureModeDrawsTheDownPictureWhileHeld)
{
    // The two pictures are 10x10 in bounds of 30x20; the centre pixel (15, 10) shows colour 3 at
    // rest and colour 4 while held.
    Velmor2StateKickButton b("New Folder");
    juce::Image normal(juce::Image::ARGB, 10, 10, true), down(juce::Image::ARGB, 10, 10, true);
    normal.clear(normal.getBounds(), gt::test::frameColour(3));
    down.clear(down.getBounds(), gt::test::frameColour(4));
    b.setImages(normal, down);
    b.setBounds(0, 0, 30, 20);
    EXPECT_TRUE(b.isTwoImageMode());
    EXPECT_EQ(frameAtCentre(b), 3);
    b.setState(juce::Button::buttonDown);
    EXPECT_EQ(frameAtCentre(b), 4);
    // The held state set above is still in force, so after switching back to one strip the button
    // draws that strip's held frame 1.
    b.setImage(makeStrip(10, 10, 2)); // back to one strip
    EXPECT_FALSE(b.isTwoImageMode());
    EXPECT_EQ(frameAtCentre(b), 1);
}

// A drag from (x0, y0) to (x1, y1) in c with synthetic mouse events, as a hand gives it.
void drag(juce::Component& c, juce::Point<float> from, juce::Point<float> to)
{
    // The drag arrives as four mouseDrag calls at quarter steps; for example, from (19, 19) by (0,
    // -30) it visits y 11.5, 4, -3.5 and -11, and every event keeps the press point as its
    // mouse-down position.
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const auto mods = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    auto event = [&](juce::Point<float> at, bool dragged)
    {
        return juce::MouseEvent(source, at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, from, now, 1,
                                dragged);
    };
    c.mouseDown(event(from, false));
    for (int i = 1; i <= 4; ++i)
        c.mouseDrag(event(from + (to - from) * (static_cast<float>(i) / 4.0f), true));
    c.mouseUp(event(to, true));
}

// Knobs turn with an up-and-down drag (up raises) and ignore a sideways one; the horizontal slider the
// other way round.
TEST_F(ImageControls, KnobsFollowAVerticalDragAndSlidersAHorizontalOne)
{
    struct Case
    {
        const char* what;
        std::function<std::unique_ptr<juce::Slider>()> make;
        juce::Point<float> delta;
        int expectedSign; // +1 up, -1 down, 0 unchanged
    };
    // The knob uses a 51-frame strip, so a value change of more than 0.01 from 0.5 also changes
    // the drawn frame.
    auto makeKnob = []
    {
        auto k = std::make_unique<VelmorKnob>("knob_");
        k->setImage(makeStrip(38, 39, 51), 51);
        k->setBounds(0, 0, 38, 39);
        return std::unique_ptr<juce::Slider>(std::move(k));
    };
    auto makeSlider = []
    {
        auto s = std::make_unique<VelmorHorizontalSlider>("volA_");
        juce::Image thumb(juce::Image::ARGB, 10, 8, true);
        thumb.clear(thumb.getBounds(), gt::test::frameColour(7));
        s->setImage(thumb);
        s->setBounds(0, 0, 240, 9);
        return std::unique_ptr<juce::Slider>(std::move(s));
    };
    const Case cases[]{
        {"knob dragged up", makeKnob, {0.0f, -30.0f}, +1},
        {"knob dragged down", makeKnob, {0.0f, 30.0f}, -1},
        {"knob dragged sideways", makeKnob, {30.0f, 0.0f}, 0},
        {"slider dragged right", makeSlider, {40.0f, 0.0f}, +1},
        {"slider dragged left", makeSlider, {-40.0f, 0.0f}, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto control = c.make();
        // Every control starts at the middle of its range, so a drag in either direction has room
        // to move the value.
        control->setValue(0.5, juce::dontSendNotification);
        const int frameBefore = frameAtCentre(*control);
        // The slider is grabbed at its thumb (a press beside the thumb jumps there).
        const juce::Point<float> from = dynamic_cast<VelmorHorizontalSlider*>(control.get()) != nullptr
                                            ? juce::Point<float>(120.0f, 4.0f)
                                            : juce::Point<float>(19.0f, 19.0f);
        drag(*control, from, from + c.delta);
        const double v = control->getValue();
        // The 0.01 margin requires a real movement, not rounding noise. The sideways knob drag
        // must leave the value exactly at 0.5.
        if (c.expectedSign > 0)
        {
            EXPECT_GT(v, 0.5 + 0.01);
        }
        else if (c.expectedSign < 0)
        {
            EXPECT_LT(v, 0.5 - 0.01);
        }
        else
        {
            EXPECT_DOUBLE_EQ(v, 0.5);
        }
        // Only knobs draw filmstrip frames; the slider's thumb moves away from the centre, so a
        // centre frame means nothing for it.
        if (dynamic_cast<VelmorKnob*>(control.get()) != nullptr)
        {
            // The picture follows the value: another frame exactly when the value moved.
            EXPECT_EQ(frameAtCentre(*control) != frameBefore, c.expectedSign != 0);
        }
    }
}

// The bias knob keeps its value to a thousandth and never beyond its ends: a host's 0.12345 shows as
// 0.123, a 2 as the top.
TEST_F(ImageControls, BiasKnobSnapsToAThousandthWithinItsRange)
{
    // 0.12345 must read back as 0.123, 2.0 must clamp to 1.0 and the last of 101 frames, and -1.0
    // must land on frame 0.
    VelmorKnobPlusMin10 bias("ampBiasKnob_");
    bias.setImage(makeStrip(24, 24, 101), 101);
    bias.setBounds(0, 0, 24, 24);
    bias.setValue(0.12345, juce::dontSendNotification);
    EXPECT_NEAR(bias.getValue(), 0.123, 1e-9);
    bias.setValue(2.0, juce::dontSendNotification);
    EXPECT_DOUBLE_EQ(bias.getValue(), 1.0);
    EXPECT_EQ(frameAtCentre(bias), 100);
    bias.setValue(-1.0, juce::dontSendNotification);
    EXPECT_EQ(frameAtCentre(bias), 0);
}

// Clicks the button as a mouse would (JUCE delivers the click through the message queue) and serves
// messages until its onClick ran; false when the click never arrived.
bool click(juce::Button& b)
{
    // triggerClick only posts the click, so messages are served until onClick runs or 5 seconds
    // pass, sleeping 1 ms whenever the queue is empty.
    bool clicked = false;
    b.onClick = [&] { clicked = true; };
    b.triggerClick();
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    while (!clicked && juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    // onClick captures the local clicked by reference, so it is cleared before that variable goes
    // out of scope.
    b.onClick = nullptr;
    return clicked;
}

// A latch switches on with one click and off with the next, and shows its lit frame while on; a kick
// button reports each click and stays off.
TEST_F(ImageControls, ALatchTogglesOnEachClickAndAKickButtonDoesNot)
{
    // The latch starts off, so three clicks must give on, off and on, each with the matching
    // frame.
    Velmor2StateButton latchButton("gateOnSwitch_");
    latchButton.setImage(makeStrip(20, 20, 2));
    latchButton.setBounds(0, 0, 20, 20);
    for (bool expected : {true, false, true})
    {
        ASSERT_TRUE(click(latchButton));
        EXPECT_EQ(latchButton.getToggleState(), expected);
        EXPECT_EQ(frameAtCentre(latchButton), expected ? 1 : 0);
    }
    // Each click on the kick button must arrive, but its toggle state stays off after every one of
    // them.
    Velmor2StateKickButton kickButton("OK");
    kickButton.setImage(makeStrip(108, 30, 2));
    kickButton.setBounds(0, 0, 108, 30);
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE(click(kickButton));
        EXPECT_FALSE(
            kickButton.getToggleState()); // at rest it shows frame 0: EachControlDrawsTheFrameOfItsValue
    }
}

TEST_F(ImageControls, ComboBoxDrawsNoOutlineWhenFocusedAndOpensOneColumn)
{
    VelmorComboBox box("cabMenuA_");
    box.addItemList({"One", "Two", "Three"}, 1);
    box.setSelectedId(2, juce::dontSendNotification);
    box.setBounds(0, 0, 240, 21);
    // The box installs its own look-and-feel, so drawing through lnf is what the box itself would
    // paint.
    auto& lnf = box.getOwnLookAndFeel();
    EXPECT_EQ(&box.getLookAndFeel(), &lnf);

    // Make the outline visible so its absence can be seen.
    box.setColour(juce::ComboBox::outlineColourId, juce::Colours::red);
    juce::Image unfocused(juce::Image::ARGB, 240, 21, true), focused(juce::Image::ARGB, 240, 21, true);
    {
        juce::Graphics g(unfocused);
        // Drawn straight into an image while unfocused: the red outline shows at the left edge,
        // and the inside stays transparent.
        lnf.drawComboBox(g, 240, 21, false, 0, 0, 0, 0, box);
    }
    EXPECT_EQ(unfocused.getPixelAt(0, 10), juce::Colours::red);
    EXPECT_EQ(unfocused.getPixelAt(120, 10).getAlpha(), 0); // transparent inside, no arrow

    juce::Component parent;
    parent.setBounds(0, 0, 300, 100);
    parent.addAndMakeVisible(box);
    // Keyboard focus is only granted inside a window on the desktop, so box and parent are placed
    // in a visible TopLevelWindow.
    juce::TopLevelWindow window("combo", true); // focus needs a window on the desktop
    window.setBounds(0, 0, 300, 100);
    window.addAndMakeVisible(parent);
    window.setVisible(true);
    box.grabKeyboardFocus();
    if (box.hasKeyboardFocus(false))
    {
        juce::Graphics g(focused);
        lnf.drawComboBox(g, 240, 21, false, 0, 0, 0, 0, box);
        EXPECT_EQ(focused.getPixelAt(0, 10).getAlpha(), 0);
    }
    else
    {
        ADD_FAILURE() << "the combo box could not take the keyboard focus (no display?)";
    }

    juce::Label label;
    const auto options = lnf.getOptionsForComboBoxPopupMenu(box, label);
    EXPECT_EQ(options.getTargetComponent(), &box);
    // The item that must stay visible is 2, the id selected above; the menu is at least as wide as
    // the 240-pixel box and has one column.
    EXPECT_EQ(options.getItemThatMustBeVisible(), 2);
    EXPECT_EQ(options.getMinimumWidth(), 240);
    EXPECT_EQ(options.getMaximumNumColumns(), 1);
    EXPECT_EQ(options.getStandardItemHeight(), 20);
    // The font height is min(box height x 0.85, 13): 21 x 0.85 = 17.85 is capped at 13, and 10 x
    // 0.85 = 8.5 is used as it is.
    EXPECT_FLOAT_EQ(lnf.getComboBoxFont(box).getHeight(), 13.0f); // min(21 x 0.85, 13)
    box.setSize(240, 10);
    EXPECT_FLOAT_EQ(lnf.getComboBoxFont(box).getHeight(), 8.5f);
    // The box and parent are detached before the locals are destroyed in reverse order (window,
    // then parent, then box), so none of them is destroyed while still attached to another.
    window.removeChildComponent(&parent);
    parent.removeChildComponent(&box);
}
} // namespace
