// How numbers read on the map: round steps for ticks and the scale bar, the decimals a step
// needs, level labels and distances.
#pragma once

#include <string>

namespace varo_cli {

// 1, 2 or 5 times a power of ten, the largest not above value (1 for a value not above 0).
double NiceStepBelow(double value);

// A round tick spacing that gives about `count` ticks over range.
double TickStep(double range, int count);

// The decimals that show every multiple of step apart (0 for steps of 1 and more).
int DecimalsFor(double step);

// "-0", "-0.00": a value that rounds to zero is shown without its sign.
std::string WithoutNegativeZero(std::string text);

// The label text of a level: as many decimals as the interval needs ("2150", "0.25").
std::string FormatLevel(double level, double interval);

// A distance in map units taken as metres: "500 m", "2.5 km".
std::string DistanceText(double metres);

}  // namespace varo_cli
