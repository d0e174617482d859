#include "standalone/StandaloneHolder.h"

#include "processor/PluginProcessor.h"
#include "standalone/SavedState.h"
#include "standalone/SettingsFile.h"

namespace gt::standalone
{
void DeviceManager::createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    if (auto* jack = juce::AudioIODeviceType::createAudioIODeviceType_JACK())
        types.add(jack);
    if (auto* alsa = juce::AudioIODeviceType::createAudioIODeviceType_ALSA())
        types.add(alsa);
}

StandaloneHolder::StandaloneHolder(ProgramSettings& settings, int stateCheckMilliseconds)
    : settings_(settings)
{
    processor.reset(createPluginFilter());
    // Only for processors made after this one; nothing here reads the wrapper type.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    processor->setPlayConfigDetails(2, 2, 44100.0, 512);
    startPlaying();
    // The saved state goes in before the processor is prepared; attaching it to the running player
    // prepares it with the device's rate and block size. The input is live from the start: this is
    // an amplifier, and a muted first start sounds broken.
    reloadPluginState();
    player.setProcessor(processor.get());
    if (stateCheckMilliseconds > 0)
        startTimer(stateCheckMilliseconds);
}

StandaloneHolder::~StandaloneHolder()
{
    stopTimer();
    // A dialog left open holds a selector that points at the device manager.
    if (auto* dialog = settingsDialog_.getComponent())
        delete dialog;
    savePluginState();
    player.setProcessor(nullptr);
    processor.reset();
    stopPlaying();
}

void StandaloneHolder::startPlaying()
{
    deviceManager.addAudioCallback(&player);
    deviceManager.addMidiInputDeviceCallback({}, &player);
    reloadAudioDeviceState();
}

void StandaloneHolder::stopPlaying()
{
    saveAudioDeviceState();
    deviceManager.removeAudioCallback(&player);
    deviceManager.removeMidiInputDeviceCallback({}, &player);
}

void StandaloneHolder::reloadAudioDeviceState()
{
    const auto saved = settings_.getXmlValue(kAudioDeviceStateKey);
    // A missing or failing device falls back to the default one; with none at all the program still
    // runs, and the audio settings dialog can pick a device later.
    deviceManager.initialise(2, 2, saved.get(), true, {}, nullptr);
    // With no device of any type there is no current type either, and the settings dialog would show
    // an empty type box and no device lists; the first type (JACK) is shown instead, without being
    // saved as the user's choice.
    if (deviceManager.getCurrentAudioDeviceType().isEmpty())
        if (const auto& types = deviceManager.getAvailableDeviceTypes(); !types.isEmpty())
            deviceManager.setCurrentAudioDeviceType(types.getFirst()->getTypeName(), false);
}

// JUCE keeps a device state only for a device the user chose; the default device that a first run
// opened is described here in the same form, so the next run opens it again. With no device open
// the saved choice stays (a JACK server that is not running today does not erase it).
std::unique_ptr<juce::XmlElement> StandaloneHolder::createDeviceStateXml()
{
    if (auto chosen = deviceManager.createStateXml())
        return chosen;
    if (deviceManager.getCurrentAudioDevice() == nullptr)
        return nullptr;
    const auto setup = deviceManager.getAudioDeviceSetup();
    auto xml = std::make_unique<juce::XmlElement>("DEVICESETUP");
    xml->setAttribute("deviceType", deviceManager.getCurrentAudioDeviceType());
    xml->setAttribute("audioOutputDeviceName", setup.outputDeviceName);
    xml->setAttribute("audioInputDeviceName", setup.inputDeviceName);
    if (setup.sampleRate > 0)
        xml->setAttribute("audioDeviceRate", setup.sampleRate);
    if (setup.bufferSize > 0)
        xml->setAttribute("audioDeviceBufferSize", setup.bufferSize);
    if (!setup.useDefaultInputChannels)
        xml->setAttribute("audioDeviceInChans", setup.inputChannels.toString(2));
    if (!setup.useDefaultOutputChannels)
        xml->setAttribute("audioDeviceOutChans", setup.outputChannels.toString(2));
    return xml;
}

void StandaloneHolder::saveAudioDeviceState()
{
    if (auto state = createDeviceStateXml())
        settings_.setValue(kAudioDeviceStateKey, state.get());
    settings_.saveIfNeeded();
}

void StandaloneHolder::reloadPluginState()
{
    if (processor == nullptr)
        return;
    // Text that is not whole base64, or bytes the processor's reader refuses, leave the default
    // programs.
    juce::MemoryBlock data;
    if (decodeSavedState(settings_.getValue(kFilterStateKey), data))
        processor->setStateInformation(data.getData(), static_cast<int>(data.getSize()));
}

bool StandaloneHolder::updatePluginState()
{
    if (processor == nullptr)
        return false;
    juce::MemoryBlock data;
    processor->getStateInformation(data);
    if (data == lastState_)
        return false;
    // The settings mark a change only for other text, and then save after a pause.
    settings_.setValue(kFilterStateKey, data.toBase64Encoding());
    lastState_ = std::move(data);
    return true;
}

void StandaloneHolder::savePluginState()
{
    if (processor == nullptr)
        return;
    processor->getStateInformation(lastState_);
    settings_.setValue(kFilterStateKey, lastState_.toBase64Encoding());
    settings_.saveIfNeeded();
}

void StandaloneHolder::showAudioSettingsDialog()
{
    if (auto* open = settingsDialog_.getComponent())
    {
        open->toFront(true);
        return;
    }
    auto selector = std::make_unique<juce::AudioDeviceSelectorComponent>(deviceManager, 0, 2, 0, 2, false,
                                                                         false, false, false);
    selector->setSize(500, 400);
    selector->setLookAndFeel(&dialogLook_);

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned(selector.release());
    options.dialogTitle = "Audio Settings";
    options.dialogBackgroundColour = dialogLook_.findColour(juce::ResizableWindow::backgroundColourId);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    auto* dialog = options.launchAsync();
    settingsDialog_ = dialog;
    if (dialog == nullptr)
        return;
    dialogPaintKeeper_ = std::make_unique<PaintBufferKeeper>(*dialog);
    std::weak_ptr<StandaloneHolder*> weak = self_;
    juce::ModalComponentManager::getInstance()->attachCallback(dialog,
                                                               juce::ModalCallbackFunction::create(
                                                                   [weak](int)
                                                                   {
                                                                       if (const auto alive = weak.lock())
                                                                           (*alive)->saveAudioDeviceState();
                                                                   }));
}
} // namespace gt::standalone
