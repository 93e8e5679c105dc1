// CXPand: the base that both gridders share. It holds the surface and samples of the current run,
// the node counts and grid extent, the node-loop cursor, the owned fault set with its text readers
// and writer, and the owned border, and it marks the nodes along faults and outside the border
// undefined (-999999) before a run.
#pragma once

#include <vector>

#include "varo/base/curve.h"
#include "varo/base/point.h"
#include "varo/grid/scatter_data.h"
#include "varo/grid/surface.h"
#include "varo/xpand/fault.h"

class CXPand {
  public:
    CXPand() = default;
    // Deep copies: the copy owns its own faults and border; the surface and sample pointers are
    // copied as they are.
    CXPand(const CXPand& other);
    CXPand& operator=(const CXPand& other);
    virtual ~CXPand();

    // Calls the two-argument form; the int is ignored here.
    virtual bool GenerateGrid(NVaro::CVaroSurface& surface, NVaro::CVaroScatterData& data, int);
    virtual bool GenerateGrid(NVaro::CVaroSurface& surface, NVaro::CVaroScatterData& data) = 0;
    // Records the run's node counts, node total, sample count and grid extent, then marks the
    // nodes along the faults and outside the border undefined. False (no node marked) for a
    // surface without columns or rows or fewer than 3 samples; false also when the border pass
    // was stopped (NodePassStopped()), the outside nodes of some rows then left unmarked.
    virtual bool XpandInit(NVaro::CVaroSurface& surface, NVaro::CVaroScatterData& data);

    // Takes ownership of the fault (its range rectangle is not computed). Null: false.
    bool AddFault(NVaro::CVFault* fault);
    // Fault text readers ("PLINE"/"CURVE" headers, "x,y" point lines): the number of faults
    // added. Every fault of the set gets its range rectangle afterwards.
    int AddFaultage(const char* path);
    int AddFaultage(unsigned char* buffer, unsigned long length);
    // Deletes every fault; the set's storage is kept.
    void DeleteFaultage();
    // Cuts every fault to the border; pieces are appended to the set.
    void CutFaultage(NBase::CCurve& border);
    // Writes the faults of at least 2 vertices as "Pline." records (6 significant digits, CR LF).
    void PrintFaultage(const char* path);
    // Range rectangle of every fault with at least 2 vertices.
    void GetFaultRange();
    // True when the set has no entries (null entries and empty faults are entries).
    bool IsFaultageEmpty();

    // Stores a closed copy of the border. Fewer than 3 vertices: 0, the current border stays.
    int SetBorder(NBase::CCurve& border);
    // 0 when there is no border; otherwise deletes it and returns 1.
    int DeleteBorder();
    bool IsBorderEmpty();
    // Marks the defined nodes whose position is outside the border undefined: those for which
    // the border's IsInside answers 0. Rows run on NodePassThreads() threads, and the pass stops
    // between rows once NodePassGoesOn() answers false.
    void NullOutsideNodes(NVaro::CVaroSurface& surface);
    // True when the last border pass stopped before its last row.
    bool NodePassStopped() const { return nodePassStopped_; }

    // Read access for callers and derived gridders.
    const std::vector<NVaro::CVFault*>& GetFaults() const { return faults_; }
    const NBase::CCurve* GetBorder() const { return border_; }

  protected:
    // What the base's passes over the nodes ask of the gridder that runs them: the threads to
    // use (below 1: every hardware thread) and, between rows, whether to go on. The gridders
    // answer with their thread count and their progress job (ShouldGoOn); the base alone uses
    // every hardware thread and never stops.
    virtual int NodePassThreads() const { return 0; }
    virtual bool NodePassGoesOn() { return true; }

    // True at the first fault, in set order, that the segment crosses.
    bool IsSegCrossWithFaultage(const NBase::CPoint3D& p1, const NBase::CPoint3D& p2);
    // Marks the nodes along every fault undefined: the nodes ForEachFaultNode visits.
    void NullFaultRegion(NVaro::CVaroSurface& surface);
    // Marks the node nearest to (x, y) undefined and reports its column and row; points outside
    // the grid extent (beyond 1e-10) or not finite are ignored and i, j are not written.
    void NullValPoint(int& i, int& j, double x, double y, NVaro::CVaroSurface& surface);

    NVaro::CVaroSurface* surface_ = nullptr;      // surface of the current run, not owned
    NVaro::CVaroScatterData* samples_ = nullptr;  // samples of the current run, not owned
    std::vector<NVaro::CVFault*> faults_;         // in the order added; owned; entries may be null
    NBase::CCurve* border_ = nullptr;             // closed border polygon or null; owned
    int xnum_ = 0;                                // columns, recorded by XpandInit
    int ynum_ = 0;                                // rows, recorded by XpandInit
    int column_ = 0;                              // node-loop cursor of the derived gridders
    int row_ = 0;
    int nodeTotal_ = 0;  // xnum * ynum
    int sampleCount_ = 0;
    int visitedCount_ = 0;  // advanced by the derived gridders
    double xmax_ = 0.0;     // grid extent: x(xnum - 1), y(ynum - 1), x(0), y(0)
    double ymax_ = 0.0;
    double xmin_ = 0.0;
    double ymin_ = 0.0;

  private:
    void copyOwned(const CXPand& other);

    bool nodePassStopped_ = false;
};
