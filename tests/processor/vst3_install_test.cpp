// test-labels: host
// cmake --install puts the built VST3 bundle where Linux hosts scan: <prefix>/lib/vst3 for a system
// install, ~/.vst3 when the prefix lies in the home folder, or the folder GT_VST3_INSTALL_DIR names.
// Each case installs into a temporary DESTDIR with a temporary HOME; a stale file in an earlier
// bundle does not survive a new install.
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace
{
const juce::File& builtModule()
{
    static const juce::File module(GT_VST3_MODULE);
    return module;
}

// <bundle>.vst3/Contents/x86_64-linux/<name>.so, relative to the bundle's parent folder.
juce::String moduleInBundle()
{
    return builtModule().getRelativePathFrom(
        builtModule().getParentDirectory().getParentDirectory().getParentDirectory().getParentDirectory());
}

struct TempFolder
{
    TempFolder()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile("gt_vst3_install", "", false))
    {
        folder.createDirectory();
    }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File folder;
};

struct Case
{
    const char* name;
    const char* prefix;   // "HOME/..." is taken inside the temporary home folder
    const char* expected; // folder the bundle lands in, the same way
};

juce::String expand(const char* path, const juce::File& home)
{
    return juce::String(path).replace("HOME", home.getFullPathName());
}

TEST(Vst3Install, TheBundleLandsWhereLinuxHostsScan)
{
    ASSERT_TRUE(builtModule().existsAsFile());
    const Case cases[] = {
        {"system install, default prefix", "/usr/local", "/usr/local/lib/vst3"},
        {"system install, /usr", "/usr", "/usr/lib/vst3"},
        {"user install into ~/.local", "HOME/.local", "HOME/.vst3"},
        {"user install into the home folder itself", "HOME", "HOME/.vst3"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder destdir, home;
        const auto prefix = expand(c.prefix, home.folder);
        const auto target = destdir.folder.getFullPathName() + expand(c.expected, home.folder);
        // A file an earlier install left in the bundle.
        const juce::File stale(target + "/GlimmerhausenTessaryn.vst3/Contents/stale.txt");
        ASSERT_TRUE(stale.getParentDirectory().createDirectory());
        ASSERT_TRUE(stale.replaceWithText("old"));

        juce::ChildProcess process;
        ASSERT_TRUE(process.start(juce::StringArray{"env", "DESTDIR=" + destdir.folder.getFullPathName(),
                                                    "HOME=" + home.folder.getFullPathName(), GT_CMAKE_COMMAND,
                                                    "--install", GT_BINARY_DIR, "--component", "Plugin",
                                                    "--prefix", prefix},
                                  juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        const auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish(60000);
        ASSERT_EQ(process.getExitCode(), 0u) << output;

        const juce::File installed(target + "/" + moduleInBundle());
        EXPECT_TRUE(installed.hasIdenticalContentTo(builtModule())) << installed.getFullPathName() << "\n"
                                                                    << output;
        EXPECT_FALSE(stale.exists()) << "an earlier bundle's file survived the install";
        // Nothing else was written: the one bundle is all the DESTDIR holds besides the home folder.
        const auto files = destdir.folder.findChildFiles(juce::File::findFiles, true);
        for (const auto& f : files)
            EXPECT_TRUE(f.getFullPathName().startsWith(target + "/GlimmerhausenTessaryn.vst3/"))
                << f.getFullPathName();
    }
}
} // namespace
