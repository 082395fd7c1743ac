// The snap search: candidate centres per axis from every obstacle, their evaluation against the obstacles that
// can block or relate to them, and the ordering that picks the best one.
#include "canvas/layout_snap.hpp"

#include <algorithm>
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
    // Every value lies within the obstacle's span widened by the gap and the half size, give or take rounding; an
    // obstacle whose widened span is plainly out of reach offers none, which saves the five tests on large boards.
    // NaN and infinite numbers fail these comparisons and take the exact path.
    const double widen = std::fabs(static_cast<double>(gap)) + std::fabs(static_cast<double>(half));
    const double slack = 1e-5 * (std::fabs(static_cast<double>(o_min)) + std::fabs(static_cast<double>(o_max)) +
                                 widen + std::fabs(static_cast<double>(centre))) + 1e-3;
    const double low = std::min<double>(o_min, o_max) - widen;
    const double high = std::max<double>(o_min, o_max) + widen;
    const double reach = static_cast<double>(max_distance) + slack;
    if (low - centre > reach || centre - high > reach) return;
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
        // More than the tolerance of overlap needs the spans to intersect at all; the rules' overlap skips a NaN
        // side, so an obstacle with one always stays. Extra members relate to nothing and block nothing.
        const bool may_relate = (x.hi > o.min.x && o.max.x > x.lo) || (y.hi > o.min.y && o.max.y > y.lo) ||
                                std::isnan(o.min.x) || std::isnan(o.max.x) || std::isnan(o.min.y) ||
                                std::isnan(o.max.y);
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

// The walk's choice among usable candidates offered in generation order: a candidate within the tolerance of
// one kept before it is the same spot and dropped, and among the kept ones the best wins, ties to the earlier.
class GenerationOrderChoice {
public:
    void offer(const SnapCandidate& candidate) {
        const Point at_centre = candidate.rect.center();
        if (kept_centres_.near_any(at_centre)) return;
        kept_centres_.add(at_centre);
        if (!best_ || better(candidate, *best_)) best_ = candidate;
    }

    std::optional<Rect> chosen() const {
        if (!best_) return std::nullopt;
        return best_->rect;
    }

private:
    CentreCells kept_centres_;
    std::optional<SnapCandidate> best_;
};

// The candidates one query offers and the rules that pick among them. A candidate takes an x option and a
// y option: an index into the axis's snap values, or that count itself for the unmoved centre. Candidates are
// numbered in generation order: the x values alone, the y values alone, then every x with every y.
class SnapSearch {
public:
    SnapSearch(std::span<const Rect> obstacles, const MoveSnapQuery& query, const SnapObstacleIndex& index,
               const std::vector<AxisSnap>& xs, const std::vector<AxisSnap>& ys)
        : obstacles_(obstacles), query_(query), index_(index), xs_(xs), ys_(ys), centre_(query.rect.center()),
          reach_sq_(query.max_distance * query.max_distance) {}

    std::size_t x_count() const { return xs_.size(); }
    std::size_t y_count() const { return ys_.size(); }
    const MoveSnapQuery& query() const { return query_; }
    const SnapObstacleIndex& index() const { return index_; }
    float x_value(std::size_t x) const { return x < xs_.size() ? xs_[x].value : centre_.x; }
    float y_value(std::size_t y) const { return y < ys_.size() ? ys_[y].value : centre_.y; }

    std::uint64_t generation_index(std::size_t x, std::size_t y) const {
        if (y == ys_.size()) return x;
        if (x == xs_.size()) return xs_.size() + y;
        return xs_.size() + ys_.size() + static_cast<std::uint64_t>(x) * ys_.size() + y;
    }

    // The candidate scored, when it is usable: not at the centre, within reach, not blocked and related to
    // something. `related` is scratch space.
    std::optional<SnapCandidate> usable(std::size_t x, std::size_t y, std::vector<std::uint32_t>& related) const {
        const Point at{x_value(x), y_value(y)};
        if (centres_near(at, centre_)) return std::nullopt;
        const Rect r = candidate_rect(x, y);
        // A blocked candidate and one out of reach are both unusable, so the cheap test goes first.
        const float distance_sq = distance_sq_of(r, query_);
        if (distance_sq > reach_sq_ || index_.blocks(r)) return std::nullopt;
        SnapCandidate candidate;
        candidate.rect = r;
        candidate.index = generation_index(x, y);
        candidate.distance_sq = distance_sq;
        Relations relations;
        index_.related(r, related);
        for (const std::uint32_t k : related) relate(r, obstacles_[k], query_.gap, candidate, relations);
        classify(candidate, relations, kind(xs_, x), kind(ys_, y), query_);
        if (candidate.snap_class == SnapClass::Rejected) return std::nullopt;
        return candidate;
    }

    // Every candidate in generation order, which decides both the "same spot" test and the final ties.
    std::optional<Rect> in_generation_order() const {
        GenerationOrderChoice choice;
        std::vector<std::uint32_t> related;
        auto consider = [&](std::size_t x, std::size_t y) {
            if (const auto candidate = usable(x, y, related)) choice.offer(*candidate);
        };
        const std::size_t none_x = xs_.size();
        const std::size_t none_y = ys_.size();
        for (std::size_t x = 0; x < none_x; ++x) consider(x, none_y);
        for (std::size_t y = 0; y < none_y; ++y) consider(none_x, y);
        for (std::size_t x = 0; x < none_x; ++x) {
            for (std::size_t y = 0; y < none_y; ++y) consider(x, y);
        }
        return choice.chosen();
    }

    // The same answer through the free space only (see FreeSpaceSweep); none when the query's numbers are not all
    // finite, where the walk in generation order decides.
    std::optional<std::optional<Rect>> free_space_sweep() const;

    Rect candidate_rect(std::size_t x, std::size_t y) const {
        return translated(query_.rect, Point{x_value(x), y_value(y)} - centre_);
    }

private:
    static AxisSnapKind kind(const std::vector<AxisSnap>& values, std::size_t i) {
        return i < values.size() ? values[i].kind : AxisSnapKind::None;
    }

    std::span<const Rect> obstacles_;
    const MoveSnapQuery& query_;
    const SnapObstacleIndex& index_;
    const std::vector<AxisSnap>& xs_;
    const std::vector<AxisSnap>& ys_;
    Point centre_;
    float reach_sq_;
};

// Finds the usable candidates without visiting the blocked ones one by one, then ranks them exactly as the walk
// in generation order does: the walk passes over an unusable candidate without a trace, so only the usable ones,
// in that order, decide. For each x option the y options are swept in ascending order; a candidate blocked by an
// obstacle stays blocked, for the same x, until its low side clears that obstacle's grown high side, so the sweep
// jumps there. Needs finite numbers, so that every extent grows with its option.
class FreeSpaceSweep {
public:
    explicit FreeSpaceSweep(const SnapSearch& search) : search_(search) {}

    std::optional<std::optional<Rect>> run() {
        if (!prepare()) return std::nullopt;
        std::vector<SnapCandidate> usable;
        std::vector<std::uint32_t> related;
        const std::uint32_t none_x = static_cast<std::uint32_t>(search_.x_count());
        const std::uint32_t none_y = static_cast<std::uint32_t>(search_.y_count());
        for (std::uint32_t x = 0; x <= none_x; ++x) {
            // The y options whose centre lies within reach on this column, with room for rounding.
            const double left = reach_sq_ - x_costs_[x];
            if (left < 0.0) continue;
            const double half = std::sqrt(left) * (1.0 + 1e-5) + 1e-3;
            auto at = std::partition_point(y_order_.begin(), y_order_.end(),
                                           [&](std::uint32_t y) { return y_centres_[y] < query_centre_y_ - half; });
            while (at != y_order_.end() && y_centres_[*at] <= query_centre_y_ + half) {
                const std::uint32_t y = *at;
                if (x == none_x && y == none_y) {
                    ++at;
                    continue;
                }
                const Rect r = search_.candidate_rect(x, y);
                if (const Rect* grown = search_.index().blocker(r)) {
                    const float clear = grown->max.y;
                    at = std::partition_point(at, y_order_.end(), [&](std::uint32_t o) { return y_lows_[o] < clear; });
                    continue;
                }
                if (auto candidate = search_.usable(x, y, related)) usable.push_back(*candidate);
                ++at;
            }
        }
        std::sort(usable.begin(), usable.end(),
                  [](const SnapCandidate& a, const SnapCandidate& b) { return a.index < b.index; });
        GenerationOrderChoice choice;
        for (const SnapCandidate& candidate : usable) choice.offer(candidate);
        return std::optional<std::optional<Rect>>(std::in_place, choice.chosen());
    }

private:
    bool prepare() {
        const MoveSnapQuery& q = search_.query();
        const Rect& rect = q.rect;
        if (!std::isfinite(rect.min.x) || !std::isfinite(rect.min.y) || !std::isfinite(rect.max.x) ||
            !std::isfinite(rect.max.y) || !std::isfinite(q.gap)) {
            return false;
        }
        const Point centre = rect.center();
        query_centre_y_ = centre.y;
        const float reach = q.max_distance;
        reach_sq_ = static_cast<double>(reach * reach) * (1.0 + 1e-5) + 1e-6;
        for (std::size_t x = 0; x <= search_.x_count(); ++x) {
            const Rect r = search_.candidate_rect(x, search_.y_count());
            const float c = r.center().x;
            if (!std::isfinite(c) || !std::isfinite(r.min.x) || !std::isfinite(r.max.x)) return false;
            const double d = static_cast<double>(c) - centre.x;
            x_costs_.push_back(d * d * (1.0 - 1e-5));
        }
        for (std::size_t y = 0; y <= search_.y_count(); ++y) {
            const Rect r = search_.candidate_rect(search_.x_count(), y);
            if (!std::isfinite(r.center().y) || !std::isfinite(r.min.y) || !std::isfinite(r.max.y)) return false;
            y_centres_.push_back(r.center().y);
            y_lows_.push_back(r.min.y);
        }
        // Ascending values give ascending centres and low sides alike: float addition is monotone.
        y_order_.resize(y_centres_.size());
        for (std::uint32_t y = 0; y < y_order_.size(); ++y) y_order_[y] = y;
        std::sort(y_order_.begin(), y_order_.end(), [&](std::uint32_t a, std::uint32_t b) {
            return search_.y_value(a) != search_.y_value(b) ? search_.y_value(a) < search_.y_value(b) : a < b;
        });
        return true;
    }

    const SnapSearch& search_;
    double reach_sq_ = 0.0;
    float query_centre_y_ = 0.0f;
    std::vector<double> x_costs_;   // a lower bound of each x option's share of the squared distance
    std::vector<float> y_centres_;  // by y option
    std::vector<float> y_lows_;     // the candidate's low side for each y option
    std::vector<std::uint32_t> y_order_;
};

std::optional<std::optional<Rect>> SnapSearch::free_space_sweep() const { return FreeSpaceSweep(*this).run(); }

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
    const SnapSearch search{obstacles, query, index, xs, ys};
    if (const auto swept = search.free_space_sweep()) return *swept;
    return search.in_generation_order();
}

}  // namespace layout_snap
