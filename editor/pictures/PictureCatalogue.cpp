/*
 * Holds the picture table as compile-time data: a hand-written list plus 28 microphone pad entries
 * built from id strings, joined by makeCatalogue into one constexpr array. catalogue() hands it
 * out as a span and find() scans it by id. padId, panelButtonId, iconId and titleId turn the
 * editor's integer item and type numbers into ids, giving an empty view for a number they do not
 * map.
 */
#include "editor/pictures/PictureCatalogue.h"

#include <algorithm>
#include <array>

namespace gt::pictures
{
namespace
{
// Expands one microphone name into its four pad ids through string literal concatenation, in the
// index order padId relies on; it is undefined right after use.
#define GT_PAD_IDS(mic)                                                                                      \
    "pad_" mic "_straight_a", "pad_" mic "_angled_a", "pad_" mic "_straight_b", "pad_" mic "_angled_b"

// Item id order of the microphone combo box; per microphone: straight A, angled A, straight B, angled B.
constexpr std::array<std::string_view, 28> kPadIds{GT_PAD_IDS("dynamic57"),    GT_PAD_IDS("dynamic421"),
                                                   GT_PAD_IDS("dynamic441"),   GT_PAD_IDS("condenser103"),
                                                   GT_PAD_IDS("condenser414"), GT_PAD_IDS("ribbon121"),
                                                   GT_PAD_IDS("ribbon353")};
#undef GT_PAD_IDS

// Each entry is id, width, height, frames; a filmstrip's height is frames times the frame height,
// e.g. knob_gain 3939 = 101 x 39.
constexpr PictureSize kFixed[] = {
    {"background", 650, 650, 1},
    {"top_bar", 650, 30, 1},
    {"bottom_bar", 650, 30, 1},
    {"knob_volume", 26, 1326, 51},
    {"knob_small", 15, 765, 51},
    {"knob_gain", 38, 3939, 101},
    {"knob_low", 38, 3939, 101},
    {"knob_mid", 38, 3939, 101},
    {"knob_high", 38, 3939, 101},
    {"knob_presence", 38, 3939, 101},
    {"knob_master", 38, 3939, 101},
    {"knob_bias", 24, 2424, 101},
    {"knob_sag", 24, 2424, 101},
    {"meter_input", 46, 160, 10},
    {"light_clip", 13, 26, 2},
    {"button_power", 21, 42, 2},
    {"switch_amp", 38, 112, 2},
    {"lever_amp_type", 38, 117, 3},
    {"lever_amp_channel", 38, 78, 2},
    {"switch_on", 32, 24, 2},
    {"switch_stereo", 24, 40, 2},
    {"button_option", 29, 36, 2},
    {"button_ab", 47, 40, 2},
    {"button_copy_a_to_b", 47, 40, 2},
    {"button_copy_b_to_a", 47, 40, 2},
    {"button_cabinet_panel", 29, 38, 2},
    {"button_cabinet_on", 20, 40, 2},
    {"button_phase", 20, 40, 2},
    {"button_angled_a", 20, 40, 2},
    {"button_angled_b", 20, 40, 2},
    {"button_resample", 27, 36, 2},
    {"button_ir_load", 20, 40, 2},
    {"button_ir_unload", 20, 40, 2},
    {"button_limiter", 27, 36, 2},
    {"arrow_left", 14, 32, 2},
    {"arrow_right", 14, 32, 2},
    {"arrow_ir_left", 14, 40, 2},
    {"arrow_ir_right", 14, 40, 2},
    {"cabinet_label", 28, 35, 1},
    {"strip_menu", 240, 21, 1},
    {"strip_mix", 292, 21, 1},
    {"strip_vol_pan_a", 240, 21, 1},
    {"strip_vol_pan_b", 240, 21, 1},
    {"thumb_slider", 10, 8, 1},
    {"panel_alert", 486, 200, 1},
    {"panel_browser", 640, 480, 1},
    {"panel_about", 460, 381, 1},
    {"title_save_as", 100, 20, 1},
    {"title_load", 100, 20, 1},
    {"panel_button_ok", 108, 60, 2},
    {"panel_button_cancel", 108, 60, 2},
    {"panel_button_save", 108, 60, 2},
    {"panel_button_new_folder", 108, 60, 2},
    {"panel_button_overwrite", 108, 60, 2},
    {"icon_warning", 50, 50, 1},
    {"icon_sad", 50, 50, 1},
    {"program_icon", 256, 256, 1},
};

constexpr size_t kNumFixed = std::size(kFixed);

// Fixed entries come first and the pads after them, so pad k sits at kNumFixed + k. Every pad
// shares 296x8448 in 33 frames of 256 rows.
constexpr std::array<PictureSize, kNumFixed + kPadIds.size()> makeCatalogue()
{
    std::array<PictureSize, kNumFixed + kPadIds.size()> all{};
    for (size_t i = 0; i < kNumFixed; ++i)
        all[i] = kFixed[i];
    for (size_t i = 0; i < kPadIds.size(); ++i)
        all[kNumFixed + i] = PictureSize{kPadIds[i], 296, 8448, 33};
    return all;
}

// Built at compile time into static storage, so the span from catalogue() and the pointers from
// find() stay valid for the whole run.
constexpr auto kCatalogue = makeCatalogue();
} // namespace

std::span<const PictureSize> catalogue()
{
    return kCatalogue;
}

const PictureSize* find(std::string_view id)
{
    // A linear scan that returns the first entry with the id.
    auto it =
        std::find_if(kCatalogue.begin(), kCatalogue.end(), [&](const PictureSize& p) { return p.id == id; });
    return it == kCatalogue.end() ? nullptr : &*it;
}

std::string_view padId(int microphoneItemId, bool angled, bool sideA)
{
    // Ids outside 1..7 give an empty view instead of reading past kPadIds.
    if (microphoneItemId < 1 || microphoneItemId > 7)
        return {};
    // The index is (item - 1) * 4, plus 2 for side B, plus 1 when angled. For example item 3,
    // angled, side B gives 8 + 2 + 1 = 11, which is pad_dynamic441_angled_b.
    const size_t i = static_cast<size_t>(microphoneItemId - 1) * 4 + (sideA ? 0u : 2u) + (angled ? 1u : 0u);
    return kPadIds[i];
}

std::string_view panelButtonId(int imageType)
{
    switch (imageType)
    {
    // Several image types share one picture; a type not listed here, such as 7 or 9, falls to the
    // default and gets no id.
    case 1:
    case 2:
    case 6:
        return "panel_button_ok";
    case 3:
    case 4:
        return "panel_button_cancel";
    case 5:
        return "panel_button_save";
    case 8:
        return "panel_button_new_folder";
    case 10:
        return "panel_button_overwrite";
    default:
        return {};
    }
}

std::string_view iconId(int iconType)
{
    switch (iconType)
    {
    // Only types 1 and 4 have an icon; any other type yields an empty id.
    case 1:
        return "icon_warning";
    case 4:
        return "icon_sad";
    default:
        return {};
    }
}

std::string_view titleId(int titleType)
{
    switch (titleType)
    {
    case 1:
        return "title_save_as";
    case 2:
        return "title_load";
    default:
        return {};
    }
}
} // namespace gt::pictures
