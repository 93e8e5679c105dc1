// What the benchmarks share: the machine's thread count, a checksum of a surface's bits that
// shows two runs made the same grid, a timed gridding run, and a console reporter that keeps each
// run's mean time for the ratios a benchmark prints after its runs.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "varo/grid/surface.h"

namespace varo_bench {

// Every core of the machine; 1 where the count is not known.
inline int AllThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

// FNV-1a over the 64 bits of each node in storage order, undefined nodes included: equal for
// two surfaces exactly when (but for a collision) they hold the same bits.
inline std::uint64_t ChecksumOf(const NVaro::CVaroSurface& surface) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t n = 0; n < surface.nodeCount(); ++n) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, surface.data() + n, sizeof bits);
        h = (h ^ bits) * 1099511628211ull;
    }
    return h;
}

// Runs grid() (a gridder's GenerateGrid) once, timed as the iteration's manual time, which also
// goes to seconds; grid()'s answer.
template <class Grid>
bool TimedGridding(benchmark::State& state, const Grid& grid, double& seconds) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = grid();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    return ok;
}

// Console output as usual, and the mean real time per benchmark run kept for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                seconds_[{run.run_name.function_name, run.run_name.args}] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
            }
        }
    }

    // Seconds per iteration of the function's run with these arguments ("threads:8"; empty for
    // a benchmark without any); nothing when that run was not made (filtered out, or failed).
    std::optional<double> Seconds(const std::string& function, const std::string& args = "") const {
        const auto found = seconds_.find({function, args});
        return found != seconds_.end() ? std::optional<double>(found->second) : std::nullopt;
    }

  private:
    std::map<std::pair<std::string, std::string>, double> seconds_;
};

}  // namespace varo_bench
