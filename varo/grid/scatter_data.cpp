#include "varo/grid/scatter_data.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "varo/base/file.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace NVaro {
namespace {

// Arrays of doubles that are written once, front to back, right after they are allocated. Large
// ones are aligned to 2 MiB and, on Linux, offered transparent huge pages: the first writes then
// fault once per 2 MiB instead of once per 4 KiB, which is most of the cost of reading a large
// sample file into fresh memory.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

double* allocateDoubles(std::size_t count) noexcept {
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(double) - kHugePage) {
        return nullptr;
    }
    const std::size_t bytes = count * sizeof(double);
    if (bytes < 2 * kHugePage) {
        return static_cast<double*>(std::malloc(bytes == 0 ? sizeof(double) : bytes));
    }
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* memory = std::aligned_alloc(kHugePage, rounded);
#ifdef MADV_HUGEPAGE
    if (memory != nullptr) {
        ::madvise(memory, rounded, MADV_HUGEPAGE);  // advice only: failure changes nothing
    }
#endif
    return static_cast<double*>(memory);
}

struct DoublesRelease {
    void operator()(double* p) const noexcept { std::free(p); }
};
using DoublesPointer = std::unique_ptr<double[], DoublesRelease>;

// Samples of a text, collected before the set is sized for them: chunks of interleaved x, y, z
// triples, growing in size, so that growing never copies what is already there.
class SampleCollector {
  public:
    // False when memory ran out; the sample is then lost and the collection is incomplete.
    bool add(double x, double y, double z) {
        if (used_ == chunkSamples_) {
            if (!grow()) {
                return false;
            }
        }
        double* slot = cursor_ + 3 * used_;
        slot[0] = x;
        slot[1] = y;
        slot[2] = z;
        ++used_;
        ++count_;
        return true;
    }
    std::size_t size() const { return count_; }
    bool failed() const { return failed_; }

    // Calls f(span of triples) for each chunk, in order.
    template <class F>
    void forEachChunk(F&& f) const {
        std::size_t left = count_;
        for (std::size_t k = 0; k < chunks_.size() && left > 0; ++k) {
            const std::size_t n = std::min(left, chunkSizes_[k]);
            f(std::span<const double>(chunks_[k].get(), 3 * n));
            left -= n;
        }
    }

  private:
    static constexpr std::size_t kFirstChunkSamples = std::size_t{1} << 12;
    static constexpr std::size_t kLargestChunkSamples = std::size_t{1} << 18;

    bool grow() {
        const std::size_t samples = chunks_.empty()
                                        ? kFirstChunkSamples
                                        : std::min(2 * chunkSamples_, kLargestChunkSamples);
        DoublesPointer chunk(allocateDoubles(3 * samples));
        if (!chunk) {
            failed_ = true;
            return false;
        }
        cursor_ = chunk.get();
        chunks_.push_back(std::move(chunk));
        chunkSizes_.push_back(samples);
        chunkSamples_ = samples;
        used_ = 0;
        return true;
    }

    std::vector<DoublesPointer> chunks_;
    std::vector<std::size_t> chunkSizes_;
    double* cursor_ = nullptr;
    std::size_t chunkSamples_ = 0;
    std::size_t used_ = 0;
    std::size_t count_ = 0;
    bool failed_ = false;
};

// White space that "%lf" skips, less the line feed, which ends the line here.
inline bool isBlankInLine(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

inline bool isDigit(char c) {
    return static_cast<unsigned char>(c - '0') < 10;
}

// A character that may continue a number in a way only scanf decides: hexadecimal "0x", an
// exponent, a sign or a second point.
inline bool continuesNumber(char c) {
    return c == 'x' || c == 'X' || c == 'e' || c == 'E' || c == '+' || c == '-' || c == '.' ||
           isDigit(c);
}

// Exact powers of ten: every one up to 10^22 is a double without rounding.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Exact reading of a line with sscanf("%lf,%lf,%lf"): the reference the fast path defers to.
bool parseWithScanf(const char* begin, const char* end, double* xyz, std::string& scratch) {
    scratch.assign(begin, end);
    return std::sscanf(scratch.c_str(), "%lf,%lf,%lf", &xyz[0], &xyz[1], &xyz[2]) == 3;
}

enum class FastResult { Sample, NotSample, Unsure };

// One "%lf" conversion on the fast path, from p in a line that ends at a line feed before end:
// blanks, then an optional '-', then a digit or a point. What else could still convert (a '+',
// "inf", "nan", hexadecimal, out-of-range values) is Unsure and goes to sscanf; what could not
// (a letter, a line end) is no sample. p never passes the line feed,
// which also stops every scan of the line without a bounds test.
//
// Plain decimals of at most 19 digits whose digits form an integer m <= 2^53 are converted as
// m / 10^k with k <= 22 (Clinger's fast path): m and 10^k are exact doubles, so the one
// division rounds correctly and gives the double that strtod gives. Everything else that is
// still an ordinary number goes through std::from_chars, which also rounds correctly.
inline FastResult fastNumber(const char*& p, const char* end, double& value) {
    while (isBlankInLine(*p)) {
        ++p;
    }
    const char* const start = p;
    const bool negative = *start == '-';
    const char* q = start + (negative ? 1 : 0);
    if (!(isDigit(*q) || *q == '.')) {
        // Besides a digit or a point, only a sign, "inf" or "nan" can begin a conversion.
        const char c = *q;
        const bool mayConvert =
            c == '+' || c == '-' || c == 'i' || c == 'I' || c == 'n' || c == 'N';
        return mayConvert ? FastResult::Unsure : FastResult::NotSample;
    }
    std::uint64_t mantissa = 0;  // wraps harmlessly beyond 19 digits: then another route
    int digitCount = 0;
    while (isDigit(*q)) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(*q - '0');
        ++digitCount;
        ++q;
    }
    int fractionDigits = 0;
    if (*q == '.') {
        ++q;
        while (isDigit(*q)) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(*q - '0');
            ++fractionDigits;
            ++q;
        }
        digitCount += fractionDigits;
    }
    if (digitCount > 0 && digitCount <= 19 && fractionDigits <= 22 &&
        mantissa <= (std::uint64_t{1} << 53) && !continuesNumber(*q)) {
        const double magnitude =
            static_cast<double>(static_cast<std::int64_t>(mantissa)) / kPowersOfTen[fractionDigits];
        // The sign without a branch: signs of successive numbers are unpredictable.
        value = std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitude) |
                                      (static_cast<std::uint64_t>(negative) << 63));
        p = q;
        return FastResult::Sample;
    }
    const auto [next, error] = std::from_chars(start, end, value, std::chars_format::general);
    if (error != std::errc() || continuesNumber(*next)) {
        return FastResult::Unsure;
    }
    p = next;
    return FastResult::Sample;
}

// The comma that "%lf,%lf,%lf" needs directly after the first and the second number.
inline FastResult comma(const char*& p) {
    if (*p == ',') {
        ++p;
        return FastResult::Sample;
    }
    return FastResult::NotSample;
}

// Reads lines of text with the rules of "%lf,%lf,%lf": three numbers, a comma directly after
// the first and the second, anything after the third ignored. The text is whole lines: empty,
// or ending with a line feed.
//
// The memory form's stripping of carriage returns at the end of a line needs no work of its
// own: a conversion skips them as white space and then meets the end of the line, and after
// the third number they are ignored, so a line reads the same with or without them.
void parseLines(const char* text, std::size_t length, SampleCollector& out, std::string& scratch) {
    const char* p = text;
    const char* const end = text + length;
    double xyz[3];
    while (p < end) {
        const char* q = p;
        FastResult r = fastNumber(q, end, xyz[0]);
        if (r == FastResult::Sample) {
            r = comma(q);
        }
        if (r == FastResult::Sample) {
            r = fastNumber(q, end, xyz[1]);
        }
        if (r == FastResult::Sample) {
            r = comma(q);
        }
        if (r == FastResult::Sample) {
            r = fastNumber(q, end, xyz[2]);
        }
        // q has not passed the line feed that ends this line.
        const char* const newline =
            static_cast<const char*>(std::memchr(q, '\n', static_cast<std::size_t>(end - q)));
        if (r == FastResult::Unsure) {
            r = parseWithScanf(p, newline, xyz, scratch) ? FastResult::Sample
                                                         : FastResult::NotSample;
        }
        if (r == FastResult::Sample && !out.add(xyz[0], xyz[1], xyz[2])) {
            return;
        }
        p = newline + 1;
    }
}

// Steps 4 and 5 of both readers: with at least 3 samples the set is created for them and they
// are appended in text order; the result is the capacity.
// Memory that ran out while collecting makes the text unreadable: 0, the set unchanged.
int adopt(CVaroScatterData& data, const SampleCollector& samples) {
    if (samples.failed()) {
        return 0;
    }
    const std::size_t n = samples.size();
    if (n >= 3 && n <= static_cast<std::size_t>(std::numeric_limits<int>::max()) &&
        data.Create(static_cast<int>(n)) != 0) {
        samples.forEachChunk([&data](std::span<const double> xyz) { data.AppendInterleaved(xyz); });
    }
    return data.Capacity();
}

}  // namespace

void CVaroScatterData::BlockRelease::operator()(double* p) const noexcept {
    std::free(p);
}

CVaroScatterData& CVaroScatterData::operator=(const CVaroScatterData& other) {
    if (this == &other) {
        return *this;
    }
    Clear();
    if (other.count_ > 0 && Create(other.count_) > 0) {
        std::copy(other.xs_, other.xs_ + other.count_, xs_);
        std::copy(other.ys_, other.ys_ + other.count_, ys_);
        std::copy(other.zs_, other.zs_ + other.count_, zs_);
        count_ = other.count_;
    }
    xMax_ = other.xMax_;
    xMin_ = other.xMin_;
    yMax_ = other.yMax_;
    yMin_ = other.yMin_;
    zMax_ = other.zMax_;
    zMin_ = other.zMin_;
    return *this;
}

int CVaroScatterData::Create(int n) {
    if (n <= 0) {
        return 0;
    }
    const std::size_t size = static_cast<std::size_t>(n);
    std::unique_ptr<double[], BlockRelease> block(allocateDoubles(3 * size));
    if (!block) {
        return 0;
    }
    block_ = std::move(block);
    xs_ = block_.get();
    ys_ = xs_ + size;
    zs_ = ys_ + size;
    capacity_ = n;
    count_ = 0;
    return n;
}

void CVaroScatterData::Clear() {
    block_.reset();
    xs_ = ys_ = zs_ = nullptr;
    count_ = 0;
    capacity_ = 0;
}

void CVaroScatterData::SetNext(double px, double py, double pz) {
    if (count_ >= capacity_) {
        return;
    }
    xs_[count_] = px;
    ys_[count_] = py;
    zs_[count_] = pz;
    if (count_ == 0) {
        xMin_ = xMax_ = px;
        yMin_ = yMax_ = py;
        zMin_ = zMax_ = pz;
    } else {
        if (px > xMax_) {
            xMax_ = px;
        }
        if (px < xMin_) {
            xMin_ = px;
        }
        if (py > yMax_) {
            yMax_ = py;
        }
        if (py < yMin_) {
            yMin_ = py;
        }
        if (pz > zMax_) {
            zMax_ = pz;
        }
        if (pz < zMin_) {
            zMin_ = pz;
        }
    }
    ++count_;
}

void CVaroScatterData::AppendInterleaved(std::span<const double> xyz) {
    const std::size_t room = static_cast<std::size_t>(capacity_ - count_);
    const std::size_t n = std::min(xyz.size() / 3, room);
    const double* p = xyz.data();
    std::size_t k = 0;
    if (n > 0 && count_ == 0) {
        xMin_ = xMax_ = p[0];
        yMin_ = yMax_ = p[1];
        zMin_ = zMax_ = p[2];
    }
    // The same comparisons as SetNext, one sample after the other.
    double* const xs = xs_ + count_;
    double* const ys = ys_ + count_;
    double* const zs = zs_ + count_;
    for (; k < n; ++k, p += 3) {
        const double px = p[0];
        const double py = p[1];
        const double pz = p[2];
        xs[k] = px;
        ys[k] = py;
        zs[k] = pz;
        xMax_ = px > xMax_ ? px : xMax_;
        xMin_ = px < xMin_ ? px : xMin_;
        yMax_ = py > yMax_ ? py : yMax_;
        yMin_ = py < yMin_ ? py : yMin_;
        zMax_ = pz > zMax_ ? pz : zMax_;
        zMin_ = pz < zMin_ ? pz : zMin_;
    }
    count_ += static_cast<int>(n);
}

int CVaroScatterData::Read(const char* path) {
    CFile file;
    if (!file.Open(path, CFile::modeRead)) {
        return 0;
    }
    // Read in large blocks; each block's whole lines are parsed and the unfinished last line is
    // carried over to the next block.
    SampleCollector samples;
    std::string scratch;
    std::vector<char> buffer;
    constexpr std::size_t kBlock = 1 << 22;
    // A file known to be short is read in blocks of its own length (plus the byte for the final
    // read, at least 64 KiB), not in a fresh 4 MiB block for a few lines.
    constexpr std::size_t kSmallBlock = 1 << 16;
    const std::int64_t length = file.GetLength();
    const std::size_t block = length >= 0 && static_cast<std::uint64_t>(length) < kBlock
                                  ? std::max(kSmallBlock, static_cast<std::size_t>(length) + 1)
                                  : kBlock;
    std::size_t carried = 0;
    for (;;) {
        buffer.resize(carried + block);
        const std::size_t got = file.Read(buffer.data() + carried, block);
        const std::size_t filled = carried + got;
        if (got == 0) {
            // The last line may lack its line feed: give it one.
            if (filled > 0) {
                buffer[filled] = '\n';
                parseLines(buffer.data(), filled + 1, samples, scratch);
            }
            break;
        }
        // The carried bytes hold no line feed, so only the new bytes are searched.
        const void* lastNewline = memrchr(buffer.data() + carried, '\n', got);
        if (lastNewline == nullptr) {
            carried = filled;
            continue;
        }
        const std::size_t lastLine =
            static_cast<std::size_t>(static_cast<const char*>(lastNewline) - buffer.data()) + 1;
        parseLines(buffer.data(), lastLine, samples, scratch);
        carried = filled - lastLine;
        std::memmove(buffer.data(), buffer.data() + lastLine, carried);
    }
    // A read error (a directory, a failing device) leaves the text unknown: as unreadable.
    const bool failed = std::ferror(file.stream()) != 0;
    file.Close();
    if (failed) {
        return 0;
    }
    return adopt(*this, samples);
}

int CVaroScatterData::Read(unsigned char* buffer, unsigned long length) {
    if (buffer == nullptr || length == 0) {
        return capacity_;
    }
    // Bytes after the last line feed are not read.
    const void* lastNewline = memrchr(buffer, '\n', length);
    SampleCollector samples;
    if (lastNewline != nullptr) {
        std::string scratch;
        const auto* text = reinterpret_cast<const char*>(buffer);
        parseLines(text, static_cast<std::size_t>(static_cast<const char*>(lastNewline) - text) + 1,
                   samples, scratch);
    }
    return adopt(*this, samples);
}

}  // namespace NVaro
