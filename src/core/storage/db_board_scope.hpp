// Connection-level routines that every board-scoped storage operation shares: which board is active, whether a
// board is live, a board's camera and background, and putting a new item on top of a board's stacking order.
// They run on the caller's connection and never open one of their own.
#pragma once

#include <cstdint>

#include "data/board_item.hpp"
#include "storage/sqlite.hpp"
#include "util/result.hpp"

namespace storage::db {

// A board's camera and background as stored in its row.
struct BoardViewportState {
    float pan_x = 0.0f;
    float pan_y = 0.0f;
    float zoom = 1.0f;
    data::board_item::CanvasBackground background = data::board_item::CanvasBackground::None;

    bool operator==(const BoardViewportState&) const = default;
};

// The active board and its viewport, as the board switch and start-up apply them.
struct SessionViewport {
    std::int64_t active_board_id = 0;
    BoardViewportState viewport;

    bool operator==(const SessionViewport&) const = default;
};

// The session's active board when it is live, else the live board with the lowest id. Never writes: a stale
// session row stays stale until a board is activated or deleted.
util::Result<std::int64_t> active_board_id(sqlite::Connection& connection);

util::Result<bool> board_is_non_archived(sqlite::Connection& connection, std::int64_t board_id);

// The error is the bare cause (the callers word their own message); a missing row gives sqlite::kNoRows.
util::Result<BoardViewportState> board_viewport_state(sqlite::Connection& connection, std::int64_t board_id);

// Puts the item above everything on the board, one past the highest stored index (gaps and entries of items that
// are no longer live count). An item already in the order is moved to the top.
util::Status append_canvas_stack_item(sqlite::Connection& connection, std::int64_t board_id,
                                      const data::board_item::CanvasStackItem& item);

}  // namespace storage::db
