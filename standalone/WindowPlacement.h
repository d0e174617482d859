#pragma once
// Whether a saved window position can be restored on the screens connected now.
#include <juce_graphics/juce_graphics.h>

namespace gt::standalone
{
// A state string of juce::ResizableWindow: "x y w h" (the window's own area), "fs " before it when
// it was full screen, and " frame top left bottom right" after it when a window manager framed it.
struct SavedWindowState
{
    juce::Rectangle<int> bounds;
    juce::BorderSize<int> frame; // none when the text names none
};

// Nothing when the text is not such a string (or names a frame edge past kMaxFrameEdge).
std::optional<SavedWindowState> readWindowState(const juce::String& state);

// The window bounds of a state string; nothing when the text is not one.
std::optional<juce::Rectangle<int>> boundsFromWindowState(const juce::String& state);

// True when the top strip of the saved window with its frame (where the user grabs it) lies on one of the
// screens by at least kMinVisible pixels each way (or the whole strip when the window is smaller). A position
// saved on a monitor that has since been unplugged fails, and the window comes up centred.
bool isWindowStateOnScreen(const juce::String& state, const juce::Array<juce::Rectangle<int>>& screens);

inline constexpr int kMinVisible = 50;
inline constexpr int kTopStrip = 30;
inline constexpr int kMaxFrameEdge = 200;
} // namespace gt::standalone
