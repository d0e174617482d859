#pragma once
// The editor's command texts and the small rules its handlers follow, kept apart from the window so
// tests and the user manual's check read them from one place.
#include <juce_core/juce_core.h>

#include <array>
#include <string_view>

enum class IrLoadStatus : int; // modules/NewAmpIRLoader.h

namespace gt::commands
{
// The option menu's items (ids 1..6), in menu order.
enum OptionMenuItem
{
    kSavePreset = 1,
    kSavePresetAs,
    kGoToPresetFolder,
    kLockInputChannel,
    kUserManual,
    kWebsite
};

inline constexpr std::array<std::string_view, 6> kOptionMenuTexts{
    "Save Preset",        "Save Preset As...", "Go to Preset Folder...",
    "Lock Input Channel", "User Manual",       "Velmor Website"};

inline juce::String optionMenuText(int itemId)
{
    const auto& t = kOptionMenuTexts[static_cast<size_t>(itemId - 1)];
    return juce::String::fromUTF8(t.data(), static_cast<int>(t.size()));
}

// The maker's web site (option menu "Velmor Website") and the page the newer-version message names.
// Velmor has no public site yet: both point at the reserved example domain until it has one.
inline constexpr const char* kMakerWebsite = "https://velmor.example/";
inline constexpr const char* kDownloadPage = "https://velmor.example/downloads/";

inline constexpr const char* kIrPathTooLongMessage =
    "The Impulse Response file path is too long, it cannot be loaded.";
inline constexpr const char* kIrInvalidMessage = "Unrecognised *.wav format. Please use another file.";

// The about panel's version line: the program's version and its word size.
juce::String aboutVersionText();
juce::String newerVersionMessage(const juce::String& presetPath);
// Shown once when the impulse response a state or preset names cannot be loaded: which file, and why
// (missing, unreadable, not a supported WAV file, a path too long); the chain then plays without it.
juce::String irLoadFailureMessage(const juce::String& path, IrLoadStatus status);
// The reason the impulse-response name is marked with for a load status ("missing", "unreadable",
// "unsupported", "path too long"); empty when a response is in use or none is set.
juce::String irProblemNote(IrLoadStatus status);
juce::String missingManualMessage(const juce::File& manual);
// What the option menu could not open (what: "the preset folder", "the user manual", "the website"),
// and whether the desktop's opener could not be started at all or reported a failure.
juce::String openFailedMessage(const juce::String& what, const juce::String& target, bool openerMissing);

// Whether file lies below folder once both are made canonical (links resolved, "." and ".." removed).
bool isInsideFolder(const juce::File& file, const juce::File& folder);

// The file "Save Preset" may save over: the current preset path inside the presets folder, naming an
// existing .vtsp file that really lies inside the folder; an empty File otherwise.
juce::File savePresetTarget(const juce::File& presetsFolder, const juce::String& currentPresetPath);

// The combo stepping rule with wrap-around; 0 when the box has no items.
int steppedItemId(int selectedId, int numItems, bool next);
} // namespace gt::commands
