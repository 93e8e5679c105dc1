/*
 * Takes a gridding run from its size check to a filled surface. CreateSurface checks the node
 * counts before it allocates, and RunGridder then sets faults, border and threads on the chosen
 * gridder, runs it and turns a failure into an exception carrying the library's message. Fault
 * files are also read here a second way, as plain polylines for drawing, with the same warning
 * when they hold no fault.
 */
#include "gridding.h"

#include <cmath>

#include "atomic_output.h"
#include "cli_error.h"
#include "interrupt.h"
#include "messages.h"
#include "text_output.h"
#include "varo/xpand/fault_text.h"
#include "varo/xpand/xpand_base.h"

#include "varo/kriging/kriging_gridder.h"
#include "varo/xpand/xpand.h"

namespace varo_cli {
namespace {

// Bytes a node costs along the longest road (map): the surface's value, the smoothing copy,
// the mesh generator's (x, y, z) triple, the node index and the writers' buffers.
constexpr double kBytesPerNode = 64.0;

std::string count(double n) {
    return FormatNumber(std::floor(n));
}

// A large count in words a user reads at a glance: "1.2e+09" becomes "1,200,000,000".
std::string grouped(double n) {
    // Commas go where the digits still to come are a multiple of three: "1234567" gets them before
    // the 2 and the 5, giving "1,234,567".
    const std::string digits = FormatFixed(std::floor(n), 0);
    std::string out;
    for (std::size_t k = 0; k < digits.size(); ++k) {
        if (k > 0 && (digits.size() - k) % 3 == 0) {
            out += ',';
        }
        out += digits[k];
    }
    return out;
}

void warnNoFault(const std::string& path) {
    PrintWarning(path +
                 ": no fault found (expected PLINE or CURVE lines, each followed by "
                 "x,y lines), gridding without faults");
}

// Takes the base class, so both gridders share it. A file without faults is a warning, not an
// error, and the run goes on; the number of faults added is returned.
int addFaults(CXPand& gridder, const std::string& path) {
    RequireInputFile(path, "fault file");
    const int added = gridder.AddFaultage(path.c_str());
    if (added == 0) {
        warnNoFault(path);
    }
    return added;
}

}  // namespace

NVaro::CGridNodeCounts CheckGridSize(const Extent& extent, double dx, double dy,
                                     const std::string& stepText) {
    // The counts stay in doubles, so a tiny step gives a huge or infinite count that can still be
    // tested, where an int would overflow.
    const NVaro::CGridNodeCounts nodes = NVaro::CGridGeometry::NodeCountsOver(
        extent.xmin, extent.xmax, extent.ymin, extent.ymax, dx, dy);
    const std::string size = count(nodes.columns) + " x " + count(nodes.rows);
    // The smaller of two limits decides the wording: below kMaxGridNodes it is memory that binds,
    // otherwise the range of the node counts. At 64 bytes a node, a grid of 10,000 x 10,000 needs
    // about 6.4 GB.
    const double limit = NVaro::GridNodeLimit(kBytesPerNode);
    if (!std::isfinite(nodes.Total()) || nodes.Total() > limit) {
        throw CliError("--step " + stepText + " makes a grid of " + size + " = " +
                       grouped(nodes.Total()) + " nodes, more than the limit of " + grouped(limit) +
                       (limit < static_cast<double>(NVaro::kMaxGridNodes)
                            ? " nodes for this machine's memory"
                            : " nodes that a grid's 32-bit node counts address") +
                       "; use a larger step");
    }
    // Each direction is tested on its own, since a long narrow extent can have plenty of nodes in
    // total and still too few across.
    if (nodes.columns < NVaro::kMinGridNodes || nodes.rows < NVaro::kMinGridNodes) {
        const std::string minimum = std::to_string(NVaro::kMinGridNodes);
        throw CliError("--step " + stepText + " makes a grid of only " + size +
                       " nodes, at least " + minimum + " x " + minimum +
                       " are needed; use a smaller step");
    }
    return nodes;
}

void CreateSurface(NVaro::CVaroSurface& surface, const Extent& extent, double dx, double dy,
                   const std::string& stepText) {
    const NVaro::CGridNodeCounts nodes = CheckGridSize(extent, dx, dy, stepText);
    // The size check is an estimate made beforehand, so the allocation can still fail and its
    // result is tested too.
    if (surface.Create(extent.xmin, extent.ymin, extent.xmax, extent.ymax, dx, dy) != 1) {
        throw CliError("not enough memory for a grid of " + count(nodes.columns) + " x " +
                       count(nodes.rows) + " nodes");
    }
}

// Requires job.samples to be set and the surface to be created already. Faults, border and threads
// must be given to the gridder before GenerateGrid, which does the work.
void RunGridder(const GridJob& job, NVaro::CVaroSurface& surface) {
    NBase::CCurve border;
    if (job.border != nullptr) {
        border = *job.border;
    }
    bool finished = false;
    if (job.method == GridMethod::kXpand) {
        NVaro::CVaroXpand gridder;
        if (!job.faultsPath.empty()) {
            addFaults(gridder, job.faultsPath);
        }
        if (job.border != nullptr) {
            gridder.SetBorder(border);
        }
        gridder.SetThreadCount(job.threads);
        // A divisor of 0 picks the overload without one, leaving the choice to the gridder. The
        // kriging branch does not use the divisor.
        finished = job.divisor > 0 ? gridder.GenerateGrid(surface, *job.samples, job.divisor)
                                   : gridder.GenerateGrid(surface, *job.samples);
    } else {
        NKGrid::CKGridXpand gridder;
        if (!job.faultsPath.empty()) {
            addFaults(gridder, job.faultsPath);
        }
        if (job.border != nullptr) {
            gridder.SetBorder(border);
        }
        gridder.SetThreadCount(job.threads);
        finished = gridder.GenerateGrid(surface, *job.samples);
    }
    // Tested before the result, because a cancelled run would otherwise be reported as one the
    // gridder refused.
    ThrowIfInterrupted();
    if (!finished) {
        const std::string message = TakeLibraryMessage();
        // For kriging the sample count and the limit are added to the library's message, so that a
        // user with, say, 5000 samples sees at once why to change the method.
        if (job.method == GridMethod::kKriging && !message.empty()) {
            throw CliError(job.samplesPath + ": " + message + " (" +
                           std::to_string(job.samples->Size()) +
                           " samples; kriging takes at most 3000, use --method xpand)");
        }
        throw CliError(job.samplesPath + ": the gridder refused the run" +
                       (message.empty() ? std::string() : ": " + message));
    }
}

// Returns an empty list, after the warning, when the file holds no fault, so callers can draw the
// result without a special case.
std::vector<Polyline> ReadFaultLines(const std::string& path) {
    RequireInputFile(path, "fault file");
    const std::vector<NVaro::CVFault> faults = NVaro::ReadFaultText(path.c_str());
    if (faults.empty()) {
        warnNoFault(path);
    }
    std::vector<Polyline> lines;
    lines.reserve(faults.size());
    for (const NVaro::CVFault& fault : faults) {
        lines.push_back(ToPolyline(fault));
    }
    return lines;
}

Polyline ToPolyline(const NBase::CCurve& curve) {
    Polyline line;
    line.reserve(static_cast<std::size_t>(curve.Count()));
    for (int k = 0; k < curve.Count(); ++k) {
        line.push_back({curve.x(k), curve.y(k)});
    }
    return line;
}

}  // namespace varo_cli
