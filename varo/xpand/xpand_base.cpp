/*
 * Holds what a gridding run needs before nodes are estimated, and prepares the surface for it.
 * XpandInit records the node counts, sample count and extent, then writes the undefined value
 * first along the faults and then outside the border. The border pass can stop early;
 * nodePassStopped_ carries that result back to XpandInit. Faults and border are owning raw
 * pointers, so copying, replacing and destroying go through code that duplicates or deletes them.
 */
#include "varo/xpand/xpand_base.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>

#include "varo/grid/detail/outside_nodes.h"
#include "varo/xpand/detail/nearest_node.h"
#include "varo/xpand/fault_walk.h"

// The fault set and border start out empty here, so copyOwned finds nothing to release. The
// stopped flag is not carried over and starts as false.
CXPand::CXPand(const CXPand& other)
    : surface_(other.surface_),
      samples_(other.samples_),
      xnum_(other.xnum_),
      ynum_(other.ynum_),
      column_(other.column_),
      row_(other.row_),
      nodeTotal_(other.nodeTotal_),
      sampleCount_(other.sampleCount_),
      visitedCount_(other.visitedCount_),
      xmax_(other.xmax_),
      ymax_(other.ymax_),
      xmin_(other.xmin_),
      ymin_(other.ymin_) {
    copyOwned(other);
}

CXPand& CXPand::operator=(const CXPand& other) {
    // Without this test, self-assignment would swap every fault and the border for fresh copies,
    // and pointers obtained through GetFaults or GetBorder would dangle.
    if (this == &other) {
        return *this;
    }
    // Runs before the plain members are assigned because it allocates and can throw, while the
    // assignments below cannot.
    copyOwned(other);
    surface_ = other.surface_;
    samples_ = other.samples_;
    xnum_ = other.xnum_;
    ynum_ = other.ynum_;
    column_ = other.column_;
    row_ = other.row_;
    nodeTotal_ = other.nodeTotal_;
    sampleCount_ = other.sampleCount_;
    visitedCount_ = other.visitedCount_;
    xmax_ = other.xmax_;
    ymax_ = other.ymax_;
    xmin_ = other.xmin_;
    ymin_ = other.ymin_;
    return *this;
}

// Copies the other's faults and border first, so that a failed allocation leaves this object as
// it was; then releases this object's own and adopts the copies.
void CXPand::copyOwned(const CXPand& other) {
    std::vector<std::unique_ptr<NVaro::CVFault>> copies;
    copies.reserve(other.faults_.size());
    for (const NVaro::CVFault* fault : other.faults_) {
        // Null entries are copied as null, so each fault keeps its position in the set.
        copies.push_back(fault != nullptr ? std::make_unique<NVaro::CVFault>(*fault) : nullptr);
    }
    std::unique_ptr<NBase::CCurve> border =
        other.border_ != nullptr ? std::make_unique<NBase::CCurve>(*other.border_) : nullptr;

    DeleteFaultage();
    delete border_;
    border_ = border.release();
    faults_.reserve(copies.size());
    for (auto& copy : copies) {
        faults_.push_back(copy.release());  // capacity reserved: cannot throw
    }
}

CXPand::~CXPand() {
    DeleteFaultage();
    delete border_;
    border_ = nullptr;
    std::vector<NVaro::CVFault*>().swap(faults_);
}

bool CXPand::GenerateGrid(NVaro::CVaroSurface& surface, NVaro::CVaroScatterData& data, int) {
    return GenerateGrid(surface, data);
}

bool CXPand::XpandInit(NVaro::CVaroSurface& surface, NVaro::CVaroScatterData& data) {
    nodePassStopped_ = false;
    xnum_ = surface.xnum();
    ynum_ = surface.ynum();
    // On this exit the counts are already overwritten, while the node total and extent still hold
    // their earlier values.
    if (xnum_ <= 0 || ynum_ <= 0 || data.Size() < 1) {
        return false;
    }
    // The product is formed in 64 bits: 50000 by 50000 nodes give 2,500,000,000, above INT_MAX, so
    // nodeTotal_ is capped while the storage check below still compares the exact total.
    const std::int64_t total = std::int64_t{xnum_} * std::int64_t{ynum_};
    nodeTotal_ = total > INT_MAX ? INT_MAX : static_cast<int>(total);
    sampleCount_ = static_cast<int>(data.Size());
    if (sampleCount_ < 3) {
        return false;
    }
    // A surface whose parameter block promises nodes it holds no values for cannot be marked.
    if (surface.data() == nullptr || surface.nodeCount() != static_cast<std::size_t>(total)) {
        return false;
    }
    xmin_ = surface.x(0);
    xmax_ = surface.x(xnum_ - 1);
    ymin_ = surface.y(0);
    ymax_ = surface.y(ynum_ - 1);
    // Faults go first because the border pass handles only nodes still defined. If that pass
    // stops, the fault nodes and perhaps some outside nodes stay marked although the result is
    // false.
    NullFaultRegion(surface);
    NullOutsideNodes(surface);
    return !nodePassStopped_;
}

// The fault must come from new and be added only once, since DeleteFaultage deletes each entry.
bool CXPand::AddFault(NVaro::CVFault* fault) {
    if (fault == nullptr) {
        return false;
    }
    faults_.push_back(fault);
    return true;
}

void CXPand::DeleteFaultage() {
    for (NVaro::CVFault*& fault : faults_) {
        delete fault;
        fault = nullptr;
    }
    faults_.clear();
}

void CXPand::CutFaultage(NBase::CCurve& border) {
    if (faults_.empty()) {
        return;
    }
    // Pieces are appended to the same set; only the entries present now are cut, by index,
    // because appending may move the set's storage.
    const std::size_t count = faults_.size();
    for (std::size_t k = 0; k < count; ++k) {
        // Growth of the set moves only the pointers, not the faults, so this one stays valid while
        // CutOff appends.
        NVaro::CVFault* fault = faults_[k];
        if (fault != nullptr) {
            fault->CutOff(border, faults_);
        }
    }
}

void CXPand::GetFaultRange() {
    for (NVaro::CVFault* fault : faults_) {
        if (fault != nullptr && fault->Size() >= 2) {
            fault->GetRange();
        }
    }
}

bool CXPand::IsFaultageEmpty() {
    return faults_.empty();
}

bool CXPand::IsSegCrossWithFaultage(const NBase::CPoint3D& p1, const NBase::CPoint3D& p2) {
    for (const NVaro::CVFault* fault : faults_) {
        if (fault != nullptr && fault->IsCross(p1, p2)) {
            return true;
        }
    }
    return false;
}

// The extent comes from the last XpandInit but the counts from the argument, so pass the surface
// that run was prepared with.
void CXPand::NullValPoint(int& i, int& j, double x, double y, NVaro::CVaroSurface& surface) {
    if (surface.data() == nullptr) {
        return;
    }
    if (NVaro::detail::NearestNodeWithin(
            x, y, xmin_, xmax_, ymin_, ymax_, surface.xnum(), surface.ynum(),
            [&surface](int k) { return surface.x(k); }, [&surface](int k) { return surface.y(k); },
            i, j)) {
        surface.SetValue(i, j, NVaro::kUndefinedValue);
    }
}

void CXPand::NullFaultRegion(NVaro::CVaroSurface& surface) {
    if (faults_.empty() || surface.data() == nullptr) {
        return;
    }
    const NVaro::CGridGeometry grid{surface.xnum(), surface.ynum(), surface.xmin(),
                                    surface.ymin(), surface.dx(),   surface.dy()};
    NVaro::ForEachFaultNode(
        grid, std::span<const NVaro::CVFault* const>(faults_.data(), faults_.size()),
        [&surface](int i, int j) { surface.SetValue(i, j, NVaro::kUndefinedValue); });
}

void CXPand::NullOutsideNodes(NVaro::CVaroSurface& surface) {
    // Cleared here as well as in XpandInit, because a direct call without a border must not report
    // an earlier stop.
    nodePassStopped_ = false;
    if (border_ == nullptr) {
        return;
    }
    nodePassStopped_ = !NVaro::detail::MarkOutsideNodes(
        *border_, surface, NVaro::detail::OutsideNodes::kDefinedOnly, NodePassThreads(),
        [this] { return NodePassGoesOn(); });
}

int CXPand::SetBorder(NBase::CCurve& border) {
    if (border.Count() < 3) {
        return 0;
    }
    // The copy is finished and closed before the old border is deleted, so an exception keeps the
    // old one and the caller's curve is never altered. An open triangle of 3 vertices is accepted
    // and closed in the copy.
    auto copy = std::make_unique<NBase::CCurve>();
    *copy = border;
    if (!copy->IsClosed()) {
        copy->SetToClose();
    }
    delete border_;
    border_ = copy.release();
    return 1;
}

int CXPand::DeleteBorder() {
    if (border_ == nullptr) {
        return 0;
    }
    delete border_;
    border_ = nullptr;
    return 1;
}

bool CXPand::IsBorderEmpty() {
    return border_ == nullptr;
}
