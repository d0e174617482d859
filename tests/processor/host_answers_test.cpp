// What the processor tells a host about itself: the bus layouts it takes, how long its output rings
// after the input stops, and the value a switch holds after a host set it.
#include "bus_layout_cases.h"
#include "processor_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace
{
using gt::test::setParam;
namespace param = gt::param;
using Processor = GlimmerhausenTessarynAudioProcessor;

TEST(HostAnswers, OnlyTheLayoutsTheCallbackHandlesAreAccepted)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Processor p;
    for (const auto& c : gt::test::busLayoutCases())
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(p.checkBusesLayoutSupported(layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
        EXPECT_EQ(p.setBusesLayout(layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
    // A refused layout leaves the last accepted one in place.
    EXPECT_EQ(p.getTotalNumInputChannels(), 2);
    EXPECT_EQ(p.getTotalNumOutputChannels(), 2);
}

class Tail : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        if (!irFile_.empty())
            std::remove(irFile_.c_str());
    }
    // A 48 kHz mono impulse response of the given length, made by sox.
    std::string makeIr(int samples)
    {
        irFile_ = ::testing::TempDir() + "tail_ir_" + std::to_string(::getpid()) + ".wav";
        const std::string cmd = "sox -D -n -r 48000 -c 1 -b 24 '" + irFile_ + "' synth " +
                                std::to_string(samples) + "s sine 300 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return irFile_;
    }
    juce::ScopedJuceInitialiser_GUI juce_;
    std::string irFile_;
};

TEST_F(Tail, IsTheLongestResponseInUse)
{
    const struct
    {
        double rate;
        bool cabinets;
        int irSamples; // 0: no impulse response
        int expectedSamples;
    } cases[] = {
        {48000.0, true, 0, 4096},      {96000.0, true, 0, 8192},     {192000.0, true, 0, 8192},
        {48000.0, false, 0, 0},        {48000.0, false, 3000, 3000}, {48000.0, true, 3000, 4096},
        {48000.0, false, 20000, 4096}, // the loader keeps at most 4096 samples below 68 kHz
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.rate << " Hz, cabinets " << c.cabinets << ", IR " << c.irSamples);
        Processor p;
        p.setPlayConfigDetails(2, 2, c.rate, 512);
        p.prepareToPlay(c.rate, 512);
        setParam(p, param::cabOnA, c.cabinets ? 1.0f : 0.0f);
        setParam(p, param::cabOnB, 0.0f);
        setParam(p, param::autoIrResampleOn, 0.0f);
        if (c.irSamples > 0)
        {
            p.setCurrentIrPath(juce::String(makeIr(c.irSamples)));
            p.irLoader().waitForPendingLoads();
            ASSERT_EQ(p.irLoader().getLoadStatus(), IrLoadStatus::loaded);
        }
        EXPECT_NEAR(p.getTailLengthSeconds(), c.expectedSamples / c.rate, 1e-9);
    }
}

// A host may set a switch to anything between 0 and 1; the switch then holds the state the sound is
// in, so the host reads back (and saves) exactly that.
TEST(HostAnswers, SwitchesHoldTheSnappedValueAfterAnySet)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Processor p;
    const std::pair<float, float> values[] = {{0.8037f, 1.0f}, {0.3f, 0.0f}, {0.5f, 1.0f},   {0.4999f, 0.0f},
                                              {1.0f, 1.0f},    {0.0f, 0.0f}, {0.0001f, 0.0f}};
    for (int index : {param::onBypass, param::gateOn, param::limiterOn, param::cabOnB})
    {
        auto* switchParameter = p.getParameterObject(index);
        for (auto [set, snapped] : values)
        {
            switchParameter->setValueNotifyingHost(set);
            EXPECT_EQ(switchParameter->getValue(), snapped) << index << " set to " << set;
            switchParameter->setValueNotifyingHost(1.0f - snapped); // away, so the next set is a change
            switchParameter->setValue(set);                         // a host's set without notification
            EXPECT_EQ(switchParameter->getValue(), snapped) << index << " set quietly to " << set;
        }
    }
    // The saved state says what the parameter holds.
    setParam(p, param::limiterOn, 0.8037f);
    juce::XmlElement doc("x");
    p.createPatchXml(doc, true);
    bool found = false;
    for (auto* e : doc.getChildByName("Properties")->getChildIterator())
        if (e->getStringAttribute("property") == "limiterOn")
        {
            found = true;
            EXPECT_EQ(e->getAllSubText(), "true");
        }
    EXPECT_TRUE(found);
}
} // namespace
