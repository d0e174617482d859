// The 45 parameters as hosts and saved projects see them: identifier, name, kind, choices, default.
#include "processor_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

using Refresh = gt::EditorLink::Refresh;

namespace
{
// Which JUCE parameter class a row expects: Switch is checked as AudioParameterBool, Choice as
// AudioParameterChoice, and Float as AudioParameterFloat over 0 to 1 with a 1e-5 step and no skew.
enum Kind
{
    Switch,
    Choice,
    Float
};

// One expected parameter. Its place in kExpected is the index the test compares it at, so rows
// must stay in the processor's order. id is what getParameterID must return, and name is what
// getName must return.
struct Row
{
    const char* id;
    const char* name;
    Kind kind;
    std::vector<const char*> choices;
    float def; // switch 0/1, choice index, or the value
};

// Shared by cabTypeA and cabTypeB, so both cabinet choices must list these same five items.
// cabTypeA defaults to item 2 and cabTypeB to item 4, the last.
const std::vector<const char*> kCab = {"Lead British (4 x 12)", "Classic British (4 x 12)",
                                       "Reissue British (4 x 12)", "Custom G12 (4 x 12)",
                                       "Custom V30 (4 x 12)"};
// Seven microphone items shared by micTypeA and micTypeB, whose defaults are items 0 and 2.
const std::vector<const char*> kMic = {"Dynamic 57",    "Dynamic 421", "Dynamic 441", "Condenser 103",
                                       "Condenser 414", "Ribbon 121",  "Ribbon 353"};

// Exactly 45 rows, one per host parameter in index order, with IDs rising by 10 from GTsr_000000.
// A row moved, added or renamed here must match the processor's list exactly, or
// EveryParameterAsHostsSeeIt fails at that index.
const std::vector<Row> kExpected = {
    {"GTsr_000000", "onBypass", Switch, {}, 1},
    {"GTsr_000010", "inputChannel", Choice, {"Input L", "Input R", "Sum L+R", "Stereo"}, 0},
    {"GTsr_000020", "inputVolume", Float, {}, 0.5f},
    {"GTsr_000030", "gateOn", Switch, {}, 0},
    {"GTsr_000040", "gateThr", Float, {}, 0.0f},
    {"GTsr_000050", "gateAtt", Float, {}, 0.1f},
    {"GTsr_000060", "gateDec", Float, {}, 0.1f},
    {"GTsr_000070", "oversampling", Choice, {"1 x", "2 x", "4 x", "8 x"}, 0},
    {"GTsr_000080", "ampOn", Switch, {}, 1},
    {"GTsr_000090", "ampType", Choice, {"A", "B", "C"}, 1},
    {"GTsr_000100", "ampChannel", Choice, {"1", "2"}, 1},
    {"GTsr_000110", "ampGain", Float, {}, 0.716f},
    {"GTsr_000120", "ampLow", Float, {}, 0.424f},
    {"GTsr_000130", "ampMid", Float, {}, 0.312f},
    {"GTsr_000140", "ampHigh", Float, {}, 0.252f},
    {"GTsr_000150", "ampPresence", Float, {}, 0.624f},
    {"GTsr_000160", "ampBias", Float, {}, 0.492f},
    {"GTsr_000170", "ampSag", Float, {}, 0.124f},
    {"GTsr_000180", "ampMaster", Float, {}, 0.82f},
    {"GTsr_000190", "stereoCabIrOn", Switch, {}, 0},
    {"GTsr_000200", "cabOnA", Switch, {}, 1},
    {"GTsr_000210", "cabTypeA", Choice, kCab, 2},
    {"GTsr_000220", "micTypeA", Choice, kMic, 0},
    {"GTsr_000230", "micPhaseOnA", Switch, {}, 0},
    {"GTsr_000240", "micAngledOnA", Switch, {}, 1},
    {"GTsr_000250", "micAxisA", Float, {}, 0.77551f},
    {"GTsr_000260", "micDistanceA", Float, {}, 0.02667f},
    {"GTsr_000270", "micPanningA", Float, {}, 0.5f},
    {"GTsr_000280", "micVolumeA", Float, {}, 0.5f},
    {"GTsr_000290", "cabOnB", Switch, {}, 1},
    {"GTsr_000300", "cabTypeB", Choice, kCab, 4},
    {"GTsr_000310", "micTypeB", Choice, kMic, 2},
    {"GTsr_000320", "micPhaseOnB", Switch, {}, 0},
    {"GTsr_000330", "micAngledOnB", Switch, {}, 1},
    {"GTsr_000340", "micAxisB", Float, {}, 0.58164f},
    {"GTsr_000350", "micDistanceB", Float, {}, 0.0f},
    {"GTsr_000360", "micPanningB", Float, {}, 0.5f},
    {"GTsr_000370", "micVolumeB", Float, {}, 0.5f},
    {"GTsr_000380", "micMixAB", Float, {}, 0.5f},
    {"GTsr_000390", "autoIrResampleOn", Switch, {}, 0},
    {"GTsr_000400", "outputFilterOn", Switch, {}, 0},
    {"GTsr_000410", "outputHighpass", Float, {}, 0.0f},
    {"GTsr_000420", "outputLowpass", Float, {}, 1.0f},
    {"GTsr_000430", "outputVolume", Float, {}, 0.392f},
    {"GTsr_000440", "limiterOn", Switch, {}, 0},
};

// Members are built in declaration order, so JUCE is initialised before the processor and torn
// down after it. Each test gets a fresh processor that still holds its defaults.
class ParameterTable : public ::testing::Test
{
  protected:
    juce::ScopedJuceInitialiser_GUI juce_;
    GlimmerhausenTessarynAudioProcessor processor_;
};

// Walks the processor's parameter list against kExpected by index. Every row is checked for its
// index, ID, name, empty label, generic category and automation, then for the checks of its kind.
TEST_F(ParameterTable, EveryParameterAsHostsSeeIt)
{
    const auto& params = processor_.getParameters();
    // Both counts are asserted before the loop, so indexing up to 44 cannot run past either list.
    ASSERT_EQ(params.size(), 45);
    ASSERT_EQ(kExpected.size(), 45u);
    for (int i = 0; i < 45; ++i)
    {
        const Row& e = kExpected[static_cast<size_t>(i)];
        SCOPED_TRACE(e.name);
        auto* p = params[i];
        EXPECT_EQ(p->getParameterIndex(), i);
        // The string ID is only reachable through AudioProcessorParameterWithID. The ASSERT stops
        // this row before a null pointer is used.
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(p);
        ASSERT_NE(withId, nullptr);
        EXPECT_EQ(withId->getParameterID(), e.id);
        // 100 characters is more than any expected name, so no name is shortened here.
        EXPECT_EQ(p->getName(100), e.name);
        EXPECT_EQ(p->getLabel(), "");
        EXPECT_EQ(p->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_TRUE(p->isAutomatable());
        switch (e.kind)
        {
        case Switch:
            ASSERT_NE(dynamic_cast<juce::AudioParameterBool*>(p), nullptr);
            // A switch's default and its current value must both equal def exactly, so a new
            // instance starts switched as its default says.
            EXPECT_EQ(p->getDefaultValue(), e.def);
            EXPECT_EQ(p->getValue(), e.def);
            break;
        case Choice:
        {
            auto* c = dynamic_cast<juce::AudioParameterChoice*>(p);
            ASSERT_NE(c, nullptr);
            // The sizes must match before items are compared one by one, so a short list cannot be
            // read past its end.
            ASSERT_EQ(c->choices.size(), static_cast<int>(e.choices.size()));
            for (size_t k = 0; k < e.choices.size(); ++k)
                EXPECT_EQ(c->choices[static_cast<int>(k)], e.choices[k]);
            EXPECT_EQ(c->getIndex(), static_cast<int>(e.def));
            // The normalised default is index / (items - 1). For example, cabTypeA's item 2 of
            // five gives 2 / 4 = 0.5, and ampType's item 1 of three gives 1 / 2 = 0.5.
            EXPECT_FLOAT_EQ(p->getDefaultValue(), e.def / static_cast<float>(e.choices.size() - 1));
            break;
        }
        case Float:
        {
            auto* f = dynamic_cast<juce::AudioParameterFloat*>(p);
            ASSERT_NE(f, nullptr);
            // Floats run from 0 to 1 with no skew, so the normalised value and the plain value are
            // the same number.
            EXPECT_EQ(f->range.start, 0.0f);
            EXPECT_EQ(f->range.end, 1.0f);
            EXPECT_FLOAT_EQ(f->range.interval, 1.0e-5f);
            EXPECT_EQ(f->range.skew, 1.0f);
            // A tolerance of 5e-6 is half the 1e-5 step. It allows for the default being snapped
            // to the interval.
            EXPECT_NEAR(f->get(), e.def, 5.0e-6f);
            break;
        }
        }
    }
}

TEST_F(ParameterTable, StoredDefaultsUseTheRecordsStepRule)
{
    // Choice index k is stored as k / (steps + 1e-6) in single precision: "B" of three is 0.49999976.
    EXPECT_EQ(processor_.getParameterValue(gt::param::ampType), 1.0f / (2.0f + 1.0e-6f));
    EXPECT_NEAR(processor_.getParameterValue(gt::param::ampType), 0.49999976f, 1e-8f);
    // cabTypeB's item 4 of five is stored as 4 / (4 + 1e-6). That is just under 1.0, not 1.0
    // itself.
    EXPECT_EQ(processor_.getParameterValue(gt::param::cabTypeB), 4.0f / (4.0f + 1.0e-6f));
    // Switches are stored as exactly 0 or 1, with no step rule.
    EXPECT_EQ(processor_.getParameterValue(gt::param::onBypass), 1.0f);
    EXPECT_FLOAT_EQ(processor_.getParameterValue(gt::param::outputVolume), 0.392f);
    // The record default follows the same rule as the stored value. ampChannel's item 1 of two is
    // one step, so 1 / (1 + 1e-6).
    EXPECT_EQ(processor_.getParameterRecordDefault(gt::param::ampChannel), 1.0f / (1.0f + 1.0e-6f));
}

// Covers the edges of the record and text accessors. Index -1 names nothing, index 45 (one past
// the last) reads 0 for value and default, and text index 1 names nothing. inputChannel starts
// locked and ampGain does not. The single text parameter starts empty.
TEST_F(ParameterTable, RecordsAndTextParameter)
{
    EXPECT_EQ(processor_.getParameterRecordName(0), "onBypass");
    EXPECT_EQ(processor_.getParameterRecordName(44), "limiterOn");
    EXPECT_EQ(processor_.getParameterRecordName(-1), "");
    EXPECT_EQ(processor_.getParameterValue(45), 0.0f);
    EXPECT_EQ(processor_.getParameterRecordDefault(45), 0.0f);
    EXPECT_TRUE(processor_.isStaticParameterLocked("inputChannel"));
    EXPECT_FALSE(processor_.isStaticParameterLocked("ampGain"));
    EXPECT_EQ(processor_.getNumTextParameters(), 1);
    EXPECT_EQ(processor_.getTextParameterName(0), "irPathText");
    EXPECT_EQ(processor_.getTextParameterName(1), "");
    EXPECT_EQ(processor_.getTextParameter(0), "");
}

// What a host asks a new instance: its name, 12 programs with program 0 current, no tail, no MIDI
// in or out, an editor, and two input and two output channels.
TEST_F(ParameterTable, HostAnswers)
{
    EXPECT_EQ(processor_.getName(), "Glimmerhausen Tessaryn");
    EXPECT_EQ(processor_.getNumPrograms(), 12);
    EXPECT_EQ(processor_.getCurrentProgram(), 0);
    EXPECT_EQ(processor_.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE(processor_.acceptsMidi());
    EXPECT_FALSE(processor_.producesMidi());
    EXPECT_TRUE(processor_.hasEditor());
    EXPECT_EQ(processor_.getTotalNumInputChannels(), 2);
    EXPECT_EQ(processor_.getTotalNumOutputChannels(), 2);
    // Nothing has been raised before the editor could look.
    EXPECT_FALSE(processor_.isRefreshRequested(Refresh::AllControls));
    // No block has run yet, so the input meter and the clip indicator both read zero.
    EXPECT_EQ(processor_.inputLevel(), 0.0f);
    EXPECT_EQ(processor_.clipIndicator(), 0.0f);
}
} // namespace

// Code addresses parameters through the named indices only: each names the row of its name, and
// together they cover every row once.
TEST(ParameterIndices, EachNamedIndexIsTheRowOfItsName)
{
// Each entry pairs an index with its own name as text, through the # operator, so the name checked
// is always the one spelled in the code.
#define GT_INDEX(n)                                                                                          \
    std::pair<int, const char*>                                                                              \
    {                                                                                                        \
        gt::param::n, #n                                                                                     \
    }
    // All 45 named indices, listed in table order.
    const std::pair<int, const char*> indices[] = {
        GT_INDEX(onBypass),         GT_INDEX(inputChannel),   GT_INDEX(inputVolume),
        GT_INDEX(gateOn),           GT_INDEX(gateThr),        GT_INDEX(gateAtt),
        GT_INDEX(gateDec),          GT_INDEX(oversampling),   GT_INDEX(ampOn),
        GT_INDEX(ampType),          GT_INDEX(ampChannel),     GT_INDEX(ampGain),
        GT_INDEX(ampLow),           GT_INDEX(ampMid),         GT_INDEX(ampHigh),
        GT_INDEX(ampPresence),      GT_INDEX(ampBias),        GT_INDEX(ampSag),
        GT_INDEX(ampMaster),        GT_INDEX(stereoCabIrOn),  GT_INDEX(cabOnA),
        GT_INDEX(cabTypeA),         GT_INDEX(micTypeA),       GT_INDEX(micPhaseOnA),
        GT_INDEX(micAngledOnA),     GT_INDEX(micAxisA),       GT_INDEX(micDistanceA),
        GT_INDEX(micPanningA),      GT_INDEX(micVolumeA),     GT_INDEX(cabOnB),
        GT_INDEX(cabTypeB),         GT_INDEX(micTypeB),       GT_INDEX(micPhaseOnB),
        GT_INDEX(micAngledOnB),     GT_INDEX(micAxisB),       GT_INDEX(micDistanceB),
        GT_INDEX(micPanningB),      GT_INDEX(micVolumeB),     GT_INDEX(micMixAB),
        GT_INDEX(autoIrResampleOn), GT_INDEX(outputFilterOn), GT_INDEX(outputHighpass),
        GT_INDEX(outputLowpass),    GT_INDEX(outputVolume),   GT_INDEX(limiterOn)};
#undef GT_INDEX
    // One flag per table row. A row flagged twice means two names share an index.
    std::vector<bool> seen(gt::kNumParameters, false);
    for (const auto& [index, name] : indices)
    {
        // The range is asserted first, because the index is then used to subscript both the table
        // and seen.
        ASSERT_GE(index, 0) << name;
        ASSERT_LT(index, gt::kNumParameters) << name;
        // The table row at that index must carry exactly this name.
        EXPECT_STREQ(gt::parameterTable()[static_cast<size_t>(index)].name, name);
        EXPECT_FALSE(seen[static_cast<size_t>(index)]) << name << " shares its index";
        seen[static_cast<size_t>(index)] = true;
    }
    // No repeats, plus kNumParameters flags set, means the names cover every row exactly once.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), gt::kNumParameters);
}
