/*
 * Finds the samples that take part in an estimate at a point. The constructor sorts the samples
 * into square buckets stored row by row in one array, so that a run of neighbouring buckets is one
 * run of samples. Search then picks one of three ways: every sample within the distance, the
 * nearest count from a circle that grows until it holds enough, or a walk in rings that fills one
 * short list per octant. Each way can drop an excluded sample and those hidden behind a fault, and
 * leaves ascending sample indices in out. Lists, counters and the last radius live in the caller's
 * scratch, so searches running at the same time need one each.
 */
#include "varo/kriging/detail/neighbour_search.h"

#include <algorithm>
#include <cmath>

#include "varo/base/detail/segment_index.h"
#include "varo/xpand/detail/octant_setup.h"

namespace NKGrid::detail {
namespace {

using Candidate = NeighbourScratch::Candidate;

// Equal distances are settled by the lower sample index, so the choice among ties depends neither
// on the buckets nor on the order in which they are visited.
bool Before(const Candidate& a, const Candidate& b) {
    return a.d2 < b.d2 || (a.d2 == b.d2 && a.sample < b.sample);
}

// True when c would enter a list of at most cap candidates.
bool WouldEnter(const std::vector<Candidate>& list, std::size_t cap, const Candidate& c) {
    // Needs cap of at least 1, since a full list is read at its back. The back is the worst
    // candidate because Insert keeps the list sorted.
    return list.size() < cap || Before(c, list.back());
}

// Call only after WouldEnter said yes: on a full list the last entry is overwritten without a
// further test. With cap 3 and squared distances 1, 4, 9, inserting 2 moves 4 over the 9 and gives
// 1, 2, 4.
void Insert(std::vector<Candidate>& list, std::size_t cap, const Candidate& c) {
    if (list.size() < cap) {
        list.push_back(c);
    }
    // Shift the worse ones up by one, by hand: the lists are short.
    std::size_t at = list.size() - 1;
    while (at > 0 && Before(c, list[at - 1])) {
        list[at] = list[at - 1];
        --at;
    }
    list[at] = c;
}

}  // namespace

SampleBuckets::SampleBuckets(std::span<const double> x, std::span<const double> y, double perBucket)
    : x_(x.begin(), x.end()), y_(y.begin(), y.end()) {
    const std::size_t n = x_.size();
    // With no samples there is no extent to divide; Search returns before it reads the grid.
    if (n == 0) {
        start_.assign(2, 0);
        return;
    }
    double xlo = x_[0], xhi = x_[0], ylo = y_[0], yhi = y_[0];
    for (std::size_t k = 1; k < n; ++k) {
        xlo = std::min(xlo, x_[k]);
        xhi = std::max(xhi, x_[k]);
        ylo = std::min(ylo, y_[k]);
        yhi = std::max(yhi, y_[k]);
    }
    const double w = xhi - xlo;
    const double h = yhi - ylo;
    const double count = static_cast<double>(n);
    // The side that puts perBucket samples in a bucket if they were spread evenly: 200 samples
    // over 100 by 50 with perBucket 2 give sqrt(5000 * 2 / 200), about 7.07.
    double side = std::sqrt(w * h * perBucket / count);
    // Samples on one horizontal or vertical line have no area, so the longer extent is shared out
    // instead. If all lie on one spot this is 0 too, and the side becomes 1 further down.
    if (!(side > 0.0)) {
        side = std::max(w, h) * perBucket / count;
    }
    // Not so many buckets that the walk over empty ones costs more than the samples.
    const double most = 4.0 * count + 16.0;
    if (side > 0.0 && (w / side + 1.0) * (h / side + 1.0) > most) {
        side = std::max(side, std::sqrt(w * h / most));
        // A long thin extent can still exceed the limit, since its area says little about its
        // length. For 100 samples over 1000 by 0.001 the side starts near 0.14, about 7000 columns
        // against a limit of 416, and grows to about 2.6.
        while ((w / side + 1.0) * (h / side + 1.0) > most) {
            side *= 1.25;
        }
    }
    if (!(side > 0.0) || !std::isfinite(side)) {
        side = 1.0;
    }
    size_ = side;
    inverse_ = 1.0 / side;
    // Samples per unit area, for the first radius of searchNearest. The area of one bucket stands
    // in when the extent has none, which avoids a division by zero.
    density_ = count / std::max(w * h, side * side);
    x0_ = xlo;
    y0_ = ylo;
    // The cap is applied before the cast, so the value fits an int. The added 1 gives the samples
    // on the upper edge a bucket.
    columns_ = std::max(1, static_cast<int>(std::min(w * inverse_, 65535.0)) + 1);
    rows_ = std::max(1, static_cast<int>(std::min(h * inverse_, 65535.0)) + 1);
    const std::size_t buckets = static_cast<std::size_t>(columns_) * rows_;
    std::vector<std::uint32_t> bucketOf(n);
    start_.assign(buckets + 1, 0);
    // A counting sort. Counts go one place up, so that the running sum turns them into first
    // positions: buckets of 2, 0 and 1 samples give start_ = 0, 2, 2, 3, and bucket b holds
    // positions start_[b] up to but not including start_[b + 1].
    for (std::size_t k = 0; k < n; ++k) {
        const int c = std::clamp(static_cast<int>((x_[k] - x0_) * inverse_), 0, columns_ - 1);
        const int r = std::clamp(static_cast<int>((y_[k] - y0_) * inverse_), 0, rows_ - 1);
        bucketOf[k] = static_cast<std::uint32_t>(static_cast<std::size_t>(r) * columns_ + c);
        ++start_[bucketOf[k] + 1];
    }
    for (std::size_t b = 0; b < buckets; ++b) {
        start_[b + 1] += start_[b];
    }
    samples_.resize(n);
    // A copy serves as the write cursors, because start_ must keep the first positions.
    std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
    for (std::size_t k = 0; k < n; ++k) {
        samples_[fill[bucketOf[k]]++] = static_cast<std::int32_t>(k);
    }
    bx_.resize(n);
    by_.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        bx_[k] = x_[static_cast<std::size_t>(samples_[k])];
        by_[k] = y_[static_cast<std::size_t>(samples_[k])];
    }
}

void SampleBuckets::Search(double px, double py, const NeighbourQuery& query,
                           const NBase::detail::SegmentIndex* faults, NeighbourScratch& scratch,
                           std::vector<std::int32_t>& out) const {
    out.clear();
    if (x_.empty()) {
        return;
    }
    if (query.count <= 0) {
        searchAll(px, py, query.maxDistance, query.excluded, faults, scratch, out);
        return;
    }
    if (query.octants) {
        search<true>(px, py, query, faults, scratch);
        // The walk takes octant candidates before the count-th nearest distance is known, from
        // buckets that bound only loosely; the reach is applied to the final lists, so that the
        // answer does not depend on the buckets.
        double reach2 = HUGE_VAL;
        // With fewer than count samples in the nearest list there is no count-th distance, and the
        // octant lists are taken whole. The nearest list only sets this reach; its samples are not
        // added to out themselves.
        if (scratch.nearest.size() == static_cast<std::size_t>(query.count)) {
            reach2 = scratch.nearest.back().d2 * query.octantReach * query.octantReach;
        }
        for (const auto& list : scratch.octant) {
            for (const Candidate& c : list) {
                if (c.d2 <= reach2) {
                    out.push_back(c.sample);
                }
            }
        }
    } else {
        searchNearest(px, py, query, faults, scratch, out);
    }
    std::sort(out.begin(), out.end());
}

void SampleBuckets::searchNearest(double px, double py, const NeighbourQuery& query,
                                  const NBase::detail::SegmentIndex* faults,
                                  NeighbourScratch& scratch, std::vector<std::int32_t>& out) const {
    const std::size_t want = static_cast<std::size_t>(query.count);
    const double limit = query.maxDistance > 0.0 ? query.maxDistance : HUGE_VAL;
    // Beyond this radius every bucket is inside the circle.
    const double xfar = std::max(std::fabs(px - x0_), std::fabs(px - (x0_ + columns_ * size_)));
    const double yfar = std::max(std::fabs(py - y0_), std::fabs(py - (y0_ + rows_ * size_)));
    const double everything = std::sqrt(xfar * xfar + yfar * yfar);
    // The last search's count-th distance plus the step from its node holds at least as many
    // samples (the triangle inequality): a radius that is enough without being much more.
    double radius = 0.0;
    if (scratch.radiusHint > 0.0) {
        // If the last count-th distance was 10 and the node moved by 3, a circle of 13 covers the
        // old one. The hint only sets the first radius; the test at the end of each pass decides
        // whether it was enough.
        const double step = std::hypot(px - scratch.lastX, py - scratch.lastY);
        if (step < scratch.radiusHint) {
            radius = (scratch.radiusHint + step) * (1.0 + 1e-12);
        }
    }
    scratch.lastX = px;
    scratch.lastY = py;
    if (!(radius > 0.0)) {
        // The circle expected to hold 1.5 times the wanted samples: for 16 samples at density 0.04
        // it is sqrt(24 / (3.14159 * 0.04)), about 13.8.
        radius = std::sqrt(1.5 * static_cast<double>(want) / (3.14159 * density_));
    }
    std::vector<Candidate>& gathered = scratch.gathered;
    for (;;) {
        radius = std::min({radius, limit, everything});
        const double r2 = radius * radius;
        gathered.clear();
        const int c0 = std::clamp(static_cast<int>(std::floor((px - radius - x0_) * inverse_)), 0,
                                  columns_ - 1);
        const int c1 = std::clamp(static_cast<int>(std::floor((px + radius - x0_) * inverse_)), 0,
                                  columns_ - 1);
        const int b0 =
            std::clamp(static_cast<int>(std::floor((py - radius - y0_) * inverse_)), 0, rows_ - 1);
        const int b1 =
            std::clamp(static_cast<int>(std::floor((py + radius - y0_) * inverse_)), 0, rows_ - 1);
        for (int r = b0; r <= b1; ++r) {
            const std::size_t rowStart = static_cast<std::size_t>(r) * columns_;
            // Buckets c0 to c1 of a row lie next to each other, so one loop covers them all.
            const std::uint32_t k0 = start_[rowStart + static_cast<std::size_t>(c0)];
            const std::uint32_t k1 = start_[rowStart + static_cast<std::size_t>(c1) + 1];
            for (std::uint32_t k = k0; k < k1; ++k) {
                const double sx = bx_[k] - px;
                const double sy = by_[k] - py;
                const double d2 = sx * sx + sy * sy;
                if (d2 <= r2) {
                    // Here the candidate's sample field holds the position in bucket order, not
                    // the sample index. Everything below must go through samples_ to get the
                    // index, including the tie-breaks, so Before cannot be used on this list.
                    gathered.push_back({d2, static_cast<std::int32_t>(k)});
                }
            }
        }
        // Removed before counting, or it would take one of the wanted places.
        if (query.excluded >= 0) {
            std::erase_if(gathered, [&](const Candidate& c) {
                return samples_[static_cast<std::uint32_t>(c.sample)] == query.excluded;
            });
        }
        std::size_t found = 0;
        if (faults == nullptr) {
            found = std::min(want, gathered.size());
            // Only the set matters, so a partial selection is enough: the nearest ones end up in
            // front in no particular order, and Search sorts the indices later.
            if (gathered.size() > want) {
                std::nth_element(
                    gathered.begin(), gathered.begin() + static_cast<std::ptrdiff_t>(want),
                    gathered.end(), [this](const Candidate& a, const Candidate& b) {
                        return a.d2 < b.d2 ||
                               (a.d2 == b.d2 && samples_[a.sample] < samples_[b.sample]);
                    });
            }
        } else {
            // Nearest first, each tested until enough are visible.
            std::sort(
                gathered.begin(), gathered.end(), [this](const Candidate& a, const Candidate& b) {
                    return a.d2 < b.d2 || (a.d2 == b.d2 && samples_[a.sample] < samples_[b.sample]);
                });
            for (std::size_t k = 0; k < gathered.size() && found < want; ++k) {
                ++scratch.visibilityTests;
                const std::uint32_t at = static_cast<std::uint32_t>(gathered[k].sample);
                if (!faults->Crosses(px, py, bx_[at], by_[at])) {
                    // Visible samples are packed to the front in place; found never passes k, so
                    // no untested entry is overwritten.
                    gathered[found++] = gathered[k];
                }
            }
        }
        // Complete when enough were found within the radius, or when the radius reaches the
        // search distance or every sample.
        if (found == want || radius >= limit || radius >= everything) {
            out.clear();
            double farthest = 0.0;
            // The front part may be unordered, so the farthest distance has to be looked for.
            for (std::size_t k = 0; k < found; ++k) {
                out.push_back(samples_[static_cast<std::uint32_t>(gathered[k].sample)]);
                farthest = std::max(farthest, gathered[k].d2);
            }
            if (found == want) {
                scratch.radiusHint = std::sqrt(farthest);
            }
            return;
        }
        // Grow by the shortfall in area, at least by half.
        const double shortfall = static_cast<double>(want) / std::max<double>(1.0, found);
        // With 4 of 16 found the radius grows by sqrt(4) * 1.1 = 2.2; with 12 of 16 the lower
        // bound of 1.5 applies. The growth ends at limit or everything at the latest.
        radius *= std::max(1.5, std::sqrt(shortfall) * 1.1);
    }
}

// Walks square rings of buckets outwards from the node's own bucket, or from the nearest edge
// bucket when the node is outside the grid, and stops once a ring lies wholly beyond bound2.
template <bool kOctants>
void SampleBuckets::search(double px, double py, const NeighbourQuery& query,
                           const NBase::detail::SegmentIndex* faults,
                           NeighbourScratch& scratch) const {
    const std::size_t cap = static_cast<std::size_t>(query.count);
    // Places per octant, rounded down but at least one: a count of 20 gives 2, a count of 5 gives
    // 1.
    const std::size_t share = std::max<std::size_t>(1, cap / 8);
    scratch.nearest.clear();
    if (kOctants) {
        for (auto& list : scratch.octant) {
            list.clear();
        }
    }
    const double limit2 =
        query.maxDistance > 0.0 ? query.maxDistance * query.maxDistance : HUGE_VAL;
    const int ci = std::clamp(static_cast<int>(std::floor((px - x0_) * inverse_)), 0, columns_ - 1);
    const int cj = std::clamp(static_cast<int>(std::floor((py - y0_) * inverse_)), 0, rows_ - 1);
    // The squared distance beyond which nothing more is taken.
    const auto bound2 = [&]() {
        if (!kOctants) {
            return scratch.nearest.size() < cap ? limit2
                                                : std::min(limit2, scratch.nearest.back().d2);
        }
        // The octants set a bound only when all their lists are full, as an unfilled one could
        // still take a far sample. With a worst octant entry of 64, a count-th nearest of 25 and
        // octantReach 1.5, the bound is min(64, 56.25). It never grows during the walk, so a
        // skipped bucket stays rightly skipped.
        double worst = 0.0;
        bool full = true;
        for (const auto& list : scratch.octant) {
            if (list.size() < share) {
                full = false;
                break;
            }
            worst = std::max(worst, list.back().d2);
        }
        double reach = limit2;
        if (full) {
            reach = std::min(reach, worst);
        }
        if (scratch.nearest.size() == cap) {
            const double r = query.octantReach;
            reach = std::min(reach, scratch.nearest.back().d2 * r * r);
        }
        return reach;
    };
    const auto visitBucket = [&](int c, int r) {
        const double cx0 = x0_ + c * size_;
        const double cy0 = y0_ + r * size_;
        const double dx = std::max({0.0, cx0 - px, px - (cx0 + size_)});
        const double dy = std::max({0.0, cy0 - py, py - (cy0 + size_)});
        // Strictly greater: a bucket exactly at the bound may hold a tie that wins by its lower
        // index.
        if (dx * dx + dy * dy > bound2()) {
            return;
        }
        const std::size_t b = static_cast<std::size_t>(r) * columns_ + c;
        for (std::uint32_t k = start_[b]; k < start_[b + 1]; ++k) {
            const double sx = bx_[k] - px;
            const double sy = by_[k] - py;
            const Candidate cand{sx * sx + sy * sy, samples_[k]};
            if (cand.d2 > limit2 || cand.sample == query.excluded) {
                continue;
            }
            bool enterNearest = WouldEnter(scratch.nearest, cap, cand);
            int octant = 0;
            bool enterOctant = false;
            if (kOctants) {
                octant = NVaro::detail::OctantOf(sx, sy);
                enterOctant = WouldEnter(scratch.octant[octant], share, cand);
            }
            if (!enterNearest && !enterOctant) {
                continue;
            }
            // Tested only for samples that would enter a list, and before they do: a hidden one
            // must not take a place or tighten the bound.
            if (faults != nullptr) {
                ++scratch.visibilityTests;
                if (faults->Crosses(px, py, bx_[k], by_[k])) {
                    continue;
                }
            }
            if (enterNearest) {
                Insert(scratch.nearest, cap, cand);
            }
            if (enterOctant) {
                Insert(scratch.octant[octant], share, cand);
            }
        }
    };
    // The last ring that still touches the grid: with 10 columns, 4 rows and the node in column 2,
    // row 1, it is max(2, 7, 1, 2) = 7.
    const int reachRings = std::max({ci, columns_ - 1 - ci, cj, rows_ - 1 - cj});
    for (int ring = 0; ring <= reachRings; ++ring) {
        if (ring > 0) {
            // The nearest a bucket of this ring can be: the distance to the edge of the block of
            // rings inside it, on the sides where the ring has buckets.
            double lower = HUGE_VAL;
            if (ci - ring >= 0) {
                lower = std::min(lower, px - (x0_ + (ci - ring + 1) * size_));
            }
            if (ci + ring < columns_) {
                lower = std::min(lower, x0_ + (ci + ring) * size_ - px);
            }
            if (cj - ring >= 0) {
                lower = std::min(lower, py - (y0_ + (cj - ring + 1) * size_));
            }
            if (cj + ring < rows_) {
                lower = std::min(lower, y0_ + (cj + ring) * size_ - py);
            }
            // Rounding can leave a slightly negative distance, which squaring would turn positive.
            lower = std::max(lower, 0.0);
            if (lower * lower > bound2()) {
                break;
            }
        }
        const int c0 = std::max(ci - ring, 0);
        const int c1 = std::min(ci + ring, columns_ - 1);
        if (cj - ring >= 0) {
            for (int c = c0; c <= c1; ++c) {
                visitBucket(c, cj - ring);
            }
        }
        if (ring > 0 && cj + ring < rows_) {
            for (int c = c0; c <= c1; ++c) {
                visitBucket(c, cj + ring);
            }
        }
        // The corners belong to the two rows above, so the sides leave them out. A bucket visited
        // twice would enter its samples twice.
        if (ring > 0) {
            const int r0 = std::max(cj - ring + 1, 0);
            const int r1 = std::min(cj + ring - 1, rows_ - 1);
            for (int r = r0; r <= r1; ++r) {
                if (ci - ring >= 0) {
                    visitBucket(ci - ring, r);
                }
                if (ci + ring < columns_) {
                    visitBucket(ci + ring, r);
                }
            }
        }
    }
}

// Appends to out without clearing it, which Search has done. No candidate competes with another
// here, so buckets are taken in storage order and the indices sorted at the end.
void SampleBuckets::searchAll(double px, double py, double maxDistance, std::int32_t excluded,
                              const NBase::detail::SegmentIndex* faults, NeighbourScratch& scratch,
                              std::vector<std::int32_t>& out) const {
    const double limit2 = maxDistance > 0.0 ? maxDistance * maxDistance : HUGE_VAL;
    for (int r = 0; r < rows_; ++r) {
        const double cy0 = y0_ + r * size_;
        const double dy = std::max({0.0, cy0 - py, py - (cy0 + size_)});
        for (int c = 0; c < columns_; ++c) {
            const double cx0 = x0_ + c * size_;
            const double dx = std::max({0.0, cx0 - px, px - (cx0 + size_)});
            if (dx * dx + dy * dy > limit2) {
                continue;
            }
            const std::size_t b = static_cast<std::size_t>(r) * columns_ + c;
            for (std::uint32_t k = start_[b]; k < start_[b + 1]; ++k) {
                const double sx = bx_[k] - px;
                const double sy = by_[k] - py;
                if (sx * sx + sy * sy > limit2 || samples_[k] == excluded) {
                    continue;
                }
                if (faults != nullptr) {
                    ++scratch.visibilityTests;
                    if (faults->Crosses(px, py, bx_[k], by_[k])) {
                        continue;
                    }
                }
                out.push_back(samples_[k]);
            }
        }
    }
    std::sort(out.begin(), out.end());
}

}  // namespace NKGrid::detail
