// cmake --install puts the shared data exactly where the editor looks for it: the factory presets
// in the folder the first start copies from, the user manual where the option menu opens it. The
// install runs into a temporary DESTDIR, and the editor's folders are pointed at the same root.
#include "editor/settings/PluginSettings.h"

#include <gtest/gtest.h>

namespace
{
struct TempFolder
{
    TempFolder()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile("gt_install_test", "", false))
    {
        folder.createDirectory();
    }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File folder;
};

int runInstall(const juce::File& destdir)
{
    juce::ChildProcess process;
    const juce::StringArray command{"env",
                                    "DESTDIR=" + destdir.getFullPathName(),
                                    GT_CMAKE_COMMAND,
                                    "--install",
                                    GT_BINARY_DIR,
                                    "--component",
                                    "SharedData"};
    if (!process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return -1;
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish(60000);
    if (process.getExitCode() != 0)
        ADD_FAILURE() << output;
    return static_cast<int>(process.getExitCode());
}

TEST(SharedDataInstall, PutsPresetsAndManualWhereTheEditorLooksAndTheFirstStartCopiesThePresets)
{
    TempFolder destdir, documents;
    ASSERT_EQ(runInstall(destdir.folder), 0);
    const gt::settings::Folders folders{
        documents.folder,
        destdir.folder.getChildFile(juce::String(GT_SHARED_DATA_DIR).trimCharactersAtStart("/"))};

    // The manual: the built PDF, byte for byte.
    ASSERT_TRUE(folders.userManual().existsAsFile()) << folders.userManual().getFullPathName();
    EXPECT_TRUE(folders.userManual().hasIdenticalContentTo(juce::File(GT_USER_MANUAL_PDF)));

    // The factory presets: every generated file, same folders, same bytes, and nothing else.
    const juce::File generated(GT_FACTORY_PRESETS_DIR);
    const auto made = generated.findChildFiles(juce::File::findFiles, true);
    const auto installed = folders.factorySource().findChildFiles(juce::File::findFiles, true);
    ASSERT_GE(made.size(), 25);
    EXPECT_EQ(installed.size(), made.size());
    for (const auto& file : made)
    {
        const auto copy = folders.factorySource().getChildFile(file.getRelativePathFrom(generated));
        EXPECT_TRUE(copy.hasIdenticalContentTo(file)) << copy.getFullPathName();
    }

    // The editor's first start finds them: the copy succeeds and the default patch every new program
    // is named after is in the user's preset folder.
    EXPECT_TRUE(gt::settings::copyFactoryPresets(folders, false));
    EXPECT_TRUE(folders.presetsFolder().getChildFile("800 Rhythm Main.vtsp").existsAsFile());
    EXPECT_EQ(folders.presetsFolder().findChildFiles(juce::File::findFiles, true, "*.vtsp").size(),
              made.size());
}
} // namespace
