#include "varo/contour/nice_levels.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace NVaro {
namespace {

// 2^-40: the narrowest range, relative to its values, that still gets levels. Levels a
// twentieth of it apart stay about 2^8 units in the last place apart, so none collapse.
constexpr double kFlatRelative = 0x1p-40;
constexpr double kFlatAbsolute = 1e-290;
// A candidate interval with more multiples than this in its search window is far too fine.
constexpr std::int64_t kMaxMultiplesTried = 64;

// The double nearest to the decimal mantissa x 10^exponent: the text "<mantissa>e<exponent>"
// read back, which rounds once and correctly.
double decimalValue(std::int64_t mantissa, int exponent) {
    char text[48];
    char* end = std::to_chars(text, text + sizeof text - 1, mantissa).ptr;
    *end++ = 'e';
    end = std::to_chars(end, text + sizeof text - 1, exponent).ptr;
    *end = '\0';
    return std::strtod(text, nullptr);
}

struct Candidate {
    std::int64_t mantissa = 0;  // 1, 2, 25 or 5
    int exponent = 0;           // interval = mantissa x 10^exponent
    double interval = 0.0;
    std::int64_t firstMultiple = 0;
    std::int64_t count = 0;
};

// The multiples of the candidate's interval within [zmin, zmax], judged by the level values
// themselves (a quotient such as 0.3 / 0.1 = 2.9999999999999996 would lose the level 0.3).
bool countMultiples(Candidate& c, double zmin, double zmax) {
    const double lowQuotient = std::floor(zmin / c.interval) - 1.0;
    const double highQuotient = std::ceil(zmax / c.interval) + 1.0;
    if (!(highQuotient - lowQuotient <= static_cast<double>(kMaxMultiplesTried))) {
        return false;
    }
    const auto low = static_cast<std::int64_t>(lowQuotient);
    const auto high = static_cast<std::int64_t>(highQuotient);
    c.count = 0;
    for (std::int64_t k = low; k <= high; ++k) {
        const double level = decimalValue(k * c.mantissa, c.exponent);
        if (level >= zmin && level <= zmax) {
            if (c.count == 0) {
                c.firstMultiple = k;
            }
            ++c.count;
        }
    }
    return true;
}

}  // namespace

NiceLevels ChooseNiceLevels(double zmin, double zmax) {
    NiceLevels result;
    if (!std::isfinite(zmin) || !std::isfinite(zmax) || !(zmax >= zmin)) {
        return result;
    }
    const double range = zmax - zmin;
    const double magnitude = std::max(std::fabs(zmin), std::fabs(zmax));
    if (!std::isfinite(range) || !(range > magnitude * kFlatRelative) || range < kFlatAbsolute) {
        return result;
    }
    // Intervals with 10 to 20 multiples lie between range / 20 and range / 9, that is among
    // the powers of ten from 10^(e - 2) to 10^e for range in [10^e, 10^(e + 1)); one more on
    // each side covers the rounding of the logarithm.
    const int top = static_cast<int>(std::floor(std::log10(range)));
    Candidate best;
    bool found = false;
    for (int exponent = top - 3; exponent <= top + 1; ++exponent) {
        const struct {
            std::int64_t mantissa;
            int shift;
        } steps[] = {{1, 0}, {2, 0}, {25, -1}, {5, 0}};
        for (const auto& step : steps) {
            Candidate c;
            c.mantissa = step.mantissa;
            c.exponent = exponent + step.shift;
            c.interval = decimalValue(c.mantissa, c.exponent);
            if (!std::isfinite(c.interval) || !(c.interval > 0.0) ||
                !countMultiples(c, zmin, zmax) || c.count < 10 || c.count > 20) {
                continue;
            }
            const std::int64_t distance = c.count > 15 ? c.count - 15 : 15 - c.count;
            const std::int64_t bestDistance = best.count > 15 ? best.count - 15 : 15 - best.count;
            if (!found || distance < bestDistance ||
                (distance == bestDistance && c.interval > best.interval)) {
                best = c;
                found = true;
            }
        }
    }
    if (!found) {
        return result;
    }
    result.interval = best.interval;
    result.firstMultiple = best.firstMultiple;
    result.levels.reserve(static_cast<std::size_t>(best.count));
    for (std::int64_t n = 0; n < best.count; ++n) {
        result.levels.push_back(
            decimalValue((best.firstMultiple + n) * best.mantissa, best.exponent));
    }
    return result;
}

}  // namespace NVaro
