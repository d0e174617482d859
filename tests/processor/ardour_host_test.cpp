// test-labels: host
// The VST3 plug-in in Ardour, headless: Ardour's own scanner indexes the bundle, its session tool
// (ardour7-lua, "None (Dummy)" backend) puts the plug-in on a track, plays a sine through it,
// changes parameters while rolling and saves; a new process reloads the session and finds the values,
// those of the current program and those of every other program, reached through the host's
// program list.
#include "processor/ParameterTable.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <map>

namespace
{
const juce::File kBundle =
    juce::File(GT_VST3_MODULE).getParentDirectory().getParentDirectory().getParentDirectory();

class Ardour : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!juce::File("/usr/bin/ardour7-lua").existsAsFile())
            GTEST_SKIP() << "ardour7-lua is not installed (bash scripts/setup.sh installs it)";
        home_ = juce::File::createTempFile("gt-ardour");
        ASSERT_TRUE(home_.createDirectory());
        session_ = home_.getChildFile("session");
    }
    void TearDown() override { home_.deleteRecursively(); }

    // Runs a command with a private HOME, a hard time limit and its output in a log file.
    juce::String run(const juce::String& command, const juce::String& extraEnv, int& exitCode)
    {
        const auto log = home_.getChildFile("log.txt");
        const juce::String line =
            "env HOME=" + home_.getFullPathName().quoted() +
            " XDG_CONFIG_HOME=" + home_.getChildFile(".config").getFullPathName().quoted() +
            " XDG_CACHE_HOME=" + home_.getChildFile(".cache").getFullPathName().quoted() +
            " LD_LIBRARY_PATH=/usr/lib/ardour7" +
            " VST3_PATH=" + kBundle.getParentDirectory().getFullPathName().quoted() + " " + extraEnv +
            " timeout -k 5 120 " + command + " > " + log.getFullPathName().quoted() + " 2>&1 < /dev/null";
        const int status = std::system(line.toRawUTF8());
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return log.loadFileAsString();
    }
    // The session script, told the indices of the parameters it drives.
    juce::String lua(const char* phase, int& exitCode)
    {
        namespace param = gt::param;
        juce::String indices = " GT_PARAM_count=" + juce::String(gt::kNumParameters);
        for (auto [name, index] : {std::pair{"inputVolume", param::inputVolume},
                                   {"ampGain", param::ampGain},
                                   {"ampLow", param::ampLow},
                                   {"cabTypeA", param::cabTypeA},
                                   {"outputVolume", param::outputVolume},
                                   {"limiterOn", param::limiterOn}})
            indices += " GT_PARAM_" + juce::String(name) + "=" + juce::String(index);
        return run("/usr/bin/ardour7-lua " +
                       juce::String(GT_SOURCE_DIR "/tests/processor/ardour_session.lua").quoted(),
                   "GT_PHASE=" + juce::String(phase) +
                       " GT_SESSION_DIR=" + session_.getFullPathName().quoted() + indices,
                   exitCode);
    }
    static float value(const juce::String& out, const juce::String& key)
    {
        for (auto& l : juce::StringArray::fromLines(out))
            if (l.startsWith(key + "="))
                return l.fromFirstOccurrenceOf("=", false, false).getFloatValue();
        return std::nanf("");
    }

    juce::File home_, session_;
};

TEST_F(Ardour, ScanPlayAutomateSaveAndReload)
{
    int rc = 0;
    const auto scan =
        run("/usr/lib/ardour7/ardour-vst3-scanner -f " + kBundle.getFullPathName().quoted(), "", rc);
    ASSERT_EQ(rc, 0) << scan;

    const auto created = lua("create", rc);
    ASSERT_EQ(rc, 0) << created;
    ASSERT_TRUE(created.contains("finished")) << created;
    EXPECT_TRUE(created.contains("rolling=true")) << created;
    const float before = value(created, "level_before"), after = value(created, "level_after");
    EXPECT_GT(before, -60.0f) << created; // the sine comes through the plug-in
    // Input and output volume raised to full while rolling: the tone comes out louder (8.5 dB here).
    EXPECT_GT(after, before + 3.0f) << created;

    const auto reloaded = lua("reload", rc);
    ASSERT_EQ(rc, 0) << reloaded;
    ASSERT_TRUE(reloaded.contains("finished")) << reloaded;
    namespace param = gt::param;
    const std::map<int, float> expected = {{param::inputVolume, 1.0f}, {param::ampGain, 0.25f},
                                           {param::cabTypeA, 0.75f},   {param::outputVolume, 1.0f},
                                           {param::limiterOn, 1.0f},   {param::onBypass, 1.0f}};
    for (auto [index, v] : expected)
        EXPECT_NEAR(value(reloaded, "param" + juce::String(index)), v, 1e-4f) << index << "\n" << reloaded;
    for (int k = 1; k <= 11; ++k)
        EXPECT_NEAR(value(reloaded, "program" + juce::String(k) + "_gain"), 0.05f * static_cast<float>(k),
                    1e-4f)
            << k << "\n"
            << reloaded;
}
// A session saved with a program other than 0 picked from Ardour's program list (which Ardour
// stores and, on reload, selects again through the controller before it loads the plug-in's state):
// the reloaded plug-in plays the edits it played before the save, and keeps them in that program.
TEST_F(Ardour, ReloadWithAnotherProgramSelectedPlaysItsEdits)
{
    int rc = 0;
    const auto scan =
        run("/usr/lib/ardour7/ardour-vst3-scanner -f " + kBundle.getFullPathName().quoted(), "", rc);
    ASSERT_EQ(rc, 0) << scan;

    const auto created = lua("program-create", rc);
    ASSERT_EQ(rc, 0) << created;
    ASSERT_TRUE(created.contains("saved")) << created;
    const float byDefault = value(created, "level_default"), saved = value(created, "level_saved");
    ASSERT_GT(byDefault, -60.0f) << created;
    // The edits are audible: the check below could not pass with the program's defaults.
    ASSERT_GT(std::abs(saved - byDefault), 3.0f) << created;
    EXPECT_NEAR(value(created, "saved_ampGain"), 0.3f, 1e-4f) << created;

    const auto reloaded = lua("program-reload", rc);
    ASSERT_EQ(rc, 0) << reloaded;
    ASSERT_TRUE(reloaded.contains("finished")) << reloaded;
    for (const auto* tag : {"reloaded", "back"})
    {
        EXPECT_NEAR(value(reloaded, juce::String(tag) + "_ampGain"), 0.3f, 1e-4f) << tag << "\n" << reloaded;
        EXPECT_NEAR(value(reloaded, juce::String(tag) + "_ampLow"), 0.8f, 1e-4f) << tag << "\n" << reloaded;
    }
    std::printf("level: program defaults %.2f dB, saved %.2f dB, reloaded %.2f dB\n", byDefault, saved,
                value(reloaded, "level_reloaded"));
    EXPECT_NEAR(value(reloaded, "level_reloaded"), saved, 1.0f) << "saved at " << saved << " dB\n"
                                                                << reloaded;
}
} // namespace
