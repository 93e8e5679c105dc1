// Where GMT is installed: pure minimum curvature (no tension, no faults) on a smooth surface,
// gridded by GMT surface and by this gridder onto the same nodes, agrees to a small fraction of
// the data's range. It cannot agree exactly: GMT ties each sample to its nearest node through a
// Taylor expansion and writes its own edge conditions, while this gridder ties a sample to the
// four corners of its cell with a large but finite weight and drops the energy terms that would
// reach past the edge; both stop once no node moves by the convergence limit, short of the exact
// discrete solution. The differences are largest along the edges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_folder.h"
#include "varo/mincurv/min_curvature.h"

namespace {

TEST(MinCurvatureBesideGmt, PureMinimumCurvatureAgreesWithGmtSurface) {
    if (std::system("command -v gmt > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "gmt is not installed";
    }
    varo_test::ScratchFolder folder;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> ux(0.0, 1000.0), uy(0.0, 800.0);
    auto truth = [](double x, double y) {
        return 100.0 * std::sin(x / 300.0) * std::cos(y / 250.0) + 0.05 * x;
    };
    NVaro::CVaroScatterData data(400);
    {
        std::ofstream xyz(folder.path("samples.xyz"));
        xyz.precision(12);
        for (int k = 0; k < 400; ++k) {
            const double x = ux(random), y = uy(random), z = truth(x, y);
            xyz << x << ' ' << y << ' ' << z << '\n';
            data.SetNext(x, y, z);
        }
    }
    const std::string dir = folder.root().string();
    const std::string command = "cd '" + dir + "' && gmt surface samples.xyz -R0/1000/0/800 -I10 " +
                                "-T0 -Ggmt.nc 2> /dev/null && gmt grd2xyz gmt.nc > gmt.txt";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    NVaro::CVaroMinCurvature gridder;
    gridder.SetTension(0.0);
    NVaro::CVaroSurface surface;
    surface.Create(101, 81, 0.0, 0.0, 10.0, 10.0);
    ASSERT_TRUE(gridder.GenerateGrid(surface, data)) << gridder.GetLastError();

    // grd2xyz writes x, y, z with x running fastest, from the top row down.
    std::ifstream in(folder.path("gmt.txt"));
    double x = 0, y = 0, z = 0, sum = 0, worst = 0, lo = 1e300, hi = -1e300;
    int count = 0;
    while (in >> x >> y >> z) {
        const int i = static_cast<int>(std::lround(x / 10.0));
        const int j = static_cast<int>(std::lround(y / 10.0));
        ASSERT_TRUE(i >= 0 && i < 101 && j >= 0 && j < 81) << x << " " << y;
        const double d = surface.z(i, j) - z;
        sum += d * d;
        worst = std::max(worst, std::abs(d));
        lo = std::min(lo, z);
        hi = std::max(hi, z);
        ++count;
    }
    ASSERT_EQ(count, 101 * 81);
    const double range = hi - lo;
    // Measured: 0.04 % of the range as root-mean-square, 0.5 % at the worst node (an edge).
    EXPECT_LT(std::sqrt(sum / count), 0.002 * range);
    EXPECT_LT(worst, 0.02 * range);
}

}  // namespace
