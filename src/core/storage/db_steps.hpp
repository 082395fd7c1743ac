// Statement patterns shared by the board, placement and annotation operations: a worded list query, and a
// transaction that runs a fixed sequence of single-id statements for each id of a list.
// Internal to storage::db; the messages are the callers' own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/db.hpp"
#include "storage/sqlite.hpp"
#include "util/format.hpp"
#include "util/result.hpp"

namespace storage::db::steps {

// A new connection and the active board resolved on it: how every operation without a board id starts.
// Either failure is returned unchanged.
struct ActiveBoard {
    sqlite::Connection connection;
    std::int64_t board_id = 0;
};
util::Result<ActiveBoard> open_active_board(const Library& library);

// The three messages of a list query, each with one "{}" for the cause.
struct QueryMessages {
    std::string_view prepare;
    std::string_view read;     // binding the parameters
    std::string_view collect;  // stepping, or a row that cannot be read: the whole list fails
};

template <class Read, class... Args>
auto collect_query(sqlite::Connection& connection, std::string_view sql, const QueryMessages& messages, Read&& read,
                   const Args&... args)
    -> util::Result<std::vector<typename std::invoke_result_t<Read&, const sqlite::Row&>::value_type>> {
    auto statement = connection.prepare(sql);
    if (!statement) return util::fail(util::format(messages.prepare, statement.error()));
    if (auto bound = statement->bind_all(args...); !bound) {
        return util::fail(util::format(messages.read, bound.error()));
    }
    auto rows = statement->collect(read);
    if (!rows) return util::fail(util::format(messages.collect, rows.error()));
    return rows;
}

// Reads the fields of one row into a record, keeping the first failing column's cause:
//   Fields fields; Board board{fields(row.i64(0)), fields(row.text(1))}; return fields.finish(std::move(board));
// Braced initialisers evaluate left to right, so the cause is that of the leftmost failing column.
class Fields {
public:
    template <class T>
    T operator()(util::Result<T> value) {
        if (value) return std::move(*value);
        if (!failed_) {
            failed_ = true;
            cause_ = std::move(value.error());
        }
        return T{};
    }

    template <class Record>
    util::Result<Record> finish(Record record) {
        if (failed_) return util::fail(std::move(cause_));
        return record;
    }

private:
    bool failed_ = false;
    std::string cause_;
};

// One statement run per id, with its message ("{}" for the id, then "{}" for the cause).
struct IdStep {
    std::string_view sql;  // binds the id as ?1
    std::string_view message;
};

struct IdTransaction {
    std::string_view begin_message;
    std::span<const IdStep> steps;
    std::string_view commit_message;
};

// For each id in order, every step in order, all in one deferred transaction whose first statement is a write.
// The first failure rolls the whole list back. An empty list opens no connection.
inline util::Status run_for_each_id(const Library& library, std::span<const std::int64_t> ids,
                                    const IdTransaction& plan) {
    if (ids.empty()) return {};
    auto connection = library.connection();
    if (!connection) return util::fail(std::move(connection.error()));
    auto transaction = sqlite::Transaction::begin(*connection);
    if (!transaction) return util::fail(util::format(plan.begin_message, transaction.error()));
    for (const std::int64_t id : ids) {
        for (const IdStep& step : plan.steps) {
            if (auto done = connection->execute(step.sql, id); !done) {
                return util::fail(util::format(step.message, id, done.error()));
            }
        }
    }
    if (auto committed = transaction->commit(); !committed) {
        return util::fail(util::format(plan.commit_message, committed.error()));
    }
    return {};
}

}  // namespace storage::db::steps
