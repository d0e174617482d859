#pragma once
// The panels' pictures by the numbers the panels are given (button image types, icon types, title
// types), from the editor's embedded picture pack. Unknown numbers give a null image, which the
// picture controls draw as nothing.
#include <juce_graphics/juce_graphics.h>

namespace gt::panels
{
juce::Image buttonPicture(int imageType);
juce::Image iconPicture(int iconType);
juce::Image titlePicture(int titleType);
juce::Image alertBackground();
juce::Image browserBackground();
juce::Image aboutBackground();
} // namespace gt::panels
