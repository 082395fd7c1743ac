// The SQLite wrapper on a real database file: strict readers, binding rules, one-row reads and transactions.
#include "storage/sqlite.hpp"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/result.hpp"
#include "support/temp_dir.hpp"

namespace {

using storage::sqlite::Connection;
using storage::sqlite::Row;
using support::error_of;

// Gives each test its own database file in its own temporary folder, so tables named t in
// different tests never meet. Members are destroyed in reverse order, which closes db_ before dir_
// goes; keep the connection declared last.
class SqliteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder starts without a database, so SQLITE_OPEN_CREATE is needed for the open to
        // succeed.
        auto opened = Connection::open(dir_ / "test.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        ASSERT_TRUE(opened) << opened.error();
        db_ = std::move(*opened);
    }

    // Runs `sql` (one row expected) and hands the row to `check`.
    template <class Check>
    void with_row(std::string_view sql, Check check) {
        auto stmt = db_.prepare(sql);
        ASSERT_TRUE(stmt) << stmt.error();
        // The step answers twice over: an error, or a flag that is false when the query has no
        // row. Both must be ruled out before the row is read.
        auto has_row = stmt->step();
        ASSERT_TRUE(has_row && *has_row);
        // The row is read while stmt is still alive and standing on it; a check must not keep the
        // Row for later.
        check(stmt->row());
    }

    support::TempDir dir_;
    Connection db_;
};

// One value of each storage class: INTEGER, REAL, TEXT, BLOB, NULL.
constexpr std::string_view kEveryClass = "SELECT 7, 2.5, 'abc', x'01', NULL";

TEST_F(SqliteTest, ReadersAcceptOnlyTheirStorageClasses) {
    // One read to try: the reader's name, the column of kEveryClass it is aimed at, and what
    // should come of it.
    struct Case {
        const char* reader;
        int column;
        std::string outcome;  // "" when the read succeeds, else the cause text
    };
    // Rows: each reader against each class; what sqlite3_column_* would coerce must be refused instead.
    const std::vector<Case> cases = {
        {"i64", 0, ""},
        {"i64", 1, "column 1: expected INTEGER, found REAL"},
        {"i64", 2, "column 2: expected INTEGER, found TEXT"},
        {"i64", 3, "column 3: expected INTEGER, found BLOB"},
        {"i64", 4, "column 4: expected INTEGER, found NULL"},
        {"i32", 0, ""},
        {"i32", 1, "column 1: expected INTEGER, found REAL"},
        {"u32", 2, "column 2: expected INTEGER, found TEXT"},
        {"u64", 4, "column 4: expected INTEGER, found NULL"},
        {"f32", 0, ""},
        {"f32", 1, ""},
        {"f32", 2, "column 2: expected REAL, found TEXT"},
        {"f32", 3, "column 3: expected REAL, found BLOB"},
        {"f32", 4, "column 4: expected REAL, found NULL"},
        {"text", 0, "column 0: expected TEXT, found INTEGER"},
        {"text", 2, ""},
        {"text", 3, "column 3: expected TEXT, found BLOB"},
        {"text", 4, "column 4: expected TEXT, found NULL"},
        {"blob", 2, "column 2: expected BLOB, found TEXT"},
        {"blob", 3, ""},
        {"blob", 4, "column 4: expected BLOB, found NULL"},
        {"boolean", 0, ""},
        {"boolean", 1, "column 1: expected INTEGER, found REAL"},
    };
    with_row(kEveryClass, [&](const Row& row) {
        for (const auto& c : cases) {
            const std::string reader = c.reader;
            std::string error;
            // Generic because each reader returns a result of a different value type; only the
            // error text, or its absence, is kept for the comparison.
            const auto note = [&](const auto& result) { error = result ? "" : result.error(); };
            if (reader == "i64") note(row.i64(c.column));
            if (reader == "i32") note(row.i32(c.column));
            if (reader == "u32") note(row.u32(c.column));
            if (reader == "u64") note(row.u64(c.column));
            if (reader == "f32") note(row.f32(c.column));
            if (reader == "text") note(row.text(c.column));
            if (reader == "blob") note(row.blob(c.column));
            if (reader == "boolean") note(row.boolean(c.column));
            EXPECT_EQ(error, c.outcome) << c.reader << " on column " << c.column;
        }
        // The table above shows only that reads succeed; these lines check the values. Column 0
        // read as f32 is the one conversion between classes that is accepted, INTEGER 7 becoming
        // 7.0.
        EXPECT_EQ(*row.i64(0), 7);
        EXPECT_EQ(*row.f32(0), 7.0f);
        EXPECT_EQ(*row.f32(1), 2.5f);
        EXPECT_EQ(*row.text(2), "abc");
        EXPECT_EQ(*row.blob(3), std::vector<std::uint8_t>{1});
        EXPECT_TRUE(row.is_null(4));
    });
}

// Each limit is paired with its neighbour just outside: 2147483647 fits an i32 and 2147483648 does
// not. The value_or defaults differ from the expected values, so a failed read cannot pass for a
// right one.
TEST_F(SqliteTest, IntegerReadersKeepToTheirRanges) {
    with_row(
        "SELECT 2147483647, 2147483648, -2147483648, -2147483649, 4294967295, 4294967296, -1, "
        "9223372036854775807, 0",
        [](const Row& row) {
            EXPECT_EQ(row.i32(0).value_or(0), INT32_MAX);
            EXPECT_EQ(error_of(row.i32(1)), "column 1: 2147483648 out of range");
            EXPECT_EQ(row.i32(2).value_or(0), INT32_MIN);
            EXPECT_EQ(error_of(row.i32(3)), "column 3: -2147483649 out of range");
            EXPECT_EQ(row.u32(4).value_or(0), UINT32_MAX);
            EXPECT_EQ(error_of(row.u32(5)), "column 5: 4294967296 out of range");
            EXPECT_EQ(error_of(row.u32(6)), "column 6: -1 out of range");
            // A plain cast would turn -1 into the largest 64-bit value, so the unsigned reader
            // must look at the sign first.
            EXPECT_EQ(error_of(row.u64(6)), "column 6: -1 out of range");
            // SQLite integers are signed 64-bit, so this is the largest value a u64 read can meet.
            EXPECT_EQ(row.u64(7).value_or(0), static_cast<std::uint64_t>(INT64_MAX));
            EXPECT_EQ(row.boolean(8).value_or(true), false);
            // Any non-zero integer counts as true, not just 1; here it is -1.
            EXPECT_EQ(row.boolean(6).value_or(false), true);
        });
}

TEST_F(SqliteTest, NarrowingToFloatSaturatesAndKeepsNaN) {
    const float inf = std::numeric_limits<float>::infinity();
    // C++ leaves a double to float conversion undefined when the value lies outside the float
    // range, so infinity has to come from an explicit rule rather than from a bare cast.
    EXPECT_EQ(storage::sqlite::narrow_to_f32(1e300), inf);
    EXPECT_EQ(storage::sqlite::narrow_to_f32(-1e300), -inf);
    EXPECT_EQ(storage::sqlite::narrow_to_f32(static_cast<double>(FLT_MAX)), FLT_MAX);
    // The shortest text of FLT_MAX parses to a double just above it; it must still narrow to FLT_MAX.
    EXPECT_EQ(storage::sqlite::narrow_to_f32(3.4028235e+38), FLT_MAX);
    // Exactly halfway between FLT_MAX, 0x1.fffffep+127, and 2^128. Ties go to the even neighbour,
    // which makes this the smallest double that becomes infinity.
    EXPECT_EQ(storage::sqlite::narrow_to_f32(0x1.ffffffp+127), inf);
    EXPECT_EQ(storage::sqlite::narrow_to_f32(0.1), 0.1f);
    // NaN compares unequal even to itself, so EXPECT_EQ could not be used here.
    EXPECT_TRUE(std::isnan(storage::sqlite::narrow_to_f32(std::nan(""))));
    // The same rule seen through the column reader: a REAL too large for a float is a successful
    // read of infinity, not an out of range error as with integers.
    with_row("SELECT 1e300, -1e300", [&](const Row& row) {
        EXPECT_EQ(*row.f32(0), inf);
        EXPECT_EQ(*row.f32(1), -inf);
    });
}

// The cast relabels the two bytes as TEXT without checking them, so the storage class is right and
// only the content is wrong: 0xFF occurs nowhere in UTF-8.
TEST_F(SqliteTest, TextThatIsNotUtf8IsRefused) {
    with_row("SELECT CAST(x'ff61' AS TEXT)",
             [](const Row& row) { EXPECT_EQ(error_of(row.text(0)), "column 0: TEXT is not valid UTF-8"); });
}

TEST_F(SqliteTest, EmptyTextAndBlobsStayEmptyRatherThanNull) {
    // Columns without a declared type convert nothing, so typeof reports the class that was bound.
    ASSERT_TRUE(db_.exec("CREATE TABLE t (a, b, c, d)"));
    const std::vector<std::uint8_t> no_bytes;
    const std::string_view no_text;  // a null data pointer
    // SQLite's own bind calls store NULL when given a null data pointer, whatever the length. An
    // empty vector, view or span may hold such a pointer, so the wrapper has to keep empty apart
    // from absent.
    ASSERT_TRUE(db_.execute("INSERT INTO t VALUES (?, ?, ?, ?)", std::string(), no_bytes, no_text,
                            std::span<const std::byte>()));
    with_row("SELECT typeof(a), typeof(b), typeof(c), typeof(d), a, b FROM t", [](const Row& row) {
        EXPECT_EQ(*row.text(0), "text");
        EXPECT_EQ(*row.text(1), "blob");
        EXPECT_EQ(*row.text(2), "text");
        EXPECT_EQ(*row.text(3), "blob");
        EXPECT_EQ(*row.text(4), "");
        EXPECT_TRUE(row.blob(5)->empty());
    });
}

// This statement is bound but never stepped, so it adds no row; the table holds just the three
// rows of the execute calls below.
TEST_F(SqliteTest, BindingFollowsItsRules) {
    ASSERT_TRUE(db_.exec("CREATE TABLE t (v)"));
    auto stmt = db_.prepare("INSERT INTO t VALUES (?1)");
    ASSERT_TRUE(stmt);
    // Unsigned values above INT64_MAX would wrap to negatives; they are refused instead.
    EXPECT_EQ(error_of(stmt->bind(1, std::uint64_t{1} << 63)), "parameter 1: 9223372036854775808 out of range");
    // The largest unsigned value that still fits SQLite's signed integer, one below the refused
    // 2^63.
    EXPECT_TRUE(stmt->bind(1, static_cast<std::uint64_t>(INT64_MAX)));

    ASSERT_TRUE(db_.execute("INSERT INTO t VALUES (?1)", 0.1f));
    ASSERT_TRUE(db_.execute("INSERT INTO t VALUES (?1)", std::optional<int>()));
    ASSERT_TRUE(db_.execute("INSERT INTO t VALUES (?1)", true));
    // Ordering by rowid gives the rows in the order of the inserts, which the expected list relies
    // on: float, empty optional, bool.
    auto values = db_.prepare("SELECT typeof(v), v FROM t ORDER BY rowid");
    ASSERT_TRUE(values);
    auto rows = values->collect([](const Row& row) { return row.text(0); });
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, (std::vector<std::string>{"real", "null", "integer"}));
    // A float is bound as the double of the same value, not re-rounded through text.
    EXPECT_EQ(*db_.query_one("SELECT v FROM t WHERE typeof(v) = 'real'", [](const Row& r) { return r.f64(0); }),
              static_cast<double>(0.1f));
}

TEST_F(SqliteTest, NaNCannotEnterANotNullRealButInfinityCan) {
    ASSERT_TRUE(db_.exec("CREATE TABLE t (v REAL NOT NULL)"));
    // SQLite turns a NaN into NULL when it is bound, so the insert fails on the NOT NULL
    // constraint and not on a check of the number.
    auto nan = db_.execute("INSERT INTO t VALUES (?1)", std::nan(""));
    ASSERT_FALSE(nan);
    EXPECT_NE(nan.error().find("NOT NULL constraint failed"), std::string::npos) << nan.error();
    ASSERT_TRUE(db_.execute("INSERT INTO t VALUES (?1)", std::numeric_limits<double>::infinity()));
    EXPECT_EQ(*db_.query_one("SELECT v FROM t", [](const Row& r) { return r.f32(0); }),
              std::numeric_limits<float>::infinity());
}

TEST_F(SqliteTest, OneRowReadsAndStatementShapes) {
    // Shared by both one-row reads. A query without rows is an error for query_one, so this
    // function is never given a missing row.
    const auto read = [](const Row& r) { return r.i64(0); };
    EXPECT_EQ(error_of(db_.query_one("SELECT 1 WHERE 0", read)), "Query returned no rows");
    // The arguments after the reader are bound in order, 40 to ?1 and 2 to ?2.
    EXPECT_EQ(db_.query_one("SELECT ?1 + ?2", read, 40, 2).value_or(0), 42);
    // The second statement would otherwise be dropped without a word.
    EXPECT_FALSE(db_.prepare("SELECT 1; SELECT 2"));
    // White space after the semicolon is no second statement, so the check for leftovers must let
    // it pass.
    EXPECT_TRUE(db_.prepare("SELECT 1;  "));
    auto broken = db_.prepare("SELEKT 1");
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().find("syntax error"), std::string::npos) << broken.error();
}

// Two transactions on one connection, the first abandoned and the second committed. The second can
// begin only if the first has really ended, since SQLite does not nest BEGIN.
TEST_F(SqliteTest, TransactionRollsBackUnlessCommitted) {
    ASSERT_TRUE(db_.exec("CREATE TABLE t (v INTEGER)"));
    {
        auto tx = storage::sqlite::Transaction::begin(db_);
        ASSERT_TRUE(tx);
        ASSERT_TRUE(db_.execute("INSERT INTO t VALUES (1)"));
        // Leaving the scope before commit() undoes the insert.
    }
    {
        auto tx = storage::sqlite::Transaction::begin(db_, "BEGIN IMMEDIATE");
        ASSERT_TRUE(tx);
        ASSERT_TRUE(db_.execute("INSERT INTO t VALUES (2)"));
        ASSERT_TRUE(tx->commit());
    }
    auto stmt = db_.prepare("SELECT v FROM t");
    ASSERT_TRUE(stmt);
    // Only the 2 is left: the 1 was rolled back, and the end of the second scope did not undo work
    // already committed.
    EXPECT_EQ(*stmt->collect([](const Row& r) { return r.i64(0); }), std::vector<std::int64_t>{2});
}

}  // namespace
