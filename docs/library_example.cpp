// The library's gridding road in one small program, run from the repository's root folder:
// samples, border and faults of the demo data set to a smoothed 50 m grid and contours.
// Built with the tool (target varo_library_example) so that it keeps compiling.
#include <cstdio>
#include <vector>

#include "varo/varo.h"

int main() {
    // Samples: one "x,y,z" line per well.
    NVaro::CVaroScatterData wells;
    if (wells.Read("data/samples.csv") < 3) {
        std::fprintf(stderr, "data/samples.csv: fewer than 3 samples\n");
        return 1;
    }

    // The border polygon (the gridder closes it) and the faults.
    NBase::CCurve border;
    if (std::FILE* file = std::fopen("data/border.csv", "r")) {
        double x = 0.0;
        double y = 0.0;
        while (std::fscanf(file, "%lf,%lf", &x, &y) == 2) {
            border.AddPoint(x, y);
        }
        std::fclose(file);
    }
    NVaro::CVaroXpand gridder;
    gridder.AddFaultage("data/faults.txt");
    gridder.SetBorder(border);

    // A 50 m grid over the border's bounding box. Nodes along the faults and outside the border
    // stay undefined (-999999); no sample reaches a node across a fault.
    NVaro::CVaroSurface surface;
    surface.Create(border, 50.0, 50.0);
    gridder.GenerateGrid(surface, wells);  // on a worker thread, caption "Generate Grid..."
    surface.Smooth5(5);
    surface.WriteGrd("top.grd");  // Surfer ASCII grid
    surface.WriteDfg("top.dfg");  // DFG binary grid

    // Contours every 25 m, clipped to the border, written as drawing text.
    std::vector<double> levels;
    for (double z = 1950.0; z <= 2450.0; z += 25.0) {
        levels.push_back(z);
    }
    NVaro::CVaroContour tracer;
    tracer.Contour(surface, levels, nullptr);  // caption "Trace Contour..."
    tracer.Cutoff(border);
    tracer.PrintContours("top.txt", "top.dfg");
    std::printf("%d x %d nodes, %d contour lines\n", surface.xnum(), surface.ynum(),
                tracer.ContourNumber());
    return 0;
}
