/*
 * Measures how well a gridder predicts samples it has not seen, and ranks gridders by that.
 * PlanFolds gives each sample a fold number, keeping samples at one position together;
 * CrossValidate predicts each sample from the other folds, and ScoreResiduals turns the
 * differences into error figures. Kriging is evaluated directly at the positions, while the other
 * gridders fill a grid per fold that is then sampled. FoldProgress is shared by the parallel folds
 * and carries a cancel to them. StandardCandidates builds a list of jobs, and CompareCandidates
 * runs them on one plan and sorts the outcomes.
 */
#include "varo/validation/cross_validation.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <utility>

#include "varo/base/detail/segment_index.h"
#include "varo/base/detail/thread_runner.h"
#include "varo/grid/blanking.h"
#include "varo/grid/grid_sampling.h"
#include "varo/grid/scatter_data.h"
#include "varo/grid/surface.h"
#include "varo/kriging/detail/kriging_system.h"
#include "varo/kriging/detail/neighbour_search.h"
#include "varo/xpand/fault.h"
#include "varo/xpand/xpand.h"

namespace NVaro {
namespace {

// Marks a prediction that does not exist. Predictions start out as NaN, so a skipped or cancelled
// item needs no handling of its own, and ScoreResiduals counts the marks instead of scoring them.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string Count(std::int64_t n) {
    return std::to_string(n);
}

// Up to 6 significant digits, for sizes in messages.
std::string Short(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// splitmix64: a small generator whose sequence is fixed by its seed on every platform (the
// standard distributions and std::shuffle are not).
class SeededSequence {
  public:
    explicit SeededSequence(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        // The unsigned sum wraps around at 2^64, which is well defined and part of the sequence.
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n), n > 0, by rejection of the biased low end.
    std::uint64_t Below(std::uint64_t n) {
        // Equals 2^64 mod n in unsigned arithmetic. For n = 10 it is 6: draws 0 to 5 are rejected,
        // and the remaining 2^64 - 6 values split evenly over the ten remainders. For a power of
        // two it is 0 and nothing is rejected.
        const std::uint64_t threshold = (0 - n) % n;
        for (;;) {
            const std::uint64_t r = Next();
            if (r >= threshold) {
                return r % n;
            }
        }
    }
    template <class T>
    void Shuffle(std::vector<T>& items) {
        // Fisher-Yates from the back: slot k - 1 swaps with one of the first k items, itself
        // included. The number and order of the draws decide the result, so a change here changes
        // the folds that a given seed produces.
        for (std::size_t k = items.size(); k > 1; --k) {
            std::swap(items[k - 1], items[static_cast<std::size_t>(Below(k))]);
        }
    }

  private:
    std::uint64_t state_;
};

// Names the first offending sample, counted from 1. PlanFolds and CrossValidate call it before any
// sorting or block arithmetic, which a NaN would upset.
void RequireFinite(std::span<const double> values, const char* name) {
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (!std::isfinite(values[k])) {
            throw CrossValidationError("sample " + Count(static_cast<std::int64_t>(k) + 1) +
                                       " has a " + name + " that is not finite");
        }
    }
}

// Per sample, the number of its position; positions numbered in the order of their first
// sample, as MergeCoincidentSamples orders them.
struct Positions {
    std::vector<std::int32_t> of;
    std::int32_t count = 0;
};

// Sorts the sample indices by coordinates so that equal positions become neighbours, then numbers
// the groups in sample order. Samples at A, B, A, C get first = 0, 1, 0, 3 and so positions 0, 1,
// 0, 2 with count 3. Only exactly equal coordinates share a position.
Positions GroupPositions(std::span<const double> x, std::span<const double> y) {
    const std::size_t n = x.size();
    std::vector<std::int32_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
        if (x[a] != x[b]) {
            return x[a] < x[b];
        }
        if (y[a] != y[b]) {
            return y[a] < y[b];
        }
        // The tie on the index puts the earliest sample at the front of its run, which is what
        // makes order[k] the group's first sample below.
        return a < b;
    });
    std::vector<std::int32_t> first(n);
    for (std::size_t k = 0; k < n;) {
        std::size_t end = k + 1;
        while (end < n && x[order[end]] == x[order[k]] && y[order[end]] == y[order[k]]) {
            ++end;
        }
        for (std::size_t m = k; m < end; ++m) {
            first[static_cast<std::size_t>(order[m])] = order[k];
        }
        k = end;
    }
    Positions positions;
    positions.of.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        const auto f = static_cast<std::size_t>(first[k]);
        // A first sample opens a new number; a later one copies it. As f is never greater than k,
        // the number it copies has already been set.
        positions.of[k] = f == k ? positions.count++ : positions.of[f];
    }
    return positions;
}

// Only blocks that hold a sample are numbered, so each entry of `counts` is at least 1.
struct BlockKeys {
    std::vector<std::int64_t> of;  // per sample, the index of its block among `counts`
    std::vector<std::int64_t> counts;
};

// Lays square blocks of the given size from the lower left corner of the samples' bounding box and
// renumbers the occupied ones without gaps. Needs at least one sample. A span of 100 with size
// 12.5 gives floor(8) + 1 = 9 columns, the last one for samples right on the upper edge.
BlockKeys AssignBlocks(std::span<const double> x, std::span<const double> y, double size) {
    const double x0 = *std::min_element(x.begin(), x.end());
    const double y0 = *std::min_element(y.begin(), y.end());
    const double x1 = *std::max_element(x.begin(), x.end());
    const double y1 = *std::max_element(y.begin(), y.end());
    const double columns = std::floor((x1 - x0) / size) + 1.0;
    const double rows = std::floor((y1 - y0) / size) + 1.0;
    // Below this bound the block numbers are exact in a double and fit 64 bits, so the casts that
    // follow are valid. The negated test also refuses a NaN or infinite count.
    if (!(columns * rows < 9e15)) {
        throw CrossValidationError("a block size of " + Short(size) +
                                   " is too small for samples spanning " + Short(x1 - x0) + " x " +
                                   Short(y1 - y0) + "; use a larger block size");
    }
    const auto ncolumns = static_cast<std::int64_t>(columns);
    std::vector<std::pair<std::int64_t, std::int64_t>> keyed(x.size());
    for (std::size_t k = 0; k < x.size(); ++k) {
        const auto c =
            std::min(static_cast<std::int64_t>(std::floor((x[k] - x0) / size)), ncolumns - 1);
        const auto r = static_cast<std::int64_t>(std::floor((y[k] - y0) / size));
        // Row-major key paired with the sample's index; sorting brings the samples of a block
        // together, and the blocks come out row by row whatever the order of the samples.
        keyed[k] = {r * ncolumns + c, static_cast<std::int64_t>(k)};
    }
    std::sort(keyed.begin(), keyed.end());
    BlockKeys blocks;
    blocks.of.resize(x.size());
    for (std::size_t k = 0; k < keyed.size(); ++k) {
        if (k == 0 || keyed[k].first != keyed[k - 1].first) {
            blocks.counts.push_back(0);
        }
        ++blocks.counts.back();
        blocks.of[static_cast<std::size_t>(keyed[k].second)] =
            static_cast<std::int64_t>(blocks.counts.size()) - 1;
    }
    return blocks;
}

// The progress of one cross-validation as its observer sees it: calls from the fold jobs'
// threads are made one at a time, and a refusal cancels every fold.
class FoldProgress {
  public:
    FoldProgress(NProgress::ProgressObserver* target, std::int64_t total)
        : target_(target), total_(std::max<std::int64_t>(total, 1)) {
        // The start is announced once here, before the fold jobs exist; Finish must follow once
        // they are done.
        if (target_ != nullptr) {
            target_->OnStart("Cross-Validation...");
        }
    }
    // Reports the items done so far; false once the run is cancelled.
    bool Report() {
        // A cancel is never taken back, so later calls leave without waiting for the lock and
        // without asking the observer again.
        if (cancelled_.load(std::memory_order_relaxed)) {
            return false;
        }
        if (target_ == nullptr) {
            return true;
        }
        const std::lock_guard lock(mutex_);
        // The count is read under the lock, so the observer does not see it go backwards. It is
        // capped at the total.
        if (!target_->OnProgress(std::min(done_.load(), total_), total_)) {
            cancelled_.store(true);
        }
        return !cancelled_.load();
    }
    // Counts the item first and reports afterwards, so the report includes it.
    bool Done() {
        done_.fetch_add(1);
        return Report();
    }
    bool Cancelled() const { return cancelled_.load(); }
    void Finish() {
        if (target_ != nullptr) {
            target_->OnFinish(cancelled_.load());
        }
    }

  private:
    // Not owned; null means nobody watches, and then nothing cancels the run.
    NProgress::ProgressObserver* target_;
    std::int64_t total_;
    std::atomic<std::int64_t> done_{0};
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
};

// What a fold's gridder reports goes to the run's progress; its refusal cancels the gridder.
class FoldObserver : public NProgress::ProgressObserver {
  public:
    explicit FoldObserver(FoldProgress& progress) : progress_(progress) {}
    // The gridder's own counts are dropped, because several folds report at once and their numbers
    // would not fit together. The call still gives the observer a chance to stop the run in the
    // middle of a fold.
    bool OnProgress(std::int64_t, std::int64_t) override { return progress_.Report(); }

  private:
    FoldProgress& progress_;
};

struct FaultSet {
    std::vector<CVFault> faults;  // range rectangles set
    // The kriging code and the blanking below take a null index as "no faults to test".
    std::unique_ptr<const NBase::detail::SegmentIndex> index;
};

// The faults' segments indexed over the samples' bounding box.
FaultSet IndexFaults(const std::vector<CVFault>& given, std::span<const double> x,
                     std::span<const double> y) {
    FaultSet set;
    set.faults = given;
    for (CVFault& fault : set.faults) {
        if (fault.Size() >= 2) {
            fault.GetRange();
        }
    }
    // An empty sample set has no bounding box, and dereferencing minmax_element's result would be
    // invalid; the index stays null.
    if (x.empty()) {
        return set;
    }
    const auto [xlo, xhi] = std::minmax_element(x.begin(), x.end());
    const auto [ylo, yhi] = std::minmax_element(y.begin(), y.end());
    set.index = IndexFaultSegments(set.faults, *xlo, *ylo, *xhi, *yhi);
    return set;
}

// Predictions per position by kriging; NaN where undefined.
std::vector<double> KrigePositions(const NKGrid::CKrigingSamples& merged,
                                   const std::vector<int>& foldOf, int folds,
                                   const CrossValidationJob& job, const FaultSet& faults,
                                   FoldProgress& progress, bool& closedForm) {
    const NKGrid::CKrigingSettings& settings = job.kriging;
    if (const std::string problem = NKGrid::CheckKrigingSettings(settings); !problem.empty()) {
        throw CrossValidationError("kriging: " + problem);
    }
    const std::size_t n = merged.size();
    const int threads = NBase::detail::ResolveThreadCount(job.threads);
    std::vector<double> predicted(n, kNaN);
    std::vector<std::vector<std::int32_t>> members(static_cast<std::size_t>(folds));
    for (std::size_t p = 0; p < n; ++p) {
        members[static_cast<std::size_t>(foldOf[p])].push_back(static_cast<std::int32_t>(p));
    }
    // The folds may differ in size, so the smallest training set is held against the lower limit
    // and the largest against the upper one. Five positions in folds of 3 and 2 leave 2 and 3 for
    // training; the 2 is too few.
    std::size_t largestTraining = 0;
    std::size_t smallestTraining = n;
    for (const auto& fold : members) {
        largestTraining = std::max(largestTraining, n - fold.size());
        smallestTraining = std::min(smallestTraining, n - fold.size());
    }
    if (smallestTraining < 3) {
        throw CrossValidationError(
            "kriging needs 3 or more training positions in every fold; one fold leaves " +
            Count(static_cast<std::int64_t>(smallestTraining)) + " (use more samples or folds)");
    }
    // Zero neighbours stands for a global neighbourhood, in which each estimate uses all the
    // training positions.
    if (settings.neighbours == 0 &&
        largestTraining > static_cast<std::size_t>(NKGrid::kMaxGlobalSamples)) {
        throw CrossValidationError("a global kriging neighbourhood takes at most " +
                                   std::to_string(NKGrid::kMaxGlobalSamples) +
                                   " samples, the folds train on up to " +
                                   Count(static_cast<std::int64_t>(largestTraining)) +
                                   ": set a local neighbourhood (the nearest K samples)");
    }
    const bool leaveOneOut = folds == static_cast<int>(n);
    const std::size_t fewest = static_cast<std::size_t>(settings.minNeighbours);

    if (leaveOneOut && settings.neighbours == 0) {
        // The closed form: one system per set of samples the positions see (one set without
        // faults or search distance), each position's refit read off its set's inverse.
        closedForm = true;
        const NKGrid::detail::KrigingModel model = NKGrid::detail::ModelOf(settings);
        // Keyed by the set of samples seen, with the positions that see it as the value. Positions
        // with equal sets share one factored system, which is the costly part.
        std::map<std::vector<std::int32_t>, std::vector<std::int32_t>> groups;
        // With no faults and no search distance every position sees all samples, so the search is
        // skipped and there is a single group.
        if (faults.index == nullptr && settings.maxDistance == 0.0) {
            std::vector<std::int32_t> all(n);
            std::iota(all.begin(), all.end(), 0);
            groups[all] = all;
        } else {
            const NKGrid::detail::SampleBuckets buckets(merged.x, merged.y);
            NKGrid::detail::NeighbourQuery query;
            query.maxDistance = settings.maxDistance;
            std::vector<std::vector<std::int32_t>> sets(n);
            std::vector<NKGrid::detail::NeighbourScratch> scratch(
                static_cast<std::size_t>(threads));
            NBase::detail::WorkerTeam team(threads);
            // Each position writes its own element of `sets` and each member has its own scratch
            // space, so the threads need no lock.
            team.ForEachOnMember(static_cast<std::int64_t>(n), [&](std::int64_t p, int member) {
                const auto k = static_cast<std::size_t>(p);
                buckets.Search(merged.x[k], merged.y[k], query, faults.index.get(),
                               scratch[static_cast<std::size_t>(member)], sets[k]);
            });
            for (std::size_t p = 0; p < n; ++p) {
                // Runs on one thread in position order. The set is moved into the key, so sets[p]
                // must not be read afterwards.
                groups[std::move(sets[p])].push_back(static_cast<std::int32_t>(p));
            }
        }
        NBase::detail::WorkerTeam team(threads);
        std::vector<double> loo;
        std::vector<double> scratch;
        for (const auto& group : groups) {
            if (!progress.Report()) {
                break;
            }
            const std::vector<std::int32_t>& set = group.first;
            NKGrid::detail::NeighbourhoodSystem system;
            // An empty set or a system that cannot be built leaves its positions undefined and
            // does not end the run.
            if (set.empty() || !system.Build(model, set, merged.x.data(), merged.y.data(),
                                             merged.z.data(), nullptr, false, &team)) {
                continue;
            }
            loo.assign(set.size(), kNaN);
            system.LeaveOneOut(merged.z.data(), loo, &team);
            for (const std::int32_t p : group.second) {
                // The binary search needs the set in ascending order. The offset found is also the
                // position's place in `loo`, which runs parallel to the set.
                const auto at = std::lower_bound(set.begin(), set.end(), p);
                const auto k = static_cast<std::size_t>(p);
                if (at != set.end() && *at == p) {
                    // The position itself does not count as a neighbour. With a minimum of 3, a
                    // set of 3 that includes it leaves 2 and stays undefined, while a set of 4
                    // leaves 3 and is accepted.
                    if (set.size() - 1 >= fewest && set.size() > 1) {
                        predicted[k] = loo[static_cast<std::size_t>(at - set.begin())];
                    }
                } else if (set.size() >= fewest) {
                    // A position that does not see itself: its set already leaves it out.
                    double value = 0.0;
                    if (system.Evaluate(model, merged.x[k], merged.y[k], merged.x.data(),
                                        merged.y.data(), scratch, value, nullptr)) {
                        predicted[k] = value;
                    }
                }
            }
            progress.Done();
        }
        return predicted;
    }

    if (leaveOneOut) {
        // Local neighbourhoods: each position estimated with itself left out of the search.
        const NKGrid::CKrigingEstimator estimator(settings, merged, faults.index.get());
        std::vector<NKGrid::CKrigingEstimator::Workspace> workspaces(
            static_cast<std::size_t>(threads));
        constexpr std::int64_t kSlice = 64;
        // Rounds up so the rest gets a slice as well: 130 positions give (130 + 63) / 64 = 3
        // slices, the last one holding positions 128 and 129.
        const std::int64_t slices = (static_cast<std::int64_t>(n) + kSlice - 1) / kSlice;
        NBase::detail::WorkerTeam team(threads);
        team.ForEachOnMember(slices, [&](std::int64_t s, int member) {
            if (!progress.Report()) {
                return;
            }
            auto& ws = workspaces[static_cast<std::size_t>(member)];
            const auto last =
                std::min<std::int64_t>(static_cast<std::int64_t>(n), (s + 1) * kSlice);
            for (std::int64_t p = s * kSlice; p < last; ++p) {
                const auto k = static_cast<std::size_t>(p);
                double value = 0.0;
                // The estimator is built once over all positions and shared; the index passed here
                // is what keeps a position from predicting itself. Outcomes other than kEstimated
                // leave the NaN in place.
                if (estimator.EstimateWithout(static_cast<std::int32_t>(p), merged.x[k],
                                              merged.y[k], ws, value, nullptr) ==
                    NKGrid::CKrigingEstimator::Outcome::kEstimated) {
                    predicted[k] = value;
                }
            }
        });
        return predicted;
    }

    // K folds: an estimator over each fold's training positions, folds in parallel.
    NBase::detail::ForEach(folds, threads, [&](std::int64_t f) {
        if (!progress.Report()) {
            return;
        }
        const std::vector<std::int32_t>& held = members[static_cast<std::size_t>(f)];
        NKGrid::CKrigingSamples training;
        for (std::size_t p = 0; p < n; ++p) {
            if (foldOf[p] != static_cast<int>(f)) {
                training.x.push_back(merged.x[p]);
                training.y.push_back(merged.y[p]);
                training.z.push_back(merged.z[p]);
                training.id.push_back(merged.id[p]);
            }
        }
        // Takes over the training arrays, so `training` is spent after this line. The fault index
        // is shared by all folds, not copied.
        const NKGrid::CKrigingEstimator estimator(settings, std::move(training),
                                                  faults.index.get());
        NKGrid::CKrigingEstimator::Workspace ws;
        for (const std::int32_t p : held) {
            const auto k = static_cast<std::size_t>(p);
            double value = 0.0;
            if (estimator.Estimate(merged.x[k], merged.y[k], ws, value, nullptr) ==
                NKGrid::CKrigingEstimator::Outcome::kEstimated) {
                predicted[k] = value;
            }
        }
        progress.Done();
    });
    return predicted;
}

// Kriging's blanking: a held-out sample with no training position it sees within the radius
// is undefined. Training positions are bucketed by the radius.
void BlankFarPredictions(const NKGrid::CKrigingSamples& merged, const std::vector<int>& foldOf,
                         const Positions& positions, const FaultSet& faults, double radius,
                         std::span<const double> x, std::span<const double> y,
                         std::vector<double>& predicted) {
    const auto [xlo, xhi] = std::minmax_element(merged.x.begin(), merged.x.end());
    const auto [ylo, yhi] = std::minmax_element(merged.y.begin(), merged.y.end());
    const double x0 = *xlo;
    const double y0 = *ylo;
    // A cell is at least as wide as the radius, so every position within reach lies in the
    // sample's own cell or one of the eight around it. The other two terms cap the grid at about
    // 1025 cells a side: a span of 10000 with radius 2 gets cells of about 9.77. The caller passes
    // a radius above 0, which keeps the cell above 0 even when all positions share an x and a y.
    const double cell = std::max({radius, (*xhi - x0) / 1024.0, (*yhi - y0) / 1024.0});
    const auto columns = static_cast<std::int64_t>((*xhi - x0) / cell) + 1;
    const auto rows = static_cast<std::int64_t>((*yhi - y0) / cell) + 1;
    const auto columnOf = [&](double v) {
        // The clamp holds an index inside its row; one past the last column would otherwise fall
        // into the next row's key.
        return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor((v - x0) / cell)), 0,
                                        columns - 1);
    };
    const auto rowOf = [&](double v) {
        return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor((v - y0) / cell)), 0,
                                        rows - 1);
    };
    // A map stores only the occupied cells, and a missing key below simply means an empty cell.
    std::map<std::int64_t, std::vector<std::int32_t>> buckets;
    for (std::size_t p = 0; p < merged.size(); ++p) {
        buckets[rowOf(merged.y[p]) * columns + columnOf(merged.x[p])].push_back(
            static_cast<std::int32_t>(p));
    }
    const double r2 = radius * radius;
    for (std::size_t k = 0; k < x.size(); ++k) {
        // Already undefined, so there is nothing to blank.
        if (std::isnan(predicted[k])) {
            continue;
        }
        const int fold = foldOf[static_cast<std::size_t>(positions.of[k])];
        const std::int64_t c = columnOf(x[k]);
        const std::int64_t r = rowOf(y[k]);
        bool near = false;
        for (std::int64_t rr = std::max<std::int64_t>(r - 1, 0);
             rr <= std::min(r + 1, rows - 1) && !near; ++rr) {
            for (std::int64_t cc = std::max<std::int64_t>(c - 1, 0);
                 cc <= std::min(c + 1, columns - 1) && !near; ++cc) {
                const auto found = buckets.find(rr * columns + cc);
                if (found == buckets.end()) {
                    continue;
                }
                for (const std::int32_t p : found->second) {
                    const auto q = static_cast<std::size_t>(p);
                    const double dx = merged.x[q] - x[k];
                    const double dy = merged.y[q] - y[k];
                    // The cheap tests come first and the fault crossing last. A position of the
                    // sample's own fold does not count, since it was held out along with the
                    // sample. A distance equal to the radius still counts as near.
                    if (foldOf[q] != fold && dx * dx + dy * dy <= r2 &&
                        (faults.index == nullptr ||
                         !faults.index->Crosses(x[k], y[k], merged.x[q], merged.y[q]))) {
                        near = true;
                        break;
                    }
                }
            }
        }
        if (!near) {
            predicted[k] = kNaN;
        }
    }
}

// Predictions per sample by a grid-based gridder: each fold gridded onto the full run's nodes
// and sampled bilinearly at its held-out samples.
void GridFolds(std::span<const double> x, std::span<const double> y, std::span<const double> z,
               const FoldPlan& plan, const CrossValidationJob& job, FoldProgress& progress,
               std::vector<double>& predicted) {
    // This index serves the blanking after Xpand; the gridders are given the faults themselves in
    // `prepare`.
    const FaultSet faults = IndexFaults(job.faults, x, y);
    const CGridGeometry& grid = job.grid;
    if (grid.columns < kMinGridNodes || grid.rows < kMinGridNodes || !(grid.dx > 0.0) ||
        !(grid.dy > 0.0) || grid.nodeCount() > kMaxGridNodes) {
        throw CrossValidationError(
            "the grid-based gridders need the nodes of the full run (at least " +
            std::to_string(kMinGridNodes) + " x " + std::to_string(kMinGridNodes) +
            " nodes): give the step and extent");
    }
    const int threads = NBase::detail::ResolveThreadCount(job.threads);
    // Folds run side by side, each gridder on its share of the threads, as many at once as the
    // memory holds grids.
    const double held = std::max(1.0, GridNodeLimit(64.0) / static_cast<double>(grid.nodeCount()));
    // The smallest of folds, threads and grids that fit, cut down to a whole number. With 10
    // folds, 8 threads and room for 3.5 grids, 3 folds run at once and each gridder gets 8 / 3 = 2
    // threads.
    const int concurrent = static_cast<int>(
        std::min<double>({static_cast<double>(plan.count), static_cast<double>(threads), held}));
    // The inner max avoids a division by zero for a plan without folds; the outer one keeps at
    // least one thread per gridder.
    const int inner = std::max(1, threads / std::max(concurrent, 1));
    std::vector<std::vector<std::int32_t>> members(static_cast<std::size_t>(plan.count));
    for (std::size_t k = 0; k < plan.fold.size(); ++k) {
        members[static_cast<std::size_t>(plan.fold[k])].push_back(static_cast<std::int32_t>(k));
    }
    NBase::detail::ForEach(plan.count, concurrent, [&](std::int64_t f) {
        if (!progress.Report()) {
            return;
        }
        CVaroScatterData training;
        const auto trainingCount =
            static_cast<int>(x.size() - members[static_cast<std::size_t>(f)].size());
        // Asks for room for at least one sample even when the fold holds them all; the gridder
        // then decides what to do with an empty training set.
        if (training.Create(std::max(trainingCount, 1)) <= 0) {
            throw CrossValidationError("not enough memory for the training samples of a fold");
        }
        for (std::size_t k = 0; k < x.size(); ++k) {
            if (plan.fold[k] != static_cast<int>(f)) {
                training.SetNext(x[k], y[k], z[k]);
            }
        }
        CVaroSurface surface;
        if (surface.Create(grid.columns, grid.rows, grid.xmin, grid.ymin, grid.dx, grid.dy) != 1) {
            throw CrossValidationError("not enough memory for a grid of " +
                                       std::to_string(grid.columns) + " x " +
                                       std::to_string(grid.rows) + " nodes");
        }
        // Local to the fold, like the surface and the gridder, so only `progress` is shared with
        // the other folds. It must outlive the gridder's run, which reports to it.
        FoldObserver observer(progress);
        NBase::CCurve border;
        if (job.border) {
            border = *job.border;
        }
        // The setup both gridder classes share; a generic lambda lets it take either type. Each
        // gridder gets fault copies of its own, so folds running side by side do not work on the
        // same fault objects.
        const auto prepare = [&](auto& gridder) {
            for (const CVFault& fault : job.faults) {
                gridder.AddFault(new CVFault(fault));
            }
            if (job.border) {
                gridder.SetBorder(border);
            }
            gridder.SetThreadCount(inner);
            gridder.SetObserver(&observer);
        };
        bool finished = false;
        std::string reason;
        if (job.method == ValidatedGridder::kXpand) {
            CVaroXpand gridder;
            prepare(gridder);
            finished = job.divisor > 0 ? gridder.GenerateGrid(surface, training, job.divisor)
                                       : gridder.GenerateGrid(surface, training);
        } else {
            CVaroMinCurvature gridder;
            prepare(gridder);
            // Throws std::invalid_argument for settings out of range, which CompareCandidates
            // turns into that candidate's failure.
            gridder.SetSettings(job.minCurvature);
            finished = gridder.GenerateGrid(surface, training);
            reason = gridder.GetLastError();
        }
        // Must come before the test of `finished`: a stopped gridder would otherwise be sampled
        // half done or reported as having refused its samples.
        if (progress.Cancelled()) {
            return;
        }
        // Minimum curvature is left out here because it blanks by the radius in its own settings.
        // Only the training samples count, so the held-out ones cannot keep nodes alive.
        if (finished && job.method == ValidatedGridder::kXpand && job.blankRadius > 0.0) {
            BlankFarNodes(surface, std::span<const double>(training.xData(), training.Size()),
                          std::span<const double>(training.yData(), training.Size()),
                          faults.index.get(), job.blankRadius, inner);
        }
        if (!finished) {
            throw CrossValidationError("the gridder refused the training samples of fold " +
                                       std::to_string(f + 1) + " (" +
                                       std::to_string(trainingCount) + " samples)" +
                                       (reason.empty() ? "" : ": " + reason));
        }
        for (const std::int32_t k : members[static_cast<std::size_t>(f)]) {
            const auto s = static_cast<std::size_t>(k);
            const double value = SampleSurface(surface, x[s], y[s], SamplingMethod::kBilinear);
            // Turns the grid's undefined value into NaN, so that -999999 is not scored as a
            // prediction.
            predicted[s] = IsUndefinedValue(value) ? kNaN : value;
        }
        progress.Done();
    });
}

}  // namespace

// Starts with an eighth of the longer side and halves it until the samples fill at least two
// blocks per fold, so 5 folds want 10 blocks. A side of 800 tries 100, 50, 25 and 12.5 and then
// settles for 6.25 without another count. Returns 0 when no size can be derived, which PlanFolds
// reports as an error.
double DefaultBlockSize(std::span<const double> x, std::span<const double> y, int folds) {
    if (x.empty() || x.size() != y.size()) {
        return 0.0;
    }
    const auto [xlo, xhi] = std::minmax_element(x.begin(), x.end());
    const auto [ylo, yhi] = std::minmax_element(y.begin(), y.end());
    const double side = std::max(*xhi - *xlo, *yhi - *ylo);
    if (!(side > 0.0) || !std::isfinite(side)) {
        return 0.0;
    }
    double size = side / 8.0;
    for (int halving = 0; halving < 4; ++halving) {
        if (AssignBlocks(x, y, size).counts.size() >= 2 * static_cast<std::size_t>(folds)) {
            break;
        }
        size /= 2.0;
    }
    return size;
}

// Assigns folds by position or by block, never by single sample: a twin left in the training set
// would give the held-out value away. The result depends on the samples and settings alone, so the
// same seed gives the same plan.
FoldPlan PlanFolds(std::span<const double> x, std::span<const double> y,
                   const FoldSettings& settings) {
    if (x.size() != y.size()) {
        throw CrossValidationError("x and y must be equally long");
    }
    RequireFinite(x, "x");
    RequireFinite(y, "y");
    const Positions positions = GroupPositions(x, y);
    FoldPlan plan;
    plan.fold.resize(x.size());
    const std::int64_t count = positions.count;
    // One fold per position; the fold count and the seed of the settings are not used.
    if (settings.scheme == FoldScheme::kLeaveOneOut) {
        if (count < 2) {
            throw CrossValidationError("leave-one-out needs samples at 2 or more positions, " +
                                       Count(count) + " given");
        }
        plan.count = static_cast<int>(count);
        for (std::size_t k = 0; k < x.size(); ++k) {
            plan.fold[k] = positions.of[k];
        }
        return plan;
    }
    const int folds = settings.folds;
    if (folds < 2) {
        throw CrossValidationError("cross-validation needs 2 or more folds, " +
                                   std::to_string(folds) + " asked for");
    }
    // With at least as many positions as folds, the random scheme leaves no fold empty.
    if (count < folds) {
        throw CrossValidationError("the samples lie at " + Count(count) +
                                   " positions, fewer than the " + std::to_string(folds) +
                                   " folds; use fewer folds");
    }
    plan.count = folds;
    SeededSequence sequence(settings.seed);
    if (settings.scheme == FoldScheme::kRandom) {
        std::vector<std::int32_t> order(static_cast<std::size_t>(count));
        std::iota(order.begin(), order.end(), 0);
        sequence.Shuffle(order);
        std::vector<int> foldOfPosition(order.size());
        for (std::size_t r = 0; r < order.size(); ++r) {
            // Deals the shuffled positions out in turn, so the folds differ by at most one
            // position: 11 positions in 3 folds give 4, 4 and 3. The sample counts can differ more
            // where positions hold several samples.
            foldOfPosition[static_cast<std::size_t>(order[r])] = static_cast<int>(r % folds);
        }
        for (std::size_t k = 0; k < x.size(); ++k) {
            plan.fold[k] = foldOfPosition[static_cast<std::size_t>(positions.of[k])];
        }
        return plan;
    }
    const double size =
        settings.blockSize != 0.0 ? settings.blockSize : DefaultBlockSize(x, y, folds);
    const auto [xlo, xhi] = std::minmax_element(x.begin(), x.end());
    const auto [ylo, yhi] = std::minmax_element(y.begin(), y.end());
    const std::string span = Short(*xhi - *xlo) + " x " + Short(*yhi - *ylo);
    if (!(size > 0.0) || !std::isfinite(size)) {
        if (settings.blockSize != 0.0) {
            throw CrossValidationError("the block size must be positive, " +
                                       Short(settings.blockSize) + " given");
        }
        throw CrossValidationError("the samples span no area (" + span +
                                   "): block folds need samples spread over the map");
    }
    const BlockKeys blocks = AssignBlocks(x, y, size);
    plan.blockSize = size;
    plan.blocks = static_cast<std::int64_t>(blocks.counts.size());
    // Tested before the general case so that the message can say the blocks are too large, not
    // just too few.
    if (blocks.counts.size() == 1) {
        throw CrossValidationError("a block size of " + Short(size) +
                                   " puts every sample in one block (the samples span " + span +
                                   "); use a smaller block size");
    }
    if (blocks.counts.size() < static_cast<std::size_t>(folds)) {
        throw CrossValidationError("only " + Count(plan.blocks) + " blocks of " + Short(size) +
                                   " hold samples, fewer than the " + std::to_string(folds) +
                                   " folds; use a smaller block size or fewer folds");
    }
    std::vector<std::int64_t> order(blocks.counts.size());
    std::iota(order.begin(), order.end(), 0);
    sequence.Shuffle(order);
    std::vector<int> foldOfBlock(order.size());
    std::vector<std::int64_t> filled(static_cast<std::size_t>(folds), 0);
    // Each block goes to the fold with the fewest samples so far, the lowest number winning a tie.
    // Blocks of 5, 3, 4 and 2 samples in 2 folds go to folds 0, 1, 1 and 0, which ends at 7 and 7.
    // As every block holds a sample, an empty fold is served before any other gets a second block.
    for (const std::int64_t b : order) {
        const auto least = std::min_element(filled.begin(), filled.end()) - filled.begin();
        foldOfBlock[static_cast<std::size_t>(b)] = static_cast<int>(least);
        filled[static_cast<std::size_t>(least)] += blocks.counts[static_cast<std::size_t>(b)];
    }
    for (std::size_t k = 0; k < x.size(); ++k) {
        plan.fold[k] = foldOfBlock[static_cast<std::size_t>(blocks.of[k])];
    }
    return plan;
}

// The residual is prediction minus sample, so a positive mean error means the gridder runs too
// high. Residuals 1, -1 and 2 plus one NaN give n = 3, undefined = 1, rmse = sqrt(6 / 3) = 1.414,
// mae = 4 / 3 = 1.333 and me = 2 / 3 = 0.667.
CrossValidationScores ScoreResiduals(std::span<const double> predicted, std::span<const double> z) {
    if (predicted.size() != z.size()) {
        throw CrossValidationError("predictions and samples must be equally long");
    }
    CrossValidationScores scores;
    double squares = 0.0, absolute = 0.0, sum = 0.0;
    for (std::size_t k = 0; k < z.size(); ++k) {
        if (std::isnan(predicted[k])) {
            ++scores.undefined;
            continue;
        }
        const double residual = predicted[k] - z[k];
        squares += residual * residual;
        absolute += std::fabs(residual);
        sum += residual;
        ++scores.n;
    }
    // Without a single prediction the error figures keep their defaults, so a reader has to look
    // at n first.
    if (scores.n > 0) {
        const auto n = static_cast<double>(scores.n);
        scores.rmse = std::sqrt(squares / n);
        scores.mae = absolute / n;
        scores.me = sum / n;
    }
    return scores;
}

// Checks its inputs, predicts each sample from the folds it is not in and scores the result. Bad
// input and refused jobs throw; a cancel does not, but sets `cancelled` and scores whatever
// predictions were made by then.
CrossValidationResult CrossValidate(std::span<const double> x, std::span<const double> y,
                                    std::span<const double> z, const FoldPlan& plan,
                                    const CrossValidationJob& job) {
    if (x.size() != y.size() || x.size() != z.size() || x.size() != plan.fold.size()) {
        throw CrossValidationError("x, y, z and the folds must be equally long");
    }
    RequireFinite(x, "x");
    RequireFinite(y, "y");
    RequireFinite(z, "z");
    // The plan may come from the caller, and its fold numbers are used as array indices further
    // on, so each one is checked here.
    for (const int f : plan.fold) {
        if (f < 0 || f >= plan.count) {
            throw CrossValidationError("a fold number lies outside the plan's " +
                                       std::to_string(plan.count) + " folds");
        }
    }
    CrossValidationResult result;
    result.fold = plan.fold;
    result.predicted.assign(x.size(), kNaN);
    NProgress::ProgressObserver* const target =
        job.observer != nullptr ? job.observer : NProgress::GetDefaultProgressObserver();

    if (job.method == ValidatedGridder::kKriging) {
        // Kriging works on merged positions. The numbering here has to match the order of
        // MergeCoincidentSamples, because positions.of is used as an index into the merged
        // samples.
        const Positions positions = GroupPositions(x, y);
        const NKGrid::CKrigingSamples merged = NKGrid::MergeCoincidentSamples(x, y, z);
        // -1 means no sample of the position has been seen yet; the first one sets the fold and
        // the later ones must agree with it.
        std::vector<int> foldOf(merged.size(), -1);
        for (std::size_t k = 0; k < x.size(); ++k) {
            int& f = foldOf[static_cast<std::size_t>(positions.of[k])];
            if (f >= 0 && f != plan.fold[k]) {
                throw CrossValidationError(
                    "samples at one position lie in different folds; make the folds with "
                    "PlanFolds, which keeps them together");
            }
            f = plan.fold[k];
        }
        const FaultSet faults = IndexFaults(job.faults, merged.x, merged.y);
        const bool leaveOneOut = plan.count == static_cast<int>(merged.size());
        std::int64_t items = plan.count;
        if (leaveOneOut && job.kriging.neighbours > 0) {
            items = (static_cast<std::int64_t>(merged.size()) + 63) / 64;
        }
        FoldProgress progress(target, items);
        const std::vector<double> byPosition =
            KrigePositions(merged, foldOf, plan.count, job, faults, progress, result.closedForm);
        progress.Finish();
        result.cancelled = progress.Cancelled();
        for (std::size_t k = 0; k < x.size(); ++k) {
            // Samples at one position share its prediction, but each is scored against its own z.
            result.predicted[k] = byPosition[static_cast<std::size_t>(positions.of[k])];
        }
        // Kriging predicts at the samples without a surface, so the blanking radius and the border
        // are applied to the predictions themselves.
        if (job.blankRadius > 0.0) {
            BlankFarPredictions(merged, foldOf, positions, faults, job.blankRadius, x, y,
                                result.predicted);
        }
        if (job.border) {
            for (std::size_t k = 0; k < x.size(); ++k) {
                if (!job.border->IsInside(x[k], y[k])) {
                    result.predicted[k] = kNaN;
                }
            }
        }
    } else {
        FoldProgress progress(target, plan.count);
        GridFolds(x, y, z, plan, job, progress, result.predicted);
        progress.Finish();
        result.cancelled = progress.Cancelled();
    }
    result.scores = ScoreResiduals(result.predicted, z);
    return result;
}

// Fits one variogram to all the samples, with coincident ones merged first. Throws
// CrossValidationError when the pairs are too few for a fit.
NKGrid::Variogram FitCandidateVariogram(std::span<const double> x, std::span<const double> y,
                                        std::span<const double> z,
                                        const std::vector<CVFault>& faults, int threads) {
    const NKGrid::CKrigingSamples merged = NKGrid::MergeCoincidentSamples(x, y, z);
    FaultSet set = IndexFaults(faults, merged.x, merged.y);
    NKGrid::ExperimentalVariogramSettings settings;
    // The settings keep pointers into set.faults, so `set` must stay alive and unchanged until the
    // variogram has been computed. Faults with fewer than two points have no segment and are left
    // out.
    for (const CVFault& fault : set.faults) {
        if (fault.Size() >= 2) {
            settings.faults.push_back(&fault);
        }
    }
    const NKGrid::ExperimentalVariogram lags =
        NKGrid::ComputeExperimentalVariogram(merged.x, merged.y, merged.z, settings, threads);
    if (lags.lags.size() < 4) {
        throw CrossValidationError("too few sample pairs to fit a variogram (" +
                                   Count(static_cast<std::int64_t>(lags.lags.size())) +
                                   " lags hold pairs, 4 are needed)");
    }
    return NKGrid::FitVariogramAuto(lags).model;
}

// Each candidate is a copy of the base job with its method and that method's parameters replaced,
// so faults, border, grid and observer carry over. When `variogram` is empty, `problem` must say
// why: CompareCandidates takes an empty `unavailable` as ready to run.
CandidateSet StandardCandidates(const CrossValidationJob& base,
                                const std::optional<NKGrid::Variogram>& variogram,
                                const std::string& problem) {
    CandidateSet set;
    for (const int divisor : {1, 4, 8}) {
        CrossValidationCandidate c{"xpand, divisor " + std::to_string(divisor),
                                   "--method xpand --divisor " + std::to_string(divisor),
                                   base,
                                   {}};
        c.job.method = ValidatedGridder::kXpand;
        c.job.divisor = divisor;
        set.candidates.push_back(std::move(c));
    }
    // The label, the command line and the number all come from the same text, so they cannot drift
    // apart.
    for (const char* tension : {"0", "0.25", "0.5", "0.75"}) {
        CrossValidationCandidate c{std::string("mincurv, tension ") + tension,
                                   std::string("--method mincurv --tension ") + tension,
                                   base,
                                   {}};
        c.job.method = ValidatedGridder::kMinCurvature;
        // Starts from fresh defaults, so minimum-curvature settings of the base job do not leak
        // into the comparison; only the two tensions are changed.
        c.job.minCurvature = CMinCurvatureSettings{};
        c.job.minCurvature.tension = std::stod(tension);
        c.job.minCurvature.boundaryTension = c.job.minCurvature.tension;
        set.candidates.push_back(std::move(c));
    }
    const std::string local = std::to_string(NKGrid::kDefaultLocalNeighbours);
    // 0 asks for the global neighbourhood, the other value for a local one.
    for (const int neighbours : {0, NKGrid::kDefaultLocalNeighbours}) {
        CrossValidationCandidate c{
            neighbours == 0 ? "kriging, fitted variogram, all samples"
                            : "kriging, fitted variogram, " + local + " neighbours",
            neighbours == 0 ? "--method kriging --variogram auto"
                            : "--method kriging --variogram auto --neighbours " + local,
            base,
            {}};
        c.job.method = ValidatedGridder::kKriging;
        c.job.kriging = NKGrid::CKrigingSettings{};
        c.job.kriging.neighbours = neighbours;
        if (variogram) {
            c.job.kriging.variogram = *variogram;
        } else {
            // The candidate stays in the list, so it shows up in the ranking as a failure with its
            // reason.
            c.unavailable = problem;
        }
        set.candidates.push_back(std::move(c));
    }
    if (!variogram) {
        set.variogramProblem = problem;
    }
    return set;
}

// Runs the candidates one after another on the same plan, which is what makes their scores
// comparable. The outcomes point into `candidates`, so that vector must outlive the returned
// comparison and must not be resized.
Comparison CompareCandidates(std::span<const double> x, std::span<const double> y,
                             std::span<const double> z, const FoldPlan& plan,
                             const std::vector<CrossValidationCandidate>& candidates) {
    Comparison comparison;
    std::vector<CandidateOutcome> outcomes;
    // A global kriging neighbourhood the folds could train (each leaves some samples out) but
    // the full run could not: the candidate would not grid as it was scored.
    const std::int64_t positions = x.size() == y.size() ? GroupPositions(x, y).count : 0;
    for (const CrossValidationCandidate& candidate : candidates) {
        CandidateOutcome outcome;
        outcome.candidate = &candidate;
        if (!candidate.unavailable.empty()) {
            outcome.failure = candidate.unavailable;
            outcomes.push_back(std::move(outcome));
            continue;
        }
        if (candidate.job.method == ValidatedGridder::kKriging &&
            candidate.job.kriging.neighbours == 0 &&
            positions > std::int64_t{NKGrid::kMaxGlobalSamples}) {
            outcome.failure = "a global kriging neighbourhood takes at most " +
                              std::to_string(NKGrid::kMaxGlobalSamples) + " samples, " +
                              Count(positions) + " given";
            outcomes.push_back(std::move(outcome));
            continue;
        }
        const auto start = std::chrono::steady_clock::now();
        try {
            const CrossValidationResult result = CrossValidate(x, y, z, plan, candidate.job);
            if (result.cancelled) {
                comparison.cancelled = true;
                // The interrupted candidate is dropped and later ones are not started; those
                // already finished are still ranked.
                break;
            }
            outcome.scores = result.scores;
        } catch (const CrossValidationError& error) {
            outcome.failure = error.what();
        } catch (const std::invalid_argument& error) {
            outcome.failure = error.what();
        }
        // Also measured for a candidate that failed while running; those turned away before the
        // clock started keep the default.
        outcome.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        outcomes.push_back(std::move(outcome));
    }
    // Ran with predictions by RMSE, ran without any, failed; each in candidate order on ties.
    const auto tier = [](const CandidateOutcome& o) {
        return !o.failure.empty() ? 2 : (o.scores.n == 0 ? 1 : 0);
    };
    std::stable_sort(outcomes.begin(), outcomes.end(),
                     [&](const CandidateOutcome& a, const CandidateOutcome& b) {
                         if (tier(a) != tier(b)) {
                             return tier(a) < tier(b);
                         }
                         // RMSE is compared only among candidates with predictions. In the other
                         // tiers the comparison is false both ways, and the stable sort keeps the
                         // given order.
                         return tier(a) == 0 && a.scores.rmse < b.scores.rmse;
                     });
    comparison.ranked = std::move(outcomes);
    return comparison;
}

}  // namespace NVaro
