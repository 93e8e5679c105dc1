// Fuzz target of the exported data and border file readers, AfxReadDataFromFile and
// AfxReadBorderFromFile. The input is the file; both readers read it into a generator that
// already holds samples and a border. The result is compared with a plain reading of the format:
// lines at LF (a CR before it belongs to the line end), fields cut at every comma, the first three
// (two) converted as atof does; a line of fewer fields must throw CInvalidArgException and leave
// the generator as it was.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "varo/base/exceptions.h"
#include "varo/mesh/mesh_files.h"

namespace {

using varo_fuzz::SameBits;

// Points of the text with k coordinates each, or nothing when a line has fewer than k fields.
std::optional<std::vector<std::vector<double>>> referenceRead(const std::string& text, int k) {
    std::vector<std::vector<double>> points;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        const bool lineFeed = end != std::string::npos;
        if (!lineFeed) {
            end = text.size();
        }
        std::string line = text.substr(begin, end - begin);
        if (lineFeed && !line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = line.find(',', start);
            fields.push_back(
                line.substr(start, comma == std::string::npos ? comma : comma - start));
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 1;
        }
        if (static_cast<int>(fields.size()) < k) {
            return std::nullopt;
        }
        std::vector<double> point;
        for (int f = 0; f < k; ++f) {
            point.push_back(std::atof(fields[static_cast<std::size_t>(f)].c_str()));
        }
        points.push_back(point);
        begin = end + 1;
    }
    return points;
}

GridLib::MDPoint kSamples[] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
GridLib::DPoint kBorder[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};

void expectSamples(const GridLib::CMeshGenerator& g, const std::vector<std::vector<double>>& p) {
    const auto& samples = g.GetMPoints();
    FUZZ_CHECK(samples.size() == p.size());
    for (std::size_t k = 0; k < p.size(); ++k) {
        FUZZ_CHECK(SameBits(samples[k].x, p[k][0]) && SameBits(samples[k].y, p[k][1]) &&
                   SameBits(samples[k].z, p[k][2]));
    }
}

void expectBorder(const GridLib::CMeshGenerator& g, const std::vector<std::vector<double>>& p) {
    const auto& border = g.GetBorderPoints();
    FUZZ_CHECK(border.size() == p.size());
    for (std::size_t k = 0; k < p.size(); ++k) {
        FUZZ_CHECK(SameBits(border[k].x, p[k][0]) && SameBits(border[k].y, p[k][1]));
    }
}

const std::vector<std::vector<double>> kSampleValues = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
const std::vector<std::vector<double>> kBorderValues = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static varo_fuzz::MemoryFile file("points.txt");
    const std::string text(reinterpret_cast<const char*>(data), size);
    file.Assign(data, size);

    GridLib::CMeshGenerator generator;
    generator.SetMPoints(kSamples, 3);
    generator.SetBorderPoints(kBorder, 4);

    const auto samples = referenceRead(text, 3);
    bool thrown = false;
    try {
        AfxReadDataFromFile(&generator, file.path());
    } catch (const CInvalidArgException&) {
        thrown = true;
    }
    FUZZ_CHECK(thrown == !samples.has_value());
    expectSamples(generator, samples ? *samples : kSampleValues);
    expectBorder(generator, kBorderValues);

    const auto border = referenceRead(text, 2);
    thrown = false;
    try {
        AfxReadBorderFromFile(&generator, file.path());
    } catch (const CInvalidArgException&) {
        thrown = true;
    }
    FUZZ_CHECK(thrown == !border.has_value());
    expectBorder(generator, border ? *border : kBorderValues);
    expectSamples(generator, samples ? *samples : kSampleValues);
    return 0;
}
