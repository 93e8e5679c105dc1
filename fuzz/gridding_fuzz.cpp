// Fuzz target of the gridding road on hostile numbers: the input's bytes become a small grid
// (its origin and steps taken as raw doubles: NaN, infinities, subnormals, 1e308), samples,
// a fault and a border. Both gridders run on them, the octant search in its parallel and its
// literal node loop, and the tracer, the border cut and the writers follow. Nothing may crash,
// hang or read out of bounds; the two octant-search loops must agree bit for bit, and on a
// grid with finite coordinates no node may be NaN; on tame numbers every octant-search estimate
// lies within the range of the finite samples.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "varo/contour/contour_tracer.h"
#include "varo/kriging/kriging_gridder.h"
#include "varo/xpand/xpand.h"

namespace {

using varo_fuzz::SameBits;

class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    // A double from 8 raw bytes, or from one byte picking a tame value, by a flag byte.
    double Number() {
        const std::uint8_t kind = Byte();
        if (kind & 1) {
            std::uint64_t bits = 0;
            for (int k = 0; k < 8; ++k) {
                bits |= static_cast<std::uint64_t>(Byte()) << (8 * k);
            }
            double v = 0;
            std::memcpy(&v, &bits, sizeof v);
            return v;
        }
        return static_cast<double>(static_cast<std::int8_t>(Byte())) * (kind >> 1);
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

std::vector<std::uint64_t> bitsOf(const NVaro::CVaroSurface& s) {
    std::vector<std::uint64_t> out(s.nodeCount());
    std::memcpy(out.data(), s.data(), s.nodeCount() * sizeof(double));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    const int nx = 4 + in.Byte() % 9;
    const int ny = 4 + in.Byte() % 9;
    const double x0 = in.Number(), y0 = in.Number(), dx = in.Number(), dy = in.Number();
    const int sampleCount = 3 + in.Byte() % 40;
    NVaro::CVaroScatterData samples(sampleCount);
    double zmin = INFINITY, zmax = -INFINITY;
    // Tame: every number within 1e-100 ... 1e100 in magnitude (or 0), so that no weight times z
    // underflows into the subnormals, where the mean loses its digits and may leave the range.
    const auto tameNumber = [](double v) {
        return v == 0.0 || (std::fabs(v) >= 1e-100 && std::fabs(v) <= 1e100);
    };
    bool tame = tameNumber(x0) && tameNumber(y0) && tameNumber(dx) && tameNumber(dy);
    for (int k = 0; k < sampleCount; ++k) {
        const double x = x0 + in.Number(), y = y0 + in.Number(), z = in.Number();
        samples.SetNext(x, y, z);
        if (std::isfinite(x) && std::isfinite(y) && std::isfinite(z)) {
            zmin = std::fmin(zmin, z);
            zmax = std::fmax(zmax, z);
            tame = tame && tameNumber(x) && tameNumber(y) && tameNumber(z);
        }
    }
    NBase::CCurve fault, border;
    for (int k = in.Byte() % 6; k > 0; --k) {
        fault.AddPoint(x0 + in.Number(), y0 + in.Number());
    }
    for (int k = in.Byte() % 7; k > 0; --k) {
        border.AddPoint(x0 + in.Number(), y0 + in.Number());
    }
    const auto configure = [&](CXPand& gridder) {
        if (fault.Count() >= 2) {
            auto* f = new NVaro::CVFault;
            for (int k = 0; k < fault.Count(); ++k) {
                f->AddPoint(fault.x(k), fault.y(k));
            }
            gridder.AddFault(f);
            gridder.GetFaultRange();
        }
        gridder.SetBorder(border);
    };

    NVaro::CVaroSurface parallel;
    if (parallel.Create(nx, ny, x0, y0, dx, dy) != 1) {
        return 0;
    }
    NVaro::CVaroSurface literal(parallel);
    {
        NVaro::CVaroXpand gridder;
        configure(gridder);
        gridder.SetThreadCount(3);
        gridder.GenerateGrid(parallel, samples);
        NVaro::CVaroXpand serial;
        configure(serial);
        serial.SetLiteralNodeLoop(true);
        serial.GenerateGrid(literal, samples);
    }
    FUZZ_CHECK(bitsOf(parallel) == bitsOf(literal));
    const bool finiteGrid = std::isfinite(parallel.x(0)) && std::isfinite(parallel.xmax()) &&
                            std::isfinite(parallel.y(0)) && std::isfinite(parallel.ymax());
    if (finiteGrid) {
        const double slack = 1e-12 * std::fmax(std::fabs(zmin), std::fabs(zmax));
        for (std::size_t k = 0; k < parallel.nodeCount(); ++k) {
            const double v = parallel.data()[k];
            FUZZ_CHECK(!std::isnan(v));
            FUZZ_CHECK(!tame || v == 0.0 || v == NVaro::kUndefinedValue ||
                       (v >= zmin - slack && v <= zmax + slack));
        }
    }

    NVaro::CVaroSurface kriged;
    kriged.Create(nx, ny, x0, y0, dx, dy);
    {
        NKGrid::CKGridXpand gridder;
        configure(gridder);
        gridder.SetThreadCount(2);
        gridder.GenerateGrid(kriged, samples);
    }
    if (finiteGrid && std::fmax(std::fabs(zmin), std::fabs(zmax)) < 1e100) {
        for (std::size_t k = 0; k < kriged.nodeCount(); ++k) {
            FUZZ_CHECK(!std::isnan(kriged.data()[k]));
        }
    }

    static varo_fuzz::MemoryFile out("road.txt");
    std::vector<double> levels = {zmin, 0.5 * (zmin + zmax), zmax, 0.0};
    NVaro::CVaroContour tracer;
    tracer.SetThreadCount(2);
    tracer.Contour(parallel, levels, nullptr);
    tracer.Contour(kriged, levels, nullptr);
    tracer.Cutoff(border);
    tracer.PrintContours(out.path(), "road");
    parallel.Smooth5(2);
    parallel.WriteGrd(out.path());
    kriged.WriteGrid3DMesh(out.path());
    return 0;
}
