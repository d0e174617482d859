// Circuit values of the three amplifiers. Where a value is the amplifier's own (plate and cathode
// resistors, cathode capacitors, grid stoppers, valve types) it follows the published schematics;
// supply voltages of the input stages are set so that the valve-pair tables idle where the models
// expect them (their means), within the range real amplifiers run at.
#include "Tables.h"

#include <cmath>

namespace amptables
{

std::vector<ModelDefinition> makeModels(const ValveSet& v)
{
    std::vector<ModelDefinition> models;
    const TriodeParams ax = v.ecc83;

    // ---------------------------------------------------------------- JTM45: 12AX7 and KT66
    {
        ModelDefinition m;
        m.symbol = "jtm45";
        m.name = "JTM45";
        // V1: 100k plate, 820R cathode fully bypassed by 250uF, 68k grid stopper.
        m.pair = {{ax, 255.0, 100e3, 820.0, 68e3}, 250e-6, 2.0f, 165.58, 165.68, 0.9995, 1.0005};
        const TriodeStage v2{ax, 280.0, 100e3, 820.0, 470e3};
        const PhaseInverter pi{ax, 330.0, 82e3, 100e3, 470.0, 10e3, 220e3};
        const PushPullValve pp{v.kt66, 440.0, 380.0, 3400.0, -38.0, 220e3};
        m.curves = {
            {"preAmpValve", "second gain stage (12AX7, 100k / 820R bypassed, 470k source): plate signal, V",
             -320.0f, 320.0f, 2049, Monotone::decreasing,
             [v2](double x) { return bypassedStageOutput(v2, x); }},
            {"powerValve",
             "phase inverter (12AX7 long-tailed pair, 82k / 100k, 470R + 10k tail): drive to the output "
             "grids, V",
             -220.0f, 220.0f, 2049, Monotone::increasing,
             [pi](double x) { return phaseInverterOutput(pi, x); }},
            {"pushPull",
             "one KT66 of the output pair at 440 V (screens 380 V), bias -38 V, 3.4k plate to plate: "
             "plate-to-plate voltage, V",
             -520.0f, 520.0f, 2049, Monotone::increasing, [pp](double x) { return pushPullOutput(pp, x); }},
        };
        m.circuitNotes = {
            "Input stage (valve pair): 12AX7, B+ 255 V, plate 100 kOhm, cathode 820 Ohm bypassed by 250 uF, "
            "grid stopper 68 kOhm.",
            "Second stage: 12AX7, B+ 280 V, plate 100 kOhm, cathode 820 Ohm bypassed, fed from the volume "
            "network (470 kOhm).",
            "Phase inverter: 12AX7 long-tailed pair, B+ 330 V, plates 82 kOhm and 100 kOhm, cathodes 470 Ohm "
            "above a 10 kOhm tail.",
            "Output: two KT66, B+ 440 V, screens 380 V, 3.4 kOhm plate to plate, fixed bias -38 V (bias knob "
            "centred).",
        };
        models.push_back(m);
    }

    // ---------------------------------------------------------------- JCM800: 12AX7 and EL34
    {
        ModelDefinition m;
        m.symbol = "jcm800";
        m.name = "JCM800";
        // Levels: with the amplifier's own values a -12 dBFS note (a quarter volt, a humbucker's
        // level) came out of V1a (gain about 48) and V1b far past the cold clipper V2a's range even at
        // gain 0.1, so the drive channel sat at about 47 % distortion whatever the gain knob said,
        // and the clean channel (no V1a ahead of its gain control) drove the output stage to
        // -0.9 dBFS at the default knobs. Two dividers set where a normal note clips:
        // - V1a is fed from the low-sensitivity input (68k / 68k, 1:2; 34k source ahead of the 68k
        //   stopper), which only the drive channel passes through;
        // - V1b's grid hangs behind a 470k / 117k divider (1:5), which both channels pass through.
        // The drive channel now crunches at gain 0.1 (about 13 %) and saturates from about the
        // middle of the knob; the clean channel stays clean (about 4 % at the default knobs).
        // V1a: 100k plate, the 0.68uF cathode capacitor, 68k grid stopper. The supply and the 8k2
        // cathode resistor (rather than the amplifier's 2k7) land the means in their ranges: the
        // cathode resistor sets how far the cathode charges per step, the supply the plate.
        m.pair = {
            {ax, 230.92, 100e3, 8200.0, 34e3 + 68e3}, 0.68e-6, 4.0f, 165.215, 165.485, 2.0015, 2.0145, 0.5};
        const Divider v1bGrid{470e3, 117e3};
        const TriodeStage v1b{ax, 300.0, 100e3, 820.0, v1bGrid.resistance()};
        const TriodeStage v2a{ax, 300.0, 100e3, 10e3, 470e3};
        const PhaseInverter pi{ax, 390.0, 82e3, 100e3, 470.0, 10e3, 220e3};
        const PushPullValve pp{v.el34, 460.0, 375.0, 1700.0, -36.0, 220e3};
        m.curves = {
            {"preAmpValve1",
             "second gain stage V1b (12AX7, 100k / 820R bypassed, grid behind a 470k / 117k divider): plate "
             "signal, V",
             -180.0f, 180.0f, 2049, Monotone::decreasing,
             [v1b, v1bGrid](double x) { return bypassedStageOutput(v1b, v1bGrid.ratio() * x); }},
            {"preAmpValve2", "cold clipper V2a (12AX7, 100k / 10k unbypassed, 470k source): plate signal, V",
             -180.0f, 180.0f, 2049, Monotone::decreasing,
             [v2a](double x) { return unbypassedStageOutput(v2a, x); }},
            {"powerValve", "phase inverter (12AX7 long-tailed pair): drive to the output grids, V", -240.0f,
             240.0f, 2049, Monotone::increasing, [pi](double x) { return phaseInverterOutput(pi, x); }},
            {"pushPull",
             "one EL34 side of the output stage at 460 V (screens 375 V), bias -36 V, 1.7k plate to plate: "
             "plate-to-plate voltage, V",
             -480.0f, 480.0f, 2049, Monotone::increasing, [pp](double x) { return pushPullOutput(pp, x); }},
        };
        m.circuitNotes = {
            "Input stage (valve pair): 12AX7 fed from the low-sensitivity input (68 kOhm / 68 kOhm, 1:2), B+ "
            "230.92 V, plate 100 kOhm, cathode 8.2 kOhm bypassed by 0.68 uF, grid stopper 68 kOhm.",
            "Second stage V1b: 12AX7, B+ 300 V, plate 100 kOhm, cathode 820 Ohm bypassed, grid behind a 470 "
            "kOhm / 117 kOhm divider (1:5).",
            "Cold clipper V2a: 12AX7, B+ 300 V, plate 100 kOhm, cathode 10 kOhm unbypassed, 470 kOhm source.",
            "Phase inverter: 12AX7 long-tailed pair, B+ 390 V, plates 82 kOhm and 100 kOhm, cathodes 470 Ohm "
            "above a 10 kOhm tail.",
            "Output: EL34 push-pull, B+ 460 V, screens 375 V, 1.7 kOhm plate to plate, fixed bias -36 V "
            "(bias knob centred).",
        };
        models.push_back(m);
    }

    // ---------------------------------------------------------------- JCM900: 12AX7, diodes, EL34
    {
        ModelDefinition m;
        m.symbol = "jcm900";
        m.name = "JCM900";
        m.pair = {{ax, 188.4, 100e3, 6800.0, 68e3}, 1.0e-6, 4.0f, 130.865, 131.005, 2.0005, 2.0075};
        // Levels: the valve pair (gain about 46) and the drive valve (about 30) ahead of the gain
        // control put a -12 dBFS note tens of volts past the diodes' 0.6 V knee at every gain
        // setting, so the drive channel sat at 50 % distortion whatever the knob said. The drive
        // valve's grid therefore hangs behind a 1M / 31k divider (about 1:33) and the diodes behind
        // a 10k / 4k3 divider (about 1:3.3, clipping from about 2 V at the gain control's output):
        // the drive channel's distortion now rises with the gain knob at a normal playing level. The
        // stage after the clipper has the lower 1k2 cathode resistor (more gain) so that the quieter
        // clipped signal still drives the output stage to a strong level.
        const Divider driveGrid{1e6, 31e3};
        const Divider diodeFeed{10e3, 4.3e3};
        const DiodeClipper dc{v.siliconDiode, diodeFeed.resistance()};
        const TriodeStage drive{ax, 300.0, 100e3, 1500.0, driveGrid.resistance()};
        const TriodeStage late{ax, 300.0, 100e3, 1200.0, 10e3};
        const PhaseInverter pi{ax, 400.0, 82e3, 100e3, 470.0, 10e3, 220e3};
        const PushPullValve pp{v.el34, 470.0, 250.0, 1700.0, -20.0, 220e3};
        m.curves = {
            {"diode",
             "silicon clipper (two 1N4148 antiparallel behind a 10k / 4k3 divider): voltage across the "
             "diodes, V",
             -130.0f, 130.0f, 8193, Monotone::increasing,
             [dc, diodeFeed](double x) { return diodeClipperOutput(dc, diodeFeed.ratio() * x); }},
            {"driveValve",
             "drive-channel gain stage (12AX7, 100k / 1k5 unbypassed, grid behind a 1M / 31k divider): plate "
             "signal, V",
             -140.0f, 140.0f, 2049, Monotone::decreasing,
             [drive, driveGrid](double x) { return unbypassedStageOutput(drive, driveGrid.ratio() * x); }},
            {"lateValve",
             "stage after the clipper (12AX7, 100k / 1k2 unbypassed, 10k source): plate signal, V", -3.0f,
             3.0f, 2049, Monotone::decreasing, [late](double x) { return unbypassedStageOutput(late, x); }},
            {"powerValve", "phase inverter (12AX7 long-tailed pair): drive to the output grids, V", -120.0f,
             120.0f, 2049, Monotone::increasing, [pi](double x) { return phaseInverterOutput(pi, x); }},
            {"pushPull",
             "one EL34 side of the output stage at 470 V (screens 250 V), bias -20 V, 1.7k plate to plate: "
             "plate-to-plate voltage, V",
             -480.0f, 480.0f, 2049, Monotone::increasing, [pp](double x) { return pushPullOutput(pp, x); }},
        };
        m.circuitNotes = {
            "Input stage (valve pair): 12AX7, B+ 188.4 V, plate 100 kOhm, cathode 6.8 kOhm bypassed by 1 uF, "
            "grid stopper 68 kOhm.",
            "Diode clipper: two 1N4148 antiparallel behind a 10 kOhm / 4.3 kOhm divider (Shockley equation "
            "with series resistance).",
            "Drive gain stage: 12AX7, B+ 300 V, plate 100 kOhm, cathode 1.5 kOhm unbypassed, grid behind a 1 "
            "MOhm / 31 kOhm divider (about 1:33).",
            "Stage after the clipper: 12AX7, B+ 300 V, plate 100 kOhm, cathode 1.2 kOhm unbypassed, 10 kOhm "
            "source.",
            "Phase inverter: 12AX7 long-tailed pair, B+ 400 V, plates 82 kOhm and 100 kOhm, cathodes 470 Ohm "
            "above a 10 kOhm tail.",
            "Output: EL34 push-pull, B+ 470 V, screens 250 V, 1.7 kOhm plate to plate, fixed bias -20 V "
            "(bias knob centred). The low screen supply limits the plate-to-plate swing to about 330 V, "
            "which keeps the clean channel (output gain 0.003) below full scale when the output stage "
            "saturates.",
        };
        models.push_back(m);
    }
    return models;
}

} // namespace amptables
