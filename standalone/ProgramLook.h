#pragma once
// The program's look-and-feel: the editor's own scheme when the editor is built in (the application
// installs it as the default, so the menu bar, its pop-up menus and the dialogs take it too), and
// the look of the audio settings dialog drawn from it.
#include <juce_gui_basics/juce_gui_basics.h>

#if GT_STANDALONE_WITH_EDITOR
#include "editor/controls/LookAndFeel_VelmorJ5.h"
#endif

namespace gt::standalone
{
#if GT_STANDALONE_WITH_EDITOR
using ProgramLookAndFeel = LookAndFeel_VelmorJ5;
#else
// A build without the editor (GT_BUILD_EDITOR off) has no scheme of its own: JUCE's stands in.
using ProgramLookAndFeel = juce::LookAndFeel_V4;
#endif

// The audio settings dialog: the scheme's dialog colours behind the device selector, and its labels
// in the scheme's dialog text colour (the scheme's own label colour is for labels on light fields).
class SettingsDialogLookAndFeel : public ProgramLookAndFeel
{
  public:
    SettingsDialogLookAndFeel()
    {
        setColour(juce::ResizableWindow::backgroundColourId,
                  findColour(juce::AlertWindow::backgroundColourId));
        setColour(juce::Label::textColourId, findColour(juce::AlertWindow::textColourId));
    }
};
} // namespace gt::standalone
