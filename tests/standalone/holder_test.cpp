// The holder's settings: the processor state and the device setup go into the settings file when it
// ends and come back at the next start; broken saved data leaves the default programs and never
// stops the program; a settings file cut short is survived, kept aside and written whole again.
#include "standalone/SavedState.h"
#include "standalone/StandaloneHolder.h"
#include "standalone_fixture.h"

namespace
{
using gt::standalone::StandaloneHolder;
namespace keys = gt::standalone;

// Moves the processor far from its defaults: another program, channel B, several values.
void changeEverything(juce::AudioProcessor& base)
{
    auto& p = dynamic_cast<GlimmerhausenTessarynAudioProcessor&>(base);
    for (int program : {2, 11, 7})
    {
        p.setCurrentProgram(program);
        for (int index : {gt::param::onBypass, gt::param::gateOn, gt::param::ampType, gt::param::cabOnA})
            if (auto* parameter = p.getParameterObject(index))
                parameter->setValueNotifyingHost(parameter->getValue() > 0.5f ? 0.1f : 0.9f);
    }
    p.switchChannel(1);
    if (auto* parameter = p.getParameterObject(gt::param::gateAtt))
        parameter->setValueNotifyingHost(0.25f);
}

using Holder = gt::test::StandaloneFolder;

TEST_F(Holder, SecondRunGetsBackTheStateTheFirstLeft)
{
    const auto defaults = defaultStateText();
    juce::String changed;
    bool hadDevice = false;
    {
        auto props = openSettings();
        StandaloneHolder first(*props);
        hadDevice = first.getDeviceManager().getCurrentAudioDevice() != nullptr;
        // Some device type is current even with no device at all, so the settings dialog lists devices.
        EXPECT_TRUE(first.getDeviceManager().getCurrentAudioDeviceType().isNotEmpty());
        EXPECT_EQ(stateText(*first.getProcessor()), defaults); // first run: the default programs
        changeEverything(*first.getProcessor());
        changed = stateText(*first.getProcessor());
    }
    ASSERT_NE(changed, defaults);
    ASSERT_TRUE(settingsFile().existsAsFile());
    auto xml = juce::XmlDocument::parse(settingsFile());
    ASSERT_NE(xml, nullptr);
    EXPECT_NE(xml->getChildByAttribute("name", keys::kFilterStateKey), nullptr);
    // The device setup is kept for an open device (the host tests run one under JACK).
    EXPECT_EQ(xml->getChildByAttribute("name", keys::kAudioDeviceStateKey) != nullptr, hadDevice);

    auto props = openSettings();
    StandaloneHolder second(*props);
    EXPECT_EQ(stateText(*second.getProcessor()), changed);
}

// The processor state reaches the settings file a few seconds after it changes, not only at quit: a
// crash after half an hour of playing lost every change since the start. (Here the pauses are short.)
TEST_F(Holder, ChangesReachTheFileSoonAfterTheyHappenNotOnlyAtQuit)
{
    gt::standalone::ProgramSettings props(settingsFile(), 20);
    props.load();
    StandaloneHolder holder(props, 20);
    // What a crash now would leave: the state the file on the disk holds.
    const auto onDisk = [&]
    {
        gt::standalone::ProgramSettings read(settingsFile(), -1);
        juce::MemoryBlock data;
        if (read.load().outcome != gt::standalone::ProgramSettings::LoadReport::Outcome::loaded ||
            !gt::standalone::decodeSavedState(read.getValue(keys::kFilterStateKey), data))
            return juce::String();
        auto xml = juce::AudioProcessor::getXmlFromBinary(data.getData(), static_cast<int>(data.getSize()));
        return xml != nullptr ? xml->toString() : juce::String();
    };
    changeEverything(*holder.getProcessor());
    const auto changed = stateText(*holder.getProcessor());
    EXPECT_TRUE(gt::test::pumpUntil([&] { return onDisk() == changed; }, 10000));
    // A later change, of a kind that tells no listener (a locked parameter), follows too.
    auto& p = dynamic_cast<GlimmerhausenTessarynAudioProcessor&>(*holder.getProcessor());
    const auto name = p.getParameterObject(gt::param::inputChannel)->getName(64);
    p.setStaticParameterLocked(name, !p.isStaticParameterLocked(name));
    const auto locked = stateText(p);
    ASSERT_NE(locked, changed);
    EXPECT_TRUE(gt::test::pumpUntil([&] { return onDisk() == locked; }, 10000));
}

// Saved "filterState" values that must all leave the default programs.
TEST_F(Holder, BrokenSavedStateLeavesTheDefaultPrograms)
{
    const auto defaults = defaultStateText();
    juce::String validChanged;
    {
        GlimmerhausenTessarynAudioProcessor p;
        changeEverything(p);
        juce::MemoryBlock block;
        p.getStateInformation(block);
        validChanged = block.toBase64Encoding();
    }
    const auto encode = [](const juce::String& bytes)
    { return juce::MemoryBlock(bytes.toRawUTF8(), bytes.getNumBytesAsUTF8()).toBase64Encoding(); };
    const unsigned char someBytes[] = {0x01, 0x02, 'g', 'a', 'r', 'b', 'a', 'g', 'e', 0x7f, 0xff, 0x00, 0x80};
    const juce::MemoryBlock randomBytes(someBytes, sizeof someBytes);
    juce::MemoryBlock otherRoot;
    juce::AudioProcessor::copyXmlToBinary(juce::XmlElement("SOMETHING_ELSE"), otherRoot);
    juce::MemoryBlock wrongMagic;
    wrongMagic.fromBase64Encoding(validChanged);
    static_cast<char*>(wrongMagic.getData())[0] ^= 0x55;

    struct Case
    {
        const char* what;
        juce::String value;
    };
    const Case cases[] = {
        {"empty", ""},
        {"not base64", "this is not base 64 at all!"},
        {"size without data", "4000."},
        {"truncated to half", validChanged.substring(0, validChanged.length() / 2)},
        {"truncated near the end", validChanged.dropLastCharacters(6)},
        {"random bytes", randomBytes.toBase64Encoding()},
        {"plain XML text, no block header", encode("<VelmorPreset/>")},
        {"another document", otherRoot.toBase64Encoding()},
        {"wrong magic number", wrongMagic.toBase64Encoding()},
    };
    for (const auto& c : cases)
    {
        {
            auto props = openSettings();
            props->setValue(keys::kFilterStateKey, c.value);
            props->saveIfNeeded();
        }
        auto props = openSettings();
        StandaloneHolder holder(*props);
        EXPECT_EQ(stateText(*holder.getProcessor()), defaults) << c.what;
    }
    // The same file with the whole text restores: the cases above fail for their damage alone.
    {
        auto props = openSettings();
        props->setValue(keys::kFilterStateKey, validChanged);
        props->saveIfNeeded();
    }
    auto props = openSettings();
    StandaloneHolder holder(*props);
    EXPECT_NE(stateText(*holder.getProcessor()), defaults);
}

TEST_F(Holder, SettingsFileCutShortIsSurvivedAndWrittenWhole)
{
    {
        auto props = openSettings();
        StandaloneHolder first(*props);
        changeEverything(*first.getProcessor());
    }
    juce::String saved;
    {
        auto props = openSettings();
        StandaloneHolder again(*props);
        saved = stateText(*again.getProcessor());
    }
    const auto defaults = defaultStateText();
    ASSERT_NE(saved, defaults);
    const auto file = settingsFile();
    juce::MemoryBlock whole;
    ASSERT_TRUE(file.loadFileAsData(whole));
    ASSERT_GT(whole.getSize(), 200u);
    struct Cut
    {
        size_t keep;
        bool defaults; // false: the whole saved state may come back (the cut spared it)
    };
    const Cut cuts[] = {{whole.getSize() / 2, true}, {whole.getSize() - 12, false}, {10, true}, {0, true}};
    for (const auto& [keep, mustBeDefaults] : cuts)
    {
        juce::File(file.getFullPathName() + ".damaged").deleteFile();
        // (JUCE's replaceWithData deletes the file for no bytes.)
        ASSERT_TRUE(keep > 0 ? file.replaceWithData(whole.getData(), keep)
                             : file.deleteFile() && file.create());
        {
            // Either the whole saved state (the cut spared it) or the defaults, never a part of it.
            auto props = openSettings();
            StandaloneHolder holder(*props);
            const auto state = stateText(*holder.getProcessor());
            EXPECT_TRUE(state == defaults || (!mustBeDefaults && state == saved)) << keep;
        }
        // Written anew as one complete document, through a temporary file that leaves nothing behind;
        // the cut file is kept aside.
        auto xml = juce::XmlDocument::parse(file);
        ASSERT_NE(xml, nullptr) << keep;
        EXPECT_TRUE(xml->hasTagName("PROPERTIES"));
        EXPECT_NE(xml->getChildByAttribute("name", keys::kFilterStateKey), nullptr) << keep;
        juce::StringArray names;
        for (const auto& child : file.getParentDirectory().findChildFiles(juce::File::findFiles, false))
            names.add(child.getFileName());
        names.sort(false);
        EXPECT_EQ(names.joinIntoString(" "),
                  "GlimmerhausenTessaryn.settings GlimmerhausenTessaryn.settings.damaged")
            << keep;
        juce::MemoryBlock aside;
        ASSERT_TRUE(juce::File(file.getFullPathName() + ".damaged").loadFileAsData(aside));
        EXPECT_EQ(aside.getSize(), keep);
    }
}

TEST_F(Holder, RunsWithoutAnyAudioDevice)
{
    auto props = openSettings();
    // A saved device that does not exist here: the fallback finds none or the default, never a crash.
    juce::XmlElement setup("DEVICESETUP");
    setup.setAttribute("deviceType", "JACK");
    setup.setAttribute("audioOutputDeviceName", "no such device");
    setup.setAttribute("audioInputDeviceName", "no such device");
    props->setValue(keys::kAudioDeviceStateKey, &setup);
    StandaloneHolder holder(*props);
    ASSERT_NE(holder.getProcessor(), nullptr);
    // The processor works (its editor can be made) with or without a device.
    std::unique_ptr<juce::AudioProcessorEditor> editor(holder.getProcessor()->createEditorIfNeeded());
    EXPECT_NE(editor, nullptr);
    holder.getProcessor()->editorBeingDeleted(editor.get()); // as the window does
    editor.reset();
    // The device types the settings dialog offers: JACK first, then ALSA.
    const auto& types = holder.getDeviceManager().getAvailableDeviceTypes();
    ASSERT_EQ(types.size(), 2);
    EXPECT_EQ(types[0]->getTypeName(), "JACK");
    EXPECT_EQ(types[1]->getTypeName(), "ALSA");
}
} // namespace

namespace
{
// The saved-state reader takes exactly what JUCE's encoder writes and nothing else.
TEST(SavedState, AcceptsOnlyWholeEncodings)
{
    juce::MemoryBlock original;
    for (int i = 0; i < 1000; ++i)
        original.append(&i, 1);
    const auto good = original.toBase64Encoding();
    juce::MemoryBlock out;
    ASSERT_TRUE(gt::standalone::decodeSavedState(good, out));
    EXPECT_EQ(out, original);

    const juce::String bad[] = {
        "",
        ".",
        "1000",
        "1000.",
        good.dropLastCharacters(1),
        good + "A",
        good.replaceSection(good.length() / 2, 1, "*"), // a character outside the alphabet
        good.replaceSection(good.length() / 2, 1, " "),
        "-4." + good.fromFirstOccurrenceOf(".", false, false),
        "0.",
        "4194305." + juce::String::repeatedString("A", (4194305 * 8 + 5) / 6), // larger than any state
        "99999999999." + good.fromFirstOccurrenceOf(".", false, false), // a claimed size to exhaust memory
        " 1000." + good.fromFirstOccurrenceOf(".", false, false),
    };
    for (const auto& text : bad)
    {
        out.replaceAll("x", 1);
        EXPECT_FALSE(gt::standalone::decodeSavedState(text, out)) << text.substring(0, 40);
        EXPECT_EQ(out.getSize(), 0u);
    }
}
} // namespace
