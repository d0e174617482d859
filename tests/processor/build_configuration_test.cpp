// The sanitizer build is where JUCE's assertions and the project's own run (a failed JUCE assertion
// fails its test). JUCE's CMake defines NDEBUG for every configuration but Debug, so a sanitizer
// build configured any other way compiles every assertion out without a word.
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cassert>

TEST(BuildConfiguration, TheAddressSanitizerBuildRunsAssertions)
{
#if GT_SANITIZER_ADDRESS
#if defined(NDEBUG)
    ADD_FAILURE() << "NDEBUG is defined: assert() does nothing in this build";
#endif
#if !JUCE_DEBUG
    ADD_FAILURE() << "JUCE_DEBUG is off: jassert does nothing in this build";
#endif
    int evaluated = 0;
    jassert(++evaluated == 1);
    assert(++evaluated == 2);
    EXPECT_EQ(evaluated, 2);
#else
    GTEST_SKIP() << "checked in the AddressSanitizer build";
#endif
}
