// Fuzz target of the sample text readers, CVaroScatterData::Read from a buffer and from a file.
// Each input is read both ways into a fresh set and into a set that already holds samples, and
// the results are compared with a plain reading of the format: every line through
// sscanf("%lf,%lf,%lf"), the reference that the readers' fast path must agree with bit for bit.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "varo/grid/scatter_data.h"

namespace {

struct Sample {
    double x;
    double y;
    double z;
};

// The format's definition: lines end at LF (the file form also reads a last line without one);
// a line is a sample when sscanf converts three numbers from it, up to its first zero byte.
std::vector<Sample> referenceSamples(const std::uint8_t* data, std::size_t size, bool lastLine) {
    std::vector<Sample> out;
    std::string line;
    std::size_t begin = 0;
    for (std::size_t k = 0; k <= size; ++k) {
        if (k < size && data[k] != '\n') {
            continue;
        }
        if (k == size && (!lastLine || begin == size)) {
            break;
        }
        line.assign(reinterpret_cast<const char*>(data) + begin, k - begin);
        Sample s{};
        if (std::sscanf(line.c_str(), "%lf,%lf,%lf", &s.x, &s.y, &s.z) == 3) {
            out.push_back(s);
        }
        begin = k + 1;
    }
    return out;
}

// The ranges by the appending rule: the first sample sets them, every later bound moves on its
// own when a coordinate lies beyond it.
void expectRanges(const NVaro::CVaroScatterData& set, const std::vector<Sample>& samples) {
    Sample lo = samples.front();
    Sample hi = samples.front();
    for (std::size_t k = 1; k < samples.size(); ++k) {
        const Sample& s = samples[k];
        if (s.x > hi.x)
            hi.x = s.x;
        if (s.x < lo.x)
            lo.x = s.x;
        if (s.y > hi.y)
            hi.y = s.y;
        if (s.y < lo.y)
            lo.y = s.y;
        if (s.z > hi.z)
            hi.z = s.z;
        if (s.z < lo.z)
            lo.z = s.z;
    }
    using varo_fuzz::SameBits;
    FUZZ_CHECK(SameBits(set.xMin(), lo.x) && SameBits(set.xMax(), hi.x));
    FUZZ_CHECK(SameBits(set.yMin(), lo.y) && SameBits(set.yMax(), hi.y));
    FUZZ_CHECK(SameBits(set.zMin(), lo.z) && SameBits(set.zMax(), hi.z));
}

void expectContent(const NVaro::CVaroScatterData& set, const std::vector<Sample>& samples) {
    FUZZ_CHECK(set.Size() == static_cast<long>(samples.size()));
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const long i = static_cast<long>(k);
        FUZZ_CHECK(varo_fuzz::SameBits(set.x(i), samples[k].x));
        FUZZ_CHECK(varo_fuzz::SameBits(set.y(i), samples[k].y));
        FUZZ_CHECK(varo_fuzz::SameBits(set.z(i), samples[k].z));
    }
}

// A set that already holds four samples in a block of five.
void preload(NVaro::CVaroScatterData& set) {
    set.Create(5);
    set.SetNext(1.0, 2.0, 3.0);
    set.SetNext(-4.0, 5.5, 6.0);
    set.SetNext(7.0, -8.0, 9.0);
    set.SetNext(0.5, 0.25, -1.0);
}

const std::vector<Sample> kPreloaded = {
    {1.0, 2.0, 3.0}, {-4.0, 5.5, 6.0}, {7.0, -8.0, 9.0}, {0.5, 0.25, -1.0}};

// Checks one read: with 3 or more samples the set holds exactly them; with fewer it keeps what
// it held and the result is its old capacity.
void expectRead(int result, const NVaro::CVaroScatterData& set, bool wasPreloaded,
                const std::vector<Sample>& expected) {
    if (expected.size() >= 3) {
        FUZZ_CHECK(result == static_cast<int>(expected.size()));
        FUZZ_CHECK(set.Capacity() == result);
        expectContent(set, expected);
        expectRanges(set, expected);
    } else if (wasPreloaded) {
        FUZZ_CHECK(result == 5);
        expectContent(set, kPreloaded);
    } else {
        FUZZ_CHECK(result == 0);
        FUZZ_CHECK(set.Size() == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static varo_fuzz::MemoryFile file("samples.txt");

    const std::vector<Sample> fromBuffer = referenceSamples(data, size, false);
    const std::vector<Sample> fromFile = referenceSamples(data, size, true);

    // The buffer reader takes a non-const pointer; it gets its own copy so that a write into it
    // would be seen by ASan as a change, not hidden by the fuzzer's read-only input.
    std::vector<unsigned char> copy(data, data + size);
    for (const bool preloaded : {false, true}) {
        NVaro::CVaroScatterData set;
        if (preloaded) {
            preload(set);
        }
        const int result = set.Read(copy.data(), static_cast<unsigned long>(copy.size()));
        expectRead(result, set, preloaded, fromBuffer);
        FUZZ_CHECK(std::equal(copy.begin(), copy.end(), data));
    }

    file.Assign(data, size);
    for (const bool preloaded : {false, true}) {
        NVaro::CVaroScatterData set;
        if (preloaded) {
            preload(set);
        }
        const int result = set.Read(file.path());
        expectRead(result, set, preloaded, fromFile);

        // A copy holds the same samples and ranges.
        const NVaro::CVaroScatterData copied(set);
        expectContent(copied, fromFile.size() >= 3 ? fromFile
                              : preloaded          ? kPreloaded
                                                   : std::vector<Sample>{});
        using varo_fuzz::SameBits;
        FUZZ_CHECK(SameBits(copied.xMin(), set.xMin()) && SameBits(copied.xMax(), set.xMax()));
        FUZZ_CHECK(SameBits(copied.yMin(), set.yMin()) && SameBits(copied.yMax(), set.yMax()));
        FUZZ_CHECK(SameBits(copied.zMin(), set.zMin()) && SameBits(copied.zMax(), set.zMax()));
    }
    return 0;
}
