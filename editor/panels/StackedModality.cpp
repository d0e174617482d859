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
    if (!panel.isCurrentlyModal(false))
        panel.enterModalState(true);
    else
        panel.grabKeyboardFocus();
}

void stackedShow(juce::Component& panel, bool parentModal)
{
    takeModalityFromParent(panel, parentModal);
    enterModal(panel);
    panel.setVisible(true);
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
