#pragma once
// How the editor's panels share modality. A panel nested in another panel (its parent-modal flag set)
// takes the modal state from its parent while it is shown and hands it back when it hides, so exactly
// one panel is modal at a time and closing a nested panel returns to the panel under it. JUCE's modal
// states are used without modal loops: nothing waits, nothing is attached to the states.
#include <juce_gui_basics/juce_gui_basics.h>

namespace gt::panels
{
// Shows panel modally (taking the keyboard focus); a nested panel first takes the modality from its
// parent when the parent is the foremost modal component.
void stackedShow(juce::Component& panel, bool parentModal);

// The first step of stackedShow alone: a nested panel's parent gives up its modality.
void takeModalityFromParent(juce::Component& panel, bool parentModal);

// Shows panel and enters the modal state unless already modal (entering twice is an error), with the
// keyboard focus when the panel is on screen.
void enterModal(juce::Component& panel);

// Leaves the modal state and hides; a nested panel gives the modality (and the focus) back to its
// parent when the parent is still shown and no longer the foremost modal component.
void stackedHide(juce::Component& panel, bool parentModal);

// For destructors: leaves the modal state without handing anything on, so a panel deleted while shown
// leaves no modal state behind.
void releaseModality(juce::Component& panel);
} // namespace gt::panels
