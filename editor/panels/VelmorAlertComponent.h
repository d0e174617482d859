#pragma once
// The editor's message box and its preset-overwrite variants: a picture panel with an icon, a centred
// text and one or two buttons, shown modally inside the editor.
#include "editor/controls/VelmorButtons.h"
#include "editor/panels/PanelLinks.h"

#include <juce_gui_basics/juce_gui_basics.h>

class GlimmerhausenTessarynAudioProcessor;

namespace gt
{

class VelmorAlertComponent : public juce::Component
{
  public:
    static constexpr int kWidth = 486;
    static constexpr int kHeight = 200;

    VelmorAlertComponent(const juce::String& name, int iconType, int okImageType, int cancelImageType);
    ~VelmorAlertComponent() override;

    virtual void setMessage(const juce::String& text);
    // mode 1: OK only; mode 2: OK and CANCEL; any other mode does nothing. iconType 1 warning, 4 sad.
    virtual void showAlert(int mode, int iconType);
    virtual void hideAlert();
    virtual void okClicked();
    virtual void cancelClicked();
    virtual void setParentModal(bool parentModal);

    void paint(juce::Graphics&) override;

    juce::String getMessage() const { return titleText_.getText(); }
    int getIconType() const noexcept { return iconType_; }
    // How often the icon picture was loaded (once at construction, then only on a change of type).
    int getIconLoadCount() const noexcept { return iconLoads_; }
    bool isParentModal() const noexcept { return parentModal_; }
    juce::Label& getLabel() noexcept { return titleText_; }
    Velmor2StateKickButton& getOkButton() noexcept { return ok_; }
    Velmor2StateKickButton& getCancelButton() noexcept { return cancel_; }

  private:
    void loadIcon();

    juce::Image background_;
    juce::Image icon_;
    bool parentModal_ = false;
    int iconType_;
    int okImageType_;
    int cancelImageType_;
    juce::Label titleText_{"titleText_"};
    Velmor2StateKickButton ok_{"OK"};
    Velmor2StateKickButton cancel_{"CANCEL"};
    int iconLoads_ = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelmorAlertComponent)
};

// "Overwrite this preset?": OK saves the current channel to the target file, records the preset path
// in the processor and tells the host. A failed write says so and keeps the question open.
class VelmorOverwriteComponent : public VelmorAlertComponent
{
  public:
    static constexpr const char* kSaveFailedMessage = "The preset could not be saved.";

    VelmorOverwriteComponent(const juce::String& name, GlimmerhausenTessarynAudioProcessor* processor,
                             VelmorPresetMenu* presetMenu);
    VelmorOverwriteComponent(const juce::String& name, GlimmerhausenTessarynAudioProcessor* processor,
                             panels::PresetMenuLink presetMenu);

    void okClicked() override;
    void cancelClicked() override;

    // The file OK writes; set by whoever shows the panel.
    juce::File targetFile_;

  protected:
    // Saves and records the path; true when the preset was written (the panel has then hidden).
    bool saveTarget();

  private:
    GlimmerhausenTessarynAudioProcessor* processor_;
    panels::PresetMenuLink presetMenu_;
};

// The save panel's own overwrite question: after a successful save it also closes the save panel it
// sits in.
class VelmorOverwriteComponent2 : public VelmorOverwriteComponent
{
  public:
    using VelmorOverwriteComponent::VelmorOverwriteComponent;
    void okClicked() override;
};
} // namespace gt
