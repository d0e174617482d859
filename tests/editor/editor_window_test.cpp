// The editor window: its children as the layout table places them, the controls' bindings, the
// timer's refresh pass and the preset-name retry, the look-and-feel, the settings file and the
// factory copy through a real editor, and repeated construction with audio and automation running.
#include "editor_fixture.h"

#include "editor/EditorCommands.h"
#include "editor/controls/VelmorMicSliderJ5.h"
#include "editor/layout/ControlLayout.h"
#include "editor/pictures/Pictures.h"

#include <array>
#include <thread>
#include <tuple>

using Refresh = gt::EditorLink::Refresh;

namespace
{
using gt::test::EditorTest;
namespace param = gt::param;

// How a bound control is read back and moved by the tests below: a toggle button, a rotary or
// linear slider, a vertical lever switch, a combo box, or one axis of a two-axis microphone pad.
// padX and padY let a single pad control serve two parameter rows.
enum class Kind
{
    button,
    slider,
    lever,
    combo,
    padX,
    padY
};

// One row of kBound: a parameter index, the editor member name looked up through control(), and
// the way that control's state is read.
struct Bound
{
    int parameter; // a gt::param index
    // The name as the editor's findControl knows it. Both rows of a pad share the same member
    // name.
    const char* member;
    Kind kind;
};

// Every parameter and the control that shows it.
const std::vector<Bound> kBound = {
    {gt::param::onBypass, "onBypassButton_", Kind::button},
    {gt::param::inputChannel, "inputChannelMenu_", Kind::combo},
    {gt::param::inputVolume, "inputVolumeKnob_", Kind::slider},
    {gt::param::gateOn, "gateOnSwitch_", Kind::button},
    {gt::param::gateThr, "gateThrKnob_", Kind::slider},
    {gt::param::gateAtt, "gateAttKnob_", Kind::slider},
    {gt::param::gateDec, "gateDecKnob_", Kind::slider},
    {gt::param::oversampling, "oversamplingMenu_", Kind::combo},
    {gt::param::ampOn, "ampOnSwitch_", Kind::button},
    {gt::param::ampType, "ampTypeSwitch_", Kind::lever},
    {gt::param::ampChannel, "ampChannelSwitch_", Kind::lever},
    {gt::param::ampGain, "ampGainKnob_", Kind::slider},
    {gt::param::ampLow, "ampLowKnob_", Kind::slider},
    {gt::param::ampMid, "ampMidKnob_", Kind::slider},
    {gt::param::ampHigh, "ampHighKnob_", Kind::slider},
    {gt::param::ampPresence, "ampPresenceKnob_", Kind::slider},
    {gt::param::ampBias, "ampBiasKnob_", Kind::slider},
    {gt::param::ampSag, "ampSagKnob_", Kind::slider},
    {gt::param::ampMaster, "ampMasterKnob_", Kind::slider},
    {gt::param::stereoCabIrOn, "stereoCabIrOnSwitch_", Kind::button},
    {gt::param::cabOnA, "cabOnButtonA_", Kind::button},
    {gt::param::cabTypeA, "cabTypeMenuA_", Kind::combo},
    {gt::param::micTypeA, "micTypeMenuA_", Kind::combo},
    {gt::param::micPhaseOnA, "micPhaseOnButtonA_", Kind::button},
    {gt::param::micAngledOnA, "micAngledOnButtonA_", Kind::button},
    {gt::param::micAxisA, "micAxisDistancePadA_", Kind::padX},
    {gt::param::micDistanceA, "micAxisDistancePadA_", Kind::padY},
    {gt::param::micPanningA, "micPanningSliderA_", Kind::slider},
    {gt::param::micVolumeA, "micVolumeSliderA_", Kind::slider},
    {gt::param::cabOnB, "cabOnButtonB_", Kind::button},
    {gt::param::cabTypeB, "cabMenuB_", Kind::combo},
    {gt::param::micTypeB, "micTypeMenuB_", Kind::combo},
    {gt::param::micPhaseOnB, "micPhaseOnButtonB_", Kind::button},
    {gt::param::micAngledOnB, "micAngledOnButtonB_", Kind::button},
    {gt::param::micAxisB, "micAxisDistancePadB_", Kind::padX},
    {gt::param::micDistanceB, "micAxisDistancePadB_", Kind::padY},
    {gt::param::micPanningB, "micPanningSliderB_", Kind::slider},
    {gt::param::micVolumeB, "micVolumeSliderB_", Kind::slider},
    {gt::param::micMixAB, "micMixSliderAB_", Kind::slider},
    {gt::param::autoIrResampleOn, "autoIrResampleOnButton_", Kind::button},
    {gt::param::outputFilterOn, "filterOnSwitch_", Kind::button},
    {gt::param::outputHighpass, "hpKnob_", Kind::slider},
    {gt::param::outputLowpass, "lpKnob_", Kind::slider},
    {gt::param::outputVolume, "outputVolumeKnob_", Kind::slider},
    {gt::param::limiterOn, "limiterOnButton_", Kind::button},
};

// The parameter's name from the parameter table, for failure messages and traces. The index is not
// range-checked, so it must be a valid gt::param index.
const char* nameOf(int index)
{
    return gt::parameterTable()[static_cast<size_t>(index)].name;
}

// Helpers that put a control's shown state and its parameter's value on one scale, so a single
// EXPECT_NEAR can compare any row of kBound.
class EditorWindow : public EditorTest
{
  protected:
    // What the control shows, as a normalised parameter value (choices: as the index).
    float shown(const Bound& b)
    {
        // The cast in each case below throws std::bad_cast if the member is not of the type its
        // Kind claims, so a mislabelled row fails loudly.
        auto& c = control(b.member);
        switch (b.kind)
        {
        case Kind::button:
            return dynamic_cast<juce::Button&>(c).getToggleState() ? 1.0f : 0.0f;
        case Kind::slider:
            return static_cast<float>(dynamic_cast<juce::Slider&>(c).getValue());
        case Kind::lever:
            return static_cast<float>(dynamic_cast<gt::VelmorVerticalSwitchJ5&>(c).getPosition());
        case Kind::combo:
            // The item id minus one is compared with the choice index from expected(), so item ids
            // are taken to run from 1 in choice order.
            return static_cast<float>(dynamic_cast<juce::ComboBox&>(c).getSelectedId() - 1);
        case Kind::padX:
        {
            auto& pad = dynamic_cast<VelmorMicSliderJ5&>(c);
            // A pad's X runs either way across its travel. Without invertX_, the parameter is 1 -
            // X, so X = 0.25 shows as 0.75.
            return pad.invertX_ ? pad.getX() : 1.0f - pad.getX();
        }
        case Kind::padY:
        {
            auto& pad = dynamic_cast<VelmorMicSliderJ5&>(c);
            return pad.invertY_ ? pad.getY() : 1.0f - pad.getY();
        }
        }
        // Reached only for a Kind not handled above. -1 lies outside every normalised value and
        // index, so the comparison fails.
        return -1.0f;
    }

    // The parameter's value in the same terms.
    float expected(const Bound& b)
    {
        auto& p = parameter(b.parameter);
        // Levers and combos are compared as choice indices, matching shown(), not as normalised
        // values.
        if (b.kind == Kind::lever || b.kind == Kind::combo)
            return static_cast<float>(dynamic_cast<juce::AudioParameterChoice&>(p).getIndex());
        // A button shows only on or off, so the parameter is cut at 0.5, the same threshold
        // otherValue uses.
        if (b.kind == Kind::button)
            return p.getValue() >= 0.5f ? 1.0f : 0.0f;
        return p.getValue();
    }

    // A value other than the current one, normalised.
    float otherValue(const Bound& b)
    {
        auto& p = parameter(b.parameter);
        if (auto* c = dynamic_cast<juce::AudioParameterChoice*>(&p))
        {
            // Choices step to the next index and wrap. With 3 choices at index 2 the result is
            // index 0, given back normalised through convertTo0to1.
            const int n = c->choices.size();
            return c->convertTo0to1(static_cast<float>((c->getIndex() + 1) % n));
        }
        if (b.kind == Kind::button)
            return p.getValue() >= 0.5f ? 0.0f : 1.0f;
        // The fallback is always on the far side of 0.5 from the current value. A current 0.5
        // gives 0.8765, and 0.7 gives 0.2345, so the value truly changes.
        return p.getValue() > 0.5f ? 0.2345f : 0.8765f;
    }

    // A knob shows its value to its own resolution; everything else exactly (pads to their 1e-5 grid).
    float tolerance(const Bound& b)
    {
        if (b.kind == Kind::slider)
            return static_cast<float>(control<juce::Slider>(b.member).getInterval()) * 0.5f + 2.0e-5f;
        return 2.0e-5f;
    }

    // Checks every row of kBound at once. `when` names the moment in the failure message.
    void expectAllShown(const char* when)
    {
        for (const auto& b : kBound)
            EXPECT_NEAR(shown(b), expected(b), tolerance(b)) << nameOf(b.parameter) << " " << when;
    }
};

TEST_F(EditorWindow, EveryTableRowIsPlacedAsTheTableSays)
{
    auto& editor = makeEditor();
    EXPECT_EQ(editor.getWidth(), 650);
    EXPECT_EQ(editor.getHeight(), 650);
    // Counts the rows that place a control directly on the editor. It is checked against the
    // editor's real child count after the loop.
    int ownChildren = 0;
    for (const auto& row : gt::layout::controlTable())
    {
        SCOPED_TRACE(std::string(row.member));
        auto* c = editor.findControl(row.member);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->getName(), juce::String(std::string(row.name)));
        // kEditor marks a direct child of the editor. Any other parent is itself a control from
        // the table and is looked up by name.
        const juce::Component* expectedParent = row.parent == gt::layout::kEditor
                                                    ? static_cast<juce::Component*>(&editor)
                                                    : editor.findControl(row.parent);
        EXPECT_EQ(c->getParentComponent(), expectedParent);
        if (row.fixedBounds)
        {
            EXPECT_EQ(c->getBounds(),
                      juce::Rectangle<int>(row.bounds.x, row.bounds.y, row.bounds.w, row.bounds.h));
        }
        // Only rows added hidden with a number of at least 78 are checked for starting invisible.
        if (row.addedHidden && row.number >= 78)
        {
            EXPECT_FALSE(c->isVisible()) << "panels start hidden";
        }
        ownChildren += row.parent == gt::layout::kEditor ? 1 : 0;
    }
    // Equality means the editor holds no child beyond those the table places directly on it.
    EXPECT_EQ(editor.getNumChildComponents(), ownChildren);
    // The bottom bar lies over the pads' lower edge; the panels over everything.
    auto z = [&](std::string_view m) { return editor.getIndexOfChildComponent(editor.findControl(m)); };
    EXPECT_GT(z("outputContainer_"), z("micAxisDistancePadA_"));
    EXPECT_GT(z("outputContainer_"), z("micAxisDistancePadB_"));
    EXPECT_GT(z("aboutContainer_"), z("outputContainer_"));
    // resized() may run again: the same bounds, and the pads keep theirs.
    const auto padBounds = control("micAxisDistancePadA_").getBounds();
    editor.resized();
    EXPECT_EQ(control("micAxisDistancePadA_").getBounds(), padBounds);
    // A fixed placement read straight off the editor, as a spot check beside the table-driven
    // loop.
    EXPECT_EQ(control("hpKnob_").getBounds(), juce::Rectangle<int>(480, 13, 15, 15));
}

TEST_F(EditorWindow, ControlsShowTheirParametersAfterTheFirstTickWithoutTellingTheHost)
{
    // Every parameter away from its default first, as a restored session would leave it.
    for (const auto& b : kBound)
        gt::test::EditorTest::parameter(b.parameter).setValueNotifyingHost(otherValue(b));
    auto& host = countHost();
    makeEditor();
    // Of the 45 rows, four belong to the two pads (an X and a Y row each). The editor counts 41
    // bound controls, so 41 + 4 must equal the table size.
    EXPECT_EQ(editor_->getNumBoundControls() + 4, static_cast<int>(kBound.size()))
        << "41 controls and two pads";
    tick();
    expectAllShown("after the first tick");
    tick(3);
    // Neither building the editor nor the four ticks may send a parameter change or a gesture to
    // the host.
    EXPECT_EQ(host.changes, 0) << "construction and refreshes notify nobody";
    EXPECT_EQ(host.gestureBegins, 0);
}

TEST_F(EditorWindow, HostAutomationOfEachParameterReachesItsControlWithinOneTickAndNeverComesBack)
{
    // While locked, the input channel belongs to no preset and raises no refresh (tested below).
    processor_->setStaticParameterLocked("inputChannel", false);
    makeEditor();
    tick(4);
    auto& host = countHost();
    for (const auto& b : kBound)
    {
        SCOPED_TRACE(nameOf(b.parameter));
        const int index = b.parameter;
        const float v = otherValue(b);
        automate(index, v);
        // Reset after automating, so only what the tick itself sends to the host is counted.
        host.reset();
        tick();
        EXPECT_NEAR(shown(b), expected(b), tolerance(b));
        EXPECT_EQ(host.changes, 0) << "a refresh is never a parameter change";
        // The parameter still holds the automated value, so the refresh did not write the
        // control's possibly rounded value back.
        EXPECT_FLOAT_EQ(parameter(index).getValue(), v);
    }
}

// The other way: moving each control (as its mouse handling does, notifying its listeners) changes
// its parameter to what the control shows, and no other parameter. Two ids swapped, or a control
// bound to a neighbour's parameter, fail here. The pads: EditorCommands.APadMoveAssignsBothAxes...
TEST_F(EditorWindow, MovingEachControlChangesItsParameterAndNoOther)
{
    processor_->setStaticParameterLocked("inputChannel", false);
    makeEditor();
    tick(4);
    auto& host = countHost();
    for (const auto& b : kBound)
    {
        // Pads are moved through their own commands, tested elsewhere, so they are skipped here.
        if (b.kind == Kind::padX || b.kind == Kind::padY)
            continue;
        SCOPED_TRACE(nameOf(b.parameter));
        const float before = parameter(b.parameter).getValue();
        const float v = otherValue(b);
        host.reset();
        switch (b.kind)
        {
        case Kind::button:
        {
            auto& button = control<juce::Button>(b.member);
            // Flipping the toggle synchronously sends the click to the listener at once, as a
            // mouse click would.
            button.setToggleState(!button.getToggleState(), juce::sendNotificationSync);
            break;
        }
        case Kind::slider:
            control<juce::Slider>(b.member).setValue(v, juce::sendNotificationSync);
            break;
        case Kind::lever:
        {
            auto& c = dynamic_cast<juce::AudioParameterChoice&>(parameter(b.parameter));
            // A lever moves to the position its parameter is not at: index 0 goes to 1, and any
            // other index goes to 0.
            control<gt::VelmorVerticalSwitchJ5>(b.member).setPosition(c.getIndex() == 0 ? 1 : 0,
                                                                      juce::sendNotificationSync);
            break;
        }
        case Kind::combo:
        {
            auto& combo = control<juce::ComboBox>(b.member);
            // The next item, wrapping at the end, so the selection always changes.
            combo.setSelectedItemIndex((combo.getSelectedItemIndex() + 1) % combo.getNumItems(),
                                       juce::sendNotificationSync);
            break;
        }
        default:
            break;
        }
        EXPECT_NE(parameter(b.parameter).getValue(), before) << "the control moved no parameter";
        EXPECT_NEAR(shown(b), expected(b), tolerance(b));
        // At least one host change is required, and every change must be on this row's parameter.
        // A control bound to a neighbour's id fails either check.
        EXPECT_FALSE(host.changedIndices.empty());
        for (int changed : host.changedIndices)
            EXPECT_EQ(changed, b.parameter) << "also moved " << nameOf(changed);
    }
}

TEST_F(EditorWindow, ASubFlagAloneChangesNothingUntilRefreshAll)
{
    makeEditor();
    tick(4);
    ASSERT_TRUE(control("micAxisDistancePadA_").isVisible());
    // setValue does not notify, so the processor raises no refresh flag of its own. Only the flag
    // requested next is pending.
    parameter(param::cabOnA).setValue(0.0f); // quietly: no flag from the processor
    processor_->requestRefresh(Refresh::CabinetA);
    tick();
    EXPECT_TRUE(control("micAxisDistancePadA_").isVisible());
    // A sub flag on its own is neither served nor cleared. It waits for a tick that also carries
    // refresh-all.
    EXPECT_TRUE(processor_->isRefreshRequested(Refresh::CabinetA)) << "left for a refresh-all pass";
    processor_->requestRefresh(Refresh::AllControls);
    tick();
    EXPECT_FALSE(control("micAxisDistancePadA_").isVisible());
    EXPECT_FALSE(processor_->isRefreshRequested(Refresh::CabinetA));
    EXPECT_FALSE(processor_->isRefreshRequested(Refresh::AllControls));
}

TEST_F(EditorWindow, EveryFlagIsServedAndClearedInOnePass)
{
    makeEditor();
    tick(4);
    auto& p = *processor_;
    // Set quietly, without flags from the processor, so only the flags requested below make the
    // editor show these values.
    parameter(param::stereoCabIrOn).setValue(1.0f);
    parameter(param::cabOnB).setValue(0.0f);
    for (auto f : {Refresh::AllControls, Refresh::CabinetLayout, Refresh::CabinetA, Refresh::CabinetB,
                   Refresh::MicrophoneA, Refresh::MicrophoneB, Refresh::ChannelButton, Refresh::IrPath,
                   Refresh::PresetName})
        p.requestRefresh(f);
    tick();
    for (auto f : {Refresh::AllControls, Refresh::CabinetLayout, Refresh::CabinetA, Refresh::CabinetB,
                   Refresh::MicrophoneA, Refresh::MicrophoneB, Refresh::ChannelButton, Refresh::IrPath,
                   Refresh::PresetName})
        EXPECT_FALSE(p.isRefreshRequested(f));
    // After one pass with every flag, the stereo layout shows both volume/pan strips instead of
    // the mix strip. Pad B is hidden because its cabinet is off, and pad A stays shown.
    EXPECT_TRUE(control("micVolPanLeftBG_").isVisible());
    EXPECT_TRUE(control("micVolPanRightBG_").isVisible());
    EXPECT_FALSE(control("cabMicMonoSliderBG_").isVisible());
    EXPECT_FALSE(control("micAxisDistancePadB_").isVisible());
    EXPECT_TRUE(control("micAxisDistancePadA_").isVisible());
}

TEST_F(EditorWindow, StereoSwitchSwapsTheMixStripForTheVolumePanStrips)
{
    makeEditor();
    tick(4);
    EXPECT_TRUE(control("cabMicMonoSliderBG_").isVisible());
    EXPECT_FALSE(control("micVolPanLeftBG_").isVisible());
    control<juce::Button>("stereoCabIrOnSwitch_").triggerClick();
    // The parameter is read only after the message loop has delivered the click.
    gt::test::pumpFor(50); // triggerClick is asynchronous
    EXPECT_GE(parameter(param::stereoCabIrOn).getValue(), 0.5f);
    tick();
    EXPECT_FALSE(control("cabMicMonoSliderBG_").isVisible());
    EXPECT_TRUE(control("micVolPanLeftBG_").isVisible());
    EXPECT_TRUE(control("micVolPanRightBG_").isVisible());
}

TEST_F(EditorWindow, HidingTheCabinetPanelKeepsThePadsAndANewEditorShowsItHidden)
{
    makeEditor();
    tick(4);
    control<juce::Button>("cabsetButton_").setToggleState(false, juce::sendNotificationSync);
    EXPECT_FALSE(control("cabContainer_").isVisible());
    // The processor keeps the panel's visibility, so it outlives this editor.
    EXPECT_FALSE(processor_->isCabinetPanelVisible());
    EXPECT_TRUE(control("micAxisDistancePadA_").isVisible());
    EXPECT_TRUE(control("micAxisDistancePadB_").isVisible());
    // The new editor takes the hidden panel and the untoggled button from the processor's
    // remembered state after one tick.
    makeEditor();
    tick();
    EXPECT_FALSE(control("cabContainer_").isVisible());
    EXPECT_FALSE(control<juce::Button>("cabsetButton_").getToggleState());
}

TEST_F(EditorWindow, APresetPathAHostSetsJustAfterOpeningStillShowsThenTheNameSettles)
{
    makeEditor();
    auto& name = control<juce::Label>("presetMenu_");
    // The opening refresh is served here, so the path set next arrives after it.
    tick(); // the first tick serves the opening refresh
    // A host restoring its state a tick later: the name follows it without another refresh.
    processor_->setCurrentPresetPath("Late One.vtsp");
    tick();
    EXPECT_TRUE(name.getText().startsWith("Late One")) << name.getText();
    // The editor stops applying the name again on its own within a few ticks...
    bool settled = false;
    // At most 100 ticks for the editor to stop reapplying the name on its own. The ASSERT below
    // fails if it never stops.
    for (int i = 0; i < 100 && !settled; ++i)
    {
        tick();
        settled = !editor_->isPresetNameRetryActive();
    }
    ASSERT_TRUE(settled);
    // ...after which only a refresh (as a program change raises it) shows a new path.
    processor_->setCurrentPresetPath("Late Two.vtsp");
    tick();
    // With the retry over and no refresh raised, the label keeps the earlier name.
    EXPECT_TRUE(name.getText().startsWith("Late One")) << name.getText();
    processor_->requestRefresh(Refresh::PresetName);
    processor_->requestRefresh(Refresh::AllControls);
    tick();
    EXPECT_TRUE(name.getText().startsWith("Late Two")) << name.getText();
}

TEST_F(EditorWindow, ARefreshWithoutAPresetNameRefreshMarksTheNameButALockedInputChangeDoesNot)
{
    // The default program's preset, as the factory set holds it: the name starts unmarked.
    juce::XmlElement preset("x");
    // The processor's current patch is written as the file at its current preset path. The preset
    // on disk then matches the live state, and the name starts without the '*' mark.
    processor_->createPatchXml(preset, true);
    ASSERT_TRUE(folders_.presetsFolder().createDirectory());
    ASSERT_TRUE(preset.writeTo(folders_.presetsFolder().getChildFile(processor_->getCurrentPresetPath())));
    makeEditor();
    tick(4);
    auto& name = control<juce::Label>("presetMenu_");
    ASSERT_FALSE(name.getText().endsWith("*")) << name.getText();
    ASSERT_TRUE(processor_->isStaticParameterLocked("inputChannel"));
    // While the input channel is locked, changing it must leave the name unmarked.
    automate(param::inputChannel, 1.0f);
    tick();
    EXPECT_FALSE(name.getText().endsWith("*")) << "the locked input channel belongs to no preset";
    automate(param::ampGain, 0.1f);
    tick();
    EXPECT_TRUE(name.getText().endsWith("*")) << name.getText();
    // The first and last '*' fall at the same place, so the mark appears only once. Two more ticks
    // must not add another.
    EXPECT_EQ(name.getText().indexOfChar('*'), name.getText().lastIndexOfChar('*')) << "marked once";
    tick(2);
    EXPECT_EQ(name.getText().indexOfChar('*'), name.getText().lastIndexOfChar('*'));
}

TEST_F(EditorWindow, ALockedInputChangeDoesNotSwallowARefreshAlreadyRaised)
{
    makeEditor();
    tick(4);
    ASSERT_TRUE(processor_->isStaticParameterLocked("inputChannel"));
    automate(param::ampGain, 0.3f);      // raises refresh-all
    // The order matters. A refresh raised by the gain change must still be pending after the
    // locked change, and it is served on the next tick.
    automate(param::inputChannel, 1.0f); // locked: raises nothing, and must clear nothing
    EXPECT_TRUE(processor_->isRefreshRequested(Refresh::AllControls));
    tick();
    EXPECT_NEAR(control<juce::Slider>("ampGainKnob_").getValue(), 0.3, 0.001);
}

TEST_F(EditorWindow, TheCopyButtonPictureFollowsTheActiveChannel)
{
    makeEditor();
    tick(4);
    auto& copy = control("presetCopyButton_");
    EXPECT_FALSE(editor_->isCopyButtonBToA());
    const auto aToB = copy.createComponentSnapshot(copy.getLocalBounds());
    // A program change or state load switches channels behind the editor's back.
    processor_->programState(0).activeChannel = 1;
    processor_->requestRefresh(Refresh::ChannelButton);
    processor_->requestRefresh(Refresh::AllControls);
    tick();
    EXPECT_TRUE(control<juce::Button>("presetABButton_").getToggleState());
    EXPECT_TRUE(editor_->isCopyButtonBToA());
    const auto bToA = copy.createComponentSnapshot(copy.getLocalBounds());
    bool differs = false;
    // Compares the button's snapshots taken before and after, pixel by pixel, and stops at the
    // first difference.
    for (int y = 0; y < aToB.getHeight() && !differs; ++y)
        for (int x = 0; x < aToB.getWidth() && !differs; ++x)
            differs = aToB.getPixelAt(x, y) != bToA.getPixelAt(x, y);
    EXPECT_TRUE(differs) << "the B-to-A picture is drawn";
}

TEST_F(EditorWindow, TheImpulseResponseMenuShowsTheLoadedPathFromTheStart)
{
    const auto wav = home_.getFile().getChildFile("IRs").getChildFile("Room Tone.wav");
    ASSERT_TRUE(gt::test::writeWav(wav));
    // Text parameter 0 holds the loaded impulse response's full path.
    processor_->setTextParameter(0, wav.getFullPathName());
    ASSERT_EQ(processor_->getTextParameter(0), wav.getFullPathName());
    makeEditor();
    // The label shows the file name without its extension, already at construction and before any
    // tick.
    EXPECT_EQ(control<juce::Label>("irMenu_").getText(), "Room Tone");
}

TEST_F(EditorWindow, TheLookAndFeelIsTheEditorsOwnSoClosingOneOfTwoLeavesTheOther)
{
    auto& defaultBefore = juce::Desktop::getInstance().getDefaultLookAndFeel();
    makeEditor();
    // A second editor on the same processor, live at the same time as the first.
    auto second = std::make_unique<GlimmerhausenTessarynAudioProcessorEditor>(*processor_, folders_);
    EXPECT_NE(dynamic_cast<gt::LookAndFeel_VelmorJ5*>(&control("hpKnob_").getLookAndFeel()), nullptr);
    // The desktop's default look-and-feel is never replaced, so destroying one editor cannot take
    // the other's look away.
    EXPECT_EQ(&juce::Desktop::getInstance().getDefaultLookAndFeel(), &defaultBefore);
    editor_.reset();
    auto* child = second->findControl("inputChannelMenu_");
    // The second editor's child keeps its look-and-feel after the first editor is gone.
    EXPECT_NE(dynamic_cast<gt::LookAndFeel_VelmorJ5*>(&child->getLookAndFeel()), nullptr);
    EXPECT_EQ(&juce::Desktop::getInstance().getDefaultLookAndFeel(), &defaultBefore);
    second.reset();
}

TEST_F(EditorWindow, FirstOpenCopiesTheFactoryPresetsAndClosingWritesTheFlag)
{
    const auto source = folders_.factorySource();
    ASSERT_TRUE(source.getChildFile("Crunch").createDirectory());
    // A factory preset inside a subfolder, to check that the copy keeps the folder structure.
    ASSERT_TRUE(source.getChildFile("Crunch").getChildFile("Edge.vtsp").replaceWithText("<x/>"));
    makeEditor();
    EXPECT_TRUE(folders_.presetsFolder().getChildFile("Crunch/Edge.vtsp").existsAsFile());
    EXPECT_TRUE(editor_->getFactoryPresetsCopied());
    // The copied flag is only in memory while the editor is open. The settings file appears when
    // the editor is destroyed.
    EXPECT_FALSE(folders_.settingsFile().exists()) << "written when the editor closes";
    editor_.reset();
    EXPECT_TRUE(gt::settings::readFactoryPresetsCopied(folders_.settingsFile()));
}

// The microphone pads draw only on the cabinet's cloth: with every microphone, straight and angled,
// at the corners of its travel, the window outside the pads' drawing area (the bars and the captions
// beside them) and the cabinet panel's controls look exactly as with the pads hidden.
TEST_F(EditorWindow, MicrophonePadsDrawOnlyOnTheCabinetsCloth)
{
    namespace L = gt::layout;
    makeEditor();
    tick(4);
    auto& padA = control("micAxisDistancePadA_");
    auto& padB = control("micAxisDistancePadB_");
    // The editor-space rectangles of every fixed-bound control inside the cabinet panel. The pads
    // must leave these untouched even where they overlap the cloth.
    std::vector<juce::Rectangle<int>> keep;
    for (const L::ControlRow& r : L::controlTable())
        if (r.fixedBounds && L::row(r.parent) == L::row("cabContainer_"))
        {
            const L::Rect b = L::editorBounds(r);
            keep.emplace_back(b.x, b.y, b.w, b.h);
        }
    const juce::Rectangle<int> cloth(L::kPadDrawingArea.x, L::kPadDrawingArea.y, L::kPadDrawingArea.w,
                                     L::kPadDrawingArea.h);
    // Returns true for a pixel the pads must not change: any pixel outside the cloth, or any pixel
    // on a cabinet control.
    const auto guarded = [&](int x, int y)
    {
        if (!cloth.contains(x, y))
            return true;
        return std::any_of(keep.begin(), keep.end(), [&](const auto& r) { return r.contains(x, y); });
    };
    // The same editor is drawn with both pads shown or hidden. Everything else between the two
    // snapshots stays equal.
    const auto shot = [&](bool pads)
    {
        padA.setVisible(pads);
        padB.setVisible(pads);
        return editor_->createComponentSnapshot(editor_->getLocalBounds(), true, 1.0f);
    };
    struct Slot
    {
        int type, angledOn, axis, distance;
    };
    const Slot slots[] = {
        {gt::param::micTypeA, gt::param::micAngledOnA, gt::param::micAxisA, gt::param::micDistanceA},
        {gt::param::micTypeB, gt::param::micAngledOnB, gt::param::micAxisB, gt::param::micDistanceB}};
    for (int mic = 0; mic < 7; ++mic)
        for (bool angled : {false, true})
        {
            for (const Slot& slot : slots)
            {
                // Seven microphones on a 0-to-1 scale: mic 3 is 3/6 = 0.5, and mic 6 is 1.0.
                automate(slot.type, static_cast<float>(mic) / 6.0f);
                automate(slot.angledOn, angled ? 1.0f : 0.0f);
            }
            tick();
            // The four corners of the pads' travel plus the middle of the bottom edge. Both pads
            // get the same position.
            for (auto [x, y] : {std::pair{0.0f, 0.0f}, std::pair{1.0f, 0.0f}, std::pair{0.0f, 1.0f},
                                std::pair{1.0f, 1.0f}, std::pair{0.5f, 1.0f}})
            {
                for (const Slot& slot : slots)
                {
                    automate(slot.axis, x);
                    automate(slot.distance, y);
                }
                tick();
                const juce::Image without = shot(false);
                const juce::Image with = shot(true);
                const juce::Image::BitmapData a(without, juce::Image::BitmapData::readOnly);
                const juce::Image::BitmapData b(with, juce::Image::BitmapData::readOnly);
                int changed = 0;
                juce::Point<int> first;
                // Every pixel of the 650 by 650 editor is compared. Only guarded pixels count, and
                // the first differing one is kept for the message.
                for (int py = 0; py < 650; ++py)
                    for (int px = 0; px < 650; ++px)
                        if (guarded(px, py) && a.getPixelColour(px, py) != b.getPixelColour(px, py))
                            if (changed++ == 0)
                                first = {px, py};
                EXPECT_EQ(changed, 0)
                    << "microphone " << mic + 1 << (angled ? " angled" : " straight") << " at " << x << ","
                    << y << ": first at " << first.x << "," << first.y;
            }
        }
}

// A cabinet slot switched off dims its half of the panel, its menus' texts included, and leaves the
// other half alone; switched on again it is as bright as before.
TEST_F(EditorWindow, ACabinetSlotSwitchedOffDimsItsStrip)
{
    namespace L = gt::layout;
    makeEditor();
    tick(4);
    // The bright pixels of a strip: its menu's text and its arrows.
    const auto brightness = [&](const char* member)
    {
        const L::Rect b = L::editorBounds(*L::row(member));
        const juce::Image shot = editor_->createComponentSnapshot({b.x, b.y, b.w, b.h}, true, 1.0f);
        double bright = 0.0;
        for (int y = 0; y < shot.getHeight(); ++y)
            for (int x = 0; x < shot.getWidth(); ++x)
                bright += shot.getPixelAt(x, y).getPerceivedBrightness() > 0.6f ? 1.0 : 0.0;
        return bright;
    };
    // Each slot is checked against its own two strips and its partner's two strips.
    for (const auto& [cabOn, own, other] :
         {std::tuple{gt::param::cabOnA, std::array{"cabTypeLeftBG_", "micTypeLeftBG_"},
                     std::array{"cabTypeRightBG_", "micTypeRightBG_"}},
          std::tuple{gt::param::cabOnB, std::array{"cabTypeRightBG_", "micTypeRightBG_"},
                     std::array{"cabTypeLeftBG_", "micTypeLeftBG_"}}})
    {
        SCOPED_TRACE(nameOf(cabOn));
        std::vector<double> before;
        for (const char* m : own)
            before.push_back(brightness(m));
        const double otherBefore = brightness(other[0]) + brightness(other[1]);
        automate(cabOn, 0.0f);
        tick();
        for (size_t i = 0; i < own.size(); ++i)
        {
            // Needs more than 100 bright pixels before switching off, so the dimming below is
            // measurable. For example, 500 before must fall under 100 after.
            EXPECT_GT(before[i], 100.0) << own[i];
            EXPECT_LT(brightness(own[i]), before[i] * 0.2) << own[i];
        }
        // The other slot's strips must keep exactly the same count.
        EXPECT_DOUBLE_EQ(brightness(other[0]) + brightness(other[1]), otherBefore);
        automate(cabOn, 1.0f);
        tick();
        // Switched back on, each strip returns to exactly its earlier count.
        for (size_t i = 0; i < own.size(); ++i)
            EXPECT_DOUBLE_EQ(brightness(own[i]), before[i]) << own[i];
    }
}

TEST_F(EditorWindow, PaintDrawsTheBackgroundOverBlack)
{
    makeEditor();
    tick(4);
    // A cleared, transparent image, so the test sees only what paint itself draws.
    juce::Image image(juce::Image::ARGB, 650, 650, true);
    juce::Graphics g(image);
    editor_->paint(g);
    const auto background = gt::pictures::get("background");
    ASSERT_TRUE(background.isValid());
    // Each sample must equal the background picture's pixel composited over black.
    for (auto [x, y] : {std::pair{5, 5}, std::pair{325, 280}, std::pair{600, 500}})
        EXPECT_EQ(image.getPixelAt(x, y).toDisplayString(true),
                  juce::Colours::black.overlaidWith(background.getPixelAt(x, y)).toDisplayString(true))
            << x << "," << y;
}

// The processor outlives any number of editors, with audio and automation running meanwhile: each
// new editor shows the processor's current values and preset; under ASan a dangling pointer (timer,
// async callback, the IR browser's skip flag) or a leak fails too.
TEST_F(EditorWindow, OpenedAndClosedFiftyTimesWhileAudioAndAutomationRun)
{
    std::atomic<bool> stop{false};
    // Runs processBlock continuously, without a pause, while editors come and go on the message
    // thread.
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 512);
            juce::MidiBuffer midi;
            juce::Random random(1);
            while (!stop)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                        buffer.setSample(c, i, random.nextFloat() * 0.2f - 0.1f);
                processor_->processBlock(buffer, midi);
            }
        });
    std::thread automation(
        [&]
        {
            float v = 0.0f;
            while (!stop)
            {
                // Ramps in steps of 0.05 and wraps to 0 once above 0.9. The output volume follows
                // at half the gain value.
                v = v > 0.9f ? 0.0f : v + 0.05f;
                automate(param::ampGain, v);
                automate(param::outputVolume, v * 0.5f);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    auto& lowpass = parameter(param::outputLowpass);
    for (int i = 0; i < 50; ++i)
    {
        // Changed while no editor is open: each new editor shows the processor as it is now.
        automate(param::outputLowpass, static_cast<float>(i % 10) / 10.0f + 0.05f);
        const auto preset = "Reopened " + juce::String(i) + ".vtsp";
        processor_->setCurrentPresetPath(preset);
        makeEditor();
        // The IR browser and the option menu are left open, and the editor is placed on the
        // desktop, so destroying it must also tear these down.
        editor_->showIrBrowser();
        editor_->addToDesktop(0);
        editor_->setVisible(true);
        editor_->showOptionMenu();
        gt::test::pumpFor(5);
        tick(2);
        // The new knob shows the value set before it existed, to its own step resolution.
        EXPECT_NEAR(control<juce::Slider>("lpKnob_").getValue(), lowpass.getValue(),
                    control<juce::Slider>("lpKnob_").getInterval() * 0.5 + 2.0e-5)
            << "editor " << i;
        EXPECT_TRUE(control<juce::Label>("presetMenu_")
                        .getText()
                        .startsWith(preset.upToLastOccurrenceOf(".", false, false)))
            << "editor " << i << ": " << control<juce::Label>("presetMenu_").getText();
        EXPECT_TRUE(editor_->isShowing()) << "editor " << i;
        // Destroyed with the browser and the menu still open. The short pump then lets pending
        // callbacks run against the editor that is gone.
        editor_.reset();
        gt::test::pumpFor(2);
    }
    stop = true;
    audio.join();
    automation.join();
    // The option menu of the last editor may still be active. It is dismissed and its messages are
    // served before the fixture tears down.
    juce::PopupMenu::dismissAllActiveMenus();
    gt::test::pumpFor(20);
}
} // namespace
