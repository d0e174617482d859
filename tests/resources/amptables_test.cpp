/*
 * Checks the amp model tables embedded in the gt_amptables library against the shapes they must
 * have and against the generator that produced them. allModels gathers, for each of three models,
 * its valve pair, the state range and idle-mean bounds that pair must meet, and each
 * one-dimensional curve with its range, point count and direction; most tests loop over that list.
 * pairAt evaluates a valve-pair output at a grid point with the readers' formula, so the layout
 * tests check the indexing as well as the data. Two tests run outside tools: readelf to read
 * symbol sizes and visibility from the static library, and the generator plus file(1) to rebuild
 * the tables in a temporary folder and compare.
 */
#include "resources/amptables/AmpTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace gt::amptables;

namespace
{
// One curve and what it must satisfy: the exact minimum and maximum of its input range, its point
// count, and whether its values rise or fall along it.
struct NamedCurve
{
    std::string name;
    Curve curve;
    float minimum, maximum;
    int points;
    bool increasing;
};

// curves holds the model's one-dimensional tables in a fixed order with pushPull last, which
// PushPullHalvesCutOffAndSaturate relies on.
struct ModelCase
{
    std::string model;
    ValvePair pair;
    float stateMaximum;
    double mean1Low, mean1High, mean2Low, mean2High; // the means' ranges, rounded as stated
    std::vector<NamedCurve> curves;
};

// The bounds here are later compared with exact equality, so they must be the values the tables
// state, not approximations.
std::vector<ModelCase> allModels()
{
    const auto& a = jtm45Tables();
    const auto& b = jcm800Tables();
    const auto& c = jcm900Tables();
    return {
        {"jtm45",
         a.valvePair,
         2.0f,
         165.58,
         165.68,
         0.9995,
         1.0005,
         {{"preAmpValve", a.preAmpValve, -320, 320, 2049, false},
          {"powerValve", a.powerValve, -220, 220, 2049, true},
          {"pushPull", a.pushPull, -520, 520, 2049, true}}},
        {"jcm800",
         b.valvePair,
         4.0f,
         165.215,
         165.485,
         2.0015,
         2.0145,
         {{"preAmpValve1", b.preAmpValve1, -180, 180, 2049, false},
          {"preAmpValve2", b.preAmpValve2, -180, 180, 2049, false},
          {"powerValve", b.powerValve, -240, 240, 2049, true},
          {"pushPull", b.pushPull, -480, 480, 2049, true}}},
        {"jcm900",
         c.valvePair,
         4.0f,
         130.865,
         131.005,
         2.0005,
         2.0075,
         {{"diode", c.diode, -130, 130, 8193, true},
          {"driveValve", c.driveValve, -140, 140, 2049, false},
          {"lateValve", c.lateValve, -3, 3, 2049, false},
          {"powerValve", c.powerValve, -120, 120, 2049, true},
          {"pushPull", c.pushPull, -480, 480, 2049, true}}},
    };
}

// An output of the valve pair at grid point (i, j), read as the readers do.
float pairAt(const ValvePairOutput& o, int r, int i, int j)
{
    // components holds two planes of input points × state points each, and plane is where the
    // second starts; the state index has stride 1 and the input index stride
    // kValvePairStatePoints, so i=1, j=0 gives k=129.
    const int plane = kValvePairInputPoints * kValvePairStatePoints;
    const int k = i * kValvePairStatePoints + j;
    // weights holds eight per plane: weights[r] scales the first plane, weights[8+r] the second,
    // and means[r] is added; CathodeStepShrinksWithTheRate compares r=0 and r=7 against 44.1 kHz
    // and 384 kHz.
    return o.weights[8 + r] * o.components[plane + k] + o.weights[r] * o.components[k] + o.means[r];
}

std::vector<float> readFloats(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::vector<float> v;
    float x;
    // Reads native-order 4-byte floats until a read comes up short, so a trailing partial value is
    // dropped and a missing file gives an empty vector, which then fails the size check.
    while (f.read(reinterpret_cast<char*>(&x), sizeof x))
        v.push_back(x);
    return v;
}
} // namespace

TEST(AmpTablesTest, CurvesHaveTheirRangesSizesAndShapes)
{
    for (const ModelCase& m : allModels())
        for (const NamedCurve& c : m.curves)
        {
            SCOPED_TRACE(m.model + " " + c.name);
            ASSERT_NE(c.curve.data, nullptr);
            EXPECT_EQ(c.curve.numPoints, c.points);
            EXPECT_EQ(c.curve.minimum, c.minimum);
            EXPECT_EQ(c.curve.maximum, c.maximum);
            // Only reversals count; equal neighbours pass, so flat stretches at a saturated end
            // are allowed.
            int wrongWay = 0;
            for (int i = 0; i < c.curve.numPoints; ++i)
            {
                ASSERT_TRUE(std::isfinite(c.curve.data[i])) << i;
                if (i > 0 && (c.increasing ? c.curve.data[i] < c.curve.data[i - 1]
                                           : c.curve.data[i] > c.curve.data[i - 1]))
                    ++wrongWay;
            }
            EXPECT_EQ(wrongWay, 0);
            // The ends differ: every curve limits, none is flat.
            EXPECT_GT(std::abs(c.curve.data[c.curve.numPoints - 1] - c.curve.data[0]), 0.5f);
        }
}

TEST(AmpTablesTest, SignalCurvesPassZeroAtZeroAndTheDiodeIsOdd)
{
    for (const ModelCase& m : allModels())
        for (const NamedCurve& c : m.curves)
        {
            if (c.name == "pushPull")
                continue; // the output valve idles with current; the pair subtracts it
            SCOPED_TRACE(m.model + " " + c.name);
            // Every range here is symmetric about zero with an odd point count, so index
            // numPoints/2 is zero input: 1024 of 2049 points.
            EXPECT_NEAR(c.curve.data[c.curve.numPoints / 2], 0.0f, 1e-4f);
        }
    const Curve& d = jcm900Tables().diode;
    // Samples every 97th point rather than all 8193; index i is mirrored against 8192 - i.
    for (int i = 0; i < d.numPoints; i += 97)
        EXPECT_FLOAT_EQ(d.data[i], -d.data[d.numPoints - 1 - i]) << i;
    // Silicon: about 0.6 to 0.8 V across the diodes once they conduct.
    EXPECT_GT(d.data[d.numPoints - 1], 0.6f);
    EXPECT_LT(d.data[d.numPoints - 1], 0.8f);
}

TEST(AmpTablesTest, PushPullHalvesCutOffAndSaturate)
{
    for (const ModelCase& m : allModels())
    {
        // back() is pushPull only because each model's curve list ends with it.
        const Curve& c = m.curves.back().curve;
        SCOPED_TRACE(m.model);
        EXPECT_NEAR(c.data[0], 0.0f, 1e-3f);      // grid far below cut-off
        EXPECT_GT(c.data[c.numPoints / 2], 0.0f); // idle current at the bias point
        EXPECT_LT(c.data[c.numPoints / 2], 0.3f * c.data[c.numPoints - 1]);
        // For 2049 points the near-top sample is index 1792, three quarters of the way from zero
        // input to the top of the range.
        const float nearTop = c.data[c.numPoints * 7 / 8], top = c.data[c.numPoints - 1];
        EXPECT_LT(top - nearTop, 0.1f * top); // saturated: little more voltage for much more drive
    }
}

TEST(AmpTablesTest, ValvePairHasTheReaderLayout)
{
    for (const ModelCase& m : allModels())
    {
        SCOPED_TRACE(m.model);
        const ValvePair& p = m.pair;
        EXPECT_EQ(p.inputMinimum, -10.0f);
        EXPECT_EQ(p.inputMaximum, 10.0f);
        EXPECT_EQ(p.inputPoints, 2049);
        EXPECT_EQ(p.stateMinimum, 0.0f);
        EXPECT_EQ(p.stateMaximum, m.stateMaximum);
        EXPECT_EQ(p.statePoints, 129);
        const int last = kValvePairInputPoints - 1;
        for (int r = 0; r < 8; ++r)
        {
            // Means, not weights, sit behind the means pointer: they are where the model idles.
            EXPECT_GE(p.output1.means[r], m.mean1Low) << r;
            EXPECT_LE(p.output1.means[r], m.mean1High) << r;
            EXPECT_GE(p.output2.means[r], m.mean2Low) << r;
            EXPECT_LE(p.output2.means[r], m.mean2High) << r;
            for (int j = 0; j < kValvePairStatePoints; j += 16)
            {
                // j takes 0, 16, ..., 128, nine states including both ends; for jcm800 (maximum 4)
                // j = 64 gives state 2.0, so output2 at i=0 must then lie within 0.06 of 2.0.
                const float state = m.stateMaximum * j / (kValvePairStatePoints - 1);
                // Axis 2 has stride 1: with the grid at -10 V the valve is cut off, the plate sits at
                // the supply whatever the cathode, and the cathode only discharges a little.
                EXPECT_NEAR(pairAt(p.output2, r, 0, j), state, 0.02f + 0.02f * state) << r << " " << j;
                // Axis 1 has stride N2: the plate falls as the grid rises, and far more than the
                // cathode moves.
                EXPECT_GT(pairAt(p.output1, r, 0, j) - pairAt(p.output1, r, last, j), 100.0f)
                    << r << " " << j;
                EXPECT_GE(pairAt(p.output2, r, last, j), pairAt(p.output2, r, 0, j)) << r << " " << j;
            }
        }
        // Both outputs' component planes and weights are finite.
        for (const ValvePairOutput* o : {&p.output1, &p.output2})
        {
            for (int k = 0; k < kValvePairComponentsSize; ++k)
                ASSERT_TRUE(std::isfinite(o->components[k])) << k;
            for (int k = 0; k < kValvePairWeightsSize; ++k)
                ASSERT_TRUE(std::isfinite(o->weights[k])) << k;
        }
    }
}

TEST(AmpTablesTest, CathodeStepShrinksWithTheRate)
{
    // One step at 384 kHz moves the cathode about 8.7 times less than one at 44.1 kHz.
    const ValvePair& p = jcm800Tables().valvePair;
    const int i = kValvePairInputPoints - 1, j = 0; // full conduction, discharged capacitor
    // 384000 / 44100 is about 8.71, and the ratio may stray from it by up to 1.
    const float slow = pairAt(p.output2, 0, i, j), fast = pairAt(p.output2, 7, i, j);
    EXPECT_GT(slow, 0.0f);
    EXPECT_NEAR(slow / fast, 384000.0 / 44100.0, 1.0);
}

TEST(AmpTablesTest, TwoJcm800PreAmpCurvesDiffer)
{
    const auto& t = jcm800Tables();
    int differ = 0;
    for (int i = 0; i < t.preAmpValve1.numPoints; ++i)
        differ += t.preAmpValve1.data[i] != t.preAmpValve2.data[i];
    // Counts exact inequalities; more than 1024 of the 2049 points must differ, so two identical
    // tables, or two sharing most of their values, fail.
    EXPECT_GT(differ, t.preAmpValve1.numPoints / 2);
}

TEST(AmpTablesTest, EmbeddedSymbolsHaveTheTablesSizesAndStayHidden)
{
    // readelf reads the library's symbol table: every table is a hidden object of exactly its size.
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("gt_amptables_syms_" + std::to_string(::getpid()));
    const std::string cmd = "readelf -sW " + std::string(GT_BINARY_DIR) +
                            "/resources/amptables/libgt_amptables.a > " + out.string();
    // system returns nonzero if readelf is missing or cannot read the archive, which stops the
    // test here.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::map<std::string, std::pair<long, std::string>> found; // name -> size, visibility
    std::ifstream f(out);
    for (std::string line; std::getline(f, line);)
    {
        std::istringstream s(line);
        std::string num, value, size, type, bind, vis, ndx, name;
        // readelf -sW prints Num, Value, Size, Type, Bind, Vis, Ndx, Name; header and file lines
        // fail this extraction or the prefix and type filter and are skipped. rfind at position 0
        // is a prefix test.
        if (s >> num >> value >> size >> type >> bind >> vis >> ndx >> name &&
            name.rfind("gt_amptables_", 0) == 0 && type == "OBJECT")
            found[name] = {std::stol(size, nullptr, 0), vis};
    }
    std::filesystem::remove(out);
    // Sizes are in bytes, four per float.
    const long pair = 4L * kValvePairComponentsSize, curve = 4L * kValveCurvePoints;
    std::map<std::string, long> expected;
    for (const char* m : {"jtm45", "jcm800", "jcm900"})
    {
        const std::string b = std::string("gt_amptables_") + m + "_valvePair";
        for (const char* o : {"1", "2"})
        {
            expected[b + o + "Components"] = pair;
            expected[b + o + "Weights"] = 4L * kValvePairWeightsSize;
            expected[b + o + "Means"] = 4L * kValvePairMeansSize;
        }
    }
    for (const char* c : {"jtm45_preAmpValve", "jtm45_powerValve", "jtm45_pushPull", "jcm800_preAmpValve1",
                          "jcm800_preAmpValve2", "jcm800_powerValve", "jcm800_pushPull", "jcm900_driveValve",
                          "jcm900_lateValve", "jcm900_powerValve", "jcm900_pushPull"})
        expected[std::string("gt_amptables_") + c] = curve;
    expected["gt_amptables_jcm900_diode"] = 4L * kDiodeCurvePoints;
    // Three models × two outputs × three arrays plus twelve curves give 30 names; together with
    // the per-name checks below, equal counts mean no other gt_amptables_ object exists.
    EXPECT_EQ(found.size(), expected.size());
    for (const auto& [name, size] : expected)
    {
        SCOPED_TRACE(name);
        ASSERT_EQ(found.count(name), 1u);
        EXPECT_EQ(found[name].first, size);
        EXPECT_EQ(found[name].second, "HIDDEN");
    }
}

TEST(AmpTablesTest, GeneratorReproducesTheEmbeddedTablesAndItsPlots)
{
    // Run the generator again: the build must have embedded exactly what it computes.
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("gt_amptables_test_" + std::to_string(::getpid()));
    // Clears anything left by an earlier run with the same process id, so stale files cannot
    // satisfy the comparison.
    std::filesystem::remove_all(out);
    const std::string cmd =
        std::string(GT_BINARY_DIR) + "/tools/amptables/amptables_generator " + out.string() + " > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    const auto& a = jtm45Tables();
    const auto& c = jcm900Tables();
    struct Blob
    {
        const char* file;
        const float* data;
        int size;
    };
    // A sample covering every array kind (components, weights, means, valve curve, diode) across
    // all three models, not every file the generator writes.
    const Blob blobs[] = {
        {"jtm45_valvePair1Components.f32", a.valvePair.output1.components, kValvePairComponentsSize},
        {"jtm45_valvePair1Weights.f32", a.valvePair.output1.weights, kValvePairWeightsSize},
        {"jtm45_valvePair2Means.f32", a.valvePair.output2.means, kValvePairMeansSize},
        {"jcm800_preAmpValve2.f32", jcm800Tables().preAmpValve2.data, kValveCurvePoints},
        {"jcm900_valvePair2Components.f32", c.valvePair.output2.components, kValvePairComponentsSize},
        {"jcm900_diode.f32", c.diode.data, kDiodeCurvePoints},
        {"jcm900_pushPull.f32", c.pushPull.data, kValveCurvePoints},
    };
    for (const Blob& b : blobs)
    {
        SCOPED_TRACE(b.file);
        const std::vector<float> v = readFloats(out / b.file);
        // A size mismatch stops this blob before the element loop could read past either array.
        ASSERT_EQ(static_cast<int>(v.size()), b.size);
        for (int k = 0; k < b.size; ++k)
            ASSERT_EQ(v[k], b.data[k]) << k;
    }
    // The plots are PNG images (checked by file(1)).
    for (const char* model : {"jtm45", "jcm800", "jcm900"})
    {
        const std::filesystem::path png = out / (std::string("amptables_") + model + ".png");
        const std::string probe = "file -b " + png.string() + " > " + (out / "probe.txt").string();
        ASSERT_EQ(std::system(probe.c_str()), 0);
        std::ifstream f(out / "probe.txt");
        std::string line;
        std::getline(f, line);
        // rfind at 0 is a prefix test: the plot must be 1040 pixels wide; its height is not
        // checked.
        EXPECT_EQ(line.rfind("PNG image data, 1040 x", 0), 0u) << line;
    }
    // Reached only when every assertion passed; a failed ASSERT returns early and leaves the
    // folder behind.
    std::filesystem::remove_all(out);
}
