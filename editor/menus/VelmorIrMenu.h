#pragma once
// The impulse-response name in the editor's bottom bar: a flat menu of the files beside the current
// impulse response, or a grey placeholder when none is loaded.
#include "editor/menus/VelmorOptionMenuTree.h"

class VelmorIrMenu : public VelmorOptionMenuTree
{
  public:
    static constexpr const char* kPlaceholder = "(Load Impulse Response...)";
    // The grey of the placeholder and of a name not in use: dimmer than the white of a loaded
    // response, yet with a contrast of about 8:1 against the black bar behind it (4.5:1 is the least).
    static constexpr juce::uint32 kGreyText = 0xffa0a0a0;

    VelmorIrMenu();
    ~VelmorIrMenu() override = default;

    // Shows a file: its folder becomes the root and is scanned. White when the file is listed, grey
    // when it is missing or does not match the wildcard; the placeholder for the empty text.
    virtual void setCurrentFile(const juce::String& fullPath);

    // Marks the shown file as not in use, for the reason given ("missing", ...): its name is followed
    // by the reason in brackets, greyed, and a cut keeps the reason. The empty text removes the mark;
    // with the placeholder shown there is nothing to mark.
    void setLoadProblem(const juce::String& reason);
    juce::String getLoadProblem() const { return problem_; }

  protected:
    juce::String getDisplayText() const override;
    juce::String getMarker() const override;
    juce::Colour getDisplayColour() const override;

  private:
    juce::String problem_;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelmorIrMenu)
};
