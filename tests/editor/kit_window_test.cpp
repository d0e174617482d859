// One of each picture control and each panel with its real picture, composed into a window and
// written as PNG files to the build folder for review (editor_kit_controls.png, editor_kit_panels.png).
// Every control must draw something from its picture, with the frame geometry its picture implies.
#include "editor/EditorCommands.h"
#include "editor/controls/ImageControls.h"
#include "editor/panels/VelmorAlertComponent.h"
#include "editor/panels/VelmorFileBrowser.h"
#include "editor/panels/VelmorSplashScreen.h"
#include "editor/pictures/Pictures.h"
#include "panel_test_support.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using namespace gt;

class KitWindow : public gt::test::GuiTest
{
  protected:
    juce::Image picture(std::string_view id)
    {
        auto image = gt::pictures::get(id);
        EXPECT_TRUE(image.isValid()) << id;
        return image;
    }
    void writePng(const juce::Image& image, const char* name)
    {
        const auto file = juce::File(GT_BINARY_DIR).getChildFile(name);
        file.deleteFile();
        juce::FileOutputStream out(file);
        ASSERT_TRUE(out.openedOk());
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
    }
};

TEST_F(KitWindow, EveryControlDrawsItsRealPicture)
{
    juce::Component window;
    window.setSize(650, 650);

    VelmorImage background("background_");
    background.setImage(picture("background"), 1);
    background.setBounds(window.getLocalBounds());
    window.addAndMakeVisible(background);

    VelmorKnob10 gain("ampGainKnob_");
    gain.setImage(picture("knob_gain"), 101);
    VelmorKnobPlusMin10 bias("ampBiasKnob_");
    bias.setImage(picture("knob_bias"), 101);
    VelmorKnob volume("inputVolumeKnob_");
    volume.setImage(picture("knob_volume"), 51);
    VelmorOutputFilterHpKnob hp("hpKnob_");
    hp.setImage(picture("knob_small"), 51);
    VelmorImage meter("inputMeter_");
    meter.setImage(picture("meter_input"), 10);
    VelmorImage clip("outputClipLed_");
    clip.setImage(picture("light_clip"), 2);
    VelmorVerticalSwitchJ5 lever("ampTypeSwitch_");
    lever.setImage(picture("lever_amp_type"), 3);
    VelmorVerticalSwitchJ5 channel("ampChannelSwitch_");
    channel.setImage(picture("lever_amp_channel"), 2);
    Velmor2StateButton power("onBypassButton_");
    power.setImage(picture("button_power"));
    Velmor2StateButton ab("presetABButton_");
    ab.setImage(picture("button_ab"));
    Velmor2StateKickButton option("fileButton_");
    option.setImage(picture("button_option"));
    VelmorHorizontalSlider mix("cabMicMonoSlider_");
    mix.setImage(picture("thumb_slider"));
    VelmorImage mixStrip("cabMicMonoSliderBG_");
    mixStrip.setImage(picture("strip_mix"), 1);
    VelmorComboBox combo("cabMenuA_");
    combo.addItemList({"4x12 Greenback", "2x12 Blue"}, 1);
    combo.setSelectedId(1, juce::dontSendNotification);
    VelmorImage comboStrip("cabMenuStripA_");
    comboStrip.setImage(picture("strip_menu"), 1);

    struct Placed
    {
        juce::Component* control;
        juce::Rectangle<int> bounds;
        int frameHeight; // the frame height the picture implies (0: not a filmstrip control)
        int frameHeightSeen;
    };
    const Placed placed[]{
        {&gain, {40, 120, 38, 39}, 39, gain.getFrameHeight()},
        {&bias, {100, 127, 24, 24}, 24, bias.getFrameHeight()},
        {&volume, {150, 126, 26, 26}, 26, volume.getFrameHeight()},
        {&hp, {200, 131, 15, 15}, 15, hp.getFrameHeight()},
        {&meter, {240, 127, 46, 16}, 16, meter.getFrameHeight()},
        {&clip, {300, 130, 13, 13}, 13, clip.getFrameHeight()},
        {&lever, {340, 120, 38, 39}, 39, lever.getFrameHeight()},
        {&channel, {390, 120, 38, 39}, 39, channel.getFrameHeight()},
        {&power, {440, 130, 21, 21}, 21, power.getFrameHeight()},
        {&ab, {480, 120, 47, 20}, 20, ab.getFrameHeight()},
        {&option, {540, 120, 29, 18}, 18, option.getFrameHeight()},
        {&mixStrip, {40, 200, 292, 21}, 21, mixStrip.getFrameHeight()},
        {&mix, {40, 206, 292, 8}, 0, 0},
        {&comboStrip, {350, 200, 240, 21}, 21, comboStrip.getFrameHeight()},
        {&combo, {350, 200, 240, 21}, 0, 0},
    };
    for (const auto& p : placed)
    {
        SCOPED_TRACE(p.control->getName());
        p.control->setBounds(p.bounds);
        window.addAndMakeVisible(*p.control);
        EXPECT_EQ(p.frameHeightSeen, p.frameHeight);
        EXPECT_FALSE(gt::test::isBlank(gt::test::snapshot(*p.control))) << "draws nothing";
    }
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
    for (int y = 0; y < before.getHeight() && !differs; ++y)
        for (int x = 0; x < before.getWidth() && !differs; ++x)
            differs = before.getPixelAt(x, y) != after.getPixelAt(x, y);
    EXPECT_TRUE(differs);
    gain.setValue(0.7, juce::dontSendNotification);

    writePng(window.createComponentSnapshot(window.getLocalBounds(), true, 1.0f), "editor_kit_controls.png");
}

TEST_F(KitWindow, PanelsDrawTheirRealPictures)
{
    gt::test::TemporaryHome home;
    gt::test::HostWindow host;
    GlimmerhausenTessarynAudioProcessor processor;
    juce::Component window;
    window.setSize(650 * 2, 650);
    host.addAndMakeVisible(window);

    VelmorIrBrowser load("irBrowser_", "Load", home.documents().getFullPathName(), "*.wav", 1, 2, 6, 3, 8,
                         &processor, panels::IrMenuLink{[](const juce::String&) {}});
    load.setBounds(5, 80, 640, 480);
    window.addChildComponent(load);
    load.showBrowser();
    load.getAlert().setMessage("Unrecognised *.wav format. Please use another file.");
    load.getAlert().showAlert(2, 1);

    VelmorSplashScreen about("aboutContainer_");
    about.setTopLeftPosition(700, 100);
    about.setVersionText(gt::commands::aboutVersionText());
    window.addChildComponent(about);
    about.showSplash();

    for (juce::Component* c :
         {static_cast<juce::Component*>(&load), static_cast<juce::Component*>(&load.getAlert()),
          static_cast<juce::Component*>(&about)})
    {
        SCOPED_TRACE(c->getName());
        // The panel's picture fills it: its centre is opaque.
        EXPECT_EQ(gt::test::snapshot(*c).getPixelAt(c->getWidth() / 2, c->getHeight() - 5).getAlpha(), 255);
    }
    EXPECT_FALSE(gt::test::isBlank(gt::test::snapshot(load.getOkButton())));
    EXPECT_FALSE(gt::test::isBlank(gt::test::snapshot(load.getAlert().getCancelButton())));

    writePng(window.createComponentSnapshot(window.getLocalBounds(), true, 1.0f), "editor_kit_panels.png");
    about.hideSplash();
    load.getAlert().hideAlert();
    load.hideBrowser();
}
} // namespace
