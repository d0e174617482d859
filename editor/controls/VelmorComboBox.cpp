/*
 * Each combo box gets its own look-and-feel, which the box installs on itself at construction and
 * removes before that member is destroyed. The look fills the box with its background colour,
 * which is clear by default. It lays a bare label over the whole box in a font tied to the box's
 * height. It opens a single-column list at least as wide as the box.
 */
#include "editor/controls/VelmorComboBox.h"

namespace gt
{
VelmorComboBox_LookAndFeel::VelmorComboBox_LookAndFeel()
{
    setColour(juce::ComboBox::textColourId, juce::Colours::white);
    setColour(juce::ComboBox::backgroundColourId, juce::Colour(0x00000000));
    setColour(juce::ComboBox::outlineColourId, juce::Colour(0x00000000));
}

void VelmorComboBox_LookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int,
                                              int, juce::ComboBox& box)
{
    g.fillAll(box.findColour(juce::ComboBox::backgroundColourId));
    // The outline shows only while the box is disabled or lacks keyboard focus; with the default
    // clear colour nothing shows either way.
    if (!(box.isEnabled() && box.hasKeyboardFocus(false)))
    {
        g.setColour(box.findColour(juce::ComboBox::outlineColourId));
        g.drawRect(0, 0, width, height, 1);
    }
}

juce::Font VelmorComboBox_LookAndFeel::getComboBoxFont(juce::ComboBox& box)
{
    // The font is 85% of the box height, capped at 13: a 12-pixel box gets 10.2 and a 20-pixel box
    // gets 13.
    return juce::Font(juce::jmin(static_cast<float>(box.getHeight()) * 0.85f, 13.0f), juce::Font::plain);
}

juce::Label* VelmorComboBox_LookAndFeel::createComboBoxTextBox(juce::ComboBox&)
{
    return new juce::Label(juce::String(), juce::String());
}

void VelmorComboBox_LookAndFeel::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    label.setBounds(0, 0, box.getWidth(), box.getHeight());
    label.setFont(getComboBoxFont(box));
}

juce::PopupMenu::Options VelmorComboBox_LookAndFeel::getOptionsForComboBoxPopupMenu(juce::ComboBox& box,
                                                                                    juce::Label&)
{
    // The list is anchored to the box, keeps the current choice in view and uses 20-pixel rows.
    return juce::PopupMenu::Options()
        .withTargetComponent(&box)
        .withItemThatMustBeVisible(box.getSelectedId())
        .withMinimumWidth(box.getWidth())
        .withMaximumNumColumns(1)
        .withStandardItemHeight(20);
}

VelmorComboBox::VelmorComboBox(const juce::String& name) : juce::ComboBox(name)
{
    setLookAndFeel(&lookAndFeel_);
}

VelmorComboBox::~VelmorComboBox()
{
    // The pop-up and the box's label use the member look-and-feel: detach both before it dies.
    hidePopup();
    setLookAndFeel(nullptr);
}
} // namespace gt
