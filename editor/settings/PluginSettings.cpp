#include "editor/settings/PluginSettings.h"

#include "dsp/GuardedFile.h"
#include "dsp/UserFolders.h"
#include "editor/panels/PanelPaths.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <set>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace gt::settings
{
namespace
{
constexpr const char* kRootTag = "velmorPluginProperty";
constexpr const char* kPropertiesTag = "PresetProperties";
constexpr const char* kCopiedAttribute = "v100Copied";
constexpr int kMaxCopyDepth = 16;
// A factory tree holds a few folders and presets; a tree past these is not one, and its copy is not
// whole.
constexpr int kMaxCopyFolders = 1000;
constexpr int kMaxCopyFiles = 10000;
constexpr std::int64_t kMaxPresetBytes = std::int64_t{1} << 22; // the preset reader's cap

juce::File velmor(const juce::File& base)
{
    return base.getChildFile("Velmor");
}

// A folder's children by name, so a copy runs in the same order on every file system.
juce::Array<juce::File> sortedChildren(const juce::File& folder, int types)
{
    auto children = folder.findChildFiles(types, false, "*", juce::File::FollowSymlinks::no);
    std::sort(children.begin(), children.end(),
              [](const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });
    return children;
}

struct CopyState
{
    std::set<std::pair<dev_t, ino_t>> visited; // each real folder once, however it is reached
    int files = 0;
};

// What an earlier copy cut short by a full disk could leave: an empty file where the source is not.
bool isEmptyFile(const juce::File& file)
{
    struct stat info
    {
    };
    return ::lstat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_size == 0;
}

// Copies one file whole or not at all (GuardedFile::writeFile): the destination's name is given only
// if nothing of that name has appeared meanwhile (a link never replaces a file). A failure leaves no
// file behind.
bool copyWhole(const juce::File& source, const juce::File& destination)
{
    std::vector<char> bytes;
    if (!GuardedFile::readFile(source.getFullPathName().toRawUTF8(), kMaxPresetBytes, bytes))
        return false;
    if (isEmptyFile(destination))
        ::unlink(destination.getFullPathName().toRawUTF8());
    return GuardedFile::writeFile(destination.getFullPathName().toRawUTF8(), bytes.data(), bytes.size(),
                                  GuardedFile::Replace::onlyIfFree) == 0;
}

bool copyTree(const juce::File& source, const juce::File& target, int depth, CopyState& state)
{
    if (depth > kMaxCopyDepth)
        return true; // a deeper branch is left out, not an error
    struct stat info
    {
    };
    if (::stat(source.getFullPathName().toRawUTF8(), &info) != 0)
        return false;
    if (!state.visited.insert({info.st_dev, info.st_ino}).second)
        return true; // entered already (a mount that loops)
    if (static_cast<int>(state.visited.size()) > kMaxCopyFolders)
        return false;
    if (!panels::createFolders(target))
        return false;
    for (const auto& file : sortedChildren(source, juce::File::findFiles))
    {
        if (++state.files > kMaxCopyFiles)
            return false;
        const auto destination = target.getChildFile(file.getFileName());
        if (destination.exists() && !isEmptyFile(destination))
            continue; // the user's own file of that name stays
        if (!copyWhole(file, destination))
            return false;
    }
    for (const auto& folder : sortedChildren(source, juce::File::findDirectories))
    {
        if (folder.isSymbolicLink())
            continue;
        if (!copyTree(folder, target.getChildFile(folder.getFileName()), depth + 1, state))
            return false;
    }
    return true;
}
} // namespace

Folders Folders::system()
{
    // Read on the bytes: JUCE's own special folder builds its text from HOME's bytes, which overran
    // the heap for a home holding bytes its text cannot hold.
    return {gt::folders::heldFile(gt::folders::documentsBytes()),
            juce::File::getSpecialLocation(juce::File::commonApplicationDataDirectory)};
}

juce::File Folders::settingsFile() const
{
    if (documents == juce::File())
        return {};
    return velmor(documents).getChildFile("Settings").getChildFile("GlimmerhausenTessaryn.setting");
}

juce::File Folders::presetsFolder() const
{
    if (documents == juce::File())
        return {};
    return velmor(documents).getChildFile("Presets").getChildFile("GlimmerhausenTessaryn");
}

juce::File Folders::factorySource() const
{
    return velmor(sharedData)
        .getChildFile("Default Presets")
        .getChildFile("GlimmerhausenTessaryn")
        .getChildFile(GT_FACTORY_PRESETS_VERSION_FOLDER);
}

juce::File Folders::fallbackSource() const
{
    return velmor(sharedData)
        .getChildFile("Default Presets")
        .getChildFile("GlimmerhausenTessaryn")
        .getChildFile("All");
}

juce::File Folders::userManual() const
{
    return velmor(sharedData).getChildFile("User Manuals").getChildFile("GlimmerhausenTessaryn Manual.pdf");
}

bool readFactoryPresetsCopied(const juce::File& settingsFile)
{
    if (!settingsFile.existsAsFile())
        return false;
    // The processor's guarded reader: size cap, no document type, no entities, well-formed UTF-8.
    const auto document = GlimmerhausenTessarynAudioProcessor::parsePresetFile(settingsFile);
    if (document == nullptr)
        return false;
    const auto* properties = document->getChildByName(kPropertiesTag);
    return properties != nullptr && properties->getBoolAttribute(kCopiedAttribute, false);
}

std::unique_ptr<juce::XmlElement> createSettingsXml(bool factoryPresetsCopied)
{
    auto root = std::make_unique<juce::XmlElement>(kRootTag);
    root->createNewChildElement(kPropertiesTag)
        ->setAttribute(kCopiedAttribute, factoryPresetsCopied ? "true" : "false");
    return root;
}

bool writeSettings(const juce::File& settingsFile, bool factoryPresetsCopied)
{
    if (settingsFile == juce::File() || settingsFile.isDirectory())
        return false;
    // On the path's bytes: JUCE's parent walk misreads a home that is not UTF-8, and the file was then
    // never written.
    if (!panels::createFolders(panels::parentOf(settingsFile)))
        return false;
    return panels::replaceWhole(settingsFile, createSettingsXml(factoryPresetsCopied)->toString());
}

bool copyMissingFiles(const juce::File& source, const juce::File& target)
{
    if (!source.isDirectory())
        return false;
    CopyState state;
    return copyTree(source, target, 0, state);
}

bool copyFactoryPresets(const Folders& folders, bool factoryPresetsCopied)
{
    const auto presets = folders.presetsFolder();
    if (presets == juce::File())
        return factoryPresetsCopied;
    if (!factoryPresetsCopied && folders.factorySource().isDirectory())
        factoryPresetsCopied = copyMissingFiles(folders.factorySource(), presets);
    if (factoryPresetsCopied)
        return true;
    if (!presets.isDirectory() && folders.fallbackSource().isDirectory())
        copyMissingFiles(folders.fallbackSource(), presets);
    return false;
}

void createPresetFolder(const Folders& folders)
{
    const auto presets = folders.presetsFolder();
    if (presets != juce::File() && !presets.isDirectory())
        panels::createFolders(presets);
}

juce::String whyDocumentsUnusable(const Folders& folders)
{
    constexpr const char* kConsequence =
        "Presets are not copied there and the editor's settings are not saved.";
    if (folders.documents == juce::File())
    {
        const auto refused = gt::folders::documentsBytes();
        if (refused.empty() || gt::folders::juceTextHolds(refused))
            return {};
        // Shown with every byte outside ASCII as \xNN: the name itself is not text.
        juce::String shown;
        for (const unsigned char c : refused)
            shown += c >= 0x20 && c < 0x7f
                         ? juce::String::charToString(static_cast<juce::juce_wchar>(c))
                         : "\\x" + juce::String::toHexString(static_cast<int>(c)).paddedLeft('0', 2);
        return "The documents folder's name is not readable text:\n\"" + shown + "\"\n" + kConsequence;
    }
    // A save writes ".<name>.part-<process>-<count>" beside its file: 30 bytes more at most.
    const auto settings = folders.settingsFile().getFullPathName().toStdString();
    if (settings.size() + 30 >= PATH_MAX)
        return "The documents folder's path is too long (" + juce::String(static_cast<int>(settings.size())) +
               " bytes to the settings file, the system takes " + juce::String(PATH_MAX - 1) + "):\n\"" +
               folders.documents.getFullPathName().substring(0, 60) + "...\"\n" + kConsequence;
    return {};
}
} // namespace gt::settings
