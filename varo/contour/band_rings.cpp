// Rings and polygons of one band from its directed boundary pieces (the band on their left).
//
// Pieces are sorted by their start key and followed end to start. Where several pieces leave
// one point (two parts of the band touching there) the ring takes the one turning most to the
// left, which keeps each ring on one side of the touching point; a ring that still passes a
// point twice is split there into two. The rings that result are simple: counter-clockwise ones
// are outer rings, clockwise ones holes.
//
// Each hole goes to the outer ring of the band's interior around it, found by a ray: from a
// point on an upward edge of the hole (the band lies west of it) the ray runs west through the
// band; the first ring it meets outside the hole bounds the same part of the band (another
// hole of the same polygon or its outer ring). Holes are joined to what their rays meet until
// each group holds its outer ring. All the edges of a ray's cell row are the only ones it can
// meet, since every piece lies within one cell row.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "varo/contour/detail/band_parts.h"

namespace NVaro::detail {
namespace {

struct Ring {
    BandRing points;
    std::vector<std::int32_t> rows;  // rows[k]: the cell row of the edge from point k to k + 1
    double area = 0.0;
};

// Loops of the closed ring (points and the rows of the edges leaving them), split at points
// the ring passes twice, consecutive equal points merged; loops of no area are dropped.
void appendLoops(const std::vector<BandPoint>& points, const std::vector<std::int32_t>& rows,
                 bool split, std::vector<Ring>& rings) {
    auto finish = [&](std::size_t from, std::size_t to, const std::vector<std::size_t>& order) {
        Ring ring;
        for (std::size_t k = from; k < to; ++k) {
            const std::size_t at = order[k];
            const BandPoint& p = points[at];
            if (!ring.points.empty() && SamePoint(ring.points.back(), p)) {
                ring.rows.back() = rows[at];  // the zero-length edge is dropped
                continue;
            }
            ring.points.push_back(p);
            ring.rows.push_back(rows[at]);
        }
        while (ring.points.size() > 1 && SamePoint(ring.points.back(), ring.points.front())) {
            ring.points.pop_back();
            ring.rows.pop_back();
        }
        if (ring.points.size() < 3) {
            return;
        }
        ring.area = RingArea(ring.points);
        if (ring.area != 0.0) {
            rings.push_back(std::move(ring));
        }
    };
    std::vector<std::size_t> order(points.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (!split) {
        finish(0, order.size(), order);
        return;
    }
    // Points that occur more than once.
    std::vector<std::size_t> byPosition = order;
    std::sort(byPosition.begin(), byPosition.end(), [&](std::size_t a, std::size_t b) {
        return points[a].x < points[b].x ||
               (points[a].x == points[b].x && points[a].y < points[b].y);
    });
    std::vector<std::uint8_t> repeated(points.size(), 0);
    bool any = false;
    for (std::size_t k = 1; k < byPosition.size(); ++k) {
        const BandPoint& a = points[byPosition[k - 1]];
        const BandPoint& b = points[byPosition[k]];
        if (a.x == b.x && a.y == b.y) {
            repeated[byPosition[k - 1]] = repeated[byPosition[k]] = 1;
            any = true;
        }
    }
    if (!any) {
        finish(0, order.size(), order);
        return;
    }
    // A stack of the points since the ring began; meeting a repeated point that is on it closes
    // the loop from its first visit.
    std::vector<std::size_t> stack;
    struct Open {
        BandPoint point;
        std::size_t depth;
    };
    std::vector<Open> open;
    for (std::size_t k = 0; k < points.size(); ++k) {
        if (repeated[k] != 0) {
            const BandPoint& p = points[k];
            auto it = std::find_if(open.begin(), open.end(), [&](const Open& o) {
                return o.point.x == p.x && o.point.y == p.y;
            });
            if (it != open.end()) {
                const std::size_t depth = it->depth;
                finish(depth, stack.size(), stack);
                stack.resize(depth);
                open.erase(std::remove_if(open.begin(), open.end(),
                                          [&](const Open& o) { return o.depth >= depth; }),
                           open.end());
            }
            open.push_back({p, stack.size()});
        }
        stack.push_back(k);
    }
    finish(0, stack.size(), stack);
}

// The point of edge k of the ring: the start plus this fraction of the edge, an irrational
// number so that the ray through it is unlikely to pass exactly through a vertex.
constexpr double kRayFraction = 0.41421356237309503;

struct UnionFind {
    std::vector<std::size_t> parent;
    explicit UnionFind(std::size_t n) : parent(n) {
        std::iota(parent.begin(), parent.end(), std::size_t{0});
    }
    std::size_t Find(std::size_t a) {
        while (parent[a] != a) {
            parent[a] = parent[parent[a]];
            a = parent[a];
        }
        return a;
    }
    void Join(std::size_t a, std::size_t b) {
        a = Find(a);
        b = Find(b);
        if (a != b) {
            parent[std::max(a, b)] = std::min(a, b);
        }
    }
};

bool insideRing(const BandRing& ring, double x, double y) {
    bool inside = false;
    for (std::size_t k = 0, m = ring.size() - 1; k < ring.size(); m = k++) {
        const BandPoint& a = ring[m];
        const BandPoint& b = ring[k];
        if ((a.y > y) != (b.y > y) && x < a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y)) {
            inside = !inside;
        }
    }
    return inside;
}

std::vector<BandPolygon> polygonsOf(std::vector<Ring>& rings) {
    std::vector<std::size_t> holes;
    for (std::size_t r = 0; r < rings.size(); ++r) {
        if (rings[r].area < 0.0) {
            holes.push_back(r);
        }
    }
    UnionFind groups(rings.size());
    std::vector<std::size_t> unresolved;
    if (!holes.empty()) {
        // Every ring edge by cell row.
        std::int32_t rowLow = rings[0].rows[0];
        std::int32_t rowHigh = rowLow;
        for (const Ring& ring : rings) {
            for (const std::int32_t row : ring.rows) {
                rowLow = std::min(rowLow, row);
                rowHigh = std::max(rowHigh, row);
            }
        }
        const auto rowSpan = static_cast<std::size_t>(rowHigh - rowLow + 1);
        std::vector<std::size_t> rowStart(rowSpan + 1, 0);
        for (const Ring& ring : rings) {
            for (const std::int32_t row : ring.rows) {
                ++rowStart[static_cast<std::size_t>(row - rowLow) + 1];
            }
        }
        std::partial_sum(rowStart.begin(), rowStart.end(), rowStart.begin());
        struct RowEdge {
            std::uint32_t ring;
            std::uint32_t edge;
        };
        std::vector<RowEdge> rowEdges(rowStart.back());
        std::vector<std::size_t> cursor(rowStart.begin(), rowStart.end() - 1);
        for (std::size_t r = 0; r < rings.size(); ++r) {
            for (std::size_t k = 0; k < rings[r].rows.size(); ++k) {
                const auto row = static_cast<std::size_t>(rings[r].rows[k] - rowLow);
                rowEdges[cursor[row]++] = {static_cast<std::uint32_t>(r),
                                           static_cast<std::uint32_t>(k)};
            }
        }
        struct Hit {
            double x;
            std::uint32_t ring;
        };
        std::vector<Hit> hits;
        for (const std::size_t h : holes) {
            const BandRing& hole = rings[h].points;
            // The upward edge of largest rise: the band lies west of it.
            std::size_t best = hole.size();
            double rise = 0.0;
            for (std::size_t k = 0; k < hole.size(); ++k) {
                const double d = hole[(k + 1) % hole.size()].y - hole[k].y;
                if (d > rise) {
                    rise = d;
                    best = k;
                }
            }
            if (best == hole.size()) {
                unresolved.push_back(h);
                continue;
            }
            const BandPoint& a = hole[best];
            const BandPoint& b = hole[(best + 1) % hole.size()];
            const double qx = a.x + kRayFraction * (b.x - a.x);
            const double qy = a.y + kRayFraction * (b.y - a.y);
            const auto row = static_cast<std::size_t>(rings[h].rows[best] - rowLow);
            hits.clear();
            for (std::size_t e = rowStart[row]; e < rowStart[row + 1]; ++e) {
                const RowEdge& edge = rowEdges[e];
                if (edge.ring == h && edge.edge == best) {
                    continue;
                }
                const BandRing& ring = rings[edge.ring].points;
                const BandPoint& c = ring[edge.edge];
                const BandPoint& d = ring[(edge.edge + 1) % ring.size()];
                if ((c.y > qy) == (d.y > qy)) {
                    continue;
                }
                const double x = c.x + (qy - c.y) * (d.x - c.x) / (d.y - c.y);
                if (x < qx) {
                    hits.push_back({x, edge.ring});
                }
            }
            std::sort(hits.begin(), hits.end(), [](const Hit& p, const Hit& q) {
                return p.x > q.x || (p.x == q.x && p.ring < q.ring);
            });
            // Crossing the hole itself enters it; what lies inside the hole until the ray
            // leaves it again belongs to other polygons.
            bool inHole = false;
            bool joined = false;
            for (const Hit& hit : hits) {
                if (hit.ring == h) {
                    inHole = !inHole;
                } else if (!inHole) {
                    groups.Join(h, hit.ring);
                    joined = true;
                    break;
                }
            }
            if (!joined) {
                unresolved.push_back(h);
            }
        }
    }

    std::vector<BandPolygon> polygons;
    std::vector<std::size_t> polygonOfGroup(rings.size(), rings.size());
    for (std::size_t r = 0; r < rings.size(); ++r) {
        if (rings[r].area > 0.0) {
            const std::size_t group = groups.Find(r);
            if (polygonOfGroup[group] == rings.size()) {
                polygonOfGroup[group] = polygons.size();
            }
            BandPolygon polygon;
            polygon.outer = std::move(rings[r].points);
            polygons.push_back(std::move(polygon));
        }
    }
    for (const std::size_t h : holes) {
        std::size_t target = polygonOfGroup[groups.Find(h)];
        if (target == rings.size()) {
            // No ray reached an outer ring: the smallest outer ring around the hole's point.
            const BandPoint& p = rings[h].points[0];
            const BandPoint& q = rings[h].points[1];
            const double px = 0.5 * (p.x + q.x);
            const double py = 0.5 * (p.y + q.y);
            double smallest = 0.0;
            for (std::size_t k = 0; k < polygons.size(); ++k) {
                const double area = RingArea(polygons[k].outer);
                if ((target == rings.size() || area < smallest) &&
                    insideRing(polygons[k].outer, px, py)) {
                    target = k;
                    smallest = area;
                }
            }
            if (target == rings.size()) {
                continue;
            }
        }
        polygons[target].holes.push_back(std::move(rings[h].points));
    }
    return polygons;
}

// With a border, points of different keys can have the same coordinates (a border crossing
// computed onto a node, a border through a level crossing): the pieces are then linked by their
// coordinates, each distinct position one point, and pieces of no length are dropped, so that the
// leftmost-turn rule sees every piece that meets at a position.
void linkByPosition(std::vector<BandEdge>& edges) {
    struct Position {
        double x;
        double y;
    };
    std::vector<Position> positions(edges.size());
    for (std::size_t e = 0; e < edges.size(); ++e) {
        positions[e] = {edges[e].x, edges[e].y};
    }
    auto before = [](const Position& a, const Position& b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    };
    std::sort(positions.begin(), positions.end(), before);
    positions.erase(
        std::unique(positions.begin(), positions.end(),
                    [](const Position& a, const Position& b) { return a.x == b.x && a.y == b.y; }),
        positions.end());
    // An end that no piece starts from gets an id past the starts: the ring tracing then finds
    // it open, as it would by key.
    auto idOf = [&](const Position& p) {
        const auto it = std::lower_bound(positions.begin(), positions.end(), p, before);
        if (it == positions.end() || it->x != p.x || it->y != p.y) {
            return static_cast<std::uint64_t>(positions.size());
        }
        return static_cast<std::uint64_t>(it - positions.begin());
    };
    std::size_t kept = 0;
    for (BandEdge& edge : edges) {
        edge.from = idOf({edge.x, edge.y});
        edge.to = idOf({edge.toX, edge.toY});
        if (edge.from != edge.to) {
            edges[kept++] = edge;
        }
    }
    edges.resize(kept);
}

}  // namespace

std::vector<BandPolygon> AssembleBand(std::vector<BandEdge>& edges, bool byPosition) {
    if (byPosition) {
        linkByPosition(edges);
    }
    std::sort(edges.begin(), edges.end(), [](const BandEdge& a, const BandEdge& b) {
        return a.from < b.from || (a.from == b.from && a.to < b.to);
    });
    const std::size_t n = edges.size();
    auto firstFrom = [&](std::uint64_t key) {
        return static_cast<std::size_t>(
            std::lower_bound(edges.begin(), edges.end(), key,
                             [](const BandEdge& e, std::uint64_t k) { return e.from < k; }) -
            edges.begin());
    };
    std::vector<std::uint8_t> used(n, 0);
    // A chord along a triangle edge (a level through both its ends) can leave the band on both
    // sides of the edge: the piece then comes both ways, and the pair cancels (the edge lies
    // inside the band's closure). A chord between two level crossings joins two edges of one
    // triangle and cannot come twice.
    for (std::size_t e = 0; e < n; ++e) {
        if (used[e] != 0 || (KindOf(edges[e].from) == PointKind::kCrossing &&
                             KindOf(edges[e].to) == PointKind::kCrossing)) {
            continue;
        }
        for (std::size_t r = firstFrom(edges[e].to); r < n && edges[r].from == edges[e].to; ++r) {
            if (edges[r].to == edges[e].from && used[r] == 0) {
                used[e] = used[r] = 1;
                break;
            }
        }
    }
    std::vector<std::size_t> path;
    std::vector<BandPoint> points;
    std::vector<std::int32_t> rows;
    std::vector<Ring> rings;
    for (std::size_t start = 0; start < n; ++start) {
        if (used[start] != 0) {
            continue;
        }
        path.clear();
        path.push_back(start);
        used[start] = 1;
        bool closed = false;
        bool touching = false;
        std::size_t current = start;
        for (;;) {
            const std::uint64_t key = edges[current].to;
            const std::size_t low = firstFrom(key);
            std::size_t high = low;
            while (high < n && edges[high].from == key) {
                ++high;
            }
            std::size_t chosen = n;
            if (high - low == 1) {
                chosen = low;
            } else if (high - low > 1) {
                touching = true;
                // The leftmost turn: the largest angle from the incoming direction.
                const double inX = edges[current].toX - edges[current].x;
                const double inY = edges[current].toY - edges[current].y;
                double bestAngle = -10.0;
                for (std::size_t c = low; c < high; ++c) {
                    if (used[c] != 0 && c != start) {
                        continue;
                    }
                    const double outX = edges[c].toX - edges[c].x;
                    const double outY = edges[c].toY - edges[c].y;
                    const double angle =
                        std::atan2(inX * outY - inY * outX, inX * outX + inY * outY);
                    if (angle > bestAngle) {
                        bestAngle = angle;
                        chosen = c;
                    }
                }
            }
            if (chosen == start) {
                closed = true;
                break;
            }
            if (chosen >= n || used[chosen] != 0) {
                break;
            }
            used[chosen] = 1;
            path.push_back(chosen);
            current = chosen;
        }
        if (!closed) {
            continue;  // pieces that close no ring: none when the pieces are consistent
        }
        points.clear();
        rows.clear();
        for (const std::size_t e : path) {
            points.push_back({edges[e].x, edges[e].y});
            rows.push_back(edges[e].row);
        }
        appendLoops(points, rows, byPosition || touching, rings);
    }
    return polygonsOf(rings);
}

}  // namespace NVaro::detail
