// The exported file functions of the mesh generator: the Surfer ASCII grid writer and the data
// and border file readers.
#include "varo/mesh/mesh_files.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "varo/base/detail/crlf_text_writer.h"
#include "varo/base/detail/printf_numbers.h"
#include "varo/base/detail/text_blocks.h"
#include "varo/base/exceptions.h"
#include "varo/base/file.h"

void AfxWriteSurferAsciiGrid(GridLib::CMeshGenerator* generator, CString path) {
    if (generator == nullptr) {
        return;
    }
    CStdioFile file;
    if (!file.Open(path.GetString(), CFile::modeCreate | CFile::modeWrite | CFile::typeText)) {
        return;
    }
    int nx = 0;
    int ny = 0;
    generator->GetGridCount(nx, ny);
    double zmax = 0.0;
    double zmin = 0.0;
    generator->GetMeshMValue(zmax, zmin);
    const std::vector<GridLib::MDPoint>& mesh = generator->GetMeshValues();
    const long long total = static_cast<long long>(nx) * static_cast<long long>(ny);
    const bool holdsMesh = nx > 0 && ny > 0 && static_cast<long long>(mesh.size()) >= total;
    int error = 0;
    {
        NBase::detail::CrlfTextWriter out(file);
        out.Text("DSAA\n");
        if (!holdsMesh) {
            out.Text("0 0\n0.000000 0.000000\n0.000000 0.000000\n0.000000 0.000000\n");
        } else {
            const GridLib::MDPoint& first = mesh.front();
            const GridLib::MDPoint& last = mesh[static_cast<std::size_t>(total - 1)];
            out.Text(std::to_string(nx) + " " + std::to_string(ny) + "\n");
            for (const auto& [low, high] :
                 {std::pair{first.x, last.x}, std::pair{first.y, last.y}, std::pair{zmin, zmax}}) {
                out.Fixed(low, 6);
                out.Text(" ");
                out.Fixed(high, 6);
                out.EndLine();
            }
        }
        error = out.Flush() ? 0 : out.Error();
    }
    if (holdsMesh && error == 0) {
        // Output position p holds the node of column p % nx and row p / nx; its line ends
        // depend on p alone, so runs of positions are formatted apart.
        const bool exponent = std::fabs(zmin) > 1e10;
        constexpr std::size_t kRoom = NBase::detail::kMaxFixedChars + 5;
        constexpr long long kPositionsPerBlock = 1 << 16;
        const long long blocks = (total + kPositionsPerBlock - 1) / kPositionsPerBlock;
        NBase::detail::WriteProgress progress("Write Grid...", total * 14);
        error = NBase::detail::WriteTextBlocks(
            blocks, 0, kPositionsPerBlock * 16,
            [&](std::int64_t block, NBase::detail::TextBlock& out) {
                const long long from = block * kPositionsPerBlock;
                const long long to = std::min(total, from + kPositionsPerBlock);
                for (long long p = from; p < to; ++p) {
                    const long long j = p / nx;
                    const long long i = p % nx;
                    char* at = out.Room(kRoom);
                    if ((p % ny) % 10 == 0) {
                        *at++ = '\r';
                        *at++ = '\n';
                    }
                    const double z = mesh[static_cast<std::size_t>(i * ny + j)].z;
                    char* const limit = at + NBase::detail::kMaxFixedChars;
                    at = exponent ? NBase::detail::FormatExponent(at, limit, z, 6, true)
                                  : NBase::detail::FormatFixed(at, limit, z, 6);
                    *at++ = ' ';
                    if (i == 0) {
                        *at++ = '\r';
                        *at++ = '\n';
                    }
                    out.Advance(at);
                }
            },
            [&file](std::string_view bytes) { return NBase::detail::WriteBytes(file, bytes); },
            &progress);
    }
    NBase::detail::CloseWritten(file, error);
}

namespace {

// Cuts a line at its commas, left to right; the rest after the last comma is the last field,
// an empty rest included. Stores where each of the first `wanted` fields starts and returns how
// many fields there are, counting no further than `wanted`.
int cutFields(std::string_view line, int wanted, std::size_t* starts) {
    int count = 0;
    std::size_t start = 0;
    while (count < wanted) {
        starts[count++] = start;
        const std::size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    return count;
}

// atof's conversion of the field starting at `text` (leading blanks, the longest leading decimal
// number, 0 when there is none), through strtod, which is defined for values out of range where
// atof is not. No number reaches past the comma that ends its field, so the conversion can run
// on the line in place.
double toNumber(const char* text) {
    return std::strtod(text, nullptr);
}

// Reads the lines of `path` into points made by `make` from the first `k` fields. False when
// the file cannot be opened or read; throws CInvalidArgException at a line with fewer than k
// fields.
constexpr int kMaxFields = 3;

template <class Point, class Make>
bool readPoints(const CString& path, int k, const char* what, Make make,
                std::vector<Point>& points) {
    CStdioFile file;
    if (!file.Open(path.GetString(), CFile::modeRead | CFile::typeText)) {
        return false;
    }
    std::size_t starts[kMaxFields] = {0, 0, 0};
    double numbers[kMaxFields] = {0.0, 0.0, 0.0};
    CString line;
    long lineNumber = 0;
    while (file.ReadString(line)) {
        ++lineNumber;
        const int count = cutFields(line.str(), k, starts);
        if (count < k) {
            throw CInvalidArgException(std::string(path.GetString()) + ": line " +
                                       std::to_string(lineNumber) + ": expected " + what +
                                       " as at least " + std::to_string(k) +
                                       " comma-separated fields, found " + std::to_string(count));
        }
        for (int f = 0; f < k; ++f) {
            numbers[f] = toNumber(line.GetString() + starts[f]);
        }
        points.push_back(make(numbers));
    }
    // A stream that fails while reading (a folder, an I/O error) is treated as unopenable rather
    // than as a short file: the generator must not lose its points to it.
    const bool readFailed = std::ferror(file.stream()) != 0;
    file.Close();
    return !readFailed;
}

}  // namespace

void AfxReadDataFromFile(GridLib::CMeshGenerator* generator, CString path) {
    if (generator == nullptr) {
        return;
    }
    std::vector<GridLib::MDPoint> points;
    const auto make = [](const double* v) { return GridLib::MDPoint{v[0], v[1], v[2]}; };
    if (readPoints(path, 3, "x, y and z", make, points)) {
        generator->SetMPoints(points.data(), static_cast<int>(points.size()));
    }
}

void AfxReadBorderFromFile(GridLib::CMeshGenerator* generator, CString path) {
    if (generator == nullptr) {
        return;
    }
    std::vector<GridLib::DPoint> points;
    const auto make = [](const double* v) { return GridLib::DPoint{v[0], v[1]}; };
    if (readPoints(path, 2, "x and y", make, points)) {
        generator->SetBorderPoints(points.data(), static_cast<int>(points.size()));
    }
}
