#pragma once
// Shared helpers of the editor window tests: JUCE's GUI for the whole run, a temporary home folder
// (so the documents folder, the presets folder and the settings file are the test's own), a prepared
// processor and its editor, ticked by hand.
#include "editor/PluginEditor.h"
#include "gui_test_support.h"
#include "processor/PluginProcessor.h"
#include "support/message_loop.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>

namespace gt::test
{
class JuceGuiEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        internWindowManagerAtoms(); // windows and pop-ups open on a bare virtual X server
        gui_ = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override { gui_.reset(); }

  private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui_;
};

inline const auto* const kJuceGuiEnvironment = ::testing::AddGlobalTestEnvironment(new JuceGuiEnvironment);

// Counts what a host would be told: parameter changes and gestures.
struct HostCounter : juce::AudioProcessorListener
{
    std::atomic<int> changes{0};
    std::atomic<int> gestureBegins{0};
    std::atomic<int> gestureEnds{0};
    std::vector<int> changedIndices;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        ++changes;
        changedIndices.push_back(index);
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++gestureBegins; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++gestureEnds; }
    void reset()
    {
        changes = 0;
        gestureBegins = 0;
        gestureEnds = 0;
        changedIndices.clear();
    }
};

class EditorTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        home_.getFile().createDirectory();
        if (const char* old = std::getenv("HOME"))
            oldHome_ = old;
        ::setenv("HOME", home_.getFile().getFullPathName().toRawUTF8(), 1);
        folders_ = {home_.getFile().getChildFile("Documents"), home_.getFile().getChildFile("shared")};
        processor_ = std::make_unique<GlimmerhausenTessarynAudioProcessor>();
        processor_->prepareToPlay(48000.0, 512);
    }

    void TearDown() override
    {
        editor_.reset();
        if (counter_ != nullptr)
            processor_->removeListener(counter_.get());
        processor_.reset();
        ::setenv("HOME", oldHome_.toRawUTF8(), 1);
        home_.getFile().deleteRecursively();
    }

    GlimmerhausenTessarynAudioProcessorEditor& makeEditor()
    {
        editor_ = std::make_unique<GlimmerhausenTessarynAudioProcessorEditor>(*processor_, folders_);
        return *editor_;
    }

    HostCounter& countHost()
    {
        counter_ = std::make_unique<HostCounter>();
        processor_->addListener(counter_.get());
        return *counter_;
    }

    void tick(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            editor_->timerCallback();
    }

    template <typename T = juce::Component> T& control(std::string_view member)
    {
        auto* c = dynamic_cast<T*>(editor_->findControl(member));
        if (c == nullptr)
            throw std::runtime_error("no control " + std::string(member));
        return *c;
    }

    juce::AudioProcessorParameter& parameter(int index) { return *processor_->getParameterObject(index); }

    // A change as a host's automation delivers it: the value, then the listeners (the processor's
    // own listener raises the refresh flags).
    void automate(int index, float value)
    {
        auto& p = parameter(index);
        p.setValue(value);
        p.sendValueChangedMessageToListeners(value);
    }

    juce::TemporaryFile home_{juce::String(), juce::TemporaryFile::useHiddenFile};
    juce::String oldHome_;
    settings::Folders folders_;
    std::unique_ptr<GlimmerhausenTessarynAudioProcessor> processor_;
    std::unique_ptr<GlimmerhausenTessarynAudioProcessorEditor> editor_;
    std::unique_ptr<HostCounter> counter_;
};

// Writes a short WAV file (JUCE's own writer): channels, bits, rate.
inline bool writeWav(const juce::File& file, int channels = 1, int bits = 24, double rate = 48000.0,
                     int samples = 256)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), rate, static_cast<unsigned int>(channels), bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    juce::AudioBuffer<float> buffer(channels, samples);
    buffer.clear();
    for (int c = 0; c < channels; ++c)
        buffer.setSample(c, 0, 0.5f);
    return writer->writeFromAudioSampleBuffer(buffer, 0, samples);
}
} // namespace gt::test
