// test-labels: host
// The standalone program as a user runs it on Linux: under an X server (Xvfb) with a JACK server on
// its dummy backend. A sine goes into its inputs, its outputs are recorded (jack_rec), and the take
// must be processed audio without an xrun. standalone_jack.sh starts and ends every process.
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>
#include <sys/wait.h>

TEST(Standalone, PlaysThroughJackUnderXvfb)
{
    const auto work = juce::File::createTempFile("gt-standalone");
    ASSERT_TRUE(work.createDirectory());
    const auto log = work.getChildFile("run.txt");
    const juce::String command = "timeout -k 5 180 bash " +
                                 juce::String(GT_SOURCE_DIR "/tests/processor/standalone_jack.sh").quoted() +
                                 " " + juce::String(GT_STANDALONE_PROGRAM).quoted() + " " +
                                 work.getFullPathName().quoted() + " > " + log.getFullPathName().quoted() +
                                 " 2>&1 < /dev/null";
    const int status = std::system(command.toRawUTF8());
    const auto out = log.loadFileAsString();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    ASSERT_TRUE(out.contains("recorded")) << out;
    EXPECT_TRUE(out.contains("xruns=0\n")) << out << work.getChildFile("jackd.log").loadFileAsString();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(work.getChildFile("out.wav").createInputStream().release(), true));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->numChannels, 2u);
    EXPECT_EQ(reader->sampleRate, 48000.0);
    ASSERT_GE(reader->lengthInSamples, 48000 * 2);
    juce::AudioBuffer<float> take(2, static_cast<int>(reader->lengthInSamples));
    reader->read(&take, 0, take.getNumSamples(), 0, true, true);
    for (int ch = 0; ch < 2; ++ch)
    {
        const float rms = take.getRMSLevel(ch, 0, take.getNumSamples());
        EXPECT_GT(rms, 0.01f) << ch;
        EXPECT_TRUE(std::isfinite(rms));
    }
    work.deleteRecursively();
}
