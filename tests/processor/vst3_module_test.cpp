// test-labels: host
// The built VST3 module as a host's loader sees it: the symbols it exports and whether it can be
// unloaded again.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace
{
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
} // namespace
