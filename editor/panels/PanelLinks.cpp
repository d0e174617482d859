/*
 * Turns the preset and impulse-response menus into PresetMenuLink and IrMenuLink function objects.
 * Each lambda holds a SafePointer to its menu, so a call made after the menu is deleted returns
 * false, an empty path or nothing, instead of reaching a freed menu.
 */
#include "editor/panels/PanelLinks.h"

#include "editor/menus/VelmorIrMenu.h"
#include "editor/menus/VelmorPresetMenu.h"
#include "processor/PluginProcessor.h"

namespace gt::panels
{
PresetMenuLink linkTo(VelmorPresetMenu* menu, GlimmerhausenTessarynAudioProcessor* processor)
{
    if (menu == nullptr)
        return {};
    juce::Component::SafePointer<VelmorPresetMenu> safe(menu);
    PresetMenuLink link;
    link.savePreset = [safe, processor](const juce::File& file)
    { return safe != nullptr && safe->savePreset(processor, file.getFullPathName()); };
    link.relativePath = [safe] { return safe != nullptr ? safe->getRelativePath() : juce::String(); };
    return link;
}

IrMenuLink linkTo(VelmorIrMenu* menu)
{
    if (menu == nullptr)
        return {};
    juce::Component::SafePointer<VelmorIrMenu> safe(menu);
    return {[safe](const juce::String& path)
            {
                if (safe != nullptr)
                    safe->setCurrentFile(path);
            }};
}
} // namespace gt::panels
