// GridLib::CMeshGenerator::Generate and CreateContour: the gridding road (samples, border,
// surface, faults, octant-search gridding, smoothing) and the contour road on top of it. The
// objects of a run live only for the call.
#include <algorithm>
#include <iterator>
#include <list>
#include <memory>
#include <vector>

#include "varo/base/cancellation.h"
#include "varo/base/curve.h"
#include "varo/grid/detail/outside_nodes.h"
#include "varo/grid/scatter_data.h"
#include "varo/grid/surface.h"
#include "varo/mesh/mesh_generator.h"
#include "varo/xpand/fault.h"
#include "varo/xpand/xpand.h"

namespace GridLib {

namespace {

void fillSamples(const std::vector<MDPoint>& points, NVaro::CVaroScatterData& data) {
    data.Create(static_cast<int>(points.size()));
    for (const MDPoint& p : points) {
        data.SetNext(p.x, p.y, p.z);
    }
}

void fillBorder(const std::vector<DPoint>& points, NBase::CCurve& border) {
    border.Create(static_cast<int>(points.size()));
    for (std::size_t k = 0; k < points.size(); ++k) {
        border.x(static_cast<int>(k)) = points[k].x;
        border.y(static_cast<int>(k)) = points[k].y;
    }
}

// The surface over the border's bounding box, only for a border of at least 3 points whose
// extents in x and y are both non-zero (exact comparison); otherwise it stays empty.
void makeSurface(NBase::CCurve& border, double dx, double dy, NVaro::CVaroSurface& surface) {
    if (border.Count() < 3) {
        return;
    }
    double xmin = 0.0;
    double ymin = 0.0;
    double xmax = 0.0;
    double ymax = 0.0;
    border.GetRange(xmin, ymin, xmax, ymax);
    if (xmax == xmin || ymax == ymin) {
        return;
    }
    surface.Create(border, dx, dy);
}

// The fault file when a name is set (its read result is not looked at; the reader gives the
// faults their ranges), otherwise one fault per stored line followed by the range rectangles the
// crossing test relies on.
void addFaults(NVaro::CVaroXpand& gridder, const CString& faultFile,
               const std::vector<std::vector<DPoint>>& lines) {
    if (!faultFile.IsEmpty()) {
        gridder.AddFaultage(faultFile.GetString());
        return;
    }
    for (const std::vector<DPoint>& line : lines) {
        auto fault = std::make_unique<NVaro::CVFault>();
        for (const DPoint& p : line) {
            fault->AddPoint(p.x, p.y);
        }
        if (gridder.AddFault(fault.get())) {
            fault.release();  // the gridder owns it now
        }
    }
    gridder.GetFaultRange();
}

// Nodes outside a border of at least 3 points become undefined (kUndefinedZ).
void markOutside(NBase::CCurve& border, NVaro::CVaroSurface& surface) {
    static_assert(CMeshGenerator::kUndefinedZ == NVaro::kUndefinedValue);
    if (border.Count() < 3) {
        return;
    }
    if (NProgress::CancellationRequested()) {
        return;
    }
    NVaro::detail::MarkOutsideNodes(border, surface, NVaro::detail::OutsideNodes::kEvery, 0);
}

}  // namespace

bool CMeshGenerator::StoreMesh(NVaro::CVaroSurface& surface) {
    const int nx = surface.xnum();
    const int ny = surface.ynum();
    double zmin = m_zmin;
    double zmax = m_zmax;
    surface.GetZRange(zmin, zmax);
    m_meshValues.clear();
    if (surface.data() != nullptr && nx > 0 && ny > 0) {
        m_meshValues.reserve(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
        for (int i = 0; i < nx; ++i) {
            // A stop leaves counts and range as they were, with no mesh values.
            if (NProgress::CancellationRequested()) {
                m_meshValues.clear();
                return false;
            }
            const double x = surface.x(i);
            for (int j = 0; j < ny; ++j) {
                m_meshValues.push_back(MDPoint{x, surface.y(j), surface.z(i, j)});
            }
        }
    }
    m_nodeCountX = nx;
    m_nodeCountY = ny;
    m_zmin = zmin;
    m_zmax = zmax;
    return true;
}

void CMeshGenerator::Generate(int divisor) {
    NVaro::CVaroScatterData data;
    fillSamples(m_samplePoints, data);
    NBase::CCurve border;
    fillBorder(m_borderPoints, border);
    NVaro::CVaroSurface surface;
    makeSurface(border, m_stepX, m_stepY, surface);

    NVaro::CVaroXpand gridder;
    addFaults(gridder, m_faultFile, m_faultLines);
    // A cancelled or failed run goes on with whatever values the surface holds, unless the
    // process-wide check cancelled it.
    gridder.GenerateGrid(surface, data, std::max(divisor, 1));
    if (NProgress::CancellationRequested()) {
        return;
    }

    surface.Smooth5(10);
    markOutside(border, surface);
    if (NProgress::CancellationRequested()) {
        return;
    }
    StoreMesh(surface);
}

void CMeshGenerator::CreateContour() {
    NVaro::CVaroScatterData data;
    fillSamples(m_samplePoints, data);
    NBase::CCurve border;
    fillBorder(m_borderPoints, border);
    NVaro::CVaroSurface surface;
    makeSurface(border, m_stepX, m_stepY, surface);

    NVaro::CVaroXpand gridder;
    addFaults(gridder, m_faultFile, m_faultLines);
    gridder.GenerateGrid(surface, data);  // scan divisor 8; the result is not looked at
    if (NProgress::CancellationRequested()) {
        return;
    }

    surface.Smooth5(5);
    if (NProgress::CancellationRequested()) {
        return;
    }

    // Without spread (or without any defined node, when GetZRange leaves the zeros below) the
    // call ends here and the stored mesh stays as it was.
    double zmin = 0.0;
    double zmax = 0.0;
    surface.GetZRange(zmin, zmax);
    std::vector<double> levels = ContourLevels(zmin, zmax);
    if (levels.empty()) {
        return;
    }

    // Lines are traced on the whole smoothed rectangle, then clipped with the lines held before.
    // A stopped run takes back the lines it traced (clipping only ever appends).
    const std::size_t linesBefore = m_contour->GetContours().size();
    const auto takeBackLines = [this, linesBefore] {
        std::list<NVaro::CVContour>& lines = m_contour->GetContours();
        lines.erase(std::next(lines.begin(), static_cast<std::ptrdiff_t>(linesBefore)),
                    lines.end());
    };
    if (surface.xnum() >= 2 && surface.ynum() >= 2) {
        m_contour->Contour(surface, levels, nullptr);
    }
    if (NProgress::CancellationRequested()) {
        takeBackLines();
        return;
    }
    m_contour->Cutoff(border);

    markOutside(border, surface);
    // GetZRange returns the range cached above: that of the smoothed grid before the marking.
    if (NProgress::CancellationRequested() || !StoreMesh(surface)) {
        takeBackLines();
    }
}

}  // namespace GridLib
