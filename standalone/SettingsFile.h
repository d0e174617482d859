#pragma once
// Where the standalone program keeps its settings, and the guard that lets one instance per user run.
#include <juce_data_structures/juce_data_structures.h>

namespace gt::standalone
{
// The properties file: "GlimmerhausenTessaryn.settings" in the folder "Velmor" of the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config), XML, saved at most every 3 s when asked.
juce::PropertiesFile::Options settingsOptions();

// Keys of the properties file.
inline constexpr const char* kAudioDeviceStateKey = "audioDeviceState";
inline constexpr const char* kFilterStateKey = "filterState";
inline constexpr const char* kMainWindowPosKey = "mainWindowPos";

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
    bool acquire(const juce::File& lockFile);
    void release();
    bool isHeld() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};
} // namespace gt::standalone
