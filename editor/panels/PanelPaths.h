#pragma once
// The file rules of the save and load panels, apart from the panels so they can be checked alone.
#include <juce_core/juce_core.h>

#include <optional>

namespace gt::panels
{
// The file with every symbolic link and ".." resolved, for a path that may not exist yet: the longest
// existing part is resolved by the system, the rest is appended as written. Empty when a link in it
// cannot be resolved (a dangling link).
std::optional<juce::File> resolvedFile(const juce::File& file);

// True when file lies inside folder (at any depth), both judged after resolving links; the folder
// itself does not count.
bool isInsideFolder(const juce::File& file, const juce::File& folder);

// True when folder is presetsFolder itself or a folder inside it, after resolving links.
bool isPresetsFolderOrBelow(const juce::File& folder, const juce::File& presetsFolder);

// The preset file a typed save target names, or nothing when it may not be saved: the text typed is
// empty (selected is the folder being browsed), or selected names a folder, or the file (".vtsp"
// appended unless the name already ends with it, compared with case) would not lie inside the presets
// folder once links and ".." are resolved. The result is written under presetsFolder as given (not
// its resolved form), so relative paths computed from presetsFolder stay right.
std::optional<juce::File> presetSaveTarget(const juce::File& selected, const juce::File& browsedFolder,
                                           const juce::File& presetsFolder);

// The overwrite question for an existing preset (the save panel's and the option menu's "Save Preset"):
// the question, a blank line and the preset's path relative to the presets folder in quotes.
inline constexpr const char* kOverwriteQuestion = "Are you sure you want to overwrite this preset?";
juce::String overwriteQuestion(const juce::File& target, const juce::File& presetsFolder);

// Ends in "wav" in any mix of case (x.WAV yes, x.wave no).
bool hasWavEnding(const juce::String& path);
} // namespace gt::panels
