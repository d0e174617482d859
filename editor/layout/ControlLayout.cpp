/*
 * Holds the editor's fixed layout data and serves it through accessor functions: control rows with
 * bounds relative to a parent row, per-microphone pad geometry, captions, knob scales and lever
 * labels. Parents are named by member string and found by a linear search, and editorBounds uses
 * that search to turn a row's relative rectangle into editor coordinates. captionBox places a text
 * box beside its anchor row. The pad rows have no fixed bounds; their geometry comes from
 * padGeometry.
 */
#include "editor/layout/ControlLayout.h"

#include <algorithm>

namespace gt::layout
{
namespace
{
// Parent names for the rows. A parent that matches no member ends the offset walk in editorBounds.
constexpr std::string_view E = kEditor;
constexpr std::string_view IN = "inputContainer_";
constexpr std::string_view CAB = "cabContainer_";
constexpr std::string_view OUT = "outputContainer_";

// Every row built here has fixed bounds, and its name defaults to the member. Only cabLabelImage_,
// cabMenuDecB_ and cabMenuIncB_ pass a different name.
constexpr ControlRow R(int n, std::string_view member, std::string_view cls, std::string_view parent, Rect b,
                       std::string_view picture = {}, int frames = 0, bool hidden = false,
                       std::string_view name = {})
{
    return ControlRow{n, member, name.empty() ? member : name, cls, parent, true, b, picture, frames, hidden};
}

constexpr std::string_view kImage = "ImageComponent";
constexpr std::string_view kCombo = "VelmorComboBox";
constexpr std::string_view kKnob = "VelmorKnob";
constexpr std::string_view kKnob10 = "VelmorKnob10";
constexpr std::string_view kButton = "Velmor2StateButton";
constexpr std::string_view kKick = "Velmor2StateKickButton";
constexpr std::string_view kSlider = "VelmorHorizontalSlider";
constexpr std::string_view kLever = "VelmorVerticalSwitchJ5";

// Each row gives its number, member, name, class, parent, fixed flag, bounds relative to the
// parent, picture, frame count and hidden flag. Every parent row comes before its children.
// Buttons with a picture have 2 frames, knobs 51 or 101, and levers their position count. For
// example, cabTypeMenuA_ at {0, 1} inside cabTypeLeftBG_ at {31, 0} inside cabContainer_ at {32,
// 307} lands at {63, 308}.
const std::array<ControlRow, kNumRows> kRows{{
    R(1, "inputContainer_", kImage, E, {0, 0, 650, 30}, "top_bar", 1),
    R(2, "inputChannelMenu_", kCombo, IN, {2, 8, 54, 15}),
    R(3, "inputVolumeKnob_", kKnob, IN, {59, 3, 26, 26}, "knob_volume", 51),
    R(4, "inputMeter_", "VelmorImage", IN, {89, 9, 43, 12}, "meter_input", 10),
    R(5, "fileButton_", kKick, IN, {140, 6, 27, 18}, "button_option", 2),
    R(6, "presetMenu_", "VelmorPresetMenu", IN, {172, 5, 138, 20}),
    R(7, "presetDecButton_", kKick, IN, {309, 7, 14, 16}, "arrow_left", 2),
    R(8, "presetIncButton_", kKick, IN, {323, 7, 14, 16}, "arrow_right", 2),
    R(9, "presetABButton_", kButton, IN, {344, 5, 47, 20}, "button_ab", 2),
    // Shows button_copy_b_to_a while channel B is active.
    R(10, "presetCopyButton_", kKick, IN, {394, 5, 47, 20}, "button_copy_a_to_b", 2),
    R(11, "gateOnSwitch_", kButton, IN, {450, 14, 32, 12}, "switch_on", 2),
    R(12, "gateThrKnob_", kKnob, IN, {487, 13, 15, 15}, "knob_small", 51),
    R(13, "gateAttKnob_", kKnob, IN, {511, 13, 15, 15}, "knob_small", 51),
    R(14, "gateDecKnob_", kKnob, IN, {535, 13, 15, 15}, "knob_small", 51),
    R(15, "cabsetButton_", kButton, IN, {559, 6, 29, 18}, "button_cabinet_panel", 2),
    R(16, "oversamplingMenu_", kCombo, IN, {588, 8, 38, 15}),
    R(17, "onBypassButton_", kButton, E, {626, 5, 21, 21}, "button_power", 2),
    R(18, "ampOnSwitch_", kButton, E, {67, 152, 38, 56}, "switch_amp", 2),
    R(19, "ampTypeSwitch_", kLever, E, {116, 152, 38, 39}, "lever_amp_type", 3),
    R(20, "ampChannelSwitch_", kLever, E, {116, 192, 38, 39}, "lever_amp_channel", 2),
    R(21, "ampGainKnob_", kKnob10, E, {155, 164, 38, 39}, "knob_gain", 101),
    R(22, "ampLowKnob_", kKnob10, E, {213, 164, 38, 39}, "knob_low", 101),
    R(23, "ampMidKnob_", kKnob10, E, {272, 164, 38, 39}, "knob_mid", 101),
    R(24, "ampHighKnob_", kKnob10, E, {331, 164, 38, 39}, "knob_high", 101),
    R(25, "ampPresenceKnob_", kKnob10, E, {390, 164, 38, 39}, "knob_presence", 101),
    R(26, "ampBiasKnob_", "VelmorKnobPlusMin10", E, {443, 156, 24, 24}, "knob_bias", 101),
    R(27, "ampSagKnob_", kKnob10, E, {443, 183, 24, 24}, "knob_sag", 101),
    R(28, "ampMasterKnob_", kKnob10, E, {479, 164, 38, 39}, "knob_master", 101),
    R(29, "cabContainer_", kImage, E, {32, 307, 588, 110}),
    R(30, "cabLabelImage_", kImage, CAB, {278, 6, 28, 35}, "cabinet_label", 1, false, "cabContainer_"),
    R(31, "stereoCabIrOnSwitch_", kButton, CAB, {281, 73, 24, 20}, "switch_stereo", 2),
    R(32, "cabOnButtonA_", kButton, CAB, {7, 0, 20, 20}, "button_cabinet_on", 2),
    R(33, "cabTypeLeftBG_", kImage, CAB, {31, 0, 240, 21}, "strip_menu", 1),
    R(34, "cabTypeMenuA_", kCombo, "cabTypeLeftBG_", {0, 1, 207, 18}),
    R(35, "cabMenuDecA_", kKick, "cabTypeLeftBG_", {207, 3, 14, 16}, "arrow_left", 2),
    R(36, "cabMenuIncA_", kKick, "cabTypeLeftBG_", {222, 3, 14, 16}, "arrow_right", 2),
    R(37, "micPhaseOnButtonA_", kButton, CAB, {7, 26, 20, 20}, "button_phase", 2),
    R(38, "micTypeLeftBG_", kImage, CAB, {31, 26, 240, 21}, "strip_menu", 1),
    R(39, "micTypeMenuA_", kCombo, "micTypeLeftBG_", {0, 1, 207, 18}),
    R(40, "micMenuDecA_", kKick, "micTypeLeftBG_", {207, 3, 14, 16}, "arrow_left", 2),
    R(41, "micMenuIncA_", kKick, "micTypeLeftBG_", {222, 3, 14, 16}, "arrow_right", 2),
    R(42, "micAngledOnButtonA_", kButton, CAB, {7, 52, 20, 20}, "button_angled_a", 2),
    R(43, "cabOnButtonB_", kButton, CAB, {559, 0, 20, 20}, "button_cabinet_on", 2),
    R(44, "cabTypeRightBG_", kImage, CAB, {315, 0, 240, 21}, "strip_menu", 1),
    R(45, "cabMenuB_", kCombo, "cabTypeRightBG_", {32, 1, 207, 18}),
    R(46, "cabMenuDecB_", kKick, "cabTypeRightBG_", {3, 3, 14, 16}, "arrow_left", 2, false, "cabMenuInc1_"),
    R(47, "cabMenuIncB_", kKick, "cabTypeRightBG_", {18, 3, 14, 16}, "arrow_right", 2, false, "cabMenuInc1_"),
    R(48, "micPhaseOnButtonB_", kButton, CAB, {559, 26, 20, 20}, "button_phase", 2),
    R(49, "micTypeRightBG_", kImage, CAB, {315, 26, 240, 21}, "strip_menu", 1),
    R(50, "micTypeMenuB_", kCombo, "micTypeRightBG_", {32, 1, 207, 18}),
    R(51, "micMenuDecB_", kKick, "micTypeRightBG_", {3, 3, 14, 16}, "arrow_left", 2),
    R(52, "micMenuIncB_", kKick, "micTypeRightBG_", {18, 3, 14, 16}, "arrow_right", 2),
    R(53, "micAngledOnButtonB_", kButton, CAB, {559, 52, 20, 20}, "button_angled_b", 2),
    R(54, "cabMicMonoSliderBG_", kImage, CAB, {146, 52, 292, 21}, "strip_mix", 1),
    R(55, "micMixSliderAB_", kSlider, "cabMicMonoSliderBG_", {0, 0, 292, 9}, "thumb_slider", 1),
    R(56, "micVolPanLeftBG_", kImage, CAB, {31, 52, 240, 21}, "strip_vol_pan_a", 1, true),
    R(57, "micVolumeSliderA_", kSlider, "micVolPanLeftBG_", {0, 0, 116, 9}, "thumb_slider", 1),
    R(58, "micPanningSliderA_", kSlider, "micVolPanLeftBG_", {125, 0, 116, 9}, "thumb_slider", 1),
    R(59, "micVolPanRightBG_", kImage, CAB, {315, 52, 240, 21}, "strip_vol_pan_b", 1, true),
    R(60, "micVolumeSliderB_", kSlider, "micVolPanRightBG_", {124, 0, 116, 8}, "thumb_slider", 1),
    R(61, "micPanningSliderB_", kSlider, "micVolPanRightBG_", {0, 0, 116, 8}, "thumb_slider", 1),
    R(62, "outputContainer_", kImage, E, {0, 620, 650, 30}, "bottom_bar", 1),
    // An invisible hot area over the logo lettered on the bottom bar.
    R(63, "aboutShowButton_", kKick, OUT, {9, 5, 87, 18}),
    R(64, "autoIrResampleOnButton_", kButton, OUT, {105, 6, 27, 18}, "button_resample", 2),
    R(65, "irMenu_", "VelmorIrMenu", OUT, {185, 4, 210, 21}),
    R(66, "irLoadButton_", kKick, OUT, {141, 5, 20, 20}, "button_ir_load", 2),
    R(67, "irUnloadButton_", kKick, OUT, {162, 5, 20, 20}, "button_ir_unload", 2),
    R(68, "irDecButton_", kKick, OUT, {399, 5, 14, 20}, "arrow_ir_left", 2),
    R(69, "irIncButton_", kKick, OUT, {414, 5, 14, 20}, "arrow_ir_right", 2),
    R(70, "filterOnSwitch_", kButton, OUT, {438, 14, 32, 12}, "switch_on", 2),
    R(71, "hpKnob_", "VelmorOutputFilterHpKnob", OUT, {480, 13, 15, 15}, "knob_small", 51),
    R(72, "lpKnob_", "VelmorOutputFilterLpKnob", OUT, {504, 13, 15, 15}, "knob_small", 51),
    R(73, "limiterOnButton_", kButton, OUT, {531, 6, 27, 18}, "button_limiter", 2),
    R(74, "outputClipLed_", "VelmorImage", OUT, {564, 9, 12, 12}, "light_clip", 2),
    R(75, "outputVolumeKnob_", kKnob, OUT, {581, 3, 26, 26}, "knob_volume", 51),
    // The pads' bounds and pictures depend on the microphone and angle: padGeometry(), pictures::padId().
    ControlRow{76,
               "micAxisDistancePadA_",
               "micAxisDistancePadA_",
               "VelmorMicSliderJ5",
               E,
               false,
               {},
               {},
               kPadFrames,
               false},
    ControlRow{77,
               "micAxisDistancePadB_",
               "micAxisDistancePadB_",
               "VelmorMicSliderJ5",
               E,
               false,
               {},
               {},
               kPadFrames,
               false},
    R(78, "savePresetBrowser_", "VelmorPresetBrowser", E, {20, 80, 610, 480}, "panel_browser", 1, true),
    R(79, "overwritePresetComponent_", "VelmorOverwriteComponent", E, {82, 225, 486, 200}, "panel_alert", 1,
      true),
    R(80, "irBrowser_", "VelmorIrBrowser", E, {20, 80, 610, 480}, "panel_browser", 1, true),
    R(81, "alert_", "VelmorAlertComponent", E, {82, 225, 486, 200}, "panel_alert", 1, true),
    R(82, "aboutContainer_", "VelmorSplashScreen", E, {95, 135, 460, 381}, "panel_about", 1, true),
}};

// Pad geometry per microphone (item id - 1): straight and angled bounds, thumbs and travel; side A
// then side B.
struct PadRowPair
{
    // These are the two entries that padGeometry chooses between with its angled flag.
    PadGeometry straight, angled;
};

// Side A, indexed by microphone item id - 1. Side B and kMicrophoneNames use the same order. For
// example, item id 2 angled on side A has bounds {-160, 408, 456, 256}.
const std::array<PadRowPair, kNumMicrophones> kPadsA{{
    {{{0, 408, 296, 256}, 100, 130, {0, 0, 196, 150}}, {{-100, 408, 386, 256}, 190, 110, {0, 0, 196, 150}}},
    {{{-20, 408, 326, 256}, 130, 170, {0, 0, 196, 150}}, {{-160, 408, 456, 256}, 260, 170, {0, 0, 196, 150}}},
    {{{0, 408, 296, 256}, 100, 170, {0, 0, 196, 150}}, {{-160, 408, 446, 256}, 250, 170, {0, 0, 196, 150}}},
    {{{-12, 394, 330, 256}, 130, 230, {0, 0, 200, 156}}, {{-22, 394, 330, 256}, 130, 230, {0, 0, 200, 156}}},
    {{{-12, 394, 330, 256}, 130, 230, {0, 0, 200, 156}}, {{-22, 394, 330, 256}, 130, 230, {0, 0, 200, 156}}},
    {{{0, 394, 301, 256}, 80, 230, {25, 0, 196, 150}}, {{-10, 394, 301, 256}, 80, 230, {25, 0, 196, 150}}},
    {{{0, 394, 306, 256}, 105, 220, {5, 0, 196, 150}}, {{-10, 394, 306, 256}, 105, 220, {5, 0, 196, 150}}},
}};

const std::array<PadRowPair, kNumMicrophones> kPadsB{{
    {{{354, 408, 296, 256}, 100, 130, {0, 0, 196, 150}}, {{364, 408, 386, 256}, 190, 110, {0, 0, 196, 150}}},
    {{{344, 408, 326, 256}, 130, 170, {0, 0, 196, 150}}, {{354, 408, 456, 256}, 260, 170, {0, 0, 196, 150}}},
    {{{354, 408, 296, 256}, 100, 170, {0, 0, 196, 150}}, {{364, 408, 446, 256}, 250, 170, {0, 0, 196, 150}}},
    {{{332, 394, 330, 256}, 130, 230, {0, 0, 200, 156}}, {{342, 394, 340, 256}, 130, 230, {0, 0, 200, 156}}},
    {{{332, 394, 330, 256}, 130, 230, {0, 0, 200, 156}}, {{342, 394, 340, 256}, 130, 230, {0, 0, 200, 156}}},
    {{{349, 394, 301, 256}, 80, 230, {0, 0, 196, 150}}, {{359, 394, 315, 256}, 80, 230, {0, 0, 196, 150}}},
    {{{344, 394, 306, 256}, 105, 220, {0, 0, 196, 150}}, {{354, 394, 306, 256}, 105, 220, {0, 0, 196, 150}}},
}};

constexpr std::array<std::string_view, kNumMicrophones> kMicrophoneNames{
    "Dynamic 57", "Dynamic 421", "Dynamic 441", "Condenser 103", "Condenser 414", "Ribbon 121", "Ribbon 353"};

constexpr auto A = Anchor::above;
constexpr auto B = Anchor::below;
// No caption below anchors left or right, so these two aliases carry the attribute.
[[maybe_unused]] constexpr auto L = Anchor::left;
[[maybe_unused]] constexpr auto Rt = Anchor::right;
// SEC marks the bar group captions, CTL the amplifier face, and SML the gate and filter knobs,
// RESAMPLE and the strip sliders.
constexpr auto SEC = CaptionStyle::section;
constexpr auto CTL = CaptionStyle::control;
constexpr auto SML = CaptionStyle::small;

// The bars are 30 px high and full of controls, so the captions of their controls are lettered on the
// faceplate just below the top bar and just above the bottom bar.
const Caption kCaptions[] = {
    {"INPUT", "background", "inputVolumeKnob_", B, 3, 0, 0, 10.5f, SEC},
    {"PRESET", "background", "presetMenu_", B, 7, 0, 0, 10.5f, SEC},
    {"A/B", "background", "presetABButton_", B, 7, 0, 0, 10.5f, SEC},
    {"GATE", "background", "gateOnSwitch_", B, 6, 0, 0, 10.5f, SEC},
    {"THR", "background", "gateThrKnob_", B, 5, 0, 0, 10.0f, SML},
    {"ATT", "background", "gateAttKnob_", B, 5, 0, 0, 10.0f, SML},
    {"DEC", "background", "gateDecKnob_", B, 5, 0, 0, 10.0f, SML},
    {"CAB", "background", "cabsetButton_", B, 7, -5, 0, 10.5f, SEC},
    {"OVERSAMPLING", "background", "oversamplingMenu_", B, 9, 6, 0, 10.5f, SEC},
    // The amplifier face.
    {"POWER", "background", "ampOnSwitch_", A, 2, 0, 0, 11.0f, CTL},
    {"MODEL", "background", "ampTypeSwitch_", A, 2, 0, 0, 11.0f, CTL},
    {"CHANNEL", "background", "ampChannelSwitch_", B, 2, 0, 0, 11.0f, CTL},
    {"GAIN", "background", "ampGainKnob_", A, 14, 0, 0, 11.0f, CTL},
    {"LOW", "background", "ampLowKnob_", A, 14, 0, 0, 11.0f, CTL},
    {"MID", "background", "ampMidKnob_", A, 14, 0, 0, 11.0f, CTL},
    {"HIGH", "background", "ampHighKnob_", A, 14, 0, 0, 11.0f, CTL},
    {"PRESENCE", "background", "ampPresenceKnob_", A, 14, 0, 0, 11.0f, CTL},
    {"BIAS", "background", "ampBiasKnob_", A, 10, 0, 0, 11.0f, CTL},
    {"SAG", "background", "ampSagKnob_", B, 10, 0, 0, 11.0f, CTL},
    {"MASTER", "background", "ampMasterKnob_", A, 14, 0, 0, 11.0f, CTL},
    // Over the bottom bar.
    {"IR", "background", "irMenu_", A, 4, 0, 0, 10.5f, SEC},
    {"RESAMPLE", "background", "autoIrResampleOnButton_", A, 6, 0, 0, 10.0f, SML},
    {"FILTER", "background", "filterOnSwitch_", A, 14, 0, 0, 10.5f, SEC},
    {"HP", "background", "hpKnob_", A, 13, 0, 0, 10.0f, SML},
    {"LP", "background", "lpKnob_", A, 13, 0, 0, 10.0f, SML},
    {"LIMIT", "background", "limiterOnButton_", A, 6, 0, 0, 10.5f, SEC},
    {"OUTPUT", "background", "outputVolumeKnob_", A, 3, 0, 0, 10.5f, SEC},
    // Cabinet panel strips: under their sliders.
    {"VOLUME", "strip_vol_pan_a", "micVolumeSliderA_", B, 0, 0, 0, 10.0f, SML},
    {"PAN", "strip_vol_pan_a", "micPanningSliderA_", B, 0, 0, 0, 10.0f, SML},
    {"PAN", "strip_vol_pan_b", "micPanningSliderB_", B, 1, 0, 0, 10.0f, SML},
    {"VOLUME", "strip_vol_pan_b", "micVolumeSliderB_", B, 1, 0, 0, 10.0f, SML},
    {"MIX  A / B", "strip_mix", "micMixSliderAB_", B, 0, 0, 0, 10.0f, SML},
};

// The numbers are lettered in the condensed capitals of the captions, 7 px high. BIAS and SAG are two
// small knobs stacked 3 px apart between PRESENCE's and MASTER's numbers: BIAS's three numbers stand
// in a row over it ("-10 0 +10", where no number of SAG's is near), SAG's two at its lower corners.
const Scale kScales[] = {
    {"ampGainKnob_", 0, 10, 1, 26.5f, 10.0f, false},
    {"ampLowKnob_", 0, 10, 1, 26.5f, 10.0f, false},
    {"ampMidKnob_", 0, 10, 1, 26.5f, 10.0f, false},
    {"ampHighKnob_", 0, 10, 1, 26.5f, 10.0f, false},
    {"ampPresenceKnob_", 0, 10, 1, 26.5f, 10.0f, false},
    {"ampMasterKnob_", 0, 10, 1, 26.5f, 10.0f, false},
    {"ampBiasKnob_", -10, 10, 10, 16.5f, 10.0f, true, 15.0f},
    {"ampSagKnob_", 0, 10, 10, 16.5f, 10.0f, false},
};

// Each entry gives up to three labels and the number in use, with unused slots empty. The counts
// match the frame counts of the same members in kRows.
const LeverLabels kLevers[] = {
    {"ampTypeSwitch_", {"45", "800", "900"}, 3},
    {"ampChannelSwitch_", {"I", "II", ""}, 2},
    {"ampOnSwitch_", {"ON", "OFF", ""}, 2},
};
} // namespace

std::span<const ControlRow> controlTable()
{
    // Covers the whole array, including the pads and hidden panels.
    return kRows;
}

const ControlRow* row(std::string_view member)
{
    // Returns the first member match. Names are not searched, so looking up cabMenuInc1_ returns
    // nullptr.
    auto it =
        std::find_if(kRows.begin(), kRows.end(), [&](const ControlRow& r) { return r.member == member; });
    return it == kRows.end() ? nullptr : &*it;
}

Rect editorBounds(const ControlRow& r)
{
    // Only the two pad rows lack fixed bounds; their geometry comes from padGeometry.
    if (!r.fixedBounds)
        return {};
    Rect b = r.bounds;
    // Parents come earlier in the table; the chain is at most three deep.
    for (const ControlRow* p = row(r.parent); p != nullptr; p = row(p->parent))
    {
        // Adds only the parent positions; no parent's size clips the result.
        b.x += p->bounds.x;
        b.y += p->bounds.y;
    }
    return b;
}

const PadGeometry* padGeometry(int microphoneItemId, bool angled, bool sideA)
{
    // Item ids are 1-based, so 0 or an id past the table gives nullptr.
    if (microphoneItemId < 1 || microphoneItemId > kNumMicrophones)
        return nullptr;
    // For example, item id 2, angled, side B selects bounds {354, 408, 456, 256}.
    const PadRowPair& p = (sideA ? kPadsA : kPadsB)[static_cast<size_t>(microphoneItemId - 1)];
    return angled ? &p.angled : &p.straight;
}

std::string_view microphoneName(int microphoneItemId)
{
    // An out-of-range id gives an empty view.
    if (microphoneItemId < 1 || microphoneItemId > kNumMicrophones)
        return {};
    return kMicrophoneNames[static_cast<size_t>(microphoneItemId - 1)];
}

std::span<const Caption> captions()
{
    return kCaptions;
}

Rect captionBox(const Caption& c)
{
    // An unknown anchor, or one without fixed bounds, gives an empty rectangle.
    const ControlRow* r = row(c.anchor);
    if (r == nullptr || !r->fixedBounds)
        return {};
    // The background covers the whole editor; any other picture is the anchor's parent.
    const Rect b = c.picture == "background" ? editorBounds(*r) : r->bounds;
    // Rounds the text height up to whole pixels and adds 2: 10.5 gives 13, and 10.0 gives 12.
    const int h = static_cast<int>(c.height + 0.999f) + 2;
    // Wide enough for the caption in condensed, letter-spaced capitals (at most about 0.52 of the text
    // height per letter, spacing included; the generator fails when a caption does not fit its box).
    const int w = static_cast<int>(static_cast<float>(c.text.size()) * c.height * 0.52f) + 4;
    // For example, INPUT at 10.5 below inputVolumeKnob_ {59, 3, 26, 26} with gap 3 gives w = int(5
    // * 10.5 * 0.52) + 4 = 31 and h = 13. Then x = 59 + (26 - 31) / 2 = 57, because integer
    // division truncates -2.5 to -2, and y = 29 + 3 = 32.
    Rect box;
    switch (c.side)
    {
    case Anchor::above:
        // The box is centred horizontally, with its bottom edge gap pixels above the anchor's top.
        box = {b.x + (b.w - w) / 2, b.y - c.gap - h, w, h};
        break;
    case Anchor::below:
        // For example, VOLUME under micVolumeSliderA_ {0, 0, 116, 9} with gap 0 gives the box {40,
        // 9, 35, 12} in strip coordinates.
        box = {b.x + (b.w - w) / 2, b.bottom() + c.gap, w, h};
        break;
    case Anchor::left:
        // Left and right centre the box vertically; no caption in the table uses them.
        box = {b.x - c.gap - w, b.y + (b.h - h) / 2, w, h};
        break;
    case Anchor::right:
        box = {b.right() + c.gap, b.y + (b.h - h) / 2, w, h};
        break;
    case Anchor::centre:
        // Centre ignores the gap.
        box = {b.x + (b.w - w) / 2, b.y + (b.h - h) / 2, w, h};
        break;
    }
    // The offsets shift the finished box. For example, CAB moves 5 pixels left and OVERSAMPLING 6
    // pixels right.
    box.x += c.dx;
    box.y += c.dy;
    return box;
}

// Scales name their knob by member; only ampBiasKnob_ passes the trailing value and sets the flag.
std::span<const Scale> scales()
{
    return kScales;
}

std::span<const LeverLabels> leverLabels()
{
    return kLevers;
}
} // namespace gt::layout
