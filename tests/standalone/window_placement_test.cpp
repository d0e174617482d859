// Restoring the saved window position: the state text is read as JUCE writes it, and a position
// that no connected screen shows (a monitor unplugged since) is refused, so the window comes up
// centred instead of out of reach.
#include "standalone/WindowPlacement.h"

#include <gtest/gtest.h>

namespace
{
using gt::standalone::boundsFromWindowState;
using gt::standalone::isWindowStateOnScreen;
using R = juce::Rectangle<int>;

TEST(WindowPlacement, ReadsJuceStateText)
{
    struct Case
    {
        const char* text;
        std::optional<R> bounds;
    };
    const Case cases[] = {
        {"100 200 650 672", R(100, 200, 650, 672)},
        {"fs 0 0 650 672", R(0, 0, 650, 672)},
        {"-1500 20 650 672", R(-1500, 20, 650, 672)},
        {"  10 20 30 40 ", R(10, 20, 30, 40)},
        {"", std::nullopt},
        {"100 200 650", std::nullopt},
        {"100 200 650 672 9", std::nullopt},
        {"a b c d", std::nullopt},
        {"100 200 0 672", std::nullopt},
        {"100 200 650 -5", std::nullopt},
        {"1.5 200 650 672", std::nullopt},
        {"99999999999 0 650 672", std::nullopt},
        {"xs 0 0 650 672", std::nullopt},
        // What JUCE writes for a window that a window manager framed (openbox: a 20 px title bar).
        {"51 80 650 674 frame 20 1 5 1", R(51, 80, 650, 674)},
        {"fs 0 0 1920 1080 frame 0 0 0 0", R(0, 0, 1920, 1080)},
        {"51 80 650 674 frame 20 1 5", std::nullopt},
        {"51 80 650 674 frame 20 1 5 1 7", std::nullopt},
        {"51 80 650 674 edges 20 1 5 1", std::nullopt},
        {"51 80 650 674 frame 20 -1 5 1", std::nullopt},
        {"51 80 650 674 frame 99999 1 5 1", std::nullopt},
        {"51 80 650 674 frame a 1 5 1", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(boundsFromWindowState(c.text), c.bounds) << c.text;
}

TEST(WindowPlacement, RefusesPositionsNoScreenShows)
{
    const juce::Array<R> one{R(0, 0, 1920, 1080)};
    const juce::Array<R> two{R(0, 0, 1920, 1080), R(1920, 0, 1280, 1024)};
    struct Case
    {
        const char* text;
        const juce::Array<R>* screens;
        bool restored;
    };
    const Case cases[] = {
        {"100 100 650 672", &one, true},
        {"2000 100 650 672", &two, true},    // on the second monitor
        {"2000 100 650 672", &one, false},   // that monitor is gone
        {"1900 100 650 672", &one, false},   // only 20 px of it left on screen
        {"1870 100 650 672", &one, true},    // 50 px: enough to grab
        {"-620 100 650 672", &one, false},   // 30 px on the left edge
        {"100 -20 650 672", &one, false},    // top strip above the screen
        {"100 1060 650 672", &one, false},   // only its top 20 px on screen
        {"100 1050 650 672", &one, true},    // the whole top strip on screen
        {"100 100 650 672", nullptr, false}, // no screens at all
        {"garbage", &one, false},
        {"fs 0 0 1920 1080", &one, true},
        {"51 80 650 674 frame 20 1 5 1", &one, true},
        {"2000 100 650 674 frame 20 1 5 1", &one, false},
        // The title bar counts: above the screen here, though the window's own top is on it.
        {"100 10 650 674 frame 20 1 5 1", &one, false},
        {"100 20 650 674 frame 20 1 5 1", &one, true},
    };
    const juce::Array<R> none;
    for (const auto& c : cases)
        EXPECT_EQ(isWindowStateOnScreen(c.text, c.screens != nullptr ? *c.screens : none), c.restored)
            << c.text;
}
} // namespace
