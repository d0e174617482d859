#include "editor/settings/PluginSettings.h"

#include "processor/PluginProcessor.h"

#include <algorithm>

namespace gt::settings
{
namespace
{
constexpr const char* kRootTag = "velmorPluginProperty";
constexpr const char* kPropertiesTag = "PresetProperties";
constexpr const char* kCopiedAttribute = "v100Copied";
constexpr int kMaxCopyDepth = 16;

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

bool copyTree(const juce::File& source, const juce::File& target, int depth)
{
    if (depth > kMaxCopyDepth)
        return true; // a deeper branch is left out, not an error
    if (!target.isDirectory() && !target.createDirectory())
        return false;
    for (const auto& file : sortedChildren(source, juce::File::findFiles))
    {
        const auto destination = target.getChildFile(file.getFileName());
        if (destination.exists())
            continue; // the user's own file of that name stays
        if (!file.copyFileTo(destination))
            return false;
    }
    for (const auto& folder : sortedChildren(source, juce::File::findDirectories))
    {
        if (folder.isSymbolicLink())
            continue;
        if (!copyTree(folder, target.getChildFile(folder.getFileName()), depth + 1))
            return false;
    }
    return true;
}
} // namespace

Folders Folders::system()
{
    return {juce::File::getSpecialLocation(juce::File::userDocumentsDirectory),
            juce::File::getSpecialLocation(juce::File::commonApplicationDataDirectory)};
}

juce::File Folders::settingsFile() const
{
    return velmor(documents).getChildFile("Settings").getChildFile("GlimmerhausenTessaryn.setting");
}

juce::File Folders::presetsFolder() const
{
    return velmor(documents).getChildFile("Presets").getChildFile("GlimmerhausenTessaryn");
}

juce::File Folders::factorySource() const
{
    return velmor(sharedData)
        .getChildFile("Default Presets")
        .getChildFile("GlimmerhausenTessaryn")
        .getChildFile("Ver.1.0.0");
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
    if (settingsFile.isDirectory())
        return false;
    if (!settingsFile.getParentDirectory().createDirectory())
        return false;
    // writeTo writes a temporary file beside the target and renames it over the target.
    return createSettingsXml(factoryPresetsCopied)->writeTo(settingsFile);
}

bool copyMissingFiles(const juce::File& source, const juce::File& target)
{
    if (!source.isDirectory())
        return false;
    return copyTree(source, target, 0);
}

bool copyFactoryPresets(const Folders& folders, bool factoryPresetsCopied)
{
    const auto presets = folders.presetsFolder();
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
    if (!presets.isDirectory())
        presets.createDirectory();
}
} // namespace gt::settings
