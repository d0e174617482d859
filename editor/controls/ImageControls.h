#pragma once
// Every picture control of the editor and its panels, and the look-and-feel.
#include "editor/controls/LookAndFeel_VelmorJ5.h"
#include "editor/controls/VelmorButtons.h"
#include "editor/controls/VelmorComboBox.h"
#include "editor/controls/VelmorHorizontalSlider.h"
#include "editor/controls/VelmorImage.h"
#include "editor/controls/VelmorKnob.h"
#include "editor/controls/VelmorVerticalSwitchJ5.h"
