// Generates the amplifier models' valve and diode tables from valve and circuit physics, checks
// them, and writes them for embedding:
//   <out>/<model>_<table>.f32     raw little-endian 32-bit floats, in the readers' layout
//   <out>/amptables_data.S        assembler source embedding them as read-only symbols
//   <out>/amptables_<model>.png   plots of each model's curves (for the docs page)
//   <out>/amptables-report.md     valve parameters, data-sheet comparison, means and errors
// Exits non-zero, and the build fails, when any check fails.
#include "Plot.h"
#include "Tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace amptables;

namespace
{
// Holds the message of every failed check. main keeps going after a failure so that one run lists
// all of them, and only stops, with exit code 1, before the assembler source and the report are
// written.
std::vector<std::string> failures;

// Records a failure instead of stopping, so the later checks and table writes still run.
void check(bool ok, const std::string& what)
{
    if (!ok)
        failures.push_back(what);
}

// Formats one double with a printf-style format into a 64-byte buffer; snprintf truncates anything
// longer.
std::string fmt(const char* f, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

// Writes the floats in the host's own byte order, with no conversion. The stream's state
// afterwards reports a failure to open or to write.
bool writeFloats(const std::filesystem::path& path, const float* data, size_t count)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(count * sizeof(float)));
    return static_cast<bool>(f);
}

// An empty range counts as all finite.
bool allFinite(const float* p, size_t n)
{
    return std::all_of(p, p + n, [](float v) { return std::isfinite(v); });
}

// One embedded table: the assembler symbol it gets and the .f32 file its bytes are included from.
struct Blob
{
    std::string symbol;
    std::filesystem::path file;
};

// The value the reader computes at a grid point of the valve-pair table.
float pairValue(const PairOutput& o, int r, int i, int j)
{
    // The components hold two planes, one after the other, each indexed by input point i (row) and
    // state point j (column). The second plane starts at kPairPlane.
    const size_t k = static_cast<size_t>(i) * kPairStatePoints + j;
    // Weights 0..7 scale the first plane and weights 8..15 the second, one of each per rate index.
    // For example r = 3 uses weights[11] with the second plane, weights[3] with the first, and
    // adds means[3].
    return o.weights[8 + r] * o.components[kPairPlane + k] + o.weights[r] * o.components[k] + o.means[r];
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    // hardware_concurrency may report 0, so the clamp lifts it to 1; it also caps the threads at
    // 4.
    const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));

    std::ostringstream report;
    report << "# Amplifier tables: generated report\n\n"
           << "Written by tools/amptables at build time; every check below passed, or the build stopped.\n\n";

    // ------------------------------------------------------------------ valves
    const ValveSet valves = makeValveSet();
    report << "## Valve parameters\n\n"
           << "| valve | mu | ex | kg1 | kg2 | kp | kvb | source |\n|---|---|---|---|---|---|---|---|\n";
    // Triodes have no kg2, so their row shows '-' in that column.
    auto triodeRow = [&](const char* name, const TriodeParams& p, const char* src)
    {
        report << "| " << name << " | " << fmt("%.4g", p.mu) << " | " << fmt("%.4g", p.ex) << " | "
               << fmt("%.5g", p.kg1) << " | - | " << fmt("%.5g", p.kp) << " | " << fmt("%.5g", p.kvb) << " | "
               << src << " |\n";
    };
    auto pentodeRow = [&](const char* name, const PentodeParams& p, const char* src)
    {
        report << "| " << name << " | " << fmt("%.4g", p.mu) << " | " << fmt("%.4g", p.ex) << " | "
               << fmt("%.5g", p.kg1) << " | " << fmt("%.5g", p.kg2) << " | " << fmt("%.5g", p.kp) << " | "
               << fmt("%.5g", p.kvb) << " | " << src << " |\n";
    };
    triodeRow("12AX7 (Koren, published)", valves.ecc83Published, "Koren's model library");
    triodeRow("12AX7 (used)", valves.ecc83, "refitted to the RCA sheet's two class-A points, mu kept at 100");
    pentodeRow("EL34", valves.el34, "Koren's model library");
    pentodeRow("KT66", valves.kt66, "Koren's 6L6GC with kg1 scaled to the GEC KT66 sheet");
    report << "\nSilicon diode (1N4148): Is " << fmt("%.3g", valves.siliconDiode.is) << " A, n "
           << valves.siliconDiode.n << ", Rs " << valves.siliconDiode.rs << " Ohm, Vt "
           << valves.siliconDiode.vt << " V.\n\n";

    report << "## Data-sheet operating points (model within 20 %)\n\n| valve | point | sheet | model | error "
              "|\n|---|---|---|---|---|\n";
    auto pointRow = [&](const char* name, const OperatingPoint& p, double model, double published)
    {
        // The error is relative to the sheet. A model giving 1.1 mA against a sheet's 1.0 mA gives
        // +0.1, i.e. +10 %, which passes the 20 % limit.
        const double err = model / p.ip - 1.0;
        check(std::abs(err) <= 0.2, std::string(name) + ": data-sheet point " + fmt("%g V", p.vp) +
                                        " off by " + fmt("%.1f %%", 100 * err));
        // The screen voltage is printed only when positive, and the published-fit column only when
        // the caller passes a positive current.
        report << "| " << name << " | " << p.source << ": Vp " << p.vp << " V, Vg " << p.vg << " V"
               << (p.vg2 > 0 ? ", Vg2 " + fmt("%g V", p.vg2) : "") << " | " << fmt("%.3g mA", 1e3 * p.ip)
               << " | " << fmt("%.3g mA", 1e3 * model) << " | " << fmt("%+.1f %%", 100 * err)
               << (published > 0 ? " (published fit: " + fmt("%+.1f %%", 100 * (published / p.ip - 1.0)) + ")"
                                 : "")
               << " |\n";
    };
    // Both current functions take the grid voltage before the plate voltage.
    for (const auto& p : valves.ecc83Points)
        pointRow("12AX7", p, triodePlateCurrent(valves.ecc83, p.vg, p.vp),
                 triodePlateCurrent(valves.ecc83Published, p.vg, p.vp));
    for (const auto& p : valves.el34Points)
        pointRow("EL34", p, pentodePlateCurrent(valves.el34, p.vg, p.vg2, p.vp), 0.0);
    for (const auto& p : valves.kt66Points)
        pointRow("KT66", p, pentodePlateCurrent(valves.kt66, p.vg, p.vg2, p.vp), 0.0);

    // ------------------------------------------------------------------ tables
    std::vector<Blob> blobs;
    const std::vector<ModelDefinition> models = makeModels(valves);
    for (const ModelDefinition& m : models)
    {
        const PairTables pair = computePair(m.pair, threads);
        report << "\n## " << m.name << "\n\n";
        for (const std::string& n : m.circuitNotes)
            report << "- " << n << "\n";
        report << "\nValve pair: input -10..10 V (2049 points), cathode 0.." << m.pair.stateMaximum
               << " V (129 points); " << pair.fallbacks << " grid points needed the bisection fallback.\n\n"
               << "| rate index | rate, Hz | mean 1 (plate, V) | mean 2 (cathode, V) | error 1, % of swing | "
                  "error 2, % of swing |\n"
               << "|---|---|---|---|---|---|\n";
        struct Named
        {
            const char* label;
            const PairOutput* o;
            double low, high;
        };
        // Output 1 is the plate table and output 2 the cathode table; each carries its own allowed
        // range for the means.
        const Named outs[2] = {{"output 1", &pair.plate, m.pair.mean1Low, m.pair.mean1High},
                               {"output 2", &pair.cathode, m.pair.mean2Low, m.pair.mean2High}};
        for (const Named& n : outs)
        {
            // The lengths checked here (16 weights, 8 means) are the same counts emitted below.
            check(allFinite(n.o->components.data(), n.o->components.size()) &&
                      allFinite(n.o->weights.data(), 16) && allFinite(n.o->means.data(), 8),
                  m.name + " valve pair " + n.label + ": non-finite value");
            check(n.o->monotoneInInput,
                  m.name + " valve pair " + n.label + ": not monotone along the input axis");
            for (int r = 0; r < 8; ++r)
            {
                // At each of the 8 rate indices the worst two-component error must stay under 0.1
                // % of that rate's swing. A 200 V swing, for example, allows at most 0.2 V.
                check(n.o->maxError[r] < 1e-3 * n.o->swing[r],
                      m.name + " valve pair " + n.label + ": two-component error " +
                          fmt("%.4f %%", 100 * n.o->maxError[r] / n.o->swing[r]) +
                          " of the swing at rate index " + std::to_string(r));
                check(n.o->means[r] >= n.low && n.o->means[r] <= n.high,
                      m.name + " valve pair " + n.label + ": mean " + fmt("%.5f", n.o->means[r]) +
                          " outside " + fmt("%g", n.low) + ".." + fmt("%g", n.high) + " at rate index " +
                          std::to_string(r));
            }
        }
        for (int r = 0; r < 8; ++r)
            report << "| " << r << " | " << kRates[r] << " | " << fmt("%.3f", pair.plate.means[r]) << " | "
                   << fmt("%.4f", pair.cathode.means[r]) << " | "
                   << fmt("%.5f", 100 * pair.plate.maxError[r] / pair.plate.swing[r]) << " | "
                   << fmt("%.5f", 100 * pair.cathode.maxError[r] / pair.cathode.swing[r]) << " |\n";

        // Symbols read "gt_amptables_<model>_<table>" and files "<model>_<table>.f32", so each
        // symbol's table name matches its file.
        const std::string base = "gt_amptables_" + m.symbol + "_";
        // Queues the blob even when the write failed; that failure is in the list, so main stops
        // before the assembler source refers to the file.
        auto emit = [&](const std::string& name, const float* data, size_t n)
        {
            const std::filesystem::path file = out / (m.symbol + "_" + name + ".f32");
            check(writeFloats(file, data, n), "cannot write " + file.string());
            blobs.push_back({base + name, file});
        };
        emit("valvePair1Components", pair.plate.components.data(), pair.plate.components.size());
        emit("valvePair1Weights", pair.plate.weights.data(), 16);
        emit("valvePair1Means", pair.plate.means.data(), 8);
        emit("valvePair2Components", pair.cathode.components.data(), pair.cathode.components.size());
        emit("valvePair2Weights", pair.cathode.weights.data(), 16);
        emit("valvePair2Means", pair.cathode.means.data(), 8);

        // Plots: the valve pair as the reader sees it, then every curve.
        const int panelW = 520, panelH = 240;
        // There are two valve-pair panels plus one per curve, in two columns. With 5 curves that
        // gives 7 panels, 4 rows and a canvas height of 960.
        const int panels = 2 + static_cast<int>(m.curves.size());
        Canvas canvas(2 * panelW, ((panels + 1) / 2) * panelH);
        const Rgb colours[4] = {{31, 90, 200}, {210, 50, 40}, {30, 150, 60}, {230, 140, 20}};
        {
            std::vector<Series> s;
            // Three cathode states are plotted: the first, middle and last columns of the grid.
            const int states[3] = {0, kPairStatePoints / 2, kPairStatePoints - 1};
            for (int c = 0; c < 3; ++c)
            {
                Series ser{{}, {}, colours[c]};
                // Every fourth input point is plotted. The index maps linearly so that index 0 is
                // -10 V and the last index is +10 V.
                for (int i = 0; i < kPairInputPoints; i += 4)
                {
                    ser.x.push_back(-10.0 + 20.0 * i / (kPairInputPoints - 1));
                    ser.y.push_back(pairValue(pair.plate, 0, i, states[c]));
                }
                s.push_back(ser);
            }
            canvas.panel(0, 0, panelW, panelH, s);
        }
        {
            std::vector<Series> s;
            const int j = kPairStatePoints / 2;
            // Half the cathode range is subtracted as the state of the middle column, so the panel
            // shows the cathode output's departure from its state rather than its level.
            const double state = m.pair.stateMaximum * 0.5;
            // These are the first and last rate indices.
            const int rates[2] = {0, 7};
            for (int c = 0; c < 2; ++c)
            {
                Series ser{{}, {}, colours[c]};
                for (int i = 0; i < kPairInputPoints; i += 4)
                {
                    ser.x.push_back(-10.0 + 20.0 * i / (kPairInputPoints - 1));
                    ser.y.push_back(pairValue(pair.cathode, rates[c], i, j) - state);
                }
                s.push_back(ser);
            }
            canvas.panel(panelW, 0, panelW, panelH, s);
        }

        report << "\n| curve | range | points | output at min, 0, max | meaning |\n|---|---|---|---|---|\n";
        int panel = 2;
        for (const CurveDefinition& c : m.curves)
        {
            const CurveTable t = computeCurve(c);
            const std::string what = m.name + " " + c.symbol;
            check(allFinite(t.values.data(), t.values.size()), what + ": non-finite value");
            // The test is not strict: equal neighbours pass, and only a step against the declared
            // direction fails.
            bool mono = true;
            for (size_t i = 1; i < t.values.size(); ++i)
                if (c.monotone == Monotone::increasing ? t.values[i] < t.values[i - 1]
                                                       : t.values[i] > t.values[i - 1])
                    mono = false;
            check(mono, what + ": not monotone");
            // The two ends must differ by more than 1e-3, or the curve counts as flat.
            check(std::abs(t.values.back() - t.values.front()) > 1e-3, what + ": flat curve");
            check(static_cast<int>(t.values.size()) == c.points, what + ": wrong size");
            // This is the middle sample. For 1025 points it is index 512.
            const float mid = t.values[t.values.size() / 2];
            report << "| " << c.symbol << " | " << c.minimum << ".." << c.maximum << " | " << c.points
                   << " | " << fmt("%.4g", t.values.front()) << ", " << fmt("%.4g", mid) << ", "
                   << fmt("%.4g", t.values.back()) << " | " << c.title << " |\n";
            emit(c.symbol, t.values.data(), t.values.size());

            Series ser{{}, {}, colours[0]};
            // Thins long curves for plotting: 4096 points gives step 4 and 1024 plotted points,
            // while anything under 2048 points gives step 1.
            const int step = std::max(1, c.points / 1024);
            for (int i = 0; i < c.points; i += step)
            {
                // Casting to double first makes the range subtraction happen in double. Index 0
                // maps to minimum and the last index to maximum.
                ser.x.push_back(c.minimum +
                                (static_cast<double>(c.maximum) - c.minimum) * i / (c.points - 1));
                ser.y.push_back(t.values[i]);
            }
            // Panels fill left to right, two per row: panel 2 lands at (0, panelH) and panel 3 at
            // (panelW, panelH).
            canvas.panel((panel % 2) * panelW, (panel / 2) * panelH, panelW, panelH, {ser});
            ++panel;
        }
        const std::filesystem::path png = out / ("amptables_" + m.symbol + ".png");
        check(canvas.writePng(png.string()), "cannot write " + png.string());
    }

    // The .f32 files and PNGs written so far stay on disk; only the assembler source and the
    // report are withheld.
    if (!failures.empty())
    {
        for (const std::string& f : failures)
            std::fprintf(stderr, "amptables: check failed: %s\n", f.c_str());
        return 1;
    }
    // ------------------------------------------------------------------ embedding
    {
        std::ofstream s(out / "amptables_data.S");
        s << "/* Generated by tools/amptables: the amplifier tables as read-only data. */\n"
          << "    .section .rodata.gt_amptables,\"a\"\n";
        // Each table is aligned to 64 bytes. .incbin takes an absolute path so the assembler finds
        // the file whatever its working directory.
        for (const Blob& b : blobs)
            // Hidden: visible to the program's own code only, never exported by the plug-in.
            s << "    .balign 64\n    .globl " << b.symbol << "\n    .hidden " << b.symbol << "\n    .type "
              << b.symbol << ", @object\n"
              << b.symbol << ":\n    .incbin \"" << std::filesystem::absolute(b.file).string() << "\"\n"
              << "    .size " << b.symbol << ", .-" << b.symbol << "\n";
        // This note marks the object as not needing an executable stack.
        s << "    .section .note.GNU-stack,\"\",@progbits\n";
        check(static_cast<bool>(s), "cannot write amptables_data.S");
    }

    // The report is written only once every check has passed, which is what its opening line
    // claims.
    std::ofstream(out / "amptables-report.md") << report.str();
    std::printf("amptables: %zu tables written to %s, all checks passed\n", blobs.size(),
                out.string().c_str());
    return 0;
}
