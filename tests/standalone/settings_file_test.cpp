// The settings file as the program reads it at its start: only a regular file in the plain XML form
// the program writes, within the size cap and the reader's nesting limit, is read; anything else is
// moved aside as "<name>.damaged" and the settings start empty, and a value holding markup is parsed
// with the same limits. What the program writes reads back the same. A save that fails leaves the old
// file whole and says so; a refused file that could not be moved aside is never written over.
#include "standalone_fixture.h"
#include "support/file_size_limit.h"
#include "support/unprivileged_user.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using gt::standalone::ProgramSettings;
using gt::test::asUnprivilegedUser;
using Outcome = ProgramSettings::LoadReport::Outcome;
namespace keys = gt::standalone;

juce::String repeated(const char* s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return juce::String(out);
}

juce::String nested(int depth)
{
    return "<PROPERTIES><VALUE name=\"audioDeviceState\">" + repeated("<a>", depth) +
           repeated("</a>", depth) + "</VALUE></PROPERTIES>";
}

// JUCE's binary properties form (a magic number, a count, then key and value strings), optionally
// gzip-compressed as its compressed form is: a small file that expands to valueBytes.
juce::MemoryBlock binaryProperties(bool compressed, size_t valueBytes)
{
    juce::MemoryOutputStream body;
    body.writeInt(1);
    body.writeString("filterState");
    const juce::String chunk = repeated("x", 4096);
    for (size_t written = 0; written < valueBytes; written += 4096)
        body.write(chunk.toRawUTF8(), 4096);
    body.writeByte(0);
    juce::MemoryOutputStream file;
    file.write(compressed ? "CPRP" : "PROP", 4);
    if (compressed)
    {
        juce::GZIPCompressorOutputStream gzip(file, 9);
        gzip.write(body.getData(), body.getDataSize());
    }
    else
    {
        file.write(body.getData(), body.getDataSize());
    }
    return file.getMemoryBlock();
}

class SettingsFile : public gt::test::StandaloneFolder
{
  protected:
    SettingsFile() { settingsFile().getParentDirectory().createDirectory(); }

    // Loads in a thread of its own, so a reader that blocks fails the test instead of hanging it.
    ProgramSettings::LoadReport loadWithin(ProgramSettings& settings, int seconds)
    {
        auto pending = std::async(std::launch::async, [&] { return settings.load(); });
        if (pending.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready)
        {
            ADD_FAILURE() << "the reader blocked";
            // Opening the write end releases a reader blocked in opening a FIFO.
            const int fd = ::open(settingsFile().getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
        return pending.get();
    }
    juce::File damaged() const { return juce::File(settingsFile().getFullPathName() + ".damaged"); }
};

TEST_F(SettingsFile, RefusedFilesAreMovedAsideAndTheSettingsStartEmpty)
{
    struct Case
    {
        const char* what;
        std::function<void(const juce::File&)> make;
    };
    const auto text = [](juce::String s)
    { return [s](const juce::File& f) { ASSERT_TRUE(f.replaceWithText(s)); }; };
    const auto data = [](juce::MemoryBlock b)
    { return [b](const juce::File& f) { ASSERT_TRUE(f.replaceWithData(b.getData(), b.getSize())); }; };
    const Case cases[] = {
        {"50 000 nested elements", text(nested(50000))},
        {"20 000 nested elements", text(nested(20000))},
        {"33 levels of nesting", text(nested(31))}, // 31 inside PROPERTIES and VALUE
        {"JUCE's compressed form", data(binaryProperties(true, 32 << 20))},
        {"JUCE's binary form", data(binaryProperties(false, 64))},
        {"empty", [](const juce::File& f) { ASSERT_TRUE(f.create()); }},
        {"cut short", text("<PROPERTIES><VALUE name=\"mainWindowPos\" val=\"1 2 3")},
        {"another root",
         text("<velmorPatch><VALUE name=\"mainWindowPos\" val=\"1 2 650 672\"/></velmorPatch>")},
        {"a document type", text("<!DOCTYPE p [<!ENTITY e \"x\">]><PROPERTIES/>")},
        {"an unfinished character reference", text("<PROPERTIES><VALUE name=\"a\" val=\"&#x")},
        // JUCE's single-line writer crashed on an element after text with an element first inside it.
        {"a value mixing text and elements",
         text("<PROPERTIES><VALUE name=\"a\"><a>t<b><c/></b></a></VALUE></PROPERTIES>")},
        {"zero bytes within the cap", data(juce::MemoryBlock(1 << 20, true))},
        {"4 GiB of zero bytes (sparse)",
         [](const juce::File& f)
         {
             ASSERT_TRUE(f.create());
             ASSERT_EQ(::truncate(f.getFullPathName().toRawUTF8(), 1ll << 32), 0);
         }},
        {"one byte past the cap",
         [](const juce::File& f)
         {
             juce::String s = "<PROPERTIES><VALUE name=\"a\" val=\"";
             s << repeated("y", static_cast<int>(keys::kMaxSettingsFileBytes) - s.length() - 2) << "\"/>";
             ASSERT_TRUE(f.replaceWithText(s));
         }},
        {"a FIFO",
         [](const juce::File& f) { ASSERT_EQ(::mkfifo(f.getFullPathName().toRawUTF8(), 0600), 0); }},
        {"a folder", [](const juce::File& f) { ASSERT_TRUE(f.createDirectory()); }},
        {"a link to nowhere", [](const juce::File& f)
         { ASSERT_EQ(::symlink("/nonexistent/gt", f.getFullPathName().toRawUTF8()), 0); }},
    };
    for (const auto& c : cases)
    {
        const auto file = settingsFile();
        file.deleteRecursively();
        ::unlink(file.getFullPathName().toRawUTF8());
        damaged().deleteRecursively();
        ::unlink(damaged().getFullPathName().toRawUTF8());
        {
            // A file that a previous start left, to show that nothing of it leaks into the next load.
            ProgramSettings previous(file);
            previous.setValue("left", "behind");
        }
        file.deleteFile();
        c.make(file);
        ProgramSettings settings(file);
        settings.setValue("stale", "value");
        const auto report = loadWithin(settings, 20);
        EXPECT_EQ(report.outcome, Outcome::movedAside) << c.what << ": " << report.reason;
        EXPECT_EQ(report.damagedCopy, damaged().getFullPathName().toStdString()) << c.what;
        EXPECT_TRUE(report.reason.isNotEmpty()) << c.what;
        EXPECT_TRUE(settings.getAllProperties().getAllKeys().isEmpty()) << c.what;
        EXPECT_FALSE(settings.needsToBeSaved()) << c.what;
        struct stat info
        {
        };
        EXPECT_NE(::lstat(file.getFullPathName().toRawUTF8(), &info), 0) << c.what; // moved
        EXPECT_EQ(::lstat(damaged().getFullPathName().toRawUTF8(), &info), 0) << c.what;
        const juce::String message(
            gt::standalone::describeLoadReport(report, file.getFullPathName().toStdString()));
        EXPECT_TRUE(message.contains(file.getFullPathName()) &&
                    message.contains(damaged().getFullPathName()) && message.contains("default settings"))
            << message;
        // The next save writes a whole file of the program's own in its place.
        settings.setValue(keys::kMainWindowPosKey, "10 20 650 672");
        ASSERT_TRUE(settings.saveIfNeeded()) << c.what;
        ProgramSettings again(file);
        EXPECT_EQ(again.load().outcome, Outcome::loaded) << c.what;
        EXPECT_EQ(again.getValue(keys::kMainWindowPosKey), "10 20 650 672") << c.what;
    }
    damaged().deleteFile(); // the sparse file
}

TEST_F(SettingsFile, NestingUpToTheLimitIsRead)
{
    ASSERT_TRUE(settingsFile().replaceWithText(nested(30))); // 32 levels with PROPERTIES and VALUE
    ProgramSettings settings(settingsFile());
    EXPECT_EQ(settings.load().outcome, Outcome::loaded);
    EXPECT_NE(settings.getXmlValue(keys::kAudioDeviceStateKey), nullptr);
}

TEST_F(SettingsFile, NoFileIsAFirstStart)
{
    ProgramSettings settings(settingsFile());
    const auto report = settings.load();
    EXPECT_EQ(report.outcome, Outcome::noFile);
    EXPECT_TRUE(
        gt::standalone::describeLoadReport(report, settingsFile().getFullPathName().toStdString()).empty());
    EXPECT_FALSE(damaged().exists());
}

TEST_F(SettingsFile, WhatIsWrittenReadsBackTheSame)
{
    juce::XmlElement setup("DEVICESETUP");
    setup.setAttribute("deviceType", "ALSA");
    setup.setAttribute("audioOutputDeviceName", "a \"quoted\" <name> & more");
    std::vector<char> bytes(300000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    const juce::MemoryBlock state(bytes.data(), bytes.size());
    {
        ProgramSettings settings(settingsFile());
        settings.setValue(keys::kAudioDeviceStateKey, &setup);
        settings.setValue(keys::kFilterStateKey, state.toBase64Encoding());
        settings.setValue(keys::kMainWindowPosKey, "37 41 650 672");
        settings.setValue("text that looks like markup", "<not closed");
    } // written when it ends
    // JUCE's own reader of the format reads it too: the format is the same.
    ASSERT_TRUE(settingsFile().existsAsFile());
    juce::PropertiesFile juceReader(settingsFile(), gt::standalone::settingsOptions());
    ProgramSettings settings(settingsFile());
    const auto report = settings.load();
    ASSERT_EQ(report.outcome, Outcome::loaded) << report.reason;
    EXPECT_FALSE(damaged().exists());
    for (auto* key : {keys::kFilterStateKey, keys::kMainWindowPosKey, "text that looks like markup"})
        EXPECT_EQ(settings.getValue(key), juceReader.getValue(key)) << key;
    EXPECT_EQ(settings.getValue(keys::kFilterStateKey), state.toBase64Encoding());
    EXPECT_EQ(settings.getValue("text that looks like markup"), "<not closed");
    const auto back = settings.getXmlValue(keys::kAudioDeviceStateKey);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isEquivalentTo(&setup, false));
    // The file holds the device setup as an element, as JUCE's properties files do.
    const auto xml = juce::XmlDocument::parse(settingsFile());
    ASSERT_NE(xml, nullptr);
    auto* value = xml->getChildByAttribute("name", keys::kAudioDeviceStateKey);
    ASSERT_NE(value, nullptr);
    EXPECT_NE(value->getChildByName("DEVICESETUP"), nullptr);
}

// A value's text is parsed with the file's limits too: escaped markup can nest deeper than the limit inside a
// file of three levels.
TEST_F(SettingsFile, MarkupInsideAValueIsParsedWithTheSameLimits)
{
    const auto escapedDeep = repeated("&lt;a&gt;", 40) + repeated("&lt;/a&gt;", 40);
    ASSERT_TRUE(settingsFile().replaceWithText(
        "<PROPERTIES><VALUE name=\"audioDeviceState\" val=\"" + escapedDeep +
        "\"/><VALUE name=\"mainWindowPos\" val=\"1 2 650 672\"/></PROPERTIES>"));
    ProgramSettings settings(settingsFile());
    ASSERT_EQ(settings.load().outcome, Outcome::loaded);
    EXPECT_EQ(settings.getXmlValue(keys::kAudioDeviceStateKey), nullptr);
    EXPECT_EQ(settings.getValue(keys::kMainWindowPosKey), "1 2 650 672");
    // Written back unchanged, as text, and read again the same way.
    settings.setValue(keys::kMainWindowPosKey, "3 4 650 672");
    ASSERT_TRUE(settings.saveIfNeeded());
    ProgramSettings again(settingsFile());
    ASSERT_EQ(again.load().outcome, Outcome::loaded);
    EXPECT_EQ(again.getValue(keys::kAudioDeviceStateKey), settings.getValue(keys::kAudioDeviceStateKey));
}

juce::MemoryBlock bytesOf(const char* text, size_t n)
{
    return juce::MemoryBlock(text, n);
}

juce::MemoryBlock textBytes(const juce::String& text)
{
    return bytesOf(text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// Files that the reader either refuses or reads so that what is written from them reads back the same:
// the settings-file fuzz target's finds among them.
TEST_F(SettingsFile, WhatIsReadIsWrittenSoThatItReadsBack)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool read;
    };
    const auto file = [](const char* name)
    {
        juce::MemoryBlock b;
        juce::File(GT_SOURCE_DIR).getChildFile("tests/standalone/data").getChildFile(name).loadFileAsData(b);
        return b;
    };
#define GT_BYTES(text) bytesOf(text, sizeof(text) - 1)
    const Case cases[] = {
        // A name holding escaped markup and f4 91 91 91 (past U+10FFFF): its saved copy held "&#1119313;".
        {"the fuzz target's file", file("settings-file-round-trip.settings"), false},
        {"a code point past U+10FFFF in a value",
         GT_BYTES("<PROPERTIES><VALUE name=\"a\" val=\"\xf4\x90\x80\x80\"/></PROPERTIES>"), false},
        {"a surrogate in a name",
         GT_BYTES("<PROPERTIES><VALUE name=\"\xed\xa0\x80\" val=\"1\"/></PROPERTIES>"), false},
        {"an overlong form", GT_BYTES("<PROPERTIES><VALUE name=\"a\" val=\"\xe0\x80\xaf\"/></PROPERTIES>"),
         false},
        {"the highest code point, a control character and markup in a name",
         GT_BYTES("<PROPERTIES><VALUE name=\"\xf4\x8f\xbf\xbf&lt;a&gt;\x06\" val=\"\xef\xbf\xbd\"/>"
                  "<VALUE name=\"b\" val=\"&#x10FFFF;\xed\x9f\xbf\"/></PROPERTIES>"),
         true},
        // Within the limit as text, two levels past it as an element inside VALUE and PROPERTIES: its
        // saved copy was moved aside at the next start.
        {"the fuzz target's file with markup nested within the limit",
         file("markup-within-the-nesting-limit.settings"), true},
        {"markup nested 31 deep in a value's text",
         textBytes("<PROPERTIES><VALUE name=\"audioDeviceState\" val=\"" + repeated("&lt;a&gt;", 31) + "gt;" +
                   repeated("&lt;/a&gt;", 31) + "\"/></PROPERTIES>"),
         true},
        // Some text editors add a byte-order mark when they save; JUCE's own reader passes over it.
        {"a byte-order mark",
         GT_BYTES("\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE "
                  "name=\"mainWindowPos\" val=\"1 2 650 672\"/></PROPERTIES>\n"),
         true},
    };
#undef GT_BYTES
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        damaged().deleteFile();
        ASSERT_GT(c.bytes.getSize(), 0u);
        ASSERT_TRUE(settingsFile().replaceWithData(c.bytes.getData(), c.bytes.getSize()));
        ProgramSettings settings(settingsFile(), -1);
        const auto report = settings.load();
        if (!c.read)
        {
            EXPECT_EQ(report.outcome, Outcome::movedAside) << report.reason;
            continue;
        }
        ASSERT_EQ(report.outcome, Outcome::loaded) << report.reason;
        const auto values = settings.getAllProperties();
        EXPECT_GE(values.size(), 1);
        ASSERT_TRUE(settings.save());
        ProgramSettings again(settingsFile(), -1);
        const auto back = again.load();
        ASSERT_EQ(back.outcome, Outcome::loaded) << back.reason << "\n" << settingsFile().loadFileAsString();
        EXPECT_EQ(again.getAllProperties(), values);
    }
    EXPECT_EQ(ProgramSettings(settingsFile(), -1).load().outcome, Outcome::loaded);
}

// A save that cannot write the whole file (a full disk, a size limit, a read-only folder, a file where
// the folder should be) returns false, says why on standard error, keeps the change pending and leaves
// the old file as it was, with no temporary file beside it. A full disk cut the 85 kB file to 81 920
// bytes and renamed it over the good one; the next start moved it aside with every setting.
TEST_F(SettingsFile, AFailedSaveKeepsTheOldFileAndSaysSo)
{
    const auto bigState = repeated("QUJD", 21000); // about 85 kB of file, as the issue's
    struct Case
    {
        const char* what;
        // Prepares the folder (the settings file is written into it first) and runs the save.
        std::function<void(const juce::File& folder, const std::function<void()>& save)> run;
        bool oldFile = true;
    };
    const Case cases[] = {
        {"a file size limit below the new file's size",
         [](const juce::File&, const std::function<void()>& save)
         {
             gt::test::FileSizeLimit limit(81920);
             ASSERT_TRUE(limit.ok());
             save();
         }},
        {"a full disk (a small tmpfs; root only)",
         [](const juce::File& folder, const std::function<void()>& save)
         {
             // Mounted over the folder, with the old file copied in: room for it and a few pages more.
             juce::MemoryBlock old;
             const auto file = folder.getChildFile("GlimmerhausenTessaryn.settings");
             ASSERT_TRUE(file.loadFileAsData(old));
             if (::mount("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=112k") != 0)
             {
                 std::printf("(a full disk: skipped, tmpfs cannot be mounted here: %s)\n",
                             std::strerror(errno));
                 return;
             }
             EXPECT_TRUE(file.replaceWithData(old.getData(), old.getSize()));
             save();
             juce::MemoryBlock kept;
             EXPECT_TRUE(file.loadFileAsData(kept));
             EXPECT_EQ(kept, old);
             EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1);
             ::umount(folder.getFullPathName().toRawUTF8());
         }},
        {"a read-only folder",
         [](const juce::File& folder, const std::function<void()>& save)
         {
             ASSERT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), 0555), 0);
             asUnprivilegedUser(save);
             ::chmod(folder.getFullPathName().toRawUTF8(), 0755);
         }},
        {"a file in the folder's place",
         [](const juce::File& folder, const std::function<void()>& save)
         {
             ASSERT_TRUE(folder.deleteRecursively());
             ASSERT_TRUE(folder.replaceWithText("not a folder"));
             save();
             EXPECT_EQ(folder.loadFileAsString(), "not a folder");
             ASSERT_TRUE(folder.deleteFile());
         },
         false},
    };
    const auto folder = settingsFile().getParentDirectory();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        folder.deleteRecursively();
        ASSERT_TRUE(folder.createDirectory());
        {
            ProgramSettings first(settingsFile(), -1);
            first.setValue(keys::kFilterStateKey, bigState);
            ASSERT_TRUE(first.save());
        }
        juce::MemoryBlock before;
        ASSERT_TRUE(settingsFile().loadFileAsData(before));

        ProgramSettings settings(settingsFile(), -1);
        ASSERT_EQ(settings.load().outcome, Outcome::loaded);
        settings.setValue(keys::kFilterStateKey, bigState + "QUJD");
        settings.setValue(keys::kMainWindowPosKey, "5 6 650 672");
        bool ran = false, saved = true;
        std::string said;
        c.run(folder,
              [&]
              {
                  ran = true;
                  testing::internal::CaptureStderr();
                  saved = settings.save();
                  said = testing::internal::GetCapturedStderr();
              });
        if (!ran)
            continue; // not possible here
        EXPECT_FALSE(saved);
        EXPECT_TRUE(settings.needsToBeSaved());
        EXPECT_TRUE(settings.getSaveError().isNotEmpty());
        EXPECT_NE(said.find("could not be saved to " + settingsFile().getFullPathName().toStdString()),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find(settings.getSaveError().toStdString()), std::string::npos) << said;
        if (c.oldFile)
        {
            juce::MemoryBlock after;
            EXPECT_TRUE(settingsFile().loadFileAsData(after));
            EXPECT_EQ(after, before) << "the old file was replaced";
            EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1)
                << "a temporary file was left";
            ProgramSettings next(settingsFile(), -1);
            EXPECT_EQ(next.load().outcome, Outcome::loaded);
            EXPECT_EQ(next.getValue(keys::kFilterStateKey), bigState);
        }
        // Once the cause is gone, the pending changes are written.
        if (folder.isDirectory())
        {
            EXPECT_TRUE(settings.saveIfNeeded());
            EXPECT_TRUE(settings.getSaveError().isEmpty());
        }
    }
}

// Values the reader's limits would refuse once written (escaping adds a reference for each character
// outside ASCII) are never written: the old file stays, readable, and the save says why. Such a file
// was written and moved aside, with every setting in it, at the next start.
TEST_F(SettingsFile, ValuesThatWouldNotReadBackAreNeverWritten)
{
    {
        ProgramSettings first(settingsFile(), -1);
        first.setValue(keys::kMainWindowPosKey, "1 2 650 672");
        ASSERT_TRUE(first.save());
    }
    juce::MemoryBlock before;
    ASSERT_TRUE(settingsFile().loadFileAsData(before));
    ProgramSettings settings(settingsFile(), -1);
    ASSERT_EQ(settings.load().outcome, Outcome::loaded);
    settings.setValue("accents", repeated("\xc3\xa9", 70000));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(settings.save());
    const auto said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("would not read back"), std::string::npos) << said;
    juce::MemoryBlock after;
    ASSERT_TRUE(settingsFile().loadFileAsData(after));
    EXPECT_EQ(after, before);
    ProgramSettings next(settingsFile(), -1);
    EXPECT_EQ(next.load().outcome, Outcome::loaded);
    // Within the limits again, the pending change is written.
    settings.setValue("accents", repeated("\xc3\xa9", 100));
    ASSERT_TRUE(settings.saveIfNeeded());
    ASSERT_EQ(next.load().outcome, Outcome::loaded);
    EXPECT_EQ(next.getValue("accents"), settings.getValue("accents"));
    EXPECT_FALSE(damaged().exists());
}

// A refused file that could not be moved aside (the ".damaged" name taken by a folder, a read-only
// folder) may be the only copy of the user's settings: the start-up message says it is kept, and no
// save of that run writes over it, not even the one at quit.
TEST_F(SettingsFile, ARefusedFileThatCannotBeMovedAsideIsNeverWrittenOver)
{
    const juce::String cut = "<PROPERTIES><VALUE name=\"mainWindowPos\" val=\"1 2 6";
    for (const bool readOnlyFolder : {false, true})
    {
        SCOPED_TRACE(readOnlyFolder ? "a read-only folder" : "the .damaged name taken by a folder");
        damaged().deleteRecursively();
        ASSERT_TRUE(settingsFile().replaceWithText(cut));
        const auto folder = settingsFile().getParentDirectory().getFullPathName();
        if (readOnlyFolder)
        {
            ASSERT_EQ(::chmod(folder.toRawUTF8(), 0555), 0);
        }
        else
        {
            ASSERT_TRUE(damaged().getChildFile("inside").create());
        }
        const auto run = [&]
        {
            ProgramSettings settings(settingsFile(), 0); // every change written at once
            const auto report = settings.load();
            EXPECT_EQ(report.outcome, Outcome::refused) << report.reason;
            const juce::String message(
                gt::standalone::describeLoadReport(report, settingsFile().getFullPathName().toStdString()));
            EXPECT_TRUE(message.contains("kept")) << message;
            settings.setValue(keys::kMainWindowPosKey, "10 20 650 672");
            EXPECT_FALSE(settings.save());
        }; // and the save at the end
        if (readOnlyFolder)
            asUnprivilegedUser(run);
        else
            run();
        ::chmod(folder.toRawUTF8(), 0755);
        EXPECT_EQ(settingsFile().loadFileAsString(), cut);
    }
    damaged().deleteRecursively();
}
} // namespace
