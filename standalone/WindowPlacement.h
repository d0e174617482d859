#pragma once
// Whether a saved window position can be restored on the screens connected now.
#include <juce_graphics/juce_graphics.h>

namespace gt::standalone
{
// The window bounds in a state string of juce::ResizableWindow ("x y w h", or "fs x y w h" when it
// was full screen); nothing when the text is not one.
std::optional<juce::Rectangle<int>> boundsFromWindowState(const juce::String& state);

// True when the top strip of the saved window (where the user grabs it) lies on one of the screens
// by at least kMinVisible pixels each way (or the whole strip when the window is smaller). A
// position saved on a monitor that has since been unplugged fails, and the window comes up centred.
bool isWindowStateOnScreen(const juce::String& state, const juce::Array<juce::Rectangle<int>>& screens);

inline constexpr int kMinVisible = 50;
inline constexpr int kTopStrip = 30;
} // namespace gt::standalone
