#pragma once
// Marks a window's fixed size in its X size hints (WM_NORMAL_HINTS), so a window manager offers no
// resizing. JUCE writes the hints itself, but its own position updates replace them with a position
// and size only.
#include <juce_gui_basics/juce_gui_basics.h>

namespace gt::standalone
{
// Sets equal minimum and maximum sizes (the peer's current size, in physical pixels), keeping the
// other hints. False when there is no X display or window.
bool pinX11WindowSize(juce::ComponentPeer& peer);
} // namespace gt::standalone
