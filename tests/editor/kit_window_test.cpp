// One of each picture control and each panel with its real picture, composed into a window and
// written as PNG files to the build folder for review (editor_kit_controls.png, editor_kit_panels.png).
// Every control must draw something from its picture, with the frame geometry its picture implies.
#include "editor/EditorCommands.h"
#include "editor/controls/ImageControls.h"
#include "editor/layout/ControlLayout.h"
#include "editor/panels/VelmorAlertComponent.h"
#include "editor/panels/VelmorFileBrowser.h"
#include "editor/panels/VelmorSplashScreen.h"
#include "editor/pictures/Pictures.h"
#include "editor_fixture.h"
#include "panel_test_support.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using namespace gt;

// Shared fixture for both window tests: it fetches named pictures from the picture store and saves
// a composed window as a PNG in the build folder.
class KitWindow : public gt::test::GuiTest
{
  protected:
    // An invalid picture records a non-fatal failure tagged with its id but is still returned, so
    // the test keeps running and the later checks show what the missing picture breaks.
    juce::Image picture(std::string_view id)
    {
        auto image = gt::pictures::get(id);
        EXPECT_TRUE(image.isValid()) << id;
        return image;
    }
    void writePng(const juce::Image& image, const char* name)
    {
        const auto file = juce::File(GT_BINARY_DIR).getChildFile(name);
        // FileOutputStream appends to an existing file, so the old PNG is deleted first; otherwise
        // each run would grow the file instead of replacing it.
        file.deleteFile();
        juce::FileOutputStream out(file);
        // ASSERT in a void helper ends only this helper, not the calling test.
        ASSERT_TRUE(out.openedOk());
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
    }
};

TEST_F(KitWindow, EveryControlDrawsItsRealPicture)
{
    juce::Component window;
    window.setSize(650, 650);

    // The background is a single-frame picture that covers the whole window, so every control is
    // composed over it.
    VelmorImage background("background_");
    background.setImage(picture("background"), 1);
    background.setBounds(window.getLocalBounds());
    window.addAndMakeVisible(background);

    // Each control takes the picture and the frame count its row of the editor's layout gives it.
    const auto install = [&](auto& control, std::string_view member)
    {
        // ASSERT inside the lambda returns only from the lambda, so a member with no layout row is
        // reported and left without a picture while the test goes on.
        const gt::layout::ControlRow* row = gt::layout::row(member);
        ASSERT_NE(row, nullptr) << member;
        // Controls whose setImage accepts a frame count get the row's count; the others take the
        // picture alone.
        if constexpr (requires { control.setImage(juce::Image(), 1); })
            control.setImage(picture(row->picture), row->frames);
        else
            control.setImage(picture(row->picture));
    };
    VelmorKnob10 gain("ampGainKnob_");
    install(gain, "ampGainKnob_");
    VelmorKnobPlusMin10 bias("ampBiasKnob_");
    install(bias, "ampBiasKnob_");
    VelmorKnob volume("inputVolumeKnob_");
    install(volume, "inputVolumeKnob_");
    VelmorOutputFilterHpKnob hp("hpKnob_");
    install(hp, "hpKnob_");
    VelmorImage meter("inputMeter_");
    install(meter, "inputMeter_");
    VelmorImage clip("outputClipLed_");
    install(clip, "outputClipLed_");
    VelmorVerticalSwitchJ5 lever("ampTypeSwitch_");
    install(lever, "ampTypeSwitch_");
    VelmorVerticalSwitchJ5 channel("ampChannelSwitch_");
    install(channel, "ampChannelSwitch_");
    Velmor2StateButton power("onBypassButton_");
    install(power, "onBypassButton_");
    Velmor2StateButton ab("presetABButton_");
    install(ab, "presetABButton_");
    Velmor2StateKickButton option("fileButton_");
    install(option, "fileButton_");
    VelmorHorizontalSlider mix("cabMicMonoSlider_");
    // The slider's thumb is set by picture id, not through a layout row; its strip is the separate
    // image control installed just below.
    mix.setImage(picture("thumb_slider"));
    VelmorImage mixStrip("cabMicMonoSliderBG_");
    install(mixStrip, "cabMicMonoSliderBG_");
    VelmorComboBox combo("cabMenuA_");
    combo.addItemList({"4x12 Greenback", "2x12 Blue"}, 1);
    // An item is selected so the box has text to draw in the snapshot.
    combo.setSelectedId(1, juce::dontSendNotification);
    VelmorImage comboStrip("cabMenuStripA_");
    // The strip takes the picture and frames of the row "cabTypeLeftBG_", whatever its own
    // component name.
    install(comboStrip, "cabTypeLeftBG_");

    // Where each control stands in the review picture, at its size in the editor; the frames it was
    // given must tile its picture exactly (else the last frames are cut or frames drift).
    struct Placed
    {
        juce::Component* control;
        juce::Point<int> at;
        std::string_view member; // its row in the layout
        int frameHeightSeen;     // 0: not a filmstrip control
        // For switches this is the number of positions, and for two-state buttons it is always 2.
        int framesSeen;
    };
    // The slider and the combo box share the positions of their strips and come after them in the
    // table, so they are added later and draw on top; their sizes come from the rows
    // "micMixSliderAB_" and "cabTypeMenuA_". A frameHeightSeen of 0 skips the tiling check for
    // them.
    const Placed placed[]{
        {&gain, {40, 120}, "ampGainKnob_", gain.getFrameHeight(), gain.getFrameCount()},
        {&bias, {100, 127}, "ampBiasKnob_", bias.getFrameHeight(), bias.getFrameCount()},
        {&volume, {150, 126}, "inputVolumeKnob_", volume.getFrameHeight(), volume.getFrameCount()},
        {&hp, {200, 131}, "hpKnob_", hp.getFrameHeight(), hp.getFrameCount()},
        {&meter, {240, 127}, "inputMeter_", meter.getFrameHeight(), meter.getFrameCount()},
        {&clip, {300, 130}, "outputClipLed_", clip.getFrameHeight(), clip.getFrameCount()},
        {&lever, {340, 120}, "ampTypeSwitch_", lever.getFrameHeight(), lever.getNumPositions()},
        {&channel, {390, 120}, "ampChannelSwitch_", channel.getFrameHeight(), channel.getNumPositions()},
        {&power, {440, 130}, "onBypassButton_", power.getFrameHeight(), 2},
        {&ab, {480, 120}, "presetABButton_", ab.getFrameHeight(), 2},
        {&option, {540, 120}, "fileButton_", option.getFrameHeight(), 2},
        {&mixStrip, {40, 200}, "cabMicMonoSliderBG_", mixStrip.getFrameHeight(), mixStrip.getFrameCount()},
        {&mix, {40, 200}, "micMixSliderAB_", 0, 0},
        {&comboStrip, {350, 200}, "cabTypeLeftBG_", comboStrip.getFrameHeight(), comboStrip.getFrameCount()},
        {&combo, {350, 200}, "cabTypeMenuA_", 0, 0},
    };
    for (const auto& p : placed)
    {
        SCOPED_TRACE(p.control->getName());
        const gt::layout::ControlRow* row = gt::layout::row(p.member);
        ASSERT_NE(row, nullptr);
        // The position comes from the table and the size from the editor's layout, so each control
        // is drawn at the size it has in the editor.
        p.control->setBounds(p.at.x, p.at.y, row->bounds.w, row->bounds.h);
        window.addAndMakeVisible(*p.control);
        if (p.frameHeightSeen != 0)
        {
            const juce::Image strip = picture(row->picture);
            EXPECT_GE(p.framesSeen, 1);
            // For example, a frame height of 50 with 101 frames needs a strip exactly 5050 pixels
            // tall; 5060 would leave a partial frame unused, and 5040 would make the frames drift.
            EXPECT_EQ(p.frameHeightSeen * p.framesSeen, strip.getHeight())
                << "frames do not tile the picture";
        }
        // This check runs before the values below are set, so every control is checked at its
        // starting state.
        EXPECT_FALSE(gt::test::isBlank(gt::test::snapshot(*p.control))) << "draws nothing";
    }
    // These mid-range settings only vary what the saved PNG shows; the blank checks have already
    // run.
    gain.setValue(0.7, juce::dontSendNotification);
    bias.setValue(0.5, juce::dontSendNotification);
    volume.setValue(0.3, juce::dontSendNotification);
    meter.setProportion(0.6f);
    clip.setProportion(1.0f);
    lever.setPosition(1, juce::dontSendNotification);
    power.setToggleState(true, juce::dontSendNotification);
    mix.setValue(0.5, juce::dontSendNotification);

    // Different values show different frames of the real strips.
    const auto before = gt::test::snapshot(gain);
    gain.setValue(0.1, juce::dontSendNotification);
    const auto after = gt::test::snapshot(gain);
    bool differs = false;
    // The scan stops at the first pixel that differs.
    for (int y = 0; y < before.getHeight() && !differs; ++y)
        for (int x = 0; x < before.getWidth() && !differs; ++x)
            differs = before.getPixelAt(x, y) != after.getPixelAt(x, y);
    EXPECT_TRUE(differs);
    // The knob goes back to 0.7, so the saved window shows the same setting as the other controls.
    gain.setValue(0.7, juce::dontSendNotification);

    writePng(window.createComponentSnapshot(window.getLocalBounds(), true, 1.0f), "editor_kit_controls.png");
}

TEST_F(KitWindow, PanelsDrawTheirRealPictures)
{
    // The temporary home provides a documents folder for the browser to list.
    gt::test::TemporaryHome home;
    gt::test::HostWindow host;
    GlimmerhausenTessarynAudioProcessor processor;
    juce::Component window;
    // The window is twice as wide: the browser fills the left half, and the splash screen starts
    // at x = 700 in the right half.
    window.setSize(650 * 2, 650);
    host.addAndMakeVisible(window);

    VelmorIrBrowser load("irBrowser_", "Load", home.documents().getFullPathName(), "*.wav", 1, 2, 6, 3, 8,
                         &processor, panels::IrMenuLink{[](const juce::String&) {}});
    load.setBounds(5, 80, 640, 480);
    // addChildComponent adds the browser without making it visible; the show call that follows
    // brings it up.
    window.addChildComponent(load);
    load.showBrowser();
    load.getAlert().setMessage("Unrecognised *.wav format. Please use another file.");
    load.getAlert().showAlert(2, 1);

    VelmorSplashScreen about("aboutContainer_");
    about.setTopLeftPosition(700, 100);
    about.setVersionText(gt::commands::aboutVersionText());
    window.addChildComponent(about);
    // The splash screen is likewise added hidden and then shown.
    about.showSplash();

    // The casts give the initializer list a single element type; it could not be deduced from
    // three different pointer types.
    for (juce::Component* c :
         {static_cast<juce::Component*>(&load), static_cast<juce::Component*>(&load.getAlert()),
          static_cast<juce::Component*>(&about)})
    {
        // The probe is at the middle of the width and five pixels above the bottom edge, so a
        // picture that stops short of the panel's lower edge fails.
        SCOPED_TRACE(c->getName());
        // The panel's picture fills it: its centre is opaque.
        EXPECT_EQ(gt::test::snapshot(*c).getPixelAt(c->getWidth() / 2, c->getHeight() - 5).getAlpha(), 255);
    }
    EXPECT_FALSE(gt::test::isBlank(gt::test::snapshot(load.getOkButton())));
    EXPECT_FALSE(gt::test::isBlank(gt::test::snapshot(load.getAlert().getCancelButton())));

    writePng(window.createComponentSnapshot(window.getLocalBounds(), true, 1.0f), "editor_kit_panels.png");
    // The panels are hidden in reverse order of showing, before they go out of scope.
    about.hideSplash();
    load.getAlert().hideAlert();
    load.hideBrowser();
}

// The mean difference per channel between a rendering and frame k of a strip drawn over the same
// area (0: identical).
double frameDistance(const juce::Image& shot, const juce::Image& strip, int frameHeight, int k)
{
    // The reference image starts fully transparent and has the rendering's size, so a frame drawn
    // with transparent parts compares like for like.
    juce::Image expected(juce::Image::ARGB, shot.getWidth(), shot.getHeight(), true);
    {
        juce::Graphics g(expected);
        // Frame k starts k * frameHeight rows down the strip; with a frame height of 40, frame 3
        // covers source rows 120 to 159. It is scaled to the rendering's size.
        g.drawImage(strip, 0, 0, shot.getWidth(), shot.getHeight(), 0, k * frameHeight, strip.getWidth(),
                    frameHeight);
    }
    double sum = 0.0;
    for (int y = 0; y < shot.getHeight(); ++y)
        for (int x = 0; x < shot.getWidth(); ++x)
        {
            const auto a = shot.getPixelAt(x, y), b = expected.getPixelAt(x, y);
            sum += std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) +
                   std::abs(a.getBlue() - b.getBlue()) + std::abs(a.getAlpha() - b.getAlpha());
        }
    // The sum covers four channels per pixel, so the result stays in the 0 to 255 range of one
    // channel.
    return sum / (4.0 * shot.getWidth() * shot.getHeight());
}

// The frame of the strip the rendering shows: the nearest one.
int shownFrame(const juce::Image& shot, const juce::Image& strip, int frameHeight)
{
    // If the strip holds no whole frame start, the function returns -1, which matches no frame
    // index the caller expects.
    int best = -1;
    double bestDistance = 1e9;
    // The comparison is strict, so when two frames tie the earlier one is kept.
    for (int k = 0; k * frameHeight < strip.getHeight(); ++k)
        if (const double d = frameDistance(shot, strip, frameHeight, k); d < bestDistance)
        {
            bestDistance = d;
            best = k;
        }
    return best;
}

class KitInEditor : public gt::test::EditorTest
{
};

// Every filmstrip control of the real editor: its frames tile its picture, and at the bottom of its
// range it shows the picture's first frame, at the top its last, which look different.
TEST_F(KitInEditor, EveryFilmstripShowsItsFirstFrameAtItsBottomAndItsLastAtItsTop)
{
    makeEditor();
    int checked = 0;
    for (const gt::layout::ControlRow& row : gt::layout::controlTable())
    {
        // Only rows with fixed bounds and a picture can show a strip.
        if (!row.fixedBounds || row.picture.empty())
            continue;
        SCOPED_TRACE(std::string(row.member));
        juce::Component& c = control(row.member);
        std::function<void(bool)> toEnd; // false: bottom (off, at rest), true: top (on, held)
        int frameHeight = 0, frames = 0;
        // The first cast that matches decides how the control is driven. A control that matches
        // none keeps an empty toEnd and is skipped below.
        if (auto* lever = dynamic_cast<VelmorVerticalSwitchJ5*>(&c))
        {
            frameHeight = lever->getFrameHeight();
            frames = lever->getNumPositions();
            // A switch's bottom is position 0 and its top is the last position, frames - 1.
            toEnd = [lever, frames](bool top)
            { lever->setPosition(top ? frames - 1 : 0, juce::dontSendNotification); };
        }
        else if (auto* knob = dynamic_cast<VelmorKnob*>(&c))
        {
            frameHeight = knob->getFrameHeight();
            frames = knob->getFrameCount();
            toEnd = [knob](bool top)
            { knob->setValue(top ? knob->getMaximum() : knob->getMinimum(), juce::dontSendNotification); };
        }
        else if (auto* image = dynamic_cast<VelmorImage*>(&c))
        {
            frameHeight = image->getFrameHeight();
            frames = image->getFrameCount();
            // An image control is driven through its proportion, from 0 to 1.
            toEnd = [image](bool top) { image->setProportion(top ? 1.0f : 0.0f); };
        }
        else if (auto* latch = dynamic_cast<Velmor2StateButton*>(&c))
        {
            frameHeight = latch->getFrameHeight();
            frames = 2;
            toEnd = [latch](bool top) { latch->setToggleState(top, juce::dontSendNotification); };
        }
        else if (auto* kick = dynamic_cast<Velmor2StateKickButton*>(&c))
        {
            frameHeight = kick->getFrameHeight();
            frames = 2;
            // A kick button has no latched state, so its top end is the held-down button state.
            toEnd = [kick](bool top)
            { kick->setState(top ? juce::Button::buttonDown : juce::Button::buttonNormal); };
        }
        // A single frame has no distinct ends to compare.
        if (!toEnd || frames < 2)
            continue;
        // The picture the control draws (the copy button's follows the channel: A at start).
        const juce::Image strip = gt::pictures::get(row.picture);
        ASSERT_TRUE(strip.isValid());
        EXPECT_EQ(frameHeight * frames, strip.getHeight()) << "the frames do not tile the picture";
        // The frame comparisons below would be meaningless with the wrong geometry, so the row
        // stops at the failure already reported.
        if (frameHeight * frames != strip.getHeight())
            continue;
        toEnd(false);
        const juce::Image bottom = gt::test::snapshot(c);
        toEnd(true);
        const juce::Image top = gt::test::snapshot(c);
        EXPECT_EQ(shownFrame(bottom, strip, frameHeight), 0);
        EXPECT_EQ(shownFrame(top, strip, frameHeight), frames - 1);
        // The bottom rendering must differ from the last frame by more than 1 per channel on
        // average; otherwise the first and last frames would look alike and the two checks above
        // would prove nothing.
        EXPECT_GT(frameDistance(bottom, strip, frameHeight, frames - 1), 1.0) << "first and last look alike";
        // The control is left at rest, as it was found.
        toEnd(false);
        ++checked;
    }
    // The count guards against the casts or the row filter silently matching almost nothing.
    EXPECT_GE(checked, 50) << "filmstrip controls found in the editor";
}
} // namespace
