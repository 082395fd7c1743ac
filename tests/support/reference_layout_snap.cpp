// The straightforward snap search (every candidate against every obstacle, quadratic de-duplication), kept
// as the yardstick that the indexed search in canvas/layout_snap must match bit for bit.
#include "support/reference_layout_snap.hpp"

#include <cmath>

namespace reference_layout_snap {

using layout_snap::AxisSnap;
using layout_snap::AxisSnapKind;
using layout_snap::MoveSnapQuery;
using layout_snap::Point;
using layout_snap::Rect;
using layout_snap::SnapCandidate;
using layout_snap::SnapClass;


namespace geometry = canvas::geometry;

namespace {

// Every "within" of the snapping rules, inclusive.
constexpr float kTolerance = 0.5f;

bool near(float a, float b) { return std::fabs(a - b) <= kTolerance; }

bool centres_near(Point a, Point b) { return geometry::distance(a, b) <= kTolerance; }

Rect translated(const Rect& rect, Point delta) { return {rect.min + delta, rect.max + delta}; }

// Whether an edge coordinate lies within an obstacle's span widened by the tolerance.
bool within_span(float value, float lo, float hi) { return value >= lo - kTolerance && value <= hi + kTolerance; }

// Overlap length of [a0, a1] and [b0, b1], never negative.
float overlap(float a0, float a1, float b0, float b1) {
    return geometry::maximum(geometry::minimum(a1, b1) - geometry::maximum(a0, b0), 0.0f);
}

// A rectangle's extent on one axis, 0 for x and 1 for y, so that both axes share one set of rules.
float lo(const Rect& r, int axis) { return axis == 0 ? r.min.x : r.min.y; }
float hi(const Rect& r, int axis) { return axis == 0 ? r.max.x : r.max.y; }
float mid(const Rect& r, int axis) { return (lo(r, axis) + hi(r, axis)) / 2.0f; }

// The five candidate centres one obstacle offers on one axis: both edges and the centre lined up, then one
// gap after and one gap before it.
void append_axis_values(std::vector<AxisSnap>& out, float o_min, float o_max, float half, float centre, float gap,
                        float max_distance) {
    const AxisSnap values[] = {
        {o_min + half, AxisSnapKind::Align},
        {(o_min + o_max) / 2.0f, AxisSnapKind::Align},
        {o_max - half, AxisSnapKind::Align},
        {o_max + gap + half, AxisSnapKind::Gap},
        {o_min - gap - half, AxisSnapKind::Gap},
    };
    for (const AxisSnap& snap : values) {
        if (std::fabs(snap.value - centre) <= max_distance) out.push_back(snap);
    }
}

// Candidate n is strictly better than the current best b.
bool better(const SnapCandidate& n, const SnapCandidate& b) {
    if (n.snap_class != b.snap_class) return n.snap_class > b.snap_class;
    if (n.contact_axes != b.contact_axes) return n.contact_axes > b.contact_axes;
    if (std::fabs(n.distance_sq - b.distance_sq) > kTolerance) return n.distance_sq < b.distance_sq;
    if (std::fabs(n.contact_length - b.contact_length) > kTolerance) return n.contact_length > b.contact_length;
    if (n.related_obstacles != b.related_obstacles) return n.related_obstacles > b.related_obstacles;
    if (std::fabs(n.alignment_length - b.alignment_length) > kTolerance) {
        return n.alignment_length > b.alignment_length;
    }
    if (n.cross_motion_gap != b.cross_motion_gap) return !n.cross_motion_gap;
    return n.index < b.index;
}

// Which sides of the candidate touch an obstacle at the gap, and whether each end of the touching side lies
// within that obstacle's span: ends[axis][side][end], side 0 the low one (left or top), end 0 the low one.
// A corner is locked when both sides that meet there touch with that corner's ends inside.
struct SideContacts {
    bool ends[2][2][2] = {};

    bool corner_lock() const {
        for (int sx : {0, 1}) {
            for (int sy : {0, 1}) {
                if (ends[0][sx][sy] && ends[1][sy][sx]) return true;
            }
        }
        return false;
    }
};

}  // namespace

void dedupe_axis_snaps(std::vector<AxisSnap>& snaps) {
    std::vector<AxisSnap> kept;
    kept.reserve(snaps.size());
    for (const AxisSnap& snap : snaps) {
        bool duplicate = false;
        for (const AxisSnap& k : kept) {
            if (near(snap.value, k.value)) {
                duplicate = true;
                break;
            }
        }
        if (!duplicate) kept.push_back(snap);
    }
    snaps = std::move(kept);
}

SnapCandidate evaluate_candidate_rect(const Rect& r, AxisSnapKind x_kind, AxisSnapKind y_kind,
                                      const MoveSnapQuery& query, std::span<const Rect> obstacles,
                                      std::uint64_t index) {
    SnapCandidate result;
    result.rect = r;
    result.index = index;
    const float g = query.gap;

    for (const Rect& o : obstacles) {
        // Exactly one gap away is allowed, hence the strict comparisons.
        if (r.min.x < o.max.x + g && r.max.x > o.min.x - g && r.min.y < o.max.y + g && r.max.y > o.min.y - g) {
            return result;
        }
    }
    const Point d = r.center() - query.rect.center();
    result.distance_sq = geometry::dot(d, d);
    if (obstacles.empty() || result.distance_sq > query.max_distance * query.max_distance) return result;

    bool contact[2] = {false, false};
    std::uint64_t alignments = 0;
    SideContacts sides;
    for (const Rect& o : obstacles) {
        bool related = false;
        for (int axis : {0, 1}) {
            // Contacts and alignments along one axis are measured by the overlap on the other.
            const int cross = 1 - axis;
            const float length = overlap(lo(r, cross), hi(r, cross), lo(o, cross), hi(o, cross));
            if (!(length > kTolerance)) continue;
            const bool side[2] = {near(lo(r, axis), hi(o, axis) + g), near(hi(r, axis), lo(o, axis) - g)};
            if (side[0] || side[1]) {
                contact[axis] = true;
                related = true;
                result.contact_length += length;
                const bool end_in[2] = {within_span(lo(r, cross), lo(o, cross), hi(o, cross)),
                                        within_span(hi(r, cross), lo(o, cross), hi(o, cross))};
                for (int s : {0, 1}) {
                    if (!side[s]) continue;
                    for (int e : {0, 1}) sides.ends[axis][s][e] = sides.ends[axis][s][e] || end_in[e];
                }
            }
            if (near(lo(r, axis), lo(o, axis)) || near(hi(r, axis), hi(o, axis)) ||
                near(mid(r, axis), mid(o, axis))) {
                ++alignments;
                result.alignment_length += length;
                related = true;
            }
        }
        if (related) ++result.related_obstacles;
    }

    if (sides.corner_lock()) {
        result.snap_class = SnapClass::CornerLock;
    } else if (contact[0] || contact[1]) {
        result.snap_class = SnapClass::Contact;
    } else if (alignments > 0) {
        result.snap_class = SnapClass::AlignOnly;
    } else {
        result.snap_class = SnapClass::Rejected;
    }
    result.contact_axes = (contact[0] ? 1u : 0u) + (contact[1] ? 1u : 0u);

    // A rectangle dragged sideways should settle beside a neighbour rather than above or below it, and the
    // other way round.
    const float dx = std::fabs(query.offset.x);
    const float dy = std::fabs(query.offset.y);
    if (dy > 1.2f * dx) {
        result.cross_motion_gap = x_kind == AxisSnapKind::Gap && y_kind != AxisSnapKind::Gap;
    } else if (dx > 1.2f * dy) {
        result.cross_motion_gap = y_kind == AxisSnapKind::Gap && x_kind != AxisSnapKind::Gap;
    }
    return result;
}

std::optional<Rect> best_move_snap_candidate(std::span<const Rect> obstacles, const MoveSnapQuery& query) {
    if (obstacles.empty()) return std::nullopt;
    const Point centre = query.rect.center();
    const float hw = query.rect.width() / 2.0f;
    const float hh = query.rect.height() / 2.0f;

    std::vector<AxisSnap> xs;
    std::vector<AxisSnap> ys;
    for (const Rect& o : obstacles) {
        append_axis_values(xs, o.min.x, o.max.x, hw, centre.x, query.gap, query.max_distance);
        append_axis_values(ys, o.min.y, o.max.y, hh, centre.y, query.gap, query.max_distance);
    }
    reference_layout_snap::dedupe_axis_snaps(xs);
    reference_layout_snap::dedupe_axis_snaps(ys);

    std::vector<SnapCandidate> kept;
    std::uint64_t index = 0;
    // The index counts skipped candidates too, so that it names the generation order.
    auto consider = [&](Point at, AxisSnapKind x_kind, AxisSnapKind y_kind) {
        const std::uint64_t i = index++;
        if (centres_near(at, centre)) return;
        SnapCandidate candidate =
            reference_layout_snap::evaluate_candidate_rect(translated(query.rect, at - centre), x_kind, y_kind, query, obstacles, i);
        if (candidate.snap_class != SnapClass::Rejected) kept.push_back(candidate);
    };
    for (const AxisSnap& x : xs) consider({x.value, centre.y}, x.kind, AxisSnapKind::None);
    for (const AxisSnap& y : ys) consider({centre.x, y.value}, AxisSnapKind::None, y.kind);
    for (const AxisSnap& x : xs) {
        for (const AxisSnap& y : ys) consider({x.value, y.value}, x.kind, y.kind);
    }

    std::vector<const SnapCandidate*> distinct;
    distinct.reserve(kept.size());
    for (const SnapCandidate& candidate : kept) {
        bool duplicate = false;
        for (const SnapCandidate* other : distinct) {
            if (centres_near(candidate.rect.center(), other->rect.center())) {
                duplicate = true;
                break;
            }
        }
        if (!duplicate) distinct.push_back(&candidate);
    }
    if (distinct.empty()) return std::nullopt;

    const SnapCandidate* best = distinct.front();
    for (const SnapCandidate* candidate : distinct) {
        if (better(*candidate, *best)) best = candidate;
    }
    return best->rect;
}

}  // namespace reference_layout_snap
