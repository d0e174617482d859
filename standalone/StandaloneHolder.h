#pragma once
// Ties the processor to the audio device: owns the processor, the audio device manager and the
// player, opens the device and keeps the device setup and the processor state in the settings file.
#include "standalone/PaintBufferKeeper.h"
#include "standalone/ProgramLook.h"
#include "standalone/SettingsFile.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

namespace gt::standalone
{
// JACK first, then ALSA: with a JACK server running, a first start plays through it (the usual
// set-up of a guitarist on Linux); without one, the default ALSA device.
class DeviceManager : public juce::AudioDeviceManager
{
  protected:
    void createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& types) override;
};

// The processor state goes into the settings a few seconds after it changes (compared every
// stateCheckMilliseconds on the message thread; the settings write it after their own pause), not only
// at quit, so a crash loses only the last seconds of playing.
class StandaloneHolder : private juce::Timer
{
  public:
    // The settings must outlive the holder.
    explicit StandaloneHolder(ProgramSettings& settings, int stateCheckMilliseconds = 2000);
    ~StandaloneHolder() override;

    void startPlaying();
    void stopPlaying();
    void reloadAudioDeviceState();
    void saveAudioDeviceState();
    std::unique_ptr<juce::XmlElement> createDeviceStateXml();
    void reloadPluginState();
    // Hands the processor state to the settings when it differs from what they hold (true then).
    bool updatePluginState();
    void savePluginState();
    // Opens the audio settings dialog (asynchronously); closing it saves the device setup.
    void showAudioSettingsDialog();
    juce::Component* getAudioSettingsDialog() const { return settingsDialog_.getComponent(); }

    juce::AudioProcessor* getProcessor() const { return processor.get(); }
    juce::AudioDeviceManager& getDeviceManager() { return deviceManager; }

    std::unique_ptr<juce::AudioProcessor> processor;
    DeviceManager deviceManager;
    juce::AudioProcessorPlayer player{false};

  private:
    void timerCallback() override { updatePluginState(); }

    ProgramSettings& settings_;
    juce::MemoryBlock lastState_;          // what the settings hold of the processor
    SettingsDialogLookAndFeel dialogLook_; // outlives the dialog, which the destructor deletes first
    juce::Component::SafePointer<juce::DialogWindow> settingsDialog_;
    std::unique_ptr<PaintBufferKeeper> dialogPaintKeeper_; // its device boxes open pop-up menus too
    // The dialog's close callback may come after the holder is gone (the program quit with it open).
    std::shared_ptr<StandaloneHolder*> self_ = std::make_shared<StandaloneHolder*>(this);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StandaloneHolder)
};
} // namespace gt::standalone
