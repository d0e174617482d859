#pragma once
// Keeps a native window's drawing buffer alive.
//
// JUCE's X11 peer drops the image it paints into after 3 s without a repaint, and the first repaint
// after that sets the window's bounds again (a move-resize request and new size hints, even when
// nothing changed). A window manager answers with a ConfigureNotify, and JUCE closes every pop-up
// menu open over a title-barred window on a ConfigureNotify: under openbox the first click on a menu
// after a pause opened a menu that closed at once. One pixel repainted every second keeps the image,
// so the bounds are set only when the window really moves. Message thread only.
#include <juce_gui_basics/juce_gui_basics.h>

namespace gt::standalone
{
class PaintBufferKeeper : private juce::Timer
{
  public:
    static constexpr int kPeriodMilliseconds = 1000; // well inside JUCE's 3 s

    // The window may go before the keeper (a dialog closed); the keeper then stops.
    explicit PaintBufferKeeper(juce::Component& window) : window_(&window)
    {
        startTimer(kPeriodMilliseconds);
    }
    ~PaintBufferKeeper() override { stopTimer(); }

  private:
    void timerCallback() override
    {
        auto* window = window_.getComponent();
        if (window == nullptr)
            stopTimer();
        else if (window->isOnDesktop() && window->isShowing())
            window->repaint(0, 0, 1, 1);
    }

    juce::Component::SafePointer<juce::Component> window_;

    JUCE_DECLARE_NON_COPYABLE(PaintBufferKeeper)
};
} // namespace gt::standalone
