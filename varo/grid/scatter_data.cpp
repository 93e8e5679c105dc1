#include "varo/grid/scatter_data.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "varo/base/file.h"

namespace NVaro {
namespace {

// Collected samples of a text before they are adopted.
struct SampleColumns {
    std::vector<double> xs;
    std::vector<double> ys;
    std::vector<double> zs;
};

inline bool isScanfSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Exact reading of a line with sscanf("%lf,%lf,%lf"): the reference the fast path defers to.
bool parseWithScanf(const char* begin, const char* end, double& x, double& y, double& z,
                    std::string& scratch) {
    scratch.assign(begin, end);
    return std::sscanf(scratch.c_str(), "%lf,%lf,%lf", &x, &y, &z) == 3;
}

enum class FastResult { Sample, NotSample, Unsure };

// One "%lf" conversion on the fast path: white space, then an optional '-', then a digit or a
// point. Anything else (a '+', "inf", "nan", hexadecimal, out-of-range values) is Unsure and
// goes to sscanf.
FastResult fastNumber(const char*& p, const char* end, double& value) {
    while (p < end && isScanfSpace(*p)) {
        ++p;
    }
    if (p == end) {
        return FastResult::NotSample;
    }
    const char* start = p;
    const char* digits = *start == '-' ? start + 1 : start;
    if (digits == end || !((*digits >= '0' && *digits <= '9') || *digits == '.')) {
        return FastResult::Unsure;
    }
    const auto [next, error] = std::from_chars(start, end, value, std::chars_format::general);
    if (error != std::errc()) {
        return FastResult::Unsure;
    }
    // "0x..." is hexadecimal for scanf; an 'e' or sign left over may be a malformed exponent
    // that scanf treats differently from from_chars.
    if (next < end) {
        const char c = *next;
        if (c == 'x' || c == 'X' || c == 'e' || c == 'E' || c == '+' || c == '-' || c == '.' ||
            (c >= '0' && c <= '9')) {
            return FastResult::Unsure;
        }
    }
    p = next;
    return FastResult::Sample;
}

// Parses one line with the rules of "%lf,%lf,%lf": three numbers, a comma directly after the
// first and the second, anything after the third ignored.
bool parseSampleLine(const char* begin, const char* end, double& x, double& y, double& z,
                     std::string& scratch) {
    const char* p = begin;
    double* outputs[3] = {&x, &y, &z};
    for (int k = 0; k < 3; ++k) {
        const FastResult r = fastNumber(p, end, *outputs[k]);
        if (r == FastResult::Unsure) {
            return parseWithScanf(begin, end, x, y, z, scratch);
        }
        if (r == FastResult::NotSample) {
            return false;
        }
        if (k < 2) {
            if (p == end || *p != ',') {
                return false;
            }
            ++p;
        }
    }
    return true;
}

// Splits text into lines at LF and parses each. With keepLast, a final line without LF is read
// too (file form); otherwise it is dropped (buffer form). Trailing CRs are dropped either way:
// the conversion ignores what follows the third number.
void parseText(const char* text, std::size_t length, bool keepLast, bool stripCarriageReturns,
               SampleColumns& out, std::string& scratch) {
    const char* p = text;
    const char* const end = text + length;
    while (p < end) {
        const char* newline =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (newline == nullptr && !keepLast) {
            return;
        }
        const char* lineEnd = newline ? newline : end;
        const char* trimmed = lineEnd;
        if (stripCarriageReturns) {
            while (trimmed > p && trimmed[-1] == '\r') {
                --trimmed;
            }
        }
        double x = 0, y = 0, z = 0;
        if (parseSampleLine(p, trimmed, x, y, z, scratch)) {
            out.xs.push_back(x);
            out.ys.push_back(y);
            out.zs.push_back(z);
        }
        p = newline ? newline + 1 : end;
    }
}

}  // namespace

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
    std::unique_ptr<double[]> block(new (std::nothrow) double[3 * size]);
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

int CVaroScatterData::adopt(const double* xs, const double* ys, const double* zs, std::size_t n) {
    if (n < 3 || n > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return capacity_;
    }
    if (Create(static_cast<int>(n)) == 0) {
        return capacity_;
    }
    for (std::size_t k = 0; k < n; ++k) {
        SetNext(xs[k], ys[k], zs[k]);
    }
    return capacity_;
}

int CVaroScatterData::Read(const char* path) {
    CFile file;
    if (!file.Open(path, CFile::modeRead)) {
        return 0;
    }
    // Read in large blocks and carry the unfinished line over to the next block.
    SampleColumns columns;
    std::string scratch;
    std::vector<char> buffer;
    constexpr std::size_t kBlock = 1 << 22;
    std::size_t carried = 0;
    for (;;) {
        buffer.resize(carried + kBlock);
        const std::size_t got = file.Read(buffer.data() + carried, kBlock);
        const std::size_t filled = carried + got;
        if (got == 0) {
            parseText(buffer.data(), filled, true, false, columns, scratch);
            break;
        }
        // Parse up to the last LF of the block; the rest starts the next one. The carried
        // bytes hold no LF, so only the new bytes are searched.
        const void* lastNewline = memrchr(buffer.data() + carried, '\n', got);
        if (lastNewline == nullptr) {
            carried = filled;
            continue;
        }
        const std::size_t lastLine =
            static_cast<std::size_t>(static_cast<const char*>(lastNewline) - buffer.data()) + 1;
        parseText(buffer.data(), lastLine, false, false, columns, scratch);
        carried = filled - lastLine;
        std::memmove(buffer.data(), buffer.data() + lastLine, carried);
    }
    // A read error (a directory, a failing device) leaves the text unknown: as unreadable.
    const bool failed = std::ferror(file.stream()) != 0;
    file.Close();
    if (failed) {
        return 0;
    }
    return adopt(columns.xs.data(), columns.ys.data(), columns.zs.data(), columns.xs.size());
}

int CVaroScatterData::Read(unsigned char* buffer, unsigned long length) {
    if (buffer == nullptr || length == 0) {
        return capacity_;
    }
    SampleColumns columns;
    std::string scratch;
    parseText(reinterpret_cast<const char*>(buffer), length, false, true, columns, scratch);
    return adopt(columns.xs.data(), columns.ys.data(), columns.zs.data(), columns.xs.size());
}

}  // namespace NVaro
