// Cross-validation of the gridders: the samples split into folds (leave one out, random K-fold,
// spatial block K-fold), each fold predicted from the others with one gridder and its options,
// and the errors scored. Kriging predicts at the held-out positions themselves; the grid-based
// gridders (octant search, minimum curvature) grid the training samples onto the nodes of the
// full run and are sampled bilinearly there. Leave-one-out of global kriging takes the closed
// form: one factored system per set of samples the positions see, not one refit per sample.
// Results depend only on the samples, the folds and the options, never on the thread count.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "varo/base/curve.h"
#include "varo/base/progress.h"
#include "varo/grid/grid_geometry.h"
#include "varo/kriging/kriging_engine.h"
#include "varo/kriging/variogram.h"
#include "varo/mincurv/min_curvature.h"
#include "varo/xpand/fault.h"

namespace NVaro {

// A run that cannot be made as asked (too few samples for the folds, a training set a gridder
// refuses); the text says what to change.
class CrossValidationError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class FoldScheme {
    kLeaveOneOut,  // every position its own fold
    kRandom,       // positions shuffled (seeded) and dealt into the folds in turn
    kBlock,        // square blocks of the map, shuffled (seeded), each whole in one fold
};

struct FoldSettings {
    FoldScheme scheme = FoldScheme::kBlock;
    int folds = 10;          // kRandom and kBlock
    double blockSize = 0.0;  // kBlock: the blocks' side in map units; 0: DefaultBlockSize
    std::uint64_t seed = 0;
};

// Which fold each sample is held out in. Samples that share a position (x and y equal) share a
// fold, so that a twin never predicts its own position.
struct FoldPlan {
    std::vector<int> fold;  // per sample, in [0, count)
    int count = 0;
    double blockSize = 0.0;   // kBlock: the side used
    std::int64_t blocks = 0;  // kBlock: blocks that hold samples
};

// The side of the blocks when none is given: an eighth of the longer side of the samples'
// bounding box, halved (at most four times) until at least twice `folds` blocks hold samples.
double DefaultBlockSize(std::span<const double> x, std::span<const double> y, int folds);

// Folds for samples with finite coordinates (all spans equally long). Random folds deal the
// shuffled positions in turn, block folds give each block (in shuffled order) to the fold that
// holds the fewest samples so far, so that folds are balanced. The same seed gives the same
// folds. CrossValidationError for fewer than 2 folds, fewer positions than folds, a block size
// that is not positive or puts every sample in one block, and fewer occupied blocks than folds.
FoldPlan PlanFolds(std::span<const double> x, std::span<const double> y,
                   const FoldSettings& settings);

struct CrossValidationScores {
    double rmse = std::numeric_limits<double>::quiet_NaN();
    double mae = std::numeric_limits<double>::quiet_NaN();
    double me = std::numeric_limits<double>::quiet_NaN();  // mean of predicted - z
    std::int64_t n = 0;                                    // samples with a prediction
    std::int64_t undefined = 0;  // samples whose prediction is undefined (NaN)
};

// Scores of predictions against the samples' z (residual = predicted - z; NaN predictions are
// counted as undefined). Sums run in sample order.
CrossValidationScores ScoreResiduals(std::span<const double> predicted, std::span<const double> z);

enum class ValidatedGridder { kXpand, kKriging, kMinCurvature };

// One gridder with its options, as a full run would take them.
struct CrossValidationJob {
    ValidatedGridder method = ValidatedGridder::kXpand;
    int divisor = 0;                     // octant search: 0 is the gridder's default
    CMinCurvatureSettings minCurvature;  // minimum curvature
    NKGrid::CKrigingSettings kriging;    // kriging
    // The nodes of the full run: the grid-based gridders grid every fold onto them.
    CGridGeometry grid;
    std::vector<CVFault> faults;          // copies; range rectangles need not be set
    std::optional<NBase::CCurve> border;  // closed polygon; held-out samples outside it stay
                                          // undefined for every gridder
    int threads = 0;                      // 0: every core
    // Octant search and kriging: a held-out sample farther than this from every training sample
    // it sees is undefined, as the full run blanks such nodes (0: none). Minimum curvature
    // blanks through its own settings.
    double blankRadius = 0.0;
    // Told "Cross-Validation..." at the start, then the folds done of all; answering false
    // cancels the run. Null: the default observer. Called from one thread at a time.
    NProgress::ProgressObserver* observer = nullptr;
};

struct CrossValidationResult {
    std::vector<double> predicted;  // per sample; NaN where undefined
    std::vector<int> fold;          // per sample, the plan's
    CrossValidationScores scores;
    bool closedForm = false;  // leave-one-out of global kriging by the closed form
    bool cancelled = false;   // stopped by the observer; predictions are then incomplete
};

// Predicts every sample from the folds it is not in. Samples need finite x, y and z (spans
// equally long, as many as plan.fold). CrossValidationError when a fold cannot be predicted:
// fewer than 3 training positions for kriging, a global kriging neighbourhood beyond
// NKGrid::kMaxGlobalSamples, a grid without nodes for a grid-based gridder, a gridder that
// refuses a fold (its message is in the text).
CrossValidationResult CrossValidate(std::span<const double> x, std::span<const double> y,
                                    std::span<const double> z, const FoldPlan& plan,
                                    const CrossValidationJob& job);

// The variogram that the comparison's kriging candidates take: the experimental variogram of
// the merged samples (pairs across the faults left out) fitted by FitVariogramAuto.
// CrossValidationError when fewer than 4 lags hold pairs.
NKGrid::Variogram FitCandidateVariogram(std::span<const double> x, std::span<const double> y,
                                        std::span<const double> z,
                                        const std::vector<CVFault>& faults, int threads);

// One gridder of the comparison: a name for tables, the tool's options that make it, and the
// job settings (the base job's grid, faults, border and threads are taken as they are).
struct CrossValidationCandidate {
    std::string name;     // "mincurv, tension 0.25"
    std::string options;  // "--method mincurv --tension 0.25"
    CrossValidationJob job;
    std::string unavailable;  // not empty: the candidate cannot run, for this reason
};

// The fixed set: octant search with divisors 1, 4 and 8; minimum curvature with tensions 0,
// 0.25, 0.5 and 0.75; ordinary kriging with the fitted variogram, global and with the nearest
// NKGrid::kDefaultLocalNeighbours samples. Without a variogram (none could be fitted) the two
// kriging candidates are unavailable, with `problem` (also in variogramProblem) as reason.
struct CandidateSet {
    std::vector<CrossValidationCandidate> candidates;
    std::string variogramProblem;  // empty when the variogram was fitted
};
// `problem`: why no variogram was fitted (FitCandidateVariogram's text), for the kriging
// candidates' `unavailable`.
CandidateSet StandardCandidates(const CrossValidationJob& base,
                                const std::optional<NKGrid::Variogram>& variogram,
                                const std::string& problem = "no variogram could be fitted");

struct CandidateOutcome {
    const CrossValidationCandidate* candidate = nullptr;
    CrossValidationScores scores;
    double seconds = 0.0;  // wall time of its cross-validation
    std::string failure;   // why it could not run; empty when it ran
};

// Cross-validates every candidate on the same folds and returns the outcomes ranked: those
// that ran by RMSE (ties in candidate order), then those that failed, in candidate order. A
// candidate whose every prediction is undefined ranks after those with predictions. Global
// kriging over more than NKGrid::kMaxGlobalSamples positions fails without running (its folds
// might train on fewer, but the full run could not take them all). Stops (cancelled set) when
// the observer cancels.
struct Comparison {
    std::vector<CandidateOutcome> ranked;
    bool cancelled = false;
};
Comparison CompareCandidates(std::span<const double> x, std::span<const double> y,
                             std::span<const double> z, const FoldPlan& plan,
                             const std::vector<CrossValidationCandidate>& candidates);

// Fewest samples the tool's automatic choice of gridder takes.
inline constexpr int kMinAutoSamples = 10;

}  // namespace NVaro
