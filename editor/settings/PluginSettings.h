#pragma once
// The editor's one piece of state outside the processor (whether the factory presets were copied),
// the folders it uses, and the one-time copy of the factory presets into the user's preset folder.
// Everything here runs on the message thread.
#include <juce_core/juce_core.h>

namespace gt::settings
{
// Where the editor looks for things. system() follows JUCE's special folders, so the layout is the
// same on every platform (on Linux: the XDG documents folder, usually ~/Documents, and /opt for the
// data shared by all users); tests pass temporary folders instead.
struct Folders
{
    // The user's documents folder; system() leaves it juce::File() when its name is not text JUCE can
    // hold (dsp/UserFolders.h), and nothing is kept under it then.
    juce::File documents;
    juce::File sharedData; // the application-data folder shared by all users

    static Folders system();

    // Both juce::File() when documents is.
    juce::File settingsFile() const;   // documents/Velmor/Settings/GlimmerhausenTessaryn.setting
    juce::File presetsFolder() const;  // documents/Velmor/Presets/GlimmerhausenTessaryn
    juce::File factorySource() const;  // shared/Velmor/Default Presets/GlimmerhausenTessaryn/<version>
    juce::File fallbackSource() const; // shared/Velmor/Default Presets/GlimmerhausenTessaryn/All
    juce::File userManual() const;     // shared/Velmor/User Manuals/GlimmerhausenTessaryn Manual.pdf
    // <version>: the folder the install puts the presets in, GT_FACTORY_PRESETS_VERSION_FOLDER of the
    // top CMakeLists.txt.
};

// The "v100Copied" flag of a settings file: false when the file is missing, is not a well-formed
// document, has no PresetProperties child or no such attribute. The root's name is not compared, so
// files written under another root name still count.
bool readFactoryPresetsCopied(const juce::File& settingsFile);

// The settings document for a flag, as it is written.
std::unique_ptr<juce::XmlElement> createSettingsXml(bool factoryPresetsCopied);

// Writes the settings document through a temporary file renamed over the target, so a failed write
// leaves the previous file whole. Creates the folders. Returns false when nothing could be written.
bool writeSettings(const juce::File& settingsFile, bool factoryPresetsCopied);

// Copies the files of source's tree into target that target does not already hold (a preset the user
// has under the same name is never replaced; an empty file, what a copy cut short used to leave, is),
// creating folders as needed. Each file arrives whole or not at all: it is written to a temporary
// file, checked and flushed, and only then given its name. Stops at the first file or folder that
// cannot be copied and returns false, so true means every file arrived whole. Linked folders are
// not entered, each real folder is entered once, and the tree is cut at a depth of 16; a tree of more
// than 1000 folders or 10000 files is not a factory tree, and its copy returns false.
bool copyMissingFiles(const juce::File& source, const juce::File& target);

// The one-time copy: from the factory source while the flag is false (the flag becomes whether the
// whole copy succeeded); if the flag is still false and the user has no preset folder yet, from the
// fallback source (which never sets the flag). Returns the new flag.
bool copyFactoryPresets(const Folders& folders, bool factoryPresetsCopied);

// Creates the presets folder with its parents when it is not a folder yet.
void createPresetFolder(const Folders& folders);

// Why presets and the editor's settings cannot be kept under the documents folder (its name is not
// text JUCE can hold, or the temporary files a save writes beside them would name paths past the
// system's limit), as the editor's message says it; empty when they can.
juce::String whyDocumentsUnusable(const Folders& folders);
} // namespace gt::settings
