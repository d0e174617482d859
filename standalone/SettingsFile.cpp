#include "standalone/SettingsFile.h"

#include "dsp/GuardedFile.h"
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

// The file's text for these values. A value that holds XML is stored as an element, as JUCE's
// properties files do, when markupAsElements; as escaped text otherwise.
juce::MemoryBlock writeDocument(const juce::StringPairArray& values, bool markupAsElements)
{
    juce::XmlElement doc(kFileTag);
    for (int i = 0; i < values.size(); ++i)
    {
        auto* e = doc.createNewChildElement(kValueTag);
        e->setAttribute(kNameAttribute, values.getAllKeys()[i]);
        auto child = markupAsElements ? parseGuarded(values.getAllValues()[i]) : nullptr;
        if (child != nullptr)
            e->addChildElement(child.release());
        else
            e->setAttribute(kValueAttribute, values.getAllValues()[i]);
    }
    juce::MemoryOutputStream text;
    doc.writeTo(text, {});
    return text.getMemoryBlock();
}

// Whether text is read back whole. The reader's limits hold for the whole file, and writing can take a
// value past them where the file it came from was within: markup nested within the limit gains the two
// levels of the file around it as an element, escaping lengthens text and adds references.
bool readsBack(const juce::MemoryBlock& text, int valueCount)
{
    juce::StringPairArray values(false);
    return text.getSize() <= static_cast<size_t>(kMaxSettingsFileBytes) &&
           readDocument(static_cast<const char*>(text.getData()), text.getSize(), values).isEmpty() &&
           values.size() == valueCount;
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

juce::File settingsFilePath()
{
    return settingsOptions().getDefaultFile();
}

ProgramSettings::ProgramSettings(const juce::File& file, int millisecondsBeforeSaving)
    : juce::PropertySet(false), file_(file), millisecondsBeforeSaving_(millisecondsBeforeSaving)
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
    const auto path = file_.getFullPathName();
    struct stat info
    {
    };
    if (::lstat(path.toRawUTF8(), &info) != 0 && errno == ENOENT)
        return report;

    std::vector<char> bytes;
    GuardedFile guarded;
    switch (guarded.open(path.toRawUTF8(), kMaxSettingsFileBytes))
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
    const auto aside = juce::File(path + ".damaged");
    if (::rename(path.toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0)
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
    juce::MemoryBlock text = writeDocument(values, true);
    if (!readsBack(text, values.size()))
        text = writeDocument(values, false);
    if (!readsBack(text, values.size()))
        text.reset();
    saveError_.clear();
    if (text.isEmpty())
        saveError_ = "they would not read back within the reader's limits (" +
                     juce::String(kMaxSettingsFileBytes >> 20) + " MiB, nesting, references)";
    else if (file_ == juce::File())
        saveError_ = "no file is named";
    else if (const auto folder = file_.getParentDirectory().createDirectory(); folder.failed())
        saveError_ = folder.getErrorMessage();
    else
    {
        // Whole or not at all: JUCE's writeTo(File) takes a short write for success and renames the cut
        // file over the good one.
        if (const int error = GuardedFile::writeFile(file_.getFullPathName().toRawUTF8(), text.getData(),
                                                     text.getSize(), GuardedFile::Replace::always);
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
                 file_.getFullPathName().toRawUTF8(), saveError_.toRawUTF8());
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

juce::String describeLoadReport(const ProgramSettings::LoadReport& report, const juce::File& file)
{
    using Outcome = ProgramSettings::LoadReport::Outcome;
    if (report.outcome != Outcome::movedAside && report.outcome != Outcome::refused)
        return {};
    juce::String text;
    text << "GlimmerhausenTessaryn: the settings file " << file.getFullPathName()
         << " was not read: " << report.reason << ". ";
    if (report.outcome == Outcome::movedAside)
        text << "It was moved to " << report.damagedCopy.getFullPathName() << ". ";
    else
        text << "It is kept as it is, and this run's settings are not saved over it. ";
    text << "The program starts with default settings.";
    return text;
}

InstanceLock::~InstanceLock()
{
    release();
}

bool InstanceLock::acquire(const juce::File& lockFile)
{
    if (fd_ >= 0)
        return true;
    whyUnchecked_.clear();
    lockFile.getParentDirectory().createDirectory();
    const auto path = lockFile.getFullPathName();
    int fd = ::open(path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    // A lock needs no write access: a folder in the lock file's place, or a read-only lock file, is
    // locked as it stands, so every instance meets the same lock.
    if (fd < 0)
        fd = ::open(path.toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
    {
        // Nothing there can be opened: an unwritable folder must not keep the program from starting.
        whyUnchecked_ << path << ": " << std::strerror(errno);
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return false;
        whyUnchecked_ << path << ": " << std::strerror(error);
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
