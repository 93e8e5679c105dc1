#include "varo/contour/contour_tracer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <iterator>
#include <utility>

#include "varo/base/cancellation.h"
#include "varo/base/detail/thread_runner.h"

namespace NVaro {
namespace {

// Interior nodes examined per block by the start search: the block is first tested as a whole
// with a branch-free reduction, and only a block holding a low-to-high step is walked node by node.
constexpr int kSearchBlock = 16;

// Pen value of a worker before its first trace of a level, and byte index before its first
// bitmap look-up: both are impossible after a trace resp. a look-up, so they tell whether the
// level changed these fields (see TraceLevelsParallel).
constexpr int kNoTraceYet = -1;
constexpr int kNoLookUpYet = -1;

// Steps of one line between two questions to the cancellation check (a power of two): about a
// millisecond of tracing.
constexpr std::uint32_t kStepsPerCancellationCheck = 1u << 16;

}  // namespace

CVaroContour::CVaroContour() : CProgressThreadBase(nullptr) {}

CVaroContour::~CVaroContour() = default;

CVaroContour::CVaroContour(const CVaroContour& other)
    : CProgressThreadBase(other),
      m_level(other.m_level),
      m_highI(other.m_highI),
      m_highJ(other.m_highJ),
      m_lowI(other.m_lowI),
      m_lowJ(other.m_lowJ),
      m_columnCount(other.m_columnCount),
      m_rowCount(other.m_rowCount),
      m_pen(other.m_pen),
      m_linePointCount(other.m_linePointCount),
      m_levels(other.m_levels),
      m_marks(other.m_marks),
      m_surface(other.m_surface),
      m_lines(other.m_lines),
      m_currentLine(other.m_currentLine),
      m_crossingMask(other.m_crossingMask),
      m_byteIndex(other.m_byteIndex),
      m_bitIndex(other.m_bitIndex),
      m_bitsPerByte(other.m_bitsPerByte),
      m_bitmapStride(other.m_bitmapStride),
      m_threadCount(other.m_threadCount) {
    if (other.m_crossingBitmap && other.m_bitmapSize > 0) {
        const auto size = static_cast<std::size_t>(other.m_bitmapSize);
        m_crossingBitmap = std::make_unique<std::uint8_t[]>(size);
        std::memcpy(m_crossingBitmap.get(), other.m_crossingBitmap.get(), size);
        m_bitmapSize = other.m_bitmapSize;
    }
}

CVaroContour& CVaroContour::operator=(const CVaroContour& other) {
    if (this == &other) {
        return *this;
    }
    CVaroContour copy(other);  // everything that can throw happens before this object changes
    CProgressThreadBase::operator=(other);
    m_level = copy.m_level;
    m_highI = copy.m_highI;
    m_highJ = copy.m_highJ;
    m_lowI = copy.m_lowI;
    m_lowJ = copy.m_lowJ;
    m_columnCount = copy.m_columnCount;
    m_rowCount = copy.m_rowCount;
    m_pen = copy.m_pen;
    m_linePointCount = copy.m_linePointCount;
    m_levels = copy.m_levels;
    m_marks = copy.m_marks;
    m_surface = copy.m_surface;
    m_lines = std::move(copy.m_lines);
    m_currentLine = std::move(copy.m_currentLine);
    m_crossingMask = copy.m_crossingMask;
    m_byteIndex = copy.m_byteIndex;
    m_bitIndex = copy.m_bitIndex;
    m_crossingBitmap = std::move(copy.m_crossingBitmap);
    m_bitmapSize = copy.m_bitmapSize;
    m_bitsPerByte = copy.m_bitsPerByte;
    m_bitmapStride = copy.m_bitmapStride;
    m_threadCount = copy.m_threadCount;
    return *this;
}

// ---------------------------------------------------------------------------------------------
// Multi-level run

bool CVaroContour::Contour(CVaroSurface& surface, std::vector<double>& levels,
                           std::vector<std::string>* marks) {
    if (surface.xnum() < 2 || surface.ynum() < 2) {
        return false;
    }
    SetProgressInfo("Trace Contour...", false);
    m_surface = &surface;
    m_levels = &levels;
    m_marks = marks;
    return DoModal();
}

bool CVaroContour::DoThreadWork() {
    if (m_levels == nullptr || m_levels->empty() || m_surface == nullptr) {
        return false;
    }
    const std::size_t levelCount = m_levels->size();
    const bool useMarks = m_marks != nullptr && !m_marks->empty() && m_marks->size() == levelCount;

    const int threads = static_cast<int>(std::min<std::size_t>(
        static_cast<std::size_t>(NBase::detail::ResolveThreadCount(m_threadCount)), levelCount));
    // A line left unfinished by a caller's own DoLineTo is stored by whichever level emits the
    // next point; only the serial order gives that point a defined place.
    if (threads <= 1 || m_currentLine.Size() > 0) {
        TraceLevelsSerial(useMarks);
    } else {
        TraceLevelsParallel(useMarks, threads);
    }
    return true;
}

void CVaroContour::TraceLevelsSerial(bool useMarks) {
    const std::size_t levelCount = m_levels->size();
    const auto total = static_cast<std::int64_t>(levelCount);
    for (std::size_t k = 0; k < levelCount; ++k) {
        if (!SetProgressInfo(static_cast<std::int64_t>(k), total)) {
            break;
        }
        const bool hadLines = !m_lines.empty();
        const auto lastBefore = hadLines ? std::prev(m_lines.end()) : m_lines.end();
        const int pointCountBefore = m_linePointCount;
        Contour(*m_surface, (*m_levels)[k], useMarks ? (*m_marks)[k] : std::string());
        if (m_levelStopped) {
            m_lines.erase(hadLines ? std::next(lastBefore) : m_lines.begin(), m_lines.end());
            m_currentLine.ClearPoints();
            m_linePointCount = pointCountBefore;
            break;
        }
    }
}

// Levels are independent once the line being built is empty: what a level appends depends only
// on the surface, its level and its mark. Each level is traced by a worker tracer of its own
// (own bitmap, pen and counter) into a slot of its own; the slots are then appended in level
// order, and this tracer's fields are left as the serial run leaves them. Progress is reported
// on this thread, in level order, before a level is handed out (RunReported); a cancel therefore
// stops before the next level and keeps exactly the finished ones. A level that throws stops the
// hand-out, and its exception is rethrown after the levels before it have been appended.
void CVaroContour::TraceLevelsParallel(bool useMarks, int threads) {
    struct LevelSlot {
        std::list<CVContour> lines;
        bool traced = false;  // at least one TraceContour ran
        int lowI = 0, lowJ = 0, highI = 0, highJ = 0, pen = 0;
        bool lookedUp = false;  // at least one bitmap position was computed
        std::uint8_t crossingMask = 1;
        int byteIndex = 0, bitIndex = 0;
        std::exception_ptr failure;
        bool stopped = false;  // by the cancellation check: its lines are incomplete
    };
    const std::size_t levelCount = m_levels->size();
    const auto total = static_cast<std::int64_t>(levelCount);
    std::vector<LevelSlot> slots(levelCount);
    CVaroSurface& surface = *m_surface;
    std::vector<CVaroContour> tracers(static_cast<std::size_t>(threads));
    for (CVaroContour& tracer : tracers) {
        tracer.m_linePointCount = m_linePointCount;
    }
    std::atomic<bool> failed{false};

    const std::int64_t started = NBase::detail::RunReported(
        total, threads, [&](std::int64_t k) { return !failed.load() && SetProgressInfo(k, total); },
        [&](std::int64_t k, int worker) {
            CVaroContour& tracer = tracers[static_cast<std::size_t>(worker)];
            LevelSlot& slot = slots[static_cast<std::size_t>(k)];
            const auto level = static_cast<std::size_t>(k);
            try {
                tracer.m_pen = kNoTraceYet;
                tracer.m_byteIndex = kNoLookUpYet;
                tracer.Contour(surface, (*m_levels)[level],
                               useMarks ? (*m_marks)[level] : std::string());
                if (tracer.m_levelStopped) {
                    slot.stopped = true;
                    tracer.m_lines.clear();
                    tracer.m_currentLine.ClearPoints();
                    return;
                }
                slot.lines.splice(slot.lines.end(), tracer.m_lines);
                slot.traced = tracer.m_pen != kNoTraceYet;
                slot.lowI = tracer.m_lowI;
                slot.lowJ = tracer.m_lowJ;
                slot.highI = tracer.m_highI;
                slot.highJ = tracer.m_highJ;
                slot.pen = tracer.m_pen;
                slot.lookedUp = tracer.m_byteIndex != kNoLookUpYet;
                slot.crossingMask = tracer.m_crossingMask;
                slot.byteIndex = tracer.m_byteIndex;
                slot.bitIndex = tracer.m_bitIndex;
            } catch (...) {
                slot.failure = std::current_exception();
                tracer.m_lines.clear();
                tracer.m_currentLine.ClearPoints();
                failed.store(true);
            }
        });

    // Append in level order and leave the fields as the serial run would; a stopped level ends
    // the run, as it ends the serial one.
    for (std::size_t k = 0; k < static_cast<std::size_t>(started); ++k) {
        LevelSlot& slot = slots[k];
        if (slot.failure) {
            std::rethrow_exception(slot.failure);
        }
        if (slot.stopped) {
            m_levelStopped = true;
            break;
        }
        const double level = (*m_levels)[k];
        m_columnCount = surface.xnum();
        m_rowCount = surface.ynum();
        m_bitmapStride = m_columnCount;
        m_crossingBitmap.reset();
        m_bitmapSize = 0;
        m_level = level;
        m_currentLine.SetValue(level);
        m_currentLine.SetMark(useMarks ? (*m_marks)[k] : std::string());
        if (slot.traced) {
            m_lowI = slot.lowI;
            m_lowJ = slot.lowJ;
            m_highI = slot.highI;
            m_highJ = slot.highJ;
            m_pen = slot.pen;
        }
        if (slot.lookedUp) {
            m_crossingMask = slot.crossingMask;
            m_byteIndex = slot.byteIndex;
            m_bitIndex = slot.bitIndex;
        }
        if (!slot.lines.empty()) {
            // The counter holds the points added since the last new line: the last line stored.
            m_linePointCount = slot.lines.back().Size();
            m_lines.splice(m_lines.end(), slot.lines);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// One level

void CVaroContour::Contour(CVaroSurface& surface, double level, std::string mark) {
    m_levelStopped = false;
    // Levels handed out after a cancel end here, before their bitmap is cleared.
    if (stopLevel()) {
        return;
    }
    m_columnCount = surface.xnum();
    m_rowCount = surface.ynum();
    SwitchClear(m_columnCount, m_rowCount);
    m_level = level;
    m_currentLine.SetMark(std::move(mark));
    m_currentLine.SetValue(level);
    if (m_columnCount >= 2 && m_rowCount >= 2 && surface.data() != nullptr) {
        TraceLevel(surface);
    }
    m_crossingBitmap.reset();
    m_bitmapSize = 0;
}

void CVaroContour::TraceLevel(CVaroSurface& surface) {
    const int nx = m_columnCount;
    const int ny = m_rowCount;
    const double* values = surface.data();
    const double level = m_level;
    const auto stride = static_cast<std::size_t>(nx);
    auto isHigh = [&](int i, int j) {
        return values[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * stride] > level;
    };
    auto startAt = [&](int lowI, int lowJ, int highI, int highJ) {
        if (m_levelStopped) {
            return;
        }
        m_lowI = lowI;
        m_lowJ = lowJ;
        m_highI = highI;
        m_highJ = highJ;
        TraceContour(surface);
    };
    auto walkEdge = [&](int pi, int pj, int ni, int nj) {
        if (isHigh(ni, nj) && !isHigh(pi, pj)) {
            startAt(pi, pj, ni, nj);
        }
    };

    // Boundary walk, counter-clockwise; these starts do not consult the crossing bits.
    for (int i = 1; i <= nx - 1; ++i) {
        walkEdge(i - 1, 0, i, 0);
    }
    for (int j = 1; j <= ny - 1; ++j) {
        walkEdge(nx - 1, j - 1, nx - 1, j);
    }
    for (int i = nx - 2; i >= 0; --i) {
        walkEdge(i + 1, ny - 1, i, ny - 1);
    }
    for (int j = ny - 2; j >= 0; --j) {
        walkEdge(0, j + 1, 0, j);
    }

    // Interior search: a low node followed by a high one whose crossing bit is still clear.
    for (int j = 1; j <= ny - 2; ++j) {
        if (m_levelStopped || stopLevel()) {
            return;
        }
        const double* row = values + static_cast<std::size_t>(j) * stride;
        int i = 1;
        while (i <= nx - 1) {
            const int blockEnd = std::min(i + kSearchBlock, nx);
            if (blockEnd - i == kSearchBlock) {
                unsigned steps = 0;
                for (int k = 0; k < kSearchBlock; ++k) {
                    const unsigned high = row[i + k] > level ? 1u : 0u;
                    const unsigned previousHigh = row[i + k - 1] > level ? 1u : 0u;
                    steps |= high & (previousHigh ^ 1u);
                }
                if (steps == 0) {
                    i = blockEnd;
                    continue;
                }
            }
            for (; i < blockEnd; ++i) {
                if (row[i] > level && !(row[i - 1] > level) && SwitchGet(i, j) == 0) {
                    startAt(i - 1, j, i, j);
                }
            }
        }
    }
}

// Termination. A (low) and B (high) stay neighbours with A low and B high after every step, and
// each step only reads the grid, so the edges visited form a sequence fixed by the start edge.
// Such a sequence either leaves the grid (the loop stops when the cell ahead lies outside it) or
// is eventually periodic. A period is a closed walk from cell to cell; a step leaves a cell
// through one of its three other edges, so a period cannot stay within one row of cells (it would
// move monotonically east or west there) and must cross a row line northwards. Crossing northwards
// means A is the west and B the east node of a horizontal edge: B - A = (1, 0), whose bit is set on
// the first pass and stops the trace on the next. Hence every trace ends within about twice the
// number of grid edges, for any values, NaNs included (a NaN node or centre is simply low), without
// a step bound.
void CVaroContour::TraceContour(CVaroSurface& surface) {
    const int nx = m_columnCount;
    const int ny = m_rowCount;
    const double* values = surface.data();
    const auto stride = static_cast<std::size_t>(nx);
    const double level = m_level;
    // Node positions as the grid base computes them: origin + index * step.
    const double xmin = surface.xmin();
    const double ymin = surface.ymin();
    const double dx = surface.dx();
    const double dy = surface.dy();
    auto nodeX = [=](int i) { return xmin + static_cast<double>(i) * dx; };
    auto nodeY = [=](int j) { return ymin + static_cast<double>(j) * dy; };
    auto nodeZ = [&](int i, int j) {
        return values[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * stride];
    };

    int ai = m_lowI;
    int aj = m_lowJ;
    int bi = m_highI;
    int bj = m_highJ;
    m_pen = 0;
    Interpolate(nodeX(bi), nodeY(bj), nodeZ(bi, bj), nodeX(ai), nodeY(aj), nodeZ(ai, aj));
    std::uint32_t steps = 0;
    for (;;) {
        if ((++steps & (kStepsPerCancellationCheck - 1)) == 0 && stopLevel()) {
            break;
        }
        // Quarter turn counter-clockwise of B - A: the cell A, B, B', A' lies on the left.
        const int ri = -(bj - aj);
        const int rj = bi - ai;
        const int api = ai + ri;
        const int apj = aj + rj;
        const int bpi = bi + ri;
        const int bpj = bj + rj;
        if (api < 0 || api >= nx || apj < 0 || apj >= ny) {
            break;
        }
        if (rj == 1 && ri == 0) {  // B is the east neighbour of A
            if (SwitchSet(bi, bj) != 0) {
                break;
            }
        }
        const double za = nodeZ(ai, aj);
        const double zb = nodeZ(bi, bj);
        const double zap = nodeZ(api, apj);
        const double zbp = nodeZ(bpi, bpj);
        // Halves summed rather than the sum halved: the same bits, but no overflow for
        // coordinates beyond half the double range.
        const double ex = nodeX(api) * 0.5 + nodeX(bi) * 0.5;
        const double ey = nodeY(apj) * 0.5 + nodeY(bj) * 0.5;
        const double f = (za + zb + zap + zbp) * 0.25;
        if (f > level) {
            Interpolate(ex, ey, f, nodeX(ai), nodeY(aj), za);
            if (zap > level) {
                bi = api;
                bj = apj;
            } else {
                Interpolate(ex, ey, f, nodeX(api), nodeY(apj), zap);
                if (zbp > level) {
                    ai = api;
                    aj = apj;
                    bi = bpi;
                    bj = bpj;
                } else {
                    Interpolate(ex, ey, f, nodeX(bpi), nodeY(bpj), zbp);
                    ai = bpi;
                    aj = bpj;
                }
            }
        } else {
            Interpolate(nodeX(bi), nodeY(bj), zb, ex, ey, f);
            if (!(zbp > level)) {
                ai = bpi;
                aj = bpj;
            } else {
                Interpolate(nodeX(bpi), nodeY(bpj), zbp, ex, ey, f);
                if (!(zap > level)) {
                    ai = api;
                    aj = apj;
                    bi = bpi;
                    bj = bpj;
                } else {
                    Interpolate(nodeX(api), nodeY(apj), zap, ex, ey, f);
                    bi = api;
                    bj = apj;
                }
            }
        }
        Interpolate(nodeX(bi), nodeY(bj), nodeZ(bi, bj), nodeX(ai), nodeY(aj), nodeZ(ai, aj));
    }
    m_lowI = ai;
    m_lowJ = aj;
    m_highI = bi;
    m_highJ = bj;
    FlushCurrentLine();
}

bool CVaroContour::stopLevel() {
    if (NProgress::CancellationRequested()) {
        m_levelStopped = true;
    }
    return m_levelStopped;
}

void CVaroContour::Interpolate(double x1, double y1, double z1, double x0, double y0, double z0) {
    if (z0 < kUndefinedBelow || z1 < kUndefinedBelow ||
        (std::fabs(x1 - x0) < 1e-8 && std::fabs(y1 - y0) < 1e-8)) {
        m_pen = 0;
        return;
    }
    const double dz = z1 - z0;
    double t = dz > 0.0 ? (z1 - m_level) / dz : 0.0;
    t = std::min(1.0, t);
    DoLineTo(x1 - t * (x1 - x0), y1 - t * (y1 - y0), m_pen);
    m_pen = 1;
}

void CVaroContour::DoLineTo(double x, double y, int pen) {
    if (pen == 0) {
        FlushCurrentLine();
        m_linePointCount = 1;
    } else {
        if (m_linePointCount == 0) {
            FlushCurrentLine();
            m_currentLine.SetValue(m_level);
        }
        ++m_linePointCount;
    }
    m_currentLine.AddPoint(x, y);
}

void CVaroContour::FlushCurrentLine() {
    if (m_currentLine.Size() == 0) {
        return;
    }
    CVContour& stored = m_lines.emplace_back();
    stored.SetValue(m_currentLine.GetValue());
    stored.SetMark(m_currentLine.GetMark());
    stored.GetPoints().splice(stored.GetPoints().end(), m_currentLine.GetPoints());
}

// ---------------------------------------------------------------------------------------------
// Crossing bitmap

void CVaroContour::SwitchClear(int nx, int ny) {
    const std::int64_t nodes =
        static_cast<std::int64_t>(std::max(nx, 0)) * static_cast<std::int64_t>(std::max(ny, 0));
    const auto size = static_cast<int>(nodes / m_bitsPerByte + 1);
    m_bitmapStride = nx;
    if (!m_crossingBitmap || size != m_bitmapSize) {
        m_crossingBitmap =
            std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(size));
        m_bitmapSize = size;
    }
    std::memset(m_crossingBitmap.get(), 0, static_cast<std::size_t>(size));
}

void CVaroContour::SwitchPosn(int i, int j) {
    const std::int64_t bit =
        static_cast<std::int64_t>(i) + static_cast<std::int64_t>(j) * m_bitmapStride;
    m_byteIndex = static_cast<int>(bit / m_bitsPerByte);
    m_bitIndex = static_cast<int>(bit % m_bitsPerByte);
    m_crossingMask = static_cast<std::uint8_t>(1u << (m_bitIndex & 7));
}

int CVaroContour::SwitchSet(int i, int j) {
    SwitchPosn(i, j);
    if (!m_crossingBitmap || m_byteIndex < 0 || m_byteIndex >= m_bitmapSize) {
        return 0;  // no bitmap or a position outside it: nothing to remember
    }
    std::uint8_t& byte = m_crossingBitmap[static_cast<std::size_t>(m_byteIndex)];
    if ((byte & m_crossingMask) != 0) {
        return 1;
    }
    byte = static_cast<std::uint8_t>(byte | m_crossingMask);
    return 0;
}

int CVaroContour::SwitchGet(int i, int j) {
    SwitchPosn(i, j);
    if (!m_crossingBitmap || m_byteIndex < 0 || m_byteIndex >= m_bitmapSize) {
        return 0;
    }
    return (m_crossingBitmap[static_cast<std::size_t>(m_byteIndex)] & m_crossingMask) != 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Clipping

void CVaroContour::Cutoff(NBase::CCurve& border) {
    std::list<CVContour> pieces;
    for (CVContour& line : m_lines) {
        if (line.Size() > 0) {
            line.Cutoff(border, &pieces);
        }
    }
    m_lines.splice(m_lines.end(), pieces);
}

}  // namespace NVaro
