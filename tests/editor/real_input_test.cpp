// test-labels: serial
// The panels and the editor under real X input (xdotool) on a private virtual X server, so clicks and
// keys cannot reach another test's windows: a click on a disabled OK does nothing, typed text reaches
// the name box, a click on OK saves and closes the panel, a press anywhere on the about panel closes
// it; the editor's HP and LP knobs show their value on hover, long enough to read, and while dragged;
// an impulse response refused from the editor's own menu leaves the loaded one shown while the
// arrows pass over the refused file.
#include "editor/EditorCommands.h"
#include "editor/PluginEditor.h"
#include "editor/controls/VelmorKnob.h"
#include "editor/menus/VelmorIrMenu.h"
#include "editor/panels/VelmorAlertComponent.h"
#include "editor/menus/VelmorPresetMenu.h"
#include "editor/panels/VelmorFileBrowser.h"
#include "editor/panels/VelmorSplashScreen.h"
#include "panel_test_support.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using Refresh = gt::EditorLink::Refresh;

namespace
{
using namespace gt;

class RealInput : public gt::test::GuiTest
{
  public:
    // One Xvfb for this executable alone (its clicks and keys need a display no other test's windows
    // share), through the project's one start-up of a private server. It ends with the test process,
    // however that ends (a crash or a timeout leaves no server behind).
    static void SetUpTestSuite()
    {
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        server_ = ::fork();
        ASSERT_GE(server_, 0);
        if (server_ == 0)
        {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::execlp("bash", "bash", GT_SOURCE_DIR "/tests/support/private_xvfb.sh", "run", "1280x1024x24",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        juce::String number;
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            number += juce::String::charToString(c);
        ::close(out[0]);
        ASSERT_TRUE(number.containsOnly("0123456789") && number.isNotEmpty()) << number;
        ::setenv("DISPLAY", (":" + number).toRawUTF8(), 1);
    }
    static void TearDownTestSuite()
    {
        if (server_ > 0)
        {
            ::kill(server_, SIGTERM);
            ::waitpid(server_, nullptr, 0);
        }
        server_ = 0;
    }

  protected:
    // Waits (from the driver thread) until the X server shows the host window, so no click is sent
    // before the window can receive it.
    static void waitUntilMapped()
    {
        EXPECT_EQ(
            gt::test::run("timeout 10 xdotool search --sync --onlyvisible --name 'panel host' > /dev/null"),
            0);
    }
    // Moves the pointer and returns once the X server has it there. A move to where the pointer
    // already is sends no motion, and xdotool's --sync would wait for one in vain: it is left out.
    static int moveTo(juce::Point<int> p)
    {
        const juce::String x(p.x), y(p.y);
        return gt::test::run("eval \"$(xdotool getmouselocation --shell)\"; [ \"$X $Y\" = '" + x + " " + y +
                             "' ] || xdotool mousemove --sync " + x + " " + y);
    }
    static int clickAt(juce::Point<int> p, int button = 1)
    {
        const int moved = moveTo(p);
        return moved != 0 ? moved : gt::test::run("xdotool click " + juce::String(button));
    }
    // Clicks at p until `happened` holds, up to three presses three seconds apart, and says whether it
    // did: a loaded machine now and then loses a press on a window it has only just mapped (the
    // component under it never hears of it), as a player's hand would never notice.
    static bool clickUntil(juce::Point<int> p, const std::function<bool()>& happened, int button = 1)
    {
        for (int attempt = 0; attempt < 3 && !gt::test::onMessageThread(happened); ++attempt)
        {
            EXPECT_EQ(clickAt(p, button), 0);
            gt::test::waitFor(happened, 3000);
        }
        return gt::test::onMessageThread(happened);
    }

    // The visible desktop window that is not the host window: an open pop-up menu.
    static juce::Component* openMenu(const juce::Component& host)
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent(i); c != &host && c->isVisible())
                return c;
        return nullptr;
    }
    // The screen centre of the menu's item at `index` (its item components, top to bottom).
    static juce::Point<int> menuItemCentre(const juce::Component& host, int index)
    {
        auto* menu = openMenu(host);
        if (menu == nullptr)
            return {};
        std::vector<juce::Component*> items;
        for (auto* c : menu->getChildren())
            if (c->isVisible() && c->getHeight() > 0)
                items.push_back(c);
        std::sort(items.begin(), items.end(), [](auto* a, auto* b) { return a->getY() < b->getY(); });
        return index < static_cast<int>(items.size())
                   ? items[static_cast<size_t>(index)]->getScreenBounds().getCentre()
                   : juce::Point<int>();
    }
    // The open menu's item under a screen point has been lit by the menu (lighting an item gives it
    // the accessibility focus): the menu has taken in the pointer's move there.
    static bool menuItemLitAt(const juce::Component& host, juce::Point<int> screenPoint)
    {
        auto* menu = openMenu(host);
        if (menu == nullptr)
            return false;
        for (auto* item : menu->getChildren())
            if (item->isVisible() && item->getScreenBounds().contains(screenPoint))
                if (auto* handler = item->getAccessibilityHandler())
                    return handler->hasFocus(false);
        return false;
    }
    // Picks the open menu's item under a screen point with a real click, once the menu can take it:
    // JUCE's pop-up menu acts on the item it has lit under the pointer, and drops a release in its
    // first 250 ms (from its creation, which came before `opened`, the moment the test saw it).
    static int clickMenuItem(const juce::Component& host, juce::Point<int> item,
                             std::chrono::steady_clock::time_point opened)
    {
        if (const int moved = moveTo(item); moved != 0)
            return moved;
        if (!gt::test::waitFor([&] { return menuItemLitAt(host, item); }))
            return -1;
        std::this_thread::sleep_until(opened + std::chrono::milliseconds(250));
        return gt::test::run("xdotool click 1");
    }
    // Returns once the editor's timer has run twice after the call: whatever the editor takes in
    // from the processor on its ticks (a flag raised before the call) has been shown. The tick
    // serves and lowers the flag asking every control to be refreshed from the processor.
    static void waitForEditorTicks(GlimmerhausenTessarynAudioProcessor& processor)
    {
        for (int tick = 0; tick < 2; ++tick)
        {
            processor.requestRefresh(Refresh::AllControls);
            EXPECT_TRUE(
                gt::test::waitFor([&] { return !processor.isRefreshRequested(Refresh::AllControls); }));
        }
    }
    // The whole display as PNG in the build tree, for a reviewer to look at.
    static void screenshot(const char* name)
    {
        const auto png = juce::File(GT_BINARY_DIR).getChildFile(name);
        EXPECT_EQ(gt::test::run("xwd -root -silent | xwdtopnm 2> /dev/null | pnmtopng > '" +
                                png.getFullPathName() + "' 2> /dev/null"),
                  0);
        std::printf("screenshot: %s\n", png.getFullPathName().toRawUTF8());
    }

    static pid_t server_;
};

pid_t RealInput::server_ = 0;

TEST_F(RealInput, SavePanelTypedNameAndOkClick)
{
    ASSERT_EQ(gt::test::run("command -v xdotool > /dev/null"), 0) << "xdotool is needed";
    gt::test::TemporaryHome home;
    gt::test::HostWindow window;
    GlimmerhausenTessarynAudioProcessor processor;
    home.presets().createDirectory();
    VelmorPresetMenu menu;
    menu.setRootFolder(home.presets().getFullPathName());
    menu.setWildcard("*.vtsp");
    VelmorPresetBrowser browser("presetBrowser_", "Save Preset", home.presets().getFullPathName(), "*.vtsp",
                                5, 1, 5, 3, 8, &processor, &menu);
    window.addChildComponent(browser);
    browser.setTopLeftPosition(5, 80);
    browser.showBrowser();
    const auto target = home.presets().getChildFile("Lead.vtsp");

    gt::test::runMessageLoop(
        [&]
        {
            waitUntilMapped();
            const auto ok = gt::test::onMessageThread(
                [&] { return browser.getOkButton().getScreenBounds().getCentre(); });
            const auto box = gt::test::onMessageThread(
                [&] { return browser.getFileNameBox()->getScreenBounds().getCentre(); });

            EXPECT_EQ(clickAt(ok), 0); // disabled: nothing is typed yet
            ASSERT_TRUE(clickUntil(box, [&] { return browser.getFileNameBox()->hasKeyboardFocus(false); }));
            EXPECT_EQ(gt::test::run("xdotool type --delay 30 Lead"), 0);
            EXPECT_TRUE(gt::test::waitFor([&] { return browser.getFileNameBox()->getText() == "Lead"; }));
            // The typing arrived, so the click on the disabled button before it has been handled too.
            EXPECT_TRUE(gt::test::onMessageThread([&] { return browser.isVisible(); }));
            EXPECT_FALSE(target.exists());
            EXPECT_TRUE(gt::test::waitFor([&] { return browser.getOkButton().isEnabled(); }));

            EXPECT_EQ(clickAt(ok), 0);
            EXPECT_TRUE(gt::test::waitFor([&] { return !browser.isVisible(); }));
        });
    EXPECT_TRUE(target.existsAsFile());
    EXPECT_EQ(menu.getText(), "Lead");
    EXPECT_EQ(processor.getCurrentPresetPath(), "Lead.vtsp");
    EXPECT_EQ(gt::test::modalCount(), 0);
}

TEST_F(RealInput, AboutPanelClosesOnAPressAnywhere)
{
    gt::test::HostWindow window;
    VelmorSplashScreen about("aboutContainer_");
    about.setVersionText(gt::commands::aboutVersionText());
    window.addChildComponent(about);
    about.setTopLeftPosition(95, 134);
    about.showSplash();
    gt::test::runMessageLoop(
        [&]
        {
            waitUntilMapped();
            // On the version text, which must not swallow the press.
            const auto onText = gt::test::onMessageThread(
                [&] { return about.getVersionLabel().getScreenBounds().getCentre(); });
            EXPECT_TRUE(clickUntil(onText, [&] { return !about.isVisible(); }));
        });
    EXPECT_EQ(gt::test::modalCount(), 0);
}
TEST_F(RealInput, LearningKnobOffersItsMenuOnTheRightButton)
{
    gt::test::HostWindow window;
    VelmorKnobMidiLearn knob("ampGainKnob_");
    knob.setBounds(100, 100, 38, 39);
    knob.setValue(0.25, juce::dontSendNotification);
    window.addAndMakeVisible(knob);

    struct Listener : juce::ActionListener
    {
        void actionListenerCallback(const juce::String& message) override { messages.add(message); }
        juce::StringArray messages;
    } listener;
    knob.addActionListener(&listener);

    // The open pop-up menu's place on the screen (empty while none is open).
    auto menuBounds = [&]
    {
        auto* menu = openMenu(window);
        return menu != nullptr ? menu->getScreenBounds() : juce::Rectangle<int>();
    };

    gt::test::runMessageLoop(
        [&]
        {
            waitUntilMapped();
            const auto centre = gt::test::onMessageThread([&] { return knob.getScreenBounds().getCentre(); });
            ASSERT_TRUE(clickUntil(
                centre, [&] { return !menuBounds().isEmpty(); }, 3))
                << "no menu opened";
            const auto opened = std::chrono::steady_clock::now();
            // The first item, "Learn", at the top of the menu. A loaded machine may lose a press:
            // while the menu stays open without a choice, the click is made again.
            for (int attempt = 0; attempt < 3 && listener.messages.isEmpty(); ++attempt)
            {
                const auto menu = gt::test::onMessageThread(menuBounds);
                if (menu.isEmpty())
                    break;
                EXPECT_EQ(clickMenuItem(window, menu.getPosition() + juce::Point<int>(20, 12), opened), 0);
                gt::test::waitFor([&] { return listener.messages.size() == 1; }, 3000);
            }
            EXPECT_EQ(listener.messages.size(), 1);
        });
    EXPECT_EQ(listener.messages.joinIntoString("|"), "VelmorKnobMidiLearn midiLearn paramName:ampGainKnob_");
    EXPECT_DOUBLE_EQ(knob.getValue(), 0.25); // the right button does not move the knob
    knob.removeActionListener(&listener);
}

// The pop-up is shown on a pointer move over the knob and stays while the pointer rests there (JUCE
// hides it that long after the last move); a drag shows it with the value as it changes.
TEST_F(RealInput, FilterKnobsShowTheirValueOnHoverAndWhileDragged)
{
    gt::test::TemporaryHome home;
    gt::test::HostWindow window;
    GlimmerhausenTessarynAudioProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    GlimmerhausenTessarynAudioProcessorEditor editor(processor,
                                                     {home.documents(), home.root().getChildFile("shared")});
    window.addAndMakeVisible(editor);
    editor.setTopLeftPosition(0, 0);

    struct Seen
    {
        double shownFor = 0.0; // seconds the hover pop-up stayed with the pointer at rest
        double before = 0.0, during = 0.0;
        bool shownWhileDragged = false;
    };
    std::map<std::string, Seen> seen;
    gt::test::runMessageLoop(
        [&]
        {
            waitUntilMapped();
            for (const char* name : {"hpKnob_", "lpKnob_"})
            {
                auto& knob = dynamic_cast<juce::Slider&>(*editor.findControl(name));
                auto popup = [&knob]
                {
                    auto* p = knob.getCurrentPopupDisplay();
                    return p != nullptr && p->isShowing();
                };
                auto& s = seen[name];
                const auto centre =
                    gt::test::onMessageThread([&] { return knob.getScreenBounds().getCentre(); });
                const juce::String x(centre.x), y(centre.y);
                // Into the knob and one more step inside it, then the pointer rests. Right after the
                // window appears, a busy machine now and then loses the first moves' hover (the
                // pop-up never comes, however long one waits), as a player's hand would never notice:
                // the pointer then enters again from outside the knob, up to three times.
                bool hovered = false;
                for (int attempt = 0; attempt < 3 && !hovered; ++attempt)
                {
                    EXPECT_EQ(moveTo({5, 5}), 0);
                    EXPECT_EQ(gt::test::run("xdotool mousemove --sync " +
                                            juce::String(centre.x - 4 - attempt) + " " + y +
                                            " mousemove --sync " + x + " " + y),
                              0);
                    hovered = gt::test::waitFor(popup);
                }
                if (!hovered)
                    continue;
                const auto shown = std::chrono::steady_clock::now();
                gt::test::waitFor([&] { return !popup(); }, 10000);
                s.shownFor = std::chrono::duration<double>(std::chrono::steady_clock::now() - shown).count();

                // A drag from the centre towards the middle of the range: shown while the button is
                // down, as the value moves. A loaded machine may lose the press (the knob never
                // hears of it and the value stays): the drag is then made again from the centre.
                s.before = gt::test::onMessageThread([&] { return knob.getValue(); });
                const double middle =
                    gt::test::onMessageThread([&] { return (knob.getMinimum() + knob.getMaximum()) / 2.0; });
                const juce::String to(centre.y + (s.before > middle ? 30 : -30));
                for (int attempt = 0; attempt < 3 && !s.shownWhileDragged; ++attempt)
                {
                    EXPECT_EQ(moveTo(centre), 0);
                    EXPECT_EQ(gt::test::run("xdotool mousedown 1 mousemove --sync " + x + " " + to), 0);
                    s.shownWhileDragged =
                        gt::test::waitFor([&] { return popup() && knob.getValue() != s.before; }, 3000);
                    s.during = gt::test::onMessageThread([&] { return knob.getValue(); });
                    EXPECT_EQ(gt::test::run("xdotool mouseup 1"), 0);
                }
                EXPECT_EQ(moveTo({5, 5}), 0);
                EXPECT_TRUE(gt::test::waitFor([&] { return !popup(); }));
            }
        });
    for (const char* name : {"hpKnob_", "lpKnob_"})
    {
        SCOPED_TRACE(name);
        const auto& s = seen[name];
        EXPECT_GE(s.shownFor, 1.5) << "the hover pop-up went after " << s.shownFor << " s";
        EXPECT_TRUE(s.shownWhileDragged);
        EXPECT_NE(s.during, s.before);
    }
}

// The editor's own impulse-response menu and arrows, clicked: a file the check refuses says so, and
// the name shown stays that of the response still loaded; the arrows then pass over the refused file
// in both directions, and say nothing.
TEST_F(RealInput, ARefusedResponseFromTheMenuStaysOutOfTheNameAndTheArrows)
{
    ASSERT_EQ(gt::test::run("command -v xdotool > /dev/null && command -v xwd > /dev/null"), 0);
    gt::test::TemporaryHome home;
    const auto folder = home.root().getChildFile("IRs");
    const auto a = folder.getChildFile("a.wav");
    const auto c = folder.getChildFile("c.wav");
    ASSERT_TRUE(gt::test::makeWav(a));
    ASSERT_TRUE(gt::test::makeWav(c));
    // Between the two in the menu's order.
    ASSERT_TRUE(folder.getChildFile("Broken.wav").replaceWithText("RIFF....WAVEfmt nothing more"));

    GlimmerhausenTessarynAudioProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    processor.setTextParameter(0, a.getFullPathName());
    gt::test::HostWindow window;
    GlimmerhausenTessarynAudioProcessorEditor editor(processor,
                                                     {home.documents(), home.root().getChildFile("shared")});
    window.addAndMakeVisible(editor);
    auto* label = dynamic_cast<VelmorIrMenu*>(editor.findControl("irMenu_"));
    auto* alert = dynamic_cast<VelmorAlertComponent*>(editor.findControl("alert_"));
    auto* next = editor.findControl("irIncButton_");
    auto* previous = editor.findControl("irDecButton_");
    ASSERT_TRUE(label != nullptr && alert != nullptr && next != nullptr && previous != nullptr);

    auto centreOf = [](juce::Component* comp)
    { return gt::test::onMessageThread([comp] { return comp->getScreenBounds().getCentre(); }); };
    auto loaded = [&] { return processor.getTextParameter(0); };

    gt::test::runMessageLoop(
        [&]
        {
            waitUntilMapped();
            ASSERT_TRUE(gt::test::waitFor([&] { return label->getText() == "a"; }));

            // The menu lists a.wav, Broken.wav, c.wav: the second item is picked. A loaded machine
            // may lose a press: while the menu stays open without a choice, the click is made again.
            ASSERT_TRUE(clickUntil(centreOf(label), [&] { return openMenu(window) != nullptr; }))
                << "no menu opened";
            const auto opened = std::chrono::steady_clock::now();
            for (int attempt = 0;
                 attempt < 3 && !gt::test::onMessageThread([&] { return alert->isVisible(); }); ++attempt)
            {
                const auto item = gt::test::onMessageThread([&] { return menuItemCentre(window, 1); });
                if (item.isOrigin())
                    break;
                EXPECT_EQ(clickMenuItem(window, item, opened), 0);
                gt::test::waitFor([&] { return alert->isVisible(); }, 3000);
            }
            ASSERT_TRUE(gt::test::onMessageThread([&] { return alert->isVisible(); })) << "no refusal shown";
            EXPECT_EQ(gt::test::onMessageThread([&] { return alert->getMessage(); }),
                      gt::commands::kIrInvalidMessage);
            // Once the editor's ticks have taken in all the refusal changed, and refreshed every
            // control, the name is still the loaded response's.
            waitForEditorTicks(processor);
            EXPECT_EQ(gt::test::onMessageThread([&] { return label->getText(); }), "a");
            EXPECT_EQ(gt::test::onMessageThread(loaded), a.getFullPathName());
            screenshot("ir-menu-refused-pick.png");

            ASSERT_TRUE(clickUntil(centreOf(&alert->getOkButton()), [&] { return !alert->isVisible(); }));

            struct Step
            {
                juce::Component* button;
                juce::File expected;
            };
            for (const auto& step : {Step{next, c}, Step{previous, a}, Step{previous, c}, Step{next, a}})
            {
                const auto before = gt::test::onMessageThread(loaded);
                EXPECT_TRUE(clickUntil(centreOf(step.button), [&] { return loaded() != before; }))
                    << "the arrow loaded nothing";
                EXPECT_EQ(gt::test::onMessageThread(loaded), step.expected.getFullPathName());
                EXPECT_TRUE(gt::test::waitFor(
                    [&] { return label->getText() == step.expected.getFileNameWithoutExtension(); }))
                    << label->getText();
                EXPECT_FALSE(gt::test::onMessageThread([&] { return alert->isVisible(); }))
                    << "a refused file is passed over without a message";
            }
            screenshot("ir-menu-after-arrows.png");
        });
    window.removeChildComponent(&editor);
}
} // namespace
