// Fuzz target of the fault text readers, CXPand::AddFaultage from a buffer and from a file. The
// faults read are compared with a plain reading of the format, line by line, into a gridder
// without faults and into one that already holds a fault. The faults then go through everything
// that consumes them: the marking of fault nodes on a fixed grid and on a grid over the faults'
// own extent, segment tests, the writer and a second reading of what it wrote, and the cut to a
// border, so that hostile vertices (1e308, tiny or zero-length segments, a million vertices)
// reach every consumer.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "varo/xpand/xpand_base.h"

namespace {

using Fault = std::vector<std::pair<double, double>>;

class Gridder : public CXPand {
  public:
    using CXPand::IsSegCrossWithFaultage;
    bool GenerateGrid(NVaro::CVaroSurface&, NVaro::CVaroScatterData&) override { return false; }
    using CXPand::GenerateGrid;
};

bool isHeader(const std::string& line) {
    if (line.size() < 5) {
        return false;
    }
    std::string word;
    for (std::size_t k = 0; k < 5; ++k) {
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(line[k])));
    }
    return word == "PLINE" || word == "CURVE";
}

// A point line: a digit first, or '-', '.', '+' first in a line of 2 characters or more, and two
// finite numbers read by sscanf("%lf,%lf") up to the first zero byte.
bool isPoint(const std::string& line, double& x, double& y) {
    if (line.empty()) {
        return false;
    }
    const char c = line[0];
    const bool digit = c >= '0' && c <= '9';
    const bool sign = (c == '-' || c == '.' || c == '+') && line.size() >= 2;
    if (!digit && !sign) {
        return false;
    }
    return std::sscanf(line.c_str(), "%lf,%lf", &x, &y) == 2 && std::isfinite(x) &&
           std::isfinite(y);
}

class Reference {
  public:
    void Line(const std::string& line, bool rawEmpty) {
        if (!inFault_) {
            if (isHeader(line)) {
                inFault_ = true;
            }
            return;
        }
        if (rawEmpty) {
            return;
        }
        double x = 0, y = 0;
        if (isPoint(line, x, y)) {
            current_.emplace_back(x, y);
            return;
        }
        if (!line.empty() && line[0] == 'W') {
            return;
        }
        Close();
        if (isHeader(line)) {
            inFault_ = true;
        }
    }
    std::vector<Fault> Finish() {
        Close();
        return std::move(faults_);
    }

  private:
    void Close() {
        if (inFault_ && current_.size() >= 2) {
            faults_.push_back(current_);
        }
        current_.clear();
        inFault_ = false;
    }
    bool inFault_ = false;
    Fault current_;
    std::vector<Fault> faults_;
};

// File form: every line, the last one without LF too; a CR before an LF is part of the line end.
std::vector<Fault> referenceFile(const std::string& text) {
    Reference reader;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t lf = text.find('\n', begin);
        std::string line = text.substr(begin, lf == std::string::npos ? lf : lf - begin);
        if (lf != std::string::npos && !line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        reader.Line(line, line.empty());
        if (lf == std::string::npos) {
            break;
        }
        begin = lf + 1;
    }
    return reader.Finish();
}

// Buffer form: only lines ended by LF, trailing CRs removed; inside a fault a line is empty only
// when it was empty before the removal.
std::vector<Fault> referenceBuffer(const std::string& text) {
    Reference reader;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t lf = text.find('\n', begin);
        if (lf == std::string::npos) {
            break;
        }
        std::string line = text.substr(begin, lf - begin);
        const bool rawEmpty = line.empty();
        while (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        reader.Line(line, rawEmpty);
        begin = lf + 1;
    }
    return reader.Finish();
}

const Fault kPreloaded = {{-1.0, -2.0}, {3.0, 4.0}, {5.0, -6.0}};

void preload(Gridder& gridder) {
    auto* fault = new NVaro::CVFault();
    for (const auto& [x, y] : kPreloaded) {
        fault->AddPoint(x, y);
    }
    FUZZ_CHECK(gridder.AddFault(fault));
}

void expectFaults(const Gridder& gridder, const std::vector<Fault>& expected, bool preloaded) {
    std::vector<Fault> all;
    if (preloaded) {
        all.push_back(kPreloaded);
    }
    all.insert(all.end(), expected.begin(), expected.end());
    const auto& faults = gridder.GetFaults();
    FUZZ_CHECK(faults.size() == all.size());
    for (std::size_t f = 0; f < all.size(); ++f) {
        const NVaro::CVFault* fault = faults[f];
        FUZZ_CHECK(fault != nullptr);
        FUZZ_CHECK(fault->Size() == static_cast<int>(all[f].size()));
        for (int k = 0; k < fault->Size(); ++k) {
            const auto& [x, y] = all[f][static_cast<std::size_t>(k)];
            FUZZ_CHECK(varo_fuzz::SameBits(fault->x(k), x) && varo_fuzz::SameBits(fault->y(k), y));
        }
    }
}

// Marks the faults on a grid of 9 x 7 nodes and checks that no node but an undefined one or its
// original value is left.
void markOn(Gridder& gridder, double x0, double y0, double dx, double dy) {
    NVaro::CVaroSurface surface;
    if (surface.Create(9, 7, x0, y0, dx, dy) != 1) {
        return;
    }
    for (std::size_t k = 0; k < surface.nodeCount(); ++k) {
        surface.data()[k] = 1.0;
    }
    NVaro::CVaroScatterData samples(3);
    samples.SetNext(x0, y0, 1.0);
    samples.SetNext(x0 + 8 * dx, y0, 2.0);
    samples.SetNext(x0, y0 + 6 * dy, 3.0);
    FUZZ_CHECK(gridder.XpandInit(surface, samples));
    for (std::size_t k = 0; k < surface.nodeCount(); ++k) {
        const double v = surface.data()[k];
        FUZZ_CHECK(v == 1.0 || v == NVaro::kUndefinedValue);
    }
    const NBase::CPoint3D a(x0, y0, 0.0);
    const NBase::CPoint3D b(x0 + 8 * dx, y0 + 6 * dy, 0.0);
    (void)gridder.IsSegCrossWithFaultage(a, b);
}

void downTheRoad(Gridder& gridder) {
    static varo_fuzz::MemoryFile written("written.txt");

    markOn(gridder, 0.0, 0.0, 10.0, 10.0);
    // A grid over the faults' own extent.
    double xmin = INFINITY, ymin = INFINITY, xmax = -INFINITY, ymax = -INFINITY;
    for (const NVaro::CVFault* fault : gridder.GetFaults()) {
        for (int k = 0; k < fault->Size(); ++k) {
            xmin = std::fmin(xmin, fault->x(k));
            xmax = std::fmax(xmax, fault->x(k));
            ymin = std::fmin(ymin, fault->y(k));
            ymax = std::fmax(ymax, fault->y(k));
        }
    }
    const double dx = (xmax - xmin) / 8.0;
    const double dy = (ymax - ymin) / 6.0;
    if (std::isfinite(dx) && std::isfinite(dy) && dx > 0.0 && dy > 0.0) {
        markOn(gridder, xmin, ymin, dx, dy);
    }

    // What the writer writes reads back into as many faults with as many vertices.
    gridder.PrintFaultage(written.path());
    Gridder back;
    const int count = back.AddFaultage(written.path());
    FUZZ_CHECK(count == static_cast<int>(gridder.GetFaults().size()));
    for (std::size_t f = 0; f < gridder.GetFaults().size(); ++f) {
        FUZZ_CHECK(back.GetFaults()[f]->Size() == gridder.GetFaults()[f]->Size());
    }

    // Cut to a border across the middle of the fixed grid; pieces are appended.
    NBase::CCurve border;
    border.AddPoint(5.0, 5.0);
    border.AddPoint(75.0, 10.0);
    border.AddPoint(40.0, 55.0);
    const std::size_t before = gridder.GetFaults().size();
    gridder.CutFaultage(border);
    FUZZ_CHECK(gridder.GetFaults().size() >= before);
    for (const NVaro::CVFault* fault : gridder.GetFaults()) {
        for (int k = 0; k < fault->Size(); ++k) {
            FUZZ_CHECK(border.IsInside(fault->x(k), fault->y(k)) != 0);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static varo_fuzz::MemoryFile file("faults.txt");
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<Fault> fromFile = referenceFile(text);
    const std::vector<Fault> fromBuffer = referenceBuffer(text);

    file.Assign(data, size);
    for (const bool preloaded : {false, true}) {
        Gridder gridder;
        if (preloaded) {
            preload(gridder);
        }
        FUZZ_CHECK(gridder.AddFaultage(file.path()) == static_cast<int>(fromFile.size()));
        expectFaults(gridder, fromFile, preloaded);
        if (preloaded) {
            downTheRoad(gridder);
        }
    }

    std::vector<unsigned char> copy(data, data + size);
    Gridder gridder;
    FUZZ_CHECK(gridder.AddFaultage(copy.data(), static_cast<unsigned long>(copy.size())) ==
               static_cast<int>(fromBuffer.size()));
    expectFaults(gridder, fromBuffer, false);
    return 0;
}
