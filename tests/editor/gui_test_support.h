#pragma once
// Helpers for the editor tests: a JUCE GUI environment per test, synthetic filmstrips whose frames
// are solid colours (so a rendered pixel tells which frame was drawn), component snapshots, and a
// real message loop for tests that drive the X server from outside (xdotool).
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

namespace gt::test
{
// Frame k of a synthetic strip is this opaque colour; frameOf reads it back (-1: no frame colour).
inline juce::Colour frameColour(int k)
{
    return juce::Colour::fromRGB(static_cast<juce::uint8>(k), static_cast<juce::uint8>(255 - k), 77);
}

inline int frameOf(juce::Colour c)
{
    if (c.getAlpha() != 255 || c.getBlue() != 77 || c.getGreen() != 255 - c.getRed())
        return -1;
    return c.getRed();
}

// A strip of `frames` solid frames, each width x frameHeight.
inline juce::Image makeStrip(int width, int frameHeight, int frames)
{
    juce::Image image(juce::Image::ARGB, width, frameHeight * frames, true);
    juce::Graphics g(image);
    for (int k = 0; k < frames; ++k)
    {
        g.setColour(frameColour(k));
        g.fillRect(0, k * frameHeight, width, frameHeight);
    }
    return image;
}

inline juce::Image snapshot(juce::Component& c)
{
    return c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
}

// The frame visible at (x, y) of the component's rendering; -1 when no frame colour is there.
inline int frameAt(juce::Component& c, int x, int y)
{
    return frameOf(snapshot(c).getPixelAt(x, y));
}
inline int frameAtCentre(juce::Component& c)
{
    return frameAt(c, c.getWidth() / 2, c.getHeight() / 2);
}

// True when nothing at all was drawn (every pixel fully transparent).
// WCAG's relative luminance of an opaque colour, and the contrast ratio of two luminances (1 to 21).
inline double relativeLuminance(juce::Colour c)
{
    const auto linear = [](juce::uint8 v)
    {
        const double x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.getRed()) + 0.7152 * linear(c.getGreen()) + 0.0722 * linear(c.getBlue());
}

inline double contrastRatio(double a, double b)
{
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The strongest contrast between a pixel of `area` and `background`: for a text drawn there over that
// background, the contrast of its strokes' cores.
inline double strongestContrast(const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    const double back = relativeLuminance(background);
    double best = 1.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            best = std::max(
                best,
                contrastRatio(relativeLuminance(background.overlaidWith(image.getPixelAt(x, y))), back));
    return best;
}

inline bool isBlank(const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() != 0)
                return false;
    return true;
}

// Counts the repaints a component asks for (JUCE reports them to a cached image first).
class RepaintCounter : public juce::CachedComponentImage
{
  public:
    explicit RepaintCounter(int& counter) : count(counter) {}
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++count;
        return true;
    }
    bool invalidate(const juce::Rectangle<int>&) override
    {
        ++count;
        return true;
    }
    void releaseResources() override {}

  private:
    int& count;
};

// JUCE reads and writes window-manager properties (WM_STATE, _NET_WM_WINDOW_TYPE, ...) through atoms
// it only looks up, never creates; on a bare X server without a window manager some are missing and
// the requests fail with BadAtom, which ends the process. Creating the atoms first (as any window
// manager would) lets windows open on a plain Xvfb.
inline void internWindowManagerAtoms()
{
    // Held here so the open connection stays reachable (not a leak to LeakSanitizer); volatile so the
    // store is not optimised away.
    static void* volatile connection = nullptr;
    static const bool done = []
    {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr)
            return false;
        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr)
            return false;
        using OpenDisplay = void* (*)(const char*);
        using InternAtom = unsigned long (*)(void*, const char*, int);
        auto open = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
        auto intern = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
        bool ok = false;
        void* d = (open != nullptr && intern != nullptr) ? open(display) : nullptr;
        if (d != nullptr)
        {
            ok = true;
            for (const char* name :
                 {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                  "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                  "_NET_WM_STATE_FULLSCREEN", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS",
                  "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_NORMAL",
                  "_NET_WM_WINDOW_TYPE_POPUP_MENU"})
                ok = intern(d, name, 0) != 0 && ok;
            // The connection stays open: an X server that loses its last client resets and forgets
            // every atom created since it started.
            connection = d;
        }
        return ok;
    }();
    (void)done;
    (void)connection;
}

// A left-button mouse event at (x, y) of c, for calling its mouse handlers directly.
inline juce::MouseEvent leftMouseAt(juce::Component& c, int x, int y, int clicks = 1)
{
    const juce::Point<float> pos(static_cast<float>(x), static_cast<float>(y));
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), pos,
                            juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                            juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &c, &c, now, pos, now, clicks, false);
}

// A GUI test: JUCE's message manager and desktop live for the test only.
class GuiTest : public ::testing::Test
{
  protected:
    struct BareServerAtoms
    {
        BareServerAtoms() { internWindowManagerAtoms(); }
    };
    BareServerAtoms atoms_;
    juce::ScopedJuceInitialiser_GUI gui_;
};

// Runs fn on the message thread and waits for it (call from the driver thread of runMessageLoop).
template <typename Fn> auto onMessageThread(Fn&& fn) -> decltype(fn())
{
    using R = decltype(fn());
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<Fn>(fn));
    auto result = task->get_future();
    juce::MessageManager::callAsync([task] { (*task)(); });
    return result.get();
}

// Runs the message loop on this (the message) thread while driver runs on another thread; the loop
// stops when driver returns. One loop per message manager, so one per GuiTest.
inline void runMessageLoop(std::function<void()> driver)
{
    std::thread worker(
        [driver = std::move(driver)]
        {
            driver();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        });
    juce::MessageManager::getInstance()->runDispatchLoop();
    worker.join();
}

// Polls cond on the message thread until it holds or timeoutMs passes.
inline bool waitFor(std::function<bool()> cond, int timeoutMs = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end)
    {
        if (onMessageThread([&] { return cond(); }))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Runs a shell command (xdotool and the like); returns its exit status.
inline int run(const juce::String& command)
{
    return std::system(command.toRawUTF8());
}

inline bool haveDisplay()
{
    return std::getenv("DISPLAY") != nullptr;
}
} // namespace gt::test
