// The database schema and the in-place steps that bring an older library database up to it.
// Every step inspects the database before changing it, so running them all again changes nothing.
#pragma once

#include <span>
#include <string_view>

#include "storage/sqlite.hpp"
#include "util/result.hpp"

namespace storage::db {

// The batch that creates every missing table and the embeddings index, and switches the file to WAL.
extern const std::string_view kSchemaBatch;

// One column that older databases may lack, and the statement that adds it.
struct ColumnStep {
    std::string_view name;
    std::string_view table;   // a constant table name: it is spliced into PRAGMA table_info
    std::string_view column;
    std::string_view alter;
    std::string_view message;  // "failed to add ...: {}"
    // Runs after the column is known to exist, on every start, whether or not it was just added.
    util::Status (*then)(sqlite::Connection&) = nullptr;
};

// The index the board list counts each board's live placements through; made once the columns it covers exist.
util::Status ensure_board_items_board_index(sqlite::Connection& connection);

// The two archived-column steps, in the order initialize runs them.
std::span<const ColumnStep> archived_column_steps();
// The column steps, in the order initialize runs them.
std::span<const ColumnStep> column_steps();

util::Result<bool> table_has_column(sqlite::Connection& connection, std::string_view table, std::string_view column);
util::Status ensure_column(sqlite::Connection& connection, const ColumnStep& step);
// Runs the steps in order; the first failure ends the walk with its message.
util::Status ensure_columns(sqlite::Connection& connection, std::span<const ColumnStep> steps);

util::Status ensure_canvas_stack_items_populated(sqlite::Connection& connection);
util::Status migrate_default_board_viewport(sqlite::Connection& connection);

}  // namespace storage::db
