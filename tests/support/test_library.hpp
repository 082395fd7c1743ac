// A real library in a temporary folder for storage tests, with plain-SQL helpers to arrange rows the
// operations under test then read, and to take a snapshot of every row for all-or-nothing checks.
// Helpers throw std::runtime_error on a failed statement, so a broken arrangement fails the test loudly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "storage/db.hpp"
#include "support/temp_dir.hpp"

namespace support {

class TestLibrary {
public:
    TestLibrary();

    const storage::db::Library& library() const { return library_; }
    const storage::db::Library* operator->() const { return &library_; }
    const std::filesystem::path& root() const { return root_; }

    // Runs SQL on a connection of its own.
    void exec(std::string_view sql) const;
    // The first column of the first row as an integer.
    std::int64_t scalar(std::string_view sql) const;
    // Every row of the query, one line each, columns as SQLite quotes them ("1|'a'|NULL").
    std::string rows(std::string_view sql) const;
    // Every row of every table of boards, assets, placements, annotations, stacking order and session.
    std::string snapshot() const;

    std::int64_t add_board(std::string_view name) const;
    std::int64_t add_asset(std::uint32_t width = 400, std::uint32_t height = 300) const;
    std::int64_t add_item(std::int64_t board_id, std::int64_t asset_id, std::int32_t z_index = 0, float x = 0.0f,
                          float y = 0.0f, float scale = 1.0f) const;
    std::int64_t add_annotation(std::int64_t board_id, std::string_view kind = "line") const;
    void add_stack_entry(std::int64_t board_id, std::string_view kind, std::int64_t item_id,
                         std::int64_t stack_index) const;
    // "placement 3, annotation 5" for the stored rows of a board, by stack index then kind and id.
    std::string stack_rows(std::int64_t board_id) const;

    // A trigger that fails every matching write with the text "injected".
    void inject_failure(std::string_view name, std::string_view event_and_table, std::string_view when = "") const;

    // Takes the folder away so that any later connection fails to open.
    void remove_root() const;

private:
    TempDir dir_;
    std::filesystem::path root_;
    storage::db::Library library_;
    mutable int next_asset_ = 0;
};

}  // namespace support
