// Speed of the sample text reader: CVaroScatterData::Read on a file of about 100 MB of ordinary
// "x,y,z" lines, against the plain C route over the same file (fgets and sscanf("%lf,%lf,%lf")
// collecting into vectors). Both must read the same samples; the ratio is printed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "varo/grid/scatter_data.h"

namespace {

// The sample file, written once in the temporary directory and removed at exit.
class SampleFile {
  public:
    SampleFile()
        : path_(std::filesystem::temp_directory_path() /
                ("varo_sample_read_bench_" + std::to_string(::getpid()) + ".txt")) {
        std::FILE* out = std::fopen(path_.c_str(), "wb");
        if (out == nullptr) {
            std::perror(path_.c_str());
            std::abort();
        }
        // Deterministic values from a fixed linear congruential sequence: three decimals, a
        // few magnitudes and signs, as survey coordinates and depths look.
        std::uint64_t state = 0x9E3779B97F4A7C15ull;
        // Unsigned wraparound gives the modulus 2^64, and the shift returns the upper 31 bits of
        // the state.
        const auto next = [&state] {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return state >> 33;
        };
        std::string block;
        constexpr std::size_t kTarget = 100u << 20;
        // Whole blocks of 4096 lines are added until the file holds at least 104857600 bytes, so
        // it never ends inside a line.
        while (bytes_ < kTarget) {
            block.clear();
            for (int line = 0; line < 4096; ++line) {
                for (int k = 0; k < 3; ++k) {
                    const std::uint64_t r = next();
                    // x and y get whole parts from 0 to 99999, z from -50000 to 49999. The sign
                    // comes from the whole part alone: -5 with fraction 250 is written -5.250.
                    const long whole = static_cast<long>(r % 100000) - (k == 2 ? 50000 : 0);
                    // Taken from the upper 14 of the 31 bits, a value up to 16383 before the
                    // remainder, so the decimals don't simply repeat the last digits of the whole
                    // part.
                    const unsigned fraction = static_cast<unsigned>((r >> 17) % 1000);
                    char number[32];
                    const int n = std::snprintf(number, sizeof number, "%ld.%03u%s", whole,
                                                fraction, k < 2 ? "," : "\n");
                    block.append(number, static_cast<std::size_t>(n));
                }
            }
            if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) {
                std::perror(path_.c_str());
                std::abort();
            }
            bytes_ += block.size();
        }
        std::fclose(out);
    }
    ~SampleFile() {
        // With an error_code a failed removal doesn't throw, so nothing can leave the destructor.
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    // Points into path_, so it is valid as long as this object; the static in sampleFile lives
    // until exit.
    const char* path() const { return path_.c_str(); }
    std::int64_t bytes() const { return static_cast<std::int64_t>(bytes_); }

  private:
    std::filesystem::path path_;
    std::size_t bytes_ = 0;
};

// The first call writes the file. main makes it through checkAgreement, so no benchmark pays for
// it.
const SampleFile& sampleFile() {
    static const SampleFile file;
    return file;
}

struct Columns {
    std::vector<double> xs, ys, zs;
};

// The plain C route: one line at a time, sscanf on each.
Columns readWithScanf(const char* path) {
    Columns out;
    std::FILE* in = std::fopen(path, "rb");
    if (in == nullptr) {
        std::abort();
    }
    char line[4096];
    while (std::fgets(line, sizeof line, in) != nullptr) {
        double x = 0, y = 0, z = 0;
        // Only lines that give all three numbers count; others are skipped without an error.
        if (std::sscanf(line, "%lf,%lf,%lf", &x, &y, &z) == 3) {
            out.xs.push_back(x);
            out.ys.push_back(y);
            out.zs.push_back(z);
        }
    }
    std::fclose(in);
    return out;
}

// Reads the file once by each route and aborts on the first difference, so the speeds printed
// later are for equal results.
void checkAgreement() {
    const SampleFile& file = sampleFile();
    NVaro::CVaroScatterData data;
    const int n = data.Read(file.path());
    const Columns reference = readWithScanf(file.path());
    // The lower bound catches both routes stopping early at the same place. A line takes at most
    // 31 bytes, so the full file has more than 3.3 million samples.
    if (n != static_cast<int>(reference.xs.size()) || data.Size() != n || n < 1000000) {
        std::fprintf(stderr, "sample counts disagree: %d read, %zu by sscanf\n", n,
                     reference.xs.size());
        std::abort();
    }
    for (long i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // Comparing bit patterns is stricter than ==: it also tells 0.0 from -0.0, and a rounding
        // difference in the last bit is enough to fail.
        if (std::bit_cast<std::uint64_t>(data.x(i)) !=
                std::bit_cast<std::uint64_t>(reference.xs[k]) ||
            std::bit_cast<std::uint64_t>(data.y(i)) !=
                std::bit_cast<std::uint64_t>(reference.ys[k]) ||
            std::bit_cast<std::uint64_t>(data.z(i)) !=
                std::bit_cast<std::uint64_t>(reference.zs[k])) {
            std::fprintf(stderr, "sample %ld disagrees with sscanf\n", i);
            std::abort();
        }
    }
    std::printf("sample file: %s, %.1f MB, %d samples; Read agrees with sscanf\n", file.path(),
                static_cast<double>(file.bytes()) / 1e6, n);
}

void BM_VaroRead(benchmark::State& state) {
    const SampleFile& file = sampleFile();
    for (auto _ : state) {
        // A new object for each pass, so no storage carries over, and building and destroying it
        // are part of the measured time.
        NVaro::CVaroScatterData data;
        benchmark::DoNotOptimize(data.Read(file.path()));
    }
    state.SetBytesProcessed(state.iterations() * file.bytes());
}

void BM_FgetsSscanf(benchmark::State& state) {
    const SampleFile& file = sampleFile();
    for (auto _ : state) {
        // The three vectors grow from empty and are freed within each pass, so the C route's time
        // includes its allocations too.
        Columns columns = readWithScanf(file.path());
        benchmark::DoNotOptimize(columns.xs.data());
    }
    state.SetBytesProcessed(state.iterations() * file.bytes());
}

BENCHMARK(BM_VaroRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FgetsSscanf)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    // Runs before the benchmark flags are parsed, so even a filtered run makes the file and does
    // the full comparison first.
    checkAgreement();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    varo_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the registered functions; a benchmark that a filter left out yields no
    // time, and the summary is skipped.
    const std::optional<double> ours = reporter.Seconds("BM_VaroRead");
    const std::optional<double> theirs = reporter.Seconds("BM_FgetsSscanf");
    if (ours && theirs) {
        const double megabytes = static_cast<double>(sampleFile().bytes()) / 1e6;
        // The ratio is C time over Read time. For 105 MB, 0.21 s against 1.05 s prints 500 MB/s,
        // 100 MB/s and 5.00.
        std::printf("Read: %.0f MB/s, fgets+sscanf: %.0f MB/s, ratio %.2f\n", megabytes / *ours,
                    megabytes / *theirs, *theirs / *ours);
    }
    benchmark::Shutdown();
    return 0;
}
