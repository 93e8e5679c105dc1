// CVaroSurface::WriteGrid3DMesh: the surface as a "3dmesh" record of the drawing text format,
// rows outer, columns inner, undefined nodes written as 10^30.
#include "varo/base/detail/crlf_text_writer.h"
#include "varo/base/file.h"
#include "varo/grid/surface.h"

namespace NVaro {
namespace {

// 10^30 written out: a 1 and thirty zeros.
constexpr const char* kUndefinedMeshText = "1000000000000000000000000000000";

}  // namespace

void CVaroSurface::WriteGrid3DMesh(const char* path) {
    CStdioFile file;
    if (!file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::typeText)) {
        return;
    }
    WriteGrid3DMesh(file);
    file.Close();
}

void CVaroSurface::WriteGrid3DMesh(CStdioFile& file) {
    const int nx = xnum();
    const int ny = ynum();
    NBase::detail::CrlfTextWriter out(file);
    out.Text("Layer M backColor\n");
    out.Format("3dmesh %d %d\n", ny, nx);
    const double* values = data();
    for (int j = 0; values != nullptr && j < ny; ++j) {
        const double py = y(j);
        const double* row = values + static_cast<std::size_t>(j) * static_cast<std::size_t>(nx);
        for (int i = 0; i < nx; ++i) {
            const double v = row[i];
            if (IsUndefinedValue(v)) {
                out.Format("%lf,%lf,%s\n", x(i), py, kUndefinedMeshText);
            } else {
                out.Format("%lf,%lf,%lf\n", x(i), py, v);
            }
        }
    }
    out.Text("\n\n\n\n");
}

}  // namespace NVaro
