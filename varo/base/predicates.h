// Exact geometric predicates: the sign of an orientation, a point against a polygon ring and a
// segment against a segment. Every answer is exact in sign: a floating-point filter decides the
// clear cases and an exact expansion sum decides the rest (a wide-integer sum when coordinates are
// so large or so small that the expansion could overflow or underflow), so that no rounding can
// put a point on the wrong side of a fault or a border. Nothing here allocates.
//
// House conventions (every part of the library and every caller agrees on them):
//  - a point on a polygon's edge or vertex is inside: the border line belongs to the map;
//  - two segments cross when they share any point: a proper crossing, an end point lying on the
//    other segment, a shared vertex and collinear overlap all count as crossing.
#pragma once

namespace NBase {

// Sign of the orientation of (a, b, c): +1 when c lies to the left of a->b (counter-clockwise),
// -1 to the right, 0 when the three points are collinear. Exact for all finite inputs; a
// non-finite coordinate gives 0.
int Orient2D(double ax, double ay, double bx, double by, double cx, double cy);

enum class PointLocation { Outside, Boundary, Inside };

// Where (px, py) lies against the closed ring of n vertices (xs[k], ys[k]); the ring closes from
// the last vertex back to the first whether or not they are repeated. Even-odd rule for rings
// that cross themselves. A ring of fewer than 3 vertices has no inside: its edges are Boundary.
// A point with a non-finite coordinate is Outside.
PointLocation LocatePoint(const double* xs, const double* ys, int n, double px, double py);

enum class SegmentRelation {
    Disjoint,  // no common point
    Proper,    // the interiors cross at a single point
    Touching,  // they share a single point that is an end point of one or both
    Overlap,   // collinear with a common stretch of positive length
};

// Relation of segment p1-p2 to segment q1-q2. Degenerate segments (both ends equal) are points.
// A segment with a non-finite coordinate is Disjoint from every other.
SegmentRelation RelateSegments(double p1x, double p1y, double p2x, double p2y, double q1x,
                               double q1y, double q2x, double q2y);

// The house convention: any common point is a crossing.
inline bool SegmentsCross(double p1x, double p1y, double p2x, double p2y, double q1x, double q1y,
                          double q2x, double q2y) {
    return RelateSegments(p1x, p1y, p2x, p2y, q1x, q1y, q2x, q2y) != SegmentRelation::Disjoint;
}

}  // namespace NBase
