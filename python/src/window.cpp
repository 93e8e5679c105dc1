// The window runs of the octant-search gridder for varo.dask: sample summaries that merge, the job
// of a whole run (picklable, so that tasks on other processes rebuild it), the location rule and
// the block occupancy over arrays of samples, the halo plan, the copies of the samples for the
// chunks whose window and halo they reach, and the run over one chunk's window. The library runs
// with the GIL released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "array_input.h"
#include "bindings.h"
#include "kriging_options.h"
#include "varo/kriging/kriging_window.h"
#include "varo/xpand/fault.h"
#include "varo/xpand/xpand.h"
#include "varo/xpand/xpand_window.h"

namespace py = pybind11;

namespace varo_python {
namespace {

using InputArray = py::array_t<double, py::array::c_style | py::array::forcecast>;
using IdArray = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

// x, y, z and the positions as equally long one-dimensional views.
struct SampleArrays {
    // The arrays are held as members because ensure() may have to make a converted copy, for
    // instance of integers or of a strided slice. Such a copy has no other owner, and the spans
    // from view() point into it.
    InputArray x;
    InputArray y;
    InputArray z;
    IdArray id;

    SampleArrays(const py::handle& xs, const py::handle& ys, const py::handle& zs,
                 const py::handle& ids)
        : x(InputArray::ensure(xs)),
          y(InputArray::ensure(ys)),
          z(InputArray::ensure(zs)),
          id(IdArray::ensure(ids)) {
        // A failed conversion leaves an empty array object and no Python error, so it has to be
        // caught before the dimensions are read.
        if (!x || !y || !z || !id) {
            throw py::value_error("samples: x, y, z must be arrays of numbers and id integers");
        }
        if (x.ndim() != 1 || y.ndim() != 1 || z.ndim() != 1 || id.ndim() != 1 ||
            y.size() != x.size() || z.size() != x.size() || id.size() != x.size()) {
            throw py::value_error(
                "samples: x, y, z and id must be one-dimensional and equally "
                "long, got " +
                std::to_string(x.size()) + ", " + std::to_string(y.size()) + ", " +
                std::to_string(z.size()) + " and " + std::to_string(id.size()));
        }
    }
    std::size_t size() const { return static_cast<std::size_t>(x.size()); }
    // The spans borrow the buffers of the members, so the result must not outlive this object.
    // Only pointers and sizes are read and no reference count changes, which is why callers may
    // call it with the GIL released.
    NVaro::CXpandSamples view() const {
        return NVaro::CXpandSamples{
            {x.data(), size()}, {y.data(), size()}, {z.data(), size()}, {id.data(), size()}};
    }
};

// The order of these 15 values is a contract with summaryFromState, which reads them by index. A
// field added or moved here must change there as well, or summaries pickled between processes come
// back with their values mixed up.
py::tuple summaryState(const NVaro::CXpandSampleSummary& s) {
    return py::make_tuple(s.count, s.holdsFirst, s.firstFinite, s.anyInfinite, s.xlo, s.xhi, s.ylo,
                          s.yhi, s.zlo, s.zhi, s.finiteCount, s.finiteXlo, s.finiteXhi, s.finiteYlo,
                          s.finiteYhi);
}

NVaro::CXpandSampleSummary summaryFromState(const py::tuple& t) {
    // The count is tested before any entry is read. It guards only against a state of another
    // length; two swapped entries of the same type would go unnoticed.
    if (t.size() != 15) {
        throw py::value_error("XpandSummary: a state of 15 values is expected");
    }
    NVaro::CXpandSampleSummary s;
    s.count = t[0].cast<std::int64_t>();
    s.holdsFirst = t[1].cast<bool>();
    s.firstFinite = t[2].cast<bool>();
    s.anyInfinite = t[3].cast<bool>();
    s.xlo = t[4].cast<double>();
    s.xhi = t[5].cast<double>();
    s.ylo = t[6].cast<double>();
    s.yhi = t[7].cast<double>();
    s.zlo = t[8].cast<double>();
    s.zhi = t[9].cast<double>();
    s.finiteCount = t[10].cast<std::int64_t>();
    s.finiteXlo = t[11].cast<double>();
    s.finiteXhi = t[12].cast<double>();
    s.finiteYlo = t[13].cast<double>();
    s.finiteYhi = t[14].cast<double>();
    return s;
}

// The job with what it was made from, for pickling.
class Job {
  public:
    // The arguments are checked first, then the border and faults are converted and kept, and last
    // a gridder is configured from them and turned into the job. Unpickling goes through this
    // constructor too, so a job rebuilt in another process passes the same checks and the same
    // set-up.
    Job(int columns, int rows, double xmin, double ymin, double dx, double dy,
        const NVaro::CXpandSampleSummary& summary, int divisor, const py::object& border,
        const py::object& faults)
        : grid_{columns, rows, xmin, ymin, dx, dy}, summary_(summary), divisor_(divisor) {
        if (columns < 1 || rows < 1) {
            throw py::value_error("XpandJob: the grid needs at least one column and one row");
        }
        // The negated comparisons catch NaN as well as zero and negative steps. Infinity is
        // greater than zero and would pass them, so the finite tests are needed too.
        if (!(dx > 0.0) || !(dy > 0.0) || !std::isfinite(dx) || !std::isfinite(dy) ||
            !std::isfinite(xmin) || !std::isfinite(ymin)) {
            throw py::value_error("XpandJob: origin and steps must be finite, steps positive");
        }
        if (divisor < 1 || divisor > 1000000) {
            throw py::value_error("divisor must be an integer from 1 to 1000000, got " +
                                  std::to_string(divisor));
        }
        // Without a border the optional stays empty, and state() then writes None, which leads
        // back to this same branch after unpickling.
        if (!border.is_none()) {
            border_ = ToCurve(border, "border");
        }
        faults_ = ToPolylines(faults, "faults");
        // The gridder as varo.grid configures it: faults, their range rectangles, the border.
        NVaro::CVaroXpand gridder;
        for (const Polyline& line : faults_) {
            // The unique_ptr owns the fault while its points are added, so an exception on the way
            // frees it. Ownership is given up only in the AddFault call.
            auto fault = std::make_unique<NVaro::CVFault>();
            for (std::size_t k = 0; k < line.x.size(); ++k) {
                fault->AddPoint(line.x[k], line.y[k]);
            }
            gridder.AddFault(fault.release());
        }
        // Called once after the loop, when every fault has been added; a call made earlier would
        // not know the later ones.
        if (!faults_.empty()) {
            gridder.GetFaultRange();
        }
        if (border_) {
            gridder.SetBorder(*border_);
        }
        // The job is built last, from the fully configured gridder, which is local and ends with
        // the constructor. If this or an earlier step throws, no Job exists, so job_ is set in
        // every finished object.
        job_ = std::make_unique<NVaro::CXpandJob>(gridder, grid_, summary_, divisor_);
    }

    // The reference is valid as long as this Job lives. The functions below use it with the GIL
    // released, while their caller holds the Python object.
    const NVaro::CXpandJob& job() const { return *job_; }
    const NVaro::CXpandGrid& grid() const { return grid_; }

    // Only the inputs go into the state, not the job derived from them. The border and each fault
    // become (n, 2) arrays of x and y, the form in which they can be passed to the constructor
    // again, and the tuple follows the order of the constructor's arguments.
    py::tuple state() const {
        py::object border = py::none();
        if (border_) {
            py::array_t<double> points(
                {static_cast<py::ssize_t>(border_->Count()), static_cast<py::ssize_t>(2)});
            auto view = points.mutable_unchecked<2>();
            for (int k = 0; k < border_->Count(); ++k) {
                view(k, 0) = border_->x(k);
                view(k, 1) = border_->y(k);
            }
            border = points;
        }
        py::list faults;
        for (const Polyline& line : faults_) {
            py::array_t<double> points(
                {static_cast<py::ssize_t>(line.x.size()), static_cast<py::ssize_t>(2)});
            auto view = points.mutable_unchecked<2>();
            for (std::size_t k = 0; k < line.x.size(); ++k) {
                view(static_cast<py::ssize_t>(k), 0) = line.x[k];
                view(static_cast<py::ssize_t>(k), 1) = line.y[k];
            }
            faults.append(points);
        }
        return py::make_tuple(grid_.columns, grid_.rows, grid_.xmin, grid_.ymin, grid_.dx, grid_.dy,
                              summaryState(summary_), divisor_, border, faults);
    }

    static std::unique_ptr<Job> fromState(const py::tuple& t) {
        if (t.size() != 10) {
            throw py::value_error("XpandJob: a state of 10 values is expected");
        }
        // The border and the faults are passed on as Python objects, since the constructor
        // converts them itself. The summary sits as a nested tuple at index 6 and is rebuilt
        // first.
        return std::make_unique<Job>(t[0].cast<int>(), t[1].cast<int>(), t[2].cast<double>(),
                                     t[3].cast<double>(), t[4].cast<double>(), t[5].cast<double>(),
                                     summaryFromState(t[6].cast<py::tuple>()), t[7].cast<int>(),
                                     t[8], t[9]);
    }

  private:
    NVaro::CXpandGrid grid_;
    NVaro::CXpandSampleSummary summary_;
    int divisor_;
    std::optional<NBase::CCurve> border_;
    std::vector<Polyline> faults_;
    // Derived from the members above and never pickled. Those members are kept only so that
    // state() can hand them out, apart from the grid, which is also read for bounds and shapes.
    std::unique_ptr<NVaro::CXpandJob> job_;
};

NVaro::CXpandWindow toWindow(const Job& job, const py::handle& object) {
    const auto values = object.cast<std::vector<long long>>();
    if (values.size() != 4) {
        throw py::value_error("a window is (column0, column1, row0, row1)");
    }
    const NVaro::CXpandWindow w{static_cast<int>(values[0]), static_cast<int>(values[1]),
                                static_cast<int>(values[2]), static_cast<int>(values[3])};
    // Both ends of a window are included, so the last valid column is columns - 1. In a grid of
    // 100 columns, column1 = 99 is accepted and 100 is refused. The functions below size their
    // arrays by the window, so it must be checked before they allocate.
    if (w.empty() || w.column0 < 0 || w.row0 < 0 || w.column1 >= job.grid().columns ||
        w.row1 >= job.grid().rows) {
        throw py::value_error("the window is empty or not inside the grid");
    }
    return w;
}

// Column and row of every sample's node, and whether it attaches.
py::tuple locate(const Job& job, const py::handle& x, const py::handle& y, const py::handle& z,
                 const py::handle& id) {
    const SampleArrays samples(x, y, z, id);
    const auto n = static_cast<py::ssize_t>(samples.size());
    py::array_t<std::int32_t> columns(n);
    py::array_t<std::int32_t> rows(n);
    py::array_t<bool> attached(n);
    // The pointers are fetched while the GIL is held, and the loop then writes through them alone.
    // Entry k of all three outputs belongs to input sample k, so unattached samples keep their
    // place too.
    std::int32_t* c = columns.mutable_data();
    std::int32_t* r = rows.mutable_data();
    bool* a = attached.mutable_data();
    const NVaro::CXpandSamples view = samples.view();
    {
        const py::gil_scoped_release release;
        for (std::size_t k = 0; k < samples.size(); ++k) {
            // Both start at -1 for each sample, so where Locate leaves them alone the output shows
            // -1 and not the node of the sample before.
            int column = -1;
            int row = -1;
            a[k] = job.job().Locate(view.id[k], view.x[k], view.y[k], view.z[k], column, row);
            c[k] = column;
            r[k] = row;
        }
    }
    return py::make_tuple(columns, rows, attached);
}

py::array_t<std::uint8_t> occupancy(const Job& job, const py::handle& x, const py::handle& y,
                                    const py::handle& z, const py::handle& id, int blockSize) {
    const SampleArrays samples(x, y, z, id);
    NVaro::CXpandOccupancy blocks(job.grid(), blockSize);
    {
        const py::gil_scoped_release release;
        blocks.Add(job.job(), samples.view());
    }
    // Block rows come first in the shape, as in NumPy images, and the blocks are copied flat in
    // that order. The array is what halos() takes back, with the same block size.
    py::array_t<std::uint8_t> out({static_cast<py::ssize_t>(blocks.blockRows()),
                                   static_cast<py::ssize_t>(blocks.blockColumns())});
    std::copy(blocks.blocks().begin(), blocks.blocks().end(), out.mutable_data());
    return out;
}

// The planned halo of every window, windows as an (n, 4) array of column0, column1, row0, row1.
py::array_t<std::int64_t> halos(const Job& job, const py::handle& occupied, int blockSize,
                                const py::handle& windows) {
    const auto blocks =
        py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast>::ensure(occupied);
    // The object is built before the input is tested because it supplies the expected block counts
    // for this grid and block size. Its blocks are then overwritten with those of the caller, so
    // the array may come from several occupancy() results combined.
    NVaro::CXpandOccupancy occupancy(job.grid(), blockSize);
    if (!blocks || blocks.ndim() != 2 || blocks.shape(0) != occupancy.blockRows() ||
        blocks.shape(1) != occupancy.blockColumns()) {
        throw py::value_error("halos: the occupancy must be a (block rows, block columns) array");
    }
    std::copy(blocks.data(), blocks.data() + blocks.size(), occupancy.blocks().begin());
    const auto w =
        py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(windows);
    if (!w || w.ndim() != 2 || w.shape(1) != 4) {
        throw py::value_error("halos: windows must be an (n, 4) array");
    }
    std::vector<NVaro::CXpandWindow> list;
    for (py::ssize_t k = 0; k < w.shape(0); ++k) {
        // Each row goes through toWindow, so the same bounds apply here as for a run, and one bad
        // window fails the whole call. This needs Python tuples and is therefore finished before
        // the GIL is released.
        list.push_back(
            toWindow(job, py::make_tuple(w.at(k, 0), w.at(k, 1), w.at(k, 2), w.at(k, 3))));
    }
    py::array_t<std::int64_t> out(w.shape(0));
    std::int64_t* o = out.mutable_data();
    {
        const py::gil_scoped_release release;
        // The plan depends on the job and the occupancy but not on a window, so it is built once
        // and asked for every window. The halos come back in the order of the windows.
        const NVaro::CXpandHaloPlan plan(job.job(), occupancy);
        for (std::size_t k = 0; k < list.size(); ++k) {
            o[k] = plan.Halo(list[k]);
        }
    }
    return out;
}

// The copies of the samples for the chunks of a regular layout whose window widened by its halo
// holds the sample's node: (sample index, chunk index) pairs, chunk index = chunk column + chunk
// row * chunk columns. Chunk k spans columns [k * width, (k + 1) * width - 1] (the last one up to
// the grid's end), likewise rows.
py::tuple assignChunks(const Job& job, const py::handle& x, const py::handle& y,
                       const py::handle& z, const py::handle& id, int chunkWidth, int chunkHeight,
                       const py::handle& haloObject) {
    const SampleArrays samples(x, y, z, id);
    if (chunkWidth < 1 || chunkHeight < 1) {
        throw py::value_error("chunks must be positive");
    }
    // For a grid of 250 columns and a chunk width of 100, the chunks span columns 0 to 99, 100 to
    // 199 and 200 to 249. That makes 3 chunk columns, and the chunk in column 1 of row 2 has index
    // 1 + 2 * 3 = 7.
    const NVaro::CXpandChunkLayout layout(job.grid(), chunkWidth, chunkHeight);
    const auto haloArray =
        py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(haloObject);
    // The array is passed on below as one flat span. Because it is contiguous by rows, entry
    // (chunk row, chunk column) lands at the chunk index used in the pairs; a transposed array
    // would give chunks the halo of others, and the shape test cannot notice that for a square
    // layout.
    if (!haloArray || haloArray.ndim() != 2 || haloArray.shape(0) != layout.chunkRows ||
        haloArray.shape(1) != layout.chunkColumns) {
        throw py::value_error("assign: halos must be a (chunk rows, chunk columns) array");
    }
    // The number of pairs is not known beforehand: a sample near a chunk edge can belong to
    // several widened windows. The pairs are therefore collected in vectors and copied to NumPy
    // arrays once the GIL is held again.
    std::vector<std::int64_t> sampleIndex;
    std::vector<std::int64_t> chunkIndex;
    {
        const py::gil_scoped_release release;
        NVaro::AssignXpandChunks(job.job(), layout,
                                 {haloArray.data(), static_cast<std::size_t>(haloArray.size())},
                                 samples.view(), sampleIndex, chunkIndex);
    }
    py::array_t<std::int64_t> samplesOut(static_cast<py::ssize_t>(sampleIndex.size()));
    py::array_t<std::int64_t> chunksOut(static_cast<py::ssize_t>(chunkIndex.size()));
    std::copy(sampleIndex.begin(), sampleIndex.end(), samplesOut.mutable_data());
    std::copy(chunkIndex.begin(), chunkIndex.end(), chunksOut.mutable_data());
    return py::make_tuple(samplesOut, chunksOut);
}

// The run over one window with the samples of the window and its widest halo: first with the
// starting halo, widened up to the widest for the nodes left. Returns the (rows, columns) values
// with NaN where undefined, the number of runs and the last halo; a node still unresolved at the
// widest halo is an error (the halo plan promises none).
py::tuple runWindow(const Job& job, const py::handle& windowObject, const py::handle& x,
                    const py::handle& y, const py::handle& z, const py::handle& id, int halo,
                    int widestHalo, int threads) {
    // The window is checked before the samples are converted and the output is allocated, as its
    // row and column counts set the size of the result.
    const NVaro::CXpandWindow window = toWindow(job, windowObject);
    const SampleArrays samples(x, y, z, id);
    if (threads < 1) {
        throw py::value_error("threads must be at least 1");
    }
    py::array_t<double> values(
        {static_cast<py::ssize_t>(window.rows()), static_cast<py::ssize_t>(window.columns())});
    NVaro::CXpandWindowStatistics stats;
    // Declared outside the block so that the count survives it: the error is raised after the GIL
    // has been taken back.
    std::size_t unresolved = 0;
    {
        const py::gil_scoped_release release;
        const NVaro::CXpandSamples view = samples.view();
        // The callback ignores the window it is asked for and hands over every sample each time.
        // The caller must therefore supply the samples for the widest halo from the start; too few
        // would not be noticed here. It copies afresh on each call, since a widened run asks
        // again.
        const auto source = [&view](const NVaro::CXpandWindow&, std::vector<double>& sx,
                                    std::vector<double>& sy, std::vector<double>& sz,
                                    std::vector<std::int64_t>& sid) {
            sx.assign(view.x.begin(), view.x.end());
            sy.assign(view.y.begin(), view.y.end());
            sz.assign(view.z.begin(), view.z.end());
            sid.assign(view.id.begin(), view.id.end());
        };
        // The starting halo is capped at the widest one: with halo 40 and widest 25 the run starts
        // at 25 and has no room left to widen.
        const NVaro::CXpandWindowResult result = NVaro::GridXpandWindow(
            job.job(), window, std::min(halo, widestHalo), source, threads, &stats, widestHalo);
        unresolved = result.unresolved.size();
        double* out = values.mutable_data();
        // The values are copied flat into a (rows, columns) array, so they have to come row by
        // row. The library's undefined value becomes NaN on the way.
        for (std::size_t k = 0; k < result.values.size(); ++k) {
            const double v = result.values[k];
            out[k] = NVaro::IsUndefinedValue(v) ? std::nan("") : v;
        }
    }
    // An unresolved node means that samples outside the supplied ones could still change its
    // value. Returning the array would hide that, so the whole window fails with a RuntimeError in
    // Python.
    if (unresolved != 0) {
        throw std::runtime_error("window run: " + std::to_string(unresolved) +
                                 " nodes reach beyond the planned halo of " +
                                 std::to_string(widestHalo) + " nodes");
    }
    return py::make_tuple(values, stats.runs, stats.widestHalo);
}

// Kriging over one window from the samples within the search distance of its nodes: the
// (rows, columns) values with NaN where undefined, and the standard deviation likewise (None
// unless asked for). The model must be given (not "auto"), and so must the neighbourhood and
// the search distance, which bound the samples a window needs.
py::tuple runKrigingWindow(const Job& job, const py::handle& windowObject, const py::handle& x,
                           const py::handle& y, const py::handle& z, const py::handle& id,
                           const py::object& variogram, const py::object& neighbours,
                           const py::object& octants, const py::object& maxDistance,
                           const py::object& minNeighbours, const std::string& kind,
                           const py::object& mean, bool returnStd, int threads) {
    const NVaro::CXpandWindow window = toWindow(job, windowObject);
    const SampleArrays samples(x, y, z, id);
    const KrigingRequest request = ToKrigingRequest(variogram, neighbours, octants, maxDistance,
                                                    minNeighbours, kind, mean, returnStd);
    // A fit inside a window would see only the samples of that window, so neighbouring windows
    // could use different models and disagree along their common edge. One model for all of them
    // avoids this.
    if (request.variogram == "auto") {
        throw py::value_error(
            "kriging windows need the variogram model itself, not 'auto': "
            "fit it with varo.variogram first");
    }
    // Zero stands for "not given" in the request. Both limits are required: without them a node
    // could draw on samples from anywhere, and the samples supplied for one window would not be
    // enough.
    if (request.neighbours == 0 || request.maxDistance == 0.0) {
        throw py::value_error("kriging windows need neighbours=K and max_distance=D");
    }
    const NKGrid::CKrigingSettings settings = ToKrigingSettings(request, {}, threads);
    py::array_t<double> values(
        {static_cast<py::ssize_t>(window.rows()), static_cast<py::ssize_t>(window.columns())});
    py::object stddev = py::none();
    // Declared outside the block because the results are copied into NumPy arrays only after the
    // GIL is held again.
    NKGrid::CKrigingWindowResult result;
    {
        const py::gil_scoped_release release;
        result = NKGrid::RunKrigingWindow(settings, job.job(), window, samples.view(), returnStd,
                                          threads);
    }
    // Shared by values and standard deviations, so both mark undefined nodes with NaN in the same
    // way. The target must have at least as many elements as the source; both arrays are sized by
    // the window.
    const auto copy = [](const std::vector<double>& from, py::array_t<double>& to) {
        double* out = to.mutable_data();
        for (std::size_t k = 0; k < from.size(); ++k) {
            out[k] = NVaro::IsUndefinedValue(from[k]) ? std::nan("") : from[k];
        }
    };
    copy(result.values, values);
    // The second array is allocated only on request. Otherwise stddev keeps its None, and the
    // returned tuple has two entries either way.
    if (returnStd) {
        py::array_t<double> sd(
            {static_cast<py::ssize_t>(window.rows()), static_cast<py::ssize_t>(window.columns())});
        copy(result.stddev, sd);
        stddev = sd;
    }
    return py::make_tuple(values, stddev);
}

}  // namespace

// XpandSummary is registered before XpandJob, whose constructor takes one, so that the signature
// shown in Python carries the Python name. Both classes can be pickled, which is what allows tasks
// in other processes to receive them.
void RegisterWindowRuns(py::module_& module) {
    py::class_<NVaro::CXpandSampleSummary>(module, "XpandSummary",
                                           "Counts and ranges of a sample set; parts merge")
        .def(py::init<>())
        .def(
            "add",
            [](NVaro::CXpandSampleSummary& s, const py::handle& x, const py::handle& y,
               const py::handle& z, std::int64_t firstPosition) {
                const auto xs = InputArray::ensure(x);
                const auto ys = InputArray::ensure(y);
                const auto zs = InputArray::ensure(z);
                if (!xs || !ys || !zs || xs.ndim() != 1 || ys.size() != xs.size() ||
                    zs.size() != xs.size()) {
                    throw py::value_error("summary: x, y and z must be equally long arrays");
                }
                const auto n = static_cast<std::size_t>(xs.size());
                // The summary is updated while other Python threads may run, so one object must
                // not be filled from two threads at once. Each part should have its own summary,
                // joined afterwards with merge().
                const py::gil_scoped_release release;
                s.Add({xs.data(), n}, {ys.data(), n}, {zs.data(), n}, firstPosition);
            },
            py::arg("x"), py::arg("y"), py::arg("z"), py::arg("first_position"))
        .def("merge", &NVaro::CXpandSampleSummary::Merge)
        .def_readonly("count", &NVaro::CXpandSampleSummary::count)
        .def_readonly("finite_count", &NVaro::CXpandSampleSummary::finiteCount)
        .def_property_readonly(
            "xrange",
            [](const NVaro::CXpandSampleSummary& s) { return py::make_tuple(s.xlo, s.xhi); })
        .def_property_readonly(
            "yrange",
            [](const NVaro::CXpandSampleSummary& s) { return py::make_tuple(s.ylo, s.yhi); })
        .def(py::pickle([](const NVaro::CXpandSampleSummary& s) { return summaryState(s); },
                        [](const py::tuple& t) { return summaryFromState(t); }));

    // The constructor takes columns before rows, but shape gives (rows, columns), the order of the
    // value arrays. The functions above that take a Job as their first argument become its methods
    // here.
    py::class_<Job>(module, "XpandJob", "Parameters of an octant-search run over a whole grid")
        .def(py::init<int, int, double, double, double, double, const NVaro::CXpandSampleSummary&,
                      int, const py::object&, const py::object&>(),
             py::arg("columns"), py::arg("rows"), py::arg("xmin"), py::arg("ymin"), py::arg("dx"),
             py::arg("dy"), py::arg("summary"), py::arg("divisor"), py::arg("border"),
             py::arg("faults"))
        .def_property_readonly(
            "shape", [](const Job& j) { return py::make_tuple(j.grid().rows, j.grid().columns); })
        .def_property_readonly("density_limit", [](const Job& j) { return j.job().DensityLimit(); })
        .def_property_readonly("scan_limit", [](const Job& j) { return j.job().ScanLimit(); })
        .def_property_readonly("sample_radius", [](const Job& j) { return j.job().SampleRadius(); })
        .def_property_readonly("estimates", [](const Job& j) { return j.job().EstimatesNodes(); })
        .def("locate", &locate, py::arg("x"), py::arg("y"), py::arg("z"), py::arg("id"))
        .def("occupancy", &occupancy, py::arg("x"), py::arg("y"), py::arg("z"), py::arg("id"),
             py::arg("block_size"))
        .def("halos", &halos, py::arg("occupancy"), py::arg("block_size"), py::arg("windows"))
        .def("assign_chunks", &assignChunks, py::arg("x"), py::arg("y"), py::arg("z"),
             py::arg("id"), py::arg("chunk_width"), py::arg("chunk_height"), py::arg("halos"))
        .def("run_window", &runWindow, py::arg("window"), py::arg("x"), py::arg("y"), py::arg("z"),
             py::arg("id"), py::arg("halo"), py::arg("widest_halo"), py::arg("threads") = 1)
        .def("run_kriging_window", &runKrigingWindow, py::arg("window"), py::arg("x"), py::arg("y"),
             py::arg("z"), py::arg("id"), py::arg("variogram"), py::arg("neighbours"),
             py::arg("octants"), py::arg("max_distance"), py::arg("min_neighbours"),
             py::arg("kind"), py::arg("mean"), py::arg("return_std"), py::arg("threads") = 1)
        .def(py::pickle([](const Job& j) { return j.state(); },
                        [](const py::tuple& t) { return Job::fromState(t); }));

    module.def(
        "grid_geometry",
        [](double xmin, double xmax, double ymin, double ymax, double dx, double dy) {
            const NVaro::CXpandGrid g =
                NVaro::CXpandGrid::FromExtent(xmin, xmax, ymin, ymax, dx, dy);
            // Columns come first here, as the job's constructor takes them, and not in the order
            // of its shape property.
            return py::make_tuple(g.columns, g.rows);
        },
        "Node counts (columns, rows) of the grid over an extent, as varo.grid makes it; (0, 0) "
        "when they do not fit.");
    module.def("default_block_size", [](int columns, int rows) {
        // The grid is given origin 0 and unit steps, so the default block size depends on the node
        // counts alone and can be asked for before a job exists.
        return NVaro::CXpandOccupancy::DefaultBlockSize(
            NVaro::CXpandGrid{columns, rows, 0, 0, 1, 1});
    });
}

}  // namespace varo_python
