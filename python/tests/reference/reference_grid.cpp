// The gridding road in plain C++, as a program that the Python tests run to compare the module
// with the library bit for bit: samples from a sample text file, border and faults from text
// files, the surface over the border's bounding box (else the samples'), the octant-search
// gridder, the smoothing passes, and the grid written as a DFG file.
//
// reference_grid SAMPLES DX DY DIVISOR SMOOTH OUT.dfg [BORDER|-] [FAULTS|-]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "varo/grid/scatter_data.h"
#include "varo/grid/surface.h"
#include "varo/xpand/xpand.h"

namespace {

bool readBorder(const char* path, NBase::CCurve& border) {
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        return false;
    }
    double x = 0.0;
    double y = 0.0;
    while (std::fscanf(file, " %lf , %lf", &x, &y) == 2) {
        border.AddPoint(x, y);
    }
    std::fclose(file);
    return border.Count() >= 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr,
                     "usage: reference_grid SAMPLES DX DY DIVISOR SMOOTH OUT.dfg [BORDER|-] "
                     "[FAULTS|-]\n");
        return 2;
    }
    const std::string border = argc > 7 ? argv[7] : "-";
    const std::string faults = argc > 8 ? argv[8] : "-";
    const double dx = std::atof(argv[2]);
    const double dy = std::atof(argv[3]);
    const int divisor = std::atoi(argv[4]);
    const int smooth = std::atoi(argv[5]);

    NVaro::CVaroScatterData samples;
    if (samples.Read(argv[1]) < 3) {
        std::fprintf(stderr, "%s: fewer than 3 samples\n", argv[1]);
        return 1;
    }
    NVaro::CVaroXpand gridder;
    if (faults != "-" && gridder.AddFaultage(faults.c_str()) == 0) {
        std::fprintf(stderr, "%s: no fault\n", faults.c_str());
        return 1;
    }
    NVaro::CVaroSurface surface;
    if (border != "-") {
        NBase::CCurve curve;
        if (!readBorder(border.c_str(), curve)) {
            std::fprintf(stderr, "%s: no border\n", border.c_str());
            return 1;
        }
        gridder.SetBorder(curve);
        double xmin = 0.0;
        double ymin = 0.0;
        double xmax = 0.0;
        double ymax = 0.0;
        curve.GetRange(xmin, ymin, xmax, ymax);
        surface.Create(xmin, ymin, xmax, ymax, dx, dy);
    } else {
        surface.Create(samples.xMin(), samples.yMin(), samples.xMax(), samples.yMax(), dx, dy);
    }
    if (!gridder.GenerateGrid(surface, samples, divisor)) {
        std::fprintf(stderr, "the gridder refused the run\n");
        return 1;
    }
    if (smooth > 0) {
        surface.Smooth5(smooth);
    }
    return surface.WriteDfg(argv[6]) == 1 ? 0 : 1;
}
