// JUCE's own editor, for what links the processor without this project's editor: the builds without
// the editor (the thread-sanitizer and fuzz configurations), the processor's tests and the factory
// presets writer. The programs that show the real editor link editor/ProcessorEditorFactory.cpp instead.
#include "processor/PluginProcessor.h"

juce::AudioProcessorEditor* GlimmerhausenTessarynAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor(*this);
}
