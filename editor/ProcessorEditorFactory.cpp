// The processor's editor is this folder's window. The definition lives with the programs that show it
// (the plug-in, the standalone program, the editor's and the program's tests), not in the processor's
// library, so the processor never includes the editor and the libraries link in one direction.
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

juce::AudioProcessorEditor* GlimmerhausenTessarynAudioProcessor::createEditor()
{
    return new GlimmerhausenTessarynAudioProcessorEditor(*this);
}
