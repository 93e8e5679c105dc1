#include "varo/xpand/window_run.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "varo/base/detail/thread_runner.h"
#include "varo/grid/surface.h"
#include "varo/xpand/detail/octant_engine.h"
#include "varo/xpand/detail/window_job_state.h"

namespace NVaro {

namespace {

// The samples attached to the nodes of a region, indexed for the octant engine: each sample once,
// the samples of one node in the order of their positions in the whole set (the order of the
// whole-grid index, which decides ties between equally distant samples). Sized by the region,
// not by the grid.
class RegionSearch {
  public:
    // nodes: how many nodes of the region will be estimated.
    RegionSearch(const CXpandJob& job, const CXpandWindow& region, const CXpandSamples& samples,
                 std::int64_t nodes) {
        struct Located {
            std::int64_t id;
            std::size_t input;
            int column;
            int row;
        };
        std::vector<Located> located;
        detail::ForEachAttachedSample(job, samples, "window run",
                                      [&](std::size_t k, std::int64_t id, int column, int row) {
                                          if (region.contains(column, row)) {
                                              located.push_back({id, k, column, row});
                                          }
                                      });
        const auto byId = [](const Located& a, const Located& b) { return a.id < b.id; };
        if (!std::is_sorted(located.begin(), located.end(), byId)) {
            std::stable_sort(located.begin(), located.end(), byId);
        }
        // A sample given twice counts once.
        located.erase(std::unique(located.begin(), located.end(),
                                  [](const Located& a, const Located& b) { return a.id == b.id; }),
                      located.end());
        if (located.size() >= static_cast<std::size_t>(INT32_MAX)) {
            throw std::length_error("window run: more than 2^31 - 1 samples in one region");
        }
        x_.reserve(located.size());
        y_.reserve(located.size());
        z_.reserve(located.size());
        std::vector<detail::OctantRecord> records;
        records.reserve(located.size());
        for (const Located& l : located) {
            records.push_back({l.column, l.row, static_cast<std::int32_t>(x_.size())});
            x_.push_back(samples.x[l.input]);
            y_.push_back(samples.y[l.input]);
            z_.push_back(samples.z[l.input]);
        }
        const CXpandJob::State& s = XpandJobAccess::Of(job);
        detail::OctantSearchParameters parameters;
        parameters.columns = s.grid.columns;
        parameters.rows = s.grid.rows;
        parameters.nodeX = s.nodeX.data();
        parameters.nodeY = s.nodeY.data();
        parameters.sampleX = x_.data();
        parameters.sampleY = y_.data();
        parameters.sampleZ = z_.data();
        parameters.scanLimit = s.scanLimit;
        parameters.densityLimit = s.densityLimit;
        parameters.scanStopRatio = s.settings.scanStopRatio;
        parameters.faults = s.faultIndex.get();
        // The event tables pay where the nodes estimated outnumber the region's longer side: a
        // node's ring search costs up to that side, the tables a few passes over every node.
        const std::int64_t width = region.columns();
        const std::int64_t height = region.rows();
        const bool eventTables = nodes * std::max(width, height) >= width * height;
        engine_.emplace(
            parameters,
            detail::OctantRegion{region.column0, region.row0, region.columns(), region.rows()},
            records, eventTables);
    }

    // The estimate of node (i, j) of the region; false when its search leaves the region.
    bool Estimate(int i, int j, double& value) const {
        detail::OctantScratch scratch;
        return engine_->Estimate(i, j, scratch, value);
    }

  private:
    std::vector<double> x_;  // the indexed samples, in the order of their positions
    std::vector<double> y_;
    std::vector<double> z_;
    std::optional<detail::OctantEngine> engine_;
};

}  // namespace

CXpandWindowResult RunXpandWindow(const CXpandJob& job, const CXpandWindow& window, int halo,
                                  const CXpandSamples& samples, int threads) {
    const CXpandJob::State& state = XpandJobAccess::Of(job);
    detail::CheckWindowInGrid(state.grid, window);
    CXpandWindowResult result;
    result.window = window;
    const std::size_t width = static_cast<std::size_t>(window.columns());
    result.values.assign(width * static_cast<std::size_t>(window.rows()), 0.0);
    std::vector<std::vector<std::int64_t>> unresolvedByRow(static_cast<std::size_t>(window.rows()));

    // Nodes the base marks hold the undefined value and are not estimated; without estimates
    // the other nodes keep the 0 of a fresh surface.
    std::optional<RegionSearch> search;
    if (state.estimates) {
        search.emplace(job, window.Widened(halo, state.grid), samples,
                       std::int64_t{window.columns()} * window.rows());
    }
    NBase::detail::ForEach(window.rows(), threads, [&](std::int64_t k) {
        const int j = window.row0 + static_cast<int>(k);
        double* row = result.values.data() + static_cast<std::size_t>(k) * width;
        std::vector<std::int64_t>& unresolved = unresolvedByRow[static_cast<std::size_t>(k)];
        for (int i = window.column0; i <= window.column1; ++i) {
            double& value = row[i - window.column0];
            if (job.IsUndefinedNode(i, j)) {
                value = kUndefinedValue;
                continue;
            }
            if (!search) {
                continue;
            }
            if (!search->Estimate(i, j, value)) {
                value = kUndefinedValue;
                unresolved.push_back(state.grid.key(i, j));
            }
        }
    });
    for (const auto& row : unresolvedByRow) {
        result.unresolved.insert(result.unresolved.end(), row.begin(), row.end());
    }
    return result;
}

CXpandWindow UnresolvedRegion(const CXpandJob& job, const CXpandWindowResult& result, int halo) {
    CXpandWindow box;
    if (result.unresolved.empty()) {
        return box;
    }
    const CXpandGrid& grid = job.Grid();
    box.column0 = grid.columns;
    box.column1 = -1;
    box.row0 = static_cast<int>(result.unresolved.front() / grid.columns);
    box.row1 = static_cast<int>(result.unresolved.back() / grid.columns);
    for (const std::int64_t key : result.unresolved) {
        const int column = static_cast<int>(key % grid.columns);
        box.column0 = std::min(box.column0, column);
        box.column1 = std::max(box.column1, column);
    }
    return box.Widened(halo, grid);
}

void RerunXpandUnresolved(const CXpandJob& job, CXpandWindowResult& result, int halo,
                          const CXpandSamples& samples, int threads) {
    if (result.unresolved.empty()) {
        return;
    }
    RerunXpandUnresolved(job, result, UnresolvedRegion(job, result, halo), samples, threads);
}

void RerunXpandUnresolved(const CXpandJob& job, CXpandWindowResult& result,
                          const CXpandWindow& region, const CXpandSamples& samples, int threads) {
    if (result.unresolved.empty()) {
        return;
    }
    const CXpandJob::State& state = XpandJobAccess::Of(job);
    const CXpandGrid& grid = state.grid;
    for (const std::int64_t key : result.unresolved) {
        if (key < 0 || key >= grid.nodeCount() ||
            !result.window.contains(static_cast<int>(key % grid.columns),
                                    static_cast<int>(key / grid.columns))) {
            throw std::invalid_argument("window rerun: an unresolved node lies outside the window");
        }
        if (!region.contains(static_cast<int>(key % grid.columns),
                             static_cast<int>(key / grid.columns))) {
            throw std::invalid_argument("window rerun: an unresolved node lies outside the region");
        }
    }
    detail::CheckWindowInGrid(grid, region);
    const RegionSearch search(job, region, samples,
                              static_cast<std::int64_t>(result.unresolved.size()));
    // Nodes in blocks, each block's leftovers in its own slot: the list stays ascending.
    constexpr std::size_t kBlock = 256;
    const std::size_t count = result.unresolved.size();
    const std::size_t blocks = (count + kBlock - 1) / kBlock;
    std::vector<std::vector<std::int64_t>> left(blocks);
    NBase::detail::ForEach(static_cast<std::int64_t>(blocks), threads, [&](std::int64_t b) {
        const std::size_t from = static_cast<std::size_t>(b) * kBlock;
        const std::size_t to = std::min(count, from + kBlock);
        for (std::size_t k = from; k < to; ++k) {
            const std::int64_t key = result.unresolved[k];
            const int i = static_cast<int>(key % grid.columns);
            const int j = static_cast<int>(key / grid.columns);
            double value = kUndefinedValue;
            if (search.Estimate(i, j, value)) {
                result.at(i, j) = value;
            } else {
                left[static_cast<std::size_t>(b)].push_back(key);
            }
        }
    });
    result.unresolved.clear();
    for (const auto& block : left) {
        result.unresolved.insert(result.unresolved.end(), block.begin(), block.end());
    }
}

CXpandWindowResult GridXpandWindow(const CXpandJob& job, const CXpandWindow& window, int halo,
                                   const CXpandSampleSource& source, int threads,
                                   CXpandWindowStatistics* statistics, int widestHalo) {
    const CXpandGrid& grid = job.Grid();
    detail::CheckWindowInGrid(grid, window);
    CXpandWindowStatistics stats;
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> z;
    std::vector<std::int64_t> id;
    const auto fetch = [&](const CXpandWindow& nodes) {
        x.clear();
        y.clear();
        z.clear();
        id.clear();
        source(nodes, x, y, z, id);
        if (y.size() != x.size() || z.size() != x.size() || id.size() != x.size()) {
            throw std::invalid_argument(
                "window run: the sample source gave columns of unequal "
                "length");
        }
        return CXpandSamples{x, y, z, id};
    };
    int h = std::max(halo, 0);
    if (widestHalo >= 0) {
        h = std::min(h, widestHalo);
    }
    CXpandWindowResult result =
        job.EstimatesNodes()
            ? RunXpandWindow(job, window, h, fetch(window.Widened(h, grid)), threads)
            : RunXpandWindow(job, window, h, CXpandSamples{}, threads);
    stats.runs = 1;
    // Once the halo spans the grid, the region around any node set is the whole grid, whose edge
    // no search can reach; the loop ends there at the latest.
    const int whole = std::max(grid.columns, grid.rows);
    while (!result.unresolved.empty() && !(widestHalo >= 0 && h >= widestHalo)) {
        h = h >= whole / 2 ? whole : std::max(2 * h, 1);
        if (widestHalo >= 0) {
            h = std::min(h, widestHalo);
        }
        stats.rerunNodes += static_cast<std::int64_t>(result.unresolved.size());
        // At the widest halo, the whole window widened by it: a node deep inside the window may
        // search farther than that halo around the nodes left, and the source reaches that far.
        const CXpandWindow region = widestHalo >= 0 && h == widestHalo
                                        ? window.Widened(h, grid)
                                        : UnresolvedRegion(job, result, h);
        RerunXpandUnresolved(job, result, region, fetch(region), threads);
        ++stats.runs;
    }
    stats.widestHalo = h;
    if (statistics != nullptr) {
        *statistics = stats;
    }
    return result;
}

}  // namespace NVaro
