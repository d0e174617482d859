/*
 * Decides folder containment and preset save targets on a path's raw bytes with std::filesystem.
 * Results become juce::File only at the end, through textOfBytes, so bytes that are not UTF-8
 * survive. normalBytes and liesInside are the base. resolvedFile resolves links: it lets realpath
 * resolve the longest existing prefix and appends the missing tail. isInsideFolder,
 * isPresetsFolderOrBelow and presetSaveTarget build on resolvedFile. Writes go through GuardedFile
 * on the path's bytes.
 */
#include "editor/panels/PanelPaths.h"

#include "dsp/GuardedFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace gt::panels
{
namespace fs = std::filesystem;

std::string normalBytes(const std::string& path)
{
    auto normal = fs::path(path).lexically_normal().string();
    // lexically_normal keeps a trailing "/", so it is stripped to make "/a/b/" equal "/a/b". The
    // size check keeps the root "/" itself.
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

bool liesInside(const std::string& path, const std::string& folder)
{
    const fs::path p(normalBytes(path));
    const fs::path f(normalBytes(folder));
    if (!p.is_absolute() || !f.is_absolute())
        return false;
    auto pi = p.begin();
    // The comparison is component by component. "/presets2/x" is not inside "/presets", because
    // "presets2" differs from "presets", although a plain prefix comparison of the text would
    // accept it.
    for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi)
        if (pi == p.end() || *pi != *fi)
            return false;
    // If every component matched and nothing is left, the path is the folder itself, which does
    // not count as inside.
    return pi != p.end();
}

namespace
{
// A text holding exactly these bytes (juce::String's constructors decode bytes that are not UTF-8 and
// write other ones; appending copies them as they are).
juce::String textOfBytes(const std::string& bytes)
{
    juce::String text;
    text.appendCharPointer(juce::CharPointer_UTF8(bytes.data()),
                           juce::CharPointer_UTF8(bytes.data() + bytes.size()));
    return text;
}
} // namespace

juce::String relativeInside(const juce::String& path, const juce::String& folder)
{
    const auto p = normalBytes(path.toStdString());
    const auto f = normalBytes(folder.toStdString());
    if (!liesInside(p, f))
        return {};
    // For example, path "/p/a/../b/x.vtsp" and folder "/p" normalise to "/p/b/x.vtsp" and give
    // "b/x.vtsp".
    return textOfBytes(fs::path(p).lexically_relative(f).generic_string());
}

juce::File fileOfBytes(const std::string& path)
{
    return juce::File(textOfBytes(path));
}

juce::File parentOf(const juce::File& file)
{
    return fileOfBytes(fs::path(file.getFullPathName().toStdString()).parent_path().string());
}

bool createFolders(const juce::File& folder)
{
    const fs::path path(folder.getFullPathName().toStdString());
    std::error_code error;
    fs::create_directories(path, error);
    // create_directories returns false when the folder already exists, so success is judged by
    // is_directory afterwards.
    return fs::is_directory(path, error);
}

bool replaceWhole(const juce::File& file, const juce::String& text)
{
    // Only a return of 0 counts as written.
    return GuardedFile::writeFile(file.getFullPathName().toRawUTF8(), text.toRawUTF8(),
                                  text.getNumBytesAsUTF8(), GuardedFile::Replace::always) == 0;
}
namespace
{
// A link (even a dangling one) or an existing entry: something the system resolves.
bool isThere(const fs::path& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}
} // namespace

std::optional<juce::File> resolvedFile(const juce::File& file)
{
    const auto bytes = file.getFullPathName().toStdString();
    if (bytes.empty())
        return std::nullopt;
    // Walked on the bytes: see normalBytes.
    std::vector<std::string> missing;
    fs::path existing(bytes);
    // The walk climbs to the longest existing prefix. For "/h/presets/new/x.vtsp" with "new"
    // missing, missing becomes {"x.vtsp", "new"} and existing becomes "/h/presets".
    while (!isThere(existing))
    {
        const auto parent = existing.parent_path();
        // The walk stops at the root, or at a relative path with no parent left, so the loop
        // always ends.
        if (parent == existing || parent.empty())
            break;
        missing.push_back(existing.filename().string());
        existing = parent;
    }
    char buffer[PATH_MAX];
    if (::realpath(existing.c_str(), buffer) == nullptr)
        return std::nullopt; // a dangling link
    fs::path resolved(buffer);
    // The names were collected from the leaf upward, so they are appended in reverse to restore
    // the order.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        resolved /= *it;
    return fileOfBytes(resolved.string());
}

bool isInsideFolder(const juce::File& file, const juce::File& folder)
{
    const auto f = resolvedFile(file);
    const auto d = resolvedFile(folder);
    return f && d && liesInside(f->getFullPathName().toStdString(), d->getFullPathName().toStdString());
}

bool isPresetsFolderOrBelow(const juce::File& folder, const juce::File& presetsFolder)
{
    const auto f = resolvedFile(folder);
    const auto d = resolvedFile(presetsFolder);
    if (!f || !d)
        return false;
    const auto folderBytes = normalBytes(f->getFullPathName().toStdString());
    const auto presetsBytes = normalBytes(d->getFullPathName().toStdString());
    // The equality test is needed because liesInside excludes the folder itself.
    return folderBytes == presetsBytes || liesInside(folderBytes, presetsBytes);
}

std::optional<juce::File> presetSaveTarget(const juce::File& selected, const juce::File& browsedFolder,
                                           const juce::File& presetsFolder)
{
    auto path = selected.getFullPathName();
    if (path.isEmpty() || selected == browsedFolder || selected == presetsFolder || selected.isDirectory())
        return std::nullopt;
    // The comparison is case-sensitive, so "x.VTSP" becomes "x.VTSP.vtsp".
    if (!path.endsWith(".vtsp"))
        path += ".vtsp";
    const juce::File file(path);
    if (file.isDirectory())
        return std::nullopt;

    const auto resolved = resolvedFile(file);
    const auto resolvedFolder = resolvedFile(presetsFolder);
    if (!resolved || !resolvedFolder)
        return std::nullopt;
    const auto relative = relativeInside(resolved->getFullPathName(), resolvedFolder->getFullPathName());
    if (relative.isEmpty())
        return std::nullopt;
    // The result is rebuilt on presetsFolder as given. If "/h/Presets" links to "/d/p" and the
    // selection resolves to "/d/p/a/x.vtsp", the relative part is "a/x.vtsp" and the result is
    // "/h/Presets/a/x.vtsp".
    return fileOfBytes(presetsFolder.getFullPathName().toStdString() + "/" + relative.toStdString());
}

juce::String overwriteQuestion(const juce::File& target, const juce::File& presetsFolder)
{
    auto relative = relativeInside(target.getFullPathName(), presetsFolder.getFullPathName());
    // A target outside the folder falls back to JUCE's relative path, so the question still names
    // something.
    if (relative.isEmpty())
        relative = target.getRelativePathFrom(presetsFolder);
    return juce::String(kOverwriteQuestion) + "\n\n\"" + relative + "\"";
}

bool hasWavEnding(const juce::String& path)
{
    // Names shorter than three characters are refused before the ending is taken.
    return path.length() >= 3 && path.getLastCharacters(3).equalsIgnoreCase("wav");
}
} // namespace gt::panels
