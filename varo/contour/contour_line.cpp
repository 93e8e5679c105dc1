/*
 * Moves, resets and clips a contour line. Clipping trims both ends to inside vertices, finds where
 * the first inside run stops, copies later runs out as pieces and only then erases the rest. Only
 * vertices are tested, so a segment leaving the border between two inside vertices stays whole.
 */
#include "varo/contour/contour_line.h"

#include <iterator>
#include <utility>

namespace NVaro {

CVContour::CVContour(CVContour&& other) noexcept
    : m_value(other.m_value), m_points(std::move(other.m_points)), m_mark(std::move(other.m_mark)) {
    // A moved-from list or string has unspecified content; clearing makes the source reliably
    // empty.
    other.m_points.clear();
    other.m_mark.clear();
}

CVContour& CVContour::operator=(CVContour&& other) noexcept {
    // Without this test a self-move would clear the line's own points.
    if (this != &other) {
        m_value = other.m_value;
        m_points = std::move(other.m_points);
        m_mark = std::move(other.m_mark);
        other.m_points.clear();
        other.m_mark.clear();
    }
    return *this;
}

void CVContour::Initial() {
    m_points.clear();
    m_value = kNoValue;
    m_mark.clear();
}

void CVContour::CutHead(NBase::CCurve& border) {
    while (!m_points.empty() && border.IsInside(m_points.front().x, m_points.front().y) == 0) {
        m_points.pop_front();
    }
}

void CVContour::CutTail(NBase::CCurve& border) {
    while (!m_points.empty() && border.IsInside(m_points.back().x, m_points.back().y) == 0) {
        m_points.pop_back();
    }
}

int CVContour::Cutoff(NBase::CCurve& border, std::list<CVContour>* pieces) {
    if (border.Count() < 3 || m_points.empty()) {
        return 0;
    }
    CutHead(border);
    CutTail(border);
    if (m_points.size() < 2) {
        return 0;
    }
    auto inside = [&border](const NBase::CPoint3D& p) { return border.IsInside(p.x, p.y) != 0; };

    auto firstOutside = std::next(m_points.begin());
    while (firstOutside != m_points.end() && inside(*firstOutside)) {
        ++firstOutside;
    }
    if (firstOutside == m_points.end()) {
        return 1;
    }
    // The later runs: each outside vertex closes the run before it (an empty run after an outside
    // vertex closes to nothing); a null list of pieces discards them.
    CVContour piece;
    piece.m_value = m_value;
    piece.m_mark = m_mark;
    int count = 1;
    auto closePiece = [&]() {
        if (piece.m_points.size() > 2 && pieces != nullptr) {
            // Stores a copy, so value and mark remain set for the next run.
            pieces->push_back(piece);
            ++count;
        }
        piece.m_points.clear();
    };
    for (auto it = firstOutside; it != m_points.end(); ++it) {
        if (inside(*it)) {
            piece.m_points.push_back(*it);
        } else {
            closePiece();
        }
    }
    // The last vertex is inside after CutTail, so the final run is still open here.
    closePiece();
    m_points.erase(firstOutside, m_points.end());
    return count;
}

}  // namespace NVaro
