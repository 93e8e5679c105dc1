// GridLib::CMeshGenerator: the one-object road for a caller holding plain point arrays. Border,
// samples, faults and a step go in; Generate grids, smooths and keeps every node as (x, y, z);
// CreateContour also traces contour lines clipped to the border; Export writes all of it as one
// drawing text file.
#pragma once

#include <memory>
#include <vector>

#include "varo/base/string.h"
#include "varo/contour/contour_tracer.h"
#include "varo/grid/grid_geometry.h"

namespace GridLib {

// A border vertex or fault point.
struct DPoint {
    double x = 0.0;
    double y = 0.0;
};

// A sample or a mesh node.
struct MDPoint {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

class CMeshGenerator {
  public:
    // The undefined node value of the mesh (nodes outside the border, along faults).
    static constexpr double kUndefinedZ = NVaro::kUndefinedValue;
    // Level steps CreateContour's level selection may take at most; see ContourLevels.
    static constexpr int kMaxContourLevelSteps = 1000;

    // Empty arrays and fault file name, a tracer of its own, both contour parameters the largest
    // finite double; counts, steps and z range 0.
    CMeshGenerator();
    // Deep copies of every setting, array, count and range; the copy gets its own tracer, a copy
    // of the source's (with its lines).
    CMeshGenerator(const CMeshGenerator& other);
    CMeshGenerator& operator=(const CMeshGenerator& other);
    ~CMeshGenerator();

    // Replace the border, respectively the samples, with the first `count` points of the array
    // (none when count <= 0; the array is not read then and may be null).
    void SetBorderPoints(DPoint* points, int count);
    void SetMPoints(MDPoint* points, int count);
    // Node spacing along x (first) and y (second).
    void SetStep(double dx, double dy);
    // Replaces the stored fault lines with a copy of the argument.
    void SetFaultLines(std::vector<std::vector<DPoint>>& lines);
    // A fault text file ("PLINE"/"CURVE" blocks); when not empty it replaces the fault lines as
    // the source of faults, even when it cannot be read.
    void SetFaultFile(CString path);
    // Stored and copied; no operation of the generator reads them.
    void SetContourParam(double first, double second);

    // Grids the samples over the border's bounding box with the octant-search gridder (scan
    // divisor max(divisor, 1)), smooths with 10 five-point passes, marks the nodes outside the
    // border undefined, and replaces counts, z range and mesh values. Blocks while the gridder
    // runs behind its progress job ("Generate Grid...").
    void Generate(int divisor);
    // Grids (scan divisor 8), smooths with 5 passes, traces the levels of ContourLevels with the
    // generator's tracer ("Trace Contour..."), clips every held line to the border, then stores
    // the mesh as Generate does. A grid without spread (or without defined nodes) ends the call
    // before tracing and leaves counts, z range and mesh values as they were.
    // Both runs end after the step at which the process-wide cancellation check asks to stop
    // (see cancellation.h), leaving counts, z range, mesh values and the tracer's lines as they
    // were; a stop while the mesh is being stored leaves no mesh values.
    void CreateContour();
    // Writes the mesh, the samples inside the border, the closed border and the tracer's lines
    // of at least 7 vertices into one drawing text file (CR LF line ends). A file that cannot be
    // opened or written is passed over in silence (WriteDrawing tells).
    void Export(CString path);
    // Export with its outcome: false when the file cannot be created, a write or the close
    // fails, or the default progress observer stops a large write ("Write Drawing...",
    // "Write Contour..."); errno then says why (ECANCELED for a stop) and the file is left as
    // far as it was written.
    bool WriteDrawing(const char* path) const;

    // Node counts in x (first) and y (second) of the last run.
    void GetGridCount(int& nx, int& ny);
    // The node of column i and row j is index i * ny + j. An index outside the stored mesh
    // gives (0, 0, kUndefinedZ) instead of reading past the array.
    MDPoint GetMeshValue(int index);
    // Largest z first, smallest second (defined nodes of the last run).
    void GetMeshMValue(double& zmax, double& zmin);

    // Contour levels of one significant digit for the range [zmin, zmax]:
    //  e = (zmax - zmin) / 20; none when |e| < 1e-6. e is cut to one significant digit toward
    //  zero (10^p scaling, p counting the divisions by 10 or multiplications by 10); the first
    //  level s is zmin cut toward zero to a multiple of 10^p (e > 1), of 10^-p (e < 1), or zmin
    //  itself (e exactly 1 after cutting); the levels are s + k * e, k = 0, 1, ..., from the first
    //  one not below zmin up to the last one not above zmax (both ends included).
    // 0 to 30 gives 0, 1, ..., 30; 37.2 to 812.9 gives 60, 90, ..., 810; 0 to 19.9 gives 0, 0.9,
    // ..., 19.8.
    // Sound for every input: a range that is not two finite numbers or that runs downwards gives
    // no levels; cutting toward zero is done in double, which equals a cut to a 32-bit integer
    // wherever that fits and stays exact beyond it; a level that rounding leaves equal to the one
    // before is not repeated, and at most kMaxContourLevelSteps values of k are tried (exact
    // arithmetic never needs more than 42, so this only stops a run that rounding would spoil).
    static std::vector<double> ContourLevels(double zmin, double zmax);

    // Read access to the settings and results.
    const std::vector<DPoint>& GetBorderPoints() const { return m_borderPoints; }
    const std::vector<MDPoint>& GetMPoints() const { return m_samplePoints; }
    const std::vector<MDPoint>& GetMeshValues() const { return m_meshValues; }
    const std::vector<std::vector<DPoint>>& GetFaultLines() const { return m_faultLines; }
    const CString& GetFaultFile() const { return m_faultFile; }
    double GetStepX() const { return m_stepX; }
    double GetStepY() const { return m_stepY; }
    void GetContourParam(double& first, double& second) const {
        first = m_contourParam1;
        second = m_contourParam2;
    }
    // The generator's tracer, holding the lines of every CreateContour call.
    NVaro::CVaroContour& GetContour() { return *m_contour; }
    const NVaro::CVaroContour& GetContour() const { return *m_contour; }

  private:
    // Counts, z range (GetZRange with the stored range as starting values) and mesh values of a
    // finished run's surface. False when the cancellation check stopped it: no mesh values, the
    // counts and range as they were.
    bool StoreMesh(NVaro::CVaroSurface& surface);

    std::vector<DPoint> m_borderPoints;
    std::vector<MDPoint> m_samplePoints;
    std::vector<MDPoint> m_meshValues;
    std::vector<std::vector<DPoint>> m_faultLines;
    int m_nodeCountX = 0;
    int m_nodeCountY = 0;
    double m_stepX = 0.0;
    double m_stepY = 0.0;
    double m_zmax = 0.0;
    double m_zmin = 0.0;
    double m_contourParam1;
    double m_contourParam2;
    std::unique_ptr<NVaro::CVaroContour> m_contour;  // never null
    CString m_faultFile;
};

}  // namespace GridLib
