// libFuzzer target over the standalone program's settings-file reader: the input is the file. A file
// is either read (and then what is written from it reads back the same, every value's markup going
// through the guarded parser, or nothing is written) or moved aside whole, leaving no settings behind.
#include "standalone/SettingsFile.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace
{
juce::ScopedJuceInitialiser_GUI* juceSession = nullptr; // kept reachable for the leak checker
juce::File* settingsPath = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    juceSession = new juce::ScopedJuceInitialiser_GUI();
    // TMPDIR: tests/fuzz/run.sh points it at memory.
    settingsPath =
        new juce::File(juce::File::getSpecialLocation(juce::File::tempDirectory)
                           .getChildFile("gt_settings_fuzz_" + juce::String(::getpid()) + ".settings"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // (No bytes would make JUCE's replaceWithData delete the file: the empty file is a unit test's case.)
    if (size == 0 || size > static_cast<std::size_t>(gt::standalone::kMaxSettingsFileBytes) + 1)
        return 0;
    const auto& file = *settingsPath;
    const juce::File aside(file.getFullPathName() + ".damaged");
    if (!file.replaceWithData(data, size))
        std::abort();
    using Outcome = gt::standalone::ProgramSettings::LoadReport::Outcome;
    {
        gt::standalone::ProgramSettings settings(file, -1);
        const auto report = settings.load();
        if (report.outcome == Outcome::loaded)
        {
            if (aside.exists() || settings.needsToBeSaved())
                std::abort();
            const auto keys = settings.getAllProperties().getAllKeys();
            const auto values = settings.getAllProperties().getAllValues();
            if (!settings.save())
            {
                // Only values that would not read back within the reader's limits are refused, and
                // then the file read stays as it was.
                juce::MemoryBlock kept;
                if (!settings.getSaveError().contains("would not read back") || !file.loadFileAsData(kept) ||
                    kept != juce::MemoryBlock(data, size))
                    std::abort();
            }
            else
            {
                gt::standalone::ProgramSettings again(file, -1);
                if (again.load().outcome != Outcome::loaded || again.getAllProperties().getAllKeys() != keys)
                    std::abort();
                // A value holding markup comes back as equivalent markup (JUCE's form writes it as an
                // element, so "<a></a>" returns as "<a/>"); any other value comes back as it was.
                for (int i = 0; i < keys.size(); ++i)
                {
                    const auto back = again.getValue(keys[i]);
                    if (back == values[i])
                        continue;
                    const auto before = settings.getXmlValue(keys[i]);
                    const auto after = again.getXmlValue(keys[i]);
                    if (before == nullptr || after == nullptr || !before->isEquivalentTo(after.get(), false))
                        std::abort();
                }
            }
        }
        else if (report.outcome != Outcome::movedAside || file.exists() || !aside.existsAsFile() ||
                 settings.getAllProperties().size() != 0 || report.reason.isEmpty())
        {
            std::abort();
        }
    }
    file.deleteFile();
    aside.deleteFile();
    return 0;
}
