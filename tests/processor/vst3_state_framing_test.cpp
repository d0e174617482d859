// test-labels: host
// States handed to the built VST3 bundle through JUCE's own VST3 host whose framing (the older
// format's "VstW" header and "CcnK" bank, a whole ".vstpreset" file, JUCE's "JUCEPrivateData"
// trailer) is damaged or hostile. The wrapper reads that framing before the processor sees a byte:
// each of these crashed the host. Now each is ignored and the plug-in keeps working, while the
// framings hosts really write still load.
#include "support/vst3_hosting.h"
#include "vst3_framing_cases.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>

namespace
{
using namespace gt::test::framing;

class Vst3StateFraming : public gt::test::Vst3HostTest
{
  protected:
    static constexpr float kGain = 0.123f; // ampGain in the state written below (default 0.716)

    static juce::AudioProcessorParameter* gainOf(juce::AudioProcessor& p)
    {
        return gt::test::hostedParameter(p, gt::param::ampGain);
    }
    // The component state the plug-in writes with ampGain at kGain.
    Bytes writtenState()
    {
        auto instance = load();
        gainOf(*instance)->setValueNotifyingHost(kGain);
        juce::MemoryBlock host;
        instance->getStateInformation(host);
        auto xml = juce::AudioProcessor::getXmlFromBinary(host.getData(), static_cast<int>(host.getSize()));
        juce::MemoryBlock component;
        EXPECT_TRUE(xml != nullptr &&
                    component.fromBase64Encoding(xml->getChildElementAllSubText("IComponent", {})));
        const auto* p = static_cast<const unsigned char*>(component.getData());
        return Bytes(p, p + component.getSize());
    }
    // The host's own block: the component state as JUCE's VST3 host stores it.
    static juce::MemoryBlock hostBlock(const Bytes& component)
    {
        juce::XmlElement xml("VST3PluginState");
        xml.createNewChildElement("IComponent")
            ->addTextElement(juce::MemoryBlock(component.data(), component.size()).toBase64Encoding());
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary(xml, block);
        return block;
    }
};

TEST_F(Vst3StateFraming, DamagedFramingIsIgnoredAndWrittenFramingLoads)
{
    const Bytes written = writtenState();
    ASSERT_GT(written.size(), kChunk + 64);
    ASSERT_EQ(std::memcmp(written.data(), "VstW", 4), 0);
    ASSERT_EQ(std::memcmp(written.data() + kBank, "CcnK", 4), 0);
    ASSERT_EQ(std::memcmp(written.data() + written.size() - kMagic, "JUCEPrivateData", kMagic), 0);

    for (const auto& c : cases(written))
    {
        SCOPED_TRACE(c.what);
        auto instance = load();
        ASSERT_NE(instance, nullptr);
        auto* gain = gainOf(*instance);
        const float before = gain->getValue();
        const auto block = hostBlock(c.state);
        instance->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        if (c.loads)
            EXPECT_NEAR(gain->getValue(), kGain, 1e-5f);
        else
            EXPECT_EQ(gain->getValue(), before);
        // The instance still works: the written state loads after the damaged one.
        if (!c.loads)
        {
            const auto good = hostBlock(written);
            instance->setStateInformation(good.getData(), static_cast<int>(good.getSize()));
            EXPECT_NEAR(gain->getValue(), kGain, 1e-5f);
        }
    }
}
} // namespace
