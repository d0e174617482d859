// The user impulse-response loader: files made by sox become responses of the right channel count
// and length, windowed from their peak; the path switches the module with fades; hostile paths and
// files leave a defined state; the convolution has no latency and equals direct convolution.
#include "modules/NewAmpIRLoader.h"
#include "support/alloc_counter.h"
#include "support/noise_signal.h"
#include "support/unreadable_file.h"
#include "ir_wav_fixtures.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using irtest::Encoding;

namespace
{
// Block size for the loaders made by makeLoader and for every block-by-block processing loop
// below. In the fade test the 2048-sample crossfade spans exactly 8 such blocks.
constexpr int kBlock = 256;

// Each test gets its own JUCE initialiser and fixture directory. The test's thread therefore
// serves as the message thread, and the WAV files written by one test stay apart from another's.
class IrLoaderTest : public ::testing::Test
{
  protected:
    // Builds a loader the way the tests expect a fresh module to start. It sets the rate first,
    // then prepares for blocks of up to blockSize, writes the auto-resample switch as 1 or 0, and
    // applies it through reset and reapplyParameters.
    static std::unique_ptr<NewAmpIRLoader> makeLoader(float rate, bool autoResample = false,
                                                      int blockSize = kBlock)
    {
        auto m = std::make_unique<NewAmpIRLoader>();
        m->setSampleRate(rate);
        m->prepare(blockSize, true);
        m->setParameter(NewAmpIRLoader::AutoResampleOn, autoResample ? 1.0f : 0.0f);
        m->reset();
        m->reapplyParameters();
        return m;
    }

    // On the message thread (the test's main thread) the load runs before the call returns.
    static void setPath(NewAmpIRLoader& m, const std::string& path)
    {
        // Storing the text alone is not what loads. The change notification that follows reads the
        // file. Calling the notification again with unchanged text reads the same path again, as
        // the test where the file appears later relies on.
        m.setTextParameter(0, juce::String::fromUTF8(path.c_str()));
        m.textParameterChanged(0);
    }

    static std::vector<float> noise(int n, unsigned seed, float amplitude = 0.5f)
    {
        // Uniform noise of n samples with peak magnitude amplitude, 0.5 unless given; the seed
        // picks the sequence.
        return gt::test::uniformNoise(static_cast<size_t>(n), seed, amplitude);
    }

    // A single 0.5 at index k of a float file of k + 1 + tail frames, the same on every channel.
    std::string impulseFile(int k, int channels = 1, int tail = 0)
    {
        // The samples are interleaved, so frame k of channel c sits at index k * channels + c.
        // Example: k = 10, channels = 2, tail = 0 gives 22 samples, of which only indices 20 and
        // 21 hold 0.5.
        std::vector<float> s(static_cast<size_t>((k + 1 + tail) * channels), 0.0f);
        for (int c = 0; c < channels; ++c)
            s[static_cast<size_t>(k * channels + c)] = 0.5f;
        // The file name carries k, channels and tail, so different impulses never overwrite each
        // other's files. Every impulse is written as 48 kHz float32.
        return irtest::makeWav(dir_,
                               "impulse_" + std::to_string(k) + "_" + std::to_string(channels) + "_" +
                                   std::to_string(tail),
                               s, channels, 48000, Encoding::float32);
    }

    // Returns true when every one of the n samples is neither NaN nor infinite; with n = 0 it
    // returns true.
    static bool allFinite(const float* x, int n)
    {
        for (int i = 0; i < n; ++i)
            if (!std::isfinite(x[i]))
                return false;
        return true;
    }

    // Keeps JUCE and its message manager alive for the whole test. This is what lets setPath's
    // load finish before the call returns on this thread.
    juce::ScopedJuceInitialiser_GUI juce_;
    // Holds every file a test writes; dir_.file(name) gives a path inside it.
    irtest::FixtureDir dir_;
};

// A decaying response whose largest sample lies at index 5 of the left channel; the right channel
// differs from the left.
std::vector<float> decayingResponse(int frames, int channels)
{
    // Interleaved frames * channels samples, filled frame by frame.
    std::vector<float> s(static_cast<size_t>(frames * channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            // The envelope decays with a time constant of 1500 samples, e.g. 0.6 * e^-1 ≈ 0.22 at
            // i = 1500. The 0.7 * c phase offset makes the right channel differ from the left.
            const double envelope = 0.6 * std::exp(-i / 1500.0);
            s[static_cast<size_t>(i * channels + c)] =
                static_cast<float>(envelope * std::cos(0.05 * i + 0.7 * c));
        }
    // Every other sample is bounded by the 0.6 envelope, so 0.9 at frame 5 of the left channel is
    // the file's one largest magnitude.
    s[static_cast<size_t>(5 * channels)] = 0.9f;
    return s;
}
} // namespace

// A fresh loader reports fixed names and one empty text parameter. Before any path is set it holds
// a mono response, reports noPath, and has its crossfade Off.
TEST_F(IrLoaderTest, NamesAndCounts)
{
    auto m = makeLoader(48000.0f);
    EXPECT_STREQ(m->getModuleName(), "IRLoader 3");
    EXPECT_EQ(m->getNumParameters(), 0);
    EXPECT_STREQ(m->getParameterName(0), "autoResampleOn");
    EXPECT_STREQ(m->getParameterName(1), "");
    EXPECT_EQ(m->getDefaultParameterValue(0), 0.0f);
    EXPECT_EQ(m->getNumTextParameters(), 1);
    EXPECT_EQ(m->getTextParameterName(0), "irPathText");
    EXPECT_EQ(m->getTextParameterDefault(0), "");
    EXPECT_EQ(m->getTextParameter(0), "");
    EXPECT_EQ(m->getNumIrChannels(), 1);
    EXPECT_EQ(m->getLoadStatus(), IrLoadStatus::noPath);
    EXPECT_EQ(m->getCrossfade().getState(), BypassCrossfade::Off);
}

// Channel count and kept length over channels, auto resample, file rate, file length, encoding and
// module rate.
TEST_F(IrLoaderTest, FilesGiveChannelsAndKeptLength)
{
    // One loader per (auto resample, module rate); each new file replaces the last.
    std::unique_ptr<NewAmpIRLoader> loaders[2][2];
    // The loaders are indexed by [auto resample][rate], with index 0 for 44.1 kHz and 1 for 96
    // kHz. They are reused across files, so each load must fully replace the previous, possibly
    // longer response.
    for (int a = 0; a < 2; ++a)
        for (int k = 0; k < 2; ++k)
            loaders[a][k] = makeLoader(k == 0 ? 44100.0f : 96000.0f, a == 1);
    // 2 channel counts x 3 rates x 2 lengths x 3 encodings give 36 files, each loaded into all
    // four loaders.
    for (int channels : {1, 2})
        for (int fileRate : {44100, 48000, 96000})
            for (int frames : {1000, 10000})
                for (Encoding enc : {Encoding::int16, Encoding::int24, Encoding::float32})
                {
                    const auto samples = decayingResponse(frames, channels);
                    const std::string name = std::to_string(channels) + "_" + std::to_string(fileRate) + "_" +
                                             std::to_string(frames) + "_" + irtest::encodingName(enc);
                    const std::string path = irtest::makeWav(dir_, name, samples, channels, fileRate, enc);
                    ASSERT_FALSE(path.empty());
                    for (bool autoResample : {false, true})
                        for (float moduleRate : {44100.0f, 96000.0f})
                        {
                            SCOPED_TRACE(name + (autoResample ? " auto" : " plain") + " at " +
                                         std::to_string(static_cast<int>(moduleRate)));
                            // The 68000 threshold maps 44100 to index 0 and 96000 to index 1,
                            // matching how the loaders were built.
                            auto& m = loaders[autoResample ? 1 : 0][moduleRate < 68000.0f ? 0 : 1];
                            setPath(*m, path);
                            // The maximum kept length is 4096 samples at module rates below 68 kHz
                            // and 8192 above.
                            const int maxLength = moduleRate < 68000.0f ? 4096 : 8192;
                            // Used as it is, the file keeps its frame count up to the maximum. For
                            // example, 10000 frames at 44.1 kHz keep 4096.
                            int expected = std::min(frames, maxLength);
                            // Converted, the length scales by moduleRate / fileRate, truncated by
                            // the integer division and then capped; the product is formed in 64
                            // bits. For example, 1000 frames at 44100 into 96000 gives 96000000 /
                            // 44100 = 2176. Likewise 10000 frames at 96000 into 44100 gives 4593,
                            // capped to 4096.
                            if (autoResample)
                                expected = static_cast<int>(
                                    std::min<std::int64_t>(static_cast<std::int64_t>(frames) *
                                                               static_cast<int>(moduleRate) / fileRate,
                                                           maxLength));
                            ASSERT_EQ(m->getLoadStatus(), IrLoadStatus::loaded);
                            EXPECT_EQ(m->getNumIrChannels(), channels);
                            EXPECT_EQ(m->getLoadedLength(), expected);
                            EXPECT_EQ(m->getMaximumLength(), maxLength);
                            const float* l = m->responseLeft();
                            const float* r = m->responseRight();
                            // The whole 8192-sample buffer is checked even at 44.1 kHz, where only
                            // 4096 samples can be kept.
                            ASSERT_TRUE(allFinite(l, 8192) && allFinite(r, 8192));
                            // Past the kept length both channels must be zero. Otherwise samples
                            // from a longer earlier file in the same loader would leak into the
                            // convolution.
                            for (int i = expected; i < 8192; ++i)
                                ASSERT_TRUE(l[i] == 0.0f && r[i] == 0.0f) << i;
                            // A mono file is copied bit for bit into both sides.
                            if (channels == 1)
                                EXPECT_EQ(std::memcmp(l, r, 8192 * sizeof(float)), 0)
                                    << "mono feeds both sides";
                            else
                                EXPECT_NE(l[20], r[20]);
                            // Only without conversion does the file's frame 5 stay at index 5, so
                            // only then can the peak's weight of 1 be checked.
                            if (!autoResample)
                            {
                                // Used sample for sample: the peak keeps its value (weight 1).
                                EXPECT_NEAR(l[5], 0.9f, 1e-4f);
                            }
                        }
                }
}

TEST_F(IrLoaderTest, WindowIsOneAtThePeakOfBothChannelsAndFallsToHammingEnd)
{
    // The largest magnitude is in the right channel at frame 300; the left channel's own peak is at 0.
    const int frames = 1000;
    std::vector<float> s(2 * frames);
    for (int i = 0; i < frames; ++i)
    {
        // The left channel's own peak, 0.6, is at frame 0; its other samples stay within 0.3.
        s[2 * i] = (i == 0 ? 0.6f : 0.3f) * static_cast<float>(std::cos(0.01 * i));
        s[2 * i + 1] = 0.2f + 0.1f * static_cast<float>(std::sin(0.02 * i));
    }
    // At 0.95 this right-channel sample exceeds every other sample of either channel. The window
    // must therefore centre on frame 300 for both channels.
    s[2 * 300 + 1] = -0.95f;
    const std::string path = irtest::makeWav(dir_, "window", s, 2, 48000, Encoding::float32);
    auto m = makeLoader(48000.0f);
    setPath(*m, path);
    ASSERT_EQ(m->getLoadedLength(), frames);
    const float* l = m->responseLeft();
    const float* r = m->responseRight();
    // sox carries float samples through its own 32-bit path, which may move them by an ulp.
    EXPECT_NEAR(r[300], -0.95f, 1e-6f);
    // The left channel also gets weight 1 at frame 300, although its own largest sample is at
    // frame 0.
    EXPECT_NEAR(l[300], s[600], 1e-6f);
    // The ratio of output to file sample at the last frame is the Hamming end value of 0.08.
    EXPECT_NEAR(r[frames - 1] / s[2 * frames - 1], 0.08f, 1e-6f);
    float previous = 1.0f;
    for (int i = 0; i < frames; ++i)
    {
        // Dividing each kept sample by its file sample recovers the weight the window applied at
        // that frame.
        const float wl = l[i] / s[2 * i];
        const float wr = r[i] / s[2 * i + 1];
        // One weight per frame, shared by both channels, to within 1e-5.
        ASSERT_NEAR(wl, wr, 1e-5f) << "one window for both channels, at " << i;
        // From the peak on, the weights may only fall; the bound starts at 1, the weight at the
        // peak.
        if (i >= 300)
        {
            ASSERT_LE(wr, previous + 1e-7f) << "falling half after the peak, at " << i;
            previous = wr;
        }
    }
}

TEST_F(IrLoaderTest, PeakWindowEdgeCases)
{
    // One direct call of applyPeakWindow: the input, the index it must return, and the weight
    // expected on each sample.
    struct Case
    {
        std::vector<float> in;
        int peak;
        std::vector<float> weights; // expected, to 1e-6
    };
    // M is 2 x (samples from the peak to the end) - 1, which puts the peak at the Hamming centre
    // and the last sample at the 0.08 end. For example, 3 samples with the peak first give M = 5
    // and weights 1, 0.54, 0.08. In the fourth case, the sample before the peak gets the mirrored
    // 0.54.
    const Case cases[] = {
        {{0.7f}, 0, {1.0f}},                                         // one sample: M = 1
        {{0.1f, 0.2f, 0.9f}, 2, {1.0f, 1.0f, 1.0f}},                 // peak on the last sample: M = 1
        {{0.9f, 0.5f, 0.5f}, 0, {1.0f, 0.54f, 0.08f}},               // peak first: falling half, M = 5
        {{0.5f, -0.9f, 0.9f, 0.1f}, 1, {0.54f, 1.0f, 0.54f, 0.08f}}, // first of equal magnitudes wins
        {{0.0f, 0.0f}, 0, {1.0f, 0.08f}},                            // silence: peak 0, M = 3
    };
    for (const Case& c : cases)
    {
        std::vector<float> x = c.in;
        const int n = static_cast<int>(x.size());
        // The second channel is passed as nullptr, so only the first buffer is windowed. The
        // return value is the peak index, which is the first index on equal magnitudes.
        EXPECT_EQ(NewAmpIRLoader::applyPeakWindow(x.data(), nullptr, n), c.peak);
        for (int i = 0; i < n; ++i)
        {
            // Zero inputs have no ratio to test, so the silence case checks only the returned
            // peak, 0.
            if (c.in[static_cast<size_t>(i)] != 0.0f)
            {
                EXPECT_NEAR(x[static_cast<size_t>(i)] / c.in[static_cast<size_t>(i)],
                            c.weights[static_cast<size_t>(i)], 1e-6f)
                    << "case of length " << n << ", sample " << i;
            }
        }
    }
}

TEST_F(IrLoaderTest, AutoResampleConvertsAndPlainUsesTheFileAsItIs)
{
    // A 1 kHz tone at 48 kHz: used as it is it reads as a 48000/44100 lower tone at 44.1 kHz; converted
    // it keeps 1 kHz, i.e. 44100/1000 samples per period.
    const int frames = 4800;
    // Used as it is at 44.1 kHz, the 1 kHz tone reads as 1000 * 44100 / 48000 = 918.75 Hz.
    std::vector<float> s(frames);
    for (int i = 0; i < frames; ++i)
        s[static_cast<size_t>(i)] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / 48000.0));
    // At 0.9 this exceeds the tone's 0.5 amplitude. Every window weight is positive, down to 0.08,
    // so the window scales samples without changing any sign, and the zero-crossing counts are
    // unaffected.
    s[0] = 0.9f; // peak first: the window falls over the whole response
    const std::string path = irtest::makeWav(dir_, "tone48k", s, 1, 48000, Encoding::float32);
    // Counts sign changes between neighbouring samples in [from, to), treating zero as
    // non-negative.
    auto zeroCrossings = [](const float* x, int from, int to)
    {
        int n = 0;
        for (int i = from + 1; i < to; ++i)
            n += (x[i - 1] < 0.0f) != (x[i] < 0.0f);
        return n;
    };
    auto plain = makeLoader(44100.0f, false);
    setPath(*plain, path);
    auto converted = makeLoader(44100.0f, true);
    setPath(*converted, path);
    // 4800 frames capped to 4096 as they stand. Converted: 4800 * 44100 / 48000 = 4410, also
    // capped to 4096.
    EXPECT_EQ(plain->getLoadedLength(), 4096);
    EXPECT_EQ(converted->getLoadedLength(), 4096);
    // Over 3528 samples at 44.1 kHz (80 ms): 80 periods converted, 73.5 as they stand.
    EXPECT_NEAR(zeroCrossings(converted->responseLeft(), 100, 3628), 160, 2);
    EXPECT_NEAR(zeroCrossings(plain->responseLeft(), 100, 3628), 147, 2);
}

TEST_F(IrLoaderTest, LoadFadesInClearFadesOutReplaceDoesNot)
{
    // Both impulses have level 0.5, so fully wet output is 0.1 x the delayed input.
    const std::string unit = impulseFile(0);
    const std::string delayed = impulseFile(10);
    auto m = makeLoader(48000.0f);
    const int fade = m->getCrossfade().getFadeLength();
    ASSERT_EQ(fade, 2048);

    // A continuous signal, so the delay line's history can be checked across blocks.
    const auto signal = noise(40 * kBlock, 7);
    // Read position in signal, advanced by each call of block.
    int t = 0;
    auto block = [&](std::vector<float>& out)
    {
        out.assign(signal.begin() + t, signal.begin() + t + kBlock);
        m->processMono(out.data(), kBlock);
        t += kBlock;
    };
    std::vector<float> out;

    block(out);
    // Before any path is set the output is bit-identical to the input.
    EXPECT_EQ(std::memcmp(out.data(), signal.data(), kBlock * sizeof(float)), 0) << "off: untouched";

    setPath(*m, unit);
    EXPECT_EQ(m->getLoadStatus(), IrLoadStatus::loaded);
    block(out);
    EXPECT_EQ(m->getCrossfade().getState(), BypassCrossfade::FadingIn);
    // In the first block after the load, the wet share rises linearly from 0 as k / 2048. For
    // example, at k = 128 the share is 0.0625, and the output is x * (0.9375 + 0.1 * 0.0625).
    for (int k = 0; k < kBlock; ++k)
    {
        const float x = signal[static_cast<size_t>(t - kBlock + k)];
        const float wet = static_cast<float>(k) / fade;
        ASSERT_NEAR(out[static_cast<size_t>(k)], x * (1.0f - wet) + 0.1f * x * wet, 1e-6f) << k;
    }
    // Runs until the 2048-sample fade completes, which takes 8 blocks of 256.
    while (m->getCrossfade().getState() != BypassCrossfade::On)
        block(out);
    // One block after reaching On, so every sample checked is fully wet.
    block(out);
    for (int k = 0; k < kBlock; ++k)
        ASSERT_NEAR(out[static_cast<size_t>(k)], 0.1f * signal[static_cast<size_t>(t - kBlock + k)], 1e-6f);

    // Replacing: no fade, the new response from the next block on, the history carried over.
    setPath(*m, delayed);
    EXPECT_EQ(m->getCrossfade().getState(), BypassCrossfade::On);
    block(out);
    EXPECT_EQ(m->getCrossfade().getState(), BypassCrossfade::On);
    for (int k = 0; k < kBlock; ++k)
        ASSERT_NEAR(out[static_cast<size_t>(k)], 0.1f * signal[static_cast<size_t>(t - kBlock + k - 10)],
                    1e-6f);

    // Clearing: the response stays, the module fades out to untouched.
    const std::vector<float> before(m->responseLeft(), m->responseLeft() + 8192);
    setPath(*m, "");
    EXPECT_EQ(m->getLoadStatus(), IrLoadStatus::noPath);
    block(out);
    EXPECT_EQ(m->getCrossfade().getState(), BypassCrossfade::FadingOut);
    EXPECT_EQ(std::memcmp(before.data(), m->responseLeft(), 8192 * sizeof(float)), 0);
    // Runs 8 more blocks after the first fading block, more than the 2048 samples the fade needs.
    for (int done = kBlock; done <= fade; done += kBlock)
        block(out);
    EXPECT_EQ(m->getCrossfade().getState(), BypassCrossfade::Off);
    block(out);
    // Back to Off, the output is bit-identical to the input again.
    EXPECT_EQ(std::memcmp(out.data(), signal.data() + t - kBlock, kBlock * sizeof(float)), 0);
    EXPECT_EQ(m->getTextParameter(0), "");
    EXPECT_FALSE(m->isPathSet());
}

// A file that cannot be loaded leaves the slot empty, whether the module was off (it stays off) or
// playing another response (that one fades out): the signal then passes untouched, never silenced.
// The path stays set, the failure is reported once with its reason, reading the file again (a reset,
// the resample switch) neither switches the module on nor reports again, and the file loads and
// fades in once it is there.
TEST_F(IrLoaderTest, AFileThatCannotBeLoadedLeavesTheSlotEmptyAndSaysWhyOnce)
{
    // A stereo unit impulse, loaded first in the cases that start from a playing response.
    const std::string good = impulseFile(0, 2);
    // The unreadable file is placed in the fixture directory, found as the parent of any path
    // inside it.
    const std::string unreadable =
        gt::test::unreadableFile(std::filesystem::path(dir_.file("x")).parent_path());
    ASSERT_FALSE(unreadable.empty());
    struct Case
    {
        const char* name;
        std::string path;
        IrLoadStatus status;
    };
    // dir_.file("") yields the fixture directory itself, which exists but is not a regular file.
    const Case cases[] = {
        {"missing", dir_.file("missing.wav"), IrLoadStatus::notFound},
        {"missing folder", dir_.file("gone/missing.wav"), IrLoadStatus::notFound},
        {"unreadable", unreadable, IrLoadStatus::unreadable},
        {"not a WAV file",
         [this]
         {
             // The stream is a temporary, so the text is written and the file closed before the
             // path is returned.
             std::ofstream(dir_.file("text.wav")) << "not a wave file";
             return dir_.file("text.wav");
         }(),
         IrLoadStatus::notWaveFile},
        {"a folder", dir_.file(""), IrLoadStatus::notRegularFile},
    };
    // Each of the 5 cases runs twice, from off and from a playing response, each time with a fresh
    // loader.
    for (const auto& c : cases)
        for (bool playing : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (playing ? ", replacing a response" : ", from off"));
            auto m = makeLoader(48000.0f);
            std::vector<float> l, r;
            // Feeds noise blocks with seeds shifted by i, leaving the last block's output in l and
            // r.
            auto run = [&](int blocks)
            {
                for (int i = 0; i < blocks; ++i)
                {
                    l = noise(kBlock, static_cast<unsigned>(7 + i));
                    r = noise(kBlock, static_cast<unsigned>(70 + i));
                    m->processStereo(l.data(), r.data(), kBlock);
                }
            };
            // Processes one fresh noise block and reports whether both channels came out
            // bit-identical.
            auto untouched = [&]
            {
                const auto inL = noise(kBlock, 500), inR = noise(kBlock, 501);
                l = inL;
                r = inR;
                m->processStereo(l.data(), r.data(), kBlock);
                return l == inL && r == inR;
            };
            if (playing)
            {
                // 40 blocks are 10240 samples, well past the fade-in, so the loader is fully On
                // before the failing load.
                setPath(*m, good);
                run(40);
                ASSERT_EQ(m->getCrossfade().getState(), BypassCrossfade::On);
            }
            juce::String reported;
            IrLoadStatus why{};
            // Drains any earlier reports so the single-report checks below see only this load's
            // failure.
            while (m->takeLoadFailure(reported, why))
            {
            }

            setPath(*m, c.path);
            EXPECT_EQ(m->getLoadStatus(), c.status) << NewAmpIRLoader::describeLoadStatus(m->getLoadStatus());
            EXPECT_TRUE(m->isPathSet());
            EXPECT_EQ(m->getTextParameter(0).toStdString(), c.path) << "the name stays for a later load";
            // A failure is taken once, together with the path and its status; a second take
            // returns false.
            ASSERT_TRUE(m->takeLoadFailure(reported, why));
            EXPECT_EQ(reported.toStdString(), c.path);
            EXPECT_EQ(why, c.status);
            EXPECT_FALSE(m->takeLoadFailure(reported, why)) << "reported once";
            run(1);
            EXPECT_EQ(m->getCrossfade().getState(),
                      playing ? BypassCrossfade::FadingOut : BypassCrossfade::Off);
            float peak = 0.0f;
            // The noise input peaks near 0.5, so a peak above 0.1 over these 40 blocks shows the
            // signal was never muted during or after the fade-out.
            for (int i = 0; i < 40; ++i)
            {
                run(1);
                for (float x : l)
                    peak = std::max(peak, std::fabs(x));
            }
            EXPECT_GT(peak, 0.1f) << "never silent";
            EXPECT_EQ(m->getCrossfade().getState(), BypassCrossfade::Off);
            EXPECT_TRUE(untouched());

            // Read again: no switch, no new report.
            m->reset();
            m->reapplyParameters();
            EXPECT_EQ(m->getCrossfade().getState(), BypassCrossfade::Off);
            EXPECT_TRUE(untouched());
            m->setParameter(NewAmpIRLoader::AutoResampleOn, 1.0f);
            m->parameterChanged(NewAmpIRLoader::AutoResampleOn);
            EXPECT_TRUE(untouched());
            EXPECT_FALSE(m->takeLoadFailure(reported, why));
        }

    // The file appears: read again, it loads and fades in.
    auto m = makeLoader(48000.0f);
    const std::string later = dir_.file("later.wav");
    setPath(*m, later);
    ASSERT_EQ(m->getLoadStatus(), IrLoadStatus::notFound);
    // The path text is unchanged, so only the change notification below triggers the new read.
    std::filesystem::copy_file(good, later);
    m->textParameterChanged(0);
    EXPECT_EQ(m->getLoadStatus(), IrLoadStatus::loaded);
    std::vector<float> x = noise(kBlock, 9), y = noise(kBlock, 10);
    m->processStereo(x.data(), y.data(), kBlock);
    // The fade-in starts on the first block processed after the successful load.
    EXPECT_EQ(m->getCrossfade().getState(), BypassCrossfade::FadingIn);
}

// Off the message thread (a host preparing on its own thread) the module starts as the last load
// left it: after a failed load it stays off while the worker reads the file again.
TEST_F(IrLoaderTest, APreparationOffTheMessageThreadKeepsAFailedResponseOff)
{
    auto m = makeLoader(48000.0f);
    setPath(*m, dir_.file("missing.wav"));
    ASSERT_EQ(m->getLoadStatus(), IrLoadStatus::notFound);
    // Reset and reapply on another thread hand the read to the worker instead of loading in place.
    // The crossfade state right after join therefore shows what the module starts with, before any
    // reload finishes.
    std::thread host(
        [&]
        {
            m->reset();
            m->reapplyParameters();
        });
    host.join();
    EXPECT_EQ(m->getCrossfade().getState(), BypassCrossfade::Off);
    // Blocks until the worker's read is done, so the status below reflects the re-read.
    m->waitForPendingLoads();
    EXPECT_EQ(m->getLoadStatus(), IrLoadStatus::notFound);
    auto l = noise(kBlock, 1), r = noise(kBlock, 2);
    const auto inL = l;
    m->processStereo(l.data(), r.data(), kBlock);
    // Off after a failed load, the left channel passes bit-identical.
    EXPECT_EQ(l, inL);
}

TEST_F(IrLoaderTest, AutoResampleChangeReloadsOffTheMessageThread)
{
    std::vector<float> s(2000, 0.0f);
    s[0] = 0.5f;
    // A 2000-sample file at 96 kHz: used as it is at 48 kHz it keeps 2000 samples, while converted
    // it keeps 2000 * 48000 / 96000 = 1000.
    const std::string path = irtest::makeWav(dir_, "at96k", s, 1, 96000, Encoding::float32);
    auto m = makeLoader(48000.0f, false);
    setPath(*m, path);
    ASSERT_EQ(m->getLoadedLength(), 2000);
    // As from the audio thread under automation: the call only hands the load to the worker.
    std::thread automation(
        [&]
        {
            m->setParameter(NewAmpIRLoader::AutoResampleOn, 1.0f);
            m->parameterChanged(NewAmpIRLoader::AutoResampleOn);
        });
    automation.join();
    // Waits for the worker so the new length is in place before the checks.
    m->waitForPendingLoads();
    EXPECT_EQ(m->getLoadStatus(), IrLoadStatus::loaded);
    EXPECT_EQ(m->getLoadedLength(), 1000);
}

// Hostile paths and files: no crash, no hang; a defined status, a finite response, finite output.
TEST_F(IrLoaderTest, HostilePathsAndFilesLeaveADefinedState)
{
    struct Case
    {
        const char* name;
        std::function<std::string()> make;
        IrLoadStatus status;
        // A failed load leaves one channel (the mono default), except where the case says
        // otherwise.
        int channels; // expected after the load
        bool autoResample = false;
        // -1 means the kept length is not checked for that case.
        int length = -1; // expected kept length, when checked
    };
    // Impulse at index 3 with 96 tail frames: 3 + 1 + 96 = 100 frames. This is the length a
    // too-long path must leave in place.
    const std::string good = impulseFile(3, 1, 96);

    // Interleaved sine with small offsets of up to 0.02. s[0] = 0.8 exceeds every other sample's
    // 0.42 bound, so frame 0 is the peak.
    auto floatFile = [this](const std::string& name, int frames, int channels)
    {
        std::vector<float> s(static_cast<size_t>(frames * channels));
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = 0.4f * static_cast<float>(std::sin(0.1 * static_cast<double>(i))) + 0.01f * (i % 3);
        s[0] = 0.8f;
        return irtest::makeWav(dir_, name, s, channels, 48000, Encoding::float32);
    };
    auto withRate = [&](const std::string& name, std::uint32_t rate)
    {
        const std::string p = floatFile(name, 500, 1);
        // The chunk header is 8 bytes, followed by a 2-byte format tag and 2-byte channel count.
        // The 4-byte sample-rate field therefore starts 12 bytes into the fmt chunk.
        irtest::patchBytes(p, irtest::findChunk(p, "fmt ") + 12, &rate, 4);
        return p;
    };

    // Lengths of 300 and 260 bytes are refused as too long, while 259 bytes gets as far as finding
    // no file. The header rates 0, 2 MHz and 7 still load at the file's own 500 frames.
    const std::vector<Case> cases = {
        {"path of 300 bytes", [] { return "/" + std::string(299, 'a'); }, IrLoadStatus::pathTooLong, 1},
        {"path of 260 bytes", [] { return "/" + std::string(259, 'a'); }, IrLoadStatus::pathTooLong, 1},
        {"path of 259 bytes, missing", [] { return "/" + std::string(258, 'a'); }, IrLoadStatus::notFound, 1},
        {"relative path", [] { return std::string("impulse.wav"); }, IrLoadStatus::notAbsolute, 1},
        {"directory", [this] { return dir_.file(""); }, IrLoadStatus::notRegularFile, 1},
        {"device", [] { return std::string("/dev/zero"); }, IrLoadStatus::notRegularFile, 1},
        {"FIFO",
         [this]
         {
             const std::string p = dir_.file("fifo.wav");
             // A FIFO opened for reading blocks until a writer appears; the timeout and unblocking
             // below guard against that.
             EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0);
             return p;
         },
         IrLoadStatus::notRegularFile, 1},
        {"too large",
         [this]
         {
             const std::string p = dir_.file("huge.wav");
             std::filesystem::copy_file(impulseFile(0), p);
             // One byte over kMaxFileBytes; resize_file fills the extension with zeros.
             std::filesystem::resize_file(p, NewAmpIRLoader::kMaxFileBytes + 1);
             return p;
         },
         IrLoadStatus::tooLarge, 1},
        {"not a WAV file",
         [this]
         {
             const std::string p = dir_.file("text.wav");
             std::ofstream(p) << "RIFF but not really a wave file at all";
             return p;
         },
         IrLoadStatus::notWaveFile, 1},
        {"header rate 0, auto resample", [&] { return withRate("rate0", 0u); }, IrLoadStatus::loaded, 1, true,
         500},
        {"header rate 2 MHz, auto resample", [&] { return withRate("rate2M", 2000000u); },
         IrLoadStatus::loaded, 1, true, 500},
        // Beyond the reader's signed rate: it refuses the file; the response is silent.
        {"header rate 2^32 - 1, auto resample", [&] { return withRate("rateMax", 0xFFFFFFFFu); },
         IrLoadStatus::notWaveFile, 1, true},
        {"header rate 7, auto resample", [&] { return withRate("rate7", 7u); }, IrLoadStatus::loaded, 1, true,
         500},
        {"three channels", [&] { return floatFile("three", 400, 3); }, IrLoadStatus::loaded, 2, false, 400},
        // Samples no response holds: the file is refused whole, like any other invalid file.
        {"NaN and infinite samples",
         [&]
         {
             const std::string p = floatFile("nan", 300, 2);
             // Data samples start 8 bytes past the chunk start. Float index 10 of this stereo file
             // is frame 5, left, and the three bad values cover frames 5 and 6.
             const long data = irtest::findChunk(p, "data") + 8;
             const float bad[3] = {std::nanf(""), INFINITY, -INFINITY};
             irtest::patchBytes(p, data + 4 * 10, bad, sizeof(bad));
             return p;
         },
         IrLoadStatus::notWaveFile, 1},
        {"samples of +-3e38",
         [&]
         {
             const std::string p = floatFile("huge_samples", 300, 1);
             const float bad[2] = {3.0e38f, -3.0e38f};
             irtest::patchBytes(p, irtest::findChunk(p, "data") + 8 + 4 * 40, bad, sizeof(bad));
             return p;
         },
         IrLoadStatus::notWaveFile, 1},
        {"a sample of 1000.5",
         [&]
         {
             const std::string p = floatFile("loud_sample", 300, 1);
             const float bad = 1000.5f;
             // Index 299 is the last sample of the 300-frame mono file, so a single bad value at
             // the very end already refuses the whole file.
             irtest::patchBytes(p, irtest::findChunk(p, "data") + 8 + 4 * 299, &bad, sizeof(bad));
             return p;
         },
         IrLoadStatus::notWaveFile, 1},
        {"truncated data",
         [&]
         {
             const std::string p = floatFile("truncated", 1000, 2);
             // Cuts 4001 bytes from the end, which is not a whole number of 4-byte samples.
             std::filesystem::resize_file(p, std::filesystem::file_size(p) - 4001);
             return p;
         },
         IrLoadStatus::loaded, 2},
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto m = makeLoader(48000.0f, c.autoResample);
        setPath(*m, good);
        ASSERT_EQ(m->getLoadStatus(), IrLoadStatus::loaded);
        // The case's file is made only after the good load, so every failing case starts from a
        // loaded response.
        const std::string path = c.make();

        // Off the message thread, so a hang would stop only the worker; bounded by a timeout.
        auto done = std::async(std::launch::async,
                               [&]
                               {
                                   m->setTextParameter(0, juce::String::fromUTF8(path.c_str()));
                                   m->textParameterChanged(0);
                                   m->waitForPendingLoads();
                               });
        if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        {
            // Free a reader blocked in the FIFO, then fail.
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            // The task captures m and path by reference, so it must finish before they go out of
            // scope.
            done.wait();
            FAIL() << "the load hung";
        }
        EXPECT_EQ(m->getLoadStatus(), c.status) << NewAmpIRLoader::describeLoadStatus(m->getLoadStatus());
        EXPECT_EQ(m->getNumIrChannels(), c.channels);
        // Only a refused path keeps the earlier path text and its 100-frame response; every other
        // failure leaves length 0.
        if (c.status == IrLoadStatus::pathTooLong)
        {
            EXPECT_EQ(m->getTextParameter(0).toStdString(), good) << "the earlier path is kept";
            EXPECT_EQ(m->getLoadedLength(), 100) << "and its response";
        }
        else if (c.status != IrLoadStatus::loaded)
        {
            EXPECT_EQ(m->getLoadedLength(), 0) << "a failed load leaves a silent response";
        }
        if (c.length >= 0)
        {
            EXPECT_EQ(m->getLoadedLength(), c.length);
        }
        EXPECT_TRUE(allFinite(m->responseLeft(), 8192) && allFinite(m->responseRight(), 8192));
        auto l = noise(kBlock, 4), r = noise(kBlock, 5);
        m->processStereo(l.data(), r.data(), kBlock);
        EXPECT_TRUE(allFinite(l.data(), kBlock) && allFinite(r.data(), kBlock));
        // In the three-channel file, frame f of channel c is at 3f + c. The kept channels must be
        // channels 0 and 1, i.e. s[0] and s[1] for frame 0, and s[3] and s[4] for frame 1.
        if (std::string(c.name) == "three channels")
        {
            // The first two channels, not consecutive pairs of interleaved samples.
            std::vector<float> s(1200);
            for (size_t i = 0; i < s.size(); ++i)
                s[i] = 0.4f * static_cast<float>(std::sin(0.1 * static_cast<double>(i))) + 0.01f * (i % 3);
            // The file's s[0] was set to 0.8, the peak, so it keeps weight 1.
            EXPECT_EQ(m->responseLeft()[0], 0.8f);
            EXPECT_NEAR(m->responseRight()[0], s[1], 1e-7f);
            // Equal ratios show that both kept channels got the same window weight at frame 1.
            EXPECT_NEAR(m->responseLeft()[1] / s[3], m->responseRight()[1] / s[4], 1e-6f);
        }
    }
}

// Unit responses give exact delays at 0.2 x their level (0.5 x 0.2 = 0.1) across the head and both
// convolvers, at both rate layouts.
TEST_F(IrLoaderTest, UnitResponsesGiveExactDelaysWithNoLatency)
{
    struct Case
    {
        float rate;
        int k;
    };
    // Delays on either side of 64 and 512 at 48 kHz, and of 128 and 1024 at 96 kHz, plus the last
    // index of each maximum length.
    const Case cases[] = {{48000.0f, 0},   {48000.0f, 63},   {48000.0f, 64},   {48000.0f, 511},
                          {48000.0f, 512}, {48000.0f, 4095}, {96000.0f, 0},    {96000.0f, 127},
                          {96000.0f, 128}, {96000.0f, 1023}, {96000.0f, 1024}, {96000.0f, 8191}};
    const int total = 10000;
    const auto input = noise(total, 11);
    for (const Case& c : cases)
    {
        SCOPED_TRACE("h[" + std::to_string(c.k) + "] at " + std::to_string(static_cast<int>(c.rate)));
        auto m = makeLoader(c.rate);
        setPath(*m, impulseFile(c.k, 2));
        ASSERT_EQ(m->getLoadStatus(), IrLoadStatus::loaded);
        // Let the fade-in run out on silence, then measure from a clean state.
        std::vector<float> silence(8192, 0.0f), silenceR(8192, 0.0f);
        m->processStereo(silence.data(), silenceR.data(), 8192);
        ASSERT_EQ(m->getCrossfade().getState(), BypassCrossfade::On);
        // The right input is the left reversed, so a mix-up between channels would show.
        std::vector<float> l = input, r(input.rbegin(), input.rend());
        const std::vector<float> rIn = r;
        // Block sizes start at 1 and then follow n % 300 + 37: 38, 75, 112 and so on up to 334,
        // then 71. Block boundaries thus fall at many different offsets.
        for (int at = 0, n = 1; at < total; at += n, n = n % 300 + 37)
            m->processStereo(l.data() + at, r.data() + at, std::min(n, total - at));
        for (int t = 0; t < total; ++t)
        {
            // Before t reaches k the history is silence, so the output must be 0.
            const float want = t >= c.k ? 0.1f * input[static_cast<size_t>(t - c.k)] : 0.0f;
            const float wantR = t >= c.k ? 0.1f * rIn[static_cast<size_t>(t - c.k)] : 0.0f;
            ASSERT_NEAR(l[static_cast<size_t>(t)], want, 2e-6f) << t;
            ASSERT_NEAR(r[static_cast<size_t>(t)], wantR, 2e-6f) << t;
        }
    }
}

// A full random response, mono and stereo, equals direct convolution with the staged response x 0.2.
TEST_F(IrLoaderTest, ConvolutionEqualsDirectConvolution)
{
    for (float rate : {44100.0f, 96000.0f})
        for (int channels : {1, 2})
        {
            SCOPED_TRACE(std::to_string(static_cast<int>(rate)) + " Hz, " + std::to_string(channels) + " ch");
            // The file is 48 kHz and auto resample is off, so each module keeps exactly its
            // maximum length in samples.
            const int length = rate < 68000.0f ? 4096 : 8192;
            auto h = noise(length * channels, 21 + channels, 0.3f);
            const std::string path = irtest::makeWav(
                dir_, "random" + std::to_string(channels) + "_" + std::to_string(static_cast<int>(rate)), h,
                channels, 48000, Encoding::float32);
            auto m = makeLoader(rate);
            setPath(*m, path);
            ASSERT_EQ(m->getLoadedLength(), length);
            std::vector<float> silence(8192, 0.0f);
            // Silence long enough to finish the fade-in before the measured run.
            m->processMono(silence.data(), 8192);
            ASSERT_EQ(m->getCrossfade().getState(), BypassCrossfade::On);
            m->reset(); // clean history; the response has to come back through a load
            setPath(*m, path);

            // Three response lengths, so the check also covers times where the whole response
            // overlaps the input.
            const int total = 3 * length;
            const auto inL = noise(total, 31), inR = noise(total, 32);
            std::vector<float> l = inL, r = inR;
            // Block sizes 1, then n % 500 + 91: 92, 183, 274 and so on.
            for (int at = 0, n = 1; at < total; at += n, n = n % 500 + 91)
            {
                const int len = std::min(n, total - at);
                if (channels == 1)
                    m->processMono(l.data() + at, len);
                else
                    m->processStereo(l.data() + at, r.data() + at, len);
            }
            // The reference uses the windowed response the loader holds, not the raw file samples.
            const float* hl = m->responseLeft();
            const float* hr = m->responseRight();
            // Every 7th output only, as each direct sum takes up to 8192 products.
            for (int t = 0; t < total; t += 7)
            {
                double yl = 0.0, yr = 0.0;
                // y[t] = sum of h[j] * x[t - j] over j from 0 to min(t, length - 1), accumulated
                // in double. The 2e-4 tolerance absorbs the float rounding of up to 8192 terms.
                for (int j = 0; j <= std::min(t, length - 1); ++j)
                {
                    yl += static_cast<double>(hl[j]) * inL[static_cast<size_t>(t - j)];
                    yr += static_cast<double>(hr[j]) * inR[static_cast<size_t>(t - j)];
                }
                ASSERT_NEAR(l[static_cast<size_t>(t)], 0.2 * yl, 2e-4) << t;
                // In mono runs only the left buffer is processed, so the right one is not
                // compared.
                if (channels == 2)
                {
                    ASSERT_NEAR(r[static_cast<size_t>(t)], 0.2 * yr, 2e-4) << t;
                }
            }
        }
}

TEST_F(IrLoaderTest, ProcessingAndCommittingNeverAllocate)
{
    auto m = makeLoader(48000.0f);
    // Two stereo impulses with 3000 tail frames: a has 3001 frames with the impulse at 0, b has
    // 3701 with the impulse at 700.
    const std::string a = impulseFile(0, 2, 3000);
    const std::string b = impulseFile(700, 2, 3000);
    setPath(*m, a);
    auto l = noise(kBlock, 1), r = noise(kBlock, 2);
    std::uint64_t allocations = 0;
    for (int i = 0; i < 20; ++i)
    {
        // The load itself runs here, outside the counted region; the new response takes effect in
        // the following process call, which is counted.
        if (i == 10)
            setPath(*m, b); // staged here, committed inside the next block
        // Only the two process calls lie between the counter's creation and count().
        gt::test::AllocationCounter counter;
        m->processStereo(l.data(), r.data(), kBlock);
        m->processMono(l.data(), kBlock);
        allocations += counter.count();
    }
    EXPECT_EQ(allocations, 0u);
}
