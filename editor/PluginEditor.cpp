/*
 * The plug-in's editor window. Each control is built from a layout row found by its member name,
 * hung under the parent that row names, and bound to a processor parameter through a record in
 * bindings_. User edits are written to the parameter inside change gestures. A 50 ms timer takes
 * the processor's refresh flags and pulls values back into the controls without notifying them. A
 * container must be created before any row that names it as parent, since addToParent finds
 * parents in components_. The destructor stops the timer before any child goes, and one background
 * thread decodes pad pictures ahead of use.
 */
#include "editor/PluginEditor.h"

#include "editor/controls/VelmorMicSliderJ5.h"
#include "editor/layout/ControlLayout.h"
#include "editor/menus/VelmorIrMenu.h"
#include "editor/menus/VelmorPresetMenu.h"
#include "editor/panels/VelmorAlertComponent.h"
#include "editor/panels/VelmorFileBrowser.h"
#include "editor/panels/VelmorSplashScreen.h"
#include "editor/pictures/Pictures.h"
#include "processor/PluginProcessor.h"

#include <cstdio>

namespace param = gt::param;
using Refresh = gt::EditorLink::Refresh;

namespace
{
// The timer runs 20 times a second; the meter, the clip LED and every refresh flag are polled at
// this rate.
constexpr int kTimerMs = 50;
// After a preset-name refresh the name is applied on three more ticks (counts 0, 1, 2), about 150
// ms at 50 ms a tick; the fourth tick ends the retry.
constexpr int kPresetNameRetries = 3;
constexpr int kLeverDragDivisor = 39; // pixels of a full lever travel
// How long the HP and LP value pop-ups stay after the pointer stops on the knob (JUCE's own default):
// long enough to read.
constexpr int kValuePopupHoverMs = 2000;

// Builds the string from the view's explicit length, so a view that is not null-terminated, such
// as a layout row name, converts correctly.
juce::String text(std::string_view s)
{
    return juce::String::fromUTF8(s.data(), static_cast<int>(s.size()));
}

// Copies the layout rectangle's fields in x, y, width, height order.
juce::Rectangle<int> toRectangle(const gt::layout::Rect& r)
{
    return {r.x, r.y, r.w, r.h};
}

} // namespace

// Uses the system's folders; the other constructor accepts any Folders set, and both end in
// construct().
GlimmerhausenTessarynAudioProcessorEditor::GlimmerhausenTessarynAudioProcessorEditor(
    GlimmerhausenTessarynAudioProcessor& p)
    : GlimmerhausenTessarynAudioProcessorEditor(p, gt::settings::Folders::system())
{
}

GlimmerhausenTessarynAudioProcessorEditor::GlimmerhausenTessarynAudioProcessorEditor(
    GlimmerhausenTessarynAudioProcessor& p, gt::settings::Folders folders)
    : AudioProcessorEditor(p), audioProcessor_(p), folders_(std::move(folders))
{
    // The whole build lives in construct(), which the delegating constructor also reaches through
    // this one.
    construct();
}

void GlimmerhausenTessarynAudioProcessorEditor::construct()
{
    // The look-and-feel is this window's own, not JUCE's process-wide default: children and the
    // pop-ups they open inherit it, and closing one of two open editors cannot reset the other's.
    setLookAndFeel(&lookAndFeel_);

    // The editor's settings, then the factory presets copied into the user's folder once per user.
    factoryPresetsCopied_ = gt::settings::readFactoryPresetsCopied(folders_.settingsFile());
    // The flag read just above tells copyFactoryPresets whether an earlier run already copied, so
    // the read must come first.
    copyFactoryPresets();

    // The background picture sets the window's size; the menus share one font.
    backgroundImage_ = gt::pictures::get("background");
    // One font object is handed to both the preset menu and the impulse-response menu.
    menuFont_ = juce::Font(13.0f);

    // Every control, container and pad, back to front: a later one lies over an earlier one.
    create(inputContainer_, "inputContainer_");
    // Passing true leaves the box's editable setting untouched; the stepped cabinet and microphone
    // menus pass false instead.
    bindCombo(create(inputChannelMenu_, "inputChannelMenu_"), param::inputChannel, true);
    bindSlider(create(inputVolumeKnob_, "inputVolumeKnob_"), param::inputVolume, 0.5);
    create(inputMeter_, "inputMeter_");
    // create returns the new control, so its click handler can be attached in the same statement.
    create(fileButton_, "fileButton_").onClick = [this] { showOptionMenu(); };

    auto& presetMenu = create(presetMenu_, "presetMenu_");
    presetMenu.setRootFolder(folders_.presetsFolder().getFullPathName());
    presetMenu.setWildcard("*.vtsp");
    presetMenu.setCurrentRelativePath(audioProcessor_.getCurrentPresetPath());
    presetMenu.setFont(menuFont_);
    // A change of the menu's text loads the preset it now names.
    presetMenu.onTextChange = [this] { loadPickedPreset(); };

    create(presetDecButton_, "presetDecButton_").onClick = [this] { loadPreviousPreset(); };
    create(presetIncButton_, "presetIncButton_").onClick = [this] { loadNextPreset(); };
    auto& ab = create(presetABButton_, "presetABButton_");
    ab.setClickingTogglesState(true);
    // Channel index 1 is B, so the button starts down on B; no notification is sent, so building
    // the window cannot switch the channel.
    ab.setToggleState(isChannelB(), juce::dontSendNotification);
    ab.onClick = [this] { switchChannel(); };
    create(presetCopyButton_, "presetCopyButton_").onClick = [this] { copyChannelToOther(); };
    // With B active the copy button shows the B-to-A picture, otherwise A-to-B.
    setCopyButtonPicture(isChannelB());

    bindButton(create(gateOnSwitch_, "gateOnSwitch_"), param::gateOn);
    bindSlider(create(gateThrKnob_, "gateThrKnob_"), param::gateThr, 0.0);
    bindSlider(create(gateAttKnob_, "gateAttKnob_"), param::gateAtt, 0.1);
    bindSlider(create(gateDecKnob_, "gateDecKnob_"), param::gateDec, 0.1);
    auto& cabset = create(cabsetButton_, "cabsetButton_");
    cabset.setClickingTogglesState(true);
    // The toggle mirrors the processor's panel visibility; clicking it goes through
    // toggleCabinetPanel rather than a parameter.
    cabset.setToggleState(audioProcessor_.isCabinetPanelVisible(), juce::dontSendNotification);
    cabset.onClick = [this] { toggleCabinetPanel(); };
    bindCombo(create(oversamplingMenu_, "oversamplingMenu_"), param::oversampling, true);
    bindButton(create(onBypassButton_, "onBypassButton_"), param::onBypass);

    bindButton(create(ampOnSwitch_, "ampOnSwitch_"), param::ampOn);
    bindLever(create(ampTypeSwitch_, "ampTypeSwitch_"), param::ampType);
    bindLever(create(ampChannelSwitch_, "ampChannelSwitch_"), param::ampChannel);
    bindSlider(create(ampGainKnob_, "ampGainKnob_"), param::ampGain, 0.5);
    bindSlider(create(ampLowKnob_, "ampLowKnob_"), param::ampLow, 0.5);
    bindSlider(create(ampMidKnob_, "ampMidKnob_"), param::ampMid, 0.5);
    bindSlider(create(ampHighKnob_, "ampHighKnob_"), param::ampHigh, 0.5);
    bindSlider(create(ampPresenceKnob_, "ampPresenceKnob_"), param::ampPresence, 0.5);
    bindSlider(create(ampBiasKnob_, "ampBiasKnob_"), param::ampBias, 0.5);
    bindSlider(create(ampSagKnob_, "ampSagKnob_"), param::ampSag, 0.0);
    bindSlider(create(ampMasterKnob_, "ampMasterKnob_"), param::ampMaster, 0.5);

    create(cabContainer_, "cabContainer_");
    create(cabLabelImage_, "cabLabelImage_");
    auto& stereo = create(stereoCabIrOnSwitch_, "stereoCabIrOnSwitch_");
    bindButton(stereo, param::stereoCabIrOn);
    // This replaces the handler bindButton just installed. It therefore repeats the boolean write
    // inside a gesture, then raises CabinetLayout so a later tick swaps the mono and stereo
    // backgrounds.
    stereo.onClick = [this, &stereo]
    {
        if (auto* b = dynamic_cast<juce::AudioParameterBool*>(
                audioProcessor_.getParameterObject(param::stereoCabIrOn)))
        {
            b->beginChangeGesture();
            *b = stereo.getToggleState();
            b->endChangeGesture();
        }
        audioProcessor_.requestRefresh(Refresh::CabinetLayout);
    };
    bindButton(create(cabOnButtonA_, "cabOnButtonA_"), param::cabOnA);
    create(cabTypeLeftBG_, "cabTypeLeftBG_");
    // Makes the non-editable menu bound to the cabinet type, plus the two arrows that step it with
    // wrap-around.
    createSteppedMenu(cabTypeMenuA_, "cabTypeMenuA_", cabMenuDecA_, "cabMenuDecA_", cabMenuIncA_,
                      "cabMenuIncA_", param::cabTypeA);
    bindButton(create(micPhaseOnButtonA_, "micPhaseOnButtonA_"), param::micPhaseOnA);
    create(micTypeLeftBG_, "micTypeLeftBG_");
    createSteppedMenu(micTypeMenuA_, "micTypeMenuA_", micMenuDecA_, "micMenuDecA_", micMenuIncA_,
                      "micMenuIncA_", param::micTypeA);
    auto& angledA = create(micAngledOnButtonA_, "micAngledOnButtonA_");
    bindButton(angledA, param::micAngledOnA);
    // This replaces the parameter-writing handler bindButton installed; a click now runs
    // micAngledAClicked only.
    angledA.onClick = [this] { micAngledAClicked(); };

    bindButton(create(cabOnButtonB_, "cabOnButtonB_"), param::cabOnB);
    create(cabTypeRightBG_, "cabTypeRightBG_");
    createSteppedMenu(cabMenuB_, "cabMenuB_", cabMenuDecB_, "cabMenuDecB_", cabMenuIncB_, "cabMenuIncB_",
                      param::cabTypeB);
    bindButton(create(micPhaseOnButtonB_, "micPhaseOnButtonB_"), param::micPhaseOnB);
    create(micTypeRightBG_, "micTypeRightBG_");
    createSteppedMenu(micTypeMenuB_, "micTypeMenuB_", micMenuDecB_, "micMenuDecB_", micMenuIncB_,
                      "micMenuIncB_", param::micTypeB);
    auto& angledB = create(micAngledOnButtonB_, "micAngledOnButtonB_");
    bindButton(angledB, param::micAngledOnB);
    angledB.onClick = [this] { micAngledBClicked(); };

    create(cabMicMonoSliderBG_, "cabMicMonoSliderBG_");
    bindSlider(create(micMixSliderAB_, "micMixSliderAB_"), param::micMixAB, 0.5);
    create(micVolPanLeftBG_, "micVolPanLeftBG_");
    bindSlider(create(micVolumeSliderA_, "micVolumeSliderA_"), param::micVolumeA, 0.5);
    bindSlider(create(micPanningSliderA_, "micPanningSliderA_"), param::micPanningA, 0.5);
    create(micVolPanRightBG_, "micVolPanRightBG_");
    bindSlider(create(micVolumeSliderB_, "micVolumeSliderB_"), param::micVolumeB, 0.5);
    bindSlider(create(micPanningSliderB_, "micPanningSliderB_"), param::micPanningB, 0.5);
    // The panel's visibility is a processor setting, not a parameter, so it is read directly.
    cabContainer_->setVisible(audioProcessor_.isCabinetPanelVisible());

    create(outputContainer_, "outputContainer_");
    create(aboutShowButton_, "aboutShowButton_").onClick = [this] { showAbout(); };
    auto& resample = create(autoIrResampleOnButton_, "autoIrResampleOnButton_");
    bindButton(resample, param::autoIrResampleOn);
    resample.setTooltip("IR Auto Resample");
    auto& irMenu = create(irMenu_, "irMenu_");
    irMenu.setWildcard("*.wav");
    // Text parameter 0 is the impulse-response path; the IrPath refresh in timerCallback rereads
    // the same text.
    irMenu.setCurrentFile(audioProcessor_.getTextParameter(0));
    irMenu.setJustificationType(juce::Justification::centred);
    irMenu.setFont(menuFont_);
    irMenu.onTextChange = [this] { loadPickedIr(); };
    create(irLoadButton_, "irLoadButton_").onClick = [this] { showIrBrowser(); };
    create(irUnloadButton_, "irUnloadButton_").onClick = [this] { unloadIr(); };
    create(irDecButton_, "irDecButton_").onClick = [this] { loadPreviousIr(); };
    create(irIncButton_, "irIncButton_").onClick = [this] { loadNextIr(); };
    bindButton(create(filterOnSwitch_, "filterOnSwitch_"), param::outputFilterOn);
    auto& hp = create(hpKnob_, "hpKnob_");
    bindSlider(hp, param::outputHighpass, 0.0);
    // The value pop-up is enabled, also appears on hover, is drawn on the editor, and stays for
    // kValuePopupHoverMs after the pointer stops.
    hp.setPopupDisplayEnabled(true, true, this, kValuePopupHoverMs);
    auto& lp = create(lpKnob_, "lpKnob_");
    bindSlider(lp, param::outputLowpass, 1.0);
    lp.setPopupDisplayEnabled(true, true, this, kValuePopupHoverMs);
    bindButton(create(limiterOnButton_, "limiterOnButton_"), param::limiterOn);
    create(outputClipLed_, "outputClipLed_");
    bindSlider(create(outputVolumeKnob_, "outputVolumeKnob_"), param::outputVolume, 0.5);

    // The pads: flags first, then the values without notification, the picture, the move handler.
    auto& padA = create(micAxisDistancePadA_, "micAxisDistancePadA_");
    // The invert flags are set before the values, so the first setX and setY already map in the
    // right direction; pad B is mirrored on X against pad A.
    padA.invertX_ = false;
    padA.invertY_ = true;
    padA.setX(parameterValue(param::micAxisA), juce::dontSendNotification);
    padA.setY(parameterValue(param::micDistanceA), juce::dontSendNotification);
    // The pad's bounds, picture and thumb come from the current microphone type and angle before
    // its move handler exists. Together with dontSendNotification, this means building the pads
    // writes no parameter.
    updateMicPadImage(micTypeMenuA_->getSelectedId(), micAngledOnButtonA_->getToggleState(), true);
    padA.onValueChange = [this] { micPadAMoved(); };
    auto& padB = create(micAxisDistancePadB_, "micAxisDistancePadB_");
    padB.invertX_ = true;
    padB.invertY_ = true;
    padB.setX(parameterValue(param::micAxisB), juce::dontSendNotification);
    padB.setY(parameterValue(param::micDistanceB), juce::dontSendNotification);
    updateMicPadImage(micTypeMenuB_->getSelectedId(), micAngledOnButtonB_->getToggleState(), false);
    padB.onValueChange = [this] { micPadBMoved(); };

    // The bottom bar lies over the pads' lower edge.
    outputContainer_->toFront(false);
    // The cabinet strips' menus and pads as the processor's cabinet slots stand now.
    updateCabinetControls();

    // The panels (save browser, overwrite question, impulse-response browser, messages, about), hidden
    // until a command opens one.
    auto& processor = audioProcessor_;
    // The panels get the processor and the menu they update; they borrow presetMenu_ and irMenu_
    // as raw pointers, which is why the destructor deletes them before the menus.
    create(savePresetBrowser_, "savePresetBrowser_", "savePresetBrowser_", "Save",
           folders_.presetsFolder().getFullPathName(), "*.vtsp", 5, 1, 5, 3, 8, &processor,
           presetMenu_.get());
    create(overwritePresetComponent_, "overwritePresetComponent_", "overwritePresetComponent_", &processor,
           presetMenu_.get());
    create(irBrowser_, "irBrowser_", "irBrowser_", "Load IR", folders_.documents.getFullPathName(), "*.wav",
           1, 2, 6, 3, 8, &processor, irMenu_.get());
    create(alert_, "alert_", "alert_", 1, 1, 3);
    create(aboutContainer_, "aboutContainer_", "aboutContainer_");
    savePresetBrowser_->setParentModal(false);
    overwritePresetComponent_->setParentModal(false);
    irBrowser_->setParentModal(false);
    alert_->setParentModal(false);

    // The first tick shows everything; the impulse-response path is already shown.
    skipIrPathRefresh_ = false;
    // Every flag except IrPath is raised. The sub-flags are only taken inside the AllControls
    // branch, so all of them are served together on the first tick.
    for (auto flag : {Refresh::PresetName, Refresh::AllControls, Refresh::ChannelButton, Refresh::CabinetA,
                      Refresh::CabinetB, Refresh::CabinetLayout, Refresh::MicrophoneA, Refresh::MicrophoneB})
        audioProcessor_.requestRefresh(flag);
    // The preset-name retry starts at once, in case the host restores its state after the editor
    // opens.
    presetNameRetry_ = true;
    presetNameRetryCount_ = 0;

    // With no parent the tooltip window sits on the desktop. It gets this window's look and feel,
    // and the destructor deletes it before clearing that look and feel.
    tooltipWindow_ = std::make_unique<juce::TooltipWindow>(nullptr);
    tooltipWindow_->setLookAndFeel(&lookAndFeel_);

    // Sizing last: resized() places children that must all exist by now. The timer drives every
    // refresh from the processor.
    setSize(backgroundImage_.isValid() ? backgroundImage_.getWidth() : 650,
            backgroundImage_.isValid() ? backgroundImage_.getHeight() : 650);
    // The timer starts only now, because timerCallback dereferences every control and pad without
    // a check.
    startTimer(kTimerMs);

    // Presets and this editor's settings live under the documents folder: when nothing can be kept
    // there, the user hears why rather than finding them missing.
    if (const auto why = gt::settings::whyDocumentsUnusable(folders_); why.isNotEmpty())
    {
        showMessage(why, 1);
        // Newlines become spaces, so the reason takes a single line of the error stream.
        std::fprintf(stderr, "GlimmerhausenTessaryn: %s\n", why.replace("\n", " ").toRawUTF8());
    }
}

GlimmerhausenTessarynAudioProcessorEditor::~GlimmerhausenTessarynAudioProcessorEditor()
{
    stopTimer(); // first: no tick may run on half-deleted children
    releaseDesktopOpeners();
    // The tooltip window uses lookAndFeel_, so it goes before setLookAndFeel(nullptr) at the end.
    tooltipWindow_.reset();
    // A menu still open (the host closed the window under it) draws with this editor's look and feel
    // and would outlive it; its callback is already guarded.
    juce::PopupMenu::dismissAllActiveMenus();

    // Children and panels, the panels (which borrow the menus) first, then the rows in reverse
    // (a deleted component leaves its parent by itself).
    components_.clear();
    placed_.clear();
    bindings_.clear();
    // The panels go first because they hold raw pointers to presetMenu_ and irMenu_.
    aboutContainer_.reset();
    alert_.reset();
    irBrowser_.reset();
    overwritePresetComponent_.reset();
    savePresetBrowser_.reset();
    // The rest go in reverse creation order, so each child is deleted while its container still
    // exists, for example the cabinet controls before cabContainer_.
    micAxisDistancePadB_.reset();
    micAxisDistancePadA_.reset();
    outputClipLed_.reset();
    outputVolumeKnob_.reset();
    limiterOnButton_.reset();
    lpKnob_.reset();
    hpKnob_.reset();
    filterOnSwitch_.reset();
    irIncButton_.reset();
    irDecButton_.reset();
    irUnloadButton_.reset();
    irLoadButton_.reset();
    irMenu_.reset();
    autoIrResampleOnButton_.reset();
    aboutShowButton_.reset();
    outputContainer_.reset();
    micPanningSliderB_.reset();
    micVolumeSliderB_.reset();
    micVolPanRightBG_.reset();
    micPanningSliderA_.reset();
    micVolumeSliderA_.reset();
    micVolPanLeftBG_.reset();
    micMixSliderAB_.reset();
    cabMicMonoSliderBG_.reset();
    micAngledOnButtonB_.reset();
    micMenuIncB_.reset();
    micMenuDecB_.reset();
    micTypeMenuB_.reset();
    micTypeRightBG_.reset();
    micPhaseOnButtonB_.reset();
    cabMenuIncB_.reset();
    cabMenuDecB_.reset();
    cabMenuB_.reset();
    cabTypeRightBG_.reset();
    cabOnButtonB_.reset();
    micAngledOnButtonA_.reset();
    micMenuIncA_.reset();
    micMenuDecA_.reset();
    micTypeMenuA_.reset();
    micTypeLeftBG_.reset();
    micPhaseOnButtonA_.reset();
    cabMenuIncA_.reset();
    cabMenuDecA_.reset();
    cabTypeMenuA_.reset();
    cabTypeLeftBG_.reset();
    cabOnButtonA_.reset();
    stereoCabIrOnSwitch_.reset();
    cabLabelImage_.reset();
    cabContainer_.reset();
    ampMasterKnob_.reset();
    ampSagKnob_.reset();
    ampBiasKnob_.reset();
    ampPresenceKnob_.reset();
    ampHighKnob_.reset();
    ampMidKnob_.reset();
    ampLowKnob_.reset();
    ampGainKnob_.reset();
    ampChannelSwitch_.reset();
    ampTypeSwitch_.reset();
    ampOnSwitch_.reset();
    presetCopyButton_.reset();
    presetABButton_.reset();
    presetIncButton_.reset();
    presetDecButton_.reset();
    presetMenu_.reset();
    onBypassButton_.reset();
    oversamplingMenu_.reset();
    cabsetButton_.reset();
    gateDecKnob_.reset();
    gateAttKnob_.reset();
    gateThrKnob_.reset();
    gateOnSwitch_.reset();
    fileButton_.reset();
    inputMeter_.reset();
    inputVolumeKnob_.reset();
    inputChannelMenu_.reset();
    inputContainer_.reset();

    // The settings file (a failed write leaves the old file; nothing to report).
    gt::settings::writeSettings(folders_.settingsFile(), factoryPresetsCopied_);

    // Nothing may still use lookAndFeel_ when the members go.
    setLookAndFeel(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Creation and binding.

template <typename T, typename... Args>
T& GlimmerhausenTessarynAudioProcessorEditor::create(std::unique_ptr<T>& slot, std::string_view member,
                                                     Args&&... args)
{
    // The layout row supplies the component's name, parent, picture, frame count and bounds; every
    // member passed to create needs one.
    const auto* row = gt::layout::row(member);
    jassert(row != nullptr);
    // Explicit constructor arguments win. Otherwise a type constructible from a String receives
    // the row's name, and any other type is default-constructed.
    if constexpr (sizeof...(Args) > 0)
        slot = std::make_unique<T>(std::forward<Args>(args)...);
    else if constexpr (std::is_constructible_v<T, const juce::String&>)
        slot = std::make_unique<T>(text(row->name));
    else
        slot = std::make_unique<T>();
    slot->setName(text(row->name));
    // The map is keyed by the member name, so a later row naming this one as parent finds it, and
    // findControl can look it up by name.
    components_[row->member] = slot.get();
    // resized() walks this list to put fixed rows back in place.
    placed_.emplace_back(row, slot.get());
    setPicture(*slot, *row);
    addToParent(*slot, *row);
    // Rows without fixed bounds keep whatever bounds other code gives them; resized() skips them
    // too.
    if (row->fixedBounds)
        slot->setBounds(toRectangle(row->bounds));
    return *slot;
}

void GlimmerhausenTessarynAudioProcessorEditor::addToParent(juce::Component& c,
                                                            const gt::layout::ControlRow& row)
{
    juce::Component* parent = this;
    // A parent missing from the map only trips the debug assertion; in a release build the control
    // falls back to the editor as its parent.
    if (row.parent != gt::layout::kEditor)
    {
        const auto it = components_.find(row.parent);
        jassert(it != components_.end());
        if (it != components_.end())
            parent = it->second;
    }
    // A row added hidden stays invisible until some command shows it.
    if (row.addedHidden)
        parent->addChildComponent(c);
    else
        parent->addAndMakeVisible(c);
}

void GlimmerhausenTessarynAudioProcessorEditor::setPicture(juce::Component& c,
                                                           const gt::layout::ControlRow& row)
{
    // A row with no picture leaves the component's own drawing untouched.
    if (row.picture.empty())
        return;
    const auto image = gt::pictures::get(row.picture);
    // The first matching type wins, so the order matters if one listed class derives from another;
    // any other component type ignores the picture.
    if (auto* i = dynamic_cast<juce::ImageComponent*>(&c))
        i->setImage(image);
    else if (auto* k = dynamic_cast<gt::VelmorKnob*>(&c))
        k->setImage(image, row.frames);
    else if (auto* l = dynamic_cast<gt::VelmorVerticalSwitchJ5*>(&c))
        l->setImage(image, row.frames);
    else if (auto* s = dynamic_cast<gt::VelmorHorizontalSlider*>(&c))
        s->setImage(image);
    else if (auto* m = dynamic_cast<gt::VelmorImage*>(&c))
        m->setImage(image, row.frames);
    else if (auto* b = dynamic_cast<gt::Velmor2StateButton*>(&c))
        b->setImage(image);
    else if (auto* kb = dynamic_cast<gt::Velmor2StateKickButton*>(&c))
        kb->setImage(image);
}

// The binding is recorded before refreshControl, which finds the control only through bindings_,
// so the button starts in the parameter's state.
void GlimmerhausenTessarynAudioProcessorEditor::bindButton(gt::Velmor2StateButton& b, int parameter)
{
    b.setClickingTogglesState(true);
    bindings_.push_back({&b, parameter, BindingKind::button});
    refreshControl(&b);
    b.onClick = [this, &b, parameter]
    {
        // When the parameter is not a boolean one, a click still flips the button but writes
        // nothing.
        if (auto* p = dynamic_cast<juce::AudioParameterBool*>(audioProcessor_.getParameterObject(parameter)))
        {
            p->beginChangeGesture();
            *p = b.getToggleState();
            p->endChangeGesture();
        }
    };
}

void GlimmerhausenTessarynAudioProcessorEditor::bindSlider(juce::Slider& s, int parameter,
                                                           double doubleClickValue)
{
    // The binding must be recorded before the refresh below can find it.
    bindings_.push_back({&s, parameter, BindingKind::slider});
    refreshControl(&s);
    s.setDoubleClickReturnValue(true, doubleClickValue);
    // Without a float parameter the slider keeps its refreshed value and binding but has no
    // handlers, so moving it writes nothing.
    auto* p = dynamic_cast<juce::AudioParameterFloat*>(audioProcessor_.getParameterObject(parameter));
    jassert(p != nullptr);
    if (p == nullptr)
        return;
    // Gestures bracket drags only; a value change outside a drag, such as the double-click return,
    // is written without a surrounding gesture.
    s.onDragStart = [p] { p->beginChangeGesture(); };
    s.onDragEnd = [p] { p->endChangeGesture(); };
    s.onValueChange = [p, &s] { *p = static_cast<float>(s.getValue()); };
}

void GlimmerhausenTessarynAudioProcessorEditor::bindLever(gt::VelmorVerticalSwitchJ5& s, int parameter)
{
    bindings_.push_back({&s, parameter, BindingKind::lever});
    refreshControl(&s);
    auto* p = dynamic_cast<juce::AudioParameterChoice*>(audioProcessor_.getParameterObject(parameter));
    jassert(p != nullptr);
    if (p == nullptr)
        return;
    s.onDragStart = [p] { p->beginChangeGesture(); };
    s.onDragEnd = [p] { p->endChangeGesture(); };
    // The lever's position is written as the choice index.
    s.onValueChange = [p, &s] { *p = s.getPosition(); };
}

void GlimmerhausenTessarynAudioProcessorEditor::createSteppedMenu(
    std::unique_ptr<gt::VelmorComboBox>& menu, std::string_view menuMember,
    std::unique_ptr<gt::Velmor2StateKickButton>& previous, std::string_view previousMember,
    std::unique_ptr<gt::Velmor2StateKickButton>& next, std::string_view nextMember, int parameter)
{
    // Stepped menus are always made non-editable.
    bindCombo(create(menu, menuMember), parameter, false);
    // The lambdas capture the member's unique_ptr by reference and dereference it at click time.
    create(previous, previousMember).onClick = [this, &menu, parameter]
    { stepComboBox(*menu, Step::previous, parameter); };
    create(next, nextMember).onClick = [this, &menu, parameter]
    { stepComboBox(*menu, Step::next, parameter); };
}

void GlimmerhausenTessarynAudioProcessorEditor::bindCombo(gt::VelmorComboBox& c, int parameter, bool editable)
{
    // Choice index i becomes item id i + 1, because a combo box treats id 0 as nothing selected;
    // the third choice, index 2, gets id 3.
    auto* p = dynamic_cast<juce::AudioParameterChoice*>(audioProcessor_.getParameterObject(parameter));
    jassert(p != nullptr);
    if (p != nullptr)
        for (int i = 0; i < p->choices.size(); ++i)
            c.addItem(p->choices[i], i + 1);
    c.setJustificationType(juce::Justification::centred);
    // An empty text means an out-of-range index shows a blank box.
    c.setTextWhenNothingSelected({});
    // False forces the box to be non-editable; true keeps the box's existing setting.
    if (!editable)
        c.setEditableText(false);
    bindings_.push_back({&c, parameter, BindingKind::combo});
    refreshControl(&c);
    c.onChange = [p, &c]
    {
        // The index is -1 when nothing is selected, so text that matches no item writes nothing.
        const int index = c.getSelectedItemIndex();
        if (p == nullptr || index < 0)
            return;
        p->beginChangeGesture();
        *p = index;
        p->endChangeGesture();
    };
}

float GlimmerhausenTessarynAudioProcessorEditor::parameterValue(int index) const
{
    const auto* p = audioProcessor_.getParameterObject(index);
    // This is the parameter's normalised value; an index with no parameter reads as 0.
    return p != nullptr ? p->getValue() : 0.0f;
}

int GlimmerhausenTessarynAudioProcessorEditor::choiceIndex(int index) const
{
    if (auto* c = dynamic_cast<juce::AudioParameterChoice*>(audioProcessor_.getParameterObject(index)))
        return c->getIndex();
    // -1 when the index is missing or not a choice parameter.
    return -1;
}

// Sets one bound control from its parameter, never notifying anyone.
void GlimmerhausenTessarynAudioProcessorEditor::refreshControl(juce::Component* c)
{
    // This is a linear search, and only the first binding found for the control is applied; a
    // control with no binding is left alone.
    for (const auto& b : bindings_)
    {
        if (b.component != c)
            continue;
        switch (b.kind)
        {
        case BindingKind::button:
            // A boolean reads as on from a normalised 0.5 upward.
            static_cast<juce::Button*>(c)->setToggleState(parameterValue(b.parameter) >= 0.5f,
                                                          juce::dontSendNotification);
            break;
        case BindingKind::slider:
            static_cast<juce::Slider*>(c)->setValue(parameterValue(b.parameter), juce::dontSendNotification);
            break;
        case BindingKind::lever:
            static_cast<gt::VelmorVerticalSwitchJ5*>(c)->setPosition(choiceIndex(b.parameter),
                                                                     juce::dontSendNotification);
            break;
        case BindingKind::combo:
        {
            auto* box = static_cast<juce::ComboBox*>(c);
            const int index = choiceIndex(b.parameter);
            // Out-of-range indices, including -1, select id 0, which blanks the box. For example,
            // index 5 with 5 items gives 0, while index 4 gives id 5.
            box->setSelectedId(index >= 0 && index < box->getNumItems() ? index + 1 : 0,
                               juce::dontSendNotification);
            break;
        }
        }
        // The first matching binding is the only one applied.
        return;
    }
}

void GlimmerhausenTessarynAudioProcessorEditor::refreshControls(
    std::initializer_list<juce::Component*> controls)
{
    for (auto* c : controls)
        refreshControl(c);
}

void GlimmerhausenTessarynAudioProcessorEditor::refreshPads()
{
    // Values are set without notification, so the pads' move handlers do not write them back.
    micAxisDistancePadA_->setX(parameterValue(param::micAxisA), juce::dontSendNotification);
    micAxisDistancePadA_->setY(parameterValue(param::micDistanceA), juce::dontSendNotification);
    micAxisDistancePadB_->setX(parameterValue(param::micAxisB), juce::dontSendNotification);
    micAxisDistancePadB_->setY(parameterValue(param::micDistanceB), juce::dontSendNotification);
}

juce::Component* GlimmerhausenTessarynAudioProcessorEditor::findControl(std::string_view member) const
{
    const auto it = components_.find(member);
    // Null when no control was created under that name.
    return it != components_.end() ? it->second : nullptr;
}

bool GlimmerhausenTessarynAudioProcessorEditor::isChannelB() const
{
    // Any active channel other than 1 counts as A.
    return audioProcessor_.getActiveChannel() == 1;
}

void GlimmerhausenTessarynAudioProcessorEditor::setCopyButtonPicture(bool bToA)
{
    // The flag records which picture is shown.
    copyButtonBToA_ = bToA;
    presetCopyButton_->setImage(gt::pictures::get(bToA ? "button_copy_b_to_a" : "button_copy_a_to_b"));
    presetCopyButton_->repaint();
}

// ---------------------------------------------------------------------------------------------
// Layout, painting, the timer.

void GlimmerhausenTessarynAudioProcessorEditor::paint(juce::Graphics& g)
{
    // Black shows where the background picture is missing or smaller than the window.
    g.fillAll(juce::Colour(0xff000000));
    if (backgroundImage_.isValid())
        g.drawImageAt(backgroundImage_, 0, 0);
}

void GlimmerhausenTessarynAudioProcessorEditor::resized()
{
    // Only fixed rows are reset; the pads keep the bounds updateMicPadImage gave them.
    for (const auto& [row, component] : placed_)
        if (row->fixedBounds)
            component->setBounds(toRectangle(row->bounds));
    // The divisor is applied again on every resize.
    ampTypeSwitch_->setDragDivisor(kLeverDragDivisor);
    ampChannelSwitch_->setDragDivisor(kLeverDragDivisor);
}

void GlimmerhausenTessarynAudioProcessorEditor::applyPresetName()
{
    presetMenu_->setCurrentRelativePath(audioProcessor_.getCurrentPresetPath());
    // The modified mark is worked out against the processor's current settings after the new path
    // is set.
    presetMenu_->checkModified(&audioProcessor_);
}

void GlimmerhausenTessarynAudioProcessorEditor::timerCallback()
{
    auto& p = audioProcessor_;
    checkDesktopOpeners();
    // Once the window is on screen (an editor made and dropped unseen decodes nothing).
    if (picturePreparation_ == nullptr && isShowing())
        preparePadPicturesAhead();
    // The meter and LED update on every tick, whether or not a flag is raised.
    inputMeter_->setProportion(p.inputLevel());
    outputClipLed_->setProportion(p.clipIndicator());

    // Flags are taken with an exchange, so one raised on another thread while this pass runs is
    // served by the next tick instead of being cleared unseen.
    if (p.takeRefresh(Refresh::AllControls))
    {
        refreshControls({inputChannelMenu_.get(), inputVolumeKnob_.get(), gateOnSwitch_.get(),
                         gateThrKnob_.get(), gateAttKnob_.get(), gateDecKnob_.get()});
        cabsetButton_->setToggleState(p.isCabinetPanelVisible(), juce::dontSendNotification);
        refreshControls({oversamplingMenu_.get(), onBypassButton_.get(), ampOnSwitch_.get(),
                         ampTypeSwitch_.get(), ampChannelSwitch_.get(), ampGainKnob_.get(), ampLowKnob_.get(),
                         ampMidKnob_.get(), ampHighKnob_.get(), ampPresenceKnob_.get(), ampBiasKnob_.get(),
                         ampSagKnob_.get(), ampMasterKnob_.get(), stereoCabIrOnSwitch_.get()});
        if (p.takeRefresh(Refresh::CabinetLayout))
            updateCabinetLayout(parameterValue(param::stereoCabIrOn) >= 0.5f);
        refreshControls({cabOnButtonA_.get(), cabTypeMenuA_.get()});
        if (p.takeRefresh(Refresh::CabinetA))
            setMicPadAVisible(parameterValue(param::cabOnA) >= 0.5f);
        refreshControls({cabOnButtonB_.get(), cabMenuB_.get()});
        if (p.takeRefresh(Refresh::CabinetB))
            setMicPadBVisible(parameterValue(param::cabOnB) >= 0.5f);
        refreshControls({micTypeMenuA_.get(), micAngledOnButtonA_.get()});
        // The menu and angle button were refreshed just above, so the pad picture matches their
        // new state.
        if (p.takeRefresh(Refresh::MicrophoneA))
            updateMicPadImage(micTypeMenuA_->getSelectedId(), micAngledOnButtonA_->getToggleState(), true);
        refreshControls({micTypeMenuB_.get(), micAngledOnButtonB_.get()});
        if (p.takeRefresh(Refresh::MicrophoneB))
            updateMicPadImage(micTypeMenuB_->getSelectedId(), micAngledOnButtonB_->getToggleState(), false);
        refreshControls({micPhaseOnButtonA_.get(), micPhaseOnButtonB_.get(), micMixSliderAB_.get(),
                         micVolumeSliderA_.get(), micPanningSliderA_.get(), micVolumeSliderB_.get(),
                         micPanningSliderB_.get()});
        refreshPads();
        refreshControls({filterOnSwitch_.get(), hpKnob_.get(), lpKnob_.get(), limiterOnButton_.get(),
                         outputVolumeKnob_.get()});
        if (p.takeRefresh(Refresh::ChannelButton))
        {
            presetABButton_->setToggleState(isChannelB(), juce::dontSendNotification);
            // The copy picture follows the channel button it now sits beside.
            setCopyButtonPicture(presetABButton_->getToggleState());
        }
        refreshControl(autoIrResampleOnButton_.get());
        if (p.takeRefresh(Refresh::IrPath))
        {
            // When skipIrPathRefresh_ is set, one IrPath refresh leaves the menu as it stands. The
            // flag is cleared either way, so only that one refresh is skipped.
            if (!skipIrPathRefresh_)
                irMenu_->setCurrentFile(p.getTextParameter(0));
            skipIrPathRefresh_ = false;
        }
        if (p.takeRefresh(Refresh::PresetName))
        {
            applyPresetName();
            presetNameRetry_ = true;
            presetNameRetryCount_ = 0;
        }
        else
        {
            // When the controls changed without a new preset name, the shown preset is marked as
            // modified.
            presetMenu_->markModified();
        }
        cabContainer_->setVisible(p.isCabinetPanelVisible());
    }
    // The load state is checked on every tick, not only after a refresh.
    showIrLoadState();

    // Hosts may restore the state (and so the preset path) a little after opening the editor: the name
    // is applied again on the following ticks.
    if (presetNameRetry_)
    {
        // Counting 0, 1, 2 applies the name three times; the tick that finds 3 stops the retry
        // without applying.
        if (presetNameRetryCount_ >= kPresetNameRetries)
        {
            presetNameRetry_ = false;
        }
        else
        {
            applyPresetName();
            ++presetNameRetryCount_;
        }
    }
    // Another instance may save over the preset shown: its "*" then says whether this one's settings
    // still match the file.
    presetMenu_->checkFileChanged(&audioProcessor_);
}

// ---------------------------------------------------------------------------------------------
// Cabinet panel and pads.

void GlimmerhausenTessarynAudioProcessorEditor::updateCabinetControls()
{
    // Reads the parameters directly rather than through refresh flags; construct() uses it to set
    // the initial state.
    setMicPadAVisible(parameterValue(param::cabOnA) >= 0.5f);
    setMicPadBVisible(parameterValue(param::cabOnB) >= 0.5f);
    updateCabinetLayout(parameterValue(param::stereoCabIrOn) >= 0.5f);
}

void GlimmerhausenTessarynAudioProcessorEditor::updateCabinetLayout(bool stereo)
{
    // A mono cabinet shows the single mix background, while a stereo one shows the two volume and
    // pan backgrounds.
    cabMicMonoSliderBG_->setVisible(!stereo);
    micVolPanLeftBG_->setVisible(stereo);
    micVolPanRightBG_->setVisible(stereo);
}

void GlimmerhausenTessarynAudioProcessorEditor::preparePadPicturesAhead()
{
    // For each side this looks up the picture of the opposite angle state (the negated toggle) and
    // hands it to the background thread to decode.
    std::array<std::string_view, 2> ids;
    for (const bool sideA : {true, false})
    {
        const auto& angleButton = sideA ? *micAngledOnButtonA_ : *micAngledOnButtonB_;
        const auto& typeMenu = sideA ? *micTypeMenuA_ : *micTypeMenuB_;
        ids[sideA ? 0 : 1] =
            gt::pictures::padId(typeMenu.getSelectedId(), !angleButton.getToggleState(), sideA);
    }
    if (picturePreparation_ == nullptr)
        picturePreparation_ = std::make_unique<juce::ThreadPool>(1);
    // If the editor is deleted first, the safe pointer turns null and the decoded pictures are
    // dropped.
    const juce::Component::SafePointer<GlimmerhausenTessarynAudioProcessorEditor> self(this);
    // The ids name the embedded pack, which lives as long as the program.
    picturePreparation_->addJob(
        [self, ids]
        {
            std::array<juce::Image, 2> decoded;
            for (std::size_t i = 0; i < ids.size(); ++i)
                if (!ids[i].empty())
                    decoded[i] = gt::pictures::get(ids[i]);
            // The result is stored on the message thread, never from the pool thread.
            juce::MessageManager::callAsync(
                [self, decoded]
                {
                    if (auto* editor = self.getComponent())
                        editor->padPicturesAhead_ = decoded;
                });
        });
}

void GlimmerhausenTessarynAudioProcessorEditor::updateMicPadImage(int microphoneItemId, bool angled,
                                                                  bool sideA)
{
    const auto* geometry = gt::layout::padGeometry(microphoneItemId, angled, sideA);
    // A microphone and angle pair with no geometry leaves the pad unchanged.
    if (geometry == nullptr)
        return;
    auto& pad = sideA ? *micAxisDistancePadA_ : *micAxisDistancePadB_;
    pad.setBounds(toRectangle(geometry->bounds));
    pad.setImage(gt::pictures::get(gt::pictures::padId(microphoneItemId, angled, sideA)),
                 gt::layout::kPadFrames);
    pad.setThumbSize(geometry->thumbW, geometry->thumbH);
    pad.setMovementArea(geometry->travel.x, geometry->travel.y, geometry->travel.w, geometry->travel.h);
    // The drawing area is given in editor coordinates and moved into the pad's own: with the pad
    // at (100, 50), a point at (120, 60) becomes (20, 10).
    pad.setDrawingArea(
        toRectangle(gt::layout::kPadDrawingArea).translated(-geometry->bounds.x, -geometry->bounds.y));
    // The movement area and thumb size just changed, so the thumb is placed again from the pad's
    // current values.
    pad.updateThumbPosition();
    pad.repaint();
}

// A cabinet slot switched off hides its pad and dims its half of the panel (menus, arrows, phase and
// angle buttons), so its state reads at a glance; its on button stays bright to switch it back.
void GlimmerhausenTessarynAudioProcessorEditor::setMicPadAVisible(bool visible)
{
    // The pad is hidden and these five components are dimmed; an alpha of 1 restores them.
    micAxisDistancePadA_->setVisible(visible);
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             cabTypeLeftBG_.get(), micTypeLeftBG_.get(), micVolPanLeftBG_.get(), micPhaseOnButtonA_.get(),
             micAngledOnButtonA_.get()})
        c->setAlpha(visible ? 1.0f : kDimmedSlotAlpha);
}

void GlimmerhausenTessarynAudioProcessorEditor::setMicPadBVisible(bool visible)
{
    // Same as side A, using the right-hand backgrounds and the B buttons.
    micAxisDistancePadB_->setVisible(visible);
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             cabTypeRightBG_.get(), micTypeRightBG_.get(), micVolPanRightBG_.get(), micPhaseOnButtonB_.get(),
             micAngledOnButtonB_.get()})
        c->setAlpha(visible ? 1.0f : kDimmedSlotAlpha);
}

void GlimmerhausenTessarynAudioProcessorEditor::copyFactoryPresets()
{
    // The helper returns the flag's new value, which the destructor later writes to the settings
    // file.
    factoryPresetsCopied_ = gt::settings::copyFactoryPresets(folders_, factoryPresetsCopied_);
}

void GlimmerhausenTessarynAudioProcessorEditor::createPresetFolder()
{
    // The folder locations come from the same Folders set used for presets and settings.
    gt::settings::createPresetFolder(folders_);
}
