// Under CTest every test runs on the private virtual display that the run's set-up test started
// (tests/support/private_xvfb.sh through the fixture in tests/CMakeLists.txt), whatever display the
// calling shell had: a test never opens windows on a display it did not start, and a run from a
// shell without DISPLAY does not fall back to :0 (JUCE's default), where another program's server
// may be. The display is taken before main, so before anything connects to one.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace
{
const bool kPrivateDisplayTaken = []
{
    const char* file = std::getenv("GT_PRIVATE_DISPLAY_FILE");
    if (file == nullptr)
        return false;
    std::ifstream in(file);
    std::string display;
    std::getline(in, display);
    if (display.size() < 2 || display[0] != ':')
    {
        std::fprintf(stderr,
                     "no private X display in %s: its set-up test (gt_private_display_start) failed\n", file);
        std::exit(1);
    }
    ::setenv("DISPLAY", display.c_str(), 1);
    return true;
}();
} // namespace
