// SQLite wrapper: ownership of handles, binding rules and the strict column readers.
#include "storage/sqlite.hpp"

#include <sqlite3.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <limits>

#include "util/format.hpp"
#include "util/text.hpp"

namespace storage::sqlite {

namespace {

// Only for error texts. SQLITE_NULL has no case of its own and takes the default.
const char* type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "INTEGER";
        case SQLITE_FLOAT: return "REAL";
        case SQLITE_TEXT: return "TEXT";
        case SQLITE_BLOB: return "BLOB";
        default: return "NULL";
    }
}

// SQLite words a full disk "database or disk is full", or as a bare "disk I/O error" when a write or the
// wal-index's growth meets ENOSPC; both read the same to the user.
bool disk_full(sqlite3* db) {
    // The low byte of an extended code is its primary code: SQLITE_IOERR_WRITE is 778, and 778 &
    // 0xff gives 10, SQLITE_IOERR.
    const int code = sqlite3_extended_errcode(db) & 0xff;
    return code == SQLITE_FULL || (code == SQLITE_IOERR && sqlite3_system_errno(db) == ENOSPC);
}

// Reads the connection's most recent error, so call it straight after the failure, before another
// call on the same connection replaces the code and message.
std::string db_error(sqlite3* db) {
    if (disk_full(db)) return util::error_text(std::make_error_code(std::errc::no_space_on_device));
    return sqlite3_errmsg(db);
}

// What may follow the one statement of a prepare: spaces and semicolons, nothing that SQLite would skip.
bool only_separators(std::string_view tail) {
    return tail.find_first_not_of("; \t\r\n") == std::string_view::npos;
}

}  // namespace

float narrow_to_f32(double value) {
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    // Halfway between FLT_MAX and the next power of two is where round-to-nearest tips over to infinity, so
    // the shortest text of FLT_MAX ("3.4028235e+38", a hair above it as a double) still reads back as FLT_MAX.
    constexpr double kOverflowThreshold = 0x1.ffffffp+127;
    // The threshold itself counts as overflow: a tie rounds to the even neighbour, which here is
    // the power of two above FLT_MAX.
    if (value >= kOverflowThreshold) return std::numeric_limits<float>::infinity();
    if (value <= -kOverflowThreshold) return -std::numeric_limits<float>::infinity();
    // Values left between FLT_MAX and the threshold are clamped by hand, since casting a double
    // outside float's range is undefined behaviour.
    if (value > FLT_MAX) return FLT_MAX;
    if (value < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(value);
}

// ---- Row ----

util::Status Row::expect_type(int column, int wanted) const {
    // The type has to be asked before a sqlite3_column_* getter runs, because a getter may convert
    // the value and leave the reported type undefined.
    const int found = sqlite3_column_type(stmt_, column);
    if (found == wanted) return {};
    return util::fail(util::format("column {}: expected {}, found {}", column, type_name(wanted), type_name(found)));
}

// `low` is signed and `high` unsigned so that one check serves ranges from INT32_MIN up to
// UINT64_MAX. A negative value that passes `low` must skip the cast: for i32, -5 would turn into
// 18446744073709551611 and fail against INT32_MAX.
util::Result<std::int64_t> Row::integer_in(int column, std::int64_t low, std::uint64_t high) const {
    auto value = i64(column);
    if (!value) return value;
    const bool in_range = *value >= low && (*value < 0 || static_cast<std::uint64_t>(*value) <= high);
    if (!in_range) return util::fail(util::format("column {}: {} out of range", column, *value));
    return value;
}

util::Result<std::int64_t> Row::i64(int column) const {
    if (auto typed = expect_type(column, SQLITE_INTEGER); !typed) return util::fail(std::move(typed.error()));
    return sqlite3_column_int64(stmt_, column);
}

util::Result<std::int32_t> Row::i32(int column) const {
    auto value = integer_in(column, INT32_MIN, INT32_MAX);
    if (!value) return util::fail(std::move(value.error()));
    return static_cast<std::int32_t>(*value);
}

util::Result<std::uint32_t> Row::u32(int column) const {
    auto value = integer_in(column, 0, UINT32_MAX);
    if (!value) return util::fail(std::move(value.error()));
    return static_cast<std::uint32_t>(*value);
}

// SQLite integers are signed 64-bit, so only negative values fail here; bind likewise refuses
// unsigned values above INT64_MAX.
util::Result<std::uint64_t> Row::u64(int column) const {
    auto value = integer_in(column, 0, UINT64_MAX);
    if (!value) return util::fail(std::move(value.error()));
    return static_cast<std::uint64_t>(*value);
}

util::Result<double> Row::f64(int column) const {
    const int found = sqlite3_column_type(stmt_, column);
    if (found == SQLITE_FLOAT) return sqlite3_column_double(stmt_, column);
    // Integers beyond 2^53 may be rounded: 9007199254740993 reads as 9007199254740992.
    if (found == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(stmt_, column));
    return util::fail(util::format("column {}: expected REAL, found {}", column, type_name(found)));
}

util::Result<float> Row::f32(int column) const {
    auto value = f64(column);
    if (!value) return util::fail(std::move(value.error()));
    return narrow_to_f32(*value);
}

util::Result<bool> Row::boolean(int column) const {
    auto value = i64(column);
    if (!value) return util::fail(std::move(value.error()));
    return *value != 0;
}

util::Result<std::string> Row::text(int column) const {
    if (auto typed = expect_type(column, SQLITE_TEXT); !typed) return util::fail(std::move(typed.error()));
    // Fetch the text before its size, so that the byte count describes the UTF-8 form. Building
    // the string from that count keeps embedded NULs, and the copy outlives the next step.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
    std::string value = data ? std::string(data, size) : std::string();
    if (!util::is_valid_utf8(value)) return util::fail(util::format("column {}: TEXT is not valid UTF-8", column));
    return value;
}

util::Result<std::vector<std::uint8_t>> Row::blob(int column) const {
    if (auto typed = expect_type(column, SQLITE_BLOB); !typed) return util::fail(std::move(typed.error()));
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
    // SQLite hands back a null pointer for a zero-length blob; SQL NULL was already refused by the
    // type check.
    if (!data) return std::vector<std::uint8_t>();
    return std::vector<std::uint8_t>(data, data + size);
}

bool Row::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

// ---- Statement ----

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // Finalising a null statement is a no-op, so default-constructed and moved-from objects
        // need no check here or in the destructor.
        sqlite3_finalize(stmt_);
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// Takes its text from the result code alone. Binding to a statement that was stepped but not reset
// gives SQLITE_MISUSE, which is why rebind resets first.
util::Status Statement::check_bind(int rc) {
    if (rc == SQLITE_OK) return {};
    return util::fail(sqlite3_errstr(rc));
}

util::Status Statement::bind_null(int index) { return check_bind(sqlite3_bind_null(stmt_, index)); }

util::Status Statement::bind_int64(int index, std::int64_t value) {
    return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

util::Status Statement::bind_double(int index, double value) {
    return check_bind(sqlite3_bind_double(stmt_, index, value));
}

// A null pointer would store NULL even with length 0, so empty values point at a real empty buffer.
util::Status Statement::bind_text(int index, std::string_view value) {
    const char* data = value.data() ? value.data() : "";
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer may be
    // gone by the time the statement steps.
    return check_bind(sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

util::Status Statement::bind_blob(int index, const void* data, std::size_t size) {
    static const std::uint8_t kEmpty = 0;
    if (!data || size == 0) data = &kEmpty;
    return check_bind(sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_TRANSIENT));
}

// After false, do not step again without a reset: SQLite restarts a finished statement by itself
// and would run it a second time.
util::Result<bool> Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return util::fail(db_error(sqlite3_db_handle(stmt_)));
}

// Goes on past rows, such as those of a RETURNING clause, because a statement left at a row stays
// active and can hold its transaction open.
util::Status Statement::run() {
    while (true) {
        auto has_row = step();
        if (!has_row) return util::fail(std::move(has_row.error()));
        if (!*has_row) return {};
    }
}

util::Status Statement::reset() {
    // sqlite3_reset repeats the error of the last step, which step() has already reported, so its
    // code is ignored and a failed statement can be used again.
    sqlite3_reset(stmt_);
    // Without clearing, a parameter left unbound in the next use would keep its old value instead
    // of NULL.
    if (sqlite3_clear_bindings(stmt_) != SQLITE_OK) return util::fail(db_error(sqlite3_db_handle(stmt_)));
    return {};
}

// ---- Connection ----

util::Result<Connection> Connection::open(const std::filesystem::path& path, int flags) {
    const std::string& native = path.native();
    // SQLite reads the path as a C string and would stop at the NUL, opening a different file.
    if (native.find('\0') != std::string::npos) return util::fail("path contains a NUL byte");
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(native.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle that holds the cause and must be closed; it
        // is null only when SQLite could not allocate one.
        std::string cause = db ? db_error(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        return util::fail(std::move(cause));
    }
    return Connection(db);
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        // Close before taking over the other turn: assigning `turn_` releases the lock held so
        // far, and the old connection must be closed by then.
        sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
        turn_ = std::move(other.turn_);
    }
    return *this;
}

// With statements still unfinalised, sqlite3_close_v2 puts off the real close until the last of
// them is finalised.
Connection::~Connection() { sqlite3_close_v2(db_); }

// Stops at the first failing statement; outside a transaction, the ones before it stay in effect.
// The copy supplies the terminating NUL that a string_view lacks.
util::Status Connection::exec(std::string_view sql) {
    const std::string text(sql);
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return {};
    std::string cause = message && !disk_full(db_) ? message : db_error(db_);
    sqlite3_free(message);
    return util::fail(std::move(cause));
}

util::Result<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
    // Owned at once, so each return below finalises it.
    Statement stmt(raw);
    if (rc != SQLITE_OK) return util::fail(db_error(db_));
    // Empty or comment-only SQL prepares with SQLITE_OK but yields no statement.
    if (!raw) return util::fail("no SQL statement to prepare");
    // A second statement would be silently dropped by SQLite; refuse it instead.
    const std::string_view rest = tail ? sql.substr(static_cast<std::size_t>(tail - sql.data())) : std::string_view();
    // A comment after the semicolon is refused too: "SELECT 1; " passes, "SELECT 1; -- x" does
    // not.
    if (!only_separators(rest)) return util::fail("more than one SQL statement to prepare");
    return stmt;
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

// Rows changed by triggers or foreign key actions are not counted.
std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

bool Connection::in_transaction() const { return db_ != nullptr && sqlite3_get_autocommit(db_) == 0; }

// ---- Transaction ----

util::Result<Transaction> Transaction::begin(Connection& connection, std::string_view begin_sql) {
    if (auto begun = connection.exec(begin_sql); !begun) return util::fail(std::move(begun.error()));
    // The guard keeps a pointer, so the connection must stay in place and outlive it.
    return Transaction(connection);
}

Transaction::~Transaction() {
    // The result is dropped because a destructor has no way to report it.
    if (connection_ && connection_->in_transaction()) (void)connection_->exec("ROLLBACK");
}

util::Status Transaction::commit() {
    if (!connection_) return util::fail("transaction already finished");
    auto committed = connection_->exec("COMMIT");
    // A failed COMMIT, for example on a busy database, can leave the transaction open; keeping the
    // pointer allows another commit() or the rollback on destruction.
    if (committed) connection_ = nullptr;
    return committed;
}

}  // namespace storage::sqlite
