// The inverse-squared-distance mean of the octant samples for the cases its plain sums cannot
// hold: squared distances below 1 / DBL_MAX (about 5.6e-309, nodes and samples closer than
// 1e-154) make a weight 1 / d2 infinite, and z values near the double range overflow w * z. Both
// would turn the node into NaN or infinity.
#pragma once

#include <cmath>

namespace NVaro::detail {

// The same mean with the weights taken relative to the nearest kept sample, nearest / d2 (at
// most 1), which equals the plain form in exact arithmetic. kept(o) says whether octant o
// counts, zOf(k) gives sample k's z. undefined when no octant counts or the sum still leaves the
// double range.
template <class Kept, class ZOf>
double RescaledInverseSquareMean(const int* samples, const double* distances, Kept&& kept,
                                 ZOf&& zOf, double undefined) {
    double nearest = INFINITY;
    for (int o = 0; o < 8; ++o) {
        if (samples[o] != -1 && kept(o) && distances[o] < nearest) {
            nearest = distances[o];
        }
    }
    if (!(nearest > 0.0) || !std::isfinite(nearest)) {
        return undefined;
    }
    double weightSum = 0.0;
    double valueSum = 0.0;
    for (int o = 0; o < 8; ++o) {
        if (samples[o] != -1 && kept(o)) {
            const double w = nearest / distances[o];
            weightSum += w;
            valueSum += w * (zOf(samples[o]) * 0.125);
        }
    }
    // The z values are summed at an eighth of their size (exact but for subnormal z), so that
    // eight of them near the double range cannot overflow the sum.
    const double mean = (valueSum / weightSum) * 8.0;
    return std::isfinite(mean) ? mean : undefined;
}

}  // namespace NVaro::detail
