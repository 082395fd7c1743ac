// The snap search: candidate centres per axis from every obstacle, their evaluation against all obstacles,
// and the ordering that picks the best one.
#include "layout_snap.hpp"

#include <cmath>

namespace layout_snap {

namespace geometry = canvas::geometry;

namespace {

// Every "within" of the snapping rules, inclusive.
constexpr float kTolerance = 0.5f;

bool near(float a, float b) { return std::fabs(a - b) <= kTolerance; }

// Measures straight-line distance, not each axis by itself: an offset of 0.4 on both axes is about
// 0.57 and falls outside.
bool centres_near(Point a, Point b) { return geometry::distance(a, b) <= kTolerance; }

Rect translated(const Rect& rect, Point delta) { return {rect.min + delta, rect.max + delta}; }

// Whether an edge coordinate lies within an obstacle's span widened by the tolerance.
bool within_span(float value, float lo, float hi) { return value >= lo - kTolerance && value <= hi + kTolerance; }

// Overlap length of [a0, a1] and [b0, b1], never negative.
float overlap(float a0, float a1, float b0, float b1) {
    return geometry::maximum(geometry::minimum(a1, b1) - geometry::maximum(a0, b0), 0.0f);
}

// The five candidate centres one obstacle offers on one axis: both edges and the centre lined up, then one
// gap after and one gap before it.
void append_axis_values(std::vector<AxisSnap>& out, float o_min, float o_max, float half, float centre, float gap,
                        float max_distance) {
    // An obstacle spanning 0 to 100 with half 20 and gap 10 offers the centres 20, 50, 80, 130 and
    // -30. The Align values come first, which matters when dedupe_axis_snaps keeps the earlier of
    // two close ones.
    const AxisSnap values[] = {
        {o_min + half, AxisSnapKind::Align},
        {(o_min + o_max) / 2.0f, AxisSnapKind::Align},
        {o_max - half, AxisSnapKind::Align},
        {o_max + gap + half, AxisSnapKind::Gap},
        {o_min - gap - half, AxisSnapKind::Gap},
    };
    for (const AxisSnap& snap : values) {
        // Limits one axis alone; two values that both pass can still lie too far away diagonally,
        // which evaluate_candidate_rect checks.
        if (std::fabs(snap.value - centre) <= max_distance) out.push_back(snap);
    }
}

// Candidate n is strictly better than the current best b.
bool better(const SnapCandidate& n, const SnapCandidate& b) {
    // Compares the enumerators themselves, so the declaration order of SnapClass is the ranking,
    // and reordering it changes which snaps win.
    if (n.snap_class != b.snap_class) return n.snap_class > b.snap_class;
    if (n.contact_axes != b.contact_axes) return n.contact_axes > b.contact_axes;
    // The tolerance applies to squared distances here, so 100.0 and 100.4 tie and fall through to
    // the contact length. Such ties are not transitive (100.0, 100.4, 100.8), so this function
    // does not meet the ordering std::sort requires; the caller scans linearly.
    if (std::fabs(n.distance_sq - b.distance_sq) > kTolerance) return n.distance_sq < b.distance_sq;
    if (std::fabs(n.contact_length - b.contact_length) > kTolerance) return n.contact_length > b.contact_length;
    if (n.related_obstacles != b.related_obstacles) return n.related_obstacles > b.related_obstacles;
    if (std::fabs(n.alignment_length - b.alignment_length) > kTolerance) {
        return n.alignment_length > b.alignment_length;
    }
    if (n.cross_motion_gap != b.cross_motion_gap) return !n.cross_motion_gap;
    // Indices are unique within one search, so this settles each remaining tie in favour of the
    // candidate generated first.
    return n.index < b.index;
}

// Which sides of the candidate touch an obstacle at the gap, and whether the touching side's end lies within
// that obstacle's span: the ingredients of a corner lock.
struct SideContacts {
    // The first word names the touching side of the candidate, the second the end of that side:
    // left_top means the left side touches and its top end lies within the obstacle's span.
    bool left_top = false, left_bottom = false;
    bool right_top = false, right_bottom = false;
    bool top_left = false, top_right = false;
    bool bottom_left = false, bottom_right = false;

    bool corner_lock() const {
        // Both sides meeting at one corner must touch with that corner's end covered. The flags
        // gather over all obstacles, so two different neighbours can form the lock together.
        return (left_top && top_left) || (top_right && right_top) || (bottom_left && left_bottom) ||
               (bottom_right && right_bottom);
    }
};

}  // namespace

// Keeps the first of several close values in input order, along with its kind. A value is compared
// with the kept ones only, so 0, 0.4 and 0.8 become 0 and 0.8.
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

// Works in two passes: the first throws out a rectangle that comes too close to some obstacle, the
// second scores the rest. The kinds serve only the cross-motion flag; contacts are measured afresh
// from the rectangle.
SnapCandidate evaluate_candidate_rect(const Rect& r, AxisSnapKind x_kind, AxisSnapKind y_kind,
                                      const MoveSnapQuery& query, std::span<const Rect> obstacles,
                                      std::uint64_t index) {
    SnapCandidate result;
    result.rect = r;
    result.index = index;
    const float g = query.gap;

    // Has to finish before scoring, since one obstacle too close voids the contacts with others.
    // With gap 10 and an obstacle ending at x = 100, a left edge at 110 passes; 109 is blocked if
    // the other axis is too close as well.
    for (const Rect& o : obstacles) {
        // Exactly one gap away is allowed, hence the strict comparisons.
        if (r.min.x < o.max.x + g && r.max.x > o.min.x - g && r.min.y < o.max.y + g && r.max.y > o.min.y - g) {
            return result;
        }
    }
    const Point d = r.center() - query.rect.center();
    result.distance_sq = geometry::dot(d, d);
    // Compares squares: an offset of 8 on both axes gives 128, beyond the 100 that a max_distance
    // of 10 allows. The early returns leave snap_class at its default.
    if (obstacles.empty() || result.distance_sq > query.max_distance * query.max_distance) return result;

    bool x_contact = false;
    bool y_contact = false;
    std::uint64_t alignments = 0;
    SideContacts sides;
    const Point rc = r.center();
    for (const Rect& o : obstacles) {
        const float v = overlap(r.min.y, r.max.y, o.min.y, o.max.y);
        const float h = overlap(r.min.x, r.max.x, o.min.x, o.max.x);
        bool related = false;

        const bool left = near(r.min.x, o.max.x + g);
        const bool right = near(r.max.x, o.min.x - g);
        if ((left || right) && v > kTolerance) {
            x_contact = true;
            related = true;
            result.contact_length += v;
            const bool top_in = within_span(r.min.y, o.min.y, o.max.y);
            const bool bottom_in = within_span(r.max.y, o.min.y, o.max.y);
            if (left) {
                sides.left_top = sides.left_top || top_in;
                sides.left_bottom = sides.left_bottom || bottom_in;
            }
            if (right) {
                sides.right_top = sides.right_top || top_in;
                sides.right_bottom = sides.right_bottom || bottom_in;
            }
        }
        const bool top = near(r.min.y, o.max.y + g);
        const bool bottom = near(r.max.y, o.min.y - g);
        if ((top || bottom) && h > kTolerance) {
            y_contact = true;
            related = true;
            result.contact_length += h;
            const bool left_in = within_span(r.min.x, o.min.x, o.max.x);
            const bool right_in = within_span(r.max.x, o.min.x, o.max.x);
            if (top) {
                sides.top_left = sides.top_left || left_in;
                sides.top_right = sides.top_right || right_in;
            }
            if (bottom) {
                sides.bottom_left = sides.bottom_left || left_in;
                sides.bottom_right = sides.bottom_right || right_in;
            }
        }

        // An alignment's length is the overlap on the other axis.
        const Point oc = o.center();
        const bool x_aligned = near(r.min.x, o.min.x) || near(r.max.x, o.max.x) || near(rc.x, oc.x);
        if (x_aligned && v > kTolerance) {
            ++alignments;
            result.alignment_length += v;
            related = true;
        }
        const bool y_aligned = near(r.min.y, o.min.y) || near(r.max.y, o.max.y) || near(rc.y, oc.y);
        if (y_aligned && h > kTolerance) {
            ++alignments;
            result.alignment_length += h;
            related = true;
        }
        if (related) ++result.related_obstacles;
    }

    if (sides.corner_lock()) {
        result.snap_class = SnapClass::CornerLock;
    } else if (x_contact || y_contact) {
        result.snap_class = SnapClass::Contact;
    } else if (alignments > 0) {
        result.snap_class = SnapClass::AlignOnly;
    } else {
        result.snap_class = SnapClass::Rejected;
    }
    result.contact_axes = (x_contact ? 1u : 0u) + (y_contact ? 1u : 0u);

    // A rectangle dragged sideways should settle beside a neighbour rather than above or below it, and the
    // other way round.
    const float dx = std::fabs(query.offset.x);
    const float dy = std::fabs(query.offset.y);
    // The factor leaves a neutral zone around the diagonal: with dx = 10, a dy of 13 counts as
    // vertical motion, while 11 favours neither direction and leaves the flag at its default.
    if (dy > 1.2f * dx) {
        result.cross_motion_gap = x_kind == AxisSnapKind::Gap && y_kind != AxisSnapKind::Gap;
    } else if (dx > 1.2f * dy) {
        result.cross_motion_gap = y_kind == AxisSnapKind::Gap && x_kind != AxisSnapKind::Gap;
    }
    return result;
}

// Collects centre values per axis, tries each axis alone and then every x and y pair, and returns
// the best-ranked rectangle at the query's size. Nothing comes back when there is no obstacle or
// no candidate survives.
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
    // Thinning the lists before they are paired saves work: 10 obstacles can give 50 values per
    // axis, hence 2500 pairs, each checked against the obstacles.
    dedupe_axis_snaps(xs);
    dedupe_axis_snaps(ys);

    std::vector<SnapCandidate> kept;
    std::uint64_t index = 0;
    // The index counts skipped candidates too, so that it names the generation order.
    auto consider = [&](Point at, AxisSnapKind x_kind, AxisSnapKind y_kind) {
        const std::uint64_t i = index++;
        // Staying put is not offered as a snap; its near-zero distance would otherwise favour it
        // over real moves of the same rank.
        if (centres_near(at, centre)) return;
        SnapCandidate candidate =
            evaluate_candidate_rect(translated(query.rect, at - centre), x_kind, y_kind, query, obstacles, i);
        if (candidate.snap_class != SnapClass::Rejected) kept.push_back(candidate);
    };
    // One-axis moves come before pairs, so they get the lower indices and win when duplicates are
    // dropped or ranks tie.
    for (const AxisSnap& x : xs) consider({x.value, centre.y}, x.kind, AxisSnapKind::None);
    for (const AxisSnap& y : ys) consider({centre.x, y.value}, AxisSnapKind::None, y.kind);
    for (const AxisSnap& x : xs) {
        for (const AxisSnap& y : ys) consider({x.value, y.value}, x.kind, y.kind);
    }

    // Holds pointers into `kept`, which must not grow or be reordered from here on.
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

}  // namespace layout_snap
