// Cost of the picture controls on the message thread: painting one knob frame from its real
// 101-frame strip, painting the 650 x 650 faceplate with a knob on it, and the meter's 20-per-second
// update when the level stays within one frame (which must do nothing) or moves to another frame.
#include "editor/controls/ImageControls.h"
#include "editor/pictures/Pictures.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_KnobPaint_101Frames(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    gt::VelmorKnob10 knob("ampGainKnob_");
    knob.setImage(gt::pictures::get("knob_gain"), 101);
    knob.setBounds(0, 0, 38, 39);
    juce::Image target(juce::Image::ARGB, 38, 39, true);
    juce::Graphics g(target);
    int step = 0;
    for (auto _ : state)
    {
        knob.setValue((step++ % 101) / 100.0, juce::dontSendNotification);
        knob.paint(g);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KnobPaint_101Frames);

void BM_FaceplateWithKnobPaint_650x650(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Component face;
    face.setSize(650, 650);
    gt::VelmorImage background("background_");
    background.setImage(gt::pictures::get("background"), 1);
    background.setBounds(face.getLocalBounds());
    face.addAndMakeVisible(background);
    gt::VelmorKnob10 knob("ampGainKnob_");
    knob.setImage(gt::pictures::get("knob_gain"), 101);
    knob.setBounds(100, 100, 38, 39);
    face.addAndMakeVisible(knob);
    juce::Image target(juce::Image::RGB, 650, 650, true);
    for (auto _ : state)
    {
        juce::Graphics g(target);
        face.paintEntireComponent(g, true);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FaceplateWithKnobPaint_650x650)->Unit(benchmark::kMicrosecond);

void BM_MeterSetProportion(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // Inside a shown parent, so a new frame really asks for a repaint (as in the editor).
    juce::Component face;
    face.setBounds(0, 0, 650, 650);
    face.setVisible(true);
    gt::VelmorImage meter("inputMeter_");
    meter.setImage(gt::pictures::get("meter_input"), 10);
    meter.setBounds(0, 0, 46, 16);
    face.addAndMakeVisible(meter);
    const bool changeFrame = state.range(0) != 0;
    int step = 0;
    for (auto _ : state)
    {
        // Within frame 4 (0.40 .. 0.49), or alternating between frames 2 and 7.
        const float level =
            changeFrame ? ((step++ & 1) ? 0.25f : 0.75f) : 0.44f + 0.0001f * static_cast<float>(step++ % 40);
        meter.setProportion(level);
        benchmark::DoNotOptimize(meter.getCurrentFrame());
    }
    state.SetItemsProcessed(state.iterations());
    face.removeChildComponent(&meter);
}
BENCHMARK(BM_MeterSetProportion)->Arg(0)->Arg(1)->ArgName("frameChanges");
} // namespace
