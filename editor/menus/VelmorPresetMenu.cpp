#include "editor/menus/VelmorPresetMenu.h"

#include "dsp/GuardedFile.h"
#include "processor/PluginProcessor.h"

#include <filesystem>

namespace
{
// Only plain files are read: a pipe or device would block the message thread.
bool isPlainFile(const juce::File& file)
{
    std::error_code error;
    return file != juce::File() &&
           std::filesystem::is_regular_file(file.getFullPathName().toStdString(), error);
}
} // namespace

void VelmorPresetMenu::markModified()
{
    if (modified_)
        return;
    setText(getText() + "*", juce::dontSendNotification);
    modified_ = true;
}

void VelmorPresetMenu::setModified(bool modified)
{
    modified_ = modified;
}

void VelmorPresetMenu::checkModified(GlimmerhausenTessarynAudioProcessor* processor)
{
    const auto file = resolveInsideRoot(relativePath_);
    if (processor == nullptr || !isPlainFile(file))
        return;
    // The guarded reader: size-capped, no document type, no entities.
    cachedPreset_ = GlimmerhausenTessarynAudioProcessor::parsePresetFile(file);
    if (cachedPreset_ != nullptr && processor->isPresetModified(cachedPreset_.get()))
        markModified();
}

int VelmorPresetMenu::loadPreset(GlimmerhausenTessarynAudioProcessor* processor, const juce::String& path)
{
    const auto file = resolveInsideRoot(path);
    if (processor == nullptr || !isPlainFile(file))
        return gt::patch::kNoDocument;
    cachedPreset_ = GlimmerhausenTessarynAudioProcessor::parsePresetFile(file);
    if (cachedPreset_ == nullptr)
        return gt::patch::kNoDocument;
    return processor->applyPatchXml(cachedPreset_.get(), true);
}

bool VelmorPresetMenu::savePreset(GlimmerhausenTessarynAudioProcessor* processor, const juce::String& path)
{
    const auto file = resolveInsideRoot(path);
    if (processor == nullptr || file == juce::File() || file.isDirectory())
        return false;
    juce::XmlElement document("root");
    processor->createPatchXml(document, true);
    // Whole or not at all, so a failed write (a full disk cuts it short without JUCE's writeTo noticing)
    // leaves the old preset whole.
    juce::MemoryOutputStream text;
    document.writeTo(text, {});
    if (!file.getParentDirectory().createDirectory().wasOk() ||
        GuardedFile::writeFile(file.getFullPathName().toRawUTF8(), text.getData(), text.getDataSize(),
                               GuardedFile::Replace::always) != 0)
        return false;
    setCurrentRelativePath(file.getRelativePathFrom(getRootFile()));
    return true;
}

void VelmorPresetMenu::setCurrentRelativePath(const juce::String& path)
{
    if (rescanFor(path))
    {
        setText(currentItemName(), juce::dontSendNotification);
        modified_ = false;
    }
    else
    {
        setText(nameWithoutExtension(path) + "*", juce::dontSendNotification);
        modified_ = true;
    }
}

void VelmorPresetMenu::selectItem(int itemId)
{
    if (selectExisting(itemId))
        modified_ = false;
}

void VelmorPresetMenu::itemPicked()
{
    modified_ = false;
}
