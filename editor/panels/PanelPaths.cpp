#include "editor/panels/PanelPaths.h"

#include <climits>
#include <cstdlib>
#include <vector>

namespace gt::panels
{
namespace
{
std::optional<juce::File> realFile(const juce::File& existing)
{
    char buffer[PATH_MAX];
    if (::realpath(existing.getFullPathName().toRawUTF8(), buffer) == nullptr)
        return std::nullopt;
    return juce::File(juce::String::fromUTF8(buffer));
}

// A link (even a dangling one) or an existing entry: something the system resolves.
bool isThere(const juce::File& f)
{
    return f.exists() || f.isSymbolicLink();
}
} // namespace

std::optional<juce::File> resolvedFile(const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return std::nullopt;
    std::vector<juce::String> missing;
    auto existing = file;
    while (!isThere(existing))
    {
        const auto parent = existing.getParentDirectory();
        if (parent == existing)
            break;
        missing.push_back(existing.getFileName());
        existing = parent;
    }
    auto resolved = realFile(existing);
    if (!resolved)
        return std::nullopt; // a dangling link
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        resolved = resolved->getChildFile(*it);
    return resolved;
}

bool isInsideFolder(const juce::File& file, const juce::File& folder)
{
    const auto f = resolvedFile(file);
    const auto d = resolvedFile(folder);
    return f && d && f->isAChildOf(*d);
}

bool isPresetsFolderOrBelow(const juce::File& folder, const juce::File& presetsFolder)
{
    const auto f = resolvedFile(folder);
    const auto d = resolvedFile(presetsFolder);
    return f && d && (*f == *d || f->isAChildOf(*d));
}

std::optional<juce::File> presetSaveTarget(const juce::File& selected, const juce::File& browsedFolder,
                                           const juce::File& presetsFolder)
{
    auto path = selected.getFullPathName();
    if (path.isEmpty() || selected == browsedFolder || selected == presetsFolder || selected.isDirectory())
        return std::nullopt;
    if (!path.endsWith(".vtsp"))
        path += ".vtsp";
    const juce::File file(path);
    if (file.isDirectory())
        return std::nullopt;

    const auto resolved = resolvedFile(file);
    const auto resolvedFolder = resolvedFile(presetsFolder);
    if (!resolved || !resolvedFolder || !resolved->isAChildOf(*resolvedFolder))
        return std::nullopt;
    return presetsFolder.getChildFile(resolved->getRelativePathFrom(*resolvedFolder));
}

juce::String overwriteQuestion(const juce::File& target, const juce::File& presetsFolder)
{
    return juce::String(kOverwriteQuestion) + "\n\n\"" + target.getRelativePathFrom(presetsFolder) + "\"";
}

bool hasWavEnding(const juce::String& path)
{
    return path.length() >= 3 && path.getLastCharacters(3).equalsIgnoreCase("wav");
}
} // namespace gt::panels
