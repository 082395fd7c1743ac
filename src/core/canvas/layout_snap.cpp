// The snap search: candidate centres per axis from every obstacle, their evaluation against the obstacles that
// can block or relate to them, and the ordering that picks the best one.
#include "canvas/layout_snap.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <queue>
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
        const Rect r = translated(query_.rect, at - centre_);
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
        std::optional<SnapCandidate> best;
        CentreCells kept_centres;
        std::vector<std::uint32_t> related;
        auto consider = [&](std::size_t x, std::size_t y) {
            const auto candidate = usable(x, y, related);
            if (!candidate) return;
            const Point at_centre = candidate->rect.center();
            if (kept_centres.near_any(at_centre)) return;
            kept_centres.add(at_centre);
            if (!best || better(*candidate, *best)) best = candidate;
        };
        const std::size_t none_x = xs_.size();
        const std::size_t none_y = ys_.size();
        for (std::size_t x = 0; x < none_x; ++x) consider(x, none_y);
        for (std::size_t y = 0; y < none_y; ++y) consider(none_x, y);
        for (std::size_t x = 0; x < none_x; ++x) {
            for (std::size_t y = 0; y < none_y; ++y) consider(x, y);
        }
        if (!best) return std::nullopt;
        return best->rect;
    }

    // The same answer, reached nearest candidate first (see NearestFirst); none when the query's numbers are
    // not all finite, where the walk in generation order decides.
    std::optional<std::optional<Rect>> nearest_first() const;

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

// The order of classes and contact axes, the first two ranking keys: the winner carries the highest pair that
// any kept candidate carries, and every candidate of a lower pair loses to it.
using Rank = std::pair<SnapClass, std::uint64_t>;

Rank rank_of(const SnapCandidate& c) { return {c.snap_class, c.contact_axes}; }

// The cheapest-first search. Which candidate wins depends on the walk in generation order only through three
// rules, each of which lets most candidates go unvisited:
// - The winner's rank is the highest rank of a kept candidate, and a candidate whose options cannot touch an
//   obstacle across an axis cannot reach the rank of one that can: the candidates are taken in three tiers (both
//   axes may touch, one, none), each nearest first, and a tier whose best possible rank is below the rank found
//   is never visited.
// - Among candidates of the winning rank, distances closer than the tolerance tie, so the walk's outcome can hang
//   on a chain of near ties; but once the distances found, in ascending order, leave a step wider than the
//   tolerance, every farther candidate loses to every nearer one, whatever the order. The tier of the winning rank
//   stops at such a step, and the nearer candidates are then ranked in generation order as the walk ranks them.
// - Whether a candidate is kept depends on the kept candidates before it within the tolerance of its centre:
//   those few are found through the options' sorted centres and settled first, recursively.
class NearestFirst {
public:
    explicit NearestFirst(const SnapSearch& search) : search_(search) {}

    std::optional<std::optional<Rect>> run() {
        if (!prepare()) return std::nullopt;
        const Rank tier_ceiling[] = {{SnapClass::CornerLock, 2}, {SnapClass::Contact, 1}, {SnapClass::AlignOnly, 0}};
        for (int tier = 0; tier < 3; ++tier) {
            if (rank_ && *rank_ > tier_ceiling[tier]) break;
            if (walk_tier(tier, tier_ceiling[tier])) break;
        }
        return winner();
    }

private:
    // What one axis's options offer: the options' values end with the unmoved centre.
    struct Axis {
        std::vector<float> centres;       // the candidate centre's coordinate for each option
        std::vector<double> costs;        // its squared distance from the query's centre on this axis
        std::vector<bool> may_touch;      // whether a candidate with this option may touch across this axis
        std::vector<std::uint32_t> by_centre;  // options in ascending centre order
        std::vector<std::uint32_t> groups[2];  // options that may not touch, that may; each cheapest first
    };

    struct Entry {
        double cost;
        std::uint32_t product, i, j;
        bool operator>(const Entry& other) const { return cost > other.cost; }
    };

    // A product of an x group and a y group, walked cheapest first.
    struct Product {
        const std::vector<std::uint32_t>* xs;
        const std::vector<std::uint32_t>* ys;
    };

    bool prepare() {
        const MoveSnapQuery& q = search_.query();
        const Rect& rect = q.rect;
        if (!std::isfinite(rect.min.x) || !std::isfinite(rect.min.y) || !std::isfinite(rect.max.x) ||
            !std::isfinite(rect.max.y) || !std::isfinite(q.gap)) {
            return false;
        }
        query_centre_ = rect.center();
        double worst = 0.0;
        for (int axis : {0, 1}) {
            Axis& a = axes_[axis];
            const std::size_t count = (axis == 0 ? search_.x_count() : search_.y_count()) + 1;
            for (std::size_t i = 0; i < count; ++i) {
                const float value = axis == 0 ? search_.x_value(i) : search_.y_value(i);
                const Point delta = axis == 0 ? Point{value - query_centre_.x, 0.0f}
                                              : Point{0.0f, value - query_centre_.y};
                const Rect r = translated(rect, delta);
                const float c = axis == 0 ? r.center().x : r.center().y;
                if (!std::isfinite(value) || !std::isfinite(c)) return false;
                const double d = static_cast<double>(c) - (axis == 0 ? query_centre_.x : query_centre_.y);
                a.centres.push_back(c);
                a.costs.push_back(d * d);
                a.may_touch.push_back(search_.index().may_touch(axis, lo(r, axis), hi(r, axis)));
            }
            worst += *std::max_element(a.costs.begin(), a.costs.end());
            a.by_centre.resize(count);
            for (std::uint32_t i = 0; i < count; ++i) a.by_centre[i] = i;
            std::sort(a.by_centre.begin(), a.by_centre.end(),
                      [&](std::uint32_t l, std::uint32_t r) { return a.centres[l] < a.centres[r]; });
            for (std::uint32_t i = 0; i < count; ++i) a.groups[a.may_touch[i] ? 1 : 0].push_back(i);
            for (auto& group : a.groups) {
                std::stable_sort(group.begin(), group.end(),
                                 [&](std::uint32_t l, std::uint32_t r) { return a.costs[l] < a.costs[r]; });
            }
        }
        // Far from float's range, so that every distance the rules compute is finite.
        return worst < 1e30;
    }

    // Walks one tier nearest first; true when the search is over.
    bool walk_tier(int tier, Rank ceiling) {
        const Axis& x = axes_[0];
        const Axis& y = axes_[1];
        std::vector<Product> products;
        if (tier == 0) products = {Product{&x.groups[1], &y.groups[1]}};
        if (tier == 1) products = {Product{&x.groups[1], &y.groups[0]}, Product{&x.groups[0], &y.groups[1]}};
        if (tier == 2) products = {Product{&x.groups[0], &y.groups[0]}};
        std::priority_queue<Entry, std::vector<Entry>, std::greater<>> frontier;
        auto push = [&](std::uint32_t p, std::uint32_t i, std::uint32_t j) {
            const Product& product = products[p];
            if (i >= product.xs->size() || j >= product.ys->size()) return;
            frontier.push({x.costs[(*product.xs)[i]] + y.costs[(*product.ys)[j]], p, i, j});
        };
        for (std::uint32_t p = 0; p < products.size(); ++p) push(p, 0, 0);

        const float reach = search_.query().max_distance;
        const double reach_sq = static_cast<double>(reach * reach) * (1.0 + 1e-6);
        while (!frontier.empty()) {
            const Entry next = frontier.top();
            // A lower bound of every distance left, allowing for the rounding of the rules' float arithmetic.
            const double nearest_left = next.cost * (1.0 - 1e-5);
            if (nearest_left > reach_sq) return false;
            if (rank_ == ceiling && beyond_ties(nearest_left)) return true;
            frontier.pop();
            if (next.j == 0) push(next.product, next.i + 1, 0);
            push(next.product, next.i, next.j + 1);
            const Product& product = products[next.product];
            const std::uint32_t cx = (*product.xs)[next.i];
            const std::uint32_t cy = (*product.ys)[next.j];
            if (cx == search_.x_count() && cy == search_.y_count()) continue;  // the unmoved rectangle itself
            kept(cx, cy);
        }
        return false;
    }

    // Whether the candidate is kept by the walk in generation order; every kept one is recorded.
    bool kept(std::uint32_t cx, std::uint32_t cy) {
        const std::uint64_t key = static_cast<std::uint64_t>(cx) * (search_.y_count() + 1) + cy;
        if (const auto known = settled_.find(key); known != settled_.end()) return known->second;
        const auto candidate = search_.usable(cx, cy, related_);
        bool result = candidate.has_value();
        if (result) {
            const std::uint64_t index = candidate->index;
            const Point at{axes_[0].centres[cx], axes_[1].centres[cy]};
            for_each_near(axes_[0], cx, [&](std::uint32_t ox) {
                for_each_near(axes_[1], cy, [&](std::uint32_t oy) {
                    if (!result || (ox == search_.x_count() && oy == search_.y_count())) return;
                    if (search_.generation_index(ox, oy) >= index) return;
                    if (centres_near({axes_[0].centres[ox], axes_[1].centres[oy]}, at) && kept(ox, oy)) {
                        result = false;
                    }
                });
            });
        }
        settled_.emplace(key, result);
        if (result) {
            kept_.push_back(*candidate);
            if (!rank_ || rank_of(*candidate) > *rank_) rank_ = rank_of(*candidate);
        }
        return result;
    }

    // Calls `f` for every option whose centre lies within the tolerance (and a little more) of option `i`'s.
    template <class F>
    static void for_each_near(const Axis& axis, std::uint32_t i, F f) {
        constexpr double kReach = kTolerance + 1e-3;
        const double c = axis.centres[i];
        auto it = std::partition_point(axis.by_centre.begin(), axis.by_centre.end(),
                                       [&](std::uint32_t o) { return axis.centres[o] < c - kReach; });
        for (; it != axis.by_centre.end() && axis.centres[*it] <= c + kReach; ++it) f(*it);
    }

    // The distances of the kept candidates of the rank found, ascending.
    std::vector<float> ranked_distances() const {
        std::vector<float> d;
        for (const SnapCandidate& c : kept_) {
            if (rank_of(c) == *rank_) d.push_back(c.distance_sq);
        }
        std::sort(d.begin(), d.end());
        return d;
    }

    // The end of the chain of near ties that starts at the nearest distance found.
    static float chain_end(const std::vector<float>& sorted) {
        std::size_t i = 0;
        while (i + 1 < sorted.size() && !(sorted[i + 1] - sorted[i] > kTolerance)) ++i;
        return sorted[i];
    }

    // Whether every distance from `nearest_left` on is more than the tolerance beyond the chain's end.
    bool beyond_ties(double nearest_left) {
        if (chain_known_for_ != kept_.size()) {
            const auto distances = ranked_distances();
            chain_known_for_ = kept_.size();
            chain_end_ = distances.empty() ? std::nullopt : std::optional<double>(chain_end(distances));
        }
        return chain_end_ && nearest_left > *chain_end_ + kTolerance + 1e-3 + 1e-5 * std::fabs(*chain_end_);
    }

    std::optional<Rect> winner() const {
        if (!rank_) return std::nullopt;
        const float end = chain_end(ranked_distances());
        std::vector<SnapCandidate> contenders;
        for (const SnapCandidate& c : kept_) {
            if (rank_of(c) == *rank_ && c.distance_sq <= end) contenders.push_back(c);
        }
        std::sort(contenders.begin(), contenders.end(),
                  [](const SnapCandidate& a, const SnapCandidate& b) { return a.index < b.index; });
        const SnapCandidate* best = &contenders.front();
        for (const SnapCandidate& c : contenders) {
            if (better(c, *best)) best = &c;
        }
        return best->rect;
    }

    const SnapSearch& search_;
    Point query_centre_;
    Axis axes_[2];
    std::unordered_map<std::uint64_t, bool> settled_;
    std::vector<SnapCandidate> kept_;
    std::optional<Rank> rank_;
    std::vector<std::uint32_t> related_;
    std::size_t chain_known_for_ = 0;  // the number of kept candidates `chain_end_` was found from
    std::optional<double> chain_end_;
};

std::optional<std::optional<Rect>> SnapSearch::nearest_first() const { return NearestFirst(*this).run(); }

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
    if (const auto cheapest_first = search.nearest_first()) return *cheapest_first;
    return search.in_generation_order();
}

}  // namespace layout_snap
