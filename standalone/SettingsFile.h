#pragma once
// Where the standalone program keeps its settings, how it reads and writes them, and the guard that
// lets one instance per user run.
#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <memory>
#include <string>

namespace gt::standalone
{
// The settings file: "GlimmerhausenTessaryn.settings" in the folder "Velmor" of the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config). settingsOptions() names it for JUCE's
// PropertiesFile; the program itself uses settingsFileBytes(), the path as the system names it, since
// the home folder's name need not be text JUCE can hold (see dsp/UserFolders.h).
juce::PropertiesFile::Options settingsOptions();
std::string settingsFileBytes();
// The same as a juce::File, or juce::File() when JUCE's text cannot hold its bytes.
juce::File settingsFilePath();
// The single-instance lock beside it: "GlimmerhausenTessaryn.lock".
std::string lockFileBytes();

// Keys of the settings file.
inline constexpr const char* kAudioDeviceStateKey = "audioDeviceState";
inline constexpr const char* kFilterStateKey = "filterState";
inline constexpr const char* kMainWindowPosKey = "mainWindowPos";

// The largest settings file read: a full saved state takes about 300 kB of it.
inline constexpr std::int64_t kMaxSettingsFileBytes = std::int64_t{1} << 22;

// The program's settings, in the XML form of JUCE's properties files (<PROPERTIES> holding
// <VALUE name="key" val="text"/> or <VALUE name="key"><element/></VALUE>), which is the only form
// read: the file comes from outside the program, so it is read the way presets are (a regular file
// only, never past the size cap, no document type, nesting and names limited) rather than by JUCE's
// PropertiesFile, which would block on a FIFO, read any size and inflate its compressed form without
// bound. A file that fails is moved aside and the settings start empty; one that cannot be moved
// aside is kept as it is and nothing is written over it. Changes are written after a pause, and
// whatever is pending when the object ends, whole or not at all (GuardedFile::writeFile): a save that
// fails (a full disk, a read-only home, a file where the folder should be) leaves the old file as it
// was and says so on standard error. Message thread only.
class ProgramSettings : public juce::PropertySet, private juce::Timer
{
  public:
    struct LoadReport
    {
        enum class Outcome
        {
            noFile,     // nothing there: first start
            loaded,     // read whole
            movedAside, // refused, renamed to damagedCopy
            refused     // refused, and it could not be moved
        };
        Outcome outcome = Outcome::noFile;
        juce::String reason;     // why it was refused
        std::string damagedCopy; // the path it was moved to
    };

    // path: the file's bytes as the system names it.
    explicit ProgramSettings(std::string path, int millisecondsBeforeSaving = 3000);
    explicit ProgramSettings(const juce::File& file, int millisecondsBeforeSaving = 3000);
    ~ProgramSettings() override;

    // Reads the file, replacing every value; a refused file is renamed with ".damaged" appended
    // (replacing an earlier one) so that the next save cannot destroy what the user may want back.
    LoadReport load();
    bool save();
    bool saveIfNeeded();
    bool needsToBeSaved() const { return needsWriting_; }
    const std::string& getPath() const { return path_; }
    // Why the last save wrote nothing (empty after a save that wrote the file).
    const juce::String& getSaveError() const { return saveError_; }

    // A value's XML through the guarded parser. (PropertySet's own parses any text without limits, and
    // a value's text, unlike the file's elements, can hold escaped markup nested to any depth.)
    std::unique_ptr<juce::XmlElement> getXmlValue(juce::StringRef keyName) const;

  protected:
    void propertyChanged() override;

  private:
    void timerCallback() override;

    void sayWhySaveFailed(bool always);

    std::string path_;
    int millisecondsBeforeSaving_;
    bool needsWriting_ = false;
    bool keepUnreadFile_ = false; // a refused file that could not be moved aside: never written over
    juce::String saveError_;
    juce::String saidError_; // the failure last printed, so a save that keeps failing says it once
};

// The line the program prints on standard error about a refused file (empty for the other outcomes).
// Paths are printed as their bytes.
std::string describeLoadReport(const ProgramSettings::LoadReport& report, const std::string& path);

// An exclusive lock on a file beside the settings, held while the program runs. The kernel drops it
// when the process ends however it ends, so a crash never leaves the program locked out.
class InstanceLock
{
  public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this process now holds the lock (or already held it); false when another holds it.
    // What cannot be opened for writing is locked as it stands (a folder in the lock file's place, a
    // read-only lock file), so a second instance is refused then too; true, with whyUnchecked() saying
    // why, only when nothing there can be opened at all (an unreadable folder).
    bool acquire(const std::string& lockFile);
    bool acquire(const juce::File& lockFile) { return acquire(lockFile.getFullPathName().toStdString()); }
    void release();
    bool isHeld() const { return fd_ >= 0; }
    const std::string& whyUnchecked() const { return whyUnchecked_; }

  private:
    int fd_ = -1;
    std::string whyUnchecked_;
};
} // namespace gt::standalone
