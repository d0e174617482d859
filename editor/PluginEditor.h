#pragma once
// The plug-in's and the standalone program's window: 650 x 650 pixels of picture controls over one
// background, every parameter bound to a control, and the panels the commands open. The processor
// never calls the editor: it raises refresh flags and writes meters, and the editor's 50 ms timer pulls
// its state into the controls without notification. Message thread only.
#include "editor/controls/ImageControls.h"
#include "editor/settings/PluginSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

class GlimmerhausenTessarynAudioProcessor;
class VelmorMicSliderJ5;
class VelmorPresetMenu;
class VelmorIrMenu;
enum class IrLoadStatus : int; // modules/NewAmpIRLoader.h
namespace gt
{
class VelmorPresetBrowser;
class VelmorOverwriteComponent;
class VelmorIrBrowser;
class VelmorAlertComponent;
class VelmorSplashScreen;
} // namespace gt

namespace gt::layout
{
struct ControlRow;
}

class GlimmerhausenTessarynAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::Timer
{
  public:
    // The folders of the user's documents and of the shared application data (settings file, factory
    // presets, presets folder, manual); the one-argument form takes JUCE's special folders.
    explicit GlimmerhausenTessarynAudioProcessorEditor(GlimmerhausenTessarynAudioProcessor& p);
    GlimmerhausenTessarynAudioProcessorEditor(GlimmerhausenTessarynAudioProcessor& p,
                                              gt::settings::Folders folders);
    ~GlimmerhausenTessarynAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    void updateCabinetControls();
    void updateCabinetLayout(bool stereo);
    // Bounds, picture, thumb and travel of one pad for a microphone item id 1..7; other ids change
    // nothing.
    void updateMicPadImage(int microphoneItemId, bool angled, bool sideA);
    void copyFactoryPresets();
    void createPresetFolder();
    // The pad shown or hidden with its slot; a slot that is off also dims its strip.
    static constexpr float kDimmedSlotAlpha = 0.4f;
    void setMicPadAVisible(bool visible);
    void setMicPadBVisible(bool visible);
    void showIrBrowser();

    // Commands (EditorCommands.cpp).
    void showOptionMenu();
    void handleOptionMenuResult(int itemId);
    void loadPickedPreset();
    void loadNextPreset();
    void loadPreviousPreset();
    void switchChannel();
    void copyChannelToOther();
    void loadPickedIr();
    void loadNextIr();
    void loadPreviousIr();
    void unloadIr();
    void micPadAMoved();
    void micPadBMoved();
    void micAngledAClicked();
    void micAngledBClicked();
    void toggleCabinetPanel();
    void showAbout();
    enum class Step
    {
        previous,
        next
    };
    void stepComboBox(juce::ComboBox& box, Step direction, int parameterIndex);

    // The option menu as shown (item ids 1..6); the handler opens it asynchronously.
    juce::PopupMenu createOptionMenu();
    // Starts the desktop's opener (program, looked up on PATH) on a file, folder or web address,
    // without a shell. Returns its process id, or 0 when it could not be started.
    static int startDesktopOpener(const juce::String& pathOrUrl, const juce::String& program);
    // The opener the option menu's folder, manual and website items use; tests put a stand-in here.
    void setDesktopOpener(const juce::String& program) { desktopOpener_ = program; }

    // Read access for tests.
    const gt::settings::Folders& getFolders() const noexcept { return folders_; }
    bool getFactoryPresetsCopied() const noexcept { return factoryPresetsCopied_; }
    bool isPresetNameRetryActive() const noexcept { return presetNameRetry_; }
    int getPresetNameRetryCount() const noexcept { return presetNameRetryCount_; }
    bool getSkipIrPathRefresh() const noexcept { return skipIrPathRefresh_; }
    juce::Component* findControl(std::string_view member) const;
    int getNumBoundControls() const noexcept { return static_cast<int>(bindings_.size()); }
    // Where the copy button's picture comes from: true when it shows the B-to-A picture.
    bool isCopyButtonBToA() const noexcept { return copyButtonBToA_; }
    int getNumPendingOpeners() const noexcept { return static_cast<int>(pendingOpeners_.size()); }

  private:
    enum class BindingKind
    {
        button,
        slider,
        lever,
        combo
    };
    struct Binding
    {
        juce::Component* component;
        int parameter;
        BindingKind kind;
    };

    void construct();
    template <typename T, typename... Args>
    T& create(std::unique_ptr<T>& slot, std::string_view member, Args&&... args);
    void addToParent(juce::Component& c, const gt::layout::ControlRow& row);
    void setPicture(juce::Component& c, const gt::layout::ControlRow& row);

    void bindButton(gt::Velmor2StateButton& b, int parameter);
    void bindSlider(juce::Slider& s, int parameter, double doubleClickValue);
    void bindLever(gt::VelmorVerticalSwitchJ5& s, int parameter);
    void bindCombo(gt::VelmorComboBox& c, int parameter, bool editable);
    // A menu on a choice parameter with its previous / next arrows, created in that order.
    void createSteppedMenu(std::unique_ptr<gt::VelmorComboBox>& menu, std::string_view menuMember,
                           std::unique_ptr<gt::Velmor2StateKickButton>& previous,
                           std::string_view previousMember, std::unique_ptr<gt::Velmor2StateKickButton>& next,
                           std::string_view nextMember, int parameter);
    void refreshControl(juce::Component* c);
    void refreshControls(std::initializer_list<juce::Component*> controls);
    void refreshPads();
    void applyPresetName();
    void setCopyButtonPicture(bool bToA);
    bool isChannelB() const;
    void raiseLoadFlags();
    void showMessage(const juce::String& text, int icon);
    // Why a response file cannot be taken (the message to show); empty when it can.
    juce::String irRefusal(const juce::String& path);
    void openWithDesktop(const juce::String& pathOrUrl, const juce::String& what);
    void checkDesktopOpeners();
    void releaseDesktopOpeners();
    bool acceptIrPath(const juce::String& path);
    void stepIr(Step direction);
    // Applies a preset file and records it as the one in use; false (nothing changed) when it was not
    // applied.
    bool applyPreset(const juce::String& path);
    void showPresetInUse();
    void stepPreset(Step direction);
    // The loader's outcome on screen: the name marked when the response is not in use, and a failed
    // load's message, once. A path the loader has not read (no audio device yet) or cannot hold is
    // checked here, so the mark and the message never wait for a device.
    void showIrLoadState();

    float parameterValue(int index) const;
    int choiceIndex(int index) const;

    gt::LookAndFeel_VelmorJ5 lookAndFeel_;
    GlimmerhausenTessarynAudioProcessor& audioProcessor_;
    gt::settings::Folders folders_;
    struct PendingOpener
    {
        int pid;
        juce::String what, target;
    };
    std::vector<PendingOpener> pendingOpeners_;
    juce::String desktopOpener_{"xdg-open"};
    bool factoryPresetsCopied_ = false;
    juce::Image backgroundImage_;
    bool presetNameRetry_ = false;
    int presetNameRetryCount_ = 0;
    juce::Font menuFont_;
    bool copyButtonBToA_ = false;

    std::unique_ptr<juce::ImageComponent> inputContainer_;
    std::unique_ptr<gt::VelmorComboBox> inputChannelMenu_;
    std::unique_ptr<gt::VelmorKnob> inputVolumeKnob_;
    std::unique_ptr<gt::VelmorImage> inputMeter_;
    std::unique_ptr<gt::Velmor2StateKickButton> fileButton_;
    std::unique_ptr<gt::Velmor2StateButton> gateOnSwitch_;
    std::unique_ptr<gt::VelmorKnob> gateThrKnob_;
    std::unique_ptr<gt::VelmorKnob> gateAttKnob_;
    std::unique_ptr<gt::VelmorKnob> gateDecKnob_;
    std::unique_ptr<gt::Velmor2StateButton> cabsetButton_;
    std::unique_ptr<gt::VelmorComboBox> oversamplingMenu_;
    std::unique_ptr<gt::Velmor2StateButton> onBypassButton_;
    std::unique_ptr<VelmorPresetMenu> presetMenu_;
    std::unique_ptr<gt::Velmor2StateKickButton> presetDecButton_;
    std::unique_ptr<gt::Velmor2StateKickButton> presetIncButton_;
    std::unique_ptr<gt::Velmor2StateButton> presetABButton_;
    std::unique_ptr<gt::Velmor2StateKickButton> presetCopyButton_;
    std::unique_ptr<gt::Velmor2StateButton> ampOnSwitch_;
    std::unique_ptr<gt::VelmorVerticalSwitchJ5> ampTypeSwitch_;
    std::unique_ptr<gt::VelmorVerticalSwitchJ5> ampChannelSwitch_;
    std::unique_ptr<gt::VelmorKnob10> ampGainKnob_;
    std::unique_ptr<gt::VelmorKnob10> ampLowKnob_;
    std::unique_ptr<gt::VelmorKnob10> ampMidKnob_;
    std::unique_ptr<gt::VelmorKnob10> ampHighKnob_;
    std::unique_ptr<gt::VelmorKnob10> ampPresenceKnob_;
    std::unique_ptr<gt::VelmorKnobPlusMin10> ampBiasKnob_;
    std::unique_ptr<gt::VelmorKnob10> ampSagKnob_;
    std::unique_ptr<gt::VelmorKnob10> ampMasterKnob_;
    std::unique_ptr<juce::ImageComponent> cabContainer_;
    std::unique_ptr<juce::ImageComponent> cabLabelImage_;
    std::unique_ptr<juce::ImageComponent> micTypeLeftBG_;
    std::unique_ptr<juce::ImageComponent> cabTypeLeftBG_;
    std::unique_ptr<juce::ImageComponent> micTypeRightBG_;
    std::unique_ptr<juce::ImageComponent> cabTypeRightBG_;
    std::unique_ptr<juce::ImageComponent> cabMicMonoSliderBG_;
    std::unique_ptr<juce::ImageComponent> micVolPanLeftBG_;
    std::unique_ptr<juce::ImageComponent> micVolPanRightBG_;
    std::unique_ptr<gt::Velmor2StateButton> stereoCabIrOnSwitch_;
    std::unique_ptr<gt::Velmor2StateButton> cabOnButtonA_;
    std::unique_ptr<gt::VelmorComboBox> cabTypeMenuA_;
    std::unique_ptr<gt::VelmorComboBox> micTypeMenuA_;
    std::unique_ptr<gt::Velmor2StateKickButton> micMenuDecA_;
    std::unique_ptr<gt::Velmor2StateKickButton> micMenuIncA_;
    std::unique_ptr<gt::Velmor2StateKickButton> cabMenuDecA_;
    std::unique_ptr<gt::Velmor2StateKickButton> cabMenuIncA_;
    std::unique_ptr<gt::Velmor2StateButton> micPhaseOnButtonA_;
    std::unique_ptr<gt::Velmor2StateButton> micAngledOnButtonA_;
    std::unique_ptr<VelmorMicSliderJ5> micAxisDistancePadA_;
    std::unique_ptr<gt::VelmorHorizontalSlider> micPanningSliderA_;
    std::unique_ptr<gt::VelmorHorizontalSlider> micVolumeSliderA_;
    std::unique_ptr<gt::Velmor2StateButton> cabOnButtonB_;
    std::unique_ptr<gt::VelmorComboBox> cabMenuB_;
    std::unique_ptr<gt::VelmorComboBox> micTypeMenuB_;
    std::unique_ptr<gt::Velmor2StateKickButton> micMenuDecB_;
    std::unique_ptr<gt::Velmor2StateKickButton> micMenuIncB_;
    std::unique_ptr<gt::Velmor2StateKickButton> cabMenuDecB_;
    std::unique_ptr<gt::Velmor2StateKickButton> cabMenuIncB_;
    std::unique_ptr<gt::Velmor2StateButton> micPhaseOnButtonB_;
    std::unique_ptr<gt::Velmor2StateButton> micAngledOnButtonB_;
    std::unique_ptr<VelmorMicSliderJ5> micAxisDistancePadB_;
    std::unique_ptr<gt::VelmorHorizontalSlider> micPanningSliderB_;
    std::unique_ptr<gt::VelmorHorizontalSlider> micVolumeSliderB_;
    std::unique_ptr<gt::VelmorHorizontalSlider> micMixSliderAB_;
    std::unique_ptr<juce::ImageComponent> outputContainer_;
    std::unique_ptr<gt::Velmor2StateKickButton> aboutShowButton_;
    std::unique_ptr<gt::VelmorSplashScreen> aboutContainer_;
    std::unique_ptr<gt::Velmor2StateButton> autoIrResampleOnButton_;
    std::unique_ptr<VelmorIrMenu> irMenu_;
    std::unique_ptr<gt::Velmor2StateKickButton> irLoadButton_;
    std::unique_ptr<gt::Velmor2StateKickButton> irUnloadButton_;
    std::unique_ptr<gt::Velmor2StateKickButton> irDecButton_;
    std::unique_ptr<gt::Velmor2StateKickButton> irIncButton_;
    std::unique_ptr<gt::Velmor2StateButton> filterOnSwitch_;
    std::unique_ptr<gt::VelmorOutputFilterHpKnob> hpKnob_;
    std::unique_ptr<gt::VelmorOutputFilterLpKnob> lpKnob_;
    std::unique_ptr<gt::Velmor2StateButton> limiterOnButton_;
    std::unique_ptr<gt::VelmorKnob> outputVolumeKnob_;
    std::unique_ptr<gt::VelmorImage> outputClipLed_;
    std::unique_ptr<gt::VelmorPresetBrowser> savePresetBrowser_;
    std::unique_ptr<gt::VelmorOverwriteComponent> overwritePresetComponent_;
    std::unique_ptr<gt::VelmorIrBrowser> irBrowser_;
    std::unique_ptr<gt::VelmorAlertComponent> alert_;

    bool skipIrPathRefresh_ = false;
    // The editor's own check of a path the loader has not read (showIrLoadState), and the last
    // failure the message panel told.
    juce::String checkedIrPath_;
    IrLoadStatus checkedIrStatus_{}; // noPath
    juce::String reportedIrPath_;
    juce::String reportedIrProblem_;

    // Not one of the window's children: a desktop-level tooltip window for the resample button.
    std::unique_ptr<juce::TooltipWindow> tooltipWindow_;
    // The microphone pictures a click on a pad's angle button shows next (each side's other angle),
    // decoded off the message thread once the editor is on screen and held here, so the picture cache
    // keeps them: decoded at the click, one took 200-370 ms. The thread is last, so it ends first.
    void preparePadPicturesAhead();
    std::array<juce::Image, 2> padPicturesAhead_;
    std::unique_ptr<juce::ThreadPool> picturePreparation_;
    // Every child with a table row, by member name, and every parameter-bound control.
    std::map<std::string_view, juce::Component*> components_;
    std::vector<std::pair<const gt::layout::ControlRow*, juce::Component*>> placed_;
    std::vector<Binding> bindings_;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GlimmerhausenTessarynAudioProcessorEditor)
};
