#include "standalone/WindowPlacement.h"

namespace gt::standalone
{
std::optional<juce::Rectangle<int>> boundsFromWindowState(const juce::String& state)
{
    auto tokens = juce::StringArray::fromTokens(state.trim(), false);
    tokens.removeEmptyStrings();
    if (tokens.size() == 5 && tokens[0] == "fs")
        tokens.remove(0);
    if (tokens.size() != 4)
        return std::nullopt;
    int values[4] = {};
    for (int i = 0; i < 4; ++i)
    {
        const auto& t = tokens[i];
        if (!t.containsOnly("-0123456789") || t.isEmpty() || t.length() > 9)
            return std::nullopt;
        values[i] = t.getIntValue();
    }
    if (values[2] <= 0 || values[3] <= 0)
        return std::nullopt;
    return juce::Rectangle<int>(values[0], values[1], values[2], values[3]);
}

bool isWindowStateOnScreen(const juce::String& state, const juce::Array<juce::Rectangle<int>>& screens)
{
    const auto bounds = boundsFromWindowState(state);
    if (!bounds)
        return false;
    const auto strip = bounds->withHeight(juce::jmin(kTopStrip, bounds->getHeight()));
    const int needWidth = juce::jmin(kMinVisible, strip.getWidth());
    for (const auto& screen : screens)
    {
        const auto visible = screen.getIntersection(strip);
        if (visible.getWidth() >= needWidth && visible.getHeight() >= strip.getHeight())
            return true;
    }
    return false;
}
} // namespace gt::standalone
