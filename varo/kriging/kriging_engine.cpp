/*
 * Estimates values on a grid, or at single points, from scattered samples by kriging, with an
 * optional standard deviation. Samples are first merged so that no two share a position; then a
 * neighbourhood of samples is searched for each node, its linear system is built and factored, and
 * the system is evaluated at the node. The gridder prepares the surface, the fault index and a
 * RunState, which DoThreadWork reads through running_. A local neighbourhood goes through the
 * estimator, row by row, with one workspace per worker caching recent systems; a global one groups
 * the nodes by sample set and factors once per group. Nodes that are undefined beforehand are
 * skipped, and a cancelled run leaves the whole grid undefined.
 */
#include "varo/kriging/kriging_engine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <numeric>
#include <stdexcept>

#include "varo/base/detail/segment_index.h"
#include "varo/base/detail/thread_runner.h"
#include "varo/kriging/detail/kriging_system.h"
#include "varo/kriging/detail/neighbour_search.h"

namespace NKGrid {

// The model keeps a pointer to the variogram inside settings, so settings must outlive it and stay
// in place. An unbounded variogram has no sill to give, and the model then carries 0 with bounded
// false.
detail::KrigingModel detail::ModelOf(const CKrigingSettings& settings) {
    detail::KrigingModel model;
    model.variogram = &settings.variogram;
    model.kind = settings.kind;
    model.mean = settings.mean;
    model.bounded = settings.variogram.IsBounded();
    model.sill = model.bounded ? settings.variogram.TotalSill() : 0.0;
    return model;
}

namespace {

using NVaro::kUndefinedValue;

// Factored systems a workspace keeps; neighbouring nodes often share their neighbourhood.
constexpr std::size_t kCachedSystems = 4;

std::string FormatCount(std::int64_t n) {
    return std::to_string(n);
}

}  // namespace

// Works on the shortest of the three coordinate spans; ids is either empty or at least that long.
// The result is in ascending id order whether or not anything was merged. A merged sample takes
// the lowest id of its position, the coordinates of that sample and the mean z.
CKrigingSamples MergeCoincidentSamples(std::span<const double> x, std::span<const double> y,
                                       std::span<const double> z,
                                       std::span<const std::int64_t> ids) {
    const std::size_t count = std::min({x.size(), y.size(), z.size()});
    CKrigingSamples out;
    struct Entry {
        // kx and ky are the bit patterns of the coordinates. Once non-finite values are dropped,
        // the two zeros are the only equal doubles with different bits, and key() folds them, so
        // comparing patterns is comparing positions.
        std::uint64_t kx, ky;
        std::int64_t id;
        std::size_t at;
    };
    // Equal coordinates, -0 taken as +0, sort next to each other.
    const auto key = [](double v) { return std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v); };
    std::vector<Entry> entries;
    entries.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        // Must come before the keys are made: a NaN would get a bit pattern like a normal
        // position, and an infinite or NaN z would spoil the mean of its group.
        if (!std::isfinite(x[k]) || !std::isfinite(y[k]) || !std::isfinite(z[k])) {
            ++out.notFinite;
            continue;
        }
        // Without ids a sample is named by its place in the input, counted before the dropping: if
        // sample 1 of 0, 1, 2 is not finite, the ids left are 0 and 2.
        const std::int64_t id = ids.empty() ? static_cast<std::int64_t>(k) : ids[k];
        entries.push_back({key(x[k]), key(y[k]), id, k});
    }
    // Most sample sets hold no shared position: a hash table of the positions tells, and the
    // samples then stay as they are, in their order.
    {
        // A power of two, so that h & (size - 1) is a valid slot, and at least twice the entries,
        // so that the probe below meets an empty slot and ends. Ten entries give 32 slots.
        std::size_t size = 16;
        while (size < 2 * entries.size()) {
            size *= 2;
        }
        std::vector<std::uint32_t> table(size, 0);  // entry + 1, 0 for an empty slot
        bool shared = false;
        for (std::size_t k = 0; k < entries.size() && !shared; ++k) {
            // A collision costs no more than a further probe, since the coordinates themselves are
            // compared below.
            std::uint64_t h = entries[k].kx * 0x9E3779B97F4A7C15ull ^
                              (entries[k].ky + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
            // Brings high bits down to where the mask reads. Round coordinates have zeros in their
            // low bits, and a multiplication carries only upwards, so without this step many of
            // them would fall into the same slot.
            h ^= h >> 29;
            for (std::size_t slot = h & (size - 1);; slot = (slot + 1) & (size - 1)) {
                if (table[slot] == 0) {
                    table[slot] = static_cast<std::uint32_t>(k + 1);
                    break;
                }
                // The table stores the entry number plus one, hence the minus one.
                const Entry& other = entries[table[slot] - 1];
                if (other.kx == entries[k].kx && other.ky == entries[k].ky) {
                    shared = true;
                    break;
                }
            }
        }
        // With more entries than 32 bits can number, the table's answer does not count, and the
        // sort below finds the shared positions instead.
        if (!shared && entries.size() < 0xFFFFFFFFu) {
            out.x.reserve(entries.size());
            out.y.reserve(entries.size());
            out.z.reserve(entries.size());
            out.id.reserve(entries.size());
            for (const Entry& e : entries) {
                out.x.push_back(x[e.at]);
                out.y.push_back(y[e.at]);
                out.z.push_back(z[e.at]);
                out.id.push_back(e.id);
            }
            // Ids given in another order than the samples': ordered by id, as merged sets are.
            if (!std::is_sorted(out.id.begin(), out.id.end())) {
                std::vector<std::size_t> order(out.id.size());
                std::iota(order.begin(), order.end(), std::size_t{0});
                std::sort(order.begin(), order.end(),
                          [&](std::size_t a, std::size_t b) { return out.id[a] < out.id[b]; });
                CKrigingSamples sorted;
                // The other two counters may stay at their initial values, because nothing was
                // merged on this road.
                sorted.notFinite = out.notFinite;
                for (const std::size_t k : order) {
                    sorted.x.push_back(out.x[k]);
                    sorted.y.push_back(out.y[k]);
                    sorted.z.push_back(out.z[k]);
                    sorted.id.push_back(out.id[k]);
                }
                return sorted;
            }
            return out;
        }
    }
    // The order of bit patterns is not numeric (negative values come after positive ones), but it
    // brings equal positions together, which is what the grouping needs. The id as last criterion
    // puts the lowest id at the head of its group.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.kx != b.kx) {
            return a.kx < b.kx;
        }
        if (a.ky != b.ky) {
            return a.ky < b.ky;
        }
        return a.id < b.id;
    });
    struct Group {
        std::int64_t id;
        std::size_t at;
        double z;
    };
    std::vector<Group> groups;
    groups.reserve(entries.size());
    // Takes one run of equal positions per pass. Ids 4, 7 and 9 on one spot with z 1, 2 and 6
    // become one group with id 4 and z 3, adding 1 to sharedPositions and 2 to mergedAway.
    for (std::size_t k = 0; k < entries.size();) {
        std::size_t end = k + 1;
        double sum = z[entries[k].at];
        while (end < entries.size() && entries[end].kx == entries[k].kx &&
               entries[end].ky == entries[k].ky) {
            sum += z[entries[end].at];
            ++end;
        }
        const std::size_t members = end - k;
        if (members > 1) {
            ++out.sharedPositions;
            out.mergedAway += static_cast<std::int64_t>(members - 1);
        }
        groups.push_back(
            {entries[k].id, entries[k].at, members > 1 ? sum / static_cast<double>(members) : sum});
        k = end;
    }
    // Undoes the order by bit pattern, so that the merged set is ordered as an unmerged one is.
    std::sort(groups.begin(), groups.end(),
              [](const Group& a, const Group& b) { return a.id < b.id; });
    out.x.reserve(groups.size());
    out.y.reserve(groups.size());
    out.z.reserve(groups.size());
    out.id.reserve(groups.size());
    for (const Group& g : groups) {
        out.x.push_back(x[g.at]);
        out.y.push_back(y[g.at]);
        out.z.push_back(g.z);
        out.id.push_back(g.id);
    }
    return out;
}

// Returns the first problem found as text, or an empty string when the settings can be used.
// SetSettings and the estimator's constructor both turn a problem into std::invalid_argument, so
// the code past them relies on these limits.
std::string CheckKrigingSettings(const CKrigingSettings& settings) {
    if (std::string problem = settings.variogram.Check(); !problem.empty()) {
        return "variogram: " + problem;
    }
    if (settings.neighbours < 0) {
        return "neighbours must be 0 (every sample) or positive, not " +
               std::to_string(settings.neighbours);
    }
    // Written as a negated comparison so that NaN, which fails every comparison, is refused too;
    // the second test refuses infinity.
    if (!(settings.maxDistance >= 0.0) || !std::isfinite(settings.maxDistance)) {
        return "the maximum search distance must be 0 (no limit) or a positive number";
    }
    if (settings.minNeighbours < 1) {
        return "the minimum count of neighbours must be at least 1";
    }
    // Skipped for a neighbourhood of 0, which means every sample and so sets no size to compare
    // with.
    if (settings.neighbours > 0 && settings.minNeighbours > settings.neighbours) {
        return "the minimum count of neighbours (" + std::to_string(settings.minNeighbours) +
               ") exceeds the neighbourhood's size (" + std::to_string(settings.neighbours) + ")";
    }
    if (settings.octants && settings.neighbours == 0) {
        return "octants need a neighbourhood size (neighbours > 0)";
    }
    // Simple kriging works with covariances about a known mean, and a covariance is the sill less
    // the variogram, so a variogram that grows without limit has none.
    if (settings.kind == KrigingKind::kSimple) {
        if (!settings.variogram.IsBounded()) {
            return "simple kriging needs a variogram with a sill (not power or linear without a "
                   "range)";
        }
        if (!std::isfinite(settings.mean)) {
            return "simple kriging needs a finite mean";
        }
    }
    // A linear drift has three terms (constant, x and y), and fewer than three samples cannot fix
    // them. Together with the test above this also demands a neighbourhood of at least 3, unless
    // it is 0.
    if (settings.kind == KrigingKind::kUniversal && settings.minNeighbours < 3) {
        return "universal kriging with a linear drift needs at least 3 neighbours "
               "(minimum count 3 or more)";
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// The estimator.

struct CKrigingEstimator::Impl {
    // Points into the estimator's own settings_, not into the settings the caller passed.
    detail::KrigingModel model;
    detail::NeighbourQuery query;
    std::unique_ptr<detail::SampleBuckets> buckets;
    // Not owned: the index must live as long as the estimator uses it. Null when there are no
    // faults.
    const NBase::detail::SegmentIndex* faults = nullptr;
};

struct CKrigingEstimator::Workspace::State {
    // What an estimate changes lies here and not in the estimator, which is why one const
    // estimator can serve several threads as long as each has its own workspace.
    detail::NeighbourScratch search;
    // Indices into the estimator's samples, filled by the search for the current node and compared
    // with the sets of the cached systems.
    std::vector<std::int32_t> set;
    std::vector<double> scratch;
    struct Slot {
        detail::NeighbourhoodSystem system;
        // Kept with the system because a slot found again is not rebuilt: a set that could not be
        // factored is then answered from this flag.
        bool solvable = false;
        // The clock's reading at the last use; the slot with the smallest one is replaced first.
        std::uint64_t used = 0;
    };
    std::vector<Slot> slots;
    std::uint64_t clock = 0;
    std::int64_t factored = 0;
    std::int64_t regularised = 0;
    int recent = -1;  // slot used last
};

CKrigingEstimator::Workspace::Workspace() : state_(std::make_unique<State>()) {}
CKrigingEstimator::Workspace::~Workspace() = default;
CKrigingEstimator::Workspace::Workspace(Workspace&&) noexcept = default;
// A moved-from workspace has given its state away and must be assigned a new one before it is used
// for an estimate or asked for its counters.
CKrigingEstimator::Workspace& CKrigingEstimator::Workspace::operator=(Workspace&&) noexcept =
    default;

CKrigingEstimator::CKrigingEstimator(const CKrigingSettings& settings, CKrigingSamples samples,
                                     const NBase::detail::SegmentIndex* faults)
    : settings_(settings), samples_(std::move(samples)), impl_(std::make_unique<Impl>()) {
    // Checked on the stored copy, before anything is built from it.
    if (const std::string problem = CheckKrigingSettings(settings_); !problem.empty()) {
        throw std::invalid_argument(problem);
    }
    impl_->model = detail::ModelOf(settings_);
    impl_->query.count = settings_.neighbours;
    impl_->query.octants = settings_.octants;
    impl_->query.maxDistance = settings_.maxDistance;
    impl_->query.octantReach = kOctantReach;
    // Built from samples_, since the samples parameter has been moved from by now. The indices a
    // search returns therefore refer to samples_.
    impl_->buckets = std::make_unique<detail::SampleBuckets>(samples_.x, samples_.y);
    impl_->faults = faults;
}

CKrigingEstimator::~CKrigingEstimator() = default;

// Counts the systems built, including those that turned out not to be solvable. A node served from
// the cache adds nothing.
std::int64_t CKrigingEstimator::SystemsFactored(const Workspace& workspace) {
    return workspace.state_->factored;
}

// Counts nodes and not systems: a cached system with a jitter adds one for each node it estimates.
std::int64_t CKrigingEstimator::RegularisedNodes(const Workspace& workspace) {
    return workspace.state_->regularised;
}

// An excluded index of -1 leaves no sample out.
CKrigingEstimator::Outcome CKrigingEstimator::Estimate(double x, double y, Workspace& workspace,
                                                       double& value, double* stddev) const {
    return estimate(-1, x, y, workspace, value, stddev);
}

// Estimates as if one sample were missing, for instance to compare a sample with what its
// neighbours predict. excluded is an index into the estimator's samples, not an id; a negative one
// gives the same as Estimate.
CKrigingEstimator::Outcome CKrigingEstimator::EstimateWithout(std::int32_t excluded, double x,
                                                              double y, Workspace& workspace,
                                                              double& value, double* stddev) const {
    return estimate(excluded, x, y, workspace, value, stddev);
}

// Searches the neighbours, finds or builds their system, then evaluates it at the point. With
// kTooFew neither output is written; stddev is written for kEstimated alone, so callers must look
// at the outcome first.
CKrigingEstimator::Outcome CKrigingEstimator::estimate(std::int32_t excluded, double x, double y,
                                                       Workspace& workspace, double& value,
                                                       double* stddev) const {
    Workspace::State& ws = *workspace.state_;
    if (excluded < 0) {
        impl_->buckets->Search(x, y, impl_->query, impl_->faults, ws.search, ws.set);
    } else {
        // A copy, because the query in impl_ is shared by the threads using this estimator and
        // must not change under them.
        detail::NeighbourQuery query = impl_->query;
        query.excluded = excluded;
        impl_->buckets->Search(x, y, query, impl_->faults, ws.search, ws.set);
    }
    if (ws.set.empty() || ws.set.size() < static_cast<std::size_t>(settings_.minNeighbours)) {
        return Outcome::kTooFew;
    }
    // The system of this set: one the workspace holds, or a new one in the slot used longest
    // ago, with the covariances it shares with the one used last copied over.
    Workspace::State::Slot* slot = nullptr;
    // A plain scan will do for so few slots. Rows are walked node by node, so a neighbour's set is
    // often still here.
    for (Workspace::State::Slot& s : ws.slots) {
        if (s.system.Holds(ws.set)) {
            slot = &s;
            break;
        }
    }
    if (slot == nullptr) {
        int target = -1;
        if (ws.slots.size() < kCachedSystems) {
            // Growing the vector may move the slots. That is why the slot pointer is taken after
            // this step and the last one used is remembered by index.
            ws.slots.emplace_back();
            target = static_cast<int>(ws.slots.size() - 1);
        } else {
            // Looks for the smallest stamp: with stamps 9, 6, 8 and 7, slot 1 is overwritten.
            target = 0;
            for (std::size_t k = 1; k < ws.slots.size(); ++k) {
                if (ws.slots[k].used < ws.slots[static_cast<std::size_t>(target)].used) {
                    target = static_cast<int>(k);
                }
            }
        }
        // Copying needs a source that was factored successfully and is not the slot about to be
        // overwritten. With the present cache size the target differs from the recent slot anyway,
        // since that one bears the highest stamp; the test would matter with a single slot.
        const detail::NeighbourhoodSystem* reuse =
            ws.recent >= 0 && ws.recent != target &&
                    ws.slots[static_cast<std::size_t>(ws.recent)].solvable
                ? &ws.slots[static_cast<std::size_t>(ws.recent)].system
                : nullptr;
        slot = &ws.slots[static_cast<std::size_t>(target)];
        // No worker team is passed, as the gridder already runs whole rows in parallel.
        slot->solvable =
            slot->system.Build(impl_->model, ws.set, samples_.x.data(), samples_.y.data(),
                               samples_.z.data(), reuse, impl_->model.bounded, nullptr);
        ++ws.factored;
    }
    // Incremented first, so stamps in use start at 1, above the 0 of a fresh slot.
    slot->used = ++ws.clock;
    // Set for an unsolvable slot too; the choice of reuse above tests solvable for that reason.
    ws.recent = static_cast<int>(slot - ws.slots.data());
    if (!slot->solvable) {
        return Outcome::kSingular;
    }
    // The variance is asked for only when the caller wants a deviation; otherwise Evaluate gets
    // null.
    double variance = 0.0;
    if (!slot->system.Evaluate(impl_->model, x, y, samples_.x.data(), samples_.y.data(), ws.scratch,
                               value, stddev != nullptr ? &variance : nullptr)) {
        return Outcome::kSingular;
    }
    if (stddev != nullptr) {
        *stddev = std::sqrt(variance);
    }
    // Reached by successful estimates only, so a node that failed is not counted as regularised.
    if (slot->system.Jitter() > 0.0) {
        ++ws.regularised;
    }
    return Outcome::kEstimated;
}

// ---------------------------------------------------------------------------------------------
// The gridder.

struct CKrigingGridder::RunState {
    // A RunState lives on GenerateGrid's stack and owns nothing: surfaces, samples and fault index
    // belong to GenerateGrid or its caller and must last until the run ends.
    NVaro::CVaroSurface* surface = nullptr;
    NVaro::CVaroSurface* stddev = nullptr;
    CKrigingSamples* samples = nullptr;  // the local road's estimator takes them over
    const NBase::detail::SegmentIndex* faults = nullptr;
    // The smallest and largest z of the merged samples, from which store() judges whether an
    // estimate lies far outside the data.
    double zlo = 0.0, zhi = 0.0;
    bool cancelled = false;
    std::int64_t estimated = 0, tooFew = 0, singular = 0, beyond = 0, factored = 0;
    std::int64_t regularised = 0;
};

CKrigingGridder::CKrigingGridder() : CXPand(), CProgressThreadBase(nullptr) {}
CKrigingGridder::~CKrigingGridder() = default;

void CKrigingGridder::SetSettings(const CKrigingSettings& settings) {
    // Checked before the assignment, so a refused set of settings leaves the former one in force.
    if (const std::string problem = CheckKrigingSettings(settings); !problem.empty()) {
        throw std::invalid_argument(problem);
    }
    settings_ = settings;
}

// Returns false with lastError_ set when the input cannot be gridded or memory is short. A
// cancelled run returns true, with report_.cancelled set and the surface undefined throughout, so
// callers must look at the report as well.
bool CKrigingGridder::GenerateGrid(NVaro::CVaroSurface& surface, NVaro::CVaroScatterData& data) {
    report_ = {};
    lastError_.clear();
    const int nx = surface.xnum();
    const int ny = surface.ynum();
    if (nx < 1 || ny < 1 || surface.data() == nullptr) {
        lastError_ = "the grid has no nodes";
        return false;
    }
    const long total = data.Size();
    report_.samplesGiven = total;
    // A negative size counts as no samples; the loop below then does nothing and the check for
    // three positions reports it.
    std::vector<double> xs(static_cast<std::size_t>(std::max(total, 0L)));
    std::vector<double> ys(xs.size());
    std::vector<double> zs(xs.size());
    for (long k = 0; k < total; ++k) {
        xs[static_cast<std::size_t>(k)] = data.x(k);
        ys[static_cast<std::size_t>(k)] = data.y(k);
        zs[static_cast<std::size_t>(k)] = data.z(k);
    }
    CKrigingSamples samples = MergeCoincidentSamples(xs, ys, zs);
    xs = {};
    ys = {};
    zs = {};
    report_.samplesUsed = static_cast<std::int64_t>(samples.size());
    report_.notFinite = samples.notFinite;
    report_.sharedPositions = samples.sharedPositions;
    report_.mergedAway = samples.mergedAway;
    report_.neighbours = settings_.neighbours;
    // One sample left after merging stands for itself and those merged into it: five samples on
    // one spot leave mergedAway at 4, and the message says 5. A single sample from the start falls
    // to the next check.
    if (samples.size() == 1 && samples.mergedAway > 0) {
        lastError_ = "all " + FormatCount(samples.mergedAway + 1) +
                     " samples lie on one spot: kriging needs samples at 3 or more positions";
        return false;
    }
    // Counted after merging, so three samples on two positions are refused.
    if (samples.size() < 3) {
        lastError_ = "kriging needs samples at 3 or more positions with finite x, y and z; " +
                     FormatCount(static_cast<std::int64_t>(samples.size())) + " of " +
                     FormatCount(total) + " found";
        return false;
    }
    // A global system can take in every sample, and its dense matrix grows with the square of
    // their number. The limit holds even when a search distance would make the sets smaller.
    if (settings_.neighbours == 0 && samples.size() > static_cast<std::size_t>(kMaxGlobalSamples)) {
        lastError_ = "a global neighbourhood takes at most " + std::to_string(kMaxGlobalSamples) +
                     " samples, " + FormatCount(static_cast<std::int64_t>(samples.size())) +
                     " given: set a local neighbourhood (the nearest K samples)";
        return false;
    }
    // Nodes along the faults and outside the border, as in the other gridders; nodes the caller
    // left undefined stay so.
    CXPand::XpandInit(surface, data);
    // A stop during the node pass ends here, before any system is built. The deviation grid is
    // still created where possible, so that it matches the surface in shape and is undefined as
    // well.
    if (NodePassStopped()) {
        report_.cancelled = true;
        std::fill(surface.data(), surface.data() + surface.nodeCount(), kUndefinedValue);
        if (stdSurface_ != nullptr && stdSurface_->Create(nx, ny, surface.xmin(), surface.ymin(),
                                                          surface.dx(), surface.dy()) == 1) {
            std::fill(stdSurface_->data(), stdSurface_->data() + stdSurface_->nodeCount(),
                      kUndefinedValue);
        }
        return true;
    }
    GetFaultRange();
    std::unique_ptr<NBase::detail::SegmentIndex> index;
    // Without faults the index stays null, which DoThreadWork takes as the sign that nothing
    // blocks the view between node and sample.
    if (!faults_.empty()) {
        // The box covers the nodes and the samples, as either may reach beyond the other. Both
        // ends of each axis are compared, so it does not matter in which direction the axis runs.
        double xlo = std::min(surface.x(0), surface.x(nx - 1));
        double xhi = std::max(surface.x(0), surface.x(nx - 1));
        double ylo = std::min(surface.y(0), surface.y(ny - 1));
        double yhi = std::max(surface.y(0), surface.y(ny - 1));
        for (std::size_t k = 0; k < samples.size(); ++k) {
            xlo = std::min(xlo, samples.x[k]);
            xhi = std::max(xhi, samples.x[k]);
            ylo = std::min(ylo, samples.y[k]);
            yhi = std::max(yhi, samples.y[k]);
        }
        index = std::make_unique<NBase::detail::SegmentIndex>(faults_, xlo, ylo, xhi, yhi);
    }
    if (stdSurface_ != nullptr) {
        if (stdSurface_->Create(nx, ny, surface.xmin(), surface.ymin(), surface.dx(),
                                surface.dy()) != 1) {
            lastError_ = "not enough memory for the standard deviation grid";
            return false;
        }
        // Undefined from the start: the run writes a deviation only for estimated nodes and relies
        // on the rest being undefined already.
        std::fill(stdSurface_->data(), stdSurface_->data() + stdSurface_->nodeCount(),
                  kUndefinedValue);
    }
    RunState run;
    run.surface = &surface;
    run.stddev = stdSurface_;
    run.samples = &samples;
    run.faults = index.get();
    // Taken before the run, because the local road moves the samples out. At least three samples
    // are left here, so the ranges are not empty.
    run.zlo = *std::min_element(samples.z.begin(), samples.z.end());
    run.zhi = *std::max_element(samples.z.begin(), samples.z.end());
    // Points to a local variable and must be cleared on every way out, hence the catch that resets
    // it and throws on.
    running_ = &run;
    SetProgressInfo("Kriging Grid...", true);
    try {
        DoModal();
    } catch (...) {
        running_ = nullptr;
        throw;
    }
    running_ = nullptr;
    // From here on the samples may have been moved from and must not be read. After a cancelled
    // run the counts cover the nodes handled up to then.
    report_.cancelled = run.cancelled;
    report_.nodesEstimated = run.estimated;
    report_.nodesTooFew = run.tooFew;
    report_.nodesSingular = run.singular;
    report_.nodesBeyondReach = run.beyond;
    report_.systemsFactored = run.factored;
    report_.nodesRegularised = run.regularised;
    // Finished nodes are wiped too, so that a partial grid cannot pass for a complete one.
    if (run.cancelled) {
        std::fill(surface.data(), surface.data() + surface.nodeCount(), kUndefinedValue);
        if (stdSurface_ != nullptr) {
            std::fill(stdSurface_->data(), stdSurface_->data() + stdSurface_->nodeCount(),
                      kUndefinedValue);
        }
    }
    return true;
}

// Returns false only when no run is set up. Cancellation is reported through run.cancelled, not
// through the result.
bool CKrigingGridder::DoThreadWork() {
    if (running_ == nullptr) {
        return false;
    }
    RunState& run = *running_;
    NVaro::CVaroSurface& surface = *run.surface;
    const CKrigingSamples& samples = *run.samples;
    const int nx = surface.xnum();
    const int ny = surface.ynum();
    const int threads = NBase::detail::ResolveThreadCount(threadCount_);
    // The width of the data's range, used as the margin on both sides: with z from 10 to 30 an
    // estimate counts as beyond below -10 or above 50. It is stored all the same.
    const double spread = run.zhi - run.zlo;
    struct Counts {
        std::int64_t estimated = 0, tooFew = 0, singular = 0, beyond = 0;
    };
    // One set of counts per worker, added up at the end, so that counting needs no lock.
    std::vector<Counts> counts(static_cast<std::size_t>(threads));
    // Writes one node and counts its outcome in the calling worker's counts. A node that could not
    // be estimated becomes undefined in the surface; its deviation already is.
    const auto store = [&](int i, int j, CKrigingEstimator::Outcome outcome, double value,
                           double sd, Counts& c) {
        switch (outcome) {
            case CKrigingEstimator::Outcome::kEstimated:
                surface.SetValue(i, j, value);
                if (run.stddev != nullptr) {
                    run.stddev->SetValue(i, j, sd);
                }
                ++c.estimated;
                if (value < run.zlo - spread || value > run.zhi + spread) {
                    ++c.beyond;
                }
                return;
            case CKrigingEstimator::Outcome::kTooFew:
                ++c.tooFew;
                break;
            case CKrigingEstimator::Outcome::kSingular:
                ++c.singular;
                break;
        }
        surface.SetValue(i, j, kUndefinedValue);
    };
    const bool withStd = run.stddev != nullptr;

    if (settings_.neighbours > 0) {
        // Local neighbourhoods: rows in parallel, each worker with its cache of systems.
        // The run needs the samples no more: the estimator takes them over.
        const CKrigingEstimator estimator(settings_, std::move(*run.samples), run.faults);
        // Indexed by worker and kept across rows, so a worker's cache still serves when it goes on
        // to its next row. The local samples reference must not be read on this road, as they now
        // belong to the estimator.
        std::vector<CKrigingEstimator::Workspace> workspaces(static_cast<std::size_t>(threads));
        const std::int64_t started = NBase::detail::RunReported(
            ny, threads, [&](std::int64_t j) { return SetProgressInfo(j, ny); },
            [&](std::int64_t row, int worker) {
                const int j = static_cast<int>(row);
                CKrigingEstimator::Workspace& ws = workspaces[static_cast<std::size_t>(worker)];
                Counts& c = counts[static_cast<std::size_t>(worker)];
                for (int i = 0; i < nx; ++i) {
                    // Read before the node is written: undefined here means blanked beforehand,
                    // and such nodes enter none of the counts.
                    if (NVaro::IsUndefinedValue(surface.Value(i, j))) {
                        continue;
                    }
                    double value = 0.0;
                    double sd = 0.0;
                    const auto outcome = estimator.Estimate(surface.x(i), surface.y(j), ws, value,
                                                            withStd ? &sd : nullptr);
                    store(i, j, outcome, value, sd, c);
                }
            });
        // Fewer rows started than there are means the run was stopped. The closing progress call
        // is made only if all were started, and it can still cancel.
        run.cancelled = started < ny || !SetProgressInfo(ny, ny);
        for (const auto& ws : workspaces) {
            run.factored += CKrigingEstimator::SystemsFactored(ws);
            run.regularised += CKrigingEstimator::RegularisedNodes(ws);
        }
    } else {
        // A global neighbourhood: the nodes grouped by the samples they see (one group without
        // faults or search distance), each group's system factored once on every thread.
        const detail::KrigingModel model = detail::ModelOf(settings_);
        const detail::SampleBuckets buckets(samples.x, samples.y);
        detail::NeighbourQuery query;
        query.maxDistance = settings_.maxDistance;
        // Keys are compared index by index, so two nodes share a group when their sets hold the
        // same samples in the same order. The map also fixes the order in which groups are solved.
        std::map<std::vector<std::int32_t>, std::vector<std::int64_t>> groups;
        // With no faults and no distance limit each node sees the full set, so the search is
        // skipped and one group takes the nodes.
        if (run.faults == nullptr && settings_.maxDistance == 0.0) {
            std::vector<std::int32_t> all(samples.size());
            std::iota(all.begin(), all.end(), 0);
            std::vector<std::int64_t>& nodes = groups[all];
            for (int j = 0; j < ny; ++j) {
                for (int i = 0; i < nx; ++i) {
                    if (!NVaro::IsUndefinedValue(surface.Value(i, j))) {
                        // A node is stored as one number, row times nx plus column, widened before
                        // the multiplication so that large grids do not overflow. With nx = 100,
                        // column 7 of row 3 is 307, and 307 % 100 and 307 / 100 give 7 and 3 back.
                        nodes.push_back(static_cast<std::int64_t>(j) * nx + i);
                    }
                }
            }
        } else {
            // One set per column, used again for each row. The members fill different columns at
            // the same time; the map, which they could not share without a lock, is filled
            // afterwards by this thread.
            std::vector<std::vector<std::int32_t>> sets(static_cast<std::size_t>(nx));
            std::vector<detail::NeighbourScratch> scratch(static_cast<std::size_t>(threads));
            NBase::detail::WorkerTeam team(threads);
            for (int j = 0; j < ny && !run.cancelled; ++j) {
                // The search takes the first half of the progress range, up to ny, and the solving
                // the second, up to 2 * ny.
                run.cancelled = !SetProgressInfo(j, 2 * ny);
                team.ForEachOnMember(nx, [&](std::int64_t i, int member) {
                    // Needed even for a skipped node, which would otherwise keep the set of the
                    // row before.
                    sets[static_cast<std::size_t>(i)].clear();
                    if (!NVaro::IsUndefinedValue(surface.Value(static_cast<int>(i), j))) {
                        buckets.Search(surface.x(static_cast<int>(i)), surface.y(j), query,
                                       run.faults, scratch[static_cast<std::size_t>(member)],
                                       sets[static_cast<std::size_t>(i)]);
                    }
                });
                for (int i = 0; i < nx; ++i) {
                    if (NVaro::IsUndefinedValue(surface.Value(i, j))) {
                        continue;
                    }
                    std::vector<std::int32_t>& set = sets[static_cast<std::size_t>(i)];
                    if (set.size() < static_cast<std::size_t>(settings_.minNeighbours)) {
                        surface.SetValue(i, j, kUndefinedValue);
                        // Done by this thread between the team's calls, so the first worker's
                        // counts are free to use.
                        ++counts[0].tooFew;
                        continue;
                    }
                    groups[set].push_back(static_cast<std::int64_t>(j) * nx + i);
                }
            }
        }
        NBase::detail::WorkerTeam team(threads);
        std::vector<std::vector<double>> scratch(static_cast<std::size_t>(threads));
        const std::int64_t groupCount = static_cast<std::int64_t>(groups.size());
        std::int64_t done = 0;
        for (auto& group : groups) {
            const std::vector<std::int32_t>& set = group.first;
            const std::vector<std::int64_t>& nodes = group.second;
            // Cancelling is noticed between groups, not within one. Four groups on 100 rows report
            // 100, 125, 150 and 175 of 200.
            if (run.cancelled ||
                !SetProgressInfo(ny + (done++ * ny) / std::max<std::int64_t>(groupCount, 1),
                                 2 * ny)) {
                run.cancelled = true;
                break;
            }
            // Local to the loop, so one factored matrix is held at a time, however many groups
            // there are.
            detail::NeighbourhoodSystem system;
            // Here the team works on a single large system; the nodes of the group are shared out
            // to the same team once it is built.
            const bool solvable = system.Build(model, set, samples.x.data(), samples.y.data(),
                                               samples.z.data(), nullptr, false, &team);
            ++run.factored;
            if (solvable && system.Jitter() > 0.0) {
                // Adds the whole group at once, as its nodes share the one system.
                run.regularised += static_cast<std::int64_t>(nodes.size());
            }
            constexpr std::int64_t kSlice = 256;
            // Rounds up: 600 nodes make 3 slices, the last with 88 nodes. Slices keep the members
            // from asking for work node by node.
            const std::int64_t slices =
                (static_cast<std::int64_t>(nodes.size()) + kSlice - 1) / kSlice;
            team.ForEachOnMember(slices, [&](std::int64_t s, int member) {
                Counts& c = counts[static_cast<std::size_t>(member)];
                const std::size_t first = static_cast<std::size_t>(s * kSlice);
                const std::size_t last = std::min(nodes.size(), first + kSlice);
                for (std::size_t k = first; k < last; ++k) {
                    const int i = static_cast<int>(nodes[k] % nx);
                    const int j = static_cast<int>(nodes[k] / nx);
                    double value = 0.0;
                    double variance = 0.0;
                    // The starting assumption, so that the nodes of a group without a solvable
                    // system are counted as singular and set undefined.
                    CKrigingEstimator::Outcome outcome = CKrigingEstimator::Outcome::kSingular;
                    if (solvable &&
                        system.Evaluate(model, surface.x(i), surface.y(j), samples.x.data(),
                                        samples.y.data(), scratch[static_cast<std::size_t>(member)],
                                        value, withStd ? &variance : nullptr)) {
                        outcome = CKrigingEstimator::Outcome::kEstimated;
                    }
                    // The variance is still 0 when no deviation was asked for, and store() then
                    // leaves the value unused.
                    store(i, j, outcome, value, std::sqrt(variance), c);
                }
            });
        }
        if (!run.cancelled) {
            run.cancelled = !SetProgressInfo(2 * ny, 2 * ny);
        }
    }
    // The workers are done by now, so their counts can be read without a lock.
    for (const Counts& c : counts) {
        run.estimated += c.estimated;
        run.tooFew += c.tooFew;
        run.singular += c.singular;
        run.beyond += c.beyond;
    }
    return true;
}

}  // namespace NKGrid
