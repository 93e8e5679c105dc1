// NVaro::CVaroContour: traces contour lines of a grid surface at given levels, keeps them as a
// list of CVContour lines, clips them to a border and writes them in the drawing text format.
// Each grid cell is split into four triangles meeting at its centre, so saddles follow the mean.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "varo/base/curve.h"
#include "varo/base/progress.h"
#include "varo/contour/contour_line.h"
#include "varo/grid/surface.h"

class CStdioFile;

namespace NVaro {

// Lines run with the higher values on their right; a closed line repeats its first point at its
// end. A node is high when its value is strictly above the level, low otherwise (a node equal to
// the level, an undefined node and a NaN are low). Values below -9999.9 are undefined and break
// the lines next to them.
class CVaroContour : public NProgress::CProgressThreadBase {
  public:
    // Values below this are undefined for the tracer.
    static constexpr double kUndefinedBelow = -9999.9;

    CVaroContour();
    ~CVaroContour() override;
    // Copies the base part, the state, the run pointers (not what they point to) and every line;
    // the copy has no crossing bitmap (it only exists while a level is traced).
    CVaroContour(const CVaroContour& other);
    CVaroContour& operator=(const CVaroContour& other);

    // Multi-level run behind the progress base (caption "Trace Contour..."), one progress step per
    // level. False at once for a surface of fewer than 2 columns or rows; otherwise the result of
    // DoModal. The surface, levels and marks must outlive the call. Marks are used when their
    // count equals the level count. The new lines follow those already held, in level order.
    // A cancel at a progress report stops before the next level; the process-wide cancellation
    // check also stops the levels being traced, whose lines are then dropped. Either way the
    // lines of exactly the finished levels are kept.
    bool Contour(CVaroSurface& surface, std::vector<double>& levels,
                 std::vector<std::string>* marks);
    // Traces one level on the calling thread and appends its lines. A surface of fewer than 2
    // columns or rows has no cell and yields no line. The process-wide cancellation check is asked
    // every row of the start search and every 65536 steps of a line; once it asks to stop, the
    // level ends at once with its lines incomplete (LevelWasStopped then says so).
    void Contour(CVaroSurface& surface, double level, std::string mark);
    // Whether the last one-level trace was stopped by the cancellation check.
    bool LevelWasStopped() const { return m_levelStopped; }

    int ContourNumber() const { return static_cast<int>(m_lines.size()); }
    // Adds a point to the line being built: pen 0 starts a new line (the line built so far is
    // stored first), any other pen continues it.
    void DoLineTo(double x, double y, int pen);
    // Clips every line to the border; the split-off pieces follow all lines held before, in the
    // order of their source lines. Lines that the clipping empties stay in the list.
    void Cutoff(NBase::CCurve& border);

    // Drawing text output. The opened-file form writes "Layer M contour" and every line of at
    // least 4 vertices after its end filter (which shortens the held lines); the stream forms write
    // every line of at least 7 vertices with its mark as layer, in fixed notation with 4 decimals.
    // The first failed write ends the text (the file form leaves it in the file's WriteError);
    // a large text reports "Write Contour..." to the default progress observer, which may stop
    // it. Failures are passed over in silence: WriteDrawing tells them.
    void PrintContours(CStdioFile& file, const char* gridName);
    void PrintContours(const char* path, const char* gridName);
    void PrintContours(std::ofstream& stream, const char* gridName);
    // PrintContours(path, gridName) with its outcome: false when the file cannot be created, a
    // write or the close fails, or the observer stops the text; errno then says why (ECANCELED
    // for a stop) and the file is left as far as it was written.
    bool WriteDrawing(const char* path, const char* gridName) const;

    // Every line traced so far, in tracing order.
    const std::list<CVContour>& GetContours() const { return m_lines; }
    std::list<CVContour>& GetContours() { return m_lines; }

    // Threads of a multi-level run: 1 traces on the progress worker alone, 0 or less (the
    // default) uses every core. The lines are the same whatever the count.
    void SetThreadCount(int threads) { m_threadCount = threads; }
    int GetThreadCount() const { return m_threadCount; }

  protected:
    bool DoThreadWork() override;

    // Follows one line from the start edge A = (m_lowI, m_lowJ) (low) to B = (m_highI,
    // m_highJ) (high) until it leaves the grid or closes on itself, then stores it.
    void TraceContour(CVaroSurface& surface);
    // Emits the crossing of the level on the segment from end 1 (high) to end 0 (low); an
    // undefined end or a zero-length segment lifts the pen instead.
    void Interpolate(double x1, double y1, double z1, double x0, double y0, double z0);

    // Crossing bitmap, one bit per node, set when a trace passes the edge from (i - 1, j) (low)
    // to (i, j) (high).
    void SwitchClear(int nx, int ny);
    void SwitchPosn(int i, int j);
    // 1 when the bit was already set; otherwise sets it and gives 0.
    int SwitchSet(int i, int j);
    int SwitchGet(int i, int j);

    double m_level = 0.0;
    int m_highI = 0;
    int m_highJ = 0;
    int m_lowI = 0;
    int m_lowJ = 0;
    int m_columnCount = 0;
    int m_rowCount = 0;
    int m_pen = 0;
    int m_linePointCount = 0;
    std::vector<double>* m_levels = nullptr;
    std::vector<std::string>* m_marks = nullptr;
    CVaroSurface* m_surface = nullptr;
    std::list<CVContour> m_lines;
    CVContour m_currentLine;
    std::uint8_t m_crossingMask = 1;
    int m_byteIndex = 0;
    int m_bitIndex = 0;
    std::unique_ptr<std::uint8_t[]> m_crossingBitmap;
    int m_bitmapSize = 0;
    int m_bitsPerByte = 8;
    int m_bitmapStride = 0;

  private:
    // Stores the current line when it holds points, and empties it.
    void FlushCurrentLine();
    // Boundary walk and interior search of one level (the bitmap exists).
    void TraceLevel(CVaroSurface& surface);
    void TraceLevelsSerial(bool useMarks);
    void TraceLevelsParallel(bool useMarks, int threads);
    // Asks the cancellation check, and remembers a stop for the rest of the level.
    bool stopLevel();

    int m_threadCount = 0;
    bool m_levelStopped = false;  // of the current or last one-level trace; never copied
};

}  // namespace NVaro
