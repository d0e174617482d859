#pragma once
// What the panels need from the preset and impulse-response menus, as plain calls, so the panels do
// not depend on how the menus are built and tests can stand in for a failing disk.
#include <juce_core/juce_core.h>

#include <functional>

class GlimmerhausenTessarynAudioProcessor;
class VelmorPresetMenu;
class VelmorIrMenu;

namespace gt::panels
{
struct PresetMenuLink
{
    // Writes the current channel as a preset file; true only when the file was written.
    std::function<bool(const juce::File& file)> savePreset;
    // The preset menu's path of its current preset, relative to the presets folder.
    std::function<juce::String()> relativePath;

    bool isSet() const { return savePreset != nullptr && relativePath != nullptr; }
};

struct IrMenuLink
{
    // Shows the file as the impulse-response menu's current item.
    std::function<void(const juce::String& fullPath)> setCurrentFile;

    bool isSet() const { return setCurrentFile != nullptr; }
};
// The editor's menus behind the links (the calls do nothing once a menu is gone). A null menu gives an
// unset link.
PresetMenuLink linkTo(VelmorPresetMenu* menu, GlimmerhausenTessarynAudioProcessor* processor);
IrMenuLink linkTo(VelmorIrMenu* menu);
} // namespace gt::panels
