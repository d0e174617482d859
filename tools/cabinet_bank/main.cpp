// Generates the built-in cabinet bank, checks it and writes it as raw float32 for embedding.
//   gt_cabinet_bank_tool [--stats] <bank.f32> [<plot folder>]
// --stats prints each block's measures (for tuning the model). Exit status 1 (and no output file)
// when a check fails, which stops the build.
#include "BankChecks.h"
#include "CabinetModel.h"
#include "Plot.h"

#include "modules/CabinetImpulseBank.h"

#include <bit>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    static_assert(std::endian::native == std::endian::little, "the bank is stored as little-endian float32");
    bool stats = false;
    if (argc >= 2 && std::string(argv[1]) == "--stats")
    {
        stats = true;
        --argc;
        ++argv;
    }
    if (argc < 2)
    {
        std::cerr << "usage: gt_cabinet_bank_tool [--stats] <bank.f32> [<plot folder>]\n";
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::remove(out);
    try
    {
        using Bank = CabinetImpulseBank;
        std::vector<float> bank;
        cabbank::generateBank(bank);
        if (static_cast<int>(cabbank::cabinetVoices().size()) != Bank::numCabinets ||
            static_cast<int>(cabbank::micVoices().size()) != Bank::numMicrophones ||
            bank.size() != Bank::totalSamples)
            throw std::runtime_error("bank layout differs from CabinetImpulseBank");

        const cabbank::CheckReport report = cabbank::checkBank(bank.data(), bank.size(), Bank::numCabinets,
                                                               Bank::numMicrophones, Bank::blockLength);
        if (stats)
            for (size_t b = 0; b < report.blocks.size(); ++b)
            {
                const auto& st = report.blocks[b];
                std::fprintf(
                    stderr,
                    "c%zu m%zu k%2zu peak %.3f loud %6.2f b200 %.3f E200 %.4f a4k %.4f a5k %.4f e10 %.3f\n",
                    b / 84, (b / 12) % 7, b % 12, st.peak, st.loudnessDb, st.below200, st.energyBelow200,
                    st.above4k, st.above5k, st.first10ms);
            }
        if (!report.ok())
        {
            std::cerr << "cabinet bank: " << report.failures.size() << " check(s) failed\n";
            for (size_t i = 0; i < report.failures.size() && i < 40; ++i)
                std::cerr << "  " << report.failures[i] << "\n";
            return 1;
        }

        const std::filesystem::path tmp = out.string() + ".tmp";
        {
            std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char*>(bank.data()),
                    static_cast<std::streamsize>(bank.size() * sizeof(float)));
            if (!f)
                throw std::runtime_error("cannot write " + tmp.string());
        }
        std::filesystem::rename(tmp, out);

        if (argc >= 3)
            cabbank::writePlots(bank, argv[2]);

        std::printf(
            "cabinet bank: %d responses checked; loudness (pink noise, 0.2 output scale) mean %.2f dB, "
            "range %.2f ... %.2f dB\n",
            Bank::numBlocks, report.meanLoudnessDb, report.minLoudnessDb, report.maxLoudnessDb);
        return 0;
    }
    catch (const std::exception& e)
    {
        std::cerr << "cabinet bank: " << e.what() << "\n";
        return 1;
    }
}
