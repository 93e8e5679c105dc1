// Fuzz target of the DFG grid reader, CVaroSurface::ReadDfg. The input is the file. Its result is
// compared with a plain decoding of the format under the reader's documented refusals (labels,
// node counts of at least 1, bytes for every value); a refused file must leave the surface as it
// was. A grid that was read then goes down the rest of the road: written back as DFG and read
// again bit for bit, written as Surfer and 3-D mesh text, smoothed, cut to a border and traced,
// so that hostile headers and values (NaN, infinities, zero or huge steps) reach every consumer.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "varo/contour/contour_tracer.h"
#include "varo/grid/surface.h"

namespace {

using varo_fuzz::SameBits;

struct Grid {
    std::int32_t nx = 0;
    std::int32_t ny = 0;
    double xmin = 0, ymin = 0, dx = 0, dy = 0, zmin = 0, zmax = 0;
    std::vector<double> values;
};

std::uint64_t little(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int k = 0; k < bytes; ++k) {
        v |= static_cast<std::uint64_t>(p[k]) << (8 * k);
    }
    return v;
}

double littleDouble(const std::uint8_t* p) {
    const std::uint64_t bits = little(p, 8);
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The file format, read straight from its table of offsets.
std::optional<Grid> referenceRead(const std::uint8_t* data, std::size_t size) {
    static constexpr std::array<std::pair<std::size_t, const char*>, 8> labels{{{0, "m=\n"},
                                                                                {7, "n=\n"},
                                                                                {14, "xmin=\n"},
                                                                                {28, "ymin=\n"},
                                                                                {42, "  dx=\n"},
                                                                                {56, "  dy=\n"},
                                                                                {70, "zmin=\n"},
                                                                                {84, "zmax=\n"}}};
    if (size < 99) {
        return std::nullopt;
    }
    for (const auto& [offset, text] : labels) {
        if (std::memcmp(data + offset, text, std::strlen(text)) != 0) {
            return std::nullopt;
        }
    }
    Grid g;
    g.nx = static_cast<std::int32_t>(static_cast<std::uint32_t>(little(data + 3, 4)));
    g.ny = static_cast<std::int32_t>(static_cast<std::uint32_t>(little(data + 10, 4)));
    if (g.nx <= 0 || g.ny <= 0) {
        return std::nullopt;
    }
    g.xmin = littleDouble(data + 20);
    g.ymin = littleDouble(data + 34);
    g.dx = littleDouble(data + 48);
    g.dy = littleDouble(data + 62);
    g.zmin = littleDouble(data + 76);
    g.zmax = littleDouble(data + 90);
    const std::uint8_t type = data[98];
    const std::size_t width = type == 2 ? 2 : type == 4 ? 4 : 8;
    const std::uint64_t count = static_cast<std::uint64_t>(g.nx) * static_cast<std::uint64_t>(g.ny);
    if (count > (size - 99) / width) {
        return std::nullopt;
    }
    const std::uint8_t* p = data + 99;
    g.values.resize(static_cast<std::size_t>(count));
    for (double& v : g.values) {
        if (width == 2) {
            v = g.zmin + (g.zmax - g.zmin) * (static_cast<double>(little(p, 2)) / 65536.0);
        } else if (width == 4) {
            v = g.zmin + (g.zmax - g.zmin) * (static_cast<double>(little(p, 4)) / 4294967295.0);
        } else {
            v = littleDouble(p);
        }
        p += width;
    }
    return g;
}

void expectGrid(const NVaro::CVaroSurface& s, const Grid& g) {
    FUZZ_CHECK(s.xnum() == g.nx && s.ynum() == g.ny);
    FUZZ_CHECK(SameBits(s.xmin(), g.xmin) && SameBits(s.ymin(), g.ymin));
    FUZZ_CHECK(SameBits(s.dx(), g.dx) && SameBits(s.dy(), g.dy));
    FUZZ_CHECK(SameBits(s.vmin(), g.zmin) && SameBits(s.vmax(), g.zmax));
    FUZZ_CHECK(s.nodeCount() == g.values.size());
    for (std::size_t k = 0; k < g.values.size(); ++k) {
        FUZZ_CHECK(SameBits(s.data()[k], g.values[k]));
    }
}

// A surface of 2 x 2 nodes with known values, to see that a refused file changes nothing.
void preload(NVaro::CVaroSurface& s) {
    s.Create(2, 2, 10.0, 20.0, 1.5, 2.5);
    s.SetValue(0, 0, 1.0);
    s.SetValue(1, 0, 2.0);
    s.SetValue(0, 1, 3.0);
    s.SetValue(1, 1, 4.0);
    s.SetRange(1.0, 4.0);
}

const Grid kPreloaded{2, 2, 10.0, 20.0, 1.5, 2.5, 1.0, 4.0, {1.0, 2.0, 3.0, 4.0}};

// Every consumer of a grid that was read; none may crash, hang or read out of bounds.
void downTheRoad(NVaro::CVaroSurface& s, const Grid& g) {
    static varo_fuzz::MemoryFile written("written.dfg");
    static varo_fuzz::MemoryFile text("written.txt");

    FUZZ_CHECK(s.WriteDfg(written.path()) == 1);
    NVaro::CVaroSurface back;
    FUZZ_CHECK(back.ReadDfg(written.path()) == 1);
    FUZZ_CHECK(back.xnum() == g.nx && back.ynum() == g.ny);
    FUZZ_CHECK(SameBits(back.xmin(), s.x(0)) && SameBits(back.ymin(), s.y(0)));
    for (std::size_t k = 0; k < g.values.size(); ++k) {
        FUZZ_CHECK(SameBits(back.data()[k], g.values[k]));
    }

    s.WriteGrd(text.path());
    FUZZ_CHECK(text.Content().compare(0, 6, "DSAA\r\n") == 0);
    s.WriteGrid3DMesh(text.path());

    NVaro::CVaroSurface copy(s);
    copy.Smooth5(2);
    copy = s;
    copy.Smooth9(2);

    // A border over the grid's extent, corners taken from the header as they are.
    NBase::CCurve border;
    const double x0 = s.x(0), x1 = s.xmax(), y0 = s.y(0), y1 = s.ymax();
    border.AddPoint(x0, y0);
    border.AddPoint(x1, y0 + 0.5 * (y1 - y0));
    border.AddPoint(x0 + 0.5 * (x1 - x0), y1);
    border.AddPoint(x0, y1);
    copy = s;
    copy.CutOff(border);

    // Levels from the values themselves: hostile values become hostile levels.
    std::vector<double> levels = {0.0, g.zmin, g.zmax, 0.5 * (g.zmin + g.zmax)};
    if (!g.values.empty()) {
        levels.push_back(g.values.front());
        levels.push_back(g.values[g.values.size() / 2]);
    }
    NVaro::CVaroContour tracer;
    for (const double level : levels) {
        tracer.Contour(s, level, "L");
    }
    for (const NVaro::CVContour& line : tracer.GetContours()) {
        FUZZ_CHECK(line.Size() >= 0);
    }
    tracer.Cutoff(border);
    tracer.PrintContours(text.path(), "grid");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static varo_fuzz::MemoryFile file("input.dfg");
    file.Assign(data, size);
    const std::optional<Grid> expected = referenceRead(data, size);

    NVaro::CVaroSurface surface;
    preload(surface);
    const int result = surface.ReadDfg(file.path());
    if (!expected) {
        FUZZ_CHECK(result == 0);
        expectGrid(surface, kPreloaded);
        return 0;
    }
    FUZZ_CHECK(result == 1);
    expectGrid(surface, *expected);
    downTheRoad(surface, *expected);
    return 0;
}
