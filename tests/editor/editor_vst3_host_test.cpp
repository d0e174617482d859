// test-labels: host
// The built VST3 bundle's editor in JUCE's own VST3 host on a private virtual X display: shown in a
// host window (a screenshot of the display is written into the build tree for review), then closed
// and opened again 50 times while audio runs on one thread and automation on another; each reopened
// editor shows the setting changed while it was closed.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include "editor/layout/ControlLayout.h"
#include "editor/pictures/Pictures.h"
#include "gui_test_support.h"
#include "support/message_loop.h"
#include "support/vst3_hosting.h"

#include <atomic>
#include <sys/stat.h>
#include <cstdlib>
#include <set>
#include <thread>

namespace
{
using gt::test::pumpFor;

// The display's picture as PNG (xwd, then netpbm), or an empty file name when that failed.
juce::File screenshot(const juce::String& display, const juce::File& png)
{
    const auto command = "xwd -root -silent -display " + display + " | xwdtopnm 2>/dev/null | pnmtopng > '" +
                         png.getFullPathName() + "'";
    if (std::system(command.toRawUTF8()) != 0 || png.getSize() == 0)
        return {};
    return png;
}

// The number of colours on a grid of points over the area where the plug-in's view lies in the
// host window: a blank or half-drawn window shows few.
size_t coloursInTheView(const juce::Image& image)
{
    std::set<juce::uint32> colours;
    for (int y = 30; y < 660; y += 7)
        for (int x = 30; x < 660; x += 7)
            colours.insert(image.getPixelAt(x, y).getARGB());
    return colours.size();
}

// The pixels of the view's cabinet panel, the part no automated control or level meter moves in:
// two looks that give the same are a finished paint.
juce::MemoryBlock cabinetPanel(const juce::Image& image)
{
    juce::MemoryOutputStream out;
    for (int y = 320; y < 600; ++y)
        for (int x = 20; x < 670; ++x)
            out.writeInt(static_cast<int>(image.getPixelAt(x, y).getARGB()));
    return out.getMemoryBlock();
}

// The view's top-left corner on the display: where the background picture's faceplate between the
// amplifier and the cabinet (no control there) matches the screenshot best.
juce::Point<int> viewOrigin(const juce::Image& shot)
{
    const juce::Image background = gt::pictures::get("background");
    juce::Point<int> best;
    long bestDistance = -1;
    for (int oy = 0; oy <= 60; ++oy)
        for (int ox = 0; ox <= 60; ++ox)
        {
            long d = 0;
            for (int y = 235; y < 295; y += 3)
                for (int x = 20; x < 630; x += 7)
                {
                    const auto a = shot.getPixelAt(ox + x, oy + y);
                    const auto b = juce::Colours::black.overlaidWith(background.getPixelAt(x, y));
                    d += std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) +
                         std::abs(a.getBlue() - b.getBlue());
                }
            if (bestDistance < 0 || d < bestDistance)
            {
                bestDistance = d;
                best = {ox, oy};
            }
        }
    return best;
}

// The frame of a knob's filmstrip the screenshot shows where the view at `origin` draws that knob
// over the background: the nearest one.
int shownKnobFrame(const juce::Image& shot, juce::Point<int> origin, std::string_view member)
{
    const auto* row = gt::layout::row(member);
    const auto at = gt::layout::editorBounds(*row);
    const juce::Image background = gt::pictures::get("background");
    const juce::Image strip = gt::pictures::get(row->picture);
    const int frameHeight = strip.getHeight() / row->frames;
    int best = -1;
    long bestDistance = -1;
    for (int k = 0; k < row->frames; ++k)
    {
        long d = 0;
        for (int y = 0; y < at.h; ++y)
            for (int x = 0; x < at.w; ++x)
            {
                const auto a = shot.getPixelAt(origin.x + at.x + x, origin.y + at.y + y);
                const auto b = juce::Colours::black.overlaidWith(background.getPixelAt(at.x + x, at.y + y))
                                   .overlaidWith(strip.getPixelAt(x, k * frameHeight + y));
                d += std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) +
                     std::abs(a.getBlue() - b.getBlue());
            }
        if (bestDistance < 0 || d < bestDistance)
        {
            bestDistance = d;
            best = k;
        }
    }
    return best;
}

TEST(Vst3HostEditor, OpensInAHostWindowAndSurvivesFiftyReopeningsWithAudioAndAutomation)
{
    // The plug-in's editor reads and writes the documents folder: a home of the test's own.
    const auto home = juce::File::createTempFile("gt-vst3-home");
    ASSERT_TRUE(home.createDirectory());
    ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    // The run's private display (a host test runs alone on it).
    const juce::String display = juce::SystemStats::getEnvironmentVariable("DISPLAY", {});
    if (display.isEmpty())
        GTEST_SKIP() << "no DISPLAY: ctest gives the run a private virtual display";
    gt::test::internWindowManagerAtoms(); // the host's window and the plug-in's on a bare X server
    juce::ScopedJuceInitialiser_GUI gui;

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, gt::test::vst3Bundle().getFullPathName());
    ASSERT_EQ(found.size(), 1);
    juce::String error;
    auto instance = format.createInstanceFromDescription(*found[0], 48000.0, 512, error);
    ASSERT_NE(instance, nullptr) << error;
    ASSERT_TRUE(instance->hasEditor());
    instance->setPlayConfigDetails(2, 2, 48000.0, 512);
    instance->prepareToPlay(48000.0, 512);

    auto* gain = gt::test::hostedParameter(*instance, gt::param::ampGain);
    auto* volume = gt::test::hostedParameter(*instance, gt::param::outputVolume);
    // Not automated: set between the rounds, each reopened editor must show it.
    auto* master = gt::test::hostedParameter(*instance, gt::param::ampMaster);
    ASSERT_TRUE(gain != nullptr && volume != nullptr && master != nullptr);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<bool> finite{true};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 512);
            juce::MidiBuffer midi;
            juce::Random random(7);
            while (!stop)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                        buffer.setSample(c, i, random.nextFloat() * 0.2f - 0.1f);
                instance->processBlock(buffer, midi);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                        if (!std::isfinite(buffer.getSample(c, i)))
                            finite = false;
                ++blocks;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    std::thread automation(
        [&]
        {
            float v = 0.0f;
            while (!stop)
            {
                v = v > 0.95f ? 0.0f : v + 0.01f;
                gain->setValueNotifyingHost(v);
                volume->setValueNotifyingHost(0.3f + 0.2f * v);
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });

    const auto png = juce::File(GT_BINARY_DIR).getChildFile("editor-in-vst3-host.png");
    png.deleteFile();
    juce::Point<int> origin;
    for (int round = 0; round < 50; ++round)
    {
        // A new master setting while no editor is open.
        const int masterFrame = (round * 37 + 11) % 101;
        master->setValueNotifyingHost(static_cast<float>(masterFrame) / 100.0f);
        std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr) << round;
        EXPECT_EQ(editor->getWidth(), 650);
        EXPECT_EQ(editor->getHeight(), 650);
        juce::DocumentWindow window("Host", juce::Colours::darkgrey, 0, true);
        window.setUsingNativeTitleBar(false);
        window.setTitleBarHeight(0);
        window.setContentNonOwned(editor.get(), true);
        window.setTopLeftPosition(20, 20);
        window.setVisible(true);
        if (round == 0)
        {
            // The first paint: the messages are served until the display shows the plug-in's view
            // drawn (many colours where it lies) and its cabinet panel the same twice in a row (up to
            // 20 s).
            juce::MemoryBlock last;
            size_t colours = 0;
            bool painted = false;
            const auto end = juce::Time::getMillisecondCounter() + 20000;
            while (!painted && juce::Time::getMillisecondCounter() < end)
            {
                pumpFor(50);
                ASSERT_NE(screenshot(display, png), juce::File()) << "xwd or netpbm failed";
                const auto image = juce::ImageFileFormat::loadFrom(png);
                ASSERT_TRUE(image.isValid());
                colours = coloursInTheView(image);
                auto view = cabinetPanel(image);
                painted = colours > 50 && view == last;
                last = std::move(view);
            }
            std::printf("editor screenshot: %s\n", png.getFullPathName().toRawUTF8());
            // The plug-in's own view drew into the host's window: many colours there, not a blank.
            EXPECT_TRUE(painted) << colours << " colours in the view";
        }
        if (round == 0)
        {
            const auto image = juce::ImageFileFormat::loadFrom(png);
            ASSERT_TRUE(image.isValid());
            origin = viewOrigin(image);
        }
        // Each reopened editor shows the master knob at the value set while it was closed (its frame
        // within one of the value's), once it has drawn (up to 5 s).
        int shown = -1;
        const auto until = juce::Time::getMillisecondCounter() + 5000;
        while (std::abs(shown - masterFrame) > 1 && juce::Time::getMillisecondCounter() < until)
        {
            pumpFor(40);
            const auto file = juce::File(GT_BINARY_DIR).getChildFile("editor-in-vst3-host-round.png");
            ASSERT_NE(screenshot(display, file), juce::File()) << "xwd or netpbm failed";
            const auto image = juce::ImageFileFormat::loadFrom(file);
            ASSERT_TRUE(image.isValid());
            shown = shownKnobFrame(image, origin, "ampMasterKnob_");
        }
        EXPECT_NEAR(shown, masterFrame, 1) << "round " << round << ": the master knob";
        window.clearContentComponent();
        editor.reset();
        pumpFor(10);
    }
    stop = true;
    audio.join();
    automation.join();
    EXPECT_GT(blocks.load(), 100);
    EXPECT_TRUE(finite.load());
    instance->releaseResources();
    instance.reset();
    EXPECT_TRUE(home.getChildFile("Documents/Velmor/Settings/GlimmerhausenTessaryn.setting").existsAsFile())
        << "each closed editor wrote its settings";
    home.deleteRecursively();
}
// The hosted editor under a home whose name is not UTF-8 (HOME in Latin-1, or the bytes ff fe): its
// timer's preset check recursed through JUCE's parent walk until the stack ran out, taking the host
// down within a second. The editor is shown and served for a second (a few dozen of its ticks) in
// each such home, then closed.
TEST(Vst3HostEditor, RunsUnderAHomeWhoseNameIsNotUtf8)
{
    const juce::String display = juce::SystemStats::getEnvironmentVariable("DISPLAY", {});
    if (display.isEmpty())
        GTEST_SKIP() << "no DISPLAY: ctest gives the run a private virtual display";
    const auto base = juce::File::createTempFile("gt-vst3-oddhome");
    ASSERT_TRUE(base.createDirectory());
    const auto oldHome = juce::SystemStats::getEnvironmentVariable("HOME", {});
    gt::test::internWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI gui;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, gt::test::vst3Bundle().getFullPathName());
    ASSERT_EQ(found.size(), 1);
    for (const char* odd : {"caf\xe9", "\xff\xfe"})
    {
        const auto home = base.getFullPathName().toStdString() + "/home-" + odd;
        SCOPED_TRACE(home);
        ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
        ::setenv("HOME", home.c_str(), 1);
        juce::String error;
        auto instance = format.createInstanceFromDescription(*found[0], 48000.0, 512, error);
        ASSERT_NE(instance, nullptr) << error;
        instance->prepareToPlay(48000.0, 512);
        std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        juce::DocumentWindow window("Host", juce::Colours::darkgrey, 0, true);
        window.setUsingNativeTitleBar(false);
        window.setTitleBarHeight(0);
        window.setContentNonOwned(editor.get(), true);
        window.setVisible(true);
        pumpFor(1000);
        EXPECT_TRUE(editor->isShowing());
        window.clearContentComponent();
        editor.reset();
        instance->releaseResources();
        instance.reset();
    }
    ::setenv("HOME", oldHome.toRawUTF8(), 1);
    base.deleteRecursively();
}
} // namespace
