// Filled contours: areas against the defined cells and the border, GEOS's validity verdict, the
// values inside each band, holes where nodes are undefined, the cut along faults, agreement with
// the traced lines, thread count, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "contour/contour_test_support.h"
#include "support/band_checks.h"
#include "support/gdal_readback.h"
#include "support/scratch_folder.h"
#include "varo/base/predicates.h"
#include "varo/contour/contour_bands.h"
#include "varo/contour/contour_tracer.h"
#include "varo/grid/grid_sampling.h"
#include "varo/grid/scatter_data.h"
#include "varo/xpand/fault_text.h"
#include "varo/xpand/xpand.h"

namespace {

using contour_test::SurfaceFromFunction;
using NVaro::ContourBand;
using NVaro::CVaroSurface;

// Marks a node without a value. It lies far below the -9999.9 limit that the corner checks use,
// and the point test compares sampled values with it exactly.
constexpr double kUndefined = -999999.0;

// One surface with the levels to cut it at. Levels must be ascending and without repeats, because
// the area test expects band b to start exactly at levels[b - 1].
struct BandCase {
    std::string name;
    CVaroSurface surface;
    std::vector<double> levels;
};

// Named surfaces that reach the awkward corners: noise (saddles everywhere), integer values with
// levels on them (levels through nodes, chords along edges), undefined areas and a NaN, unequal
// steps at map coordinates.
std::vector<BandCase> bandCases() {
    std::vector<BandCase> cases;
    auto wave = [](double x, double y) { return 10.0 * std::sin(0.3 * x) * std::cos(0.25 * y); };
    cases.push_back(
        {"smooth", SurfaceFromFunction(40, 30, 0, 0, 1, 1, wave), {-8, -6, -4, -2, 0, 2, 4, 6, 8}});
    // The fixed seed makes repeated calls build the same surfaces. The noise and integer cases
    // draw from this one generator in turn, so reordering them or adding a draw changes the
    // surfaces that follow.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    cases.push_back(
        {"noise",
         SurfaceFromFunction(37, 29, 0, 0, 1, 1, [&](double, double) { return uniform(random); }),
         {0.1, 0.25, 0.4, 0.5, 0.6, 0.75, 0.9}});
    cases.push_back({"integers with levels on them",
                     SurfaceFromFunction(35, 31, 0, 0, 1, 1,
                                         [&](double x, double y) {
                                             // Rounding puts whole numbers on the nodes, so the
                                             // levels -3 to 3 hit many nodes exactly and
                                             // neighbouring nodes often tie. A wave value of 3.0
                                             // with a draw of 0.7 gives 1.5 + 0.7 = 2.2, stored as
                                             // 2.
                                             return std::round(wave(x, y) / 2.0 + uniform(random));
                                         }),
                     {-3, -2, -1, 0, 1, 2, 3}});
    cases.push_back({"undefined areas and a NaN",
                     SurfaceFromFunction(45, 33, 0, 0, 1, 1,
                                         [&](double x, double y) {
                                             // Both discs stay clear of the grid's edge, so the
                                             // gaps are interior. The comparison is strict: node
                                             // (5, 25), exactly 3 from the second centre, keeps
                                             // its value.
                                             if (std::hypot(x - 20, y - 15) < 4.5 ||
                                                 std::hypot(x - 5, y - 28) < 3.0) {
                                                 return kUndefined;
                                             }
                                             // A lone NaN node takes its four surrounding cells
                                             // out of the bands. The exact comparison works
                                             // because origin 0 and step 1 give whole-number
                                             // coordinates.
                                             if (x == 33 && y == 7) {
                                                 return std::nan("");
                                             }
                                             return wave(x, y);
                                         }),
                     {-7.5, -5, -2.5, 0, 2.5, 5, 7.5}});
    cases.push_back({"unequal steps at map coordinates",
                     SurfaceFromFunction(31, 26, 431000.0, 6712000.0, 37.0, 61.0,
                                         [&](double x, double y) {
                                             // Converts map coordinates back to node units, so the
                                             // wave keeps its usual shape while the band geometry
                                             // is computed with large offsets and cells of 37 by
                                             // 61.
                                             return wave((x - 431000.0) / 37.0,
                                                         (y - 6712000.0) / 61.0);
                                         }),
                     {-5, 0, 5}});
    return cases;
}

// Expected area, found without the tracer: a cell counts when all four of its corners are defined,
// and one bad corner drops the whole cell. Cells are counted as integers and scaled once at the
// end, so rounding does not build up; a full 40 by 30 node grid gives 39 * 29 = 1131 cells.
double definedCellArea(const CVaroSurface& s) {
    int cells = 0;
    for (int j = 0; j + 1 < s.ynum(); ++j) {
        for (int i = 0; i + 1 < s.xnum(); ++i) {
            bool defined = true;
            for (const double v : {s.z(i, j), s.z(i + 1, j), s.z(i, j + 1), s.z(i + 1, j + 1)}) {
                // The finite check rejects NaN and infinities, the limit rejects kUndefined.
                defined = defined && std::isfinite(v) && v > -9999.9;
            }
            cells += defined ? 1 : 0;
        }
    }
    return cells * s.dx() * s.dy();
}

// Compared with the area of the defined cells, this sum shows overlapping bands as an excess and
// gaps between bands as a shortfall.
double totalArea(const std::vector<ContourBand>& bands) {
    double total = 0.0;
    for (const ContourBand& band : bands) {
        total += varo_test::BandArea(band);
    }
    return total;
}

// Compares geometry bit for bit, with no tolerance, and in order: the same polygons in another
// sequence, or the same ring started at another vertex, count as different. That is what lets the
// tests demand identical output from different thread counts. The band limits are not compared.
bool sameBands(const std::vector<ContourBand>& a, const std::vector<ContourBand>& b) {
    auto sameRing = [](const NVaro::BandRing& p, const NVaro::BandRing& q) {
        // The sizes must match first, since std::equal with a single end iterator would otherwise
        // read past the end of a shorter q.
        return p.size() == q.size() &&
               std::equal(p.begin(), p.end(), q.begin(),
                          [](auto u, auto v) { return u.x == v.x && u.y == v.y; });
    };
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k].polygons.size() != b[k].polygons.size()) {
            return false;
        }
        for (std::size_t p = 0; p < a[k].polygons.size(); ++p) {
            const NVaro::BandPolygon& pa = a[k].polygons[p];
            const NVaro::BandPolygon& pb = b[k].polygons[p];
            // The hole counts have to agree before the loop below uses one index for both lists.
            if (!sameRing(pa.outer, pb.outer) || pa.holes.size() != pb.holes.size()) {
                return false;
            }
            for (std::size_t h = 0; h < pa.holes.size(); ++h) {
                if (!sameRing(pa.holes[h], pb.holes[h])) {
                    return false;
                }
            }
        }
    }
    return true;
}

// Shared entry to the band tracer for the tests here. A null border leaves the bands unclipped,
// and the border is passed by pointer, so it must outlive the call.
std::vector<ContourBand> bandsOf(const CVaroSurface& surface, const std::vector<double>& levels,
                                 const NBase::CCurve* border = nullptr, int threads = 0) {
    NVaro::ContourBandOptions options;
    options.border = border;
    options.threads = threads;
    return NVaro::TraceContourBands(surface, levels, options);
}

// Keeps the points in the given order and does not repeat the first one at the end. Code that
// needs the closing edge wraps around by itself or closes a copy.
NBase::CCurve curveOf(const std::vector<std::pair<double, double>>& points) {
    NBase::CCurve curve;
    for (const auto& [x, y] : points) {
        curve.AddPoint(x, y);
    }
    return curve;
}

// The border polygon cut to the grid's rectangle (Sutherland-Hodgman against a convex window:
// an independent route to the clipped area), its area by the shoelace formula.
double clippedArea(const NBase::CCurve& border, double x0, double y0, double x1, double y1) {
    std::vector<std::pair<double, double>> ring;
    for (int k = 0; k < border.Count(); ++k) {
        ring.emplace_back(border.x(k), border.y(k));
    }
    // One pass cuts the ring to one half-plane. It walks the edges p to q, including the one from
    // last to first, keeps p when it is inside, and adds the crossing point when p and q are on
    // different sides. The result goes to a separate vector because p and q refer into ring.
    auto clip = [&](auto inside, auto cross) {
        std::vector<std::pair<double, double>> out;
        for (std::size_t k = 0; k < ring.size(); ++k) {
            const auto& p = ring[k];
            const auto& q = ring[(k + 1) % ring.size()];
            if (inside(p)) {
                out.push_back(p);
            }
            if (inside(p) != inside(q)) {
                out.push_back(cross(p, q));
            }
        }
        ring = out;
    };
    // Crossing of an edge with a vertical line. It is called just for edges whose ends lie on
    // different sides, so the divisor is not zero. The edge (-5, 10) to (20, -8) meets x = 0 at y
    // = 10 + 5 * (-18) / 25 = 6.4.
    auto atX = [](double x) {
        return [x](auto p, auto q) {
            return std::pair{
                x, p.second + (x - p.first) * (q.second - p.second) / (q.first - p.first)};
        };
    };
    auto atY = [](double y) {
        return [y](auto p, auto q) {
            return std::pair{p.first + (y - p.second) * (q.first - p.first) / (q.second - p.second),
                             y};
        };
    };
    // Each pass works on the ring left by the one before. If nothing remains, the later loops do
    // not run and the area comes out as 0.
    clip([&](auto p) { return p.first >= x0; }, atX(x0));
    clip([&](auto p) { return p.first <= x1; }, atX(x1));
    clip([&](auto p) { return p.second >= y0; }, atY(y0));
    clip([&](auto p) { return p.second <= y1; }, atY(y1));
    // Cutting a non-convex border can leave edges that run back and forth along the window's side.
    // They cancel in this signed sum, so the area stays right.
    double twice = 0.0;
    for (std::size_t k = 0; k < ring.size(); ++k) {
        const auto& p = ring[k];
        const auto& q = ring[(k + 1) % ring.size()];
        twice += p.first * q.second - q.first * p.second;
    }
    // The sum is negative for a clockwise border, hence the absolute value. The clockwise case
    // "along diagonals" sums to -800 and so has an area of 400.
    return std::fabs(0.5 * twice);
}

TEST(ContourBands, AreasAddUpToTheDefinedCellsOnAnyThreadCount) {
    for (const BandCase& c : bandCases()) {
        const std::vector<ContourBand> bands = bandsOf(c.surface, c.levels);
        // Stops the test here on a mismatch, because the loop below indexes the levels by band
        // number.
        ASSERT_EQ(bands.size(), c.levels.size() + 1) << c.name;
        const double expected = definedCellArea(c.surface);
        // The tolerance scales with the area: the map-coordinate case covers 750 cells of 2257
        // each, 1692750 in total, which allows a difference of about 0.0017.
        EXPECT_NEAR(totalArea(bands), expected, 1e-9 * expected) << c.name;
        for (std::size_t b = 0; b < bands.size(); ++b) {
            EXPECT_EQ(bands[b].lower,
                      b == 0 ? -std::numeric_limits<double>::infinity() : c.levels[b - 1])
                << c.name;
            for (const NVaro::BandPolygon& polygon : bands[b].polygons) {
                // The sign of the area carries the ring's direction: outer rings must come out
                // positive and holes negative.
                EXPECT_GT(NVaro::RingArea(polygon.outer), 0.0) << c.name;
                for (const NVaro::BandRing& hole : polygon.holes) {
                    EXPECT_LT(NVaro::RingArea(hole), 0.0) << c.name;
                }
            }
        }
        // The first run used the default thread setting. One and three threads must reproduce it
        // exactly, down to the order of polygons and vertices.
        EXPECT_TRUE(sameBands(bands, bandsOf(c.surface, c.levels, nullptr, 1))) << c.name;
        EXPECT_TRUE(sameBands(bands, bandsOf(c.surface, c.levels, nullptr, 3))) << c.name;
    }
}

TEST(ContourBands, PointsInsideABandLieBetweenItsLevels) {
    // z = f(x) + g(y): the bilinear value equals the four-triangle surface the bands follow.
    const CVaroSurface surface = SurfaceFromFunction(41, 31, 0, 0, 1, 1, [](double x, double y) {
        // Four by three undefined nodes remove the cells from x 16 to 21 and y 9 to 13, 20 of the
        // 1200 cells, so about 50 of the 3000 random points should land in the gap.
        if (x >= 17 && x <= 20 && y >= 10 && y <= 12) {
            return kUndefined;
        }
        // For a sum f(x) + g(y), the corner combination z00 - z10 - z01 + z11 is zero, so the
        // surface is a plane within each cell, and bilinear interpolation matches the triangles
        // there.
        return 3.0 * std::sin(0.4 * x) + 2.0 * std::cos(0.3 * y) + 0.1 * y;
    });
    const std::vector<double> levels = {-3, -2, -1, 0, 1, 2, 3, 4};
    const std::vector<ContourBand> bands = bandsOf(surface, levels);
    std::mt19937 random(11);
    std::uniform_real_distribution<double> ux(0.0, 40.0);
    std::uniform_real_distribution<double> uy(0.0, 30.0);
    int checked = 0;
    for (int k = 0; k < 3000; ++k) {
        const double x = ux(random);
        const double y = uy(random);
        const double z = NVaro::SampleSurface(surface, x, y, NVaro::SamplingMethod::kBilinear);
        int containing = 0;
        for (const ContourBand& band : bands) {
            if (varo_test::BandContains(band, x, y)) {
                ++containing;
                // A band holds values above its lower limit and up to and including its upper one.
                // The 1e-12 allows for rounding in both the sample and the band's vertices.
                if (z != kUndefined) {
                    EXPECT_GT(z, band.lower - 1e-12) << x << " " << y;
                    EXPECT_LE(z, band.upper + 1e-12) << x << " " << y;
                }
            }
        }
        if (z == kUndefined) {
            EXPECT_EQ(containing, 0) << "undefined cell at " << x << " " << y;
            continue;
        }
        // A point practically on a level sits on the edge shared by two bands, where containment
        // may fall either way, so the demand for exactly one band is dropped there.
        const bool nearLevel = std::any_of(levels.begin(), levels.end(), [&](double level) {
            return std::fabs(z - level) < 1e-9;
        });
        if (!nearLevel) {
            EXPECT_EQ(containing, 1) << x << " " << y << " z " << z;
            ++checked;
        }
    }
    // Makes sure that enough points reached the exactly-one check, after those in the gap or near
    // a level were left out.
    EXPECT_GT(checked, 2500);
}

TEST(ContourBands, BorderClipIsExact) {
    const CVaroSurface surface = SurfaceFromFunction(
        41, 31, 0, 0, 1, 1, [](double x, double y) { return std::sin(0.3 * x) + 0.05 * x * y; });
    const std::vector<double> levels = {-0.5, 0, 0.5, 1, 2, 4, 8, 16};
    const struct {
        std::string name;
        NBase::CCurve border;
    } cases[] = {
        {"inside, not convex",
         curveOf({{3.3, 2.2}, {35.7, 4.1}, {30.2, 26.9}, {18, 12.5}, {5.1, 25.3}})},
        // Vertices on nodes, edges along grid lines and through nodes and cell centres.
        {"on the grid's lines", curveOf({{2, 2}, {30, 2}, {30, 20}, {15, 20}, {15, 10}, {2, 10}})},
        {"along diagonals, clockwise",
         curveOf({{4, 4}, {4, 24}, {24, 24}, {34, 14}, {24, 4}, {14, 14}})},
        {"across the grid's edges", curveOf({{-5, 10}, {20, -8}, {50, 12}, {22, 40}})},
        {"around the whole grid", curveOf({{-1, -1}, {41, -1}, {41, 31}, {-1, 31}})},
    };
    for (const auto& c : cases) {
        const std::vector<ContourBand> bands = bandsOf(surface, levels, &c.border);
        // The surface has no undefined nodes, so the border cut to the grid's rectangle is the
        // whole expected area. For "on the grid's lines" that is 28 * 8 + 15 * 10 = 374.
        const double expected = clippedArea(c.border, 0, 0, 40, 30);
        EXPECT_NEAR(totalArea(bands), expected, 1e-9 * expected) << c.name;
        NBase::CCurve ring = c.border;
        // The crossing checks below need the edge from the last point back to the first, so a copy
        // is closed and the border handed to the tracer stays as it was.
        ring.SetToClose();
        for (const ContourBand& band : bands) {
            for (const NVaro::BandPolygon& polygon : band.polygons) {
                for (const NVaro::BandPoint& p : polygon.outer) {
                    // On or inside the border, allowing for the rounding of crossing points.
                    const bool inside =
                        NBase::LocatePoint(c.border.xData(), c.border.yData(), c.border.Count(),
                                           p.x, p.y) != NBase::PointLocation::Outside;
                    // Two tiny strokes, one horizontal and one vertical, reach 1e-9 either way
                    // from the vertex. If the border crosses one of them, the vertex is on the
                    // border up to rounding, even when the point test puts it just outside.
                    const bool near = ring.CrossesSegment(p.x - 1e-9, p.y, p.x + 1e-9, p.y) ||
                                      ring.CrossesSegment(p.x, p.y - 1e-9, p.x, p.y + 1e-9);
                    EXPECT_TRUE(inside || near) << c.name << ": " << p.x << " " << p.y;
                }
            }
        }
        EXPECT_TRUE(sameBands(bands, bandsOf(surface, levels, &c.border, 1))) << c.name;
    }
}

TEST(ContourBands, BandsAreValidPolygonsForGeos) {
    VARO_SKIP_WITHOUT_PROGRAMS("ogrinfo") << "(Debian gdal-bin) validity check skipped";
    varo_test::ScratchFolder scratch;
    std::vector<BandCase> cases = bandCases();
    // Reaches x 30 and y 20, which fits inside each of the four grids that start at 0, whose
    // smallest spans are 36 by 28 and 34 by 30.
    const NBase::CCurve border =
        curveOf({{2, 2}, {30, 2}, {30, 20}, {15, 20}, {15, 10.5}, {9.5, 14}, {2, 10}});
    for (std::size_t k = 0; k < cases.size(); ++k) {
        for (const bool clipped : {false, true}) {
            const BandCase& c = cases[k];
            if (clipped && c.surface.xmin() != 0.0) {
                continue;  // the border is drawn in node units
            }
            const std::vector<ContourBand> bands =
                bandsOf(c.surface, c.levels, clipped ? &border : nullptr);
            // Twice the case number plus the clip flag gives each run its own file: case 1 writes
            // bands2 unclipped and bands3 clipped.
            const auto path = scratch.path("bands" + std::to_string(2 * k + clipped) + ".geojson");
            varo_test::WriteBandsAsGeoJson(bands, path);
            const std::vector<varo_test::OgrFeatureCheck> features =
                varo_test::OgrCheckFeatures(path);
            std::vector<std::size_t> written;  // the bands with polygons, in file order
            for (std::size_t b = 0; b < bands.size(); ++b) {
                if (!bands[b].polygons.empty()) {
                    written.push_back(b);
                }
            }
            // Must hold before features are matched to bands by position. Feature f belongs to
            // band written[f], which differs from band f once an empty band precedes it.
            ASSERT_EQ(features.size(), written.size()) << c.name;
            for (std::size_t f = 0; f < features.size(); ++f) {
                EXPECT_EQ(features[f].reason, "Valid Geometry")
                    << c.name << (clipped ? ", clipped" : "") << ": band " << written[f];
                const double ours = varo_test::BandArea(bands[written[f]]);
                // The tolerance is relative for large bands but never below 1e-9, so slivers with
                // almost no area are not held to an impossibly small difference.
                EXPECT_NEAR(features[f].area, ours, 1e-9 * std::max(1.0, ours)) << c.name;
            }
        }
    }
}

TEST(ContourBands, UndefinedNodesMakeAHoleInEveryBandAroundThem) {
    const struct {
        std::string name;
        CVaroSurface surface;
        std::vector<double> levels;
        std::vector<int> holes;  // per band
        // A value of 0.0 means that no exact area is known; the hole's vertices are then checked
        // by their distance from the origin instead.
        double holeArea;         // of the band holding the undefined cells' outline
        std::size_t bandAroundCells;
    } cases[] = {
        // Undefined nodes at x 12..13, y 8..11 leave out the cells x 11..14, y 7..12 (15 cells),
        // all inside the band (10, 15].
        {"block in a plane",
         SurfaceFromFunction(30, 20, 0, 0, 1, 1,
                             [](double x, double y) {
                                 return x >= 12 && x <= 13 && y >= 8 && y <= 11 ? kUndefined : x;
                             }),
         {5, 10, 15, 20, 25},
         {0, 0, 1, 0, 0, 0},
         -15.0,
         2},
        // A cone with its top undefined: the band below 3 is a ring around the gap, and every
        // band above is a ring as well.
        {"top of a cone",
         SurfaceFromFunction(31, 31, -15, -15, 1, 1,
                             [](double x, double y) {
                                 const double r = std::hypot(x, y);
                                 // The nodes with x and y from -1 to 1 are undefined. Node (2, 0)
                                 // is at exactly 2.0 and keeps the value 18, so the gap is the 4
                                 // by 4 square of cells around the origin.
                                 return r < 2.0 ? kUndefined : 20.0 - r;
                             }),
         {8, 12, 16},
         {1, 1, 1, 1},
         0.0,
         3},
    };
    for (const auto& c : cases) {
        const std::vector<ContourBand> bands = bandsOf(c.surface, c.levels);
        ASSERT_EQ(bands.size(), c.holes.size()) << c.name;
        for (std::size_t b = 0; b < bands.size(); ++b) {
            int holes = 0;
            for (const NVaro::BandPolygon& polygon : bands[b].polygons) {
                holes += static_cast<int>(polygon.holes.size());
            }
            EXPECT_EQ(holes, c.holes[b]) << c.name << ": band " << b;
        }
        const ContourBand& around = bands[c.bandAroundCells];
        // The checks below index the first polygon and its first hole, so a wrong count has to end
        // the test here.
        ASSERT_EQ(around.polygons.size(), 1u) << c.name;
        ASSERT_EQ(around.polygons[0].holes.size(), 1u) << c.name;
        if (c.holeArea != 0.0) {
            // The outline has whole-number corners, so its area is exact and needs no tolerance;
            // it is negative because the ring is a hole.
            EXPECT_EQ(NVaro::RingArea(around.polygons[0].holes[0]), c.holeArea) << c.name;
        }
        // The innermost ring of the cone: its hole is the gap's outline, not a level line.
        for (const NVaro::BandPoint& p : around.polygons[0].holes[0]) {
            if (c.holeArea == 0.0) {
                // The gap's corners are at hypot(2, 2), about 2.83, while the nearest level line,
                // 16, runs at a radius of about 4. The limit 3.0 tells the two apart.
                EXPECT_LT(std::hypot(p.x, p.y), 3.0) << c.name;
            }
        }
    }
}

TEST(ContourBands, FaultsCutEveryBand) {
    // The faulted horizon gridded by the octant search: the gridder leaves the nodes next to each
    // fault undefined, so every cell a fault passes through has an undefined corner and no band
    // covers a point of a fault.
    const std::string data = VARO_TEST_DATA_DIR "/faulted_horizon/";
    NVaro::CVaroScatterData samples;
    ASSERT_GT(samples.Read((data + "samples.csv").c_str()), 0);
    NVaro::CVaroXpand gridder;
    ASSERT_EQ(gridder.AddFaultage((data + "faults.txt").c_str()), 3);
    CVaroSurface surface;
    surface.Create(51, 41, 0.0, 0.0, 200.0, 200.0);
    ASSERT_TRUE(gridder.GenerateGrid(surface, samples));
    const std::vector<double> levels = {1600, 1800, 2000, 2200, 2400, 2600, 2800, 3000};
    const std::vector<ContourBand> bands = bandsOf(surface, levels);
    // Without real coverage the checks that no band contains a fault point would pass trivially,
    // so at least half of the 10000 by 8000 area must be filled.
    ASSERT_GT(totalArea(bands), 0.5 * 10000.0 * 8000.0);
    int points = 0;
    for (const NVaro::CVFault& fault : NVaro::ReadFaultText((data + "faults.txt").c_str())) {
        for (int k = 0; k + 1 < fault.Count(); ++k) {
            // Takes 201 evenly spaced points on each fault segment, both ends included.
            for (int s = 0; s <= 200; ++s) {
                const double x = fault.x(k) + (fault.x(k + 1) - fault.x(k)) * s / 200.0;
                const double y = fault.y(k) + (fault.y(k + 1) - fault.y(k)) * s / 200.0;
                // Truncation finds the cell for coordinates that are not negative: x = 1250 gives
                // column 6. The point must lie below 10000 in x and 8000 in y, since the next
                // column and row are read too.
                const int i = static_cast<int>(x / 200.0);
                const int j = static_cast<int>(y / 200.0);
                bool undefinedCorner = false;
                for (const double v : {surface.z(i, j), surface.z(i + 1, j), surface.z(i, j + 1),
                                       surface.z(i + 1, j + 1)}) {
                    undefinedCorner = undefinedCorner || v < -9999.9;
                }
                EXPECT_TRUE(undefinedCorner) << "cell " << i << " " << j;
                for (const ContourBand& band : bands) {
                    EXPECT_FALSE(varo_test::BandContains(band, x, y)) << x << " " << y;
                }
                ++points;
            }
        }
    }
    // More than 1000 points at 201 per segment means that at least five fault segments were
    // walked.
    EXPECT_GT(points, 1000);
}

TEST(ContourBands, BandEdgesRunAlongTheTracedLines) {
    const CVaroSurface surface = SurfaceFromFunction(26, 21, 0, 0, 10, 10, [](double x, double y) {
        return std::sin(0.03 * x) * std::cos(0.04 * y) * 10.0 + 0.02 * x;
    });
    std::vector<double> levels = {-6, -3, 0, 3, 6};
    const std::vector<ContourBand> bands = bandsOf(surface, levels);
    NVaro::CVaroContour tracer;
    CVaroSurface traced = surface;
    tracer.Contour(traced, levels, nullptr);
    ASSERT_GT(tracer.ContourNumber(), 5);
    int vertices = 0;
    for (const NVaro::CVContour& line : tracer.GetContours()) {
        // Matches the line to its level by exact equality, so the tracer has to hand back the
        // level value unchanged. A value that is not found gives levels.size(), which the
        // assertion below catches.
        const std::size_t level = static_cast<std::size_t>(
            std::find(levels.begin(), levels.end(), line.GetValue()) - levels.begin());
        ASSERT_LT(level, levels.size());
        for (const NBase::CPoint3D& p : line.GetPoints()) {
            // A vertex of the band below or above the level lies there too.
            bool found = false;
            // Level k is the upper limit of band k and the lower limit of band k + 1. Level 0 has
            // index 2 here, so its line parts band 2, (-3, 0], from band 3, (0, 3].
            for (const std::size_t b : {level, level + 1}) {
                for (const NVaro::BandPolygon& polygon : bands[b].polygons) {
                    // Compares vertex with vertex, so a ring that merely passes through the traced
                    // point is not enough; it needs a corner of its own there.
                    auto near = [&](const NVaro::BandRing& ring) {
                        return std::any_of(ring.begin(), ring.end(), [&](NVaro::BandPoint q) {
                            return std::fabs(q.x - p.x) < 1e-9 && std::fabs(q.y - p.y) < 1e-9;
                        });
                    };
                    found = found || near(polygon.outer) ||
                            std::any_of(polygon.holes.begin(), polygon.holes.end(), near);
                }
            }
            EXPECT_TRUE(found) << "level " << line.GetValue() << " at " << p.x << " " << p.y;
            ++vertices;
        }
    }
    EXPECT_GT(vertices, 100);
}

TEST(ContourBands, LevelsAndEdgeCases) {
    const CVaroSurface surface =
        SurfaceFromFunction(6, 5, 0, 0, 1, 1, [](double x, double y) { return x + y; });
    // Levels taken sorted, repeats once: bands (-inf, 2], (2, 5], (5, inf).
    const std::vector<ContourBand> bands = bandsOf(surface, {5, 2, 5});
    // Three distinct limits would give four bands; the repeated 5 must not open an empty band (5,
    // 5].
    ASSERT_EQ(bands.size(), 3u);
    EXPECT_EQ(bands[1].lower, 2.0);
    EXPECT_EQ(bands[1].upper, 5.0);
    EXPECT_EQ(bands[2].upper, std::numeric_limits<double>::infinity());
    // No level: one band of every defined cell; levels beyond the values: the same.
    for (const std::vector<double>& levels : {std::vector<double>{}, std::vector<double>{100}}) {
        const std::vector<ContourBand> one = bandsOf(surface, levels);
        // The 6 by 5 nodes form 5 * 4 = 20 unit cells. The largest value is 5 + 4 = 9, so a level
        // at 100 leaves them all in the first band.
        EXPECT_DOUBLE_EQ(varo_test::BandArea(one[0]), 20.0);
    }
    // A single row of nodes has no cell.
    const CVaroSurface row =
        SurfaceFromFunction(5, 1, 0, 0, 1, 1, [](double x, double) { return x; });
    // The bands are still returned for such a surface; they just hold no polygons.
    for (const ContourBand& band : bandsOf(row, {1, 2})) {
        EXPECT_TRUE(band.polygons.empty());
    }
    // Two borders that enclose nothing: one has too few points for a polygon, the other has three
    // points on one line and so zero area. Both must be refused, as must a NaN level, which has no
    // place in a sorted list.
    const NBase::CCurve segment = curveOf({{0, 0}, {3, 3}});
    const NBase::CCurve flat = curveOf({{0, 0}, {1, 1}, {2, 2}});
    EXPECT_THROW(bandsOf(surface, {1, std::nan("")}), std::invalid_argument);
    EXPECT_THROW(bandsOf(surface, {1}, &segment), std::invalid_argument);
    EXPECT_THROW(bandsOf(surface, {1}, &flat), std::invalid_argument);
}

}  // namespace
