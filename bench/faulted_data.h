// The faulted benchmark data sets of the gridding benchmarks: n samples of a horizon with three
// normal faults over x 0..10000, y 0..8000 (samples.csv, faults.txt), in the directory named by
// VARO_BENCH_DATA (default: a folder under the system's temporary directory), generated there
// where missing by the generator VARO_GEN_DATASET names (default
// /work/shared/peers/gen_dataset.py).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace varo_bench {

inline std::filesystem::path FaultedDataSet(int n) {
    namespace fs = std::filesystem;
    static const fs::path root = [] {
        const char* given = std::getenv("VARO_BENCH_DATA");
        fs::path dir = given != nullptr ? fs::path(given)
                                        : fs::temp_directory_path() / "varo_xpand_bench_data";
        fs::create_directories(dir);
        return dir;
    }();
    char leaf[32];
    std::snprintf(leaf, sizeof leaf, "n%d", n);
    const fs::path dir = root / leaf;
    if (!fs::exists(dir / "samples.csv") || !fs::exists(dir / "faults.txt")) {
        const char* generator = std::getenv("VARO_GEN_DATASET");
        std::string command = "/usr/bin/python3 ";
        command += generator != nullptr ? generator : "/work/shared/peers/gen_dataset.py";
        command += ' ';
        command += std::to_string(n);
        command += ' ';
        command += dir.string();
        command += " > /dev/null";
        if (std::system(command.c_str()) != 0 || !fs::exists(dir / "samples.csv")) {
            std::fprintf(stderr, "cannot generate the data set: %s\n", command.c_str());
            std::exit(2);
        }
    }
    return dir;
}

}  // namespace varo_bench
