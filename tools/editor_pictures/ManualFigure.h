#pragma once

// The user manual's picture of the window (ManualFigure.cpp).

#include <juce_graphics/juce_graphics.h>

namespace gt::pictures::art
{
// Writes `pdf`: the 650 x 650 screenshot `screenshot` with the areas of the manual's controls chapter
// outlined and named; 0 on success.
int manualFigure(const juce::File& screenshot, const juce::File& pdf);
} // namespace gt::pictures::art
