// Limits of the surface instead of undefined behaviour: grids whose value array cannot be
// allocated are refused (result 0, surface unchanged), so are DFG files announcing such grids;
// grids of 1 x N, steps of 1e-300 and coordinates near 1e300 go through every grid operation.
//
// The allocation failures run in a child process under a memory limit: the test binary runs
// itself with only the child test selected, VARO_HOSTILE_ALLOCATION_CHILD set and, under
// AddressSanitizer, allocations above 1 GiB made to fail instead of to abort.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/same_bits.h"
#include "support/scratch_folder.h"
#include "varo/grid/scatter_data.h"
#include "varo/grid/surface.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using NVaro::CVaroScatterData;
using NVaro::CVaroSurface;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

constexpr const char* kChildVariable = "VARO_HOSTILE_ALLOCATION_CHILD";
constexpr int kChildDone = 42;

void fill(CVaroSurface& surface) {
    ASSERT_EQ(surface.Create(3, 2, 1, 2, 0.5, 0.25), 1);
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 3; ++i) {
            surface.SetValue(i, j, 10.0 * i + j);
        }
    }
    surface.SetRange(0, 21);
}

void expectUnchanged(const CVaroSurface& surface, const std::string& what) {
    EXPECT_EQ(surface.xnum(), 3) << what;
    EXPECT_EQ(surface.ynum(), 2) << what;
    EXPECT_EQ(surface.xmin(), 1.0) << what;
    EXPECT_EQ(surface.dy(), 0.25) << what;
    EXPECT_EQ(surface.vmax(), 21.0) << what;
    ASSERT_EQ(surface.nodeCount(), 6u) << what;
    EXPECT_EQ(surface.z(2, 1), 21.0) << what;
}

std::string dfgHeader(std::int32_t nx, std::int32_t ny) {
    std::string out;
    const auto add = [&out](const char* label, const void* value, std::size_t size) {
        out += label;
        out.append(static_cast<const char*>(value), size);
    };
    const double zero = 0.0;
    const double one = 1.0;
    add("m=\n", &nx, 4);
    add("n=\n", &ny, 4);
    add("xmin=\n", &zero, 8);
    add("ymin=\n", &zero, 8);
    add("  dx=\n", &one, 8);
    add("  dy=\n", &one, 8);
    add("zmin=\n", &zero, 8);
    add("zmax=\n", &one, 8);
    out += '\x08';
    return out;
}

// Runs in the child only, under the memory limit.
TEST(HostileSurfaceChild, AllocationsThatFailAreRefused) {
    if (std::getenv(kChildVariable) == nullptr) {
        GTEST_SKIP() << "runs inside AllocationsBeyondMemoryAreRefused only";
    }
    if (!kAddressSanitizer) {
        const rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
        ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
    }
    struct Case {
        const char* name;
        int nx, ny;
    };
    // Node totals within the 32-bit limit whose arrays (8 bytes a node) exceed the memory.
    const Case cases[] = {{"2^31 - 1 nodes", INT_MAX, 1},
                          {"46340 x 46340", 46340, 46340},
                          {"1 x 400 million", 1, 400000000},
                          {"20000 x 20000", 20000, 20000}};
    for (const Case& c : cases) {
        CVaroSurface surface;
        fill(surface);
        EXPECT_EQ(surface.Create(c.nx, c.ny, 0, 0, 1, 1), 0) << c.name;
        expectUnchanged(surface, c.name);
        EXPECT_EQ(surface.Create(0.0, 0.0, c.nx - 1.0, c.ny - 1.0, 1.0, 1.0), 0) << c.name;
        expectUnchanged(surface, c.name);
    }

    // A DFG file whose header announces 20000 x 20000 doubles and that really holds them (a
    // sparse file of 3.2 GB): the reader cannot allocate the values and refuses.
    // (In a block: the child ends in _Exit, which runs no destructor.)
    {
        const varo_test::ScratchFolder dir;
        const fs::path path = dir.path("sparse.dfg");
        varo_test::WriteBytes(path, dfgHeader(20000, 20000));
        std::error_code error;
        fs::resize_file(path, 99 + std::uintmax_t{8} * 20000 * 20000, error);
        if (!error) {
            CVaroSurface surface;
            fill(surface);
            EXPECT_EQ(surface.ReadDfg(path.c_str()), 0);
            expectUnchanged(surface, "sparse DFG file");
        }
    }

    // Sample sets: 3 doubles a sample.
    for (const int n : {INT_MAX, 200000000}) {
        CVaroScatterData data(3);
        data.SetNext(1, 2, 3);
        EXPECT_EQ(data.Create(n), 0) << n;
        EXPECT_EQ(data.Capacity(), 3) << n;
        ASSERT_EQ(data.Size(), 1) << n;
        EXPECT_EQ(data.z(0), 3.0) << n;
    }
    // Tells the parent that every check ran (a skipped or crashed child gives another status).
    std::fflush(stdout);
    std::_Exit(::testing::Test::HasFailure() ? 1 : kChildDone);
}

TEST(HostileSurface, AllocationsBeyondMemoryAreRefused) {
    if (std::getenv(kChildVariable) != nullptr) {
        GTEST_SKIP() << "this is the child";
    }
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0) {
            environment.emplace_back(*e);
        }
    }
    environment.push_back(std::string(kChildVariable) + "=1");
    const char* asan = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                          ":allocator_may_return_null=1:max_allocation_size_mb=1024");
    std::vector<char*> envp;
    for (std::string& e : environment) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=HostileSurfaceChild.*";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), kChildDone) << "the child's checks failed (output above)";
}

// Grids that are one node wide or tall, or whose steps or coordinates sit at the ends of the
// double range, go through every grid operation that a caller can apply to them.
TEST(HostileSurface, ThinTinyAndHugeGridsGoThroughEveryOperation) {
    struct Case {
        const char* name;
        int nx, ny;
        double x0, y0, dx, dy;
    };
    const Case cases[] = {
        {"1 x 1000", 1, 1000, 0, 0, 1, 1},
        {"1000 x 1", 1000, 1, 0, 0, 1, 1},
        {"1 x 1", 1, 1, 5, 5, 1, 1},
        {"steps of 1e-300", 6, 5, 0, 0, 1e-300, 1e-300},
        {"subnormal steps", 6, 5, 0, 0, 5e-324, 5e-324},
        {"coordinates near 1e300", 6, 5, 1e300, -1e300, 1e298, 1e298},
        {"steps of 1e300", 6, 5, -1e308, -1e308, 1e300, 1e300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVaroSurface surface;
        ASSERT_EQ(surface.Create(c.nx, c.ny, c.x0, c.y0, c.dx, c.dy), 1);
        for (int j = 0; j < c.ny; ++j) {
            for (int i = 0; i < c.nx; ++i) {
                surface.SetValue(i, j, (i * 7 + j * 3) % 11 == 0 ? NVaro::kUndefinedValue : i - j);
            }
        }
        const std::vector<double> before(surface.data(), surface.data() + surface.nodeCount());
        double zmin = 0, zmax = 0;
        surface.GetZRange(zmin, zmax);
        EXPECT_LE(zmin, zmax);

        const varo_test::ScratchFolder dir;
        const std::string dfg = dir.path("grid.dfg");
        ASSERT_EQ(surface.WriteDfg(dfg.c_str()), 1);
        CVaroSurface back;
        ASSERT_EQ(back.ReadDfg(dfg.c_str()), 1);
        ASSERT_EQ(back.nodeCount(), surface.nodeCount());
        for (std::size_t k = 0; k < before.size(); ++k) {
            EXPECT_EQ(back.data()[k], before[k]);
        }
        const std::string grd = dir.path("grid.grd");
        surface.WriteGrd(grd.c_str());
        EXPECT_GT(fs::file_size(grd), 5u);
        surface.WriteGrid3DMesh(grd.c_str());
        EXPECT_GT(fs::file_size(grd), 5u);

        // Smoothing leaves grids without interior nodes alone and never moves undefined nodes.
        CVaroSurface smoothed(surface);
        EXPECT_EQ(smoothed.Smooth5(3), 3);
        EXPECT_EQ(smoothed.Smooth9(3), 3);
        for (std::size_t k = 0; k < before.size(); ++k) {
            if (before[k] == NVaro::kUndefinedValue || c.nx < 3 || c.ny < 3) {
                EXPECT_EQ(smoothed.data()[k], before[k]);
            } else {
                EXPECT_TRUE(std::isfinite(smoothed.data()[k]));
            }
        }

        // A border around the whole grid keeps every node; a border beside it takes every one.
        NBase::CCurve around;
        const double xw = surface.xmax() - surface.xmin(), yw = surface.ymax() - surface.ymin();
        around.AddPoint(surface.xmin() - xw - 1, surface.ymin() - yw - 1);
        around.AddPoint(surface.xmax() + xw + 1, surface.ymin() - yw - 1);
        around.AddPoint(surface.xmax() + xw + 1, surface.ymax() + yw + 1);
        around.AddPoint(surface.xmin() - xw - 1, surface.ymax() + yw + 1);
        CVaroSurface cut(surface);
        EXPECT_EQ(cut.CutOff(around), 1);
        for (std::size_t k = 0; k < before.size(); ++k) {
            EXPECT_EQ(cut.data()[k], before[k]);
        }
    }
}

// Non-finite node values reach the writers as they are: the DFG file keeps their bits, the
// text writers print them as printf does ("nan", "inf", "-inf"), and nothing else changes.
TEST(HostileSurface, WritersWriteNonFiniteValuesAsTheyAre) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    CVaroSurface surface;
    ASSERT_EQ(surface.Create(3, 2, 0, 0, 1, 1), 1);
    const double values[] = {nan, inf, -inf, 1.5, NVaro::kUndefinedValue, -1e308};
    std::copy(std::begin(values), std::end(values), surface.data());
    const varo_test::ScratchFolder dir;
    const std::string dfg = dir.path("grid.dfg");
    ASSERT_EQ(surface.WriteDfg(dfg.c_str()), 1);
    CVaroSurface back;
    ASSERT_EQ(back.ReadDfg(dfg.c_str()), 1);
    EXPECT_TRUE(varo_test::SameBits(varo_test::ValuesOf(back), values, 3));
    const std::string grd = dir.path("grid.grd");
    surface.WriteGrd(grd.c_str());
    const std::string surfer = varo_test::ReadBytes(grd);
    EXPECT_NE(surfer.find("nan "), std::string::npos) << surfer;
    EXPECT_NE(surfer.find("inf "), std::string::npos) << surfer;
    EXPECT_NE(surfer.find("-inf "), std::string::npos) << surfer;
    EXPECT_NE(surfer.find("-999999.000000 "), std::string::npos) << surfer;
    surface.WriteGrid3DMesh(grd.c_str());
    const std::string mesh = varo_test::ReadBytes(grd);
    EXPECT_NE(mesh.find("0.000000,0.000000,nan"), std::string::npos) << mesh;
    EXPECT_NE(mesh.find("1.000000,1.000000,1000000000000000000000000000000"), std::string::npos)
        << mesh;
}

}  // namespace
