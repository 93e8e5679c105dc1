// Contour levels: the tool's automatic choice of round levels from a grid's value range, the
// mesh generator's own choice of one significant digit (the map's default road traces those),
// levels at a given interval, and the "index" levels (every fifth) that a map draws thicker and
// labels.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace varo_cli {

struct LevelChoice {
    std::vector<double> levels;
    double interval = 0.0;  // 0 for an explicit list
    double origin = 0.0;    // the levels are origin + k * interval
    // Round levels: levels[n] is the multiple firstMultiple + n of the interval, counted
    // exactly, so that index levels do not depend on a rounded quotient.
    std::optional<std::int64_t> firstMultiple;
};

// The tool's automatic levels (NVaro::ChooseNiceLevels): round multiples of an interval of 1,
// 2, 2.5 or 5 x 10^k, 10 to 20 of them, as close to 15 as the intervals allow; index levels on
// the multiples of five intervals. Nothing for a flat range (see ChooseNiceLevels).
std::optional<LevelChoice> NiceLevelChoice(double zmin, double zmax);

// The mesh generator's levels for the range (GridLib::CMeshGenerator::ContourLevels: an
// interval of one significant digit, cut toward zero, from a twentieth of the range), with the
// interval and the first level of the rule for labels and index lines. Nothing for a range
// narrower than 2e-5 (a flat grid) or a range that is not finite.
std::optional<LevelChoice> OneDigitLevels(double zmin, double zmax);

// Multiples of interval within [zmin, zmax], each the double nearest to the decimal multiple of
// the interval's shortest text (interval 0.7: 95.2, not 136 * 0.7 = 95.19999999999999) while that
// multiple has at most 15 significant digits. Nothing when they would be more than maxLevels.
std::optional<LevelChoice> IntervalLevels(double zmin, double zmax, double interval,
                                          std::size_t maxLevels);

// Whether levels[k] is an index level: a multiple of five intervals from the origin (for round
// levels, multiple firstMultiple + k divisible by 5); for an
// explicit list, every fifth level counted from the first.
bool IsIndexLevel(const LevelChoice& choice, std::size_t k);

}  // namespace varo_cli
