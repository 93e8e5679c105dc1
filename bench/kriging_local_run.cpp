// The Varo side of bench/compare_kriging_local.sh, timed as a whole process: reads x,y,z
// samples, grids them with CKrigingGridder (ordinary kriging, spherical model plus nugget, the K
// nearest samples) onto nx x ny cell-centre nodes of one step, and writes the estimates and
// then, with --std, the kriging variances as little-endian doubles, row by row (x fastest),
// NaN at undefined nodes.
//
// Usage: kriging_local_run SAMPLES OUT [--nx 1000] [--ny 800] [--step 10] [--nugget 25]
//            [--sill 150000] [--range 3000] [--neighbours 32] [--threads 0] [--std]
//            [--faults FILE]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "varo/kriging/kriging_engine.h"

namespace {

// Turns a command line into one CKrigingGridder run, a raw file of doubles and one JSON line of
// counts on standard output. main goes straight through: options, samples, gridder settings, then
// faults and the optional standard deviation surface, which have to be attached before
// GenerateGrid, and last the output. Failures it detects go to Fail, which ends the process with
// status 2, so the code after a check can rely on it. The output file has no header: its reader
// must know nx, ny and whether --std was given.
[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "kriging_local_run: %s\n", message.c_str());
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        Fail(
            "usage: kriging_local_run SAMPLES OUT [--nx N] [--ny N] [--step D] [--nugget C0] "
            "[--sill C] [--range A] [--neighbours K] [--threads T] [--std] [--faults FILE]");
    }
    int nx = 1000, ny = 800, neighbours = 32, threads = 0;
    double step = 10.0, nugget = 25.0, sill = 150000.0, range = 3000.0;
    bool withStd = false;
    std::string faults;
    for (int k = 3; k < argc; ++k) {
        const std::string name = argv[k];
        // The only option without a value, so it is handled before the check for a following
        // argument.
        if (name == "--std") {
            withStd = true;
            continue;
        }
        if (k + 1 >= argc) {
            Fail(name + " needs a value");
        }
        // Takes the value here, and the loop's own step then moves to the next option: with --nx
        // at k = 3 the value is argv[4] and the next name argv[5]. A repeated option keeps its
        // last value.
        const char* value = argv[++k];
        if (name == "--nx") {
            nx = std::atoi(value);
        } else if (name == "--ny") {
            ny = std::atoi(value);
        } else if (name == "--step") {
            step = std::atof(value);
        } else if (name == "--nugget") {
            nugget = std::atof(value);
        } else if (name == "--sill") {
            sill = std::atof(value);
        } else if (name == "--range") {
            range = std::atof(value);
        } else if (name == "--neighbours") {
            neighbours = std::atoi(value);
        } else if (name == "--threads") {
            threads = std::atoi(value);
        } else if (name == "--faults") {
            faults = value;
        } else {
            Fail("unknown option " + name);
        }
    }
    NVaro::CVaroScatterData data;
    if (data.Read(argv[1]) < 3) {
        Fail(std::string("cannot read the samples of ") + argv[1]);
    }
    NKGrid::CKrigingSettings settings;
    // settings.kind is not set, so the kind of kriging is the default of CKrigingSettings.
    settings.variogram =
        NKGrid::Variogram(nugget, {{NKGrid::VariogramType::kSpherical, sill, range}});
    settings.neighbours = neighbours;
    NKGrid::CKrigingGridder gridder;
    gridder.SetSettings(settings);
    gridder.SetThreadCount(threads);
    if (!faults.empty() && gridder.AddFaultage(faults.c_str()) < 1) {
        Fail("cannot read the faults of " + faults);
    }
    NVaro::CVaroSurface surface, stddev;
    // Half a step of offset puts nodes at cell centres: with step 10 and nx 1000, x runs from 5 to
    // 9995.
    surface.Create(nx, ny, step / 2, step / 2, step, step);
    if (withStd) {
        // stddev is not created here; write below relies on GenerateGrid giving it the same nx x
        // ny nodes.
        gridder.SetStdSurface(&stddev);
    }
    if (!gridder.GenerateGrid(surface, data)) {
        Fail(gridder.GetLastError());
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        Fail(std::string("cannot write ") + argv[2]);
    }
    const auto write = [&](const NVaro::CVaroSurface& grid, bool squared) {
        std::vector<double> row(static_cast<std::size_t>(nx));
        for (int j = 0; j < ny; ++j) {
            for (int i = 0; i < nx; ++i) {
                const double v = grid.z(i, j);
                // The undefined test comes first, so the marker value is never squared. A
                // deviation of 12 is written as the variance 144.
                row[static_cast<std::size_t>(i)] = NVaro::IsUndefinedValue(v)
                                                       ? std::numeric_limits<double>::quiet_NaN()
                                                       : (squared ? v * v : v);
            }
            std::fwrite(row.data(), sizeof(double), row.size(), out);
        }
    };
    write(surface, false);
    if (withStd) {
        write(stddev, true);
    }
    if (std::fclose(out) != 0) {
        Fail(std::string("cannot write ") + argv[2]);
    }
    const NKGrid::CKrigingReport& report = gridder.GetReport();
    // Widening nx first keeps the product out of int arithmetic: 50000 x 50000 is above
    // 2147483647.
    std::printf("{\"nodes\":%lld,\"estimated\":%lld,\"systems\":%lld}\n",
                static_cast<long long>(nx) * ny, static_cast<long long>(report.nodesEstimated),
                static_cast<long long>(report.systemsFactored));
    return 0;
}
