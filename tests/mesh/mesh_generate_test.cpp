// GridLib::CMeshGenerator::Generate: samples, border, surface, faults, gridding, smoothing,
// outside nodes and the stored mesh, on small hand-made sets and on a faulted horizon.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "mesh/mesh_test_support.h"
#include "support/bytes.h"
#include "support/scratch_folder.h"
#include "varo/base/curve.h"
#include "varo/grid/scatter_data.h"
#include "varo/grid/surface.h"
#include "varo/mesh/mesh_files.h"
#include "varo/mesh/mesh_generator.h"
#include "varo/xpand/xpand.h"

namespace {

using GridLib::CMeshGenerator;
using GridLib::DPoint;
using GridLib::MDPoint;
using varo_test::ScratchFolder;
using varo_test::WriteBytes;

constexpr double kUndefined = -999999.0;

// Deterministic scattered samples over [0, width] x [0, height] with z = 100 + x + 0.5 y plus a
// ripple, from a fixed linear congruential sequence.
std::vector<MDPoint> scatteredSamples(int count, double width, double height) {
    std::vector<MDPoint> samples;
    std::uint64_t state = 12345;
    auto next = [&state]() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    for (int k = 0; k < count; ++k) {
        const double x = next() * width;
        const double y = next() * height;
        samples.push_back({x, y, 100.0 + x + 0.5 * y + 10.0 * std::sin(x / 13.0)});
    }
    return samples;
}

std::vector<DPoint> rectangle(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

void setInputs(CMeshGenerator& generator, std::vector<DPoint> border, std::vector<MDPoint> samples,
               double step) {
    generator.SetBorderPoints(border.data(), static_cast<int>(border.size()));
    generator.SetMPoints(samples.data(), static_cast<int>(samples.size()));
    generator.SetStep(step, step);
}

struct Mesh {
    int nx = 0;
    int ny = 0;
    double zmax = 0.0;
    double zmin = 0.0;
    std::vector<MDPoint> values;
};

Mesh meshOf(CMeshGenerator& generator) {
    Mesh mesh;
    generator.GetGridCount(mesh.nx, mesh.ny);
    generator.GetMeshMValue(mesh.zmax, mesh.zmin);
    mesh.values = generator.GetMeshValues();
    return mesh;
}

// Bit for bit the same counts, range and nodes.
::testing::AssertionResult sameMesh(const Mesh& a, const Mesh& b) {
    if (a.nx != b.nx || a.ny != b.ny || a.values.size() != b.values.size()) {
        return ::testing::AssertionFailure()
               << "counts " << a.nx << "x" << a.ny << " (" << a.values.size() << ") against "
               << b.nx << "x" << b.ny << " (" << b.values.size() << ")";
    }
    if (a.zmax != b.zmax || a.zmin != b.zmin) {
        return ::testing::AssertionFailure() << "z range differs";
    }
    for (std::size_t k = 0; k < a.values.size(); ++k) {
        if (a.values[k].x != b.values[k].x || a.values[k].y != b.values[k].y ||
            a.values[k].z != b.values[k].z) {
            return ::testing::AssertionFailure()
                   << "node " << k << " differs: " << a.values[k].z << " against " << b.values[k].z;
        }
    }
    return ::testing::AssertionSuccess();
}

int countUndefined(const Mesh& mesh) {
    return static_cast<int>(std::count_if(mesh.values.begin(), mesh.values.end(),
                                          [](const MDPoint& p) { return p.z == kUndefined; }));
}

// Over a rectangle every node is on or inside the border: all defined, stored x outer, at
// xmin + i * dx and ymin + j * dy, and the stored range is that of the nodes, largest first.
TEST(MeshGenerate, RectangleStoresEveryNodeXOuter) {
    CMeshGenerator generator;
    const std::vector<MDPoint> samples = scatteredSamples(80, 100.0, 80.0);
    setInputs(generator, rectangle(0, 0, 100, 80), samples, 10.0);
    generator.Generate(1);
    const Mesh mesh = meshOf(generator);
    ASSERT_EQ(mesh.nx, 11);
    ASSERT_EQ(mesh.ny, 9);
    ASSERT_EQ(mesh.values.size(), 99u);
    double lowest = 1e300;
    double highest = -1e300;
    for (int i = 0; i < mesh.nx; ++i) {
        for (int j = 0; j < mesh.ny; ++j) {
            const MDPoint p = generator.GetMeshValue(i * mesh.ny + j);
            EXPECT_EQ(p.x, 10.0 * i);
            EXPECT_EQ(p.y, 10.0 * j);
            EXPECT_NE(p.z, kUndefined) << i << "," << j;
            lowest = std::min(lowest, p.z);
            highest = std::max(highest, p.z);
        }
    }
    EXPECT_EQ(mesh.zmax, highest);
    EXPECT_EQ(mesh.zmin, lowest);
    EXPECT_GT(mesh.zmax, mesh.zmin);
    // Indexes outside the mesh read nothing.
    for (const int index : {-1, 99, 1 << 30}) {
        const MDPoint p = generator.GetMeshValue(index);
        EXPECT_EQ(p.x, 0.0);
        EXPECT_EQ(p.y, 0.0);
        EXPECT_EQ(p.z, kUndefined);
    }
    // Weighted means and five-point means stay within the samples' range.
    double zlo = 1e300;
    double zhi = -1e300;
    for (const MDPoint& s : samples) {
        zlo = std::min(zlo, s.z);
        zhi = std::max(zhi, s.z);
    }
    EXPECT_GE(mesh.zmin, zlo);
    EXPECT_LE(mesh.zmax, zhi);
}

// The generator against the same road built from the library's parts: the caller's divisor,
// 10 smoothing passes, the outside marking, then the range of the marked grid.
TEST(MeshGenerate, SameAsTheRoadBuiltFromItsParts) {
    // A tall grid with the samples at its foot: the scan limit's y term is divided by the square
    // of the divisor, so with 8 the top nodes are out of reach and with 1 they are not.
    const std::vector<DPoint> ring = {{0, 4}, {24, 0}, {22, 100}, {0, 96}};
    const std::vector<MDPoint> samples = scatteredSamples(12, 24.0, 20.0);
    CMeshGenerator generator;
    setInputs(generator, ring, samples, 4.0);
    generator.Generate(8);
    const Mesh withEight = meshOf(generator);
    generator.Generate(1);
    ASSERT_FALSE(sameMesh(meshOf(generator), withEight));

    NVaro::CVaroScatterData data(static_cast<int>(samples.size()));
    for (const MDPoint& s : samples) {
        data.SetNext(s.x, s.y, s.z);
    }
    NBase::CCurve border(static_cast<int>(ring.size()));
    for (std::size_t k = 0; k < ring.size(); ++k) {
        border.x(static_cast<int>(k)) = ring[k].x;
        border.y(static_cast<int>(k)) = ring[k].y;
    }
    NVaro::CVaroSurface surface;
    ASSERT_EQ(surface.Create(border, 4.0, 4.0), 1);
    NVaro::CVaroXpand gridder;
    gridder.GenerateGrid(surface, data, 1);
    surface.Smooth5(10);
    surface.CutOff(border);
    double zmin = 0.0;
    double zmax = 0.0;
    surface.GetZRange(zmin, zmax);

    const Mesh mesh = meshOf(generator);
    ASSERT_EQ(mesh.nx, surface.xnum());
    ASSERT_EQ(mesh.ny, surface.ynum());
    ASSERT_EQ(mesh.values.size(), static_cast<std::size_t>(mesh.nx) * mesh.ny);
    int outside = 0;
    for (int i = 0; i < mesh.nx; ++i) {
        for (int j = 0; j < mesh.ny; ++j) {
            const MDPoint& p = mesh.values[static_cast<std::size_t>(i * mesh.ny + j)];
            ASSERT_EQ(p.z, surface.z(i, j)) << i << "," << j;
            outside += p.z == kUndefined ? 1 : 0;
        }
    }
    EXPECT_GT(outside, 0);
    EXPECT_EQ(mesh.zmax, zmax);
    EXPECT_EQ(mesh.zmin, zmin);
}

// A triangle leaves the nodes beyond its slanted edge undefined; the range covers the others.
TEST(MeshGenerate, NodesOutsideTheBorderAreUndefined) {
    CMeshGenerator generator;
    setInputs(generator, {{0, 0}, {100, 0}, {0, 80}}, scatteredSamples(80, 100.0, 80.0), 10.0);
    generator.Generate(4);
    const Mesh mesh = meshOf(generator);
    ASSERT_EQ(mesh.nx, 11);
    ASSERT_EQ(mesh.ny, 9);
    double lowest = 1e300;
    double highest = -1e300;
    int outside = 0;
    for (const MDPoint& p : mesh.values) {
        // The slanted edge is 0.8 x + y = 80; a node on it is inside.
        const double side = 0.8 * p.x + p.y - 80.0;
        if (side > 1e-9) {
            EXPECT_EQ(p.z, kUndefined) << p.x << "," << p.y;
            ++outside;
        } else {
            ASSERT_NE(p.z, kUndefined) << p.x << "," << p.y;
            lowest = std::min(lowest, p.z);
            highest = std::max(highest, p.z);
        }
    }
    // By hand, column by column (x = 0 ... 100): 0, 1, 2, 3, 4, 4, 5, 6, 7, 8, 8 nodes above the
    // edge; (50, 40) lies on it.
    EXPECT_EQ(outside, 48);
    EXPECT_EQ(mesh.zmax, highest);
    EXPECT_EQ(mesh.zmin, lowest);
}

// Borders that make no surface: no nodes, no mesh values, and the z range of the run before.
TEST(MeshGenerate, BordersWithoutSurface) {
    struct Case {
        const char* name;
        std::vector<DPoint> border;
        double step;
    };
    const Case cases[] = {
        {"border of 2 points", {{0, 0}, {100, 80}}, 10.0},
        {"border with one x", {{5, 0}, {5, 40}, {5, 80}}, 10.0},
        {"border with one y", {{0, 7}, {50, 7}, {100, 7}}, 10.0},
        {"no border", {}, 10.0},
        {"step 0", rectangle(0, 0, 100, 80), 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMeshGenerator generator;
        setInputs(generator, rectangle(0, 0, 100, 80), scatteredSamples(40, 100.0, 80.0), 10.0);
        generator.Generate(1);
        const Mesh before = meshOf(generator);
        ASSERT_FALSE(before.values.empty());

        setInputs(generator, c.border, scatteredSamples(40, 100.0, 80.0), c.step);
        generator.Generate(1);
        const Mesh after = meshOf(generator);
        EXPECT_EQ(after.nx, 0);
        EXPECT_EQ(after.ny, 0);
        EXPECT_TRUE(after.values.empty());
        EXPECT_EQ(after.zmax, before.zmax);
        EXPECT_EQ(after.zmin, before.zmin);
    }
}

// No samples: the surface still comes from the border, so the counts and mesh follow it.
TEST(MeshGenerate, NoSamplesStillMakeTheSurface) {
    CMeshGenerator generator;
    setInputs(generator, rectangle(0, 0, 100, 80), {}, 20.0);
    generator.Generate(1);
    const Mesh mesh = meshOf(generator);
    EXPECT_EQ(mesh.nx, 6);
    EXPECT_EQ(mesh.ny, 5);
    EXPECT_EQ(mesh.values.size(), 30u);
}

// A divisor below 1 is raised to 1; two runs give the same mesh, replaced and not appended.
TEST(MeshGenerate, ScanDivisorBelowOneAndRepeatedRuns) {
    CMeshGenerator generator;
    // The tall grid with its samples at the foot, where the divisor matters.
    setInputs(generator, {{0, 4}, {24, 0}, {22, 100}, {0, 96}}, scatteredSamples(12, 24, 20), 4.0);
    generator.Generate(8);
    const Mesh eight = meshOf(generator);
    generator.Generate(1);
    const Mesh one = meshOf(generator);
    ASSERT_FALSE(sameMesh(one, eight));
    ASSERT_EQ(one.values.size(), static_cast<std::size_t>(one.nx) * one.ny);
    for (const int divisor : {0, -5, 1}) {
        SCOPED_TRACE(divisor);
        generator.Generate(divisor);
        EXPECT_TRUE(sameMesh(meshOf(generator), one));
    }
    // A copy runs to the same result with its own objects.
    CMeshGenerator copy(generator);
    copy.Generate(1);
    EXPECT_TRUE(sameMesh(meshOf(copy), one));
}

// The faults of the sample set: a fault across the middle of the rectangle.
const std::vector<std::vector<DPoint>> kFaultLines = {{{-5, 43}, {40, 37}, {105, 41}},
                                                      {{60, 10}, {70, 30}}};
const char* kFaultText =
    "PLINE\n"
    "-5,43\n"
    "40,37\n"
    "105,41\n"
    "PLINE\n"
    "60,10\n"
    "70,30\n";

// Fault lines given as points and the same faults read from a fault file hide the same samples;
// both differ from the run without faults and leave nodes along the faults undefined.
TEST(MeshGenerate, FaultLinesAndFaultFileGiveTheSameMesh) {
    ScratchFolder dir;
    const std::string faultPath = dir.path("faults.txt");
    WriteBytes(faultPath, kFaultText);
    const std::vector<MDPoint> samples = scatteredSamples(120, 100.0, 80.0);

    CMeshGenerator plain;
    setInputs(plain, rectangle(0, 0, 100, 80), samples, 5.0);
    plain.Generate(2);
    const Mesh withoutFaults = meshOf(plain);

    CMeshGenerator fromLines;
    setInputs(fromLines, rectangle(0, 0, 100, 80), samples, 5.0);
    std::vector<std::vector<DPoint>> lines = kFaultLines;
    fromLines.SetFaultLines(lines);
    fromLines.Generate(2);
    const Mesh lineMesh = meshOf(fromLines);

    CMeshGenerator fromFile;
    setInputs(fromFile, rectangle(0, 0, 100, 80), samples, 5.0);
    fromFile.SetFaultFile(faultPath.c_str());
    fromFile.Generate(2);
    const Mesh fileMesh = meshOf(fromFile);

    EXPECT_TRUE(sameMesh(lineMesh, fileMesh));
    EXPECT_FALSE(sameMesh(lineMesh, withoutFaults));
    EXPECT_EQ(countUndefined(withoutFaults), 0);
    // The nearest node of every fault vertex but the last of each fault is undefined.
    for (const auto& fault : kFaultLines) {
        for (std::size_t k = 0; k + 1 < fault.size(); ++k) {
            const double x = std::clamp(fault[k].x, 0.0, 100.0);
            if (x != fault[k].x) {
                continue;  // beyond the grid: not marked
            }
            const int i = static_cast<int>(std::lround(fault[k].x / 5.0));
            const int j = static_cast<int>(std::lround(fault[k].y / 5.0));
            EXPECT_EQ(lineMesh.values[static_cast<std::size_t>(i * lineMesh.ny + j)].z, kUndefined)
                << fault[k].x << "," << fault[k].y;
        }
    }
    EXPECT_GT(countUndefined(lineMesh), 20);
}

// A fault file name wins over stored lines, even when the file cannot be read.
TEST(MeshGenerate, FaultFileNameWinsOverStoredLines) {
    ScratchFolder dir;
    const std::vector<MDPoint> samples = scatteredSamples(120, 100.0, 80.0);
    std::vector<std::vector<DPoint>> lines = kFaultLines;

    CMeshGenerator plain;
    setInputs(plain, rectangle(0, 0, 100, 80), samples, 5.0);
    plain.Generate(2);

    CMeshGenerator missingFile;
    setInputs(missingFile, rectangle(0, 0, 100, 80), samples, 5.0);
    missingFile.SetFaultLines(lines);
    missingFile.SetFaultFile(dir.path("no_such_faults.txt").c_str());
    missingFile.Generate(2);
    EXPECT_TRUE(sameMesh(meshOf(missingFile), meshOf(plain)));

    // A file with only the second fault against lines holding both.
    const std::string secondOnly = dir.path("second.txt");
    WriteBytes(secondOnly, "PLINE\n60,10\n70,30\n");
    std::vector<std::vector<DPoint>> second = {kFaultLines[1]};
    CMeshGenerator expected;
    setInputs(expected, rectangle(0, 0, 100, 80), samples, 5.0);
    expected.SetFaultLines(second);
    expected.Generate(2);

    CMeshGenerator both;
    setInputs(both, rectangle(0, 0, 100, 80), samples, 5.0);
    both.SetFaultLines(lines);
    both.SetFaultFile(secondOnly.c_str());
    both.Generate(2);
    EXPECT_TRUE(sameMesh(meshOf(both), meshOf(expected)));
}

// Ray casting of our own (even-odd), for a check independent of the library's curve.
bool insideRing(const std::vector<DPoint>& ring, double x, double y) {
    bool inside = false;
    for (std::size_t a = 0, b = ring.size() - 1; a < ring.size(); b = a++) {
        if ((ring[a].y > y) != (ring[b].y > y)) {
            const double cross =
                ring[b].x + (y - ring[b].y) * (ring[a].x - ring[b].x) / (ring[a].y - ring[b].y);
            if (x < cross) {
                inside = !inside;
            }
        }
    }
    return inside;
}

double distanceToRing(const std::vector<DPoint>& ring, double x, double y) {
    double best = 1e300;
    for (std::size_t a = 0, b = ring.size() - 1; a < ring.size(); b = a++) {
        const double ex = ring[a].x - ring[b].x;
        const double ey = ring[a].y - ring[b].y;
        const double len2 = ex * ex + ey * ey;
        double t = len2 > 0 ? ((x - ring[b].x) * ex + (y - ring[b].y) * ey) / len2 : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, std::hypot(x - ring[b].x - t * ex, y - ring[b].y - t * ey));
    }
    return best;
}

std::vector<std::vector<DPoint>> readFaultBlocks(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::vector<DPoint>> faults;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("PLINE", 0) == 0) {
            faults.emplace_back();
        } else if (!line.empty() && !faults.empty()) {
            DPoint p;
            EXPECT_EQ(std::sscanf(line.c_str(), "%lf,%lf", &p.x, &p.y), 2) << line;
            faults.back().push_back(p);
        }
    }
    return faults;
}

// The whole road on a faulted horizon read from files: undefined outside the border and along
// the faults, defined and within the depth range everywhere else inside.
TEST(MeshGenerate, FaultedHorizonRoad) {
    const std::string data = std::string(VARO_TEST_DATA_DIR) + "/faulted_horizon/";
    CMeshGenerator generator;
    AfxReadDataFromFile(&generator, (data + "samples.csv").c_str());
    AfxReadBorderFromFile(&generator, (data + "border.csv").c_str());
    ASSERT_EQ(generator.GetMPoints().size(), 1000u);
    ASSERT_EQ(generator.GetBorderPoints().size(), 17u);
    generator.SetFaultFile((data + "faults.txt").c_str());
    generator.SetStep(100.0, 100.0);
    generator.Generate(1);
    const Mesh mesh = meshOf(generator);
    // Border box -200 ... 10200 by -200 ... 8200.
    ASSERT_EQ(mesh.nx, 105);
    ASSERT_EQ(mesh.ny, 85);
    ASSERT_EQ(mesh.values.size(), 105u * 85u);

    const std::vector<DPoint>& border = generator.GetBorderPoints();
    double zlo = 1e300;
    double zhi = -1e300;
    for (const MDPoint& s : generator.GetMPoints()) {
        zlo = std::min(zlo, s.z);
        zhi = std::max(zhi, s.z);
    }
    int outside = 0;
    int defined = 0;
    for (const MDPoint& p : mesh.values) {
        if (distanceToRing(border, p.x, p.y) < 1e-6) {
            continue;  // on the border line: the library's rule decides
        }
        if (!insideRing(border, p.x, p.y)) {
            EXPECT_EQ(p.z, kUndefined) << p.x << "," << p.y;
            ++outside;
        } else if (p.z != kUndefined) {
            EXPECT_GE(p.z, zlo) << p.x << "," << p.y;
            EXPECT_LE(p.z, zhi) << p.x << "," << p.y;
            ++defined;
        }
    }
    EXPECT_GT(outside, 500);
    EXPECT_GT(defined, 6000);

    // Along every fault segment, the node nearest to each point of the marking walk.
    const auto faults = readFaultBlocks(data + "faults.txt");
    ASSERT_EQ(faults.size(), 3u);
    int checked = 0;
    for (const auto& fault : faults) {
        for (std::size_t k = 0; k + 1 < fault.size(); ++k) {
            const double length =
                std::hypot(fault[k + 1].x - fault[k].x, fault[k + 1].y - fault[k].y);
            const int n = static_cast<int>(length / 100.0);
            for (int m = 0; m <= n; ++m) {
                const double x = fault[k].x + (fault[k + 1].x - fault[k].x) * m / n;
                const double y = fault[k].y + (fault[k + 1].y - fault[k].y) * m / n;
                const double u = (x + 200.0) / 100.0;
                const double v = (y + 200.0) / 100.0;
                // Skip points close to a tie between two nodes.
                if (std::fabs(u - std::floor(u) - 0.5) < 1e-3 ||
                    std::fabs(v - std::floor(v) - 0.5) < 1e-3) {
                    continue;
                }
                const long i = std::lround(u);
                const long j = std::lround(v);
                EXPECT_EQ(mesh.values[static_cast<std::size_t>(i * mesh.ny + j)].z, kUndefined)
                    << "fault point " << x << "," << y;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 120);

    // The same road without faults has no undefined node inside the border.
    CMeshGenerator unfaulted(generator);
    unfaulted.SetFaultFile("");
    unfaulted.Generate(1);
    const Mesh plain = meshOf(unfaulted);
    ASSERT_EQ(plain.values.size(), mesh.values.size());
    int undefinedInside = 0;
    for (const MDPoint& p : plain.values) {
        if (p.z == kUndefined && insideRing(border, p.x, p.y) &&
            distanceToRing(border, p.x, p.y) > 1e-6) {
            ++undefinedInside;
        }
    }
    EXPECT_EQ(undefinedInside, 0);
}

}  // namespace
