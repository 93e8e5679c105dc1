// Five-point and nine-point smoothing of a surface, in place. The visiting order (columns
// outer, rows inner, both ascending) and the order of the additions fix the result to the bit:
// neighbours already visited in the current sweep contribute their new values.
#include <algorithm>
#include <array>
#include <cstdint>

#include "varo/base/cancellation.h"
#include "varo/grid/surface.h"

namespace NVaro {
namespace {

struct Offset {
    int di;
    int dj;
};

constexpr std::array<Offset, 4> kFivePoint = {{{0, 1}, {0, -1}, {1, 0}, {-1, 0}}};
constexpr std::array<Offset, 8> kNinePoint = {
    {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {0, -1}, {1, 1}, {1, 0}, {1, -1}}};

template <std::size_t N>
int smooth(CVaroSurface& surface, int passes, const std::array<Offset, N>& neighbours) {
    const int n = std::clamp(passes, 0, 1000);
    const int nx = surface.xnum();
    const int ny = surface.ynum();
    const double* values = surface.data();
    // The node counts are writable references of the parameter block: sweep only when the
    // value array really holds xnum * ynum values.
    if (n == 0 || nx < 3 || ny < 3 || values == nullptr ||
        static_cast<std::uint64_t>(nx) * static_cast<std::uint64_t>(ny) > surface.nodeCount()) {
        return n;
    }
    const auto at = [&](int i, int j) {
        return values[static_cast<std::size_t>(i) +
                      static_cast<std::size_t>(j) * static_cast<std::size_t>(nx)];
    };
    for (int pass = 0; pass < n; ++pass) {
        for (int i = 1; i < nx - 1; ++i) {
            // A column is ny nodes, microseconds to milliseconds of work.
            if (NProgress::CancellationRequested()) {
                return pass;
            }
            for (int j = 1; j < ny - 1; ++j) {
                const double v = at(i, j);
                if (IsUndefinedValue(v)) {
                    continue;
                }
                double sum = v;
                int count = 1;
                for (const Offset& o : neighbours) {
                    const double w = at(i + o.di, j + o.dj);
                    if (!IsUndefinedValue(w)) {
                        sum += w;
                        ++count;
                    }
                }
                if (count > 1) {
                    surface.SetValue(i, j, sum / count);
                }
            }
        }
    }
    return n;
}

}  // namespace

int CVaroSurface::Smooth5(int passes) {
    return smooth(*this, passes, kFivePoint);
}
int CVaroSurface::Smooth9(int passes) {
    return smooth(*this, passes, kNinePoint);
}

}  // namespace NVaro
