// Speed of the mesh generator's file functions: AfxReadDataFromFile on about 30 MB of "x,y,z"
// lines against the plain C route over the same file (fgets, then strtod on the fields), which
// must read the same samples (the ratio is printed at the end); and the two writers of a
// 1001 x 801 mesh, AfxWriteSurferAsciiGrid and Export, in bytes per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "varo/mesh/mesh_files.h"
#include "varo/mesh/mesh_generator.h"

namespace {

// Times two readers over one generated text file and two writers over one generated mesh. Both
// inputs are function-local statics, built on first use and fetched before the timed loops, so
// their cost stays out of the measurements and a filtered run builds only what it needs. The
// reader benchmark also compares its samples with the C route's, and a difference aborts the
// program. After the runs, main looks up the two readers' times by benchmark name and prints their
// ratio. Scratch names carry the process id, so runs at the same time don't share files.
std::filesystem::path scratchPath(const char* name) {
    return std::filesystem::temp_directory_path() /
           (std::string("varo_mesh_files_bench_") + std::to_string(::getpid()) + "_" + name);
}

// The data file, written once and removed at exit: deterministic values with three decimals.
class DataFile {
  public:
    DataFile() : path_(scratchPath("data.csv")) {
        std::FILE* out = std::fopen(path_.c_str(), "wb");
        if (out == nullptr) {
            std::perror(path_.c_str());
            std::abort();
        }
        std::uint64_t state = 0x9E3779B97F4A7C15ull;
        // A linear congruential step modulo 2^64, relying on unsigned wraparound. The shift keeps
        // the upper 31 bits, because the low bits of such a sequence repeat with short periods.
        const auto next = [&state] {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return state >> 33;
        };
        std::string block;
        // Grows by whole blocks of 4096 lines until it reaches 31457280 bytes, so the file ends
        // with a complete line and overshoots by less than one block.
        while (bytes_ < (30u << 20)) {
            block.clear();
            for (int line = 0; line < 4096; ++line) {
                // Three separate statements fix which draw goes to which field; calls inside one
                // argument list would have no specified order.
                const std::uint64_t a = next();
                const std::uint64_t b = next();
                const std::uint64_t c = next();
                char text[96];
                // No modulus for the decimals exceeds 1000, so they fit three digits. For example
                // a = 123456789 gives 56789.789, and c = 5001 gives 1001 - 2000 = -999 and 5001 %
                // 991 = 46, written -999.046.
                const int n = std::snprintf(
                    text, sizeof text, "%lu.%03lu,%lu.%03lu,%ld.%03lu\r\n",
                    static_cast<unsigned long>(a % 100000), static_cast<unsigned long>(a % 1000),
                    static_cast<unsigned long>(b % 100000), static_cast<unsigned long>(b % 997),
                    static_cast<long>(c % 4000) - 2000, static_cast<unsigned long>(c % 991));
                block.append(text, static_cast<std::size_t>(n));
            }
            if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) {
                std::perror(path_.c_str());
                std::abort();
            }
            bytes_ += block.size();
        }
        std::fclose(out);
    }
    ~DataFile() {
        // The error_code overload reports a failed removal without throwing, which matters in a
        // destructor.
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    // Returns a new string, so a c_str() taken from the result is valid only within the same full
    // expression, as in the reader call below.
    std::string path() const { return path_.string(); }
    std::size_t bytes() const { return bytes_; }

  private:
    std::filesystem::path path_;
    std::size_t bytes_ = 0;
};

const DataFile& dataFile() {
    static const DataFile file;
    return file;
}

// The C route: one fgets per line, the fields cut at the commas and read with strtod.
std::vector<GridLib::MDPoint> readWithC(const std::string& path) {
    std::vector<GridLib::MDPoint> points;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        return points;
    }
    char line[512];
    while (std::fgets(line, sizeof line, in) != nullptr) {
        // For "12.500,3.250,-7.125" strtod stops at each comma and p then moves past it. The third
        // field has no comma after it, so p stays, and strtod stops at the carriage return that
        // binary mode leaves in the line.
        double v[3] = {0, 0, 0};
        char* p = line;
        for (int k = 0; k < 3; ++k) {
            v[k] = std::strtod(p, nullptr);
            char* comma = std::strchr(p, ',');
            // A line with fewer than three fields ends the program, so the route can't quietly
            // return other samples than the file holds.
            if (comma == nullptr && k < 2) {
                std::abort();
            }
            p = comma != nullptr ? comma + 1 : p;
        }
        points.push_back({v[0], v[1], v[2]});
    }
    std::fclose(in);
    return points;
}

// Exact comparison without a tolerance: both readers must round each decimal text to the same
// double. The sizes are compared first, which keeps the index within b.
void checkSame(const std::vector<GridLib::MDPoint>& a, const std::vector<GridLib::MDPoint>& b) {
    if (a.size() != b.size()) {
        std::fprintf(stderr, "readers disagree: %zu against %zu samples\n", a.size(), b.size());
        std::abort();
    }
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k].x != b[k].x || a[k].y != b[k].y || a[k].z != b[k].z) {
            std::fprintf(stderr, "readers disagree at sample %zu\n", k);
            std::abort();
        }
    }
}

void BM_AfxReadDataFromFile(benchmark::State& state) {
    const DataFile& file = dataFile();
    GridLib::CMeshGenerator generator;
    for (auto _ : state) {
        AfxReadDataFromFile(&generator, file.path().c_str());
        benchmark::DoNotOptimize(generator.GetMPoints().data());
    }
    // Runs after the timed loop, on what the last pass left in the generator. Since one generator
    // takes every pass, samples piling up from pass to pass would show here as a different count.
    checkSame(generator.GetMPoints(), readWithC(file.path()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.bytes()));
}

void BM_CFgetsStrtod(benchmark::State& state) {
    const DataFile& file = dataFile();
    std::vector<GridLib::MDPoint> points;
    for (auto _ : state) {
        // The assignment frees the previous pass's vector, so that release is part of the measured
        // time.
        points = readWithC(file.path());
        benchmark::DoNotOptimize(points.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.bytes()));
}

// A generator with a 1001 x 801 mesh over 0 ... 10000 by 0 ... 8000, gridded once.
GridLib::CMeshGenerator& griddedGenerator() {
    static GridLib::CMeshGenerator generator = [] {
        GridLib::CMeshGenerator g;
        std::vector<GridLib::DPoint> border = {{0, 0}, {10000, 0}, {10000, 8000}, {0, 8000}};
        std::vector<GridLib::MDPoint> samples;
        std::uint64_t s = 12345;
        for (int k = 0; k < 2000; ++k) {
            s = s * 6364136223846793005ull + 1442695040888963407ull;
            // The shift leaves 53 bits and the divisor is 2^53, so the quotient lies in [0, 1) and
            // is exact in a double: 2^52 gives 0.5 and x = 5000.
            const double x = static_cast<double>(s >> 11) / 9007199254740992.0 * 10000.0;
            s = s * 6364136223846793005ull + 1442695040888963407ull;
            const double y = static_cast<double>(s >> 11) / 9007199254740992.0 * 8000.0;
            // The samples lie on a tilted plane, with z between 1760 at (0, 8000) and 2500 at
            // (10000, 0).
            samples.push_back({x, y, 2000.0 + 0.05 * x - 0.03 * y});
        }
        g.SetBorderPoints(border.data(), static_cast<int>(border.size()));
        g.SetMPoints(samples.data(), static_cast<int>(samples.size()));
        // Step 10 over the border gives 10000 / 10 + 1 = 1001 by 8000 / 10 + 1 = 801 nodes.
        // Border, samples and step are all set before Generate uses them.
        g.SetStep(10.0, 10.0);
        g.Generate(1);
        return g;
    }();
    return generator;
}

void BM_AfxWriteSurferAsciiGrid(benchmark::State& state) {
    GridLib::CMeshGenerator& generator = griddedGenerator();
    const std::string path = scratchPath("mesh.grd").string();
    for (auto _ : state) {
        AfxWriteSurferAsciiGrid(&generator, path.c_str());
    }
    // The size is read from the file itself, so this has to come before the removal. One file's
    // size stands for every pass, since each writes the same mesh to the same path.
    state.SetBytesProcessed(static_cast<std::int64_t>(
        state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path))));
    std::filesystem::remove(path);
}

void BM_Export(benchmark::State& state) {
    GridLib::CMeshGenerator& generator = griddedGenerator();
    const std::string path = scratchPath("mesh.txt").string();
    for (auto _ : state) {
        generator.Export(path.c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(
        state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path))));
    std::filesystem::remove(path);
}

BENCHMARK(BM_AfxReadDataFromFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CFgetsStrtod)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AfxWriteSurferAsciiGrid)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    varo_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::optional<double> ours = reporter.Seconds("BM_AfxReadDataFromFile");
    const std::optional<double> theirs = reporter.Seconds("BM_CFgetsStrtod");
    // Either time is absent when a filter left its benchmark out; then no ratio is printed.
    if (ours && theirs) {
        const double megabytes = static_cast<double>(dataFile().bytes()) / 1e6;
        // Times are taken as seconds per pass over the file. The ratio is C time over reader time,
        // so above 1 the reader is faster: 0.05 s against 0.20 s prints 4.00.
        std::printf("AfxReadDataFromFile: %.0f MB/s, fgets+strtod: %.0f MB/s, ratio %.2f\n",
                    megabytes / *ours, megabytes / *theirs, *theirs / *ours);
    }
    benchmark::Shutdown();
    return 0;
}
