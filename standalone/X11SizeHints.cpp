/*
 * Writes equal minimum and maximum sizes into a window's WM_NORMAL_HINTS through an Xlib
 * connection opened just for this call and closed before it returns. It keeps whatever hints the
 * window already has and adds only the two size flags.
 */
#include "standalone/X11SizeHints.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace gt::standalone
{
bool pinX11WindowSize(juce::ComponentPeer& peer)
{
    // The peer's native handle holds the X window id as a pointer-sized value.
    const auto window =
        static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(peer.getNativeHandle()));
    if (window == 0)
        return false;
    // A connection of our own: JUCE's display is private to its windowing code.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    // Peer bounds are logical; X hints are in physical pixels, so 650 at a scale of 1.5 becomes
    // 975.
    const double scale = peer.getPlatformScaleFactor();
    const auto bounds = peer.getBounds();
    const int width = juce::roundToInt(bounds.getWidth() * scale);
    const int height = juce::roundToInt(bounds.getHeight() * scale);
    bool done = false;
    if (XSizeHints* hints = XAllocSizeHints())
    {
        long supplied = 0;
        // With no hints stored yet, start from no flags, so only the two sizes end up marked.
        if (XGetWMNormalHints(display, window, hints, &supplied) == 0)
            hints->flags = 0;
        hints->flags |= PMinSize | PMaxSize;
        hints->min_width = hints->max_width = width;
        hints->min_height = hints->max_height = height;
        XSetWMNormalHints(display, window, hints);
        // Waits until the server has handled the request before the connection is closed.
        XSync(display, False);
        XFree(hints);
        // A zero-size peer still has its hints written but reports false.
        done = width > 0 && height > 0;
    }
    XCloseDisplay(display);
    return done;
}
} // namespace gt::standalone
