/*
 * Finds the home, config and documents folders as raw bytes from environment variables, the
 * password database and user-dirs.dirs, never passing them through juce::String. juceTextHolds
 * decides whether such bytes survive JUCE's decoding, and heldFile wraps them in a juce::File only
 * then. makeFolders creates a byte path, parents first.
 */
#include "dsp/UserFolders.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gt::folders
{
namespace
{
// Only a leading slash counts, so null, empty and relative values are all refused.
bool isAbsolute(const char* path)
{
    return path != nullptr && path[0] == '/';
}

bool isFolder(const std::string& path)
{
    struct stat info
    {
    };
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    // For example, "  a b\t" gives first 2 and last 4, so substr(2, 3) returns "a b".
    return text.substr(first, last - first + 1);
}
} // namespace

std::string homeBytes()
{
    if (const char* home = std::getenv("HOME"); isAbsolute(home))
        return home;
    // The password entry's strings live in this buffer; if it is too small, getpwuid_r fails and
    // the result is empty.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        isAbsolute(found->pw_dir))
        return found->pw_dir;
    return {};
}

std::string configBytes()
{
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); isAbsolute(config))
        return config;
    const auto home = homeBytes();
    return home.empty() ? std::string() : home + "/.config";
}

std::string documentsBytes()
{
    const auto home = homeBytes();
    if (home.empty())
        return {};
    // As JUCE reads it: the first line naming XDG_DOCUMENTS_DIR whose folder exists.
    std::ifstream dirs(home + "/.config/user-dirs.dirs", std::ios::binary);
    for (std::string line; std::getline(dirs, line);)
    {
        line = trimmed(line);
        // rfind from position 0 only tests whether the line starts with the name.
        if (line.rfind("XDG_DOCUMENTS_DIR", 0) != 0)
            continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        auto value = trimmed(line.substr(equals + 1));
        // Quotes are stripped only when both ends match: "\"x\"" gives x, but "\"x'" is kept as it
        // is.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // The next search starts after the inserted home, so a home that itself contains "$HOME"
        // is not expanded again.
        for (auto at = value.find("$HOME"); at != std::string::npos; at = value.find("$HOME", at + home.size()))
            value.replace(at, 5, home);
        if (isAbsolute(value.c_str()) && isFolder(value))
            return value;
    }
    // Also reached when the file is missing or no line names an existing absolute folder, and this
    // folder need not exist.
    return home + "/Documents";
}

bool juceTextHolds(const std::string& bytes)
{
    if (bytes.find('\0') != std::string::npos)
        return false;
    // JUCE's decoder stops at a byte that does not continue a sequence, so it never passes the end.
    const char* const end = bytes.c_str() + bytes.size();
    juce::CharPointer_UTF8 p(bytes.c_str());
    while (p.getAddress() < end)
    {
        const char* start = p.getAddress();
        const auto c = p.getAndAdvance();
        // A character that would be written back in fewer bytes than were read would change the
        // text, so such bytes are refused.
        if (c == 0 || juce::CharPointer_UTF8::getBytesRequiredFor(c) < static_cast<size_t>(p.getAddress() - start))
            return false;
    }
    return true;
}

juce::File heldFile(const std::string& bytes)
{
    if (bytes.empty() || !juceTextHolds(bytes))
        return {};
    // Appending copies the bytes as they are (a String made from a char pointer would decode them).
    juce::String text;
    text.appendCharPointer(juce::CharPointer_UTF8(bytes.data()),
                           juce::CharPointer_UTF8(bytes.data() + bytes.size()));
    return juce::File(text);
}

bool makeFolders(const std::string& folder)
{
    if (folder.empty())
        return false;
    if (isFolder(folder))
        return true;
    const auto slash = folder.find_last_of('/');
    // Each parent is made first; slash at 0 stops at the root, so "/a/b" makes "/a" and then
    // "/a/b".
    if (slash != std::string::npos && slash > 0 && !makeFolders(folder.substr(0, slash)))
        return false;
    // EEXIST still succeeds when the path is a folder by now, for example one made by another
    // process in between.
    return ::mkdir(folder.c_str(), 0777) == 0 || (errno == EEXIST && isFolder(folder));
}
} // namespace gt::folders
