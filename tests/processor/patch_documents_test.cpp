// The patch documents: host-state round trip, the preset document's exact form, the readers' result
// codes and hostile documents.
#include "processor_fixture.h"
#include "support/binary_xml_block.h"

#include "ProductVersion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
using gt::test::blockOf;
using gt::test::setParam;
namespace param = gt::param;
using Processor = GlimmerhausenTessarynAudioProcessor;

// Reads the kind column of the shared parameter table. There is no bounds check, so callers pass
// an index from 0 to kNumParameters - 1.
gt::ParameterKind kindOf(int i)
{
    return gt::parameterTable()[static_cast<size_t>(i)].kind;
}
// Steps between the lowest and highest stored value: n - 1 for a choice of n items (ampType's
// three gives 2), 0 for a switch and 1 for anything else. The round trip uses it to build choice
// values on the k / (steps + 1e-6) rule.
int stepsOf(int i)
{
    const auto& row = gt::parameterTable()[static_cast<size_t>(i)];
    return row.kind == gt::ParameterKind::Choice   ? row.numChoices - 1
           : row.kind == gt::ParameterKind::Switch ? 0
                                                   : 1;
}

// Five decimals round by at most 5e-6; the single-precision value adds its own step.
constexpr double kFiveDecimals = 5.0e-6 + 1.0e-7;

// Reaches each program's per-channel stored values directly rather than through the live parameter
// objects. This lets a test set or read every program and both channels, not just the live one.
class Documents : public ::testing::Test
{
  protected:
    // Atomic load of one stored value. channel is 0 or 1 and index is a parameter index.
    static float stored(Processor& p, int program, int channel, int index)
    {
        return p.programState(program)
            .channels[static_cast<size_t>(channel)]
            .values[static_cast<size_t>(index)]
            .load();
    }
    // Atomic store into the program's channel storage, with no parameter-object call involved.
    static void store(Processor& p, int program, int channel, int index, float v)
    {
        p.programState(program)
            .channels[static_cast<size_t>(channel)]
            .values[static_cast<size_t>(index)]
            .store(v);
    }
    // Builds the preset form of the patch document (second argument true) into a fresh element,
    // whose text is what the golden file must match.
    std::unique_ptr<juce::XmlElement> presetOf(Processor& p)
    {
        auto root = std::make_unique<juce::XmlElement>("x");
        p.createPatchXml(*root, true);
        return root;
    }
    juce::ScopedJuceInitialiser_GUI juce_;
    Processor p_;
};

// Fills every program and channel with values drawn from a fixed seed, so a failure repeats
// identically. Switches are 0 or 1, choices follow the step rule, and others are any float in [0,
// 1).
TEST_F(Documents, HostStateRoundTripRestoresEveryProgramAndChannel)
{
    juce::Random random(1234);
    for (int prog = 0; prog < gt::kNumPrograms; ++prog)
    {
        auto& program = p_.programState(prog);
        // (prog * 7) % 2 follows the program's parity: program 3 gives 21 % 2 = 1, program 4 gives
        // 0.
        program.activeChannel.store((prog * 7) % 2);
        for (int ch = 0; ch < 2; ++ch)
        {
            // Distinct paths per program and channel: program 3, channel 1 gets "Bank 3/Preset
            // 1.vtsp" and "/irs/7.wav".
            program.channels[static_cast<size_t>(ch)].presetPath =
                "Bank " + juce::String(prog) + "/Preset " + juce::String(ch) + ".vtsp";
            program.channels[static_cast<size_t>(ch)].texts[0] =
                "/irs/" + juce::String(prog * 2 + ch) + ".wav";
            for (int i = 0; i < gt::kNumParameters; ++i)
            {
                const int steps = stepsOf(i);
                float v = random.nextFloat();
                if (kindOf(i) == gt::ParameterKind::Switch)
                    v = random.nextBool() ? 1.0f : 0.0f;
                else if (kindOf(i) == gt::ParameterKind::Choice)
                    v = static_cast<float>(random.nextInt(steps + 1)) / (static_cast<float>(steps) + 1.0e-6f);
                store(p_, prog, ch, i, v);
            }
        }
    }
    // The current program and the unlocked input channel are both set so the round trip must carry
    // them too.
    p_.setCurrentProgram(7);
    p_.setStaticParameterLocked("inputChannel", false);

    juce::MemoryBlock block;
    p_.getStateInformation(block);
    Processor q;
    q.setStateInformation(block.getData(), static_cast<int>(block.getSize()));

    EXPECT_EQ(q.getCurrentProgram(), 7);
    EXPECT_FALSE(q.isStaticParameterLocked("inputChannel"));
    for (int prog = 0; prog < gt::kNumPrograms; ++prog)
    {
        EXPECT_EQ(q.programState(prog).activeChannel.load(), p_.programState(prog).activeChannel.load());
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& a = p_.programState(prog).channels[static_cast<size_t>(ch)];
            const auto& b = q.programState(prog).channels[static_cast<size_t>(ch)];
            EXPECT_EQ(b.presetPath, a.presetPath);
            EXPECT_EQ(b.texts[0], a.texts[0]);
            for (int i = 0; i < gt::kNumParameters; ++i)
            {
                // Continuous values travel as five-decimal text and come back only near. Switches
                // and choices must come back bit for bit.
                if (kindOf(i) == gt::ParameterKind::Continuous)
                    EXPECT_NEAR(stored(q, prog, ch, i), stored(p_, prog, ch, i), kFiveDecimals)
                        << prog << ch << i;
                else
                    EXPECT_EQ(stored(q, prog, ch, i), stored(p_, prog, ch, i)) << prog << ch << i;
            }
        }
    }
    // The live parameters are program 7's active channel.
    const int live = p_.programState(7).activeChannel.load();
    // The live ampGain of the restored processor must be program 7's active-channel value, within
    // five-decimal rounding.
    EXPECT_NEAR(q.getParameterObject(param::ampGain)->getValue(), stored(p_, 7, live, param::ampGain),
                5.0e-6);
    EXPECT_EQ(q.getTextParameter(0), p_.programState(7).channels[static_cast<size_t>(live)].texts[0]);

    // The current-program document carries the current program's two channels.
    juce::MemoryBlock one;
    // This document holds only the current program, program 7. A fresh processor takes it into its
    // program 0, with the same active channel.
    p_.getCurrentProgramStateInformation(one);
    Processor r;
    r.setCurrentProgramStateInformation(one.getData(), static_cast<int>(one.getSize()));
    EXPECT_EQ(r.programState(0).activeChannel.load(), live);
    EXPECT_EQ(r.getPresetPath(1), p_.programState(7).channels[1].presetPath);
    // Index 38 is micMixAB. Channel 1's value must cross within five-decimal rounding.
    EXPECT_NEAR(stored(r, 0, 1, 38), stored(p_, 7, 1, 38), 5.0e-6);
}

// A document's text with its deviceVersion attribute set to `version`.
juce::String withDeviceVersion(const juce::String& text, const juce::String& version)
{
    // Finds the first deviceVersion=" and swaps everything up to the next quote. For example,
    // deviceVersion="1.1.0" with "X" becomes deviceVersion="X". Text without the attribute is
    // returned unchanged.
    const juce::String attribute = "deviceVersion=\"";
    const int start = text.indexOf(attribute);
    if (start < 0)
        return text;
    const int valueStart = start + attribute.length();
    const int valueEnd = text.indexOfChar(valueStart, '"');
    return text.substring(0, valueStart) + version + text.substring(valueEnd);
}

TEST_F(Documents, DefaultPresetMatchesTheGoldenFileAndIsWellFormed)
{
    const auto text = presetOf(p_)->toString();
    const juce::File golden(GT_SOURCE_DIR "/tests/processor/data/default_preset.vtsp");
    // The golden file names the version that wrote it; the writer names the project version.
    const auto expected = withDeviceVersion(golden.loadFileAsString(), gt::kProductVersion);
    // Byte-for-byte text equality with the golden file, so attribute order, number format and
    // white space all count.
    EXPECT_EQ(text, expected);
    if (text != expected) // left for a look with diff
        juce::File(GT_BINARY_DIR "/default_preset.actual.vtsp").replaceWithText(text);

    const auto written = juce::File::createTempFile(".vtsp");
    ASSERT_TRUE(written.replaceWithText(text));
    // xmllint --noout prints nothing and exits 0 only for a well-formed file. If the tool is
    // absent, the exit status is also non-zero and the test fails.
    const auto command = "xmllint --noout '" + written.getFullPathName() + "'";
    EXPECT_EQ(std::system(command.toRawUTF8()), 0);
    written.deleteFile();
}

// Pins the host-state layout that saved sessions depend on. activePreset is the fourth attribute
// of Properties, with 12 Preset children. Each Preset carries preset then activeChannel. Each
// Channel carries channel then presetPath.
TEST_F(Documents, ProgramDocumentsKeepTheirOrder)
{
    juce::XmlElement state("x");
    p_.createPatchXml(state, false);
    auto* properties = state.getChildByName("Properties");
    ASSERT_NE(properties, nullptr);
    EXPECT_EQ(properties->getAttributeName(3), "activePreset");
    EXPECT_EQ(properties->getNumChildElements(), 12);
    auto* preset = properties->getChildElement(11);
    EXPECT_EQ(preset->getAttributeName(0), "preset");
    EXPECT_EQ(preset->getAttributeValue(0), "11");
    EXPECT_EQ(preset->getAttributeName(1), "activeChannel");
    auto* channel = preset->getChildElement(1);
    EXPECT_EQ(channel->getAttributeName(0), "channel");
    EXPECT_EQ(channel->getAttributeName(1), "presetPath");
    EXPECT_EQ(channel->getNumChildElements(), 46);
    // The third child of the root holds the static-parameter locks. Its first entry reads "true"
    // because inputChannel starts locked.
    EXPECT_EQ(state.getChildElement(2)->getTagName(), "StaticParameterProperties");
    EXPECT_EQ(state.getChildElement(2)->getChildElement(0)->getAllSubText(), "true");

    juce::XmlElement current("x");
    p_.createCurrentProgramXml(current);
    // The current-program document puts activeChannel at the fourth attribute and holds just the
    // two channels of one program.
    EXPECT_EQ(current.getChildByName("Properties")->getAttributeName(3), "activeChannel");
    EXPECT_EQ(current.getChildByName("Properties")->getNumChildElements(), 2);
}

// Preset text with one ampGain value and the given root, product and version.
juce::String presetText(const char* root, const char* product, const char* version, const char* gain,
                        const char* extra = "")
{
    // A minimal preset: the given root tag, product ID and presetVersion, a fixed deviceVersion,
    // and one ampGain value. extra is spliced in right after that value.
    return juce::String("<") + root + " version=\"1.0\"><Properties deviceProductID=\"" + product +
           "\" deviceVersion=\"1.1.0\" presetVersion=\"" + version +
           "\"><Value property=\"ampGain\" type=\"number\">" + gain + "</Value>" + extra + "</Properties></" +
           root + ">";
}

// Result codes of the preset reader. 0 means a foreign root or no Properties. 2 means another
// product. 1 means applied. 4 means applied from a presetVersion other than 1.0. The root tag is
// matched without regard to case. Whether the preset took effect is read from ampGain alone.
TEST_F(Documents, ReaderResultCodes)
{
    struct Case
    {
        juce::String text;
        int code;
        bool applied;
    };
    const juce::String id = gt::kProductId;
    const Case cases[] = {
        {presetText("otherPatch", gt::kProductId, "1.0", "0.2"), 0, false},
        {"<velmorPatch version=\"1.0\"><DeviceName>x</DeviceName></velmorPatch>", 0, false},
        {presetText("velmorPatch", "com.example.other", "1.0", "0.2"), 2, false},
        {presetText("velmorPatch", gt::kProductId, "1.0", "0.2"), 1, true},
        {presetText("VELMORPATCH", gt::kProductId, "1.0", "0.2"), 1, true},
        {presetText("velmorPatch", gt::kProductId, "1.1", "0.2"), 4, true},
        {presetText("velmorPatch", gt::kProductId, "2.0", "0.2"), 4, true},
    };
    for (const auto& c : cases)
    {
        Processor p;
        auto xml = Processor::parsePatchText(c.text);
        ASSERT_NE(xml, nullptr) << c.text;
        EXPECT_EQ(p.applyPatchXml(xml.get(), true), c.code) << c.text;
        EXPECT_EQ(std::abs(p.getParameterValue(param::ampGain) - 0.2f) < 1e-6f, c.applied) << c.text;
    }
    // With no document, preset mode answers 0. State mode answers 5, the same code it gives below
    // whether a document is taken or refused.
    EXPECT_EQ(p_.applyPatchXml(nullptr, true), 0);
    EXPECT_EQ(p_.applyPatchXml(nullptr, false), 5);
}

TEST_F(Documents, StateModeWithAnotherRootChangesNothing)
{
    // A marker value in program 3. It must survive the foreign document untouched.
    store(p_, 3, 0, param::ampGain, 0.4f);
    auto xml = Processor::parsePatchText("<otherPatch><Properties><Preset/></Properties></otherPatch>");
    EXPECT_EQ(p_.applyPatchXml(xml.get(), false), 5);
    EXPECT_EQ(stored(p_, 3, 0, param::ampGain), 0.4f);
}

TEST_F(Documents, ThirteenPresetsReadTwelve)
{
    juce::XmlElement state("x");
    p_.createPatchXml(state, false);
    auto* properties = state.getChildByName("Properties");
    // A copy of program 11, so the extra Preset repeats preset number 11. A repeated number
    // refuses the whole document.
    auto* extra = new juce::XmlElement(*properties->getChildElement(11));
    // Channel 0, then its value element at ampGain's parameter index, rewritten to 0.11111 so that
    // any program taking the copy would show it.
    extra->getChildElement(0)->getChildElement(param::ampGain)->deleteAllTextElements();
    extra->getChildElement(0)->getChildElement(param::ampGain)->addTextElement("0.11111");
    properties->addChildElement(extra);

    EXPECT_EQ(p_.applyPatchXml(&state, false), 5);
    for (int prog = 0; prog < gt::kNumPrograms; ++prog)
        EXPECT_NE(stored(p_, prog, 0, param::ampGain), 0.11111f);
}

// The element's attributes written again in reverse order, after one more attribute when extra is set.
void reorderAttributes(juce::XmlElement& e, bool extra)
{
    // Example: a="1" b="2" becomes b="2" a="1", or comment="7" b="2" a="1" when extra is set. The
    // values are kept, so only position changes.
    std::vector<std::pair<juce::String, juce::String>> attributes;
    for (int i = 0; i < e.getNumAttributes(); ++i)
        attributes.emplace_back(e.getAttributeName(i), e.getAttributeValue(i));
    e.removeAllAttributes();
    if (extra)
        e.setAttribute("comment", "7");
    for (auto it = attributes.rbegin(); it != attributes.rend(); ++it)
        e.setAttribute(it->first, it->second);
}

// Every attribute is found by its name: reordered attributes, or one more in front, read the same.
TEST_F(Documents, AttributesAreReadByNameWhereverTheyStand)
{
    // Program 5, channel 1 gets distinct values and is made current and active, so a reader that
    // finds attributes by position would land on the wrong program, channel or value.
    store(p_, 5, 1, param::ampGain, 0.25f);
    p_.programState(5).channels[1].presetPath = "Sub/b.vtsp";
    p_.programState(5).activeChannel.store(1);
    p_.setCurrentProgram(5);
    juce::XmlElement state("x");
    p_.createPatchXml(state, false);
    juce::XmlElement current("x");
    p_.createCurrentProgramXml(current);
    const auto preset = presetOf(p_);

    for (const bool extra : {false, true})
    {
        // Host state: Properties, every Preset, every Channel and every Value moved about.
        juce::XmlElement moved(state);
        auto* properties = moved.getChildByName("Properties");
        reorderAttributes(*properties, extra);
        for (auto* program : properties->getChildIterator())
        {
            reorderAttributes(*program, extra);
            for (auto* channel : program->getChildIterator())
            {
                reorderAttributes(*channel, extra);
                for (auto* value : channel->getChildIterator())
                    reorderAttributes(*value, extra);
            }
        }
        Processor p;
        // 0.25 is exact in five decimals, so the stored and live values must match exactly, not
        // just nearly.
        EXPECT_EQ(p.applyPatchXml(&moved, false), 5);
        EXPECT_EQ(p.getCurrentProgram(), 5) << extra;
        EXPECT_EQ(p.programState(5).activeChannel.load(), 1) << extra;
        EXPECT_EQ(p.getPresetPath(1), "Sub/b.vtsp") << extra;
        EXPECT_EQ(stored(p, 5, 1, param::ampGain), 0.25f) << extra;
        EXPECT_EQ(p.getParameterValue(param::ampGain), 0.25f) << extra;

        // Current-program document.
        juce::XmlElement movedCurrent(current);
        reorderAttributes(*movedCurrent.getChildByName("Properties"), extra);
        Processor q;
        // The current-program reader answers with a bool and loads into program 0 of the fresh
        // processor.
        ASSERT_TRUE(q.applyCurrentProgramXml(&movedCurrent));
        EXPECT_EQ(q.programState(0).activeChannel.load(), 1) << extra;
        EXPECT_EQ(q.getParameterValue(param::ampGain), 0.25f) << extra;

        // Preset document: the product identifier and version are found wherever they stand.
        for (const auto& [version, code] : {std::pair{"1.0", 1}, std::pair{"2.0", 4}})
        {
            juce::XmlElement movedPreset(*preset);
            auto* presetProperties = movedPreset.getChildByName("Properties");
            presetProperties->setAttribute("presetVersion", version);
            reorderAttributes(*presetProperties, extra);
            for (auto* value : presetProperties->getChildIterator())
                reorderAttributes(*value, extra);
            Processor r;
            // A fresh processor differs from the preset, so it reads as modified. After applying
            // the preset, nothing differs.
            EXPECT_TRUE(r.isPresetModified(&movedPreset)) << extra;
            EXPECT_EQ(r.applyPatchXml(&movedPreset, true), code) << extra << version;
            EXPECT_EQ(r.getParameterValue(param::ampGain), 0.25f) << extra;
            EXPECT_FALSE(r.isPresetModified(&movedPreset)) << extra;
        }
    }
}

// Programs and channels are placed by the numbers they carry, not by where they stand: text or another
// element before them, or another order, shifts nothing. A number missing, out of range or taken twice
// refuses the whole document, which then changes nothing.
TEST_F(Documents, ProgramsAndChannelsAreTakenByTheirNumbers)
{
    // Each program and channel gets its own ampGain, 0.02 + 0.04 * prog + 0.01 * ch. Program 5,
    // channel 1 gets 0.23 and program 11, channel 1 gets 0.47, so a misplaced program or channel
    // shows as a wrong value.
    for (int prog = 0; prog < gt::kNumPrograms; ++prog)
        for (int ch = 0; ch < 2; ++ch)
            store(p_, prog, ch, param::ampGain, 0.02f + 0.04f * static_cast<float>(prog) + 0.01f * ch);
    p_.setCurrentProgram(5);
    juce::XmlElement state("x");
    p_.createPatchXml(state, false);
    juce::XmlElement current("x");
    p_.createCurrentProgramXml(current);

    using Edit = void (*)(juce::XmlElement & properties);
    const Edit asWritten = [](juce::XmlElement&) {};
    struct Case
    {
        const char* what;
        Edit edit;
        const char* strayTextBefore; // text put in front of the first occurrence of this
        // Whether the edited document must be taken (true) or refused as a whole (false).
        bool read;
    };
    const Case cases[] = {
        {"as written", asWritten, nullptr, true},
        {"text before the first program", asWritten, "<Preset ", true},
        {"another element before the first program",
         [](juce::XmlElement& e) { e.insertChildElement(new juce::XmlElement("Comment"), 0); }, nullptr,
         true},
        {"programs in reverse order",
         [](juce::XmlElement& e)
         {
             // Moving the last child to position i twelve times reverses the programs: 11, 10, ...
             // 0.
             for (int i = 0; i < gt::kNumPrograms; ++i)
             {
                 auto* last = e.getChildElement(gt::kNumPrograms - 1);
                 e.removeChildElement(last, false);
                 e.insertChildElement(last, i);
             }
         },
         nullptr, true},
        {"text before the first channel, channels swapped",
         [](juce::XmlElement& e)
         {
             // Each program's first channel is moved behind the second, swapping the two.
             for (auto* preset : e.getChildIterator())
             {
                 auto* first = preset->getChildElement(0);
                 preset->removeChildElement(first, false);
                 preset->addChildElement(first);
             }
         },
         "<Channel ", true},
        {"a program number twice",
         [](juce::XmlElement& e) { e.getChildElement(4)->setAttribute("preset", "3"); }, nullptr, false},
        {"program number 12",
         [](juce::XmlElement& e) { e.getChildElement(11)->setAttribute("preset", "12"); }, nullptr, false},
        {"program number -1", [](juce::XmlElement& e) { e.getChildElement(0)->setAttribute("preset", "-1"); },
         nullptr, false},
        {"program number not a number",
         [](juce::XmlElement& e) { e.getChildElement(0)->setAttribute("preset", "abc"); }, nullptr, false},
        {"program without its number",
         [](juce::XmlElement& e) { e.getChildElement(7)->removeAttribute("preset"); }, nullptr, false},
        {"a channel number twice",
         [](juce::XmlElement& e) { e.getChildElement(2)->getChildElement(1)->setAttribute("channel", "0"); },
         nullptr, false},
        {"channel number 2",
         [](juce::XmlElement& e) { e.getChildElement(2)->getChildElement(1)->setAttribute("channel", "2"); },
         nullptr, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A copy per case, so each edit starts from the document as written.
        juce::XmlElement edited(state);
        c.edit(*edited.getChildByName("Properties"));
        juce::String text = edited.toString();
        if (c.strayTextBefore != nullptr)
            text =
                text.replaceFirstOccurrenceOf(c.strayTextBefore, juce::String("stray ") + c.strayTextBefore);
        // Through the host's block and the parser, as a host hands it over.
        const auto block = blockOf(text);
        Processor p;
        // A marker 0.9 that a taken document overwrites (with 0.22) and a refused one must leave
        // in place.
        store(p, 5, 0, param::ampGain, 0.9f);
        p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        if (!c.read)
        {
            EXPECT_EQ(stored(p, 5, 0, param::ampGain), 0.9f) << "a refused state changes nothing";
            // A refused document also leaves the current program at the new instance's 0, instead
            // of taking the document's 5.
            EXPECT_EQ(p.getCurrentProgram(), 0);
            continue;
        }
        EXPECT_EQ(p.getCurrentProgram(), 5);
        for (int prog = 0; prog < gt::kNumPrograms; ++prog)
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_NEAR(stored(p, prog, ch, param::ampGain),
                            0.02f + 0.04f * static_cast<float>(prog) + 0.01f * ch, kFiveDecimals)
                    << prog << " " << ch;
    }

    // The current-program document: its channels likewise.
    {
        // Channels swapped, with stray text before the first of them. The values must still land
        // by channel number: 0.22 on channel 0 and 0.23 on channel 1.
        juce::XmlElement swapped(current);
        auto* properties = swapped.getChildByName("Properties");
        auto* first = properties->getChildElement(0);
        properties->removeChildElement(first, false);
        properties->addChildElement(first);
        const auto block =
            blockOf(swapped.toString().replaceFirstOccurrenceOf("<Channel ", "stray <Channel "));
        Processor p;
        p.setCurrentProgramStateInformation(block.getData(), static_cast<int>(block.getSize()));
        EXPECT_NEAR(stored(p, 0, 0, param::ampGain), 0.02f + 0.04f * 5, kFiveDecimals);
        EXPECT_NEAR(stored(p, 0, 1, param::ampGain), 0.03f + 0.04f * 5, kFiveDecimals);

        juce::XmlElement twice(current);
        // Both channels now claim number 0. The reader returns false and program 0 keeps its 0.9
        // marker.
        twice.getChildByName("Properties")->getChildElement(1)->setAttribute("channel", "0");
        Processor q;
        store(q, 0, 0, param::ampGain, 0.9f);
        EXPECT_FALSE(q.applyCurrentProgramXml(&twice));
        EXPECT_EQ(stored(q, 0, 0, param::ampGain), 0.9f);
    }
}

// A value text that is not a finite number is refused like "nan": the value stays what it was (host
// state, current-program document, preset), and the modified test passes over it. Numbers as the
// writers write them, with white space or a sign, are taken.
TEST_F(Documents, AValueThatIsNotANumberKeepsWhatItWas)
{
    struct Case
    {
        const char* text;
        bool taken;
    };
    // Only plain decimal text, with optional surrounding white space and one leading sign, is
    // taken. Hex, trailing junk, double signs, nan, infinities and 1e39 (beyond float range) are
    // all refused.
    const Case cases[] = {
        {"", false},        {"   ", false},    {"abc", false},    {"0x7f", false},
        {"0.25abc", false}, {"nan", false},    {"inf", false},    {"-infinity", false},
        {"1e39", false},    {"--0.25", false}, {"+-0.25", false}, {"0.25", true},
        {" 0.25\n", true},  {"+0.25", true},   {"2.5e-1", true},  {".25", true},
    };
    juce::XmlElement state("x");
    p_.createPatchXml(state, false);
    juce::XmlElement current("x");
    p_.createCurrentProgramXml(current);
    const auto preset = presetOf(p_);
    // Rewrites the text of every direct Value child whose property is outputVolume. Elements
    // without such a child are left alone.
    auto setOutputVolume = [](juce::XmlElement& e, const char* text)
    {
        for (auto* v : e.getChildWithTagNameIterator("Value"))
            if (v->getStringAttribute("property") == "outputVolume")
            {
                v->deleteAllTextElements();
                v->addTextElement(text);
            }
    };
    // Touches Properties, every program and every channel. This one pass reaches preset values
    // (directly under Properties) and host-state values (under channels) alike.
    auto setEverywhere = [&](juce::XmlElement& root, const char* text)
    {
        auto* properties = root.getChildByName("Properties");
        setOutputVolume(*properties, text);
        for (auto* program : properties->getChildIterator())
        {
            setOutputVolume(*program, text);
            for (auto* channel : program->getChildIterator())
                setOutputVolume(*channel, text);
        }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        // A taken text reads 0.25. A refused one leaves the 0.6 marker stored before loading.
        const float expected = c.taken ? 0.25f : 0.6f;
        juce::XmlElement s(state), cur(current), pre(*preset);
        setEverywhere(s, c.text);
        setEverywhere(cur, c.text);
        setEverywhere(pre, c.text);

        Processor a;
        for (int prog = 0; prog < gt::kNumPrograms; ++prog)
            for (int ch = 0; ch < 2; ++ch)
                store(a, prog, ch, param::outputVolume, 0.6f);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary(s, block);
        a.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        for (int prog = 0; prog < gt::kNumPrograms; ++prog)
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_NEAR(stored(a, prog, ch, param::outputVolume), expected, 1e-6f) << prog << " " << ch;

        Processor b;
        store(b, 0, 0, param::outputVolume, 0.6f);
        store(b, 0, 1, param::outputVolume, 0.6f);
        ASSERT_TRUE(b.applyCurrentProgramXml(&cur));
        EXPECT_NEAR(stored(b, 0, 0, param::outputVolume), expected, 1e-6f);
        EXPECT_NEAR(b.getParameterValue(param::outputVolume), expected, 1e-6f);

        Processor d;
        // Applying the preset first makes every other value match it, so only outputVolume can
        // make the test report a change.
        d.applyPatchXml(&pre, true); // the preset's other values live
        d.getParameterObject(param::outputVolume)->setValueNotifyingHost(0.6f);
        // A taken 0.25 differs from the live 0.6, so the preset reads as modified. A refused text
        // is skipped, so it reads as unmodified.
        EXPECT_EQ(d.isPresetModified(&pre), c.taken) << "a refused text is passed over";
        // Even with a refused value the preset is still applied with code 1. Only that one value
        // keeps what it was.
        EXPECT_EQ(d.applyPatchXml(&pre, true), 1);
        EXPECT_NEAR(d.getParameterValue(param::outputVolume), expected, 1e-6f);
    }
}

// An impulse-response path the loader cannot hold (260 bytes or more) is kept from a state or preset:
// the next save writes it back. The loader is left without a path, so the chain plays without it.
TEST_F(Documents, AnOverlongImpulseResponsePathIsKeptAndSavedAgain)
{
    const juce::String longPath = "/" + juce::String::repeatedString("d/", 140) + "cab.wav"; // 288 bytes
    ASSERT_GE(longPath.getNumBytesAsUTF8(), 260u);
    juce::XmlElement state("x");
    p_.createPatchXml(state, false);
    // The Text element of program 3, channel 1.
    auto* text =
        state.getChildByName("Properties")->getChildElement(3)->getChildElement(1)->getChildByName("Text");
    ASSERT_NE(text, nullptr);
    text->deleteAllTextElements();
    text->addTextElement(longPath);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(state, block);

    Processor p;
    // Prepared before the state arrives, so the loader is live when it is handed the long path.
    p.prepareToPlay(48000.0, 256);
    p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    EXPECT_EQ(p.programState(3).channels[1].texts[0], longPath);
    juce::MemoryBlock saved;
    p.getStateInformation(saved);
    auto again = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getChildByName("Properties")
                  ->getChildElement(3)
                  ->getChildElement(1)
                  ->getChildByName("Text")
                  ->getAllSubText(),
              longPath);

    // A preset naming it: the live channel keeps it, the loader holds no path and plays nothing.
    p.setTextParameter(0, "/tmp/short.wav");
    auto presetDoc = presetOf(p);
    auto* presetText = presetDoc->getChildByName("Properties")->getChildByName("Text");
    presetText->deleteAllTextElements();
    presetText->addTextElement(longPath);
    EXPECT_EQ(p.applyPatchXml(presetDoc.get(), true), 1);
    // Loads may finish on another thread, so they are awaited before the loader is read.
    p.irLoader().waitForPendingLoads();
    EXPECT_EQ(p.getTextParameter(0), longPath);
    // The live text now equals the preset's long path, so the preset reads as unmodified even
    // though the loader holds no path.
    EXPECT_FALSE(p.isPresetModified(presetDoc.get()));
    EXPECT_EQ(p.irLoader().getTextParameter(0), "");
    EXPECT_FALSE(p.irLoader().isPathSet());
    p.releaseResources();
}

TEST_F(Documents, SwitchTextIsOnOnlyForExactTrue)
{
    // Only "true", after white space is trimmed, turns a switch on. "True" and "1" both read as
    // off.
    const std::pair<const char*, float> cases[] = {
        {"true", 1.0f}, {" true\n", 1.0f}, {"True", 0.0f}, {"1", 0.0f}};
    for (const auto& [text, expected] : cases)
    {
        auto xml = Processor::parsePatchText(
            presetText("velmorPatch", gt::kProductId, "1.0", "0.5",
                       (juce::String("<Value property=\"limiterOn\" type=\"boolean\">") + text + "</Value>")
                           .toRawUTF8()));
        ASSERT_EQ(p_.applyPatchXml(xml.get(), true), 1);
        EXPECT_EQ(p_.getParameterValue(param::limiterOn), expected) << text;
    }
}

TEST_F(Documents, LockedInputChannelIsKeptByAPresetLoadAndIgnoredByTheModifiedTest)
{
    ASSERT_TRUE(p_.isStaticParameterLocked("inputChannel"));
    auto preset = presetOf(p_);
    // The preset's inputChannel value is set to 3, the "Stereo" item, while the live value stays
    // 0.
    auto* input = preset->getChildByName("Properties")->getChildElement(param::inputChannel);
    input->deleteAllTextElements();
    input->addTextElement("3");
    EXPECT_FALSE(p_.isPresetModified(preset.get()));
    EXPECT_EQ(p_.applyPatchXml(preset.get(), true), 1);
    EXPECT_EQ(p_.getParameterValue(param::inputChannel), 0.0f);
    EXPECT_EQ(p_.getParameterObject(param::inputChannel)->getValue(), 0.0f);

    p_.setStaticParameterLocked("inputChannel", false);
    // Once unlocked, the differing inputChannel counts as a change.
    EXPECT_TRUE(p_.isPresetModified(preset.get()));

    // ampGain's preset text is "0.71600": a live value off by less than 1e-5 is not a change.
    p_.setStaticParameterLocked("inputChannel", true);
    for (const auto& [offset, modified] : {std::pair{0.000009f, false}, std::pair{0.000011f, true}})
    {
        store(p_, 0, 0, param::ampGain, 0.716f + offset);
        EXPECT_EQ(p_.isPresetModified(preset.get()), modified) << offset;
    }
    store(p_, 0, 0, param::ampGain, 0.716f);
    EXPECT_FALSE(p_.isPresetModified(preset.get()));
    // The live impulse-response path now differs from the preset's, so the preset reads as
    // modified.
    p_.setCurrentIrPath("/other.wav");
    EXPECT_TRUE(p_.isPresetModified(preset.get()));
}

// Hostile documents: nothing crashes, every stored value stays finite and in range, overlong and
// escaping paths are refused and no entity pulls in a file.
TEST_F(Documents, HostileDocumentsLeaveEveryValueFiniteAndInRange)
{
    // Its content must never appear in any path. That shows the external entity in the last text
    // was not expanded.
    const auto secret = juce::File::createTempFile(".txt");
    ASSERT_TRUE(secret.replaceWithText("SECRET-CONTENT"));
    juce::XmlElement state("x");
    p_.createPatchXml(state, false);
    const juce::String good = state.toString();
    const juce::String longPath = juce::String::repeatedString("a", 1000);

    // Replaces only the first occurrence in the good text, so each case damages a single spot.
    auto mutate = [&](const juce::String& from, const juce::String& to)
    { return good.replaceFirstOccurrenceOf(from, to); };
    // One damaged document per entry: an active channel or program out of range, a value that is
    // not a number or is out of range, preset paths escaping upward or starting at the root,
    // 1000-character IR text, half a document, text that is not XML, and an external entity.
    const juce::String texts[] = {
        mutate("activeChannel=\"0\"", "activeChannel=\"7\""),
        mutate("activeChannel=\"0\"", "activeChannel=\"-1\""),
        mutate("activePreset=\"0\"", "activePreset=\"99\""),
        mutate(">0.71600<", ">nan<"),
        mutate(">0.71600<", ">1e39<"),
        mutate(">0.71600<", ">-3<"),
        mutate(">2</Value>", ">-7</Value>"),
        mutate(">2</Value>", ">inf</Value>"),
        mutate("presetPath=\"800 Rhythm Main.vtsp\"", "presetPath=\"../../../etc/passwd\""),
        mutate("presetPath=\"800 Rhythm Main.vtsp\"", "presetPath=\"/etc/passwd\""),
        mutate("type=\"text\"/>", "type=\"text\">" + longPath + "</Text>"),
        good.substring(0, good.length() / 2),
        "not xml at all",
        "<?xml version=\"1.0\"?><!DOCTYPE velmorPatch [<!ENTITY x SYSTEM \"file://" +
            secret.getFullPathName() +
            "\">]><velmorPatch><Properties activePreset=\"0\"><Preset><Channel presetPath=\"&x;\"><Text "
            "property=\"irPathText\">&x;</Text></Channel></Preset></Properties></velmorPatch>",
    };
    for (const auto& text : texts)
    {
        Processor p;
        // The block built by hand, so the text is carried as it stands, parsable or not.
        juce::MemoryBlock block;
        const auto bytes = text.toUTF8();
        // The byte count includes the terminating zero written after the text.
        const auto n = static_cast<juce::uint32>(text.getNumBytesAsUTF8() + 1);
        // Eight-byte header: a fixed word, then n, each put in little-endian order by
        // swapIfBigEndian.
        const juce::uint32 header[2] = {juce::ByteOrder::swapIfBigEndian(juce::uint32{0x21324356}),
                                        juce::ByteOrder::swapIfBigEndian(n)};
        block.append(header, 8);
        block.append(bytes.getAddress(), n);
        // The same bytes go to both state readers. If the text parses, they also go to the preset
        // reader and the modified test, so every entry point meets every hostile text.
        p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        p.setCurrentProgramStateInformation(block.getData(), static_cast<int>(block.getSize()));
        if (auto xml = Processor::parsePatchText(text))
        {
            p.applyPatchXml(xml.get(), true);
            p.isPresetModified(xml.get());
        }
        for (int prog = 0; prog < gt::kNumPrograms; ++prog)
        {
            const int active = p.programState(prog).activeChannel.load();
            EXPECT_TRUE(active == 0 || active == 1);
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto& c = p.programState(prog).channels[static_cast<size_t>(ch)];
                // A stored preset path never climbs with ".." and never starts at the root.
                EXPECT_FALSE(c.presetPath.contains("..") || c.presetPath.startsWith("/")) << c.presetPath;
                // A long path is kept as the document gives it (the loader refuses it, the editor says so).
                EXPECT_TRUE(c.texts[0].isEmpty() || c.texts[0] == longPath) << c.texts[0].substring(0, 40);
                EXPECT_FALSE(c.texts[0].contains("SECRET") || c.presetPath.contains("SECRET"));
                for (int i = 0; i < gt::kNumParameters; ++i)
                {
                    const float v = stored(p, prog, ch, i);
                    // Every stored value of every program and channel must be finite and within 0
                    // to 1, whatever the document said.
                    ASSERT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 1.0f)
                        << text.substring(0, 80) << " " << i;
                }
            }
        }
        for (int i = 0; i < gt::kNumParameters; ++i)
        {
            // The live parameter objects must obey the same range as the stored values.
            const float v = p.getParameterObject(i)->getValue();
            ASSERT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 1.0f) << i;
        }
        EXPECT_GE(p.getCurrentProgram(), 0);
        EXPECT_LT(p.getCurrentProgram(), gt::kNumPrograms);
    }
    // Truncated and empty blocks.
    Processor p;
    // A header claiming far more bytes than follow, then a single byte. It is fed whole and cut to
    // 3 bytes, alongside a null, empty block.
    const juce::uint8 shortBlock[] = {0x56, 0x43, 0x32, 0x21, 0xff, 0xff, 0xff, 0x7f, '<'};
    p.setStateInformation(shortBlock, sizeof(shortBlock));
    p.setStateInformation(nullptr, 0);
    p.setStateInformation(shortBlock, 3);
    // Program 0 still has its default name, so none of the cut or empty blocks changed the state.
    EXPECT_EQ(p.getProgramName(0), "800 Rhythm Main");
    secret.deleteFile();
}

TEST_F(Documents, EscapingPresetPathsAreStoredEmpty)
{
    // Relative paths with either separator are kept as given. Parent steps, a leading "/", a drive
    // letter or "~" make the stored path empty.
    const std::pair<const char*, const char*> cases[] = {{"Sub/Lead.vtsp", "Sub/Lead.vtsp"},
                                                         {"Sub\\Lead.vtsp", "Sub\\Lead.vtsp"},
                                                         {"../x.vtsp", ""},
                                                         {"a/../../x.vtsp", ""},
                                                         {"/etc/x.vtsp", ""},
                                                         {"C:\\x.vtsp", ""},
                                                         {"~/x.vtsp", ""},
                                                         {"a\\..\\x", ""}};
    for (const auto& [path, kept] : cases)
    {
        juce::XmlElement doc("x");
        p_.createCurrentProgramXml(doc);
        // The edited path goes on channel 0 of the current-program document. getPresetPath(0)
        // reads it back after the document is applied.
        doc.getChildByName("Properties")->getChildElement(0)->setAttribute("presetPath", path);
        ASSERT_TRUE(p_.applyCurrentProgramXml(&doc));
        EXPECT_EQ(p_.getPresetPath(0), kept) << path;
    }
}
} // namespace

namespace
{
// The preset menu's road: a file read as bytes. Only what the writers produce is parsed.
TEST(PresetFiles, ReaderTakesWrittenPresetsAndRefusesEverythingElse)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Processor p;
    const auto golden = juce::File(GT_SOURCE_DIR "/tests/processor/data/default_preset.vtsp");
    // The golden file is read through the file reader, not as a string, the same way the preset
    // menu reads it.
    auto xml = Processor::parsePresetFile(golden);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(p.applyPatchXml(xml.get(), true), 1);

    const juce::String text = golden.loadFileAsString();
    // The document without its XML declaration, used to build a variant that carries a document
    // type instead.
    const auto body = text.fromFirstOccurrenceOf("?>", false, false);
    {
        // Hand-edited presets carry comments; they are read as if the comments were not there.
        const auto commented = text.replace("<Properties", "<!-- note --><Properties");
        // A comment before Properties is still read, with code 1.
        auto withComment = Processor::parsePatchText(commented);
        ASSERT_NE(withComment, nullptr);
        EXPECT_EQ(p.applyPatchXml(withComment.get(), true), 1);
    }
    const std::pair<std::string, const char*> refused[] = {
        {(text + "\xe3").toStdString(), "a multi-byte character cut short"},
        {text.replace("<Properties", "<![CDATA[x]]><Properties").toStdString(), "a CDATA section"},
        {text.replace("<Properties", "<!-- a --><!ENTITY x \"y\"><Properties").toStdString(),
         "a declaration after a comment"},
        {text.replace("<DeviceName>", "<DeviceName><?pi x?>").toStdString(), "a processing instruction"},
        {("<?xml version=\"1.0\"?><!DOCTYPE velmorPatch []>" + body).toStdString(), "a document type"},
        {"<?xml version=\"1.0\"", "an unterminated declaration"},
        {"", "an empty file"}};
    const auto file = juce::File::createTempFile(".vtsp");
    for (const auto& [bytes, what] : refused)
    {
        // The bytes are written exactly as given, so the reader sees cut multi-byte text and the
        // empty file as they are.
        ASSERT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
        // Every variant is refused with a null result, not a partly read document.
        EXPECT_EQ(Processor::parsePresetFile(file), nullptr) << what;
    }
    file.deleteFile();
}
} // namespace
