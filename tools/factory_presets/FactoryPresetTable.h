#pragma once
// The factory presets: where each file goes (relative to the factory folder) and the settings that
// differ from the parameter defaults. Values are written as a guitarist reads them off the editor:
// switches "on" or "off", choices by their text, continuous controls as the 0..1 knob position.
// Every preset's output volume is set so that it plays at about the loudness of "800 Rhythm Main",
// the all-defaults patch every new program starts with.
#include "processor/ParameterTable.h"

#include <vector>

namespace gt::factory
{
struct Setting
{
    int parameter; // a gt::param index
    const char* value;
};

struct PresetRow
{
    const char* path; // relative, '/' between folders, ends in ".vtsp"
    std::vector<Setting> settings;
};

const std::vector<PresetRow>& factoryPresetTable();
} // namespace gt::factory
