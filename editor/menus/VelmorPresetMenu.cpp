/*
 * Keeps the preset menu's name and its "*" marker in step with the preset file on disk. Loading,
 * saving and both checks resolve the path inside the root, record the file's stamp and parse the
 * file into cachedPreset_. compareWithFile is the shared step: it parses the file and asks the
 * processor whether its settings differ. checkFileChanged does that work only when the stamp has
 * moved, so every read or write must refresh stamp_. The marker methods set modified_, and picking
 * an item or finding a path by a rescan clears it.
 */
#include "editor/menus/VelmorPresetMenu.h"

#include "editor/panels/PanelPaths.h"
#include "processor/PluginProcessor.h"

#include <filesystem>

#include <sys/stat.h>

namespace
{
// Only plain files are read: a pipe or device would block the message thread.
bool isPlainFile(const juce::File& file)
{
    // The error_code overload keeps is_regular_file from throwing, so a missing or unreadable path
    // simply counts as not a plain file.
    std::error_code error;
    return file != juce::File() &&
           std::filesystem::is_regular_file(file.getFullPathName().toStdString(), error);
}
} // namespace

VelmorPresetMenu::FileStamp VelmorPresetMenu::stampOf(const juce::File& file)
{
    struct stat info
    {
    };
    // An empty file or a failed stat gives the default stamp. While the file stays missing,
    // checkFileChanged sees no change, and the next check after it reappears does.
    if (file == juce::File() || ::stat(file.getFullPathName().toRawUTF8(), &info) != 0)
        return {};
    // The modification time is folded into nanoseconds: 5 s and 250 ns give 5000000250.
    return {static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino),
            static_cast<unsigned long long>(info.st_size),
            static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec};
}

void VelmorPresetMenu::markModified()
{
    // The guard keeps the marker single: a second call leaves "Song*" as it is and does not make
    // it "Song**".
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
    compareWithFile(processor, file);
}

void VelmorPresetMenu::compareWithFile(GlimmerhausenTessarynAudioProcessor* processor, const juce::File& file)
{
    stamp_ = stampOf(file);
    // The guarded reader: size-capped, no document type, no entities.
    cachedPreset_ = GlimmerhausenTessarynAudioProcessor::parsePresetFile(file);
    // A file that does not parse leaves cachedPreset_ null and the marker untouched.
    if (cachedPreset_ != nullptr && processor->isPresetModified(cachedPreset_.get()))
        markModified();
}

void VelmorPresetMenu::checkFileChanged(GlimmerhausenTessarynAudioProcessor* processor)
{
    // An already marked name is skipped, because comparing again could only mark it again and
    // never clears it.
    if (processor == nullptr || modified_ || relativePath_.isEmpty())
        return;
    const auto file = resolveInsideRoot(relativePath_);
    // The stamp is compared before anything else, so an unchanged file costs one stat and no
    // parse.
    if (stampOf(file) == stamp_ || !isPlainFile(file))
        return;
    compareWithFile(processor, file);
}

int VelmorPresetMenu::loadPreset(GlimmerhausenTessarynAudioProcessor* processor, const juce::String& path)
{
    const auto file = resolveInsideRoot(path);
    if (processor == nullptr || !isPlainFile(file))
        return gt::patch::kNoDocument;
    stamp_ = stampOf(file);
    cachedPreset_ = GlimmerhausenTessarynAudioProcessor::parsePresetFile(file);
    if (cachedPreset_ == nullptr)
        return gt::patch::kNoDocument;
    // The processor's load code is passed back as is. A parse failure returns kNoDocument before
    // the processor is touched.
    return processor->applyPatchXml(cachedPreset_.get(), true);
}

bool VelmorPresetMenu::savePreset(GlimmerhausenTessarynAudioProcessor* processor, const juce::String& path)
{
    const auto file = resolveInsideRoot(path);
    if (processor == nullptr || file == juce::File() || file.isDirectory())
        return false;
    juce::XmlElement document("root");
    processor->createPatchXml(document, true);
    // Sub-folders named in the path are made first. If either step fails, the function returns
    // before the menu's path or marker change.
    if (!gt::panels::createFolders(gt::panels::parentOf(file)) ||
        !gt::panels::replaceWhole(file, document.toString()))
        return false;
    setCurrentRelativePath(relativePathOf(file.getFullPathName()));
    // Compared with the file as it now stands: another instance saving the same name at the same
    // moment may have renamed its own file over this one (the last writer wins).
    compareWithFile(processor, file);
    return true;
}

void VelmorPresetMenu::setCurrentRelativePath(const juce::String& path)
{
    // A path the rescan finds shows that item's name unmarked. Any other path shows the bare file
    // name with "*" and counts as modified.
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
    // The marker is cleared only when the id named an existing item; an unknown id leaves it as it
    // was.
    if (selectExisting(itemId))
        modified_ = false;
}

void VelmorPresetMenu::itemPicked()
{
    modified_ = false;
}
