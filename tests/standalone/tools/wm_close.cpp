// What a window manager's close button does: sends WM_DELETE_WINDOW to a window (the host tests run
// without a window manager). Usage: wm_close <window id>. Exits 0 when the message was sent.
// "wm_close --atoms" makes the window-manager atoms exist, as a window manager does when it starts:
// JUCE only looks them up (it never creates them), so on a bare X server its windows would announce
// no close protocol at all. Run it before the program starts, on an X server started with -noreset
// (a server that resets when its last client leaves forgets the atoms again).
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: wm_close <window id>\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return 1;
    if (std::string_view(argv[1]) == "--atoms")
    {
        for (const char* name :
             {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "_NET_WM_ICON"})
            XInternAtom(display, name, False);
        XSync(display, False);
        XCloseDisplay(display);
        return 0;
    }
    const auto window = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
    if (window == 0)
        return 1;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return sent != 0 ? 0 : 1;
}
