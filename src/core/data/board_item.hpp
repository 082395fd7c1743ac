// Records of boards, placements and the stacking order, as the storage layer reads and writes them.
// Plain values with no behaviour beyond their stored texts; copied freely across threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/asset.hpp"

namespace data::board_item {

// A board's background pattern. The member order is part of the canvas's contract (Dots, Grid, None).
enum class CanvasBackground { Dots, Grid, None };

std::string_view as_str(CanvasBackground background);
// Exact, case-sensitive; none for any other text. Readers that must never fail map none to `None` themselves.
std::optional<CanvasBackground> canvas_background_from_str(std::string_view text);

struct Board {
    std::int64_t id = 0;
    std::string name;
    bool archived = false;

    bool operator==(const Board&) const = default;
};

struct BoardSummary {
    std::int64_t id = 0;
    std::string name;
    bool archived = false;
    std::int64_t item_count = 0;  // live placements only; annotations are not counted

    bool operator==(const BoardSummary&) const = default;
};

// One placement of an asset on a board.
struct BoardItem {
    std::int64_t id = 0;
    std::int64_t asset_id = 0;
    float x = 0.0f;  // world centre
    float y = 0.0f;
    float scale = 1.0f;     // world units per image pixel
    float rotation = 0.0f;  // radians
    std::int32_t z_index = 0;
    bool archived = false;

    bool operator==(const BoardItem&) const = default;
};

struct BoardItemWithAsset {
    BoardItem item;
    asset::ImageAsset asset;

    bool operator==(const BoardItemWithAsset&) const = default;
};

// A placement as an axis-aligned rectangle (rotation ignored). Import reservations reuse it with negative ids.
struct BoardLayoutItem {
    std::int64_t id = 0;
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    bool operator==(const BoardLayoutItem&) const = default;
};

enum class CanvasStackItemKind { Placement, Annotation };

std::string_view as_str(CanvasStackItemKind kind);
std::optional<CanvasStackItemKind> canvas_stack_item_kind_from_str(std::string_view text);

// One entry of a board's back-to-front stacking order: a placement id or an annotation id, tagged.
struct CanvasStackItem {
    CanvasStackItemKind kind = CanvasStackItemKind::Placement;
    std::int64_t id = 0;

    static constexpr CanvasStackItem placement(std::int64_t id) { return {CanvasStackItemKind::Placement, id}; }
    static constexpr CanvasStackItem annotation(std::int64_t id) { return {CanvasStackItemKind::Annotation, id}; }

    bool operator==(const CanvasStackItem&) const = default;
};

}  // namespace data::board_item
