#pragma once
// The panels' picture buttons (OK, CANCEL, New Folder, ...) are set up alike: the picture their
// image type names, a place in the panel, the action they start, shown.
#include "editor/controls/VelmorButtons.h"
#include "editor/panels/PanelPictures.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

namespace gt::panels
{
inline void addButton(juce::Component& panel, Velmor2StateKickButton& button, int imageType,
                      juce::Rectangle<int> bounds, std::function<void()> onClick)
{
    button.setImage(buttonPicture(imageType));
    button.setBounds(bounds);
    button.onClick = std::move(onClick);
    panel.addAndMakeVisible(button);
}
} // namespace gt::panels
