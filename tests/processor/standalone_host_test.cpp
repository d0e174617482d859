// test-labels: host
// The standalone program as a user runs it on Linux: under an X server (Xvfb) with a JACK server on
// its dummy backend. A sine goes into its inputs, its outputs are recorded (jack_rec), and the take
// must be whole, processed audio, with no late callback of the program's own. The server's own xruns
// (its dummy driver starved on a busy machine) are no fault of the program: the log notes them.
// standalone_jack.sh starts and ends every process.
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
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
    EXPECT_TRUE(out.contains("late_callbacks=0\n"))
        << out << work.getChildFile("jackd.log").loadFileAsString();
    for (const auto& line : juce::StringArray::fromLines(out))
        if (line.startsWith("take ") || line.startsWith("note:"))
            std::cout << line << "\n";

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(work.getChildFile("out.wav").createInputStream().release(), true));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->numChannels, 2u);
    EXPECT_EQ(reader->sampleRate, 48000.0);
    // The whole three seconds jack_rec was asked for.
    ASSERT_GE(reader->lengthInSamples, 48000 * 3);
    juce::AudioBuffer<float> take(2, static_cast<int>(reader->lengthInSamples));
    reader->read(&take, 0, take.getNumSamples(), 0, true, true);
    const double tones[2] = {220.0, 330.0}; // standalone_jack.sh's input, left and right
    for (int ch = 0; ch < 2; ++ch)
    {
        const float rms = take.getRMSLevel(ch, 0, take.getNumSamples());
        EXPECT_GT(rms, 0.01f) << ch;
        EXPECT_TRUE(std::isfinite(rms));
        // Whole: once the sound has started, no JACK period (1024 frames) of it is missing.
        const float* x = take.getReadPointer(ch);
        int first = 0;
        while (first < take.getNumSamples() && x[first] == 0.0f)
            ++first;
        int zeros = 0, longestZeros = 0;
        for (int i = first; i < take.getNumSamples(); ++i)
        {
            zeros = x[i] == 0.0f ? zeros + 1 : 0;
            longestZeros = std::max(longestZeros, zeros);
        }
        EXPECT_LT(longestZeros, 1024) << ch;
        // Processed: the take is not the input sine passed through (nor only scaled or filtered,
        // which leaves a sine): what the best-fitting sine of the input's pitch leaves over is more
        // than the 16-bit recording's rounding (below 1e-6 of the take at the quietest level allowed).
        double ss = 0.0, sc = 0.0, cc = 0.0, xs = 0.0, xc = 0.0, xx = 0.0;
        for (int i = 0; i < take.getNumSamples(); ++i)
        {
            const double w = 2.0 * juce::MathConstants<double>::pi * tones[ch] * i / 48000.0;
            const double s = std::sin(w), c = std::cos(w);
            ss += s * s, sc += s * c, cc += c * c, xs += x[i] * s, xc += x[i] * c, xx += double(x[i]) * x[i];
        }
        const double det = ss * cc - sc * sc;
        const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
        const double residual = std::max(0.0, xx - a * xs - b * xc);
        EXPECT_GT(residual / xx, 1.0e-5) << ch << ": " << residual / xx;
        std::cout << "channel " << ch << ": share of the take that is not the input's sine " << residual / xx
                  << "\n";
    }
    work.deleteRecursively();
}
