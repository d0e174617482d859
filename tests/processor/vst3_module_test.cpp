// test-labels: host
// The built VST3 module as a host's loader sees it: the symbols it exports and whether it can be
// unloaded again; and what the module and the standalone program are built from.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Every symbol the file's symbol table names, demangled (one line of `nm -C` each).
std::vector<std::string> allSymbols(const std::string& file)
{
    std::vector<std::string> lines;
    FILE* pipe = ::popen(("nm -C '" + file + "' 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return lines;
    std::array<char, 8192> line{};
    while (std::fgets(line.data(), static_cast<int>(line.size()), pipe) != nullptr)
        lines.emplace_back(line.data());
    ::pclose(pipe);
    return lines;
}

std::set<std::string> exportedSymbols()
{
    std::set<std::string> names;
    const std::string cmd = std::string("nm -D --defined-only '") + GT_VST3_MODULE + "'";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (pipe == nullptr)
        return names;
    std::array<char, 4096> line{};
    while (std::fgets(line.data(), static_cast<int>(line.size()), pipe) != nullptr)
    {
        std::istringstream fields(line.data());
        std::string address, type, name;
        if (fields >> address >> type >> name)
            names.insert(name);
    }
    ::pclose(pipe);
    return names;
}

bool isMapped(const std::string& path)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(path) != std::string::npos)
            return true;
    return false;
}

TEST(Vst3Module, ExportsOnlyItsThreeEntryPoints)
{
    const std::set<std::string> expected = {"GetPluginFactory", "ModuleEntry", "ModuleExit"};
    EXPECT_EQ(exportedSymbols(), expected);
}

TEST(Vst3Module, IsUnmappedAfterDlclose)
{
    // The module file's real path is what /proc/self/maps names.
    char* real = ::realpath(GT_VST3_MODULE, nullptr);
    ASSERT_NE(real, nullptr);
    const std::string path = real;
    std::free(real);
    ASSERT_FALSE(isMapped(path));
    for (int round = 0; round < 2; ++round)
    {
        void* so = ::dlopen(GT_VST3_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(so, nullptr) << ::dlerror();
        EXPECT_TRUE(isMapped(path));
        ASSERT_EQ(::dlclose(so), 0);
        EXPECT_FALSE(isMapped(path)) << "round " << round;
    }
}

// The plug-in and the program host no plug-ins: JUCE's VST3 host (its format, the instance it wraps
// a loaded plug-in in, its host context, module handle and plug-in window) is for the host tests
// only and never linked into what ships.
TEST(Vst3Module, TheModuleAndTheProgramCarryNoPluginHost)
{
    const char* const hosting[] = {"juce::VST3PluginFormat",    "juce::VST3PluginInstance",
                                   "juce::VST3HostContext",     "juce::VST3ModuleHandle",
                                   "juce::VST3ComponentHolder", "juce::VST3PluginWindow"};
    for (const std::string file : {GT_VST3_MODULE, GT_STANDALONE_PROGRAM})
    {
        SCOPED_TRACE(file);
        const std::vector<std::string> symbols = allSymbols(file);
        // The symbol table is there to look at (the processor's own code is named in it).
        ASSERT_GT(std::count_if(symbols.begin(), symbols.end(),
                                [](const std::string& s)
                                { return s.find("juce::AudioProcessor::") != s.npos; }),
                  10);
        for (const char* name : hosting)
        {
            std::vector<std::string> found;
            for (const std::string& s : symbols)
                if (s.find(name) != std::string::npos)
                    found.push_back(s);
            EXPECT_TRUE(found.empty())
                << found.size() << " symbols of " << name << ", the first: " << found.front();
        }
    }
}
} // namespace
