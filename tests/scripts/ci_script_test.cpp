// The CI script (scripts/test.sh) run in a folder of its own with stand-ins for cmake, ctest, the set-up,
// the format check and the fuzz runs: each configuration can be made to fail to configure or build, or
// to fail tests, and the script must still run every other step, close with the real totals and fail.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

void writeScript(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "#!/usr/bin/env bash\n" << text;
    fs::permissions(file, fs::perms::owner_all, fs::perm_options::add);
}

std::string readFile(const fs::path& file)
{
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Splits on newlines and drops them, with no empty entry for a final newline: "a\nb\n" gives {"a",
// "b"}.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Matches whole lines only, so "ctest build/tsan" is not found inside a longer line.
bool contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Every stand-in appends what it was asked to do to calls.log in the folder.
constexpr const char* kCmake = R"sh(root="$(cd "$(dirname "$0")/.." && pwd)"
if [ "$1" = "--build" ]; then
    dir="$2"
    echo "build $dir" >> "$root/calls.log"
    case " ${FAKE_BUILD_FAIL:-} " in *" $dir "*) echo "ninja: build stopped: subcommand failed."; exit 1;; esac
    if [ "$dir" = build/release ]; then mkdir -p build/release/pictures && : > build/release/pictures/editor_pictures.pack; fi
    exit 0
fi
dir=""
pictures=""
for arg in "$@"; do case "$arg" in -DGT_PREBUILT_PICTURES_DIR=*) pictures="${arg#*=}";; esac; done
while [ $# -gt 0 ]; do [ "$1" = "-B" ] && dir="$2"; shift; done
echo "configure $dir" >> "$root/calls.log"
case " ${FAKE_CONFIGURE_FAIL:-} " in *" $dir "*) echo "CMake Error: made to fail"; exit 1;; esac
# As the real configuration does: another build's pictures must exist.
if [ -n "$pictures" ] && [ ! -f "$pictures/editor_pictures.pack" ]; then echo "CMake Error: no pictures"; exit 1; fi
mkdir -p "$dir"
)sh";

// ctest: FAKE_CTEST_<release|asan|tsan> is "<out of> <failed> <skipped>", or "none" for a run that
// stops before counting anything; the output has the lines real ctest prints for those counts.
constexpr const char* kCtest = R"sh(root="$(cd "$(dirname "$0")/.." && pwd)"
dir=""
while [ $# -gt 0 ]; do [ "$1" = "--test-dir" ] && dir="$2"; shift; done
echo "ctest $dir" >> "$root/calls.log"
var="FAKE_CTEST_$(basename "$dir")"
plan="${!var:-1 0 0}"
if [ "$plan" = none ]; then echo "Errors while running CTest"; exit 8; fi
read -r total failed skipped <<< "$plan"
echo "$(( (total - failed) * 100 / total ))% tests passed, $failed tests failed out of $total"
if [ "$skipped" -gt 0 ]; then
    echo "The following tests did not run:"
    for i in $(seq 1 "$skipped"); do printf '\t%3d - Fake.Skipped%d (Skipped)\n' "$i" "$i"; done
fi
if [ "$failed" -gt 0 ]; then
    echo "The following tests FAILED:"
    for i in $(seq 1 "$failed"); do printf '\t%3d - Fake.Failed%d (Failed)\n' "$i" "$i"; done
    echo "Errors while running CTest"
    exit 8
fi
)sh";

constexpr const char* kSetup = R"sh(echo "setup" >> "$(dirname "$0")/../calls.log"
)sh";
constexpr const char* kFormat = R"sh(echo "format" >> "$(dirname "$0")/../calls.log"
exit "${FAKE_FORMAT_STATUS:-0}"
)sh";
constexpr const char* kFuzz = R"sh(echo "fuzz $1" >> "$(dirname "$0")/../../calls.log"
exit "${FAKE_FUZZ_STATUS:-0}"
)sh";

// What one run of the script leaves behind.
struct ScriptRun
{
    // -1 when the shell was ended by a signal rather than exiting, so such a run never counts as
    // green.
    int status = -1;
    // Stdout and stderr of the script together, in the order they were written.
    std::vector<std::string> output;
    std::vector<std::string> calls;
};

class CiScript : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the XXXXXX in place, so
        // the buffer must be writable and afterwards holds the created path.
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/gt-ci-script-XXXXXX";
        // A failed assertion ends SetUp before root_ is set; TearDown's empty check then skips the
        // removal.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "scripts");
        fs::copy_file(fs::path(GT_SOURCE_DIR) / "scripts" / "test.sh", root_ / "scripts" / "test.sh");
        writeScript(root_ / "scripts" / "setup.sh", kSetup);
        writeScript(root_ / "scripts" / "format-check.sh", kFormat);
        writeScript(root_ / "tests" / "fuzz" / "run.sh", kFuzz);
        writeScript(root_ / "bin" / "cmake", kCmake);
        writeScript(root_ / "bin" / "ctest", kCtest);
    }
    void TearDown() override
    {
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ignored;
        if (!root_.empty())
            fs::remove_all(root_, ignored);
    }

    // Runs the script with the stand-ins first on PATH and the given FAKE_ settings.
    ScriptRun run(const std::string& settings)
    {
        const std::string command = "cd '" + root_.string() + "' && env GT_JOBS=1 PATH='" +
                                    (root_ / "bin").string() + "':\"$PATH\" " + settings +
                                    " bash scripts/test.sh > output.log 2>&1";
        ScriptRun result;
        const int raw = std::system(command.c_str());
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.output = linesOf(readFile(root_ / "output.log"));
        result.calls = linesOf(readFile(root_ / "calls.log"));
        return result;
    }

    // Stays empty until SetUp has made the folder.
    fs::path root_;
};

struct Case
{
    const char* what;
    std::string settings;
    const char* totals;                 // the closing line
    // The calls.log lines that must be absent. Every other step must still appear.
    std::vector<std::string> notCalled; // steps a failed build leaves out
};
} // namespace

// Release 34 tests, ASan 700 (5 skipped), TSan 80, unless a case says otherwise. A configuration
// that does not configure or build, the format check and the fuzz runs count one failure each.
TEST_F(CiScript, EveryStepRunsAndTheTotalsCountEveryFailure)
{
    // With these counts, passed is total minus failed minus skipped: 34 + (700 - 5) + 80 = 809,
    // with 5 skipped.
    const std::string counts =
        "FAKE_CTEST_release='34 0 0' FAKE_CTEST_asan='700 0 5' FAKE_CTEST_tsan='80 0 0' ";
    // Each failing configuration removes its whole count from the passed total. If Release does
    // not build, 809 - 34 = 775 pass and 1 fails. In "everything fails", Release and ASan count
    // one failure each and TSan 3, plus format and fuzz, for 7. Only TSan's 80 - 3 = 77 pass, and
    // no skips remain because ASan never ran.
    const Case cases[] = {
        {"all green", counts, "Totals: 809 passed, 0 failed, 5 skipped", {}},
        {"the Release build fails",
         counts + "FAKE_BUILD_FAIL=build/release",
         "Totals: 775 passed, 1 failed, 5 skipped",
         {"ctest build/release"}},
        {"ASan tests fail",
         counts + "FAKE_CTEST_asan='700 2 5'",
         "Totals: 807 passed, 2 failed, 5 skipped",
         {}},
        {"ThreadSanitizer does not configure",
         counts + "FAKE_CONFIGURE_FAIL=build/tsan",
         "Totals: 729 passed, 1 failed, 5 skipped",
         {"build build/tsan", "ctest build/tsan"}},
        {"ThreadSanitizer's ctest stops before counting",
         counts + "FAKE_CTEST_tsan=none",
         "Totals: 729 passed, 1 failed, 5 skipped",
         {}},
        {"the format check fails",
         counts + "FAKE_FORMAT_STATUS=1",
         "Totals: 809 passed, 1 failed, 5 skipped",
         {}},
        {"a fuzz run crashes", counts + "FAKE_FUZZ_STATUS=77", "Totals: 809 passed, 1 failed, 5 skipped", {}},
        {"everything fails",
         counts + "FAKE_FORMAT_STATUS=1 FAKE_BUILD_FAIL='build/release build/asan' "
                  "FAKE_CTEST_tsan='80 3 0' FAKE_FUZZ_STATUS=1",
         "Totals: 77 passed, 7 failed, 0 skipped",
         {"ctest build/release", "ctest build/asan"}},
    };
    // Only presence is checked against this list, not order.
    const std::vector<std::string> everyStep = {"setup",
                                                "format",
                                                "configure build/release",
                                                "build build/release",
                                                "ctest build/release",
                                                "configure build/asan",
                                                "build build/asan",
                                                "ctest build/asan",
                                                "configure build/tsan",
                                                "build build/tsan",
                                                "ctest build/tsan",
                                                "fuzz build/fuzz"};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        fs::remove(root_ / "calls.log");
        fs::remove_all(root_ / "build");
        const ScriptRun r = run(c.settings);
        // The leading space keeps "10 failed" from matching " 0 failed".
        const bool green = std::string(c.totals).find(" 0 failed") != std::string::npos;
        EXPECT_EQ(r.status == 0, green) << "exit status " << r.status;
        // The check must stop here so that back() is never called on an empty vector.
        ASSERT_FALSE(r.output.empty());
        EXPECT_EQ(r.output.back(), c.totals);
        for (const std::string& s : everyStep)
        {
            const bool leftOut = contains(c.notCalled, s);
            // Requires each step to be present exactly when the case does not list it as left out.
            EXPECT_EQ(contains(r.calls, s), !leftOut) << s;
        }
        // The count also catches a step run twice, which the per-step checks alone would pass.
        EXPECT_EQ(r.calls.size(), everyStep.size() - c.notCalled.size());
    }
}
