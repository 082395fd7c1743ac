// MaxRects packing with the best-short-side-fit rule, over the strip widths from the square root of the
// total area up to a single row, keeping the squarest result.
#include "canvas/canvas_compact_layout.hpp"

#include <algorithm>
#include <cmath>

namespace canvas {

using data::board_item::BoardLayoutItem;
using geometry::maximum;
using geometry::minimum;

namespace {

// Every comparison of the packer tolerates this much.
constexpr float kEps = 0.001f;

bool within(float a, float b) { return std::fabs(a - b) <= kEps; }
// `a` is smaller than `b` by at least the tolerance.
bool smaller_by_eps(float a, float b) { return b - a >= kEps; }

struct FreeRect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;

    float right() const { return x + w; }
    float bottom() const { return y + h; }
};

bool overlaps(const FreeRect& f, const FreeRect& p) {
    return f.right() > p.x + kEps && f.bottom() > p.y + kEps && f.x < p.right() - kEps && f.y < p.bottom() - kEps;
}

bool contained_in(const FreeRect& i, const FreeRect& j) {
    return i.x >= j.x - kEps && i.y >= j.y - kEps && i.right() <= j.right() + kEps && i.bottom() <= j.bottom() + kEps;
}

// The pieces of `f` around the cell `p`: above, below, left, right.
void split_around(const FreeRect& f, const FreeRect& p, std::vector<FreeRect>& out) {
    if (p.y > f.y + kEps) out.push_back({f.x, f.y, f.w, p.y - f.y});
    if (p.bottom() < f.bottom() - kEps) out.push_back({f.x, p.bottom(), f.w, f.bottom() - p.bottom()});
    if (p.x > f.x + kEps) out.push_back({f.x, f.y, p.x - f.x, f.h});
    if (p.right() < f.right() - kEps) out.push_back({p.right(), f.y, f.right() - p.right(), f.h});
}

// Removes rectangles held by another one; of two equal ones the later stays. True when anything went.
bool prune(std::vector<FreeRect>& rects) {
    bool changed = false;
    std::size_t i = 0;
    while (i < rects.size()) {
        bool removed = false;
        for (std::size_t j = 0; j < rects.size(); ++j) {
            if (j != i && contained_in(rects[i], rects[j])) {
                rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(i));
                removed = changed = true;
                break;
            }
        }
        if (!removed) ++i;
    }
    return changed;
}

// Joins rectangles that share a whole side. True when anything merged.
bool merge(std::vector<FreeRect>& rects) {
    bool changed = false;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        std::size_t j = i + 1;
        while (j < rects.size()) {
            FreeRect& a = rects[i];
            const FreeRect b = rects[j];
            bool merged = false;
            if (within(a.x, b.x) && within(a.w, b.w)) {
                if (within(a.bottom(), b.y)) {
                    a.h += b.h;
                    merged = true;
                } else if (within(b.bottom(), a.y)) {
                    a = {b.x, b.y, b.w, a.h + b.h};
                    merged = true;
                }
            } else if (within(a.y, b.y) && within(a.h, b.h)) {
                if (within(a.right(), b.x)) {
                    a.w += b.w;
                    merged = true;
                } else if (within(b.right(), a.x)) {
                    a = {b.x, b.y, a.w + b.w, b.h};
                    merged = true;
                }
            }
            if (merged) {
                rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
                changed = true;
            } else {
                ++j;
            }
        }
    }
    return changed;
}

struct Fit {
    std::size_t index = 0;
    float short_side = 0.0f;
    float long_side = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
};

// Best short side fit: the smaller short leftover, then the smaller long leftover, then the higher position,
// then the one further left; a full tie keeps the earlier rectangle.
bool fits_better(const Fit& c, const Fit& b) {
    if (c.short_side > b.short_side) return false;
    if (smaller_by_eps(c.short_side, b.short_side)) return true;
    if (c.long_side <= b.long_side && smaller_by_eps(c.long_side, b.long_side)) return true;
    if (!within(c.long_side, b.long_side)) return false;
    if (c.y <= b.y && smaller_by_eps(c.y, b.y)) return true;
    if (!within(c.y, b.y)) return false;
    return c.x < b.x;
}

struct Packed {
    std::vector<LayoutPlacement> placements;
    geometry::Point size;
};

std::optional<Packed> pack_into_strip(std::span<const BoardLayoutItem> items, float gap, float strip_width) {
    float total_height = 0.0f;
    float tallest = 0.0f;
    for (const BoardLayoutItem& item : items) {
        total_height += item.height + gap;
        tallest = maximum(tallest, item.height + gap);
    }
    std::vector<FreeRect> free{{0.0f, 0.0f, strip_width, maximum(total_height, tallest)}};
    Packed packed;
    packed.placements.reserve(items.size());
    std::optional<geometry::Rect> bounds;

    for (const BoardLayoutItem& item : items) {
        const float need_w = item.width + gap;
        const float need_h = item.height + gap;
        if (need_w > strip_width + kEps) return std::nullopt;

        std::optional<Fit> best;
        for (std::size_t i = 0; i < free.size(); ++i) {
            const FreeRect& f = free[i];
            if (!(need_w <= f.w + kEps && need_h <= f.h + kEps)) continue;
            const float left_w = f.w - need_w;
            const float left_h = f.h - need_h;
            const Fit fit{i, minimum(left_w, left_h), maximum(left_w, left_h), f.x, f.y};
            if (!best || fits_better(fit, *best)) best = fit;
        }
        if (!best) return std::nullopt;

        // The item sits in the top-left of its cell; the gap trails to its right and below.
        const FreeRect cell{best->x, best->y, need_w, need_h};
        const geometry::Point centre{best->x + item.width / 2.0f, best->y + item.height / 2.0f};
        packed.placements.push_back({item.id, centre});
        const geometry::Point half{item.width / 2.0f, item.height / 2.0f};
        const geometry::Rect own{centre - half, centre + half};
        bounds = bounds ? geometry::union_of(*bounds, own) : own;

        std::vector<FreeRect> next;
        next.reserve(free.size() + 4);
        for (std::size_t i = 0; i < free.size(); ++i) {
            if (overlaps(free[i], cell)) {
                split_around(free[i], cell, next);
            } else {
                // A chosen rectangle that the cell does not overlap (a zero-sized item) stays as it is.
                next.push_back(free[i]);
            }
        }
        std::erase_if(next, [](const FreeRect& f) { return f.w <= kEps || f.h <= kEps; });
        while (true) {
            const bool pruned = prune(next);
            const bool merged = merge(next);
            if (!pruned && !merged) break;
        }
        free = std::move(next);
    }
    if (bounds) packed.size = {maximum(bounds->width(), 0.0f), maximum(bounds->height(), 0.0f)};
    return packed;
}

}  // namespace

void sort_for_compact_layout(std::vector<BoardLayoutItem>& items) {
    std::stable_sort(items.begin(), items.end(), [](const BoardLayoutItem& a, const BoardLayoutItem& b) {
        const auto by_side = geometry::total_order(maximum(b.width, b.height), maximum(a.width, a.height));
        if (by_side != 0) return by_side < 0;
        const auto by_area = geometry::total_order(b.width * b.height, a.width * a.height);
        if (by_area != 0) return by_area < 0;
        return a.id < b.id;
    });
}

std::vector<float> compact_layout_strip_widths(std::span<const BoardLayoutItem> items, float gap) {
    const float g = maximum(gap, 0.0f);
    float area = 0.0f;
    float widest = 0.0f;
    for (const BoardLayoutItem& item : items) {
        area += (item.width + g) * (item.height + g);
        widest = maximum(widest, item.width + g);
    }
    std::vector<float> widths{maximum(std::sqrt(area), widest)};
    float running = 0.0f;
    for (const BoardLayoutItem& item : items) {
        running += item.width + g;
        widths.push_back(maximum(running, widest));
    }
    std::sort(widths.begin(), widths.end(), [](float a, float b) { return geometry::total_order(a, b) < 0; });
    std::vector<float> distinct;
    for (float w : widths) {
        if (distinct.empty() || !(std::fabs(w - distinct.back()) < 0.5f)) distinct.push_back(w);
    }
    return distinct;
}

std::optional<CompactLayout> best_compact_layout(std::span<const BoardLayoutItem> items, float gap) {
    if (items.empty()) return std::nullopt;
    // A stored setting may hold any float: a negative gap would pack items overlapping, a NaN one would turn
    // every position into NaN.
    const float g = maximum(gap, 0.0f);
    const std::vector<float> widths = compact_layout_strip_widths(items, g);

    std::optional<Packed> best;
    float best_aspect = 0.0f;
    float best_area = 0.0f;
    for (float w : widths) {
        auto packed = pack_into_strip(items, g, w);
        if (!packed) continue;
        const float bw = packed->size.x;
        const float bh = packed->size.y;
        const float aspect = maximum(bw, bh) / maximum(minimum(bw, bh), 1.0f);
        const float block_area = bw * bh;
        // On a tie the earlier, narrower strip stays.
        const bool wins = !best || (aspect <= best_aspect &&
                                    (smaller_by_eps(aspect, best_aspect) ||
                                     (within(aspect, best_aspect) && block_area <= best_area &&
                                      smaller_by_eps(block_area, best_area))));
        if (wins) {
            best = std::move(packed);
            best_aspect = aspect;
            best_area = block_area;
        }
    }
    if (!best) return std::nullopt;
    return CompactLayout{std::move(best->placements), best->size};
}

}  // namespace canvas
