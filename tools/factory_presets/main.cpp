// Writes the factory presets into a folder: for each row of the table it sets the processor's
// parameters (defaults first, then the row's settings) and saves the live channel with the
// processor's own preset writer, exactly as the editor's save panel does.
#include "FactoryPresetTable.h"

#include "processor/PluginProcessor.h"

#include <cstdio>
#include <optional>

namespace
{
using Processor = GlimmerhausenTessarynAudioProcessor;

// The normalised value of a setting's text for parameter `index`, or nothing when the text does not
// fit the parameter (a misspelt choice, a number out of range): the build then stops.
std::optional<float> parseSetting(int index, const juce::String& text)
{
    const auto& row = gt::parameterTable()[static_cast<size_t>(index)];
    switch (row.kind)
    {
    case gt::ParameterKind::Switch:
        if (text == "on")
            return 1.0f;
        if (text == "off")
            return 0.0f;
        return std::nullopt;
    case gt::ParameterKind::Choice:
        for (int k = 0; k < row.numChoices; ++k)
            if (text == row.choices[k])
                return static_cast<float>(k) / static_cast<float>(row.numChoices - 1);
        return std::nullopt;
    case gt::ParameterKind::Continuous:
    {
        if (!text.containsOnly("0123456789.") || text.isEmpty())
            return std::nullopt;
        const float v = text.getFloatValue();
        if (v < 0.0f || v > 1.0f)
            return std::nullopt;
        return v;
    }
    }
    return std::nullopt;
}

bool writePreset(Processor& p, const gt::factory::PresetRow& row, const juce::File& folder)
{
    for (int i = 0; i < gt::kNumParameters; ++i)
        p.getParameterObject(i)->setValueNotifyingHost(p.getParameterRecordDefault(i));
    for (int t = 0; t < p.getNumTextParameters(); ++t)
        p.setTextParameter(t, p.getTextParameterDefault(t));
    for (const auto& setting : row.settings)
    {
        const int index = setting.parameter;
        const bool known = index >= 0 && index < gt::kNumParameters;
        const auto value = known ? parseSetting(index, setting.value) : std::nullopt;
        if (!value)
        {
            const char* name = known ? gt::parameterTable()[static_cast<size_t>(index)].name : "?";
            std::fprintf(stderr, "%s: bad setting %s = %s\n", row.path, name, setting.value);
            return false;
        }
        p.getParameterObject(index)->setValueNotifyingHost(*value);
    }
    juce::XmlElement root("velmorPatch");
    p.createPatchXml(root, true);
    const auto file = folder.getChildFile(row.path);
    if (!file.getParentDirectory().createDirectory() || !root.writeTo(file))
    {
        std::fprintf(stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
        return false;
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    // Files of presets dropped from the table must not linger in the build tree and get installed.
    folder.deleteRecursively();
    if (!folder.createDirectory())
    {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    Processor p;
    for (const auto& row : gt::factory::factoryPresetTable())
        if (!writePreset(p, row, folder))
            return 1;
    std::printf("%d factory presets in %s\n", static_cast<int>(gt::factory::factoryPresetTable().size()),
                folder.getFullPathName().toRawUTF8());
    return 0;
}
