// Multi-level runs through the progress base: the caption, level-ordered progress, cancelling,
// and identical lines and end state whatever the thread count.
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "contour/contour_test_support.h"
#include "support/same_bits.h"
#include "varo/base/progress.h"
#include "varo/contour/contour_tracer.h"

namespace {

using contour_test::Hills;
using contour_test::InspectableContour;
using contour_test::SurfaceFromFunction;
using NVaro::CVaroContour;
using NVaro::CVaroSurface;

// Records what a progress window would show; cancels when asked for `cancelAt`.
class RecordingObserver : public NProgress::ProgressObserver {
  public:
    // Reported positions start at 0, so the default of -1 matches none and the run is not
    // cancelled.
    explicit RecordingObserver(std::int64_t cancelAt = -1) : cancelAt_(cancelAt) {}
    void OnStart(const std::string& caption) override { caption_ = caption; }
    // Returning false asks the run to stop. The position is stored first, so the cancelling report
    // is itself the last entry. Calls arrive on a worker thread, and the lock keeps the three
    // vectors in step.
    bool OnProgress(std::int64_t position, std::int64_t total) override {
        std::lock_guard lock(mutex_);
        positions_.push_back(position);
        totals_.push_back(total);
        threads_.push_back(std::this_thread::get_id());
        return position != cancelAt_;
    }
    void OnFinish(bool cancelled) override { cancelled_ = cancelled; }

    // The tests read these fields without the lock, which relies on Contour having returned.
    std::string caption_;
    std::vector<std::int64_t> positions_;
    std::vector<std::int64_t> totals_;
    std::vector<std::thread::id> threads_;
    bool cancelled_ = false;

  private:
    std::int64_t cancelAt_;
    std::mutex mutex_;
};

// Bit-exact comparison of two line lists.
void ExpectSameLines(const CVaroContour& a, const CVaroContour& b) {
    // Equal counts let one loop bound serve both iterators. A failed ASSERT leaves only this
    // helper, so the calling test carries on.
    ASSERT_EQ(a.ContourNumber(), b.ContourNumber());
    auto ia = a.GetContours().begin();
    auto ib = b.GetContours().begin();
    for (int k = 0; k < a.ContourNumber(); ++k, ++ia, ++ib) {
        ASSERT_EQ(ia->GetValue(), ib->GetValue()) << "line " << k;
        ASSERT_EQ(ia->GetMark(), ib->GetMark()) << "line " << k;
        // Must come before the vertex loop, which advances pa without an end check of its own.
        ASSERT_EQ(ia->Size(), ib->Size()) << "line " << k;
        auto pa = ia->GetPoints().begin();
        int vertex = 0;
        for (const auto& pb : ib->GetPoints()) {
            ASSERT_TRUE(varo_test::SameBits(pa->x, pb.x)) << "line " << k << " vertex " << vertex;
            ASSERT_TRUE(varo_test::SameBits(pa->y, pb.y)) << "line " << k << " vertex " << vertex;
            ++pa;
            ++vertex;
        }
    }
}

// Shared input: a 157 by 123 surface with 37 levels and one mark per level, m0 to m36. Tests
// change copies of the levels or take prefixes of them.
struct RunFixture {
    CVaroSurface surface;
    std::vector<double> levels;
    std::vector<std::string> marks;
    RunFixture() {
        // The nodes span x from 20 to 1190 and y from -30 to 824, so the bump at (300, 250) and
        // the trough at (800, 500) both lie inside.
        surface = SurfaceFromFunction(157, 123, 20.0, -30.0, 7.5, 7.0, Hills);
        // A hole of undefined nodes and a ring of them, so that lines break.
        for (int j = 40; j < 52; ++j) {
            for (int i = 60; i < 75; ++i) {
                surface.SetValue(i, j, NVaro::kUndefinedValue);
            }
        }
        double zmin = 0;
        double zmax = 0;
        surface.GetZRange(zmin, zmax);
        for (int k = 0; k < 37; ++k) {
            // Each level sits in the middle of one of 37 equal bands, so none equals zmin or zmax:
            // k = 0 lies 1/74 of the range above zmin.
            levels.push_back(zmin + (zmax - zmin) * (k + 0.5) / 37.0);
            std::string mark = std::to_string(k);
            mark.insert(0, 1, 'm');
            marks.push_back(mark);
        }
        // These edits also break the ascending order, so lines have to follow the index of their
        // level, not its value. Levels 4 and 5 now differ only by their marks, m4 and m5.
        levels[5] = levels[4];         // a repeated level
        levels[9] = zmax + 10.0;       // a level without lines
        levels[20] = surface.z(3, 3);  // a level equal to a node value
    }
};

TEST(ContourParallel, SameLinesAndStateWhateverTheThreadCount) {
    RunFixture f;
    auto run = [&](int threads, InspectableContour& tracer) {
        // Lines from an earlier call stay in front, and the counter carries over from them.
        tracer.Contour(f.surface, f.levels[2], "before");
        // Set after the first call, so that call runs alike in every tracer and only the
        // multi-level run differs.
        tracer.SetThreadCount(threads);
        ASSERT_TRUE(tracer.Contour(f.surface, f.levels, &f.marks));
    };
    InspectableContour serial;
    run(1, serial);
    // Guards against a comparison of empty or nearly empty lists.
    ASSERT_GT(serial.ContourNumber(), 60);
    // 64 asks for more threads than there are levels; 0 must give the same result as any explicit
    // count.
    for (int threads : {2, 3, 8, 0, 64}) {
        SCOPED_TRACE(threads);
        InspectableContour parallel;
        run(threads, parallel);
        ExpectSameLines(serial, parallel);
        EXPECT_EQ(serial.state(), parallel.state());
        // The bitmap pointer is not part of state(), so its release after the run is checked
        // separately.
        EXPECT_FALSE(parallel.hasBitmap());
    }
}

TEST(ContourParallel, EndStateMatchesWhenTheLastLevelsHaveNoLines) {
    RunFixture f;
    // The last two levels lie far above and far below the surface, so the end state cannot simply
    // be that of the last level with lines.
    std::vector<double> levels = {f.levels[10], f.levels[11], 1e9, -1e9};
    auto run = [&](int threads, InspectableContour& tracer) {
        tracer.SetThreadCount(threads);
        ASSERT_TRUE(tracer.Contour(f.surface, levels, nullptr));
    };
    InspectableContour serial;
    InspectableContour parallel;
    run(1, serial);
    run(4, parallel);
    ExpectSameLines(serial, parallel);
    EXPECT_EQ(serial.state(), parallel.state());
}

TEST(ContourParallel, ProgressReportsLevelsInOrderWithTheCaption) {
    RunFixture f;
    for (int threads : {1, 6}) {
        SCOPED_TRACE(threads);
        RecordingObserver observer;
        CVaroContour tracer;
        // The observer is declared before the tracer and so outlives it, which matters because the
        // tracer is given its address.
        tracer.SetObserver(&observer);
        tracer.SetThreadCount(threads);
        ASSERT_TRUE(tracer.Contour(f.surface, f.levels, nullptr));
        EXPECT_EQ(observer.caption_, "Trace Contour...");
        // One report per level, made before it is traced: positions run from 0 to 36 with a total
        // of 37, and no closing report of 37 follows.
        ASSERT_EQ(observer.positions_.size(), f.levels.size());
        for (std::size_t k = 0; k < f.levels.size(); ++k) {
            EXPECT_EQ(observer.positions_[k], static_cast<std::int64_t>(k));
            EXPECT_EQ(observer.totals_[k], static_cast<std::int64_t>(f.levels.size()));
            // Holds for a thread count of 1 as well: even then the reports do not come from the
            // calling thread.
            EXPECT_NE(observer.threads_[k], std::this_thread::get_id());  // on the worker
        }
        EXPECT_FALSE(observer.cancelled_);
    }
}

TEST(ContourParallel, CancelStopsBeforeTheNextLevelAndKeepsFinishedLevels) {
    RunFixture f;
    const std::int64_t cancelAt = 7;
    // Report 7 comes before level 7 is traced, so levels 0 to 6 are the finished ones, and a plain
    // run over just those seven gives the expected lines.
    std::vector<double> finished(f.levels.begin(), f.levels.begin() + cancelAt);
    std::vector<std::string> finishedMarks(f.marks.begin(), f.marks.begin() + cancelAt);
    CVaroContour expected;
    expected.SetThreadCount(1);
    ASSERT_TRUE(expected.Contour(f.surface, finished, &finishedMarks));
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        RecordingObserver observer(cancelAt);
        CVaroContour tracer;
        tracer.SetObserver(&observer);
        tracer.SetThreadCount(threads);
        // Marks of the full run: the counts match, so level k keeps mark k.
        EXPECT_TRUE(tracer.Contour(f.surface, f.levels, &f.marks));  // a cancel is a success
        EXPECT_TRUE(observer.cancelled_);
        // No report may follow the refused one, even when several threads are tracing.
        EXPECT_EQ(observer.positions_.back(), cancelAt);
        ExpectSameLines(expected, tracer);
    }
}

TEST(ContourParallel, UnfinishedLineOfTheCallerIsStoredAsInTheSerialRun) {
    // A caller's own DoLineTo leaves a line open; the run stores it with the first point it
    // emits, under the first level's value and mark.
    RunFixture f;
    // The first level has no lines and so emits no point. The caller's open line is therefore
    // stored during the second level and carries mark "a", not "none".
    std::vector<double> levels = {1e9, f.levels[12], f.levels[13]};
    std::vector<std::string> marks = {"none", "a", "b"};
    InspectableContour serial;
    InspectableContour parallel;
    for (InspectableContour* t : {&serial, &parallel}) {
        // Both tracers get the same calls; only the thread count, 1 or 4, differs.
        t->SetThreadCount(t == &serial ? 1 : 4);
        t->DoLineTo(1, 1, 0);
        t->DoLineTo(2, 2, 1);
        ASSERT_TRUE(t->Contour(f.surface, levels, &marks));
    }
    ExpectSameLines(serial, parallel);
    EXPECT_EQ(serial.state(), parallel.state());
    // More than one line shows that traced lines follow the caller's two-vertex line, which stays
    // at the front.
    ASSERT_GT(serial.ContourNumber(), 1);
    EXPECT_EQ(serial.GetContours().front().Size(), 2);
    EXPECT_EQ(serial.GetContours().front().GetMark(), "a");
}

}  // namespace
