// The knobs' printed values and the numbers they read back from typed texts, including texts that
// read as no finite value.
#include "editor/controls/VelmorKnob.h"
#include "modules/KnobLaw.h"
#include "gui_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
using namespace gt;

class KnobTexts : public gt::test::GuiTest
{
};

// Kind names the four knob types whose printed scales are tested.
enum class Kind
{
    ten,
    plusMinus,
    highPass,
    lowPass
};

// The names passed in only label the failure traces.
std::unique_ptr<VelmorKnob> make(Kind kind)
{
    switch (kind)
    {
    case Kind::ten:
        return std::make_unique<VelmorKnob10>("gain_");
    case Kind::plusMinus:
        return std::make_unique<VelmorKnobPlusMin10>("bias_");
    case Kind::highPass:
        return std::make_unique<VelmorOutputFilterHpKnob>("hp_");
    case Kind::lowPass:
        return std::make_unique<VelmorOutputFilterLpKnob>("lp_");
    }
    // This line is reached only for a value outside the listed enumerators.
    return nullptr;
}

TEST_F(KnobTexts, ValuesPrintAsTheirScales)
{
    struct Case
    {
        Kind kind;
        double value;
        const char* text;
    };
    const Case cases[]{
        {Kind::ten, 0.0, "0"},
        {Kind::ten, 0.716, "7.16"},
        {Kind::ten, 1.0, "10"},
        {Kind::ten, 0.05, "0.5"},
        {Kind::ten, 0.123456789, "1.23457"}, // six significant digits
        {Kind::plusMinus, 0.0, "-10.00"},
        {Kind::plusMinus, 0.5, "0.00"},
        {Kind::plusMinus, 1.0, "10.00"},
        {Kind::plusMinus, 0.75, "5.00"},
        {Kind::highPass, 0.0, "5.00 Hz"},
        {Kind::highPass, 0.5, "104.50 Hz"},
        {Kind::highPass, 1.0, "1000.00 Hz"},
        {Kind::lowPass, 0.0, "1000.00 Hz"},
        {Kind::lowPass, 0.5, "2900.00 Hz"},
        {Kind::lowPass, 1.0, "20000.00 Hz"},
    };
    for (const auto& c : cases)
    {
        // Each case builds a fresh knob, so no setting carries over between cases.
        auto knob = make(c.kind);
        SCOPED_TRACE(knob->getName() + " at " + juce::String(c.value));
        EXPECT_EQ(knob->getTextFromValue(c.value), juce::String(c.text));
    }
}

// Reading skips leading spaces and plus signs, ignores whatever follows the number, and reads text
// with no number as 0.
TEST_F(KnobTexts, TextsReadBackAsValues)
{
    struct Case
    {
        Kind kind;
        const char* text;
        double value;
    };
    const Case cases[]{
        {Kind::ten, "7.16", 0.716},
        {Kind::ten, "  10", 1.0},
        {Kind::ten, "+ 5", 0.5},
        {Kind::ten, "++3", 0.3},
        {Kind::ten, "4 and more", 0.4},
        {Kind::ten, "abc", 0.0}, // no number at all reads as 0 (then clamped by the slider)
        {Kind::plusMinus, "+5", 0.75},
        {Kind::plusMinus, "-10.00", 0.0},
        {Kind::plusMinus, "0.00", 0.5},
        {Kind::plusMinus, "10", 1.0},
        {Kind::highPass, "104.5 Hz", 0.5},
        {Kind::highPass, "104.50 Hz", 0.5},
        {Kind::highPass, "5", 0.0},
        {Kind::highPass, "1000", 1.0},
        {Kind::lowPass, "2900 Hz", 0.5},
        {Kind::lowPass, "20000.00 Hz", 1.0},
        {Kind::lowPass, "1000", 0.0},
    };
    for (const auto& c : cases)
    {
        auto knob = make(c.kind);
        SCOPED_TRACE(knob->getName() + " reading '" + c.text + "'");
        EXPECT_NEAR(knob->getValueFromText(c.text), c.value, 1e-12);
    }
}

TEST_F(KnobTexts, EveryPrintedTextReadsBackToItsValue)
{
    for (auto kind : {Kind::ten, Kind::plusMinus, Kind::highPass, Kind::lowPass})
    {
        auto knob = make(kind);
        // The step is 37 thousandths: i runs 0, 37, … 999, giving 28 values that do not reach 1.0
        // itself.
        for (int i = 0; i <= 1000; i += 37)
        {
            const double v = i / 1000.0;
            SCOPED_TRACE(knob->getName() + " at " + juce::String(v));
            // Two decimals of a frequency are a few thousandths of the knob at most.
            EXPECT_NEAR(knob->getValueFromText(knob->getTextFromValue(v)), v, 2e-4);
        }
    }
}

TEST_F(KnobTexts, TheSlidersSuffixIsCutBeforeReading)
{
    VelmorKnob10 knob("gain_");
    // With the suffix " dB", the text "  6.5 dB" loses the suffix and reads as 6.5 on the 0 to 10
    // scale, which is 0.65.
    knob.setTextValueSuffix(" dB");
    EXPECT_NEAR(knob.getValueFromText("  6.5 dB"), 0.65, 1e-12);
}

TEST_F(KnobTexts, TextsWithoutAFiniteReadingLeaveTheValueUnchanged)
{
    struct Case
    {
        Kind kind;
        const char* text;
    };
    // The last case is a number of a few hundred digits, beyond the range of a double.
    const Case cases[]{
        {Kind::highPass, "-8"},       // logarithm of a negative number
        {Kind::highPass, "-1000 Hz"}, // likewise
        {Kind::highPass, "-7.4375"},  // (t - 5) / 995 x 80 + 1 = 0: logarithm of 0
        {Kind::lowPass, "-50000"},
        {Kind::lowPass, "-19000"},
        {Kind::ten,
         "9999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
         "9999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
         "9999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
         "9999999999999999999999999999999999999999999999999999999999999999999999999999999"},
    };
    for (const auto& c : cases)
    {
        auto knob = make(c.kind);
        // Starting at 0.372 rather than at an end makes an unchanged value distinguishable from a
        // clamped 0 or 1.
        knob->setValue(0.372, juce::dontSendNotification);
        SCOPED_TRACE(knob->getName() + " reading '" + c.text + "'");
        const double read = knob->getValueFromText(c.text);
        EXPECT_TRUE(std::isfinite(read));
        // A text with no finite reading reads as the knob's current value, so applying it changes
        // nothing.
        EXPECT_DOUBLE_EQ(read, knob->getValue());
        // Through the slider's own text entry path, too.
        knob->setValue(knob->getValueFromText(c.text), juce::dontSendNotification);
        EXPECT_DOUBLE_EQ(knob->getValue(), 0.372);
    }
}

TEST_F(KnobTexts, LawEndsAndMiddle)
{
    EXPECT_DOUBLE_EQ(knobLaw(0.0), 0.0);
    EXPECT_DOUBLE_EQ(knobLaw(1.0), 1.0);
    // The law keeps both ends fixed and maps the middle of the knob to 0.1, the point the filter
    // scales above rely on.
    EXPECT_NEAR(knobLaw(0.5), 0.1, 1e-15);
}

TEST_F(KnobTexts, MidiLearnMessagesNameTheKnob)
{
    VelmorKnobMidiLearn knob("gainA_");
    // Menu result 1 asks to learn a controller and 2 asks to clear it; both messages carry the
    // knob's name.
    EXPECT_EQ(knob.messageForMenuResult(1), "VelmorKnobMidiLearn midiLearn paramName:gainA_");
    EXPECT_EQ(knob.messageForMenuResult(2), "VelmorKnobMidiLearn midiClear paramName:gainA_");
    EXPECT_TRUE(knob.messageForMenuResult(0).isEmpty()); // dismissed menu: nothing is sent
}
} // namespace
