#pragma once
// A combo box drawn as bare white text over the picture behind it: no box, no arrow, no outline by
// default, with a one-column pop-up as wide as the box.
#include "editor/controls/LookAndFeel_VelmorJ5.h"

namespace gt
{
class VelmorComboBox_LookAndFeel : public LookAndFeel_VelmorJ5
{
  public:
    VelmorComboBox_LookAndFeel();

    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont(juce::ComboBox&) override;
    juce::Label* createComboBoxTextBox(juce::ComboBox&) override;
    void positionComboBoxText(juce::ComboBox&, juce::Label& labelToPosition) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu(juce::ComboBox&, juce::Label&) override;
};

class VelmorComboBox : public juce::ComboBox
{
  public:
    explicit VelmorComboBox(const juce::String& name);
    ~VelmorComboBox() override;

    VelmorComboBox_LookAndFeel& getOwnLookAndFeel() noexcept { return lookAndFeel_; }

  private:
    VelmorComboBox_LookAndFeel lookAndFeel_;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelmorComboBox)
};
} // namespace gt
