// Cost of one scan of the file menus (it runs on every pop-up and every path change, on the message
// thread): the presets folder with 1 000 files in 50 sub-folders, and a flat folder of 1 000
// impulse responses. Each iteration is one full scan: listing, sorting, numbering and the menus.
#include "editor/menus/VelmorIrMenu.h"
#include "editor/menus/VelmorPresetMenu.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

// 50 sub-folders of 20 presets (and a few files the wildcard leaves out).
fs::path makePresetTree()
{
    const auto root = fs::temp_directory_path() / ("gt_menus_bench_" + std::to_string(::getpid()));
    fs::remove_all(root);
    for (int folder = 0; folder < 50; ++folder)
    {
        const auto dir = root / ("Bank " + std::to_string(folder));
        fs::create_directories(dir);
        for (int file = 0; file < 20; ++file)
            std::ofstream(dir / ("Preset " + std::to_string(file) + ".vtsp")) << "x";
        std::ofstream(dir / "notes.txt") << "x";
    }
    return root;
}

fs::path makeFlatFolder()
{
    const auto root = fs::temp_directory_path() / ("gt_menus_bench_ir_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    for (int file = 0; file < 1000; ++file)
        std::ofstream(root / ("Cab " + std::to_string(file) + ".wav")) << "x";
    return root;
}

void BM_PresetMenuScan_1000Files50Folders(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto root = makePresetTree();
    {
        VelmorPresetMenu menu;
        menu.setRootFolder(root.string());
        menu.setWildcard("*.vtsp");
        for (auto _ : state)
        {
            menu.setCurrentRelativePath("Bank 25/Preset 10.vtsp");
            benchmark::DoNotOptimize(menu.getNumItems());
        }
        if (menu.getNumItems() != 1000 || menu.getCurrentItem() == 0)
            state.SkipWithError("the scan did not list the tree");
    }
    fs::remove_all(root);
}
BENCHMARK(BM_PresetMenuScan_1000Files50Folders)->Unit(benchmark::kMillisecond);

void BM_IrMenuScan_1000Files(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto root = makeFlatFolder();
    {
        VelmorIrMenu menu;
        menu.setWildcard("*.wav");
        const auto file = (root / "Cab 500.wav").string();
        for (auto _ : state)
        {
            menu.setCurrentFile(file);
            benchmark::DoNotOptimize(menu.getNumItems());
        }
        if (menu.getNumItems() != 1000)
            state.SkipWithError("the scan did not list the folder");
    }
    fs::remove_all(root);
}
BENCHMARK(BM_IrMenuScan_1000Files)->Unit(benchmark::kMillisecond);
} // namespace
