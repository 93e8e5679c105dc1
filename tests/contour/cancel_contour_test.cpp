// Cancelling a multi-level contour run at every one of its progress reports, on one thread and
// on many: each run ends, holds exactly the lines of the levels before the cancel (as a full run
// traces them), and the same tracer then traces a full run after them exactly as a fresh one.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "contour_test_support.h"
#include "support/cancel_observer.h"
#include "varo/contour/contour_tracer.h"

namespace {

using NVaro::CVaroContour;
using NVaro::CVContour;
using varo_test::CancelAtReport;

// A line as text of its level, mark and the bits of every vertex.
std::string fingerprint(const CVContour& line) {
    std::string out;
    const auto add = [&out](double v, char separator) {
        out += std::to_string(std::bit_cast<std::uint64_t>(v));
        out += separator;
    };
    add(line.GetValue(), ' ');
    out += line.GetMark();
    out += ':';
    for (const NBase::CPoint3D& p : line.GetPoints()) {
        add(p.x, ',');
        add(p.y, ' ');
    }
    return out;
}

std::vector<std::string> fingerprints(const CVaroContour& tracer, std::size_t from = 0) {
    std::vector<std::string> out;
    std::size_t k = 0;
    for (const CVContour& line : tracer.GetContours()) {
        if (k++ >= from) {
            out.push_back(fingerprint(line));
        }
    }
    return out;
}

TEST(CancelContour, CancelAtEveryReportKeepsTheFinishedLevelsAndAReusableTracer) {
    NVaro::CVaroSurface surface =
        contour_test::SurfaceFromFunction(60, 45, 0, 0, 20, 20, contour_test::Hills);
    std::vector<double> levels;
    std::vector<std::string> marks;
    for (int k = 0; k < 12; ++k) {
        levels.push_back(60.0 + 7.5 * k);
        marks.push_back(std::string(1, static_cast<char>('A' + k)));
    }
    const int reports = static_cast<int>(levels.size());
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        CVaroContour reference;
        reference.SetThreadCount(threads);
        ASSERT_TRUE(reference.Contour(surface, levels, &marks));
        const std::vector<std::string> full = fingerprints(reference);
        // The lines of the first m levels, in the order the full run holds them.
        const auto firstLevels = [&](int m) {
            std::vector<std::string> out;
            std::size_t index = 0;
            for (const CVContour& line : reference.GetContours()) {
                for (int level = 0; level < m; ++level) {
                    if (line.GetValue() == levels[static_cast<std::size_t>(level)]) {
                        out.push_back(full[index]);
                    }
                }
                ++index;
            }
            return out;
        };

        CVaroContour tracer;
        tracer.SetThreadCount(threads);
        // One report before each level; the k-th stops the run before level k - 1.
        for (int k = 1; k <= reports + 1; ++k) {
            SCOPED_TRACE("cancel at report " + std::to_string(k));
            tracer.GetContours().clear();
            CancelAtReport observer(k);
            tracer.SetObserver(&observer);
            tracer.Contour(surface, levels, &marks);
            EXPECT_EQ(observer.reports(), std::min(k, reports));
            EXPECT_EQ(observer.cancelled(), k <= reports);
            const std::vector<std::string> partial = fingerprints(tracer);
            EXPECT_EQ(partial, firstLevels(std::min(k - 1, reports)));
            // The same tracer runs again; the new lines follow the kept ones.
            tracer.SetObserver(nullptr);
            ASSERT_TRUE(tracer.Contour(surface, levels, &marks));
            EXPECT_EQ(fingerprints(tracer, partial.size()), full);
        }
    }
}

// The process-wide cancellation check stops a run inside a level too. The serial run asks it at
// each progress report, at the start of each level and before each interior row of the level's
// start search: 1 + 1 + 43 questions a level on 45 rows. The stopped level's lines are dropped,
// the run keeps exactly the lines of the levels before it, and the same tracer then traces a full
// run after them as a fresh one.
TEST(CancelContour, CancellationCheckInsideALevelKeepsExactlyTheFinishedLevels) {
    NVaro::CVaroSurface surface =
        contour_test::SurfaceFromFunction(60, 45, 0, 0, 20, 20, contour_test::Hills);
    std::vector<double> levels;
    std::vector<std::string> marks;
    for (int k = 0; k < 12; ++k) {
        levels.push_back(85.0 + 6.0 * k);
        marks.push_back(std::string(1, static_cast<char>('A' + k)));
    }
    constexpr int kQuestionsPerLevel = 45;
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        CVaroContour reference;
        reference.SetThreadCount(threads);
        ASSERT_TRUE(reference.Contour(surface, levels, &marks));
        const std::vector<std::string> full = fingerprints(reference);
        // The lines of the first m levels, in the order of the full run.
        std::vector<std::vector<std::string>> prefixes(levels.size() + 1);
        for (std::size_t m = 0; m <= levels.size(); ++m) {
            std::size_t index = 0;
            for (const CVContour& line : reference.GetContours()) {
                for (std::size_t level = 0; level < m; ++level) {
                    if (line.GetValue() == levels[level]) {
                        prefixes[m].push_back(full[index]);
                    }
                }
                ++index;
            }
            // Every level has lines, so that the prefixes tell the levels apart.
            ASSERT_TRUE(m == 0 || prefixes[m].size() > prefixes[m - 1].size()) << "level " << m;
        }

        CVaroContour tracer;
        tracer.SetThreadCount(threads);
        for (const std::int64_t stop : {1, 2, 30, 45, 46, 47, 100, 300, 539, 540, 541}) {
            SCOPED_TRACE("stop from question " + std::to_string(stop));
            tracer.GetContours().clear();
            {
                const varo_test::CancelFromQuestion check(stop);
                tracer.Contour(surface, levels, &marks);
            }
            const std::vector<std::string> partial = fingerprints(tracer);
            std::size_t finished = levels.size() + 1;
            for (std::size_t m = 0; m <= levels.size(); ++m) {
                if (partial == prefixes[m]) {
                    finished = m;
                }
            }
            ASSERT_LE(finished, levels.size()) << "the lines are not those of whole levels";
            // A full run asks 12 * 45 = 540 questions in any order; a stop at one of them leaves a
            // level unfinished.
            EXPECT_EQ(finished == levels.size(), stop > 12 * kQuestionsPerLevel);
            if (threads == 1) {
                EXPECT_EQ(finished, std::min<std::size_t>(
                                        static_cast<std::size_t>((stop - 1) / kQuestionsPerLevel),
                                        levels.size()));
            }
            ASSERT_TRUE(tracer.Contour(surface, levels, &marks));
            EXPECT_EQ(fingerprints(tracer, partial.size()), full);
        }
    }
}

// One level on the calling thread ends at the first question that says stop and tells so.
TEST(CancelContour, OneLevelSaysWhetherTheCheckStoppedIt) {
    NVaro::CVaroSurface surface =
        contour_test::SurfaceFromFunction(60, 45, 0, 0, 20, 20, contour_test::Hills);
    CVaroContour tracer;
    {
        const varo_test::CancelFromQuestion check(1);
        tracer.Contour(surface, 90.0, "");
        EXPECT_TRUE(tracer.LevelWasStopped());
        EXPECT_EQ(tracer.ContourNumber(), 0) << "stopped before its first line";
    }
    tracer.Contour(surface, 90.0, "");
    EXPECT_FALSE(tracer.LevelWasStopped());
    EXPECT_GT(tracer.ContourNumber(), 0);
}

}  // namespace
