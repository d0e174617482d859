// The settings file and the one-time factory-preset copy, on temporary folders standing in for the
// user's documents folder and the shared application-data folder.
#include "editor/settings/PluginSettings.h"
#include "processor/PluginProcessor.h"
#include "support/file_size_limit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
using gt::settings::Folders;

// The exact bytes writeSettings(…, true) is expected to produce, with CRLF line ends and a blank
// line after the declaration. Two tests compare whole files against it, and its length is the 132
// bytes that the 100-byte size limit below cuts short.
constexpr const char* kExactTrueFile =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<velmorPluginProperty>\r\n"
    "  <PresetProperties v100Copied=\"true\"/>\r\n</velmorPluginProperty>\r\n";

// Scratch folders for one test, all under a hidden temporary path, so the real documents and
// shared folders are never touched. The destructor removes the whole tree, including the links
// some tests add to the source.
struct TempFolders
{
    // TemporaryFile only picks a unique hidden name here; the constructor turns that path into a
    // directory.
    juce::TemporaryFile root{juce::String(), juce::TemporaryFile::useHiddenFile};
    Folders folders;

    TempFolders()
    {
        root.getFile().createDirectory();
        // "Documents" plays the user's documents folder and "opt" the shared application-data
        // folder. The settings file, the presets folder and both preset sources are all taken from
        // these two through Folders.
        folders = {root.getFile().getChildFile("Documents"), root.getFile().getChildFile("opt")};
    }
    ~TempFolders() { root.getFile().deleteRecursively(); }

    void writeFile(const juce::File& file, const juce::String& text) const
    {
        file.getParentDirectory().createDirectory();
        // ASSERT_TRUE in a void helper returns only from this helper, not from the calling test,
        // though the failure is still recorded.
        ASSERT_TRUE(file.replaceWithText(text));
    }

    // A factory tree: two presets at the top and one in a sub-folder.
    void makeSource(const juce::File& source, const juce::String& tag) const
    {
        writeFile(source.getChildFile("800 Rhythm Main.vtsp"), tag + " main");
        writeFile(source.getChildFile("Clean Jangle.vtsp"), tag + " clean");
        // The sub-folder file lets tests check that the copy recurses. The tag tells which source
        // a copied preset came from, so "factory main" and "fallback main" can be told apart.
        writeFile(source.getChildFile("JCM900").getChildFile("Lead.vtsp"), tag + " lead");
    }

    // One editor life as far as these files go: read at construction, copy, write at destruction.
    bool runEditorOnce() const
    {
        // The tests expect the copy to be skipped when this reads true. A missing, non-XML or
        // flagless file reads false.
        bool copied = gt::settings::readFactoryPresetsCopied(folders.settingsFile());
        copied = gt::settings::copyFactoryPresets(folders, copied);
        // EXPECT rather than ASSERT, because an ASSERT cannot return from a function with a bool
        // result. A failed write is recorded and the flag is still returned.
        EXPECT_TRUE(gt::settings::writeSettings(folders.settingsFile(), copied));
        return copied;
    }

    juce::String preset(const juce::String& relative) const
    {
        const auto f = folders.presetsFolder().getChildFile(relative);
        // "<missing>" lets one EXPECT_EQ cover both a missing file and wrong content; no preset
        // written by these tests contains that text.
        return f.existsAsFile() ? f.loadFileAsString() : juce::String("<missing>");
    }
};

// The settings file a table row starts with; each value maps to the exact text written in the
// test's switch.
enum class SettingsFile
{
    Missing,
    True,
    False,
    NotXml,
    // A true flag under a root other than velmorPluginProperty; the table expects it to count as
    // copied, so the root name is not checked.
    ForeignRootTrue,
    AttributeMissing
};

// One row of the copy table: the starting settings file, which sources hold a tree, whether the
// presets folder already exists, and the flag and main-preset content expected after one editor
// life.
struct CopyCase
{
    const char* name;
    SettingsFile settings;
    bool factory;
    bool fallback;
    bool presetsFolderExists;
    bool expectedFlag;
    // "<missing>" here means no copy was expected, which also skips the sub-folder check.
    const char* expectedMain; // content of "800 Rhythm Main.vtsp" afterwards
};

class SettingsCopyTable : public ::testing::TestWithParam<CopyCase>
{
};

// For example, firstStartFallbackOnly has no settings file and only the fallback tree. The copy
// brings "fallback main", yet the returned and stored flag are false.
TEST_P(SettingsCopyTable, CopiesAndWritesTheFlag)
{
    const auto& c = GetParam();
    TempFolders t;
    const auto settings = t.folders.settingsFile();
    switch (c.settings)
    {
    case SettingsFile::Missing:
        break;
    case SettingsFile::True:
        t.writeFile(settings,
                    "<velmorPluginProperty><PresetProperties v100Copied=\"true\"/></velmorPluginProperty>");
        break;
    case SettingsFile::False:
        t.writeFile(settings,
                    "<velmorPluginProperty><PresetProperties v100Copied=\"false\"/></velmorPluginProperty>");
        break;
    case SettingsFile::NotXml:
        t.writeFile(settings, "v100Copied=true, not a document");
        break;
    case SettingsFile::ForeignRootTrue:
        t.writeFile(settings, "<somethingElse><PresetProperties v100Copied=\"true\"/></somethingElse>");
        break;
    case SettingsFile::AttributeMissing:
        t.writeFile(settings, "<velmorPluginProperty><PresetProperties/></velmorPluginProperty>");
        break;
    }
    if (c.factory)
        t.makeSource(t.folders.factorySource(), "factory");
    if (c.fallback)
        t.makeSource(t.folders.fallbackSource(), "fallback");
    // The table rows use this to separate an existing presets folder from one the copy must create
    // itself.
    if (c.presetsFolderExists)
    {
        ASSERT_TRUE(t.folders.presetsFolder().createDirectory());
    }

    EXPECT_EQ(t.runEditorOnce(), c.expectedFlag);
    EXPECT_EQ(t.preset("800 Rhythm Main.vtsp"), juce::String(c.expectedMain));
    // The sub-folder is checked only when a copy was expected, so the copy must bring nested
    // folders as well as top-level files.
    if (juce::String(c.expectedMain) != "<missing>")
    {
        EXPECT_TRUE(t.folders.presetsFolder().getChildFile("JCM900").getChildFile("Lead.vtsp").existsAsFile())
            << "sub-folders are copied too";
    }
    // Reading the file back checks what was written, not just the value runEditorOnce returned.
    EXPECT_EQ(gt::settings::readFactoryPresetsCopied(settings), c.expectedFlag);
}

// The last row shows the fallback rule. Only the fallback source exists and the presets folder
// already exists, so nothing is copied and the flag stays false. In flagFalseCopiesAgain the
// factory source copies into an existing folder. The lambda names each case after its row, so row
// names must stay unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    FirstAndLaterStarts, SettingsCopyTable,
    ::testing::Values(
        CopyCase{"firstStartFactory", SettingsFile::Missing, true, true, false, true, "factory main"},
        CopyCase{"firstStartFallbackOnly", SettingsFile::Missing, false, true, false, false, "fallback main"},
        CopyCase{"neitherSource", SettingsFile::Missing, false, false, false, false, "<missing>"},
        CopyCase{"alreadyCopied", SettingsFile::True, true, true, false, true, "<missing>"},
        CopyCase{"foreignRootCountsAsCopied", SettingsFile::ForeignRootTrue, true, true, false, true,
                 "<missing>"},
        CopyCase{"flagFalseCopiesAgain", SettingsFile::False, true, false, true, true, "factory main"},
        CopyCase{"notXmlCountsAsNotCopied", SettingsFile::NotXml, true, false, false, true, "factory main"},
        CopyCase{"attributeMissingIsFalse", SettingsFile::AttributeMissing, true, false, false, true,
                 "factory main"},
        CopyCase{"fallbackNeverIntoExistingFolder", SettingsFile::Missing, false, true, true, false,
                 "<missing>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFile, IsWrittenExactlyInTheFrameworkFormatAndPassesXmllint)
{
    TempFolders t;
    const auto settings = t.folders.settingsFile();
    ASSERT_TRUE(gt::settings::writeSettings(settings, true)); // creates the folders
    juce::MemoryBlock bytes;
    ASSERT_TRUE(settings.loadFileAsData(bytes));
    EXPECT_EQ(bytes.toString(), juce::String(kExactTrueFile));
    // Pinning the size as well catches a difference the string comparison could miss, such as a
    // trailing NUL.
    EXPECT_EQ(bytes.getSize(), 132u);
    // The single quotes keep the path one shell argument. std::system returns zero only when
    // xmllint ran and exited with status zero, so xmllint must be on the PATH.
    const auto command = "xmllint --noout '" + settings.getFullPathName().toStdString() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);

    // A second write over an existing file, checked by the content, the read-back flag and the
    // folder count.
    ASSERT_TRUE(gt::settings::writeSettings(settings, false));
    EXPECT_TRUE(settings.loadFileAsString().contains("v100Copied=\"false\""));
    EXPECT_FALSE(gt::settings::readFactoryPresetsCopied(settings));
    // Only the file itself: the temporary file was renamed over it.
    EXPECT_EQ(settings.getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
}

TEST(SettingsFile, AFolderInItsPlaceIsNotOverwrittenAndReadsFalse)
{
    TempFolders t;
    const auto settings = t.folders.settingsFile();
    // A directory where the settings file should be. The write must fail without removing it, and
    // the reader must treat it as not copied.
    ASSERT_TRUE(settings.createDirectory());
    EXPECT_FALSE(gt::settings::writeSettings(settings, true));
    EXPECT_TRUE(settings.isDirectory());
    EXPECT_FALSE(gt::settings::readFactoryPresetsCopied(settings));
}

// A write cut short (a full disk, here a file size limit below the file's 132 bytes) leaves the old
// file whole: JUCE's writeTo took the short write for success and renamed the cut file over it.
TEST(SettingsFile, AWriteCutShortKeepsTheOldFile)
{
    TempFolders t;
    const auto settings = t.folders.settingsFile();
    ASSERT_TRUE(gt::settings::writeSettings(settings, true));
    bool written = true;
    {
        gt::test::FileSizeLimit limit(100);
        ASSERT_TRUE(limit.ok());
        // The limit lies between the 132-byte file and nothing, so only a partial file could be
        // written.
        written = gt::settings::writeSettings(settings, false);
    }
    EXPECT_FALSE(written);
    // The file still holds the earlier "true" version byte for byte, and the count below shows no
    // leftover temporary file.
    EXPECT_EQ(settings.loadFileAsString(), juce::String(kExactTrueFile));
    EXPECT_EQ(settings.getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
}

TEST(SettingsFile, ADocumentTypeIsRefusedByTheGuardedReader)
{
    TempFolders t;
    const auto secret = t.root.getFile().getChildFile("secret.txt");
    t.writeFile(secret, "true");
    // An external entity pointing at a file that contains "true". If the reader expanded it, the
    // attribute would read true, and the table treats a foreign root with a literal true as
    // copied. So a false here can only come from the DOCTYPE being refused.
    t.writeFile(t.folders.settingsFile(), "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY e SYSTEM \"" +
                                              secret.getFullPathName() +
                                              "\">]>\n<r><PresetProperties v100Copied=\"&e;\"/></r>");
    EXPECT_FALSE(gt::settings::readFactoryPresetsCopied(t.folders.settingsFile()));
}

TEST(FactoryCopy, SettingsDeletedAfterACopyCopiesAgainIntoTheExistingFolder)
{
    TempFolders t;
    t.makeSource(t.folders.factorySource(), "factory");
    ASSERT_TRUE(t.runEditorOnce());
    // Removing one copied preset shows that a true flag stops the next start from restoring it.
    // Only deleting the settings file brings it back.
    ASSERT_TRUE(t.folders.presetsFolder().getChildFile("Clean Jangle.vtsp").deleteFile());
    EXPECT_TRUE(t.runEditorOnce());
    EXPECT_EQ(t.preset("Clean Jangle.vtsp"), "<missing>") << "a copied flag means no second copy";

    ASSERT_TRUE(t.folders.settingsFile().deleteFile());
    EXPECT_TRUE(t.runEditorOnce());
    EXPECT_EQ(t.preset("Clean Jangle.vtsp"), "factory clean");
}

TEST(FactoryCopy, AUsersEditedPresetOfTheSameNameIsKept)
{
    TempFolders t;
    t.makeSource(t.folders.factorySource(), "factory");
    // Same-named files already in the presets folder must survive the copy; only the missing ones
    // are filled in.
    t.writeFile(t.folders.presetsFolder().getChildFile("800 Rhythm Main.vtsp"), "my own edit");
    t.writeFile(t.folders.presetsFolder().getChildFile("JCM900").getChildFile("Lead.vtsp"), "my lead");
    EXPECT_TRUE(t.runEditorOnce());
    EXPECT_EQ(t.preset("800 Rhythm Main.vtsp"), "my own edit");
    EXPECT_EQ(t.preset("JCM900/Lead.vtsp"), "my lead");
    EXPECT_EQ(t.preset("Clean Jangle.vtsp"), "factory clean") << "the missing ones are copied";
}

TEST(FactoryCopy, AFailedCopyKeepsWhatWasCopiedAndLeavesTheFlagFalse)
{
    TempFolders t;
    t.makeSource(t.folders.factorySource(), "factory");
    // A link to nothing cannot be copied, whoever runs the test (root ignores file modes).
    const auto dangling = t.folders.factorySource().getChildFile("zz broken.vtsp");
    // A link to a path that does not exist. The checks rely on the copy reaching this entry after
    // the top-level presets and before the JCM900 sub-folder.
    ASSERT_EQ(::symlink("/nonexistent/target.vtsp", dangling.getFullPathName().toRawUTF8()), 0);

    EXPECT_FALSE(t.runEditorOnce());
    EXPECT_EQ(t.preset("800 Rhythm Main.vtsp"), "factory main") << "copied before the failure: kept";
    EXPECT_EQ(t.preset("JCM900/Lead.vtsp"), "<missing>") << "the copy stops at the first failure";
    EXPECT_FALSE(gt::settings::readFactoryPresetsCopied(t.folders.settingsFile()));

    ASSERT_TRUE(dangling.deleteFile());
    // Once the link is gone the flag is still false, so the next start copies again and fills in
    // the sub-folder.
    EXPECT_TRUE(t.runEditorOnce()) << "the next start tries again";
    EXPECT_EQ(t.preset("JCM900/Lead.vtsp"), "factory lead");
}

// A disk that fills during the copy (a file size limit stands in for it: writes past it fail, as on a
// full disk, and the limit needs no privileges). Every preset arrives whole or not at all, the flag
// stays false, and the next start completes the copy, replacing the empty files an earlier copy cut
// short used to leave.
TEST(FactoryCopy, AFullDiskLeavesNoShortPresetAndTheFlagFalse)
{
    TempFolders t;
    const auto source = t.folders.factorySource();
    juce::StringArray names;
    for (int i = 0; i < 8; ++i)
    {
        // Presets of 3 to 17 kB: the first few fit under the limit, the rest do not.
        const auto name = "Preset " + juce::String(i) + ".vtsp";
        // "<x/>" is 4 characters, so preset i holds 4 × (750 + 500 i) bytes: 3000, 5000, 7000,
        // 9000 … 17000. Under the 8000-byte limit, presets 0 to 2 fit and 3 to 7 cannot be
        // written.
        t.writeFile(source.getChildFile(name), juce::String::repeatedString("<x/>", 750 + i * 500));
        names.add(name);
    }
    const auto sameAsSource = [&](const juce::String& name)
    { return t.preset(name) == source.getChildFile(name).loadFileAsString(); };

    struct rlimit saved
    {
    };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ would otherwise end the process at the limit. Ignoring it makes the oversized write
    // fail with an error instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN); // a failed write, not a killed process
    struct rlimit limited = saved;
    // Only the soft limit changes. The saved limits and the signal handler are restored before any
    // check runs, so a failing check cannot leave them lowered.
    limited.rlim_cur = 8000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool copied = t.runEditorOnce();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(copied);
    EXPECT_FALSE(gt::settings::readFactoryPresetsCopied(t.folders.settingsFile()));
    int whole = 0;
    for (const auto& name : names)
    {
        // Absent presets are allowed, but any preset that exists must match its source exactly.
        if (t.preset(name) == "<missing>")
            continue;
        EXPECT_TRUE(sameAsSource(name)) << name << ": " << t.preset(name).length() << " characters";
        ++whole;
    }
    EXPECT_GE(whole, 1) << "what fitted was copied";
    EXPECT_LT(whole, names.size());
    // The non-recursive file count equals the whole copies, so no partial or temporary file is
    // left beside them.
    EXPECT_EQ(t.folders.presetsFolder().getNumberOfChildFiles(juce::File::findFiles, "*"), whole)
        << "no temporary file is left";

    // What an earlier version left after such a copy: an empty preset. It is replaced; a preset of
    // the user's own (not empty) stays.
    ASSERT_TRUE(t.folders.presetsFolder().getChildFile(names[6]).create());
    // An empty file under a preset's name is expected to be replaced on the next start. The
    // non-empty one written next stands for the user's own edit and must stay.
    ASSERT_EQ(t.folders.presetsFolder().getChildFile(names[6]).getSize(), 0);
    t.writeFile(t.folders.presetsFolder().getChildFile(names[7]), "my own edit");
    EXPECT_TRUE(t.runEditorOnce()) << "the next start completes the copy";
    EXPECT_TRUE(gt::settings::readFactoryPresetsCopied(t.folders.settingsFile()));
    // Presets 0 to 6 must now match the source, including names[6], which was the empty file;
    // names[7] keeps the user's text.
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(sameAsSource(names[i])) << names[i];
    EXPECT_EQ(t.preset(names[7]), "my own edit");
}

TEST(FactoryCopy, ALinkLoopInTheSourceEnds)
{
    TempFolders t;
    t.makeSource(t.folders.factorySource(), "factory");
    // A link inside JCM900 pointing back at the source root makes an endless path. The test
    // expects the walk to finish, report success and still copy Lead.vtsp.
    const auto loop = t.folders.factorySource().getChildFile("JCM900").getChildFile("again");
    ASSERT_EQ(::symlink(t.folders.factorySource().getFullPathName().toRawUTF8(),
                        loop.getFullPathName().toRawUTF8()),
              0);
    EXPECT_TRUE(t.runEditorOnce());
    EXPECT_EQ(t.preset("JCM900/Lead.vtsp"), "factory lead");
}

TEST(PresetFolder, IsCreatedWithItsParentsOnlyWhenMissing)
{
    TempFolders t;
    EXPECT_FALSE(t.folders.presetsFolder().exists());
    gt::settings::createPresetFolder(t.folders);
    EXPECT_TRUE(t.folders.presetsFolder().isDirectory());
    t.writeFile(t.folders.presetsFolder().getChildFile("x.vtsp"), "kept");
    // A second call on an existing folder must leave its contents alone.
    gt::settings::createPresetFolder(t.folders);
    EXPECT_EQ(t.preset("x.vtsp"), "kept");
}

TEST(Folders, FollowTheFrameworksSpecialFolders)
{
    // Only paths are compared here; nothing is created on disk.
    const auto f = Folders::system();
    const auto docs = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    const auto shared = juce::File::getSpecialLocation(juce::File::commonApplicationDataDirectory);
    // Settings and presets sit under the user's documents folder. The factory source, fallback
    // source and manual sit under the shared application-data folder.
    EXPECT_EQ(f.settingsFile(), docs.getChildFile("Velmor/Settings/GlimmerhausenTessaryn.setting"));
    EXPECT_EQ(f.presetsFolder(), docs.getChildFile("Velmor/Presets/GlimmerhausenTessaryn"));
    EXPECT_EQ(f.factorySource(),
              shared.getChildFile("Velmor/Default Presets/GlimmerhausenTessaryn/Ver.1.0.0"));
    EXPECT_EQ(f.fallbackSource(), shared.getChildFile("Velmor/Default Presets/GlimmerhausenTessaryn/All"));
    EXPECT_EQ(f.userManual(), shared.getChildFile("Velmor/User Manuals/GlimmerhausenTessaryn Manual.pdf"));
    // The processor names its programs from preset paths relative to the same folder.
    EXPECT_EQ(f.presetsFolder(), GlimmerhausenTessarynAudioProcessor::getPresetFolder());
}
} // namespace
