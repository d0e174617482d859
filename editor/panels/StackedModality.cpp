#include "editor/panels/StackedModality.h"

namespace gt::panels
{
void takeModalityFromParent(juce::Component& panel, bool parentModal)
{
    if (!parentModal)
        return;
    if (auto* parent = panel.getParentComponent(); parent != nullptr && parent->isCurrentlyModal(true))
        parent->exitModalState(1);
}

void enterModal(juce::Component& panel)
{
    // Shown first, so the focus can go to it; a panel whose window is not on screen (an editor not
    // yet shown or already taken off the desktop) is modal without the focus.
    panel.setVisible(true);
    const bool focus = panel.isShowing();
    if (!panel.isCurrentlyModal(false))
        panel.enterModalState(focus);
    else if (focus)
        panel.grabKeyboardFocus();
}

void stackedShow(juce::Component& panel, bool parentModal)
{
    takeModalityFromParent(panel, parentModal);
    enterModal(panel);
}

void stackedHide(juce::Component& panel, bool parentModal)
{
    if (panel.isCurrentlyModal(false))
        panel.exitModalState(1);
    if (parentModal)
        if (auto* parent = panel.getParentComponent();
            parent != nullptr && parent->isVisible() && !parent->isCurrentlyModal(true))
            enterModal(*parent);
    panel.setVisible(false);
}

void releaseModality(juce::Component& panel)
{
    if (panel.isCurrentlyModal(false))
        panel.exitModalState(0);
}
} // namespace gt::panels
