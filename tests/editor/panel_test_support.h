#pragma once
// Fixtures for the panel tests: a desktop window to hold the panels (modality and keyboard focus need
// a real window), a temporary home folder standing in for the user's documents, and WAV files made
// by sox.
#include "gui_test_support.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace gt::test
{
// A window on the (virtual) desktop, 650 x 650 like the editor.
class HostWindow : public juce::TopLevelWindow
{
  public:
    HostWindow() : juce::TopLevelWindow("panel host", true)
    {
        setBounds(0, 0, 650, 650);
        setVisible(true);
    }
    // A top-level window is opaque: it paints all of itself.
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::darkgrey); }
};

// The foremost modal component (nullptr when none).
inline juce::Component* foremostModal()
{
    return juce::Component::getCurrentlyModalComponent(0);
}
inline int modalCount()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents();
}

// HOME points at a fresh temporary folder for the test's lifetime, so the documents folder (and with
// it the presets folder) lies inside it.
class TemporaryHome
{
  public:
    TemporaryHome()
        : root_(juce::File::createTempFile("gt-home").withFileExtension("")),
          oldHome_(std::getenv("HOME") != nullptr ? std::getenv("HOME") : "")
    {
        root_.createDirectory();
        documents().createDirectory();
        ::setenv("HOME", root_.getFullPathName().toRawUTF8(), 1);
        ::unsetenv("XDG_DOCUMENTS_DIR");
    }
    ~TemporaryHome()
    {
        ::setenv("HOME", oldHome_.toRawUTF8(), 1);
        root_.deleteRecursively();
    }
    juce::File root() const { return root_; }
    juce::File documents() const { return root_.getChildFile("Documents"); }
    juce::File presets() const
    {
        return documents().getChildFile("Velmor").getChildFile("Presets").getChildFile(
            "GlimmerhausenTessaryn");
    }

  private:
    juce::File root_;
    juce::String oldHome_;
};

// A short valid WAV file made by sox (a plain format-1 header: the reader takes no extensible ones).
inline bool makeWav(const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    return run("sox -q -n -t wavpcm -b 24 -e signed-integer -c 2 -r 48000 '" + file.getFullPathName() +
               "' synth 0.02 sine 440") == 0 &&
           file.existsAsFile();
}

// A file inside base whose full path is exactly `bytes` bytes of UTF-8, ending in `name`: folders of
// 200 'd's deep enough, then 'x's before the name.
inline juce::File fileWithPathBytes(const juce::File& base, const juce::String& name, int bytes)
{
    auto folder = base;
    auto length = [](const juce::File& f)
    { return static_cast<int>(f.getFullPathName().getNumBytesAsUTF8()); };
    while (bytes - length(folder) - 1 > 250)
        folder = folder.getChildFile(juce::String::repeatedString("d", 200));
    const int pad = bytes - length(folder) - 1 - static_cast<int>(name.getNumBytesAsUTF8());
    return folder.getChildFile(juce::String::repeatedString("x", juce::jmax(0, pad)) + name);
}
} // namespace gt::test
