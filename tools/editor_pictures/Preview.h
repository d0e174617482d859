#pragma once

#include "Kit.h"

namespace gt::pictures::art
{
// The whole window composed from the pictures (`picture` returns a drawn picture by id); every
// control shows the frame at `position` (0..1) of its strip.
juce::Image preview(const std::function<juce::Image(std::string_view)>& picture, float position);

// Every pad picture at one frame, thumbs outlined: microphones across, straight A, angled A,
// straight B, angled B down.
// The panels' pictures as their panels place them (alert, save browser, about) and the program icon.
juce::Image panelsPreview(const std::function<juce::Image(std::string_view)>& picture);

juce::Image padSheet(const std::function<juce::Image(std::string_view)>& picture, int frame);
} // namespace gt::pictures::art
