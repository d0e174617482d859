#pragma once
// The preset name in the editor's top bar: the menu of the presets folder plus the preset file
// operations. A "*" after the name marks settings that differ from the preset file.
#include "editor/menus/VelmorOptionMenuTree.h"

#include <memory>

class GlimmerhausenTessarynAudioProcessor;

class VelmorPresetMenu : public VelmorOptionMenuTree
{
  public:
    VelmorPresetMenu() = default;
    ~VelmorPresetMenu() override = default;

    // Appends the marker once.
    virtual void markModified();
    // Reads the current file and marks the name when the processor's settings differ from it. Never
    // removes the marker.
    virtual void checkModified(GlimmerhausenTessarynAudioProcessor* processor);
    // Reads a preset (a path relative to the root, or an absolute one inside it) and applies it to the
    // processor's current channel; the processor's load code, 0 when there is nothing to read.
    virtual int loadPreset(GlimmerhausenTessarynAudioProcessor* processor, const juce::String& path);
    // Writes the current channel as a preset (sub-folders made as needed) and shows its name. False
    // when the path lies outside the root or the file could not be written: then nothing changes.
    virtual bool savePreset(GlimmerhausenTessarynAudioProcessor* processor, const juce::String& path);
    virtual void setModified(bool modified);
    // When the current preset file is no longer the one this menu last read or wrote (another
    // program or instance saved over it): reads it again as checkModified does. Cheap otherwise (one
    // stat); the editor calls it on its timer.
    void checkFileChanged(GlimmerhausenTessarynAudioProcessor* processor);
    // The same operations for callers that hold the processor by reference.
    void checkModified(GlimmerhausenTessarynAudioProcessor& processor) { checkModified(&processor); }
    int loadPreset(GlimmerhausenTessarynAudioProcessor& processor, const juce::String& path)
    {
        return loadPreset(&processor, path);
    }
    bool savePreset(GlimmerhausenTessarynAudioProcessor& processor, const juce::String& path)
    {
        return savePreset(&processor, path);
    }
    bool isModified() const { return modified_; }
    // The document read by the last load or check (null when that file did not parse).
    const juce::XmlElement* getCachedPreset() const { return cachedPreset_.get(); }

    void setCurrentRelativePath(const juce::String& path) override;
    void selectItem(int itemId) override;

  protected:
    void itemPicked() override;
    juce::String getMarker() const override { return modified_ ? "*" : juce::String(); }

  private:
    // The current file as last read or written: device, inode, size and modification time (a save by
    // another instance renames a new file over it, so the inode changes).
    struct FileStamp
    {
        unsigned long long device = 0, inode = 0, size = 0;
        long long modifiedNs = -1;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp stampOf(const juce::File& file);
    // Reads the file and marks the name when the settings differ; notes the file's stamp first, so a
    // file replaced while it is read is read again on the next check.
    void compareWithFile(GlimmerhausenTessarynAudioProcessor* processor, const juce::File& file);

    bool modified_ = false;
    FileStamp stamp_;
    std::unique_ptr<juce::XmlElement> cachedPreset_;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelmorPresetMenu)
};
