/*
 * Parses the text that juce::ResizableWindow keeps as its state into window bounds and an optional
 * frame, and checks that text against the screens connected now. readWindowState is the only
 * parser; boundsFromWindowState and isWindowStateOnScreen both call it, so text it refuses yields
 * no bounds and counts as off screen.
 */
#include "standalone/WindowPlacement.h"

namespace gt::standalone
{
namespace
{
// Digits and minus signs only, at most nine characters, so getIntValue stays within int range; an
// empty token or "12a" fails.
bool readInt(const juce::String& t, int& value)
{
    if (t.isEmpty() || t.length() > 9 || !t.containsOnly("-0123456789"))
        return false;
    value = t.getIntValue();
    return true;
}
} // namespace

std::optional<SavedWindowState> readWindowState(const juce::String& state)
{
    auto tokens = juce::StringArray::fromTokens(state.trim(), false);
    tokens.removeEmptyStrings();
    // A full-screen state gives the same bounds as a windowed one once its "fs" is dropped.
    if (!tokens.isEmpty() && tokens[0] == "fs")
        tokens.remove(0);
    // Under a window manager JUCE appends the frame it had: "x y w h frame top left bottom right".
    if (tokens.size() != 4 && !(tokens.size() == 9 && tokens[4] == "frame"))
        return std::nullopt;
    int values[4] = {};
    for (int i = 0; i < 4; ++i)
        if (!readInt(tokens[i], values[i]))
            return std::nullopt;
    // A window of zero or negative width or height is refused, so the result always has a usable
    // size.
    if (values[2] <= 0 || values[3] <= 0)
        return std::nullopt;
    SavedWindowState result;
    result.bounds = juce::Rectangle<int>(values[0], values[1], values[2], values[3]);
    if (tokens.size() == 9)
    {
        // The four edges come in the string's order (top, left, bottom, right), each from 0 to
        // kMaxFrameEdge.
        int edges[4] = {};
        for (int i = 0; i < 4; ++i)
            if (!readInt(tokens[5 + i], edges[i]) || edges[i] < 0 || edges[i] > kMaxFrameEdge)
                return std::nullopt;
        result.frame = juce::BorderSize<int>(edges[0], edges[1], edges[2], edges[3]);
    }
    return result;
}

std::optional<juce::Rectangle<int>> boundsFromWindowState(const juce::String& state)
{
    const auto read = readWindowState(state);
    return read ? std::optional<juce::Rectangle<int>>(read->bounds) : std::nullopt;
}

bool isWindowStateOnScreen(const juce::String& state, const juce::Array<juce::Rectangle<int>>& screens)
{
    const auto read = readWindowState(state);
    if (!read)
        return false;
    // The frame's title bar is where the user grabs a framed window.
    const auto outer = read->frame.addedTo(read->bounds);
    // Example: bounds (100, 100, 400×300) with frame top 30 and 5 elsewhere give outer (95, 70,
    // 410×335); the strip is (95, 70, 410×30) and needWidth is min(50, 410) = 50.
    const auto strip = outer.withHeight(juce::jmin(kTopStrip, outer.getHeight()));
    const int needWidth = juce::jmin(kMinVisible, strip.getWidth());
    for (const auto& screen : screens)
    {
        const auto visible = screen.getIntersection(strip);
        // One screen must hold the strip's full height and needWidth of its width; a strip split
        // across two screens can fail on each of them.
        if (visible.getWidth() >= needWidth && visible.getHeight() >= strip.getHeight())
            return true;
    }
    return false;
}
} // namespace gt::standalone
