// The pad pictures in the real microphone pad: wherever the thumb is, the drawn microphone lies under
// it (its top edge at the thumb's top, its body filling the thumb as far as the cabinet's cloth
// shows it), for every microphone, angle and side, with the geometry the window gives each pad.

#include "editor/controls/VelmorMicSliderJ5.h"
#include "editor/layout/ControlLayout.h"
#include "editor/pictures/Pictures.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
namespace L = gt::layout;
namespace P = gt::pictures;

TEST(PadPictures, TheMicrophoneIsDrawnUnderThePadsThumb)
{
    juce::ScopedJuceInitialiser_GUI juce;
    for (int mic = 1; mic <= L::kNumMicrophones; ++mic)
        for (bool angled : {false, true})
            for (bool sideA : {true, false})
            {
                const L::PadGeometry* geo = L::padGeometry(mic, angled, sideA);
                ASSERT_NE(geo, nullptr);
                VelmorMicSliderJ5 pad;
                // As the window sets them: side A's x axis not inverted, everything else inverted.
                pad.invertX_ = !sideA;
                pad.invertY_ = true;
                pad.setBounds(0, 0, geo->bounds.w, geo->bounds.h);
                pad.setImage(P::get(P::padId(mic, angled, sideA)), L::kPadFrames);
                pad.setThumbSize(geo->thumbW, geo->thumbH);
                pad.setMovementArea(geo->travel.x, geo->travel.y, geo->travel.w, geo->travel.h);
                const juce::Rectangle<int> cloth(L::kPadDrawingArea.x - geo->bounds.x,
                                                 L::kPadDrawingArea.y - geo->bounds.y, L::kPadDrawingArea.w,
                                                 L::kPadDrawingArea.h);
                pad.setDrawingArea(cloth);
                for (float x : {0.0f, 0.63f, 1.0f})
                    for (float y : {0.0f, 0.37f, 0.5f, 0.81f, 1.0f})
                    {
                        SCOPED_TRACE("microphone " + std::to_string(mic) +
                                     (angled ? " angled" : " straight") + (sideA ? " A" : " B") + " x " +
                                     std::to_string(x) + " y " + std::to_string(y));
                        pad.setX(x, juce::dontSendNotification);
                        pad.setY(y, juce::dontSendNotification);
                        juce::Image shot(juce::Image::ARGB, geo->bounds.w, geo->bounds.h, true);
                        {
                            juce::Graphics g(shot);
                            pad.paintEntireComponent(g, false);
                        }
                        // The part of the thumb the pad shows: inside the pad and on the cabinet's cloth.
                        const auto thumb =
                            pad.getThumbBounds().getIntersection(shot.getBounds()).getIntersection(cloth);
                        ASSERT_FALSE(thumb.isEmpty());
                        int first = -1, opaque = 0;
                        for (int py = 0; py < shot.getHeight(); ++py)
                            for (int px = thumb.getX(); px < thumb.getRight(); ++px)
                                if (shot.getPixelAt(px, py).getAlpha() > 128)
                                {
                                    if (first < 0)
                                        first = py;
                                    if (thumb.contains(px, py))
                                        ++opaque;
                                }
                        EXPECT_GE(first, pad.getThumbBounds().getY() - 3);
                        EXPECT_LE(first, pad.getThumbBounds().getY() + 3 + geo->thumbH / 4);
                        // The body covers a good part of the thumb (the part of it the pad shows).
                        EXPECT_GT(opaque, thumb.getWidth() * thumb.getHeight() / 12);
                    }
            }
}
} // namespace
