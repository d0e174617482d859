#pragma once

// The catalogue of the editor's pictures: one entry per distinct image, with its exact pixel size and
// frame count (a filmstrip of N frames is a vertical strip, frame height = height / N, frame 0 on
// top). Free of JUCE types: the picture generator (tools/editor_pictures) draws from it and checks
// every picture against it. Loading is editor/pictures/Pictures.h.
//
// Ids, what each shows and who draws with it:
//
// Window and bars
//   background            650x650      the faceplate: captions and knob scales around the controls
//                                       (from editor/layout), the two speakers under the pads
//   top_bar               650x30       inputContainer_ (row 1)
//   bottom_bar            650x30       outputContainer_ (row 62), with the product logo under the
//                                       about hot area (row 63)
// Knobs (pointer sweeps 300 degrees from lower left to lower right over the frames)
//   knob_volume           26x1326 /51  inputVolumeKnob_, outputVolumeKnob_
//   knob_small            15x765 /51   gateThr/Att/DecKnob_, hpKnob_, lpKnob_
//   knob_gain, knob_low, knob_mid, knob_high, knob_presence, knob_master
//                         38x3939 /101 the amplifier knobs (one image each)
//   knob_bias, knob_sag   24x2424 /101 ampBiasKnob_, ampSagKnob_
// Indicators
//   meter_input           46x160 /10   inputMeter_: frame k lights k of the segments
//   light_clip            13x26 /2     outputClipLed_: frame 0 dark, 1 glowing red
// Switches (frame 0 off / position 0, frame 1 on)
//   button_power          21x42 /2     onBypassButton_: a jewel, off grey, on red
//   switch_amp            38x112 /2    ampOnSwitch_: toggle down (off) / up (on)
//   lever_amp_type        38x117 /3    ampTypeSwitch_: lever at top, middle, bottom position
//   lever_amp_channel     38x78 /2     ampChannelSwitch_: lever at top, bottom position
//   switch_on             32x24 /2     gateOnSwitch_, filterOnSwitch_
//   switch_stereo         24x40 /2     stereoCabIrOnSwitch_
// Buttons, two frames (normal or off, pressed or on)
//   button_option         29x36        fileButton_ (opens the option menu)
//   button_ab             47x40        presetABButton_: frame 0 "A", frame 1 "B"
//   button_copy_a_to_b    47x40        presetCopyButton_ while channel A is active
//   button_copy_b_to_a    47x40        presetCopyButton_ while channel B is active
//   button_cabinet_panel  29x38        cabsetButton_ (shows the cabinet panel)
//   button_cabinet_on     20x40        cabOnButtonA_, cabOnButtonB_
//   button_phase          20x40        micPhaseOnButtonA_, micPhaseOnButtonB_
//   button_angled_a       20x40        micAngledOnButtonA_
//   button_angled_b       20x40        micAngledOnButtonB_ (the mirror image of side A's)
//   button_resample       27x36        autoIrResampleOnButton_
//   button_ir_load        20x40        irLoadButton_
//   button_ir_unload      20x40        irUnloadButton_
//   button_limiter        27x36        limiterOnButton_
//   arrow_left, arrow_right     14x32  preset and cabinet/microphone combo stepping buttons
//   arrow_ir_left, arrow_ir_right 14x40 irDecButton_, irIncButton_
// Cabinet panel
//   cabinet_label         28x35        cabLabelImage_
//   strip_menu            240x21       the four combo strips (cab/mic type, sides A and B)
//   strip_mix             292x21       cabMicMonoSliderBG_ (mix slider track, captions)
//   strip_vol_pan_a       240x21       micVolPanLeftBG_ (volume and pan tracks of side A)
//   strip_vol_pan_b       240x21       micVolPanRightBG_ (pan and volume tracks of side B)
//   thumb_slider          10x8         every horizontal slider's thumb
// Microphone pads: pad_<microphone>_<straight|angled>_<a|b>, 296x8448 /33 (frames of 256 rows),
//   microphone = dynamic57, dynamic421, dynamic441, condenser103, condenser414, ribbon121, ribbon353
//   (combo item ids 1..7); frame k shows the microphone at distance k/32. padId() names them.
// Panels
//   panel_alert           486x200      alert, overwrite and new-folder panels' background
//   panel_browser         640x480      the file browser panels' background (header band); the
//                                       window gives those panels 610 columns, so nothing essential
//                                       lies right of x 610
//   panel_about           460x381      the about panel's background
//   title_save_as, title_load  100x20  the browser panels' titles (title image type 1, 2)
//   panel_button_ok, panel_button_cancel, panel_button_save, panel_button_new_folder,
//   panel_button_overwrite     108x60 /2  panel buttons (by image type: panelButtonId())
//   icon_warning, icon_sad     50x50   alert icons (icon type 1, 4: iconId())
// Program
//   program_icon          256x256      the standalone window's icon

#include <span>
#include <string_view>

namespace gt::pictures
{
// A picture's id with the pixel size and frame count its image must have.
struct PictureSize
{
    std::string_view id;
    int width, height, frames;

    constexpr int frameHeight() const { return frames > 0 ? height / frames : 0; }
};

// Every picture, each distinct image once.
std::span<const PictureSize> catalogue();

// The entry of an id; nullptr for an unknown id.
const PictureSize* find(std::string_view id);

// The pad picture for a microphone combo item id (1..7), angle and side; empty for another id.
std::string_view padId(int microphoneItemId, bool angled, bool sideA);

// Panel button picture by image-type number (1, 2, 6 OK; 3, 4 CANCEL; 5 SAVE; 8 NEW FOLDER;
// 10 OVERWRITE); empty for another number.
std::string_view panelButtonId(int imageType);

// Alert icon by icon type (1 warning triangle, 4 sad face); empty for another type.
std::string_view iconId(int iconType);

// Browser title by title image type (1 SAVE AS, 2 LOAD); empty for another type.
std::string_view titleId(int titleType);
} // namespace gt::pictures
