#pragma once
// The program's look-and-feel: the editor's own scheme when the editor is built in (the application
// installs it as the default, so the menu bar, its pop-up menus and the dialogs take it too), and
// the look of the audio settings dialog drawn from it.
#include <juce_gui_basics/juce_gui_basics.h>

#if GT_STANDALONE_WITH_EDITOR && __has_include("editor/controls/LookAndFeel_VelmorJ5.h")
#include "editor/controls/LookAndFeel_VelmorJ5.h"
#define GT_STANDALONE_HAS_VELMOR_LOOK 1
#else
#define GT_STANDALONE_HAS_VELMOR_LOOK 0
#endif

namespace gt::standalone
{
#if GT_STANDALONE_HAS_VELMOR_LOOK
using ProgramLookAndFeel = LookAndFeel_VelmorJ5;
#else
// Until the program's own look-and-feel is built, JUCE's current one stands in.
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
