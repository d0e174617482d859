#include "standalone/SettingsFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace gt::standalone
{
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

InstanceLock::~InstanceLock()
{
    release();
}

bool InstanceLock::acquire(const juce::File& lockFile)
{
    if (fd_ >= 0)
        return true;
    lockFile.getParentDirectory().createDirectory();
    const int fd = ::open(lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return true; // an unwritable folder must not keep the program from starting
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close(fd);
        return false;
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
