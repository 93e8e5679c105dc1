// The automatic choice of round contour levels for a value range: multiples of an interval of
// 1, 2, 2.5 or 5 times a power of ten, about 15 of them over the range, every fifth one an index
// level. The varo tool and the Python helper varo.nice_levels both use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace NVaro {

struct NiceLevels {
    // M x 10^E with M one of 1, 2, 2.5, 5; 0 when there are no levels.
    double interval = 0.0;
    // levels[n] is (firstMultiple + n) x interval.
    std::int64_t firstMultiple = 0;
    // Strictly increasing, each the double nearest to the decimal (firstMultiple + n) x M x 10^E,
    // so that the shortest text that reads back is that decimal ("0.3", not 0.30000000000000004).
    std::vector<double> levels;

    // Index levels (drawn thicker and labelled): the multiples of five intervals.
    bool IsIndexLevel(std::size_t n) const {
        return n < levels.size() && (firstMultiple + static_cast<std::int64_t>(n)) % 5 == 0;
    }
};

// The rule: of the intervals M x 10^E (M = 1, 2, 2.5, 5), take those whose multiples within
// [zmin, zmax] (both ends included) number 10 to 20, and of them the one whose count is closest
// to 15; on a tie the larger interval (fewer levels). Such an interval exists for every range
// that is not flat: the largest interval with at least 10 multiples has at most 20.
//
// No levels (interval 0) for a flat range: zmax - zmin zero or not above 2^-40 (about 1e-12) of
// the larger of |zmin| and |zmax| (closer levels would not be distinct doubles), or below 1e-290
// (intervals near the smallest doubles lose their digits). None either for a range that is not
// two finite numbers, runs downwards, or is wider than the largest double.
NiceLevels ChooseNiceLevels(double zmin, double zmax);

}  // namespace NVaro
