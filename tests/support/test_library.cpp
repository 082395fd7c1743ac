// Arranging and inspecting a real library database from storage tests.
#include "support/test_library.hpp"

#include <sqlite3.h>

#include <stdexcept>

#include "util/format.hpp"

namespace support {

namespace {

// Sets up a library in a temporary folder, lets tests write rows straight into its tables and
// renders them as text to compare. The methods that run SQL open a connection for the call instead
// of sharing one. A failed open or statement throws std::runtime_error, so arranging code needs no
// checks of its own. Snapshots are built on the row dump, and injected failures on plain
// execution.
storage::sqlite::Connection open(const storage::db::Library& library) {
    auto connection = library.connection();
    if (!connection) throw std::runtime_error(connection.error());
    return std::move(*connection);
}

}  // namespace

TestLibrary::TestLibrary() : root_(dir_ / "library") {
    auto library = storage::db::Library::initialize(root_);
    if (!library) throw std::runtime_error(library.error());
    library_ = std::move(*library);
}

void TestLibrary::exec(std::string_view sql) const {
    auto connection = open(library_);
    if (auto done = connection.exec(sql); !done) {
        throw std::runtime_error(util::format("{}: {}", sql, done.error()));
    }
}

std::int64_t TestLibrary::scalar(std::string_view sql) const {
    auto connection = open(library_);
    // Column 0 alone is read, so the query has to put its number first.
    auto value = connection.query_one(sql, [](const storage::sqlite::Row& row) { return row.i64(0); });
    if (!value) throw std::runtime_error(util::format("{}: {}", sql, value.error()));
    return *value;
}

std::string TestLibrary::rows(std::string_view sql) const {
    auto connection = open(library_);
    // Prepared but not run, just to learn how many columns the query yields.
    auto probe = connection.prepare(sql);
    if (!probe) throw std::runtime_error(util::format("{}: {}", sql, probe.error()));
    const int count = sqlite3_column_count(probe->handle());
    // quote() renders every storage class unambiguously, so a value whose type changed shows as a changed row.
    std::string names;
    // Two columns give the names `c0, c1` and the expression `quote(c0) || '|' || quote(c1)`, so
    // the row (7, 'a') reads `7|'a'`. quote() also turns NULL into a word; a bare NULL would make
    // the whole concatenation NULL.
    std::string quoted;
    for (int i = 0; i < count; ++i) {
        names += util::format("{}c{}", i == 0 ? "" : ", ", i);
        quoted += util::format("{}quote(c{})", i == 0 ? "" : " || '|' || ", i);
    }
    // Renaming through the WITH clause lets the outer SELECT reach columns whose own names repeat
    // or are expressions. The query sits inside parentheses, so it must be a single SELECT without
    // a closing semicolon.
    auto statement = connection.prepare(util::format("WITH q({}) AS ( {} ) SELECT {} FROM q", names, sql, quoted));
    if (!statement) throw std::runtime_error(util::format("{}: {}", sql, statement.error()));
    auto lines = statement->collect([](const storage::sqlite::Row& row) { return row.text(0); });
    if (!lines) throw std::runtime_error(util::format("{}: {}", sql, lines.error()));
    std::string out;
    for (const auto& line : *lines) out += line + "\n";
    return out;
}

// Tables are read one after another over separate connections, so a write made meanwhile can show
// in a later table and be absent from an earlier one.
std::string TestLibrary::snapshot() const {
    std::string out;
    for (const char* table :
         {"boards", "assets", "board_items", "canvas_annotations", "canvas_stack_items", "user_session"}) {
        // The heading appears for an empty table too, and the rowid order keeps unchanged tables
        // comparing equal.
        out += util::format("[{}]\n", table);
        out += rows(util::format("SELECT * FROM {} ORDER BY rowid", table));
    }
    return out;
}

std::int64_t TestLibrary::add_board(std::string_view name) const {
    auto connection = open(library_);
    if (auto done = connection.execute("INSERT INTO boards (name) VALUES (?1)", name); !done) {
        throw std::runtime_error(done.error());
    }
    // SQLite keeps the last rowid per connection, so it has to be asked of the one that inserted.
    return connection.last_insert_rowid();
}

std::int64_t TestLibrary::add_asset(std::uint32_t width, std::uint32_t height) const {
    auto connection = open(library_);
    // The counter sets assets apart: n = 3 gives asset-3.png, 1003 bytes and import time
    // 1700000003. Just the row is made, with no picture behind the path.
    const int n = ++next_asset_;
    const auto path = library_.originals_dir / util::format("asset-{}.png", n);
    if (auto done = connection.execute(
            "INSERT INTO assets (original_path, filename, mime_type, width, height, file_size, imported_at) "
            "VALUES (?1, ?2, 'image/png', ?3, ?4, ?5, ?6)",
            util::path_to_text(path), path.filename().string(), width, height, 1000 + n, 1700000000 + n);
        !done) {
        throw std::runtime_error(done.error());
    }
    return connection.last_insert_rowid();
}

std::int64_t TestLibrary::add_item(std::int64_t board_id, std::int64_t asset_id, std::int32_t z_index, float x,
                                   float y, float scale) const {
    auto connection = open(library_);
    // Rotation is fixed at 0, and this insert names no stack position; add_stack_entry sets one.
    if (auto done = connection.execute(
            "INSERT INTO board_items (board_id, asset_id, x, y, scale, rotation, z_index) "
            "VALUES (?1, ?2, ?3, ?4, ?5, 0.0, ?6)",
            board_id, asset_id, x, y, scale, z_index);
        !done) {
        throw std::runtime_error(done.error());
    }
    return connection.last_insert_rowid();
}

std::int64_t TestLibrary::add_annotation(std::int64_t board_id, std::string_view kind) const {
    auto connection = open(library_);
    if (auto done = connection.execute(
            "INSERT INTO canvas_annotations (board_id, kind, start_x, start_y, end_x, end_y) "
            "VALUES (?1, ?2, 0.0, 0.0, 10.0, 10.0)",
            board_id, kind);
        !done) {
        throw std::runtime_error(done.error());
    }
    return connection.last_insert_rowid();
}

// Kind, id and index go in as given, so a test can arrange gaps or odd orders as far as the
// schema's constraints let it.
void TestLibrary::add_stack_entry(std::int64_t board_id, std::string_view kind, std::int64_t item_id,
                                  std::int64_t stack_index) const {
    auto connection = open(library_);
    if (auto done = connection.execute(
            "INSERT INTO canvas_stack_items (board_id, item_kind, item_id, stack_index) VALUES (?1, ?2, ?3, ?4)",
            board_id, kind, item_id, stack_index);
        !done) {
        throw std::runtime_error(done.error());
    }
}

std::string TestLibrary::stack_rows(std::int64_t board_id) const {
    auto connection = open(library_);
    // Kind and id break ties, so entries sharing a stack index still come out in a fixed order.
    auto statement = connection.prepare(
        "SELECT item_kind, item_id, stack_index FROM canvas_stack_items WHERE board_id = ?1 "
        "ORDER BY stack_index, item_kind, item_id");
    if (!statement) throw std::runtime_error(statement.error());
    if (auto bound = statement->bind_all(board_id); !bound) throw std::runtime_error(bound.error());
    auto lines = statement->collect([](const storage::sqlite::Row& row) -> util::Result<std::string> {
        auto kind = row.text(0);
        if (!kind) return util::fail(kind.error());
        // Kind `k`, id 5 and index 0 read `k 5@0`. A number that cannot be read shows as -1, while
        // an unreadable kind fails the whole call.
        return util::format("{} {}@{}", *kind, row.i64(1).value_or(-1), row.i64(2).value_or(-1));
    });
    if (!lines) throw std::runtime_error(lines.error());
    std::string out;
    for (const auto& line : *lines) out += (out.empty() ? "" : ", ") + line;
    return out;
}

void TestLibrary::inject_failure(std::string_view name, std::string_view event_and_table,
                                 std::string_view when) const {
    // The parts are spliced in as SQL, because a CREATE TRIGGER takes no bound parameters. `BEFORE
    // INSERT ON assets` with `NEW.width > 5` fails just the wider rows; an empty condition fails
    // every row. ABORT undoes the failing statement but leaves an enclosing transaction open. The
    // trigger is part of the database, so it acts on other connections too.
    exec(util::format("CREATE TRIGGER {} {} {} BEGIN SELECT RAISE(ABORT, 'injected'); END;", name, event_and_table,
                      when.empty() ? std::string() : util::format("WHEN {}", when)));
}

void TestLibrary::remove_root() const {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing. The temporary folder around
    // the root stays.
    std::filesystem::remove_all(root_, ignored);
}

}  // namespace support
