#include "varo/xpand/detail/octant_engine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "varo/base/detail/thread_runner.h"
#include "varo/grid/surface.h"
#include "varo/xpand/detail/rescaled_mean.h"

namespace NVaro::detail {

namespace {

// Gap and cone entries saturate here; a saturated entry only ever claims records too early.
constexpr int kGapLimit = 255;
// Rings handled at once by the event search.
constexpr int kBlock = 16;
// Nodes whose nearest records lie at most this many rings out are searched ring by ring.
constexpr int kNearRings = 2;

// Finite and monotone (either way, ties allowed): then the squared distance from a node to the
// side of ring f, formed as (c(at + f) - c(at))^2, never decreases with f, since rounded
// subtraction and squaring are monotone.
bool finiteMonotone(const double* c, int n) {
    bool up = true;
    bool down = true;
    for (int k = 0; k < n; ++k) {
        if (!std::isfinite(c[k])) {
            return false;
        }
        if (k > 0) {
            up = up && c[k] >= c[k - 1];
            down = down && c[k] <= c[k - 1];
        }
    }
    return up || down;
}

// a where choose holds, else b, without a branch (whose outcome would follow no pattern).
double select(bool choose, double a, double b) {
    const std::uint64_t mask = std::uint64_t{0} - static_cast<std::uint64_t>(choose);
    return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & mask) |
                                 (std::bit_cast<std::uint64_t>(b) & ~mask));
}

std::uint8_t grown(std::uint8_t v) {
    return static_cast<std::uint8_t>(v + (v != kGapLimit ? 1 : 0));
}

// One line of a cone table from the line one ring out: entry x is 1 where ring 1 reaches
// records (node x of `holds`, or with `spread` nodes x - 1 ... x + 1), else one more than the
// least of entries x - 1 ... x + 1 of `next`. Beyond the ends nothing is held and the entries
// are kGapLimit.
void coneLine(const std::uint8_t* holds, bool spread, const std::uint8_t* next, std::uint8_t* line,
              std::size_t n) {
    const auto at = [&](std::size_t x, const std::uint8_t* v, std::uint8_t outside) {
        return x < n ? v[x] : outside;  // x wraps around below 0
    };
    const auto edge = [&](std::size_t x) {
        const bool ring1 =
            spread ? (at(x - 1, holds, 0) | holds[x] | at(x + 1, holds, 0)) != 0 : holds[x] != 0;
        const std::uint8_t least =
            std::min(std::min(at(x - 1, next, kGapLimit), next[x]), at(x + 1, next, kGapLimit));
        line[x] = ring1 ? 1 : grown(least);
    };
    edge(0);
    for (std::size_t x = 1; x + 1 < n; ++x) {
        const std::uint8_t least = std::min(std::min(next[x - 1], next[x]), next[x + 1]);
        const bool ring1 = spread ? (holds[x - 1] | holds[x] | holds[x + 1]) != 0 : holds[x] != 0;
        line[x] = ring1 ? 1 : grown(least);
    }
    if (n > 1) {
        edge(n - 1);
    }
}

// Distances along the lines of a table of `lines` lines of n entries (line-major) to the nearest
// line holding records at the same entry, plus `add`, saturated: across the lines, so that
// every step works on whole lines; for the entries [from, to) of each line, the others are not
// touched (so that ranges of entries can be made apart).
void gapsAcross(const std::uint8_t* holds, std::uint8_t* gaps, std::size_t lines, std::size_t n,
                std::uint8_t add, std::size_t from, std::size_t to) {
    std::vector<std::uint8_t> running(to - from, kGapLimit);
    for (std::size_t l = 0; l < lines; ++l) {
        const std::uint8_t* h = holds + l * n + from;
        std::uint8_t* g = gaps + l * n + from;
        for (std::size_t x = 0; x < running.size(); ++x) {
            running[x] = h[x] != 0 ? add : grown(running[x]);
            g[x] = running[x];
        }
    }
    std::fill(running.begin(), running.end(), kGapLimit);
    for (std::size_t l = lines; l-- > 0;) {
        const std::uint8_t* h = holds + l * n + from;
        std::uint8_t* g = gaps + l * n + from;
        for (std::size_t x = 0; x < running.size(); ++x) {
            running[x] = h[x] != 0 ? add : grown(running[x]);
            g[x] = std::min(g[x], running[x]);
        }
    }
}

// The same distances exact, as GapKeys' first level: the greatest of entry - distance and the
// least of entry + distance over each group of 16 entries of a line. A node holds records where
// its offsets in `start` (line-major, lines * n + 1 of them) differ.
void gapKeysAcross(const std::uint32_t* start, std::size_t lines, std::size_t n, std::int32_t add,
                   GapKeys& keys) {
    // No line holds records at the entry: kNone, which keeps every key from passing (entries
    // are below 2^31 - 1, so entry - kNone < 0 <= any node's entry < entry + kNone).
    constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::max();
    std::vector<std::int32_t> running(n, kNone);
    const auto pass = [&](std::size_t l) {
        const std::uint32_t* s = start + l * n;
        for (std::size_t x = 0; x < n; ++x) {
            running[x] = s[x] != s[x + 1] ? add : running[x] + (running[x] != kNone ? 1 : 0);
        }
        std::int32_t* most = keys.MostAt(l);
        std::int32_t* least = keys.LeastAt(l);
        // (entry + distance capped at kNone, so as not to overflow.)
        for (std::size_t x = 0, group = 0; x < n; ++group) {
            const std::size_t end = std::min(x + 16, n);
            std::int32_t high = most[group];
            std::int32_t low = least[group];
            for (; x < end; ++x) {
                const auto entry = static_cast<std::int32_t>(x);
                high = std::max(high, entry - running[x]);
                low = std::min(low, entry + std::min(running[x], kNone - entry));
            }
            most[group] = high;
            least[group] = low;
        }
    };
    for (std::size_t l = 0; l < lines; ++l) {
        pass(l);
    }
    std::fill(running.begin(), running.end(), kNone);
    for (std::size_t l = lines; l-- > 0;) {
        pass(l);
    }
    keys.Complete(lines);
}

// The gap tables carry this many entries of kGapLimit before and after the nodes, so that a
// block of entries may be read from any node of a line in either direction.
constexpr std::size_t kGapPad = kBlock;

// Blocks starting at most this far out are tested against the gap tables, ring by ring; from
// there on against the exact keys, group by group (a ring in a group that passes is scanned,
// finding what is there).
constexpr int kBlockRingLimit = kGapLimit - kBlock;

// No ring: beyond every side.
constexpr int kNoRing = std::numeric_limits<int>::max();

// The 16 low bits in reverse order.
unsigned reversed16(unsigned v) {
    v = ((v >> 1) & 0x5555u) | ((v & 0x5555u) << 1);
    v = ((v >> 2) & 0x3333u) | ((v & 0x3333u) << 2);
    v = ((v >> 4) & 0x0F0Fu) | ((v & 0x0F0Fu) << 4);
    return ((v >> 8) & 0x00FFu) | ((v & 0x00FFu) << 8);
}

// Where the rings of the sides of a node lie along the axis of a gap table (the rows for the
// sides above and below, the columns for the others), for the rings beyond the saturated gaps;
// dir is the side's (+1 or -1).
struct RingAxis {
    const std::uint8_t* holds;  // the line table at the node: ring g's line holds records
                                // somewhere where holds[dir * g] != 0
    const GapKeys* keys;        // the exact keys of the gap table
    std::size_t line;           // the node's line in them (its column for rows, row for columns)
    int position;               // the node's entry in that line: ring g lies at position + dir * g
    int entries;                // entries per line

    // Which of the rings f ... f + 15 may reach records by the keys of their groups, as bits 0
    // ... 15 (ring f + b): the block spans at most two groups.
    unsigned groupBits(int dir, int f) const {
        const std::int64_t entry = position + std::int64_t{dir} * f;
        if (entry < 0 || entry >= entries) {
            return 0;
        }
        const std::int32_t* k = dir > 0 ? keys->MostAt(line) : keys->LeastAt(line);
        const std::int64_t groups = keys->levelGroups[0];
        const auto passes = [&](std::int64_t group) {
            return group >= 0 && group < groups &&
                   (dir > 0 ? k[group] >= position : k[group] <= position);
        };
        const std::int64_t group = entry / 16;
        const auto inGroup = static_cast<int>(dir > 0 ? 16 - entry % 16 : entry % 16 + 1);
        const unsigned low = (1u << inGroup) - 1u;
        return (passes(group) ? low : 0u) | (passes(group + dir) ? 0xFFFFu & ~low : 0u);
    }
    // Which of the lines of rings f ... f + 15 hold records anywhere, as bits 0 ... 15; read where
    // ring f's line lies in the region (the table is padded for the rest of the block).
    unsigned lineBits(int dir, int f) const {
        const std::uint8_t* at = dir > 0 ? holds + f : holds - f - (kBlock - 1);
#if defined(__SSE2__)
        const __m128i lines = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const auto empty =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(lines, _mm_setzero_si128())));
        const unsigned held = ~empty & 0xFFFFu;
        return dir > 0 ? held : reversed16(held);
#else
        unsigned held = 0;
        for (int b = 0; b < kBlock; ++b) {
            held |= static_cast<unsigned>((dir > 0 ? at[b] : at[kBlock - 1 - b]) != 0) << b;
        }
        return held;
#endif
    }
    // The first ring from f on that may reach records by the keys, or kNoRing.
    int nextRing(int dir, int f) const {
        const std::int64_t from = position + std::int64_t{dir} * f;
        const std::int64_t entry = dir > 0 ? keys->FirstAtLeast(line, from, position)
                                           : keys->LastAtMost(line, from, position);
        return entry < 0 ? kNoRing
                         : static_cast<int>(dir > 0 ? entry - position : position - entry);
    }
};

// One side of the rings about a node: ring g lies on line at + dir * g of its axis (a row for
// the sides above and below, a column for the sides left and right), and spans the positions
// centre - g + trim ... centre + g - trim of that line (clipped to the grid). Lines and
// positions are those of the region the records cover; before the side leaves the region its
// spans clipped to the grid lie inside it, so clipping them to the region is the same.
struct RingSide {
    const double* origin;        // the node's coordinate in the axis: ring g is at origin[dir * g]
    const std::uint8_t* gap;     // the gap table at the node: ring g may reach records where
                                 // gap[dir * g] <= g
    const std::uint32_t* start;  // the record offsets of the node's line in the side's order
    const double* xs;            // the records in that order
    const double* ys;
    const std::int32_t* ids;
    double at;              // origin[0]
    double inverseSpacing;  // for first guesses of a ring from a distance
    std::ptrdiff_t stride;  // offsets from one line to the next
    int dir;                // +1 or -1
    int leave;              // the first ring outside the grid, or outside the region (edge)
    int centre;             // the node's position along the line
    int trim;               // 0 for rows (corners included), 1 for columns
    int length;             // nodes along the line
    bool edge;              // leave is the region's edge, a ring of the grid

    // The last ring the side can scan: the one before the grid's edge, or at the region's edge
    // the edge ring itself, where it must stop.
    int lastRing() const { return edge ? leave : leave - 1; }

    double squaredDistance(int g) const {
        const double d = origin[dir * g] - at;
        return d * d;
    }
    // The records of ring g, as a range of the order.
    void records(int g, std::uint32_t& begin, std::uint32_t& end) const {
        const std::uint32_t* line = start + static_cast<std::ptrdiff_t>(dir) * g * stride;
        begin = line[std::max(centre - g + trim, 0)];
        end = line[std::min(centre + g - trim, length - 1) + 1];
    }
};

// The first ring of [from, to) at which the side's squared distance exceeds limit, else to. The
// distance never decreases along a side, so the search starts from the ring the distance
// suggests (root, the square root of limit, over the mean spacing: on a regular grid the
// answer or one off) and narrows by galloping and bisection.
int firstBeyond(const RingSide& side, int from, int to, double limit, double root) {
    if (from >= to || !(side.squaredDistance(to - 1) > limit)) {
        return to;
    }
    // The answer lies in (below, above]: beyond(above) holds, and below < from or
    // beyond(below) does not.
    int above = to - 1;
    const double rings = root * side.inverseSpacing;
    if (rings < static_cast<double>(above)) {  // false for NaN and infinity
        above = std::max(from, std::min(static_cast<int>(rings) + 1, above));
    }
    // The guess and the ring before it, tested together: right on a regular grid unless a
    // rounding puts the answer one ring out.
    {
        const bool here = side.squaredDistance(above) > limit;
        const bool before = above > from && side.squaredDistance(above - 1) > limit;
        if (here & !before) {
            return above;
        }
    }
    int below;
    if (side.squaredDistance(above) > limit) {
        int step = 1;
        below = above - 1;
        while (below >= from && side.squaredDistance(below) > limit) {
            above = below;
            step *= 2;
            below = above - from < step ? from - 1 : above - step;
        }
    } else {
        below = above;
        int step = 1;
        above = below + 1;
        while (above < to - 1 && !(side.squaredDistance(above) > limit)) {
            below = above;
            step *= 2;
            above = to - 1 - below <= step ? to - 1 : below + step;
        }
    }
    while (above - below > 1) {
        const int middle = below + (above - below) / 2;
        if (side.squaredDistance(middle) > limit) {
            above = middle;
        } else {
            below = middle;
        }
    }
    return above;
}

// Which of the rings f ... f + 15 of each side may reach records, as bits 0 ... 15 (ring f + b),
// for f up to kBlockRingLimit; rings past a side's line are included, for the caller to mask.
[[gnu::always_inline]] inline void reachBits(const RingSide (&sides)[4], int f,
                                             unsigned (&bits)[4]) {
    // Read where the line still lies (a side past its line is masked off by the caller); the
    // tables are padded, so a block of entries either way of any node can be read.
    const auto entries = [&sides, f](int k) {
        const RingSide& side = sides[k];
        const std::ptrdiff_t g = std::min(f, side.leave);
        return side.dir > 0 ? side.gap + g : side.gap - g - (kBlock - 1);
    };
#if defined(__SSE2__)
    const __m128i rings =
        _mm_add_epi8(_mm_set1_epi8(static_cast<char>(f)),
                     _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    const __m128i zero = _mm_setzero_si128();
    // The bytes in reverse order: the 16-bit lanes turned around, then the bytes in each.
    const auto turn = [](__m128i v) {
        const __m128i lanes =
            _mm_shufflehi_epi16(_mm_shufflelo_epi16(_mm_shuffle_epi32(v, 0x1B), 0xB1), 0xB1);
        return _mm_or_si128(_mm_slli_epi16(lanes, 8), _mm_srli_epi16(lanes, 8));
    };
    const auto load = [](const std::uint8_t* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    // gap - ring saturates to 0 exactly where gap <= ring.
    const auto reach = [&](__m128i v) {
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(v, rings), zero)));
    };
    bits[0] = reach(load(entries(0)));
    bits[1] = reach(turn(load(entries(1))));
    bits[2] = reach(turn(load(entries(2))));
    bits[3] = reach(load(entries(3)));
#else
    for (int k = 0; k < 4; ++k) {
        const std::uint8_t* at = entries(k);
        bits[k] = 0;
        for (int b = 0; b < kBlock; ++b) {
            const std::uint8_t entry = sides[k].dir > 0 ? at[b] : at[kBlock - 1 - b];
            bits[k] |= static_cast<unsigned>(entry <= f + b) << b;
        }
    }
#endif
}

// A block past the saturated gaps (where the searches of dense grids never get): from ring f on
// to the nearest ring at which some live side may reach records by the keys or meets the
// region's edge, and the bits of the block there (rings whose group may reach records and whose
// line holds some). A side whose last ring comes first stops there finding nothing, as it would
// ring by ring, and nothing else happens on the way. next: per side, the first ring from which
// its keys may reach records, kept while not before f. Returns the block's first ring; live is
// 0 where every side stopped.
template <bool kWhole>
[[gnu::always_inline]] inline int farBlock(const RingSide (&sides)[4], const RingAxis (&axes)[2],
                                           const int (&last)[4], int (&next)[4], unsigned& live,
                                           int f, unsigned (&bits)[4]) {
    int to = kNoRing;
    for (int k = 0; k < 4; ++k) {
        if ((live >> k & 1u) == 0) {
            continue;
        }
        const RingSide& side = sides[k];
        if (next[k] < f) {
            next[k] = axes[k / 2].nextRing(side.dir, f);
        }
        const int at = !kWhole && side.edge ? std::min(next[k], side.leave) : next[k];
        if (at > last[k]) {
            live &= ~(1u << k);
        } else {
            to = std::min(to, at);
        }
    }
    // (No group of a side may reach records before its next ring.)
    for (int k = 0; k < 4; ++k) {
        const RingAxis& axis = axes[k / 2];
        const int dir = sides[k].dir;
        const bool near = (live >> k & 1u) != 0 && next[k] - to < kBlock;
        const unsigned groups = near ? axis.groupBits(dir, to) : 0u;
        bits[k] = groups != 0 ? groups & axis.lineBits(dir, to) : 0u;
    }
    return live != 0 ? to : f;
}

}  // namespace

// The search state of one node in locals the compiler can keep in registers (a reference to the
// caller's scratch would have to be reloaded after every store through a double pointer).
struct OctantEngine::NodeSearch {
    double nodeX;
    double nodeY;
    int samples[8];
    double distances[8];
    double nearest;
    int found;
    int filled;
    std::int64_t examined;
    // Squared side distance beyond which a side stops without scanning: the scan limit, or
    // nearest distance x scan stop ratio once a sample was found, whichever test fires first.
    double stopBeyond;
    // Squared side distance beyond which a side stops at a ring that holds no records: the same,
    // or the density limit once two octants are filled.
    double stopEmpty;

    // Examines the records [begin, end) of an order. With kAnyDistance, squared distances may
    // be NaN (node coordinates that are not finite) and empty octants hold distance 0, as the
    // gridder's own; without, they never are, and empty octants and the nearest distance before
    // the first sample hold infinity, so that the nearer of two is a plain minimum.
    template <bool kAnyDistance>
    void scan(const double* xs, const double* ys, const std::int32_t* ids, std::uint32_t begin,
              std::uint32_t end, const OctantSearchParameters& p) {
        if (begin == end) {
            return;
        }
        for (std::uint32_t r = begin; r != end; ++r) {
            const double dx = xs[r] - nodeX;
            const double dy = ys[r] - nodeY;
            const int octant = 4 * static_cast<int>(dy < 0.0) + 2 * static_cast<int>(dx < 0.0) +
                               static_cast<int>(std::fabs(dy) > std::fabs(dx));
            const double d2 = dy * dy + dx * dx;
            // PutInOctant's branches as selections (which octant a sample falls in and whether
            // it is nearer follow no pattern a predictor could learn); on equal distances the
            // sample examined first stays.
            const int current = samples[octant];
            const bool empty = current == -1;
            const bool take = empty | (d2 < distances[octant]);
            if constexpr (kAnyDistance) {
                nearest = select((found == 0) | (d2 < nearest), d2, nearest);
                distances[octant] = select(take, d2, distances[octant]);
            } else {
                nearest = nearest < d2 ? nearest : d2;
                distances[octant] = distances[octant] < d2 ? distances[octant] : d2;  // d2 if taken
            }
            ++found;
            filled += static_cast<int>(empty);
            samples[octant] = current ^ ((current ^ ids[r]) & -static_cast<int>(take));
        }
        examined += end - begin;
        // d2 > scanLimit || d2 > nearest * ratio, as one threshold (both comparisons are of the
        // same d2, nearest * ratio is formed exactly as the separate test forms it, and neither
        // limit is NaN).
        stopBeyond = std::min(p.scanLimit, nearest * p.scanStopRatio);
        stopEmpty = filled >= 2 ? std::min(stopBeyond, p.densityLimit) : stopBeyond;
    }
};

void GapKeys::Reset(std::size_t lines, std::int64_t lineEntries) {
    entries = lineEntries;
    levels = 0;
    std::size_t size = 0;
    std::int64_t groups = lineEntries;
    do {
        groups = (groups + 15) / 16;
        levelStart[levels] = size;
        levelGroups[levels] = groups;
        size += lines * static_cast<std::size_t>(groups);
        ++levels;
    } while (groups > 16);
    most.assign(size, std::numeric_limits<std::int32_t>::min());
    least.assign(size, std::numeric_limits<std::int32_t>::max());
}

void GapKeys::Complete(std::size_t lines) {
    for (int level = 1; level < levels; ++level) {
        const auto below = static_cast<std::size_t>(levelGroups[level - 1]);
        const auto groups = static_cast<std::size_t>(levelGroups[level]);
        for (std::size_t l = 0; l < lines; ++l) {
            const std::int32_t* mostBelow = most.data() + levelStart[level - 1] + l * below;
            const std::int32_t* leastBelow = least.data() + levelStart[level - 1] + l * below;
            std::int32_t* mostHere = most.data() + levelStart[level] + l * groups;
            std::int32_t* leastHere = least.data() + levelStart[level] + l * groups;
            for (std::size_t g = 0; g < below; ++g) {
                mostHere[g / 16] = std::max(mostHere[g / 16], mostBelow[g]);
                leastHere[g / 16] = std::min(leastHere[g / 16], leastBelow[g]);
            }
        }
    }
}

std::int64_t GapKeys::FirstAtLeast(std::size_t line, std::int64_t from, std::int32_t key) const {
    if (from < 0) {
        from = 0;
    }
    if (from >= entries) {
        return -1;
    }
    const auto keysOf = [&](int level) {
        return most.data() + levelStart[level] +
               line * static_cast<std::size_t>(levelGroups[level]);
    };
    // Up: the rest of the group's 16 siblings, else on from the parent's next sibling (a level
    // with more than 16 groups has one above it).
    int level = 0;
    std::int64_t group = from / 16;
    for (;;) {
        const std::int32_t* k = keysOf(level);
        const std::int64_t end = std::min((group | 15) + 1, levelGroups[level]);
        while (group < end && k[group] < key) {
            ++group;
        }
        if (group < end) {
            break;
        }
        if (end == levelGroups[level]) {
            return -1;
        }
        group = end / 16;
        ++level;
    }
    // Down: the first child that passes (one does, since the parent holds their greatest key).
    while (level > 0) {
        --level;
        const std::int32_t* k = keysOf(level);
        group *= 16;
        while (k[group] < key) {
            ++group;
        }
    }
    return std::max(from, group * 16);
}

std::int64_t GapKeys::LastAtMost(std::size_t line, std::int64_t from, std::int32_t key) const {
    if (from >= entries) {
        from = entries - 1;
    }
    if (from < 0) {
        return -1;
    }
    const auto keysOf = [&](int level) {
        return least.data() + levelStart[level] +
               line * static_cast<std::size_t>(levelGroups[level]);
    };
    int level = 0;
    std::int64_t group = from / 16;
    for (;;) {
        const std::int32_t* k = keysOf(level);
        const std::int64_t begin = group & ~std::int64_t{15};
        while (group >= begin && k[group] > key) {
            --group;
        }
        if (group >= begin) {
            break;
        }
        if (begin == 0) {
            return -1;
        }
        group = begin / 16 - 1;
        ++level;
    }
    while (level > 0) {
        --level;
        const std::int32_t* k = keysOf(level);
        group = std::min(group * 16 + 15, levelGroups[level] - 1);
        while (k[group] > key) {
            --group;
        }
    }
    return std::min(from, group * 16 + 15);
}

OctantEngine::OctantEngine(const CVaroXType& index, const OctantSearchParameters& parameters)
    : p_(parameters), region_{0, 0, parameters.columns, parameters.rows}, wholeGrid_(true) {
    // The sorted index is column-major, with the index order inside a node.
    build(
        static_cast<std::size_t>(index.count()),
        [&index](std::size_t k) {
            const auto at = static_cast<long>(k);
            return OctantRecord{static_cast<int>(index.x(at)), static_cast<int>(index.y(at)),
                                static_cast<std::int32_t>(index.location(at))};
        },
        true);
}

OctantEngine::OctantEngine(const OctantSearchParameters& parameters, const OctantRegion& region,
                           std::span<const OctantRecord> records, bool eventTables)
    : p_(parameters),
      region_(region),
      wholeGrid_(region.column0 == 0 && region.row0 == 0 && region.columns == parameters.columns &&
                 region.rows == parameters.rows) {
    build(
        records.size(), [records](std::size_t k) { return records[k]; }, eventTables);
}

template <class RecordAt>
void OctantEngine::build(std::size_t count, const RecordAt& record, bool eventTables) {
    // d2 > NaN never holds, nor does d2 > infinity: the same tests, and the thresholds can then
    // be combined with min.
    for (double* limit : {&p_.scanLimit, &p_.densityLimit}) {
        if (std::isnan(*limit)) {
            *limit = INFINITY;
        }
    }
    const std::size_t columns = static_cast<std::size_t>(region_.columns);
    const std::size_t rows = static_cast<std::size_t>(region_.rows);
    const std::size_t nodes = columns * rows;

    // The tables are made in passes over the nodes, each shared out over the threads in
    // fixed pieces, so that they are the same whatever the thread count.
    NBase::detail::WorkerTeam team(std::max(1, p_.buildThreads));
    const auto inPieces = [&team](std::size_t size, std::size_t piece, const auto& body) {
        const auto pieces = static_cast<std::int64_t>((size + piece - 1) / piece);
        team.ForEach(pieces, [&](std::int64_t k) {
            const std::size_t from = static_cast<std::size_t>(k) * piece;
            body(from, std::min(size, from + piece));
        });
    };

    // Count per node, then place from the last record back at one before its node's end: the
    // records of a node keep their order, and start[n] ends as node n's first.
    for (Order* order : {&byColumn_, &byRow_}) {
        order->x.resize(count);
        order->y.resize(count);
        order->sample.resize(count);
        order->start.assign(nodes + 1, 0);
    }
    for (std::size_t k = 0; k < count; ++k) {
        const OctantRecord r = record(k);
        ++byColumn_.start[columnNode(r.column, r.row)];
        ++byRow_.start[rowNode(r.column, r.row)];
    }
    for (Order* order : {&byColumn_, &byRow_}) {
        std::partial_sum(order->start.begin(), order->start.end() - 1, order->start.begin());
        order->start[nodes] = static_cast<std::uint32_t>(count);
    }
    for (std::size_t k = count; k-- > 0;) {
        const OctantRecord r = record(k);
        const double x = p_.sampleX[r.sample];
        const double y = p_.sampleY[r.sample];
        const std::uint32_t at = --byColumn_.start[columnNode(r.column, r.row)];
        byColumn_.x[at] = x;
        byColumn_.y[at] = y;
        byColumn_.sample[at] = r.sample;
        const std::uint32_t rowAt = --byRow_.start[rowNode(r.column, r.row)];
        byRow_.x[rowAt] = x;
        byRow_.y[rowAt] = y;
        byRow_.sample[rowAt] = r.sample;
    }

    anyIndexedSample_ = count > 0 ? byColumn_.sample[0] : 0;
    eventSearch_ = eventTables && nodes > 0 && finiteMonotone(p_.nodeX, p_.columns) &&
                   finiteMonotone(p_.nodeY, p_.rows);
    if (!eventSearch_) {
        return;
    }
    const double columnSpacing =
        p_.columns > 1 ? std::fabs(p_.nodeX[p_.columns - 1] - p_.nodeX[0]) / (p_.columns - 1) : 0.0;
    const double rowSpacing =
        p_.rows > 1 ? std::fabs(p_.nodeY[p_.rows - 1] - p_.nodeY[0]) / (p_.rows - 1) : 0.0;
    columnInverseSpacing_ = columnSpacing > 0.0 ? 1.0 / columnSpacing : 0.0;
    scanLimitRoot_ = std::sqrt(p_.scanLimit);
    rowInverseSpacing_ = rowSpacing > 0.0 ? 1.0 / rowSpacing : 0.0;
    // Which nodes hold records, row-major and column-major.
    std::vector<std::uint8_t> holdsByRow(nodes);
    std::vector<std::uint8_t> holdsByColumn(nodes);
    constexpr std::size_t kNodePiece = std::size_t{1} << 16;
    inPieces(nodes, kNodePiece, [&](std::size_t from, std::size_t to) {
        for (std::size_t n = from; n < to; ++n) {
            holdsByRow[n] = byRow_.start[n] != byRow_.start[n + 1] ? 1 : 0;
            holdsByColumn[n] = byColumn_.start[n] != byColumn_.start[n + 1] ? 1 : 0;
        }
    });
    // Row sides: the distance along the row, stored by column (the rows of one column one after
    // another); column sides: the distance along the column plus one, stored by row. Each is
    // made for pieces of its entries apart.
    rowGap_.assign(nodes + 2 * kGapPad, kGapLimit);
    columnGap_.assign(nodes + 2 * kGapPad, kGapLimit);
    constexpr std::size_t kEntryPiece = 256;
    const std::size_t rowPieces = (rows + kEntryPiece - 1) / kEntryPiece;
    const std::size_t columnPieces = (columns + kEntryPiece - 1) / kEntryPiece;
    team.ForEach(static_cast<std::int64_t>(rowPieces + columnPieces), [&](std::int64_t k) {
        const auto piece = static_cast<std::size_t>(k);
        if (piece < rowPieces) {
            const std::size_t from = piece * kEntryPiece;
            gapsAcross(holdsByColumn.data(), rowGap_.data() + kGapPad, columns, rows, 0, from,
                       std::min(rows, from + kEntryPiece));
        } else {
            const std::size_t from = (piece - rowPieces) * kEntryPiece;
            gapsAcross(holdsByRow.data(), columnGap_.data() + kGapPad, rows, columns, 1, from,
                       std::min(columns, from + kEntryPiece));
        }
    });
    // Cones: the first ring of each side that reaches records, from the three neighbours one
    // ring out. Ring g of the side above node (i, j) is the union of rings g - 1 of the sides
    // above (i - 1 ... i + 1, j + 1), ring 1 being those three nodes; likewise below, and for
    // the column sides ring g of the side left of (i, j) is the union of rings g - 1 of the
    // sides left of (i - 1, j - 1 ... j + 1), ring 1 being node (i - 1, j). The row sides are
    // built by row, the column sides by column, the four at once. The search needs only the
    // nearest of the four, kept by row.
    std::vector<std::uint8_t> above;
    std::vector<std::uint8_t> below;
    std::vector<std::uint8_t> left;
    std::vector<std::uint8_t> right;
    team.ForEach(4, [&](std::int64_t side) {
        switch (side) {
            case 0:
                above.assign(nodes, kGapLimit);
                for (std::size_t r = rows - 1; r-- > 0;) {
                    coneLine(holdsByRow.data() + (r + 1) * columns, true,
                             above.data() + (r + 1) * columns, above.data() + r * columns, columns);
                }
                break;
            case 1:
                below.assign(nodes, kGapLimit);
                for (std::size_t r = 1; r < rows; ++r) {
                    coneLine(holdsByRow.data() + (r - 1) * columns, true,
                             below.data() + (r - 1) * columns, below.data() + r * columns, columns);
                }
                break;
            case 2:
                left.assign(nodes, kGapLimit);
                for (std::size_t c = 1; c < columns; ++c) {
                    coneLine(holdsByColumn.data() + (c - 1) * rows, false,
                             left.data() + (c - 1) * rows, left.data() + c * rows, rows);
                }
                break;
            default:
                right.assign(nodes, kGapLimit);
                for (std::size_t c = columns - 1; c-- > 0;) {
                    coneLine(holdsByColumn.data() + (c + 1) * rows, false,
                             right.data() + (c + 1) * rows, right.data() + c * rows, rows);
                }
                break;
        }
    });
    // The nearest of the four, the column sides read across into the rows' order, by pieces of
    // rows (whose entries lie side by side in the column sides).
    nearestCone_.resize(nodes);
    constexpr std::size_t kRowPiece = 16;
    inPieces(rows, kRowPiece, [&](std::size_t from, std::size_t to) {
        for (std::size_t c = 0; c < columns; ++c) {
            for (std::size_t r = from; r < to; ++r) {
                const std::size_t n = r * columns + c;
                const std::uint8_t columnSides = std::min(left[c * rows + r], right[c * rows + r]);
                nearestCone_[n] = std::min(std::min(above[n], below[n]), columnSides);
            }
        }
    });
}

const OctantEngine::FarTables& OctantEngine::farTables() const {
    if (farTablesReady_.load(std::memory_order_acquire)) {
        return far_;
    }
    std::call_once(farTablesMade_, [this] {
        const auto columns = static_cast<std::size_t>(region_.columns);
        const auto rows = static_cast<std::size_t>(region_.rows);
        FarTables& t = far_;
        t.rowHolds.assign(rows + 2 * kGapPad, 0);
        t.columnHolds.assign(columns + 2 * kGapPad, 0);
        for (std::size_t r = 0; r < rows; ++r) {
            t.rowHolds[kGapPad + r] = byRow_.start[r * columns] != byRow_.start[(r + 1) * columns];
        }
        for (std::size_t c = 0; c < columns; ++c) {
            t.columnHolds[kGapPad + c] =
                byColumn_.start[c * rows] != byColumn_.start[(c + 1) * rows];
        }
        // Row gaps lie along the columns (column-major nodes), column gaps along the rows.
        t.rowKeys.Reset(columns, static_cast<std::int64_t>(rows));
        t.columnKeys.Reset(rows, static_cast<std::int64_t>(columns));
        gapKeysAcross(byColumn_.start.data(), columns, rows, 0, t.rowKeys);
        gapKeysAcross(byRow_.start.data(), rows, columns, 1, t.columnKeys);
        farTablesReady_.store(true, std::memory_order_release);
    });
    return far_;
}

template <bool kAnyDistance, bool kWhole>
bool OctantEngine::searchRings(NodeSearch& n, int i, int j) const {
    const int columns = p_.columns;
    const int rows = p_.rows;
    const double* X = p_.nodeX;
    const double* Y = p_.nodeY;
    const double densityLimit = p_.densityLimit;
    const double* cx = byColumn_.x.data();
    const double* cy = byColumn_.y.data();
    const std::int32_t* cid = byColumn_.sample.data();
    const std::uint32_t* columnStart = byColumn_.start.data();
    const double* rx = byRow_.x.data();
    const double* ry = byRow_.y.data();
    const std::int32_t* rid = byRow_.sample.data();
    const std::uint32_t* rowStart = byRow_.start.data();
    // The region (over the whole grid known at compile time): a side to be scanned beyond its
    // first or last column or row leaves it.
    const int column0 = kWhole ? 0 : region_.column0;
    const int row0 = kWhole ? 0 : region_.row0;
    const std::size_t width = static_cast<std::size_t>(kWhole ? columns : region_.columns);
    const std::size_t height = static_cast<std::size_t>(kWhole ? rows : region_.rows);
    const int regionColumn1 = column0 + static_cast<int>(width) - 1;
    const int regionRow1 = row0 + static_cast<int>(height) - 1;
    const auto rowNodeOf = [&](int column, int row) {
        return static_cast<std::size_t>(row - row0) * width +
               static_cast<std::size_t>(column - column0);
    };
    const auto columnNodeOf = [&](int column, int row) {
        return static_cast<std::size_t>(column - column0) * height +
               static_cast<std::size_t>(row - row0);
    };

    // One ring side at squared distance d2 over the records [begin, end): the stop rules in
    // their order, the scan when the side goes on, then the density rule. False when the side is
    // to be scanned but its span leaves the region (begin and end then mean nothing).
    const auto side = [&](double d2, bool inside, bool& done, const double* xs, const double* ys,
                          const std::int32_t* ids, std::uint32_t begin, std::uint32_t end) {
        if (d2 > n.stopBeyond) {
            done = true;
            return true;
        }
        if (!kWhole && !inside) {
            return false;
        }
        n.template scan<kAnyDistance>(xs, ys, ids, begin, end, p_);
        if (d2 > densityLimit && n.filled >= 2) {
            done = true;
        }
        return true;
    };
    // The records of a span in one order, read only where the span lies inside the region.
    const auto first = [](bool inside, const std::uint32_t* start, std::size_t at) {
        return inside ? start[at] : 0u;
    };

    bool up = false;
    bool down = false;
    bool left = false;
    bool right = false;
    const double nodeXi = X[i];
    const double nodeYj = Y[j];
    for (int f = 1; !(up && down && left && right); ++f) {
        const int columnFrom = std::max(i - f, 0);
        const int columnTo = std::min(i + f, columns - 1);
        const int rowFrom = std::max(j - f + 1, 0);
        const int rowTo = std::min(j + f - 1, rows - 1);
        const bool rowSpanInside = kWhole || (columnFrom >= column0 && columnTo <= regionColumn1);
        const bool columnSpanInside = kWhole || (rowFrom >= row0 && rowTo <= regionRow1);
        if (!up) {
            const int row = j + f;
            if (row >= rows) {
                up = true;
            } else {
                const double d = Y[row] - nodeYj;
                const bool inside = kWhole || (rowSpanInside && row <= regionRow1);
                const std::size_t base = rowNodeOf(0, row);
                if (!side(d * d, inside, up, rx, ry, rid,
                          first(inside, rowStart, base + columnFrom),
                          first(inside, rowStart, base + columnTo + 1))) {
                    return false;
                }
            }
        }
        if (!down) {
            const int row = j - f;
            if (row < 0) {
                down = true;
            } else {
                const double d = nodeYj - Y[row];
                const bool inside = kWhole || (rowSpanInside && row >= row0);
                const std::size_t base = rowNodeOf(0, row);
                if (!side(d * d, inside, down, rx, ry, rid,
                          first(inside, rowStart, base + columnFrom),
                          first(inside, rowStart, base + columnTo + 1))) {
                    return false;
                }
            }
        }
        if (!left) {
            const int column = i - f;
            if (column < 0) {
                left = true;
            } else {
                const double d = nodeXi - X[column];
                const bool inside = kWhole || (columnSpanInside && column >= column0);
                const std::size_t base = columnNodeOf(column, 0);
                if (!side(d * d, inside, left, cx, cy, cid,
                          first(inside, columnStart, base + rowFrom),
                          first(inside, columnStart, base + rowTo + 1))) {
                    return false;
                }
            }
        }
        if (!right) {
            const int column = i + f;
            if (column >= columns) {
                right = true;
            } else {
                const double d = X[column] - nodeXi;
                const bool inside = kWhole || (columnSpanInside && column <= regionColumn1);
                const std::size_t base = columnNodeOf(column, 0);
                if (!side(d * d, inside, right, cx, cy, cid,
                          first(inside, columnStart, base + rowFrom),
                          first(inside, columnStart, base + rowTo + 1))) {
                    return false;
                }
            }
        }
    }
    return true;
}

template <bool kWhole>
bool OctantEngine::searchEvents(NodeSearch& n, int i, int j, int first) const {
    const int columns = p_.columns;
    const int rows = p_.rows;
    // The node in the region, and its distances to the region's sides.
    const int li = kWhole ? i : i - region_.column0;
    const int lj = kWhole ? j : j - region_.row0;
    const int width = kWhole ? columns : region_.columns;
    const int height = kWhole ? rows : region_.rows;
    const std::uint8_t* rowGap =
        rowGap_.data() + kGapPad + static_cast<std::size_t>(li) * height + lj;
    const std::uint8_t* columnGap =
        columnGap_.data() + kGapPad + static_cast<std::size_t>(lj) * width + li;
    const std::uint32_t* rowLine = byRow_.start.data() + static_cast<std::size_t>(lj) * width;
    const std::uint32_t* columnLine =
        byColumn_.start.data() + static_cast<std::size_t>(li) * height;
    const double* Y = p_.nodeY + j;
    const double* X = p_.nodeX + i;
    const double* rx = byRow_.x.data();
    const double* ry = byRow_.y.data();
    const std::int32_t* rid = byRow_.sample.data();
    const double* cx = byColumn_.x.data();
    const double* cy = byColumn_.y.data();
    const std::int32_t* cid = byColumn_.sample.data();
    // The first ring at which a side's span leaves the region (kNever where the region reaches
    // the grid's edge on that side): a row side by its row or by its columns, a column side by
    // its column or by its rows (which span one ring less).
    constexpr int kNever = std::numeric_limits<int>::max();
    const int westSpan = region_.column0 > 0 ? li + 1 : kNever;
    const int eastSpan = region_.column0 + width < columns ? width - li : kNever;
    const int southSpan = region_.row0 > 0 ? lj + 2 : kNever;
    const int northSpan = region_.row0 + height < rows ? height - lj + 1 : kNever;
    const int rowSpanOut = std::min(westSpan, eastSpan);
    const int columnSpanOut = std::min(southSpan, northSpan);
    const int out[4] = {std::min(height - lj, rowSpanOut), std::min(lj + 1, rowSpanOut),
                        std::min(li + 1, columnSpanOut), std::min(width - li, columnSpanOut)};
    // In the order the ring handles them: above, below, left, right.
    RingSide sides[4] = {
        {Y, rowGap, rowLine, rx, ry, rid, *Y, rowInverseSpacing_, width, 1, rows - j, li, 0, width,
         false},
        {Y, rowGap, rowLine, rx, ry, rid, *Y, rowInverseSpacing_, width, -1, j + 1, li, 0, width,
         false},
        {X, columnGap, columnLine, cx, cy, cid, *X, columnInverseSpacing_, height, -1, i + 1, lj, 1,
         height, false},
        {X, columnGap, columnLine, cx, cy, cid, *X, columnInverseSpacing_, height, 1, columns - i,
         lj, 1, height, false},
    };
    // A side that leaves the region before the grid's edge ends there instead, at a ring of its
    // own that is handled like one holding records: it stops there by the stop rules, or the
    // node cannot be settled from the region. No ring before it holds records the tables miss.
    if constexpr (!kWhole) {
        for (int k = 0; k < 4; ++k) {
            if (out[k] < sides[k].leave) {
                sides[k].leave = out[k];
                sides[k].edge = true;
                first = std::min(first, out[k]);
            }
        }
    }
    // Per side: `last`, the last ring it may scan in the state of the search: the ring before
    // the grid's edge (the region's edge itself), or the first ring at which it stops should
    // that ring hold no records (a stop rule or the density rule; it stops there in any case,
    // after scanning when only the density rule holds). Sides still going on are bits of
    // `live`.
    int end[4];
    int last[4];
    // Before the first sample the limit is the scan limit, whose root the engine keeps.
    const double root = n.found == 0 ? scanLimitRoot_ : std::sqrt(n.stopEmpty);
    for (int k = 0; k < 4; ++k) {
        const RingSide& side = sides[k];
        end[k] = side.squaredDistance(side.leave - 1) > n.stopEmpty
                     ? firstBeyond(side, 1, side.leave, n.stopEmpty, root)
                     : side.leave;
        last[k] = std::min(end[k], side.lastRing());
    }
    // Bits for the rings f ... ring of a block starting at f.
    const auto upTo = [](int ring, int f) {
        const int count = std::clamp(ring - f + 1, 0, kBlock);
        return (1u << count) - 1u;
    };
    unsigned live = 0xFu;
    // The rings in blocks of sixteen, all four sides at once. Where no side may reach records
    // nothing happens: the state holds still, and a side whose last ring falls in the block
    // stops there without records. Where some may, those rings are handled as the ring search
    // handles them, in order, and side by side within a ring.
    // The bits of a block: ring f + b of side k at bit 16 k + b.
    constexpr std::uint64_t kLanes = 0x0001000100010001u;
    const auto lane = [](unsigned bits, int k) { return std::uint64_t{bits} << (16 * k); };
    // Past the saturated gaps, set up at the first block there: the rows and row keys of the
    // node's column for the sides above and below, the columns and column keys of its row for
    // the others, and per side the next ring from which its keys may reach records.
    RingAxis axes[2];
    int next[4];
    bool far = false;
    for (int f = first; live != 0; f += kBlock) {
        unsigned reach[4];
        if (f <= kBlockRingLimit) [[likely]] {
            reachBits(sides, f, reach);
        } else {
            if (!far) {
                const FarTables& tables = farTables();
                axes[0] = {tables.rowHolds.data() + kGapPad + lj, &tables.rowKeys,
                           static_cast<std::size_t>(li), lj, height};
                axes[1] = {tables.columnHolds.data() + kGapPad + li, &tables.columnKeys,
                           static_cast<std::size_t>(lj), li, width};
                std::fill(std::begin(next), std::end(next), 0);
                far = true;
            }
            f = farBlock<kWhole>(sides, axes, last, next, live, f, reach);
            if (live == 0) {
                break;
            }
        }
        std::uint64_t word = 0;
        for (int k = 0; k < 4; ++k) {
            const RingSide& side = sides[k];
            const int edgeBit = side.leave - f;
            const unsigned edge =
                !kWhole && side.edge && edgeBit >= 0 && edgeBit < kBlock ? 1u << edgeBit : 0u;
            word |= lane((reach[k] | edge) & ((live >> k & 1u) != 0 ? upTo(last[k], f) : 0u), k);
        }
        while (word != 0) {
            // The nearest ring with records on some side (every lane's low bits folded onto the
            // lowest), and the sides at that ring as bits 0 ... 3.
            const int b = std::countr_zero(word | word >> 16 | word >> 32 | word >> 48);
            const int ring = f + b;
            const auto at = static_cast<unsigned>(
                (((word >> b) & kLanes) * ((std::uint64_t{1} << 48) | (std::uint64_t{1} << 33) |
                                           (std::uint64_t{1} << 18) | (std::uint64_t{1} << 3))) >>
                48);
            for (unsigned pending = at; pending != 0; pending &= pending - 1) {
                const int k = std::countr_zero(pending);
                if ((word >> (16 * k + b) & 1u) == 0) {
                    continue;  // stopped after a side before it in this ring
                }
                const RingSide& side = sides[k];
                const double d2 = side.squaredDistance(ring);
                bool stops = d2 > n.stopBeyond;
                if (!kWhole && !stops && side.edge && ring == side.leave) {
                    return false;  // to be scanned, outside the region
                }
                if (!stops) {
                    const double before = n.stopEmpty;
                    std::uint32_t begin;
                    std::uint32_t finish;
                    side.records(ring, begin, finish);
                    n.scan<false>(side.xs, side.ys, side.ids, begin, finish, p_);
                    stops = d2 > p_.densityLimit && n.filled >= 2;
                    if (n.stopEmpty != before) {
                        // The sides stop sooner: from this ring on for those after k, from the
                        // next for k and those before (already handled in this ring).
                        const double root = std::sqrt(n.stopEmpty);
                        for (int m = 0; m < 4; ++m) {
                            // (An end whose ring before lies within the new limit stays.)
                            if ((live >> m & 1u) == 0 ||
                                !(sides[m].squaredDistance(end[m] - 1) > n.stopEmpty)) {
                                continue;
                            }
                            end[m] = firstBeyond(sides[m], m > k ? ring : ring + 1, end[m],
                                                 n.stopEmpty, root);
                            last[m] = std::min(end[m], sides[m].lastRing());
                            word &= ~lane(0xFFFFu, m) | lane(upTo(last[m], f), m);
                        }
                    }
                }
                if (stops) {
                    live &= ~(1u << k);
                    word &= ~lane(0xFFFFu, k);
                    last[k] = 0;
                }
            }
            word &= ~(((std::uint64_t{2} << b) - 1) * kLanes);
        }
        for (int k = 0; k < 4; ++k) {
            live &= last[k] < f + kBlock ? ~(1u << k) : ~0u;
        }
    }
    return true;
}

bool OctantEngine::Estimate(int i, int j, OctantScratch& s, double& value) const {
    if (wholeGrid_) {
        return eventSearch_ ? estimate<false, true>(i, j, s, value)
                            : estimate<true, true>(i, j, s, value);
    }
    return eventSearch_ ? estimate<false, false>(i, j, s, value)
                        : estimate<true, false>(i, j, s, value);
}

template <bool kAnyDistance, bool kWhole>
bool OctantEngine::estimate(int i, int j, OctantScratch& s, double& value) const {
    constexpr double kEmpty = kAnyDistance ? 0.0 : INFINITY;
    NodeSearch n;
    n.nodeX = p_.nodeX[i];
    n.nodeY = p_.nodeY[j];
    for (int o = 0; o < 8; ++o) {
        n.samples[o] = -1;
        n.distances[o] = kEmpty;
    }
    n.nearest = kAnyDistance ? s.nearest : INFINITY;
    n.found = 0;
    n.filled = 0;
    n.examined = 0;
    n.stopBeyond = p_.scanLimit;
    n.stopEmpty = p_.scanLimit;
    {
        const std::size_t node =
            kWhole ? static_cast<std::size_t>(i) * static_cast<std::size_t>(p_.rows) +
                         static_cast<std::size_t>(j)
                   : columnNode(i, j);
        n.scan<kAnyDistance>(byColumn_.x.data(), byColumn_.y.data(), byColumn_.sample.data(),
                             byColumn_.start[node], byColumn_.start[node + 1], p_);
    }
    bool resolved = true;
    if constexpr (kAnyDistance) {
        resolved = searchRings<true, kWhole>(n, i, j);
    } else {
        // No side reaches records before its cone entry: the event search may start at the
        // nearest. Where that is close, records lie close all round and the search ends after
        // a few rings, which the ring by ring search handles faster.
        const int first = nearestCone_[kWhole ? static_cast<std::size_t>(j) *
                                                        static_cast<std::size_t>(p_.columns) +
                                                    static_cast<std::size_t>(i)
                                              : rowNode(i, j)];
        resolved = first > kNearRings ? searchEvents<kWhole>(n, i, j, first)
                                      : searchRings<false, kWhole>(n, i, j);
    }
    if (!resolved) {
        return false;
    }

    // The gridder's octants hold distance 0 where empty and keep the nearest distance of the
    // last node that found a sample.
    for (int o = 0; o < 8; ++o) {
        s.samples[o] = n.samples[o];
        s.distances[o] = kAnyDistance || n.samples[o] != -1 ? n.distances[o] : 0.0;
    }
    if (kAnyDistance || n.found > 0) {
        s.nearest = n.nearest;
    }
    s.found = n.found;
    s.filled = n.filled;
    s.examined += n.examined;

    value = mean<kAnyDistance>(n, s);
    return true;
}

template <bool kAnyDistance>
double OctantEngine::mean(const NodeSearch& n, const OctantScratch& s) const {
    if (s.found == 0) {
        return kUndefinedValue;
    }
    const double* Z = p_.sampleZ;
    double weightSum = 0.0;
    double valueSum = 0.0;
    if (p_.faults == nullptr) {
        // Every octant in turn, an empty one adding a weight and a value of +0 or -0 (which
        // leave both sums as they are: they are never -0), so that no branch asks which
        // octants are filled. An empty octant reads the z of an indexed sample, which is finite.
        for (int o = 0; o < 8; ++o) {
            const int sample = n.samples[o];
            const bool filled = sample != -1;
            const int k = filled ? sample : anyIndexedSample_;
            const double d2 = n.distances[o];
            if ((kAnyDistance ? filled : true) & (d2 == 0.0)) {  // an empty octant's infinity
                return Z[k];                                     // is never 0
            }
            const double w = kAnyDistance ? select(filled, 1.0 / d2, 0.0) : 1.0 / d2;
            weightSum += w;
            valueSum += w * Z[k];
        }
        // Only reachable with weights that underflow to zero (squared distances beyond the
        // double range): no estimate rather than 0 / 0.
        if (!(weightSum > 0.0)) {
            return kUndefinedValue;
        }
        if (!std::isfinite(weightSum) || !std::isfinite(valueSum)) {
            return RescaledInverseSquareMean(
                s.samples, s.distances, [](int) { return true; }, [Z](int k) { return Z[k]; },
                kUndefinedValue);
        }
        return valueSum / weightSum;
    }
    for (int o = 0; o < 8; ++o) {
        const int k = s.samples[o];
        if (k == -1) {
            continue;
        }
        if (p_.faults->Crosses(n.nodeX, n.nodeY, p_.sampleX[k], p_.sampleY[k])) {
            continue;
        }
        const double d2 = s.distances[o];
        if (d2 == 0.0) {
            return Z[k];
        }
        const double w = 1.0 / d2;
        weightSum += w;
        valueSum += w * Z[k];
    }
    if (std::fabs(weightSum) < 1e-8) {
        return kUndefinedValue;
    }
    if (!std::isfinite(weightSum) || !std::isfinite(valueSum)) {
        const auto kept = [&](int o) {
            const int k = s.samples[o];
            return !p_.faults->Crosses(n.nodeX, n.nodeY, p_.sampleX[k], p_.sampleY[k]);
        };
        return RescaledInverseSquareMean(
            s.samples, s.distances, kept, [Z](int k) { return Z[k]; }, kUndefinedValue);
    }
    return valueSum / weightSum;
}

}  // namespace NVaro::detail
