// GridLib::CMeshGenerator::CreateContour: gridding with the scan divisor 8, five smoothing
// passes, levels of one significant digit, tracing, clipping to the border, then the stored mesh
// with the range of the smoothed grid before the outside marking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <list>
#include <sstream>
#include <string>
#include <vector>

#include "mesh/mesh_test_support.h"
#include "support/bytes.h"
#include "support/cancel_observer.h"
#include "support/scratch_folder.h"
#include "varo/base/curve.h"
#include "varo/contour/contour_tracer.h"
#include "varo/grid/scatter_data.h"
#include "varo/grid/surface.h"
#include "varo/mesh/mesh_files.h"
#include "varo/mesh/mesh_generator.h"
#include "varo/xpand/xpand.h"

namespace {

using GridLib::CMeshGenerator;
using GridLib::DPoint;
using GridLib::MDPoint;

// Compared with == throughout, so it must equal the stored marker exactly; a whole number of this
// size has an exact double, so no tolerance is needed.
constexpr double kUndefined = -999999.0;

// The seed is fixed and local, so equal counts give identical samples and a smaller count gives
// the first part of the same sequence. Tests rely on this when they call it again instead of
// keeping the samples. The surface is a tilted plane with a hill of height 150 centred at (80,
// 90), so contours both cross the area and bend.
std::vector<MDPoint> hillSamples(int count) {
    std::vector<MDPoint> samples;
    std::uint64_t state = 987654321;
    auto next = [&state]() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The shift keeps the upper 53 of 64 bits, as many as a double holds exactly; dividing by
        // 2^53 gives a value from 0 up to but excluding 1.
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    for (int k = 0; k < count; ++k) {
        // x and y are drawn in separate statements because their order decides which number each
        // one gets; swapping them changes every sample set.
        const double x = next() * 200.0;
        const double y = next() * 160.0;
        const double z = 500.0 + 2.0 * x - y +
                         150.0 * std::exp(-((x - 80) * (x - 80) + (y - 90) * (y - 90)) / 1500.0);
        samples.push_back({x, y, z});
    }
    return samples;
}

// A pentagon inside the box 0 ... 200 by 0 ... 160, so that clipping and marking both matter.
const std::vector<DPoint> kBorder = {{0, 40}, {120, 0}, {200, 70}, {150, 160}, {20, 150}};

// The vectors come by value, so the setters get writable arrays and kBorder stays untouched. Those
// arrays are gone when this function returns, before any run starts, so the tests depend on the
// generator holding its own copies.
void setInputs(CMeshGenerator& generator, std::vector<DPoint> border, std::vector<MDPoint> samples,
               double step) {
    generator.SetBorderPoints(border.data(), static_cast<int>(border.size()));
    generator.SetMPoints(samples.data(), static_cast<int>(samples.size()));
    generator.SetStep(step, step);
}

// What a run leaves of the mesh: its node counts, its range and its node values.
struct MeshKept {
    int nx = 0;
    int ny = 0;
    double zmax = 0.0;
    double zmin = 0.0;
    std::vector<MDPoint> values;
};

MeshKept keptOf(CMeshGenerator& generator) {
    MeshKept kept;
    generator.GetGridCount(kept.nx, kept.ny);
    generator.GetMeshMValue(kept.zmax, kept.zmin);
    kept.values = generator.GetMeshValues();
    return kept;
}

// The mesh is the one kept: counts, range and every node's value; with valuesMayBeGone, the node
// values may also have been emptied.
void expectMeshKept(CMeshGenerator& generator, const MeshKept& kept, bool valuesMayBeGone) {
    const MeshKept now = keptOf(generator);
    EXPECT_EQ(now.nx, kept.nx);
    EXPECT_EQ(now.ny, kept.ny);
    EXPECT_EQ(now.zmax, kept.zmax);
    EXPECT_EQ(now.zmin, kept.zmin);
    if (valuesMayBeGone && now.values.empty()) {
        return;
    }
    ASSERT_EQ(now.values.size(), kept.values.size());
    for (std::size_t k = 0; k < kept.values.size(); ++k) {
        EXPECT_EQ(now.values[k].z, kept.values[k].z);
    }
}

::testing::AssertionResult sameLines(const std::list<NVaro::CVContour>& a,
                                     const std::list<NVaro::CVContour>& b) {
    // Equal list sizes let the loop below advance lb along with la without an end check of its
    // own.
    if (a.size() != b.size()) {
        return ::testing::AssertionFailure() << a.size() << " lines against " << b.size();
    }
    auto lb = b.begin();
    int index = 0;
    for (auto la = a.begin(); la != a.end(); ++la, ++lb, ++index) {
        // The size comparison also protects pb further down, which is stepped once per vertex of
        // la and never tested against its end. Values are compared exactly: both sides are
        // expected to come from the same arithmetic, so even a last-bit difference counts.
        if (la->GetValue() != lb->GetValue() || la->GetMark() != lb->GetMark() ||
            la->Size() != lb->Size()) {
            return ::testing::AssertionFailure() << "line " << index << " differs";
        }
        auto pb = lb->GetPoints().begin();
        for (const auto& pa : la->GetPoints()) {
            if (pa.x != pb->x || pa.y != pb->y) {
                return ::testing::AssertionFailure() << "vertex of line " << index << " differs";
            }
            ++pb;
        }
    }
    return ::testing::AssertionSuccess();
}

// The generator against the same road built from the library's parts in the documented order:
// same lines, same stored nodes, and the z range of the smoothed grid before the marking.
TEST(MeshContour, SameAsTheRoadBuiltFromItsParts) {
    const std::vector<MDPoint> samples = hillSamples(150);
    CMeshGenerator generator;
    setInputs(generator, kBorder, samples, 4.0);
    generator.CreateContour();

    NVaro::CVaroScatterData data(static_cast<int>(samples.size()));
    for (const MDPoint& s : samples) {
        data.SetNext(s.x, s.y, s.z);
    }
    NBase::CCurve border(static_cast<int>(kBorder.size()));
    for (std::size_t k = 0; k < kBorder.size(); ++k) {
        border.x(static_cast<int>(k)) = kBorder[k].x;
        border.y(static_cast<int>(k)) = kBorder[k].y;
    }
    NVaro::CVaroSurface surface;
    ASSERT_EQ(surface.Create(border, 4.0, 4.0), 1);
    NVaro::CVaroXpand gridder;
    // No divisor is passed here, so the default argument applies; the comparison holds only while
    // that default gives the same grid as the divisor CreateContour uses.
    gridder.GenerateGrid(surface, data);
    surface.Smooth5(5);
    double zmin = 0.0;
    double zmax = 0.0;
    // The range has to be read before CutOff. Afterwards the outside nodes are undefined, and an
    // extreme lying among them would be lost from both the levels and the stored range.
    surface.GetZRange(zmin, zmax);
    std::vector<double> levels = CMeshGenerator::ContourLevels(zmin, zmax);
    ASSERT_GT(levels.size(), 10u);
    NVaro::CVaroContour tracer;
    // Tracing works on the grid while its outside nodes still hold heights. The lines are then
    // clipped against the border itself, and only after that are the nodes marked.
    tracer.Contour(surface, levels, nullptr);
    tracer.Cutoff(border);
    surface.CutOff(border);

    EXPECT_TRUE(sameLines(generator.GetContour().GetContours(), tracer.GetContours()));
    int nx = 0;
    int ny = 0;
    generator.GetGridCount(nx, ny);
    ASSERT_EQ(nx, surface.xnum());
    ASSERT_EQ(ny, surface.ynum());
    ASSERT_EQ(generator.GetMeshValues().size(), static_cast<std::size_t>(nx) * ny);
    int outside = 0;
    for (int i = 0; i < nx; ++i) {
        for (int j = 0; j < ny; ++j) {
            // x is the outer index. With step 4 the box gives 51 columns and 41 rows, so node (2,
            // 3) is value 2 * 41 + 3 = 85.
            const MDPoint p = generator.GetMeshValue(i * ny + j);
            EXPECT_EQ(p.x, surface.x(i));
            EXPECT_EQ(p.y, surface.y(j));
            EXPECT_EQ(p.z, surface.z(i, j));
            outside += p.z == kUndefined ? 1 : 0;
        }
    }
    // Without an undefined node the comparison above would say nothing about the marking.
    EXPECT_GT(outside, 0);
    double storedMax = 0.0;
    double storedMin = 0.0;
    // The order is maximum first here, but minimum first in GetZRange and ContourLevels; all are
    // doubles, so a swap would compile silently.
    generator.GetMeshMValue(storedMax, storedMin);
    EXPECT_EQ(storedMax, zmax);
    EXPECT_EQ(storedMin, zmin);
}

// Independent checks of the lines: every level is one of the selection's for the stored range,
// marks are empty, and every vertex left by the clipping lies inside the border.
TEST(MeshContour, LinesOnSelectedLevelsInsideTheBorder) {
    CMeshGenerator generator;
    setInputs(generator, kBorder, hillSamples(150), 4.0);
    generator.CreateContour();
    double zmax = 0.0;
    double zmin = 0.0;
    generator.GetMeshMValue(zmax, zmin);
    // The levels can be recomputed because the stored range is the one they were selected from.
    // The search below uses exact equality, which needs the same inputs bit for bit.
    const std::vector<double> levels = CMeshGenerator::ContourLevels(zmin, zmax);
    NBase::CCurve border(static_cast<int>(kBorder.size()));
    for (std::size_t k = 0; k < kBorder.size(); ++k) {
        border.x(static_cast<int>(k)) = kBorder[k].x;
        border.y(static_cast<int>(k)) = kBorder[k].y;
    }
    const auto& lines = generator.GetContour().GetContours();
    ASSERT_GT(lines.size(), 10u);
    int vertices = 0;
    for (const NVaro::CVContour& line : lines) {
        EXPECT_TRUE(line.GetMark().empty());
        EXPECT_NE(std::find(levels.begin(), levels.end(), line.GetValue()), levels.end())
            << line.GetValue();
        for (const auto& p : line.GetPoints()) {
            EXPECT_NE(border.IsInside(p.x, p.y), 0) << p.x << "," << p.y;
            ++vertices;
        }
    }
    // Guards against lines that are present but nearly empty, for which the vertex checks would
    // pass without testing much.
    EXPECT_GT(vertices, 200);
}

// A second call appends its lines after the first call's, which stay as they were.
TEST(MeshContour, SecondCallAppendsLines) {
    CMeshGenerator generator;
    setInputs(generator, kBorder, hillSamples(150), 4.0);
    generator.CreateContour();
    // A copy, not a reference: the second call grows the list inside the generator.
    const std::list<NVaro::CVContour> first = generator.GetContour().GetContours();
    ASSERT_FALSE(first.empty());
    generator.CreateContour();
    const auto& all = generator.GetContour().GetContours();
    ASSERT_EQ(all.size(), 2 * first.size());
    // The size assertion before this makes the step of first.size() valid. Comparing the head as
    // well shows that the second run's clipping leaves the older lines alone.
    const std::list<NVaro::CVContour> head(all.begin(), std::next(all.begin(), first.size()));
    const std::list<NVaro::CVContour> tail(std::next(all.begin(), first.size()), all.end());
    EXPECT_TRUE(sameLines(head, first));
    EXPECT_TRUE(sameLines(tail, first));
}

// No spread, or no surface: no lines, and the mesh of the run before stays in place.
TEST(MeshContour, FlatGridOrNoSurfaceKeepsThePreviousMesh) {
    struct Case {
        const char* name;
        std::vector<DPoint> border;
        std::vector<MDPoint> samples;
    };
    std::vector<MDPoint> flat = hillSamples(60);
    for (MDPoint& s : flat) {
        s.z = 250.0;
    }
    const Case cases[] = {
        {"flat grid", kBorder, flat},
        {"border of 2 points", {{0, 0}, {200, 160}}, hillSamples(60)},
        {"no samples", kBorder, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMeshGenerator generator;
        setInputs(generator, kBorder, hillSamples(60), 10.0);
        generator.Generate(1);
        const MeshKept before = keptOf(generator);

        setInputs(generator, c.border, c.samples, 5.0);  // a different step, too
        generator.CreateContour();
        EXPECT_EQ(generator.GetContour().ContourNumber(), 0);
        expectMeshKept(generator, before, false);
    }
}

// The process-wide cancellation check ends a run at whatever step asks it: gridding, smoothing,
// tracing, marking or storing. The mesh, its counts and range and the tracer's lines then stay as
// the run before left them, but for the mesh values when the stop comes while they are stored.
TEST(MeshContour, CancellationCheckLeavesThePreviousMeshAndLines) {
    CMeshGenerator generator;
    setInputs(generator, kBorder, hillSamples(60), 10.0);
    generator.Generate(1);
    const MeshKept before = keptOf(generator);
    setInputs(generator, kBorder, hillSamples(60), 5.0);
    std::int64_t questions = 0;
    {
        CMeshGenerator counting = generator;
        const varo_test::CancelFromQuestion never(0);
        counting.CreateContour();
        questions = never.questions();
        ASSERT_GT(counting.GetContour().ContourNumber(), 0);
    }
    ASSERT_GT(questions, 20);
    for (const std::int64_t stop : {std::int64_t{1}, questions / 4, questions / 2,
                                    3 * questions / 4, questions - 1, questions}) {
        SCOPED_TRACE("stop from question " + std::to_string(stop) + " of " +
                     std::to_string(questions));
        CMeshGenerator copy = generator;
        {
            const varo_test::CancelFromQuestion check(stop);
            copy.CreateContour();
        }
        EXPECT_EQ(copy.GetContour().ContourNumber(), 0);
        expectMeshKept(copy, before, true);
    }
}

// Generate smooths 10 times with the caller's divisor, CreateContour 5 times with 8: the nodes
// differ, on the same grid.
TEST(MeshContour, DiffersFromGenerate) {
    CMeshGenerator generator;
    setInputs(generator, kBorder, hillSamples(150), 4.0);
    generator.Generate(1);
    // Must be a copy, since CreateContour replaces the stored values; a reference would compare
    // the new mesh with itself.
    const std::vector<MDPoint> generated = generator.GetMeshValues();
    generator.CreateContour();
    const std::vector<MDPoint>& contoured = generator.GetMeshValues();
    ASSERT_EQ(contoured.size(), generated.size());
    int different = 0;
    for (std::size_t k = 0; k < generated.size(); ++k) {
        EXPECT_EQ(contoured[k].x, generated[k].x);
        EXPECT_EQ(contoured[k].y, generated[k].y);
        // Which nodes are undefined depends here on the border alone, not on smoothing or divisor,
        // so both runs must agree on it.
        EXPECT_EQ(contoured[k].z == kUndefined, generated[k].z == kUndefined);
        different += contoured[k].z != generated[k].z ? 1 : 0;
    }
    // Outside nodes hold the same marker in both meshes and never count as different. With 51 * 41
    // = 2091 nodes the limit is 522, so at least 523 inside nodes must have changed.
    EXPECT_GT(different, static_cast<int>(generated.size() / 4));
}

// The whole road on the faulted horizon read from files: contours, then one drawing file whose
// sections are counted against the generator's state.
TEST(MeshContour, FaultedHorizonToDrawingFile) {
    const std::string data = std::string(VARO_TEST_DATA_DIR) + "/faulted_horizon/";
    CMeshGenerator generator;
    AfxReadDataFromFile(&generator, (data + "samples.csv").c_str());
    AfxReadBorderFromFile(&generator, (data + "border.csv").c_str());
    generator.SetFaultFile((data + "faults.txt").c_str());
    generator.SetStep(100.0, 100.0);
    generator.CreateContour();
    double zmax = 0.0;
    double zmin = 0.0;
    generator.GetMeshMValue(zmax, zmin);
    // The smoothed depths span more than a thousand metres: an interval of one significant
    // digit, d * 10 with d from 1 to 9, more than half of a twentieth of the range and not above.
    const std::vector<double> levels = CMeshGenerator::ContourLevels(zmin, zmax);
    // An interval of at most a twentieth of the range leaves room for at least 20 levels. For a
    // range of 1300 the twentieth is 65, so an interval of 60 fits: above 32.5 and not above 65.
    ASSERT_GE(levels.size(), 20u);
    const double interval = levels[1] - levels[0];
    EXPECT_EQ(std::fmod(interval, 10.0), 0.0) << interval;
    EXPECT_LE(interval, 90.0);
    EXPECT_LE(interval, (zmax - zmin) / 20.0);
    EXPECT_GT(interval, (zmax - zmin) / 40.0);
    EXPECT_GT(zmax - zmin, 1000.0);

    NBase::CCurve border(static_cast<int>(generator.GetBorderPoints().size()));
    for (std::size_t k = 0; k < generator.GetBorderPoints().size(); ++k) {
        border.x(static_cast<int>(k)) = generator.GetBorderPoints()[k].x;
        border.y(static_cast<int>(k)) = generator.GetBorderPoints()[k].y;
    }
    int printable = 0;
    for (const NVaro::CVContour& line : generator.GetContour().GetContours()) {
        // Export leaves out contour lines of fewer than 7 vertices, so only these are expected in
        // the file.
        printable += line.Size() >= 7 ? 1 : 0;
        for (const auto& p : line.GetPoints()) {
            ASSERT_NE(border.IsInside(p.x, p.y), 0);
        }
    }
    ASSERT_GT(printable, 20);
    int insideSamples = 0;
    for (const MDPoint& s : generator.GetMPoints()) {
        // Export writes a sample only if IsInside accepts it, so the same call predicts the number
        // of point lines.
        insideSamples += border.IsInside(s.x, s.y) != 0 ? 1 : 0;
    }

    varo_test::ScratchFolder dir;
    const std::string path = dir.path("horizon.txt");
    generator.Export(path.c_str());
    const std::vector<std::string> lines = mesh_test::SplitCrLf(varo_test::ReadBytes(path));
    ASSERT_FALSE(lines.empty());
    // Rows come first in the header: 85 along y, then 105 along x, the reverse of GetGridCount.
    EXPECT_EQ(lines[0], "3dmesh   85  105");
    int nodeLines = 0;
    int huge = 0;
    int points = 0;
    int plines = 0;
    int layers = 0;
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const std::string& line = lines[k];
        if (line.rfind("3dPoint  ", 0) == 0) {
            ++points;
        } else if (line.rfind("Pline.", 0) == 0) {
            ++plines;
            // The border's line is the bare word of 6 characters; a contour line has its level
            // right after it, as in "Pline.12.5". The level text must read back to exactly the
            // selected double.
            if (line.size() > 6) {
                const double level = std::strtod(line.c_str() + 6, nullptr);
                EXPECT_NE(std::find(levels.begin(), levels.end(), level), levels.end()) << line;
            }
        } else if (line == "Layer M ") {
            // The text ends in a blank because the marks are empty; a line with a mark would not
            // match.
            ++layers;
        } else if (line.find(" ,") != std::string::npos) {
            ++nodeLines;
            huge += line.find(",1000000000000000019884624838656") != std::string::npos ? 1 : 0;
        }
    }
    EXPECT_EQ(nodeLines, 105 * 85);
    int undefined = 0;
    for (const MDPoint& p : generator.GetMeshValues()) {
        undefined += p.z == kUndefined ? 1 : 0;
    }
    // Export writes 1e30 for a node beyond the stored range. The marker lies below that range,
    // while defined nodes lie within it because it was taken before the marking, so the two counts
    // must match.
    EXPECT_EQ(huge, undefined);
    EXPECT_GT(undefined, 500);
    EXPECT_EQ(points, insideSamples);
    EXPECT_EQ(plines, 1 + printable);  // the border, then the contour lines
    EXPECT_EQ(layers, printable);
}

}  // namespace
