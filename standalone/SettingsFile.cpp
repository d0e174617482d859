#include "standalone/SettingsFile.h"

#include "dsp/GuardedFile.h"
#include "dsp/UserFolders.h"
#include "processor/PluginProcessor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gt::standalone
{
namespace
{
// JUCE's properties-file names, kept so that files written before stay readable.
constexpr const char* kFileTag = "PROPERTIES";
constexpr const char* kValueTag = "VALUE";
constexpr const char* kNameAttribute = "name";
constexpr const char* kValueAttribute = "val";

// Whether an element holds text beside elements anywhere below it. JUCE's single-line writer dereferences
// a null line end for an element that follows text two levels down, and this program never writes such
// a value (the device setup is elements and attributes only).
bool mixesTextAndElements(const juce::XmlElement& element)
{
    bool text = false, elements = false;
    for (const auto* child : element.getChildIterator())
    {
        if (child->isTextElement())
            text = true;
        else if (elements = true; mixesTextAndElements(*child))
            return true;
    }
    return text && elements;
}

std::unique_ptr<juce::XmlElement> parseGuarded(const juce::String& text)
{
    if (!text.trimStart().startsWithChar('<'))
        return nullptr; // most values are plain text; no need to hand them to the parser
    auto xml = GlimmerhausenTessarynAudioProcessor::parsePatchText(text);
    if (xml != nullptr && mixesTextAndElements(*xml))
        return nullptr; // kept and written back as plain text, never as markup
    return xml;
}

// Why bytes read whole are not a settings document; empty when they are one (then into values).
juce::String readDocument(const char* bytes, size_t size, juce::StringPairArray& values)
{
    // JUCE's binary and compressed property forms begin with these; this program writes neither.
    if (size >= 4 && (std::memcmp(bytes, "PROP", 4) == 0 || std::memcmp(bytes, "CPRP", 4) == 0))
        return "it is in a binary or compressed form, and only the plain XML form is read";
    const auto document = GlimmerhausenTessarynAudioProcessor::parsePatchBytes(bytes, size);
    if (document == nullptr)
        return "it is not a well-formed XML document within the reader's limits";
    if (document->getTagName() != kFileTag)
        return "its root element is not " + juce::String(kFileTag);
    for (const auto* e : document->getChildWithTagNameIterator(kValueTag))
    {
        const auto name = e->getStringAttribute(kNameAttribute);
        if (name.isEmpty())
            continue;
        if (const auto* child = e->getFirstChildElement())
        {
            if (mixesTextAndElements(*child))
                return "a value mixes text and elements, which this program never writes";
            values.set(name, child->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader()));
        }
        else
            values.set(name, e->getStringAttribute(kValueAttribute));
    }
    return {};
}

// Whether a value has the outline of one element as JUCE writes it on one line ("<name .../>" or
// "<name ...>...</name>"): only such a value is tried as an element, so text that merely starts with
// "<" cannot spoil the element form of the others. The reading back decides the rest.
bool looksLikeOneElement(const juce::String& value)
{
    if (!value.startsWithChar('<') || !juce::CharacterFunctions::isLetter(value[1]))
        return false;
    const auto name = value.substring(1).initialSectionNotContaining(" \t\r\n/>");
    return value.endsWith("/>") || value.endsWith("</" + name + ">");
}

// The file's text for these values. A value that holds markup is stored as an element, as JUCE's
// properties files do, when markupAsElements: its text goes in as it stands, unparsed, and only the
// reading back below shows whether it was one element as this program writes it (a device setup, or
// a value read from such an element). Every other value is escaped text.
juce::MemoryBlock writeDocument(const juce::StringPairArray& values, bool markupAsElements,
                                bool* wroteElements = nullptr)
{
    const auto format = juce::XmlElement::TextFormat().singleLine().withoutHeader();
    juce::MemoryOutputStream text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<" << kFileTag << ">\n";
    for (int i = 0; i < values.size(); ++i)
    {
        const auto& value = values.getAllValues()[i];
        juce::XmlElement e(kValueTag);
        e.setAttribute(kNameAttribute, values.getAllKeys()[i]);
        if (markupAsElements && looksLikeOneElement(value))
        {
            // "<VALUE name="..."/>" opened instead of closed, the markup, the end tag.
            text << "  " << e.toString(format).dropLastCharacters(2) << ">" << value << "</" << kValueTag
                 << ">\n";
            if (wroteElements != nullptr)
                *wroteElements = true;
            continue;
        }
        e.setAttribute(kValueAttribute, value);
        text << "  " << e.toString(format) << "\n";
    }
    text << "</" << kFileTag << ">\n";
    return text.getMemoryBlock();
}

// Whether text reads back as exactly these values, by one parse. The reader's limits hold for the whole
// file, and writing can take a value past them where the file it came from was within: markup nested
// within the limit gains the two levels of the file around it as an element, escaping lengthens text
// and adds references. Markup that is not one element as this program writes it comes back otherwise
// (or breaks the document), and fails here too.
bool readsBack(const juce::MemoryBlock& text, const juce::StringPairArray& values)
{
    juce::StringPairArray back(false);
    return text.getSize() <= static_cast<size_t>(kMaxSettingsFileBytes) &&
           readDocument(static_cast<const char*>(text.getData()), text.getSize(), back).isEmpty() &&
           back == values;
}
} // namespace

juce::PropertiesFile::Options settingsOptions()
{
    // JUCE puts a relative folder name under the home folder itself (~/Velmor); the user's
    // configuration folder is where Linux programs keep settings.
    auto config = juce::File("~").getChildFile(".config");
    const auto xdg = juce::SystemStats::getEnvironmentVariable("XDG_CONFIG_HOME", {});
    if (juce::File::isAbsolutePath(xdg))
        config = juce::File(xdg);

    juce::PropertiesFile::Options options;
    options.applicationName = "GlimmerhausenTessaryn";
    options.filenameSuffix = "settings";
    options.folderName = config.getChildFile("Velmor").getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    return options;
}

std::string settingsFileBytes()
{
    const auto config = gt::folders::configBytes();
    return config.empty() ? std::string() : config + "/Velmor/GlimmerhausenTessaryn.settings";
}

juce::File settingsFilePath()
{
    return gt::folders::heldFile(settingsFileBytes());
}

std::string lockFileBytes()
{
    const auto config = gt::folders::configBytes();
    return config.empty() ? std::string() : config + "/Velmor/GlimmerhausenTessaryn.lock";
}

ProgramSettings::ProgramSettings(std::string path, int millisecondsBeforeSaving)
    : juce::PropertySet(false), path_(std::move(path)), millisecondsBeforeSaving_(millisecondsBeforeSaving)
{
}

ProgramSettings::ProgramSettings(const juce::File& file, int millisecondsBeforeSaving)
    : ProgramSettings(file.getFullPathName().toStdString(), millisecondsBeforeSaving)
{
}

ProgramSettings::~ProgramSettings()
{
    // The last chance: a failure said minutes ago is said again, as this one loses the changes.
    if (!saveIfNeeded() && !keepUnreadFile_)
        sayWhySaveFailed(true);
}

ProgramSettings::LoadReport ProgramSettings::load()
{
    stopTimer();
    clear();
    needsWriting_ = false;
    keepUnreadFile_ = false;
    LoadReport report;
    const char* const path = path_.c_str();
    struct stat info
    {
    };
    if (path_.empty() || (::lstat(path, &info) != 0 && errno == ENOENT))
        return report;

    std::vector<char> bytes;
    GuardedFile guarded;
    switch (guarded.open(path, kMaxSettingsFileBytes))
    {
    case GuardedFile::Status::opened:
        if (!guarded.readAll(bytes))
            report.reason =
                "it could not be read whole within " + juce::String(kMaxSettingsFileBytes >> 20) + " MiB";
        break;
    case GuardedFile::Status::notFound:
        report.reason = "it cannot be opened";
        break;
    case GuardedFile::Status::unreadable:
        report.reason = "this user may not read it";
        break;
    case GuardedFile::Status::notRegularFile:
        report.reason = "it is not a regular file";
        break;
    case GuardedFile::Status::tooLarge:
        report.reason = "it is larger than " + juce::String(kMaxSettingsFileBytes >> 20) + " MiB";
        break;
    }
    guarded.close();
    juce::StringPairArray values(false);
    if (report.reason.isEmpty())
        report.reason = readDocument(bytes.data(), bytes.size(), values);
    if (report.reason.isEmpty())
    {
        getAllProperties() = values; // no change to write back
        report.outcome = LoadReport::Outcome::loaded;
        return report;
    }
    // Kept for the user rather than overwritten at the next save; the program goes on with defaults.
    const auto aside = path_ + ".damaged";
    if (::rename(path, aside.c_str()) == 0)
    {
        report.outcome = LoadReport::Outcome::movedAside;
        report.damagedCopy = aside;
    }
    else
    {
        report.outcome = LoadReport::Outcome::refused;
        report.reason << " (and it could not be moved aside: " << std::strerror(errno) << ")";
        keepUnreadFile_ = true; // it may be all the user has of their settings
    }
    return report;
}

bool ProgramSettings::save()
{
    stopTimer();
    if (keepUnreadFile_)
    {
        saveError_ = "the file there could not be read nor moved aside, and it is kept as it is";
        return false;
    }
    // A copy (the strings are shared), so the writing and the reading back below run without the lock.
    const juce::StringPairArray values = [this]
    {
        const juce::ScopedLock lock(getLock());
        return getAllProperties();
    }();
    // What cannot be read back is never written: the next start would move it aside with every
    // setting in it. Markup as text is the fallback; past that the old file stays.
    // One parse as a rule: the text form is tried only when the first held an element.
    bool wroteElements = false;
    juce::MemoryBlock text = writeDocument(values, true, &wroteElements);
    if (!readsBack(text, values))
    {
        text.reset();
        if (wroteElements)
            text = writeDocument(values, false);
        if (!text.isEmpty() && !readsBack(text, values))
            text.reset();
    }
    saveError_.clear();
    if (text.isEmpty())
        saveError_ = "they would not read back within the reader's limits (" +
                     juce::String(kMaxSettingsFileBytes >> 20) + " MiB, nesting, references)";
    else if (path_.empty())
        saveError_ = "no file is named";
    else if (const auto slash = path_.find_last_of('/');
             slash != std::string::npos && slash > 0 && !gt::folders::makeFolders(path_.substr(0, slash)))
        saveError_ = "its folder could not be made (" + juce::String(std::strerror(errno)) + ")";
    else
    {
        // Whole or not at all: JUCE's writeTo(File) takes a short write for success and renames the cut
        // file over the good one.
        if (const int error = GuardedFile::writeFile(path_.c_str(), text.getData(), text.getSize(),
                                                     GuardedFile::Replace::always);
            error != 0)
            saveError_ = std::strerror(error);
    }
    if (saveError_.isNotEmpty())
    {
        sayWhySaveFailed(false);
        return false;
    }
    saidError_.clear();
    needsWriting_ = false;
    return true;
}

void ProgramSettings::sayWhySaveFailed(bool always)
{
    if (saveError_.isEmpty() || (!always && saveError_ == saidError_))
        return;
    saidError_ = saveError_;
    std::fprintf(stderr,
                 "GlimmerhausenTessaryn: the settings could not be saved to %s: %s. The file there is "
                 "left as it was.\n",
                 path_.c_str(), saveError_.toRawUTF8());
}

bool ProgramSettings::saveIfNeeded()
{
    return !needsWriting_ || save();
}

std::unique_ptr<juce::XmlElement> ProgramSettings::getXmlValue(juce::StringRef keyName) const
{
    return parseGuarded(getValue(keyName));
}

void ProgramSettings::propertyChanged()
{
    needsWriting_ = true;
    if (millisecondsBeforeSaving_ > 0)
        startTimer(millisecondsBeforeSaving_);
    else if (millisecondsBeforeSaving_ == 0)
        saveIfNeeded();
}

void ProgramSettings::timerCallback()
{
    saveIfNeeded();
}

std::string describeLoadReport(const ProgramSettings::LoadReport& report, const std::string& path)
{
    using Outcome = ProgramSettings::LoadReport::Outcome;
    if (report.outcome != Outcome::movedAside && report.outcome != Outcome::refused)
        return {};
    std::string text;
    text += "GlimmerhausenTessaryn: the settings file " + path +
            " was not read: " + report.reason.toStdString() + ". ";
    if (report.outcome == Outcome::movedAside)
        text += "It was moved to " + report.damagedCopy + ". ";
    else
        text += "It is kept as it is, and this run's settings are not saved over it. ";
    text += "The program starts with default settings.";
    return text;
}

InstanceLock::~InstanceLock()
{
    release();
}

bool InstanceLock::acquire(const std::string& lockFile)
{
    if (fd_ >= 0)
        return true;
    whyUnchecked_.clear();
    if (const auto slash = lockFile.find_last_of('/'); slash != std::string::npos && slash > 0)
        gt::folders::makeFolders(lockFile.substr(0, slash));
    const char* const path = lockFile.c_str();
    int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    // A lock needs no write access: a folder in the lock file's place, or a read-only lock file, is
    // locked as it stands, so every instance meets the same lock.
    if (fd < 0)
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
    {
        // Nothing there can be opened: an unwritable folder must not keep the program from starting.
        whyUnchecked_ = lockFile + ": " + std::strerror(errno);
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return false;
        whyUnchecked_ = lockFile + ": " + std::strerror(error);
        return true;
    }
    fd_ = fd;
    return true;
}

void InstanceLock::release()
{
    if (fd_ >= 0)
    {
        ::close(fd_); // closing the descriptor drops the lock
        fd_ = -1;
    }
}
} // namespace gt::standalone
