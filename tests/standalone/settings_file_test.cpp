// The settings file as the program reads it at its start: only a regular file in the plain XML form
// the program writes, within the size cap and the reader's nesting limit, is read; anything else is
// moved aside as "<name>.damaged" and the settings start empty, and a value holding markup is parsed
// with the same limits. What the program writes reads back the same.
#include "standalone_fixture.h"

#include <future>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using gt::standalone::ProgramSettings;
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
        EXPECT_EQ(report.damagedCopy, damaged()) << c.what;
        EXPECT_TRUE(report.reason.isNotEmpty()) << c.what;
        EXPECT_TRUE(settings.getAllProperties().getAllKeys().isEmpty()) << c.what;
        EXPECT_FALSE(settings.needsToBeSaved()) << c.what;
        struct stat info
        {
        };
        EXPECT_NE(::lstat(file.getFullPathName().toRawUTF8(), &info), 0) << c.what; // moved
        EXPECT_EQ(::lstat(damaged().getFullPathName().toRawUTF8(), &info), 0) << c.what;
        const auto message = gt::standalone::describeLoadReport(report, file);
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
    EXPECT_TRUE(gt::standalone::describeLoadReport(report, settingsFile()).isEmpty());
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
} // namespace
