// Documents built to hurt the readers: nesting deep enough to overflow JUCE's recursive parser,
// megabytes of comments, preset names that lead to FIFOs and devices, files at and past the size cap.
#include "processor_fixture.h"
#include "support/alloc_counter.h"
#include "support/binary_xml_block.h"

#include "processor/HostStateFraming.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using gt::test::blockOf;
using Processor = GlimmerhausenTessarynAudioProcessor;
constexpr size_t kCap = 1u << 22; // the readers' document size cap

juce::String repeat(const char* piece, int times)
{
    return juce::String::repeatedString(piece, times);
}

// n levels of one element inside another, each opened by open and closed by close.
juce::String nested(int n, const char* open, const char* close)
{
    return repeat(open, n) + repeat(close, n);
}

juce::String defaultPresetText()
{
    return juce::File(GT_SOURCE_DIR "/tests/processor/data/default_preset.vtsp").loadFileAsString();
}

TEST(DocumentLimits, NestingBeyondThirtyTwoLevelsIsRefusedBeforeParsing)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const struct
    {
        juce::String text;
        bool accepted;
        const char* what;
    } cases[] = {
        {nested(32, "<a>", "</a>"), true, "32 levels"},
        {nested(33, "<a>", "</a>"), false, "33 levels"},
        {nested(60000, "<a>", "</a>"), false, "60 000 levels"},
        {"<r>" + nested(20, "<a>", "</a>") + nested(31, "<b>", "</b>") + "</r>", true,
         "two branches, 32 deep"},
        {"<r>" + repeat("<a/>", 5000) + nested(31, "<b>", "</b>") + "</r>", true,
         "empty elements do not nest"},
        {"<r>" + repeat("<a x=\"1\" />", 100) + "</r>", true, "empty elements with attributes"},
        // What looks like an end inside a quoted value or a comment between attributes is not one.
        {nested(33, "<a x=\"/>\">", "</a>"), false, "'/>' inside a value"},
        {nested(33, "<a x='>'>", "</a>"), false, "'>' inside a value"},
        {nested(33, "<a <!-- /> -->>", "</a>"), false, "'/>' inside a comment between attributes"},
        {nested(33, "<a <!-- \" -->>", "</a>") + "\"", false, "a quote inside a comment between attributes"},
        {nested(33, "<a><!-- <b/> -->", "</a>"), false, "comments between levels"},
        {"<r><!-- <a><a><a> -->" + nested(31, "<b>", "</b>") + "</r>", true, "tags inside a comment"},
        {"<a x=\"<b>\"/>", false, "'<' inside a value"},
        {"<a <b>/>", false, "'<' inside a tag"},
    };
    for (const auto& c : cases)
    {
        auto xml = Processor::parsePatchText(c.text);
        EXPECT_EQ(xml != nullptr, c.accepted) << c.what;
    }
    // Through the host's road, where the deep document used to crash the host.
    Processor p;
    const auto block =
        blockOf(defaultPresetText().replace("<DeviceName>", nested(60000, "<a>", "</a>") + "<DeviceName>"));
    p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    EXPECT_EQ(p.getProgramName(0), "800 Rhythm Main");
}

TEST(DocumentLimits, DocumentsUpToTheCapAreReadOrRefused)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::String preset = defaultPresetText();
    const int room = static_cast<int>(kCap) - static_cast<int>(preset.getNumBytesAsUTF8()) - 64;
    const struct
    {
        juce::String text;
        bool accepted;
        const char* what;
    } cases[] = {
        {preset.replace("<Properties", repeat("<!---->", room / 7) + "<Properties"), true, "empty comments"},
        {preset.replace("<Properties", "<!--" + repeat("<!", room / 2) + "--><Properties"), true,
         "one long comment"},
        {preset.replace("<Properties", repeat("<!--", room / 4)), false, "comments that never end"},
        {preset.replace("<Properties", repeat("<x/>", 8000) + "<Properties"), true, "8 000 empty elements"},
        {preset.replace("<Properties", repeat("<x/>", room / 4) + "<Properties"), false,
         "a million empty elements"},
        {repeat("<a>", static_cast<int>(kCap / 3)), false, "open tags to the cap"},
        {"<r x=\"" + repeat("a", room) + "\"/>", true, "one long value"},
        {"<r " + repeat("<!-- -->", room / 8) + "/>", true, "comments between attributes"},
        {"<r>" + repeat(" ", room) + "<a/></r>", true, "white space between tags"},
        {"<r>" + repeat("x", 1 << 20) + "</r>", true, "a mebibyte of text"},
        {"<r>" + repeat("x", 1 << 19) + "<a/>" + repeat("x", (1 << 19) + 1) + "</r>", false,
         "a byte more text"},
        {"<r>" + repeat("x", room) + "</r>", false, "text to the cap"},
    };
    for (const auto& c : cases)
    {
        ASSERT_LE(c.text.getNumBytesAsUTF8(), kCap) << c.what;
        auto xml = Processor::parsePatchText(c.text);
        EXPECT_EQ(xml != nullptr, c.accepted) << c.what;
    }
}

// JUCE's parser read a character reference cut short at the end of its text past the buffer: every
// reference must be whole and name a character before the text is parsed; what JUCE's own writer
// escapes is read back.
TEST(DocumentLimits, CharacterAndEntityReferencesMustBeWhole)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const struct
    {
        juce::String text;
        bool accepted;
    } cases[] = {
        {"<velmorPatch>&#x", false},
        {"<velmorPatch>&#", false},
        {"<velmorPatch>&", false},
        {"<velmorPatch>&#12", false},
        {"<velmorPatch>&amp", false},
        {"<r>&#x;</r>", false},
        {"<r>&#;</r>", false},
        {"<r>&#xg;</r>", false},
        {"<r>&#12a;</r>", false},
        {"<r>&#0;</r>", false},
        {"<r>&#x110000;</r>", false},
        {"<r>&#123456789;</r>", false},
        {"<r>&#X41;</r>", false},
        {"<r>&AMP;</r>", false},
        {"<r>&nbsp;</r>", false},
        {"<r>a & b</r>", false},
        {"<r a=\"&#x\"/>", false},
        {"<r a=\"x&\"/>", false},
        {"<r a='&#65'/>", false},
        {"<r &amp;=\"1\"/>", false},
        {"<r>&amp;&lt;&gt;&quot;&apos;&#65;&#x41;&#x10FFFF;&#1;</r>", true},
        {"<r a=\"&amp;&lt;&gt;&quot;&apos;&#233;&#x1F600;\">x</r>", true},
        {"<r><!-- & &#x --></r>", true},
        // References in all, in text and values: each costs the parser a step of its own.
        {"<r a='" + repeat("&lt;", 32768) + "'>" + repeat("&#233;", 32768) + "</r>", true},
        {"<r a='" + repeat("&lt;", 32768) + "'>" + repeat("&#233;", 32769) + "</r>", false},
    };
    for (const auto& c : cases)
    {
        auto xml = Processor::parsePatchText(c.text);
        EXPECT_EQ(xml != nullptr, c.accepted) << c.text;
        // Through the host's road too: the document's bytes without a terminating NUL.
        Processor p;
        juce::MemoryBlock block;
        const auto n = static_cast<juce::uint32>(c.text.getNumBytesAsUTF8());
        const juce::uint32 header[2] = {juce::ByteOrder::swapIfBigEndian(juce::uint32{0x21324356}),
                                        juce::ByteOrder::swapIfBigEndian(n)};
        block.append(header, 8);
        block.append(c.text.toRawUTF8(), n);
        p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        EXPECT_EQ(p.getProgramName(0), "800 Rhythm Main") << c.text;
    }

    // Every character JUCE's writer escapes comes back as it was written.
    Processor p;
    const juce::String path = juce::String("a&b<c>\"d'\x01\t") + juce::String::charToString(0xe9) +
                              juce::String::charToString(0x1f600) + ".vtsp";
    p.programState(0).channels[0].presetPath = path;
    juce::MemoryBlock state;
    p.getStateInformation(state);
    Processor q;
    q.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_EQ(q.getPresetPath(0), path);
}

// Every element and attribute name goes into a pool of JUCE's that grows in quadratic time: a
// document with more than a few hundred distinct names is refused before it is parsed, and so is one
// of more names in all than a host state has by far.
TEST(DocumentLimits, DocumentsWithTooManyNamesAreRefused)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto numbered = [](const char* before, int count, const char* after)
    {
        std::string s;
        for (int i = 0; i < count; ++i)
            s.append(before).append(std::to_string(i)).append(after);
        return juce::String(s);
    };
    const juce::String preset = defaultPresetText();
    const struct
    {
        juce::String text;
        bool accepted;
        const char* what;
    } cases[] = {
        {"<r>" + numbered("<e", 400000, "/>") + "</r>", false, "400 000 element names"},
        {"<r" + numbered(" x", 300000, "=''") + "/>", false, "300 000 attribute names"},
        {"<r " + numbered("a", 300, "=\"1\" ") + "/>", false, "300 attribute names on one element"},
        {"<r>" + numbered("<e", 230, "/>") + "</r>", true, "230 element names and the root"},
        {"<r>" + numbered("<e", 256, "/>") + "</r>", false, "256 element names and the root"},
        {"<r>" + repeat(numbered("<e", 200, " a=\"1\" b='2'/>").toRawUTF8(), 13) + "</r>", true,
         "200 names, each used 13 times"},
        // Names in all, repeats included: JUCE builds a node for each.
        {"<r>" + repeat("<e/>", 8191) + "</r>", true, "8 192 names in all"},
        {"<r>" + repeat("<e/>", 8192) + "</r>", false, "8 193 names in all"},
        {"<r>" + repeat("<e a='1'/>", 4096) + "</r>", false, "4 096 elements with an attribute each"},
        {preset.replace("<Properties", numbered("<x", 150, "/>") + "<Properties"), true,
         "a preset with 150 more names"},
        {preset.replace("<Properties", numbered("<x", 300, "/>") + "<Properties"), false,
         "a preset with 300 more names"},
    };
    for (const auto& c : cases)
    {
        ASSERT_LE(c.text.getNumBytesAsUTF8(), kCap) << c.what;
        auto xml = Processor::parsePatchText(c.text);
        EXPECT_EQ(xml != nullptr, c.accepted) << c.what;
    }

    // A host state of 400 000 distinct names changes nothing.
    Processor p;
    p.setCurrentProgram(3);
    const auto block =
        blockOf("<velmorPatch version=\"1.0\">" + numbered("<n", 400000, "/>") + "</velmorPatch>");
    ASSERT_LE(block.getSize(), kCap + 8);
    p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    EXPECT_EQ(p.getCurrentProgram(), 3);
}

class PresetFileLimits : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/gt_presets_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = juce::File(pattern);
    }
    void TearDown() override { dir_.deleteRecursively(); }
    juce::ScopedJuceInitialiser_GUI juce_;
    juce::File dir_;
};

TEST_F(PresetFileLimits, FifosAndDevicesAreRefusedWithoutBlocking)
{
    const auto fifo = dir_.getChildFile("fifo.vtsp");
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto zero = dir_.getChildFile("zero.vtsp");
    ASSERT_EQ(::symlink("/dev/zero", zero.getFullPathName().toRawUTF8()), 0);
    for (const auto& file : {fifo, zero, juce::File("/dev/zero"), juce::File("/dev/null"), dir_})
    {
        auto result =
            std::async(std::launch::async, [file] { return Processor::parsePresetFile(file) == nullptr; });
        if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        {
            // Give the blocked reader a writer (and an end) so the test can finish.
            const int w = ::open(fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            if (w >= 0)
                ::close(w);
            FAIL() << file.getFullPathName() << " blocked or kept reading";
        }
        EXPECT_TRUE(result.get()) << file.getFullPathName();
    }
}

TEST_F(PresetFileLimits, APresetIsReadUpToTheCapAndNotOneByteMore)
{
    const juce::String preset = defaultPresetText();
    const size_t length = preset.getNumBytesAsUTF8();
    const struct
    {
        size_t size;
        bool accepted;
    } cases[] = {{length, true}, {kCap, true}, {kCap + 1, false}, {3 * kCap, false}};
    const auto file = dir_.getChildFile("big.vtsp");
    for (const auto& c : cases)
    {
        // Trailing white space after the root element keeps the document what it was.
        std::string bytes = preset.toStdString();
        bytes.resize(c.size, '\n');
        ASSERT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
        auto xml = Processor::parsePresetFile(file);
        EXPECT_EQ(xml != nullptr, c.accepted) << c.size;
    }
}
// Bytes that are not UTF-8 are refused: JUCE decodes a code point past U+10FFFF or a surrogate into a
// character its writer escapes as a reference no reader takes, so what was read could not be written
// back. A leading byte-order mark (some text editors add one), which JUCE's own file reader passes
// over, is passed over here too, on the preset file's road as well.
TEST(DocumentLimits, OnlyUtf8IsReadAndALeadingByteOrderMarkIsPassedOver)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const struct
    {
        std::string bytes;
        bool accepted;
    } cases[] = {
        {"<r a=\"\xf4\x8f\xbf\xbf\xed\x9f\xbf\xee\x80\x80\"/>", true},
        {"<r a=\"\xf4\x90\x80\x80\"/>", false}, // past U+10FFFF
        {"<r a=\"\xf4\x91\x91\x91\"/>", false},
        {"<r a=\"\xed\xa0\x80\"/>", false}, // a surrogate
        {"<r>\xe0\x80\xaf</r>", false},     // an overlong '/'
        {"<r>\xf0\x80\x80\xaf</r>", false},
        {"\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r a=\"1\"/>", true},
        {"\xef\xbb\xbf<r/>", true},
        {"\xef\xbb\xbf\xef\xbb\xbf<r/>", false}, // one mark, at the start only
        {"<r>\xef\xbb\xbf</r>", true},           // elsewhere it is a character like any other
    };
    const auto file = juce::File::createTempFile("vtsp");
    for (const auto& c : cases)
    {
        EXPECT_EQ(Processor::parsePatchBytes(c.bytes.data(), c.bytes.size()) != nullptr, c.accepted)
            << c.bytes;
        ASSERT_TRUE(file.replaceWithData(c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(Processor::parsePresetFile(file) != nullptr, c.accepted) << c.bytes;
    }
    file.deleteFile();
}
} // namespace

// A state larger than any the readers take is refused from its size alone: a 64 MiB block whose
// header names a small, valid document behind it (a host handing over junk after the state) changes
// nothing and the call allocates nothing; up to the size cap the same block still loads.
TEST(DocumentLimits, StatesOverTheSizeCapAreRefusedBeforeAnyCopyOrParse)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Processor source;
    gt::test::setParam(source, gt::param::ampGain, 0.875f);
    juce::MemoryBlock state, program;
    source.getStateInformation(state);
    source.getCurrentProgramStateInformation(program);
    const float before = Processor().getParameterObject(gt::param::ampGain)->getValue();
    ASSERT_GT(std::abs(before - 0.875f), 0.01f);

    const struct
    {
        size_t size;
        bool loads;
    } cases[] = {{gt::vst3::kMaxStateBytes, true}, {gt::vst3::kMaxStateBytes + 1, false}, {64u << 20, false}};
    for (const auto& c : cases)
        for (const bool wholeState : {true, false})
        {
            juce::MemoryBlock padded = wholeState ? state : program;
            padded.setSize(c.size, true);
            Processor p;
            gt::test::AllocationCounter counter;
            if (wholeState)
                p.setStateInformation(padded.getData(), static_cast<int>(padded.getSize()));
            else
                p.setCurrentProgramStateInformation(padded.getData(), static_cast<int>(padded.getSize()));
            const auto allocations = counter.count();
            const float after = p.getParameterObject(gt::param::ampGain)->getValue();
            EXPECT_NEAR(after, c.loads ? 0.875f : before, 1.0e-4f) << c.size << " " << wholeState;
            if (!c.loads)
            {
                EXPECT_EQ(allocations, 0u) << c.size << " " << wholeState;
            }
            EXPECT_EQ(
                gt::vst3::isReadableState(padded.getData(), static_cast<int>(padded.getSize()), 0x564c5473),
                c.loads)
                << c.size;
        }
}
