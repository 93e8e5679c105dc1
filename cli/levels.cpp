#include "levels.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <string_view>
#include <utility>

#include "varo/contour/nice_levels.h"
#include "varo/mesh/mesh_generator.h"

namespace varo_cli {
namespace {

// trunc to a 32-bit integer as the facade does, widened to a double cut toward zero beyond it.
double truncate(double v) {
    if (v > static_cast<double>(INT_MAX) || v < static_cast<double>(INT_MIN)) {
        return std::trunc(v);
    }
    return static_cast<double>(static_cast<int>(v));
}

bool isMultiple(double value, double step) {
    const double q = value / step;
    return std::fabs(q - std::round(q)) < 1e-6;
}

// The decimal exponent of v's leading digit and of its last significant digit in the shortest
// text that reads back to v ("2.5e-01": -1 and -2).
struct DecimalDigits {
    int leading = 0;
    int last = 0;
};
DecimalDigits decimalDigits(double v) {
    char text[40];
    const char* end = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific).ptr;
    const std::string_view digits(text, static_cast<std::size_t>(end - text));
    const std::size_t e = digits.find('e');
    const char* exponentText = text + e + 1;
    if (*exponentText == '+') {
        ++exponentText;
    }
    int exponent = 0;
    std::from_chars(exponentText, end, exponent);
    // Mantissa digits: the first, then those after the point ("-7e-01" has one).
    const std::size_t point = digits.find('.');
    const int fraction = point == std::string_view::npos ? 0 : static_cast<int>(e - point - 1);
    return {exponent, exponent - fraction};
}

// The level count * interval as the decimal it stands for. The product carries the rounding of
// the multiplication and of the interval itself (136 * 0.7 gives 95.19999999999999), so it is
// rounded to the last decimal digit of the interval's shortest text (95.2 for 0.7). That gives
// the double nearest to the decimal multiple whenever the multiple has at most 15 significant
// digits: the product lies within a few ulps of it, far inside half a unit of that digit. For
// longer multiples the product is kept as it is.
double decimalMultiple(double count, double interval) {
    const double product = count * interval;
    if (product == 0.0 || !std::isfinite(product)) {
        return product;
    }
    const int last = decimalDigits(interval).last;
    const int precision = decimalDigits(product).leading - last;
    if (precision < 0 || precision > 14) {
        return product;
    }
    char text[40];
    const char* end =
        std::to_chars(text, text + sizeof text, product, std::chars_format::scientific, precision)
            .ptr;
    double rounded = product;
    std::from_chars(text, end, rounded);
    return rounded;
}

}  // namespace

std::optional<LevelChoice> NiceLevelChoice(double zmin, double zmax) {
    NVaro::NiceLevels nice = NVaro::ChooseNiceLevels(zmin, zmax);
    if (nice.levels.empty()) {
        return std::nullopt;
    }
    LevelChoice choice;
    choice.interval = nice.interval;
    choice.origin = 0.0;  // the levels are multiples of the interval
    choice.firstMultiple = nice.firstMultiple;
    choice.levels = std::move(nice.levels);
    return choice;
}

std::optional<LevelChoice> OneDigitLevels(double zmin, double zmax) {
    if (!std::isfinite(zmin) || !std::isfinite(zmax) || zmax < zmin) {
        return std::nullopt;
    }
    double e = (zmax - zmin) / 20.0;
    // A range wider than the double range (zmin near -1e308, zmax near 1e308) has no interval;
    // the digit loops below would never end on an infinite one.
    if (!std::isfinite(e) || std::fabs(e) < 1e-6) {
        return std::nullopt;
    }
    int p = 0;
    if (e > 1.0) {
        while (e >= 10.0) {
            e /= 10.0;
            ++p;
        }
        e = truncate(e) * std::pow(10.0, p);
    } else if (e < 1.0) {
        while (e < 1.0) {
            e *= 10.0;
            ++p;
        }
        e = truncate(e) / std::pow(10.0, p);
    }
    const double scale = std::pow(10.0, p);
    double s = zmin;
    if (e > 1.0) {
        s = truncate(zmin / scale) * scale;
    } else if (e < 1.0) {
        s = truncate(zmin * scale) / scale;
    }
    // The levels themselves are the mesh generator's, so that a map shows what it traces.
    LevelChoice choice;
    choice.interval = e;
    choice.origin = s;
    choice.levels = GridLib::CMeshGenerator::ContourLevels(zmin, zmax);
    if (choice.levels.empty()) {
        return std::nullopt;
    }
    return choice;
}

std::optional<LevelChoice> IntervalLevels(double zmin, double zmax, double interval,
                                          std::size_t maxLevels) {
    if (!(interval > 0.0) || !std::isfinite(zmin) || !std::isfinite(zmax) || zmax < zmin) {
        return std::nullopt;
    }
    const double first = std::ceil(zmin / interval);
    const double last = std::floor(zmax / interval);
    // Quotients beyond the double range, or too many levels, give none. The levels are counted,
    // not stepped to: beyond 2^53 adding 1 to a multiple no longer changes it, and a level that
    // rounding leaves equal to the one before is not repeated.
    const double count = last - first + 1.0;
    if (!std::isfinite(first) || !std::isfinite(last) ||
        !(count <= static_cast<double>(maxLevels))) {
        return std::nullopt;
    }
    LevelChoice choice;
    choice.interval = interval;
    // A quotient that underflows (zmin 1e-307, interval 1e307) gives the multiple 0 below the
    // range: such levels are left out, those off by the rounding of the multiple kept.
    const double slack = 1e-12 * std::fmax(std::fabs(zmin), std::fabs(zmax));
    for (std::size_t n = 0; n < static_cast<std::size_t>(count); ++n) {
        const double level = decimalMultiple(first + static_cast<double>(n), interval);
        if (level < zmin - slack || level > zmax + slack) {
            continue;
        }
        if (choice.levels.empty() || level > choice.levels.back()) {
            choice.levels.push_back(level);
        }
    }
    return choice;
}

bool IsIndexLevel(const LevelChoice& choice, std::size_t k) {
    if (k >= choice.levels.size()) {
        return false;
    }
    if (choice.firstMultiple) {
        return (*choice.firstMultiple + static_cast<std::int64_t>(k)) % 5 == 0;
    }
    if (choice.interval > 0.0) {
        return isMultiple(choice.levels[k] - choice.origin, 5.0 * choice.interval);
    }
    return k % 5 == 0;
}

}  // namespace varo_cli
