/*
 * Chooses round steps and writes numbers as the map shows them. TickStep rests on NiceStepBelow,
 * and FormatLevel takes its decimals from DecimalsFor, so labels match their step.
 */
#include "map_numbers.h"

#include <algorithm>
#include <cmath>

#include "text_output.h"

namespace varo_cli {

double NiceStepBelow(double value) {
    if (!(value > 0.0)) {
        return 1.0;
    }
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    // Largest first: 1250 has the power 1000, so 5000 and 2000 are passed over and 1000 is
    // returned.
    for (const double m : {5.0, 2.0, 1.0}) {
        if (m * power <= value) {
            return m * power;
        }
    }
    return power;
}

double TickStep(double range, int count) {
    return NiceStepBelow(range / count * 1.4);
}

int DecimalsFor(double step) {
    if (step >= 1.0) {
        return 0;
    }
    // The 1e-9 absorbs rounding in the logarithm, so 0.01 gets 2 decimals and not 3.
    return std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 0, 10);
}

std::string WithoutNegativeZero(std::string text) {
    // Only zeros and a point may follow the sign: "-0.00" loses it, "-0.05" keeps it.
    if (!text.empty() && text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos) {
        text.erase(0, 1);
    }
    return text;
}

std::string FormatLevel(double level, double interval) {
    const int decimals = interval > 0.0 ? DecimalsFor(interval) : 2;
    return WithoutNegativeZero(FormatFixed(level, decimals));
}

std::string DistanceText(double metres) {
    if (metres >= 1000.0) {
        return FormatNumber(metres / 1000.0) + " km";
    }
    return FormatNumber(metres) + " m";
}

}  // namespace varo_cli
