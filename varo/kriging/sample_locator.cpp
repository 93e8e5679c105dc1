// The sample locator of CKGridXpand: which kriging samples each defined node sees across the
// faults, and the grouping of nodes by identical visible-sample lists.
//
// Columns are independent, so they are located in parallel, a batch at a time; each column
// collects its own groups (nodes in row order), and the columns of a batch are merged into the
// group map in column order, which appends every node list in the serial visiting order
// (column outer, row inner). The node-sample segments are tested against the fault segments in
// buckets (NBase::detail::SegmentIndex), which answers as asking every fault's IsCross in turn.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>

#include "varo/base/detail/segment_index.h"
#include "varo/base/detail/thread_runner.h"
#include "varo/kriging/kriging_gridder.h"

namespace NKGrid {

namespace {

// Fault segments from which the locator tests node-sample segments through a bucket index.
constexpr std::size_t kIndexedSegments = 64;

}  // namespace

int CKGridXpand::FindSDIndex(NBase::CPoint3D& node, std::vector<int>& list) {
    const int count = static_cast<int>(m_samples.size());
    if (m_faultIndex != nullptr) {
        for (int k = 0; k < count; ++k) {
            const TPoint3D<double>& s = m_samples[static_cast<std::size_t>(k)];
            if (!m_faultIndex->Crosses(node.x, node.y, s.x, s.y)) {
                list.push_back(k);
            }
        }
        return static_cast<int>(list.size());
    }
    NBase::CPoint3D sample;
    for (int k = 0; k < count; ++k) {
        const TPoint3D<double>& s = m_samples[static_cast<std::size_t>(k)];
        sample.Create(s.x, s.y, s.z);
        bool hidden = false;
        for (const NVaro::CVFault* fault : faults_) {
            if (fault != nullptr && fault->IsCross(node, sample)) {
                hidden = true;
                break;
            }
        }
        if (!hidden) {
            list.push_back(k);
        }
    }
    return static_cast<int>(list.size());
}

bool CKGridXpand::LocatorInit() {
    if (m_samples.empty() || surface_ == nullptr || faults_.empty()) {
        return false;
    }
    NVaro::CVaroSurface& surface = *surface_;
    const int xnum = surface.xnum();
    const int ynum = surface.ynum();
    if (xnum <= 0 || ynum <= 0 || surface.data() == nullptr) {
        return false;
    }
    // The buckets cover the nodes and the samples, the ends of every segment tested.
    double xlo = std::min(surface.x(0), surface.x(xnum - 1));
    double xhi = std::max(surface.x(0), surface.x(xnum - 1));
    double ylo = std::min(surface.y(0), surface.y(ynum - 1));
    double yhi = std::max(surface.y(0), surface.y(ynum - 1));
    for (const TPoint3D<double>& s : m_samples) {
        xlo = std::min(xlo, s.x);
        xhi = std::max(xhi, s.x);
        ylo = std::min(ylo, s.y);
        yhi = std::max(yhi, s.y);
    }
    // Every node is tied to every sample, so the segments tested run across the whole map and
    // pass through most buckets of an index: it pays only where the faults hold many segments,
    // each of which the fault-by-fault test would try behind its fault's range rectangle.
    std::size_t segments = 0;
    for (const NVaro::CVFault* fault : faults_) {
        segments +=
            fault != nullptr && fault->Size() > 1 ? static_cast<std::size_t>(fault->Size() - 1) : 0;
    }
    if (segments >= kIndexedSegments) {
        m_faultIndex =
            std::make_unique<const NBase::detail::SegmentIndex>(faults_, xlo, ylo, xhi, yhi);
    }
    NBase::detail::WorkerTeam team(std::min(NBase::detail::ResolveThreadCount(m_threads), xnum));
    using ColumnGroups = std::map<std::vector<int>, std::vector<int>>;
    const int batch = 4 * team.size();
    std::vector<ColumnGroups> columns(static_cast<std::size_t>(batch));
    std::vector<std::vector<int>> lists(static_cast<std::size_t>(team.size()));
    for (int first = 0; first < xnum; first += batch) {
        const int count = std::min(batch, xnum - first);
        std::atomic<int> next{0};
        team.Run([&](int member) {
            std::vector<int>& list = lists[static_cast<std::size_t>(member)];
            for (int c = next.fetch_add(1); c < count; c = next.fetch_add(1)) {
                const int i = first + c;
                ColumnGroups& groups = columns[static_cast<std::size_t>(c)];
                groups.clear();
                NBase::CPoint3D node;
                for (int j = 0; j < ynum; ++j) {
                    if (NVaro::IsUndefinedValue(surface.Value(i, j))) {
                        continue;
                    }
                    node.x = surface.x(i);
                    node.y = surface.y(j);
                    list.clear();
                    if (FindSDIndex(node, list) == 0) {
                        surface.SetValue(i, j, NVaro::kUndefinedValue);
                        continue;
                    }
                    groups[list].push_back(i + j * xnum);
                }
            }
        });
        for (int c = 0; c < count; ++c) {
            for (auto& [key, nodes] : columns[static_cast<std::size_t>(c)]) {
                std::vector<int>& target = m_groups[key];
                target.insert(target.end(), nodes.begin(), nodes.end());
            }
        }
    }
    m_faultIndex.reset();
    return true;
}

}  // namespace NKGrid
