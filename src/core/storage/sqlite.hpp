// The one thin layer over SQLite's C API: connection, statement, transaction guard and strict column readers.
// Errors are SQLite's own cause texts; callers wrap them in their "failed to ..." messages.
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/format.hpp"
#include "util/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace storage::sqlite {

// The cause text of a query that had to return a row and returned none.
inline constexpr std::string_view kNoRows = "Query returned no rows";

// A double narrowed to float without undefined behaviour: beyond FLT_MAX gives +-infinity, NaN stays NaN.
float narrow_to_f32(double value);

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// Contiguous ranges of byte-sized, non-char elements are bound as blobs (std::vector<std::uint8_t>,
// std::span<const std::byte>, ...). Character ranges are text.
template <class T>
concept BlobLike = std::ranges::contiguous_range<T> && std::ranges::sized_range<T> &&
                   sizeof(std::ranges::range_value_t<T>) == 1 &&
                   !std::same_as<std::remove_cv_t<std::ranges::range_value_t<T>>, char>;
}  // namespace detail

// Read access to the current row of a stepped statement. Valid until the statement steps again.
// Every reader checks the stored type first: sqlite3_column_* would silently coerce TEXT, NULL or BLOB to 0
// and truncate REAL to an integer.
class Row {
public:
    explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

    util::Result<std::int64_t> i64(int column) const;
    util::Result<std::int32_t> i32(int column) const;
    util::Result<std::uint32_t> u32(int column) const;
    util::Result<std::uint64_t> u64(int column) const;
    // REAL, or INTEGER read as its floating value.
    util::Result<double> f64(int column) const;
    util::Result<float> f32(int column) const;
    // A flag stored as INTEGER: any value other than 0 is true.
    util::Result<bool> boolean(int column) const;
    // TEXT that is valid UTF-8.
    util::Result<std::string> text(int column) const;
    // BLOB only; a zero-length blob reads as an empty vector.
    util::Result<std::vector<std::uint8_t>> blob(int column) const;

    bool is_null(int column) const;

private:
    util::Status expect_type(int column, int wanted) const;
    util::Result<std::int64_t> integer_in(int column, std::int64_t low, std::uint64_t high) const;

    sqlite3_stmt* stmt_;
};

// One prepared statement, finalised when it goes out of scope. Parameters are numbered from 1.
class Statement {
public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Binds one value: integers, bool (as 0/1), floating point (as double), text, byte ranges (as blobs),
    // std::nullopt / nullptr (as NULL) and std::optional of any of these. Unsigned values above INT64_MAX fail.
    template <class T>
    util::Status bind(int index, const T& value);

    // Binds the arguments to parameters 1, 2, ... in turn.
    template <class... Args>
    util::Status bind_all(const Args&... args) {
        int index = 0;
        util::Status status;
        (void)((status = bind(++index, args), status.has_value()) && ...);
        (void)index;
        return status;
    }

    // Resets the statement and binds the arguments afresh: the next use of a statement prepared once.
    template <class... Args>
    util::Status rebind(const Args&... args) {
        if (auto reset_done = reset(); !reset_done) return reset_done;
        return bind_all(args...);
    }

    // Advances to the next row: true when a row is ready, false when the statement is done.
    util::Result<bool> step();
    // Steps until the statement is done, ignoring any rows.
    util::Status run();
    util::Status reset();

    Row row() const { return Row(stmt_); }

    // Steps once and reads that row; no row gives kNoRows.
    template <class Read>
    auto single(Read&& read) -> std::invoke_result_t<Read&, const Row&>;

    // Steps through every row and collects what `read` makes of each; the first failure ends the walk.
    template <class Read>
    auto collect(Read&& read) -> util::Result<std::vector<typename std::invoke_result_t<Read&, const Row&>::value_type>>;

    sqlite3_stmt* handle() const { return stmt_; }

private:
    util::Status bind_null(int index);
    util::Status bind_int64(int index, std::int64_t value);
    util::Status bind_double(int index, double value);
    util::Status bind_text(int index, std::string_view value);
    util::Status bind_blob(int index, const void* data, std::size_t size);
    util::Status check_bind(int rc);

    sqlite3_stmt* stmt_ = nullptr;
};

// One open database connection, closed with sqlite3_close_v2 when it goes out of scope. One thread at a time.
class Connection {
public:
    // Opens `path` with the given sqlite3_open_v2 flags. The error is SQLite's cause text.
    static util::Result<Connection> open(const std::filesystem::path& path, int flags);

    using Turn = std::unique_lock<std::recursive_timed_mutex>;

    Connection() = default;
    Connection(Connection&& other) noexcept
        : db_(std::exchange(other.db_, nullptr)), turn_(std::move(other.turn_)) {}
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Runs a batch of statements with sqlite3_exec; rows they return are discarded.
    util::Status exec(std::string_view sql);
    // Prepares exactly one statement.
    util::Result<Statement> prepare(std::string_view sql);

    // Prepare, bind and run to completion, with one cause text for any failure.
    template <class... Args>
    util::Status execute(std::string_view sql, const Args&... args) {
        auto stmt = prepare(sql);
        if (!stmt) return util::fail(std::move(stmt.error()));
        if (auto bound = stmt->bind_all(args...); !bound) return bound;
        return stmt->run();
    }

    // Prepare, bind and read the first row with `read`; no row gives kNoRows.
    template <class Read, class... Args>
    auto query_one(std::string_view sql, Read&& read, const Args&... args)
        -> std::invoke_result_t<Read&, const Row&> {
        auto stmt = prepare(sql);
        if (!stmt) return util::fail(std::move(stmt.error()));
        if (auto bound = stmt->bind_all(args...); !bound) return util::fail(std::move(bound.error()));
        return stmt->single(read);
    }

    std::int64_t last_insert_rowid() const;
    // Rows changed by the most recent INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    // False in autocommit mode: no BEGIN is open, or SQLite rolled the open one back on its own (a full disk,
    // an I/O error, a trigger's RAISE(ROLLBACK)).
    bool in_transaction() const;
    sqlite3* handle() const { return db_; }
    // Keeps `turn` until the connection is closed, for connections that must not overlap with others.
    void hold_turn(Turn turn) { turn_ = std::move(turn); }

private:
    explicit Connection(sqlite3* db) : db_(db) {}
    sqlite3* db_ = nullptr;
    Turn turn_;  // released after the close: members go after the destructor's body
};

// Begins a transaction with the given statement and rolls it back on destruction unless commit() succeeded or
// SQLite has already rolled it back.
class Transaction {
public:
    static util::Result<Transaction> begin(Connection& connection, std::string_view begin_sql = "BEGIN DEFERRED");

    Transaction(Transaction&& other) noexcept
        : connection_(std::exchange(other.connection_, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    util::Status commit();

private:
    explicit Transaction(Connection& connection) : connection_(&connection) {}
    Connection* connection_;  // null once committed or moved from
};

// ---- templates ----

template <class T>
util::Status Statement::bind(int index, const T& value) {
    using V = std::remove_cvref_t<T>;
    if constexpr (std::same_as<V, std::nullopt_t> || std::same_as<V, std::nullptr_t>) {
        return bind_null(index);
    } else if constexpr (detail::is_optional<V>::value) {
        return value ? bind(index, *value) : bind_null(index);
    } else if constexpr (std::same_as<V, bool>) {
        return bind_int64(index, value ? 1 : 0);
    } else if constexpr (std::integral<V> && std::is_signed_v<V>) {
        return bind_int64(index, static_cast<std::int64_t>(value));
    } else if constexpr (std::integral<V>) {
        if (static_cast<std::uint64_t>(value) > static_cast<std::uint64_t>(INT64_MAX)) {
            return util::fail(util::format("parameter {}: {} out of range", index, value));
        }
        return bind_int64(index, static_cast<std::int64_t>(value));
    } else if constexpr (std::floating_point<V>) {
        return bind_double(index, static_cast<double>(value));
    } else if constexpr (std::convertible_to<const V&, std::string_view>) {
        return bind_text(index, std::string_view(value));
    } else if constexpr (detail::BlobLike<V>) {
        return bind_blob(index, std::ranges::data(value), std::ranges::size(value));
    } else {
        static_assert(sizeof(V) == 0, "no SQLite binding for this type");
    }
}

template <class Read>
auto Statement::single(Read&& read) -> std::invoke_result_t<Read&, const Row&> {
    auto has_row = step();
    if (!has_row) return util::fail(std::move(has_row.error()));
    if (!*has_row) return util::fail(std::string(kNoRows));
    return read(row());
}

template <class Read>
auto Statement::collect(Read&& read)
    -> util::Result<std::vector<typename std::invoke_result_t<Read&, const Row&>::value_type>> {
    std::vector<typename std::invoke_result_t<Read&, const Row&>::value_type> rows;
    while (true) {
        auto has_row = step();
        if (!has_row) return util::fail(std::move(has_row.error()));
        if (!*has_row) return rows;
        auto value = read(row());
        if (!value) return util::fail(std::move(value.error()));
        rows.push_back(std::move(*value));
    }
}

}  // namespace storage::sqlite
