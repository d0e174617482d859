#pragma once
// The file rules of the save and load panels, apart from the panels so they can be checked alone.
#include <juce_core/juce_core.h>

#include <optional>
#include <string>

namespace gt::panels
{
// Folder rules decided on a path's bytes, as the file system names it. JUCE keeps the bytes of a path
// that is not valid UTF-8 (a home folder named in Latin-1) but misreads them in its
// character-by-character operations: File::getParentDirectory can then return the path itself, and
// File::isAChildOf recursed until the stack ran out.

// The path's bytes with ".", ".." and repeated separators resolved by text alone, no trailing
// separator (links are not followed).
std::string normalBytes(const std::string& path);
// True when path lies inside folder at any depth (both absolute, compared after normalBytes); the
// folder itself does not count.
bool liesInside(const std::string& path, const std::string& folder);
// path relative to folder ('/' separators) when it lies inside it, else empty.
juce::String relativeInside(const juce::String& path, const juce::String& folder);
// A juce::File holding exactly these bytes.
juce::File fileOfBytes(const std::string& path);
// The folder that holds file.
juce::File parentOf(const juce::File& file);
// Makes the folder and any missing folders above it; true when it is a folder afterwards.
bool createFolders(const juce::File& folder);
// Writes the text whole or not at all (GuardedFile::writeFile, on the path's bytes: JUCE's TemporaryFile
// finds the folder through File::getParentDirectory, which misreads a home that is not UTF-8).
bool replaceWhole(const juce::File& target, const juce::String& text);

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
