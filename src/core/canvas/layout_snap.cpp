// The snap search: candidate centres per axis from every obstacle, their evaluation against the obstacles that
// can block or relate to them, and the ordering that picks the best one.
#include "canvas/layout_snap.hpp"

#include <cmath>
#include <cstring>
#include <set>
#include <unordered_map>

#include "canvas/snap_obstacle_index.hpp"

namespace layout_snap {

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

// What the obstacles related to one candidate add up to, before the candidate is classed.
struct Relations {
    bool contact[2] = {false, false};
    std::uint64_t alignments = 0;
    SideContacts sides;
};

// Adds one obstacle's contacts and alignments. The sums are order-sensitive floats, so callers feed the obstacles
// in their given order.
void relate(const Rect& r, const Rect& o, float g, SnapCandidate& result, Relations& relations) {
    bool related = false;
    for (int axis : {0, 1}) {
        // Contacts and alignments along one axis are measured by the overlap on the other.
        const int cross = 1 - axis;
        const float length = overlap(lo(r, cross), hi(r, cross), lo(o, cross), hi(o, cross));
        if (!(length > kTolerance)) continue;
        const bool side[2] = {near(lo(r, axis), hi(o, axis) + g), near(hi(r, axis), lo(o, axis) - g)};
        if (side[0] || side[1]) {
            relations.contact[axis] = true;
            related = true;
            result.contact_length += length;
            const bool end_in[2] = {within_span(lo(r, cross), lo(o, cross), hi(o, cross)),
                                    within_span(hi(r, cross), lo(o, cross), hi(o, cross))};
            for (int s : {0, 1}) {
                if (!side[s]) continue;
                for (int e : {0, 1}) relations.sides.ends[axis][s][e] = relations.sides.ends[axis][s][e] || end_in[e];
            }
        }
        if (near(lo(r, axis), lo(o, axis)) || near(hi(r, axis), hi(o, axis)) || near(mid(r, axis), mid(o, axis))) {
            ++relations.alignments;
            result.alignment_length += length;
            related = true;
        }
    }
    if (related) ++result.related_obstacles;
}

void classify(SnapCandidate& result, const Relations& relations, AxisSnapKind x_kind, AxisSnapKind y_kind,
              const MoveSnapQuery& query) {
    if (relations.sides.corner_lock()) {
        result.snap_class = SnapClass::CornerLock;
    } else if (relations.contact[0] || relations.contact[1]) {
        result.snap_class = SnapClass::Contact;
    } else if (relations.alignments > 0) {
        result.snap_class = SnapClass::AlignOnly;
    } else {
        result.snap_class = SnapClass::Rejected;
    }
    result.contact_axes = (relations.contact[0] ? 1u : 0u) + (relations.contact[1] ? 1u : 0u);

    // A rectangle dragged sideways should settle beside a neighbour rather than above or below it, and the
    // other way round.
    const float dx = std::fabs(query.offset.x);
    const float dy = std::fabs(query.offset.y);
    if (dy > 1.2f * dx) {
        result.cross_motion_gap = x_kind == AxisSnapKind::Gap && y_kind != AxisSnapKind::Gap;
    } else if (dx > 1.2f * dy) {
        result.cross_motion_gap = y_kind == AxisSnapKind::Gap && x_kind != AxisSnapKind::Gap;
    }
}

float distance_sq_of(const Rect& r, const MoveSnapQuery& query) {
    const Point d = r.center() - query.rect.center();
    return geometry::dot(d, d);
}

// The candidate rectangles' extent on one axis over all candidate centres on it (and the unmoved centre, which
// the single-axis candidates keep). NaN extents are skipped by fmin/fmax; `exact` turns false when one occurs.
struct Extent {
    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();
    bool exact = true;
};

Extent candidate_extent(const std::vector<AxisSnap>& values, float rect_lo, float rect_hi, float centre) {
    Extent e;
    auto take = [&](float value) {
        const float delta = value - centre;
        const float a = rect_lo + delta;
        const float b = rect_hi + delta;
        if (std::isnan(a) || std::isnan(b)) e.exact = false;
        e.lo = geometry::minimum(e.lo, geometry::minimum(a, b));
        e.hi = geometry::maximum(e.hi, geometry::maximum(a, b));
    };
    take(centre);
    for (const AxisSnap& v : values) take(v.value);
    return e;
}

// The obstacles that can block or relate to some candidate: a relation needs more than the tolerance of
// overlap across its axis, a block needs the grown obstacle to reach the candidates' box. Both tests are
// monotone in the candidate's extent, so testing against the union of all candidates drops nothing.
std::vector<std::uint32_t> reachable_obstacles(std::span<const Rect> obstacles, const Extent& x, const Extent& y,
                                               float g) {
    std::vector<std::uint32_t> members;
    const bool exact = x.exact && y.exact;
    for (std::size_t i = 0; i < obstacles.size(); ++i) {
        const Rect& o = obstacles[i];
        const bool may_block = x.lo < o.max.x + g && x.hi > o.min.x - g && y.lo < o.max.y + g && y.hi > o.min.y - g;
        const bool may_relate = overlap(x.lo, x.hi, o.min.x, o.max.x) > kTolerance ||
                                overlap(y.lo, y.hi, o.min.y, o.max.y) > kTolerance;
        if (!exact || may_block || may_relate) members.push_back(static_cast<std::uint32_t>(i));
    }
    return members;
}

// The kept candidates' centres by unit cell, so that the "same spot" test meets only its neighbours. A centre
// within the tolerance of another lies in the same or an adjacent cell; a non-finite centre is near nothing.
class CentreCells {
public:
    bool near_any(Point p) const {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
        const double cx = cell(p.x);
        const double cy = cell(p.y);
        for (double dx : {-1.0, 0.0, 1.0}) {
            for (double dy : {-1.0, 0.0, 1.0}) {
                const auto it = cells_.find(key(cx + dx, cy + dy));
                if (it == cells_.end()) continue;
                for (const Point q : it->second) {
                    if (centres_near(p, q)) return true;
                }
            }
        }
        return false;
    }

    void add(Point p) {
        if (std::isfinite(p.x) && std::isfinite(p.y)) cells_[key(cell(p.x), cell(p.y))].push_back(p);
    }

private:
    // Adding 0.0 turns -0.0 into +0.0, so both zeros hash alike.
    static double cell(float v) { return std::floor(static_cast<double>(v)) + 0.0; }

    struct Key {
        double x, y;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            std::uint64_t a = 0;
            std::uint64_t b = 0;
            std::memcpy(&a, &k.x, sizeof a);
            std::memcpy(&b, &k.y, sizeof b);
            return std::hash<std::uint64_t>{}(a ^ (b * 0x9E3779B97F4A7C15ull));
        }
    };
    static Key key(double x, double y) { return {x + 0.0, y + 0.0}; }

    std::unordered_map<Key, std::vector<Point>, KeyHash> cells_;
};

}  // namespace

void dedupe_axis_snaps(std::vector<AxisSnap>& snaps) {
    // Float subtraction is monotone, so the nearest kept values on either side decide whether a value is within
    // the tolerance of any kept one. A non-finite value is within the tolerance of nothing.
    std::set<float> kept_values;
    std::vector<AxisSnap> kept;
    kept.reserve(snaps.size());
    for (const AxisSnap& snap : snaps) {
        if (std::isfinite(snap.value)) {
            const auto above = kept_values.lower_bound(snap.value);
            if (above != kept_values.end() && near(snap.value, *above)) continue;
            if (above != kept_values.begin() && near(snap.value, *std::prev(above))) continue;
            kept_values.insert(snap.value);
        }
        kept.push_back(snap);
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
    result.distance_sq = distance_sq_of(r, query);
    if (obstacles.empty() || result.distance_sq > query.max_distance * query.max_distance) return result;

    Relations relations;
    for (const Rect& o : obstacles) relate(r, o, g, result, relations);
    classify(result, relations, x_kind, y_kind, query);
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
    dedupe_axis_snaps(xs);
    dedupe_axis_snaps(ys);
    if (xs.empty() && ys.empty()) return std::nullopt;

    const Extent x_extent = candidate_extent(xs, query.rect.min.x, query.rect.max.x, centre.x);
    const Extent y_extent = candidate_extent(ys, query.rect.min.y, query.rect.max.y, centre.y);
    const std::vector<std::uint32_t> members = reachable_obstacles(obstacles, x_extent, y_extent, query.gap);
    const SnapObstacleIndex index(obstacles, members, query.gap);
    const float reach_sq = query.max_distance * query.max_distance;

    // The candidates are walked in generation order, which decides both the "same spot" test and the final ties;
    // the index counts skipped candidates too, so that it names the generation order.
    std::optional<SnapCandidate> best;
    CentreCells kept_centres;
    std::vector<std::uint32_t> related;
    std::uint64_t next_index = 0;
    auto consider = [&](Point at, AxisSnapKind x_kind, AxisSnapKind y_kind) {
        const std::uint64_t i = next_index++;
        if (centres_near(at, centre)) return;
        const Rect r = translated(query.rect, at - centre);
        // A blocked candidate and one out of reach are both unusable, so the cheap test goes first.
        const float distance_sq = distance_sq_of(r, query);
        if (distance_sq > reach_sq || index.blocks(r)) return;
        SnapCandidate candidate;
        candidate.rect = r;
        candidate.index = i;
        candidate.distance_sq = distance_sq;
        Relations relations;
        index.related(r, related);
        for (const std::uint32_t k : related) relate(r, obstacles[k], query.gap, candidate, relations);
        classify(candidate, relations, x_kind, y_kind, query);
        if (candidate.snap_class == SnapClass::Rejected) return;
        const Point at_centre = r.center();
        if (kept_centres.near_any(at_centre)) return;
        kept_centres.add(at_centre);
        if (!best || better(candidate, *best)) best = candidate;
    };
    for (const AxisSnap& x : xs) consider({x.value, centre.y}, x.kind, AxisSnapKind::None);
    for (const AxisSnap& y : ys) consider({centre.x, y.value}, AxisSnapKind::None, y.kind);
    for (const AxisSnap& x : xs) {
        for (const AxisSnap& y : ys) consider({x.value, y.value}, x.kind, y.kind);
    }
    if (!best) return std::nullopt;
    return best->rect;
}

}  // namespace layout_snap
