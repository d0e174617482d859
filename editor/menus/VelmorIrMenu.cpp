/*
 * Shows one impulse response by making its folder the root and scanning it flat, so the menu lists
 * only its neighbours. The text is white when the scan lists the file and grey when it does not. A
 * load problem adds a bracketed reason that the display text, the grey colour and the base class's
 * marker-keeping cut all use.
 */
#include "editor/menus/VelmorIrMenu.h"

VelmorIrMenu::VelmorIrMenu()
{
    // Not recursive, so sub-folders are never listed. With the root empty, nothing is scanned
    // until a file is set.
    recursive_ = false;
    root_ = {};
    relativePath_ = {};
}

void VelmorIrMenu::setCurrentFile(const juce::String& fullPath)
{
    if (fullPath.isEmpty())
    {
        root_ = {};
        relativePath_ = {};
        scan();
        setText(kPlaceholder, juce::dontSendNotification);
        setColour(juce::Label::textColourId, juce::Colour(kGreyText));
        return;
    }
    const auto path = toPlatformSeparators(fullPath);
    const int split = path.lastIndexOfChar('/');
    // "/ir/cab.wav" gives root "/ir"; split 0 gives "/"; no separator (-1) leaves the root empty,
    // so nothing is listed.
    root_ = split > 0 ? path.substring(0, split) : (split == 0 ? juce::String("/") : juce::String());
    if (rescanFor(path.substring(split + 1)))
    {
        setText(currentItemName(), juce::dontSendNotification);
        setColour(juce::Label::textColourId, juce::Colours::white);
    }
    else
    {
        setText(nameWithoutExtension(path), juce::dontSendNotification);
        setColour(juce::Label::textColourId, juce::Colour(kGreyText));
    }
}

void VelmorIrMenu::setLoadProblem(const juce::String& reason)
{
    if (reason == problem_)
        return;
    problem_ = reason;
    repaint();
}

juce::String VelmorIrMenu::getMarker() const
{
    // Only a set file path gets a mark, so the placeholder is never marked.
    return problem_.isEmpty() || getCurrentFilePath().isEmpty() ? juce::String() : " (" + problem_ + ")";
}

juce::String VelmorIrMenu::getDisplayText() const
{
    return getText() + getMarker();
}

juce::Colour VelmorIrMenu::getDisplayColour() const
{
    return getMarker().isEmpty() ? findColour(textColourId) : juce::Colour(kGreyText);
}
