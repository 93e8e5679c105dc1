// The exact border clip of the filled contours (see band_border.h for the tie rule).
//
// In a cell a border edge comes near, each triangle is cut as a small arrangement: its three
// edges are split at the level crossings and where border edges cross them, and each piece is
// known to lie inside or outside the border (the exact answer at the edge's first corner,
// switched at every crossing); the border's own pieces inside the triangle are split where they
// cross the levels; each level chord is split where border pieces cross it, its pieces inside
// or outside alternating from the answer at its end. Everything is decided from the edge alone
// (the two triangles beside an edge order its events from the same computation), so the pieces
// of neighbouring triangles meet on equal keys.
#include "varo/contour/detail/band_border.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "varo/base/predicates.h"

namespace NVaro::detail {
namespace {

// A millionth of a step: a border edge this close to a cell's rectangle makes it a touched cell.
constexpr double kNearFraction = 1e-6;

double orientation(double ax, double ay, double bx, double by, double cx, double cy) {
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// Pieces along the triangle edge a -> b, given the edge's events in the order from its lower
// key to its higher key.
struct EdgeView {
    const BandVertex* a = nullptr;
    const BandVertex* b = nullptr;
    bool forward = true;  // a is the lower key
};

}  // namespace

BandBorder::BandBorder(const NBase::CCurve& border, const GridFrame& grid) : grid_(grid) {
    for (int k = 0; k < border.Count(); ++k) {
        const double x = border.x(k);
        const double y = border.y(k);
        if (!std::isfinite(x) || !std::isfinite(y)) {
            throw std::invalid_argument("contour bands: border vertex " + std::to_string(k + 1) +
                                        " is not a pair of finite numbers");
        }
        if (!xs_.empty() && xs_.back() == x && ys_.back() == y) {
            continue;
        }
        xs_.push_back(x);
        ys_.push_back(y);
    }
    while (xs_.size() > 1 && xs_.back() == xs_.front() && ys_.back() == ys_.front()) {
        xs_.pop_back();
        ys_.pop_back();
    }
    if (xs_.size() < 3) {
        throw std::invalid_argument("contour bands: the border needs at least 3 distinct vertices");
    }
    if (xs_.size() >= (std::size_t{1} << 24)) {
        throw std::invalid_argument("contour bands: a border of more than 16777215 vertices");
    }
    double twice = 0.0;
    for (std::size_t k = 1; k + 1 < xs_.size(); ++k) {
        twice += orientation(xs_[0], ys_[0], xs_[k], ys_[k], xs_[k + 1], ys_[k + 1]);
    }
    if (!(twice != 0.0)) {
        throw std::invalid_argument("contour bands: the border encloses no area");
    }
    if (twice < 0.0) {
        std::reverse(xs_.begin(), xs_.end());
        std::reverse(ys_.begin(), ys_.end());
    }
    const auto n = static_cast<std::uint32_t>(xs_.size());
    const int nx = grid.nx;
    const int ny = grid.ny;
    if (nx < 2 || ny < 2) {
        return;
    }

    // Status rows: y of node row j at 2 j, of centre row j at 2 j + 1. A perturbed vertex lies
    // above y exactly when its own y >= y, so an edge straddles y when min < y <= max.
    const int statusRows = 2 * ny - 1;
    auto statusY = [&](int r) { return r % 2 == 0 ? grid.NodeY(r / 2) : grid.CentreY(r / 2); };
    std::vector<double> rowY(static_cast<std::size_t>(statusRows));
    for (int r = 0; r < statusRows; ++r) {
        rowY[static_cast<std::size_t>(r)] = statusY(r);
    }
    auto straddled = [&](std::uint32_t k, std::size_t& first, std::size_t& last) {
        const double lo = std::min(ys_[k], ys_[next(k)]);
        const double hi = std::max(ys_[k], ys_[next(k)]);
        first =
            static_cast<std::size_t>(std::upper_bound(rowY.begin(), rowY.end(), lo) - rowY.begin());
        last =
            static_cast<std::size_t>(std::upper_bound(rowY.begin(), rowY.end(), hi) - rowY.begin());
    };
    rowStart_.assign(static_cast<std::size_t>(statusRows) + 1, 0);
    for (std::uint32_t k = 0; k < n; ++k) {
        std::size_t first = 0;
        std::size_t last = 0;
        straddled(k, first, last);
        for (std::size_t r = first; r < last; ++r) {
            ++rowStart_[r + 1];
        }
    }
    for (std::size_t r = 0; r < static_cast<std::size_t>(statusRows); ++r) {
        rowStart_[r + 1] += rowStart_[r];
    }
    rowEdges_.resize(rowStart_.back());
    {
        std::vector<std::uint32_t> cursor(rowStart_.begin(), rowStart_.end() - 1);
        for (std::uint32_t k = 0; k < n; ++k) {
            std::size_t first = 0;
            std::size_t last = 0;
            straddled(k, first, last);
            for (std::size_t r = first; r < last; ++r) {
                rowEdges_[cursor[r]++] = k;
            }
        }
    }

    // Touched cells: those whose rectangle, widened by the margin, meets a border edge.
    const double margin = kNearFraction * std::max(grid.dx, grid.dy);
    struct Touch {
        std::int64_t cell;
        std::uint32_t edge;
    };
    std::vector<Touch> touches;
    const double gridXHigh = grid.NodeX(nx - 1);
    const double gridYHigh = grid.NodeY(ny - 1);
    for (std::uint32_t k = 0; k < n; ++k) {
        const double px = xs_[k];
        const double py = ys_[k];
        const double qx = xs_[next(k)];
        const double qy = ys_[next(k)];
        const double ylo = std::max(std::min(py, qy) - margin, grid.ymin);
        const double yhi = std::min(std::max(py, qy) + margin, gridYHigh);
        if (ylo > yhi || std::max(px, qx) + margin < grid.xmin ||
            std::min(px, qx) - margin > gridXHigh) {
            continue;
        }
        const int jlo =
            std::clamp(static_cast<int>(std::floor((ylo - grid.ymin) / grid.dy)) - 1, 0, ny - 2);
        const int jhi =
            std::clamp(static_cast<int>(std::floor((yhi - grid.ymin) / grid.dy)) + 1, 0, ny - 2);
        for (int j = jlo; j <= jhi; ++j) {
            const double y0 = std::max(grid.NodeY(j) - margin, std::min(py, qy));
            const double y1 = std::min(grid.NodeY(j + 1) + margin, std::max(py, qy));
            if (y0 > y1) {
                continue;
            }
            double xa = std::min(px, qx);
            double xb = std::max(px, qx);
            if (py != qy) {
                const double xAt0 = px + (y0 - py) * (qx - px) / (qy - py);
                const double xAt1 = px + (y1 - py) * (qx - px) / (qy - py);
                xa = std::max(xa, std::min(xAt0, xAt1));
                xb = std::min(xb, std::max(xAt0, xAt1));
            }
            xa -= margin;
            xb += margin;
            if (xb < grid.xmin || xa > gridXHigh) {
                continue;
            }
            const int ilo =
                std::clamp(static_cast<int>(std::floor((xa - grid.xmin) / grid.dx)) - 1, 0, nx - 2);
            const int ihi =
                std::clamp(static_cast<int>(std::floor((xb - grid.xmin) / grid.dx)) + 1, 0, nx - 2);
            for (int i = ilo; i <= ihi; ++i) {
                // The cell's widened rectangle against the edge's piece in this row.
                if (grid.NodeX(i + 1) + margin < xa || grid.NodeX(i) - margin > xb) {
                    continue;
                }
                touches.push_back({grid.CellIndex(i, j), k});
            }
        }
    }
    std::sort(touches.begin(), touches.end(), [](const Touch& a, const Touch& b) {
        return a.cell < b.cell || (a.cell == b.cell && a.edge < b.edge);
    });
    touchedBits_.assign(static_cast<std::size_t>(grid.CellCount() / 64 + 1), 0);
    for (std::size_t t = 0; t < touches.size(); ++t) {
        const Touch& touch = touches[t];
        if (t == 0 || touches[t - 1].cell != touch.cell) {
            touchedCells_.push_back(touch.cell);
            touchedStart_.push_back(static_cast<std::uint32_t>(touchedEdges_.size()));
            touchedBits_[static_cast<std::size_t>(touch.cell >> 6)] |= std::uint64_t{1}
                                                                       << (touch.cell & 63);
        }
        touchedEdges_.push_back(touch.edge);
    }
    touchedStart_.push_back(static_cast<std::uint32_t>(touchedEdges_.size()));
}

std::span<const std::uint32_t> BandBorder::EdgesNear(std::int64_t cell) const {
    const auto it = std::lower_bound(touchedCells_.begin(), touchedCells_.end(), cell);
    if (it == touchedCells_.end() || *it != cell) {
        return {};
    }
    const auto at = static_cast<std::size_t>(it - touchedCells_.begin());
    return std::span(touchedEdges_)
        .subspan(touchedStart_[at], touchedStart_[at + 1] - touchedStart_[at]);
}

int BandBorder::vertexSide(double ax, double ay, double bx, double by, std::uint32_t k) const {
    const int side = NBase::Orient2D(ax, ay, bx, by, xs_[k], ys_[k]);
    if (side != 0) {
        return side;
    }
    // The vertex moved by (e, e h): the first-order term of the orientation decides.
    if (by != ay) {
        return by < ay ? 1 : -1;
    }
    return bx > ax ? 1 : -1;
}

int BandBorder::sideOfEdge(std::uint32_t k, double cx, double cy) const {
    const std::uint32_t m = next(k);
    const int side = NBase::Orient2D(xs_[k], ys_[k], xs_[m], ys_[m], cx, cy);
    if (side != 0) {
        return side;
    }
    if (ys_[m] != ys_[k]) {
        return ys_[m] > ys_[k] ? 1 : -1;
    }
    return xs_[k] > xs_[m] ? 1 : -1;
}

bool BandBorder::edgeCrosses(std::uint32_t k, const BandVertex& a, const BandVertex& b) const {
    if (vertexSide(a.x, a.y, b.x, b.y, k) == vertexSide(a.x, a.y, b.x, b.y, next(k))) {
        return false;
    }
    return sideOfEdge(k, a.x, a.y) != sideOfEdge(k, b.x, b.y);
}

bool BandBorder::borderCrossingBefore(std::uint32_t first, std::uint32_t second,
                                      const BandVertex& lo, const BandVertex& hi) const {
    if (first == second) {
        return false;
    }
    std::uint32_t shared = 0;
    std::uint32_t firstFar = 0;
    std::uint32_t secondFar = 0;
    if (next(first) == second) {
        shared = second;
        firstFar = first;
        secondFar = next(second);
    } else if (next(second) == first) {
        shared = first;
        firstFar = next(first);
        secondFar = second;
    } else {
        return first < second;
    }
    // From the common vertex V on the left of lo -> hi, the ray to the first far end meets the
    // edge nearer lo exactly when it turns clockwise to the second; on the right, the reverse.
    const int turn = NBase::Orient2D(xs_[shared], ys_[shared], xs_[firstFar], ys_[firstFar],
                                     xs_[secondFar], ys_[secondFar]);
    if (turn == 0) {
        return first < second;
    }
    const int side = vertexSide(lo.x, lo.y, hi.x, hi.y, shared);
    return side > 0 ? turn > 0 : turn < 0;
}

bool BandBorder::PointInside(double x, int statusRow) const {
    const double y = statusRow % 2 == 0 ? grid_.NodeY(statusRow / 2) : grid_.CentreY(statusRow / 2);
    bool inside = false;
    const auto r = static_cast<std::size_t>(statusRow);
    for (std::uint32_t e = rowStart_[r]; e < rowStart_[r + 1]; ++e) {
        const std::uint32_t k = rowEdges_[e];
        // Upward edges pass right of the point when it lies left of them, downward ones when it
        // lies right of them.
        const bool upward = ys_[next(k)] >= y;
        const int side = sideOfEdge(k, x, y);
        if ((upward && side > 0) || (!upward && side < 0)) {
            inside = !inside;
        }
    }
    return inside;
}

void BandBorder::RowInside(int j, std::span<std::uint8_t> inside, BorderScratch& scratch) const {
    const auto r = static_cast<std::size_t>(2 * j + 1);
    const double y = grid_.CentreY(j);
    std::vector<double>& xs = scratch.rowCrossings;
    xs.clear();
    for (std::uint32_t e = rowStart_[r]; e < rowStart_[r + 1]; ++e) {
        const std::uint32_t k = rowEdges_[e];
        const std::uint32_t m = next(k);
        xs.push_back(xs_[k] + (y - ys_[k]) * (xs_[m] - xs_[k]) / (ys_[m] - ys_[k]));
    }
    std::sort(xs.begin(), xs.end());
    // The crossings left of a cell's centre: an odd count puts it inside. No crossing lies in an
    // untouched cell, so which side of the centre each falls is certain there.
    std::size_t left = 0;
    for (int i = 0; i + 1 < grid_.nx; ++i) {
        const double cx = grid_.CentreX(i);
        while (left < xs.size() && xs[left] < cx) {
            ++left;
        }
        inside[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(left % 2);
    }
}

void BandBorder::EmitTriangle(const BandVertex (&corner)[3], const std::uint64_t (&edgeId)[3],
                              const bool (&open)[3], const bool (&inside)[3], int row,
                              std::uint64_t triangle, std::span<const std::uint32_t> nearEdges,
                              const LevelSet& levels, EdgeSink& sink,
                              BorderScratch& scratch) const {
    using Event = BorderScratch::Event;
    using ChordEnds = BorderScratch::ChordEnds;
    // 1. The events of each edge, from its lower key to its higher key.
    for (int k = 0; k < 3; ++k) {
        const BandVertex& a = corner[k];
        const BandVertex& b = corner[(k + 1) % 3];
        const bool forward = a.key < b.key;
        const BandVertex& lo = forward ? a : b;
        const BandVertex& hi = forward ? b : a;
        const bool loInside = forward ? inside[k] : inside[(k + 1) % 3];
        std::vector<Event>& events = scratch.events[k];
        events.clear();
        const double ex = hi.x - lo.x;
        const double ey = hi.y - lo.y;
        const double length2 = ex * ex + ey * ey;
        for (int level = std::min(a.band, b.band); level < std::max(a.band, b.band); ++level) {
            Event event;
            event.type = 0;
            event.level = level;
            event.point = LevelCrossing(lo, hi, edgeId[k], level, levels);
            if (event.point.key == lo.key) {
                event.u = 0.0;
            } else if (event.point.key == hi.key) {
                event.u = 1.0;
            } else {
                event.u = ((event.point.x - lo.x) * ex + (event.point.y - lo.y) * ey) / length2;
            }
            events.push_back(event);
        }
        for (const std::uint32_t beta : nearEdges) {
            if (!edgeCrosses(beta, lo, hi)) {
                continue;
            }
            const std::uint32_t m = next(beta);
            // The crossing as a point of the triangle edge: where the two lines meet at a healthy
            // angle it is the intersection; where they are nearly parallel its place along the
            // edge is uncertain, but every point of the edge is then next to the border.
            const double pA = orientation(xs_[beta], ys_[beta], xs_[m], ys_[m], lo.x, lo.y);
            const double pB = orientation(xs_[beta], ys_[beta], xs_[m], ys_[m], hi.x, hi.y);
            Event event;
            event.type = 1;
            event.borderEdge = beta;
            event.u = pA != pB ? std::clamp(pA / (pA - pB), 0.0, 1.0) : 0.5;
            event.point.key = MakeKey(PointKind::kBorderCrossing,
                                      edgeId[k] | static_cast<std::uint64_t>(beta) << 37);
            event.point.x = lo.x + event.u * (hi.x - lo.x);
            event.point.y = lo.y + event.u * (hi.y - lo.y);
            // Where the exact crossing is a border vertex on the edge, or a corner of the edge on
            // the border, it takes that point's own coordinates (the perturbed crossing is
            // infinitely close to it), so that no pair of points one rounding apart is left.
            if (NBase::Orient2D(lo.x, lo.y, hi.x, hi.y, xs_[beta], ys_[beta]) == 0) {
                event.point.x = xs_[beta];
                event.point.y = ys_[beta];
            } else if (NBase::Orient2D(lo.x, lo.y, hi.x, hi.y, xs_[m], ys_[m]) == 0) {
                event.point.x = xs_[m];
                event.point.y = ys_[m];
            } else if (NBase::Orient2D(xs_[beta], ys_[beta], xs_[m], ys_[m], lo.x, lo.y) == 0) {
                event.point.x = lo.x;
                event.point.y = lo.y;
                event.u = 0.0;
            } else if (NBase::Orient2D(xs_[beta], ys_[beta], xs_[m], ys_[m], hi.x, hi.y) == 0) {
                event.point.x = hi.x;
                event.point.y = hi.y;
                event.u = 1.0;
            }
            if (SamePoint(event.point.x, event.point.y, lo.x, lo.y)) {
                event.point.x = lo.x;
                event.point.y = lo.y;
                event.u = 0.0;
            } else if (SamePoint(event.point.x, event.point.y, hi.x, hi.y)) {
                event.point.x = hi.x;
                event.point.y = hi.y;
                event.u = 1.0;
            }
            event.point.z = lo.z + event.u * (hi.z - lo.z);
            events.push_back(event);
        }
        // A border crossing computed onto an end of the edge lies, perturbed, just inside it:
        // after a level crossing at the first end, before one at the last. Two border edges
        // from one vertex that cross the edge at the same computed point (the vertex on the
        // edge, or on a node) are ordered by the exact turn at their common vertex.
        std::sort(events.begin(), events.end(), [&](const Event& p, const Event& q) {
            if (p.u != q.u) {
                return p.u < q.u;
            }
            if (p.type != q.type) {
                return p.u < 1.0 ? p.type < q.type : p.type > q.type;
            }
            if (p.type == 0) {
                return p.level < q.level;
            }
            return borderCrossingBefore(p.borderEdge, q.borderEdge, lo, hi);
        });
        // A border crossing one rounding from a level crossing takes its position.
        for (std::size_t e = 0; e + 1 < events.size(); ++e) {
            Event& p = events[e];
            Event& q = events[e + 1];
            if (p.type != q.type && SamePoint(p.point.x, p.point.y, q.point.x, q.point.y)) {
                Event& border = p.type == 1 ? p : q;
                const Event& level = p.type == 1 ? q : p;
                border.point.x = level.point.x;
                border.point.y = level.point.y;
            }
        }
        // Walk from the lower key: band and inside state at each event.
        int band = lo.band;
        bool in = loInside;
        const bool rising = lo.band < hi.band;
        for (Event& event : events) {
            event.inside = in;
            if (event.type == 0) {
                band = rising ? event.level + 1 : event.level;
            } else {
                event.point.band = band;
                in = !in;
            }
        }
        if (!open[k]) {
            continue;
        }
        // The open edge's pieces inside the border, in the triangle's direction.
        auto piece = [&](const BandVertex& from, const BandVertex& to, int pieceBand, bool on) {
            if (on && from.key != to.key) {
                sink.Add(pieceBand, from, to, row);
            }
        };
        if (forward) {
            const BandVertex* from = &lo;
            int pieceBand = lo.band;
            for (const Event& event : events) {
                piece(*from, event.point, pieceBand, event.inside);
                if (event.type == 0) {
                    pieceBand = rising ? event.level + 1 : event.level;
                }
                from = &event.point;
            }
            piece(*from, hi, hi.band, in);
        } else {
            const BandVertex* from = &hi;
            int pieceBand = hi.band;
            bool on = in;
            for (auto it = events.rbegin(); it != events.rend(); ++it) {
                const Event& event = *it;
                // Going backwards, the state after the event is the one recorded before it,
                // flipped for a border event.
                const bool after = event.type == 1 ? !event.inside : event.inside;
                on = after;
                piece(*from, event.point, pieceBand, on);
                if (event.type == 0) {
                    pieceBand = rising ? event.level : event.level + 1;
                }
                from = &event.point;
            }
            piece(*from, lo, lo.band, loInside);
        }
    }

    // The two ends of each level's chord: where the values rise past the level going round the
    // triangle (up) and where they fall past it (down).
    const int lowest = std::min({corner[0].band, corner[1].band, corner[2].band});
    const int highest = std::max({corner[0].band, corner[1].band, corner[2].band});
    scratch.chords.assign(static_cast<std::size_t>(highest - lowest), ChordEnds{});
    for (int k = 0; k < 3; ++k) {
        const BandVertex& a = corner[k];
        const BandVertex& b = corner[(k + 1) % 3];
        for (const Event& event : scratch.events[k]) {
            if (event.type == 0) {
                ChordEnds& ends = scratch.chords[static_cast<std::size_t>(event.level - lowest)];
                (a.band < b.band ? ends.up : ends.down) = &event;
            }
        }
    }

    // 2. The border's pieces inside the triangle, split at the levels.
    scratch.hits.clear();
    std::uint64_t counter = 0;
    auto insideTriangle = [&](std::uint32_t k) {
        for (int e = 0; e < 3; ++e) {
            const BandVertex& a = corner[e];
            const BandVertex& b = corner[(e + 1) % 3];
            if (vertexSide(a.x, a.y, b.x, b.y, k) < 0) {
                return false;
            }
        }
        return true;
    };
    auto vertexPoint = [&](std::uint32_t k) {
        BandVertex p;
        p.key = MakeKey(PointKind::kBorderVertex, k);
        p.x = xs_[k];
        p.y = ys_[k];
        // The triangle's plane at the vertex.
        const BandVertex& a = corner[0];
        const BandVertex& b = corner[1];
        const BandVertex& c = corner[2];
        const double det = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
        const double wb = ((p.x - a.x) * (c.y - a.y) - (c.x - a.x) * (p.y - a.y)) / det;
        const double wc = ((b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y)) / det;
        p.z = a.z + wb * (b.z - a.z) + wc * (c.z - a.z);
        p.band = std::clamp(levels.BandOf(p.z), lowest, highest);
        // On a level exactly: the perturbed vertex lies on the side the plane rises towards
        // along (1, h).
        if (static_cast<std::size_t>(p.band) < levels.levels.size() &&
            p.z == levels.levels[static_cast<std::size_t>(p.band)]) {
            const double gx = ((b.z - a.z) * (c.y - a.y) - (c.z - a.z) * (b.y - a.y)) / det;
            const double gy = ((b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z)) / det;
            if (gx > 0.0 || (gx == 0.0 && gy > 0.0)) {
                ++p.band;
            }
        }
        return p;
    };
    for (const std::uint32_t beta : nearEdges) {
        const std::uint32_t m = next(beta);
        const bool startInside = insideTriangle(beta);
        const bool endInside = insideTriangle(m);
        const Event* entry = nullptr;
        const Event* exit = nullptr;
        for (int k = 0; k < 3; ++k) {
            for (const Event& event : scratch.events[k]) {
                if (event.type == 1 && event.borderEdge == beta) {
                    const BandVertex& a = corner[k];
                    const BandVertex& b = corner[(k + 1) % 3];
                    (vertexSide(a.x, a.y, b.x, b.y, beta) < 0 ? entry : exit) = &event;
                }
            }
        }
        if ((!startInside && entry == nullptr) || (!endInside && exit == nullptr)) {
            continue;
        }
        const BandVertex from = startInside ? vertexPoint(beta) : entry->point;
        const BandVertex to = endInside ? vertexPoint(m) : exit->point;
        BandVertex previous = from;
        double previousW = 0.0;
        auto piece = [&](int pieceBand, const BandVertex& p) {
            if (p.key != previous.key) {
                sink.Add(pieceBand, previous, p, row);
            }
            previous = p;
        };
        auto crossing = [&](int level) {
            // Where the piece meets the level's chord (the level line in the triangle), so that
            // the split point lies on the chord it splits; by the values along the piece where
            // the chord has no length.
            const double value = levels.levels[static_cast<std::size_t>(level)];
            double w = to.z != from.z ? (value - from.z) / (to.z - from.z) : 0.5;
            const ChordEnds& ends = scratch.chords[static_cast<std::size_t>(level - lowest)];
            if (ends.up != nullptr && ends.down != nullptr &&
                ends.up->point.key != ends.down->point.key) {
                const BandVertex& p = ends.up->point;
                const BandVertex& q = ends.down->point;
                const double oFrom = orientation(p.x, p.y, q.x, q.y, from.x, from.y);
                const double oTo = orientation(p.x, p.y, q.x, q.y, to.x, to.y);
                if (oFrom != oTo) {
                    w = oFrom / (oFrom - oTo);
                }
            }
            w = std::clamp(w, previousW, 1.0);
            previousW = w;
            // A crossing on an end of the piece is that end (a level through the point where
            // the border crosses an edge lying on the level, say).
            if (w == 0.0 || w == 1.0) {
                BandVertex p = w == 0.0 ? from : to;
                p.band = level;
                scratch.hits.push_back({level, p, 0.0});
                return p;
            }
            BandVertex p;
            p.key = MakeKey(PointKind::kFragmentLevel, triangle << 24 | counter++);
            p.x = from.x + w * (to.x - from.x);
            p.y = from.y + w * (to.y - from.y);
            if (SamePoint(p.x, p.y, from.x, from.y) || SamePoint(p.x, p.y, to.x, to.y)) {
                p = SamePoint(p.x, p.y, from.x, from.y) ? from : to;
            }
            p.z = value;
            p.band = level;
            scratch.hits.push_back({level, p, 0.0});
            return p;
        };
        if (from.band < to.band) {
            for (int level = from.band; level < to.band; ++level) {
                piece(level, crossing(level));
            }
        } else {
            for (int level = from.band - 1; level >= to.band; --level) {
                piece(level + 1, crossing(level));
            }
        }
        piece(to.band, to);
    }

    // 3. The level chords, split where border pieces cross them.
    for (int level = lowest; level < highest; ++level) {
        const ChordEnds& ends = scratch.chords[static_cast<std::size_t>(level - lowest)];
        if (ends.up == nullptr || ends.down == nullptr) {
            continue;
        }
        const BandVertex& p = ends.up->point;
        const BandVertex& q = ends.down->point;
        const double cx = q.x - p.x;
        const double cy = q.y - p.y;
        // Hits of this level, ordered along the chord from up to down.
        auto first =
            std::partition(scratch.hits.begin(), scratch.hits.end(),
                           [&](const BorderScratch::ChordHit& h) { return h.level == level; });
        for (auto it = scratch.hits.begin(); it != first; ++it) {
            it->along = (it->point.x - p.x) * cx + (it->point.y - p.y) * cy;
        }
        std::sort(scratch.hits.begin(), first,
                  [](const BorderScratch::ChordHit& h1, const BorderScratch::ChordHit& h2) {
                      return h1.along < h2.along ||
                             (h1.along == h2.along && h1.point.key < h2.point.key);
                  });
        bool in = ends.up->inside;
        const BandVertex* from = &p;
        auto chord = [&](const BandVertex& to) {
            if (in && from->key != to.key) {
                sink.Add(level, *from, to, row);
                sink.Add(level + 1, to, *from, row);
            }
        };
        for (auto it = scratch.hits.begin(); it != first; ++it) {
            chord(it->point);
            in = !in;
            from = &it->point;
        }
        chord(q);
    }
}

}  // namespace NVaro::detail
