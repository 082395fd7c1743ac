// Embedding rows: the readers and writers of asset_embeddings that the semantic search uses, and its two
// id-list lookups (original paths, placements on the active board).
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "data/enum_text.hpp"
#include "storage/db.hpp"
#include "storage/db_board_scope.hpp"
#include "storage/db_embeddings.hpp"
#include "storage/db_steps.hpp"
#include "storage/sqlite.hpp"
#include "util/format.hpp"

namespace storage::db {

namespace {

// The join drops archived assets, so their vectors look absent. Both embedding tests are needed:
// the status upsert can leave an old blob behind a pending or failed status, and it can also mark
// a row ready without writing a blob.
constexpr std::string_view kLoadAssetEmbedding = R"sql(SELECT embedding_blob
                 FROM asset_embeddings
                 JOIN assets a ON a.id = asset_embeddings.asset_id
                 WHERE asset_embeddings.asset_id = ?1
                   AND asset_embeddings.model_key = ?2
                   AND asset_embeddings.status = 'ready'
                   AND asset_embeddings.embedding_blob IS NOT NULL
                   AND a.archived = 0
                 LIMIT 1)sql";

// Asset and model tests match the single-asset query, but without an asset filter or a limit, so
// the whole result set of a model is collected in memory. The ordering by asset id keeps the
// result stable between calls.
constexpr std::string_view kLoadLibraryEmbeddings = R"sql(SELECT
                    e.asset_id,
                    e.embedding_blob
                 FROM asset_embeddings e
                 JOIN assets a ON a.id = e.asset_id
                 WHERE e.model_key = ?1
                   AND e.status = 'ready'
                   AND e.embedding_blob IS NOT NULL
                   AND a.archived = 0
                 ORDER BY e.asset_id ASC)sql";

// The numbered parameters do not follow their order in the text: ?1 is the model key and ?2 the
// board id, so the model key is bound first. Joining board_items repeats an asset for each
// placement, and GROUP BY folds that again: an asset placed three times on the board joins to
// three rows and comes out once.
constexpr std::string_view kLoadActiveEmbeddings = R"sql(SELECT
                    e.asset_id,
                    e.embedding_blob
                 FROM asset_embeddings e
                 JOIN board_items b ON b.asset_id = e.asset_id
                 JOIN assets a ON a.id = e.asset_id
                 WHERE b.archived = 0
                   AND b.board_id = ?2
                   AND a.archived = 0
                   AND e.model_key = ?1
                   AND e.status = 'ready'
                   AND e.embedding_blob IS NOT NULL
                 GROUP BY e.asset_id, e.embedding_blob
                 ORDER BY e.asset_id ASC)sql";

// `excluded` names the row the insert tried to add, so both branches store the same values.
// last_error is set to NULL in both, which clears the message of an earlier failed attempt. SQLite
// accepts this conflict target only if (asset_id, model_key) carries a unique constraint or is the
// primary key.
constexpr std::string_view kUpsertBlob = R"sql(INSERT INTO asset_embeddings (
                    asset_id,
                    model_key,
                    dimension,
                    status,
                    last_error,
                    embedding_blob,
                    updated_at
                 ) VALUES (?1, ?2, ?3, ?4, NULL, ?5, ?6)
                 ON CONFLICT(asset_id, model_key) DO UPDATE SET
                    dimension = excluded.dimension,
                    status = excluded.status,
                    last_error = NULL,
                    embedding_blob = excluded.embedding_blob,
                    updated_at = excluded.updated_at)sql";

// embedding_blob is left out on purpose of the statement's two branches: an existing row keeps its
// old vector while the status changes. The readers ask for 'ready', so a vector kept under a
// pending or failed status is not returned.
constexpr std::string_view kUpsertStatus = R"sql(INSERT INTO asset_embeddings (
                    asset_id,
                    model_key,
                    dimension,
                    status,
                    last_error,
                    updated_at
                 ) VALUES (?1, ?2, ?3, ?4, ?5, ?6)
                 ON CONFLICT(asset_id, model_key) DO UPDATE SET
                    dimension = excluded.dimension,
                    status = excluded.status,
                    last_error = excluded.last_error,
                    updated_at = excluded.updated_at)sql";

constexpr std::string_view kAssetOriginalPath = "SELECT original_path FROM assets WHERE id = ?1";

// An anti-join: assets without a matching ready row get NULLs from the LEFT JOIN, and the WHERE
// keeps just those. The model and status tests must stay in the ON clause, since in the WHERE they
// would reject the NULL rows and leave nothing. A failed row does not match 'ready', so asset 5
// with a failed attempt is listed again, as is one with a pending row.
constexpr std::string_view kMissingJobs = R"sql(SELECT
                    a.id,
                    a.original_path
                 FROM assets a
                 LEFT JOIN asset_embeddings e
                    ON e.asset_id = a.id
                    AND e.model_key = ?1
                    AND e.status = 'ready'
                 WHERE e.asset_id IS NULL
                   AND a.archived = 0
                 GROUP BY a.id, a.original_path
                 ORDER BY a.id ASC)sql";

// The braces take the placeholder list. An id given twice in the list still yields its row once,
// and there is no ordering because the caller puts the rows in a map.
constexpr std::string_view kAssetPathsTemplate = R"sql(SELECT id, original_path
             FROM assets
             WHERE archived = 0
               AND id IN ({}))sql";

// Anonymous placeholders are numbered by position, so the board id is parameter 1 and the asset
// ids start at 2. Moving the board test behind the IN list would change that order and break the
// binding in the caller. Placements come out by z_index, with the item id settling ties.
constexpr std::string_view kBoardInstancesTemplate = R"sql(SELECT
                board_items.id,
                board_items.asset_id
             FROM board_items
             JOIN assets ON assets.id = board_items.asset_id
             WHERE board_items.archived = 0
               AND board_items.board_id = ?
               AND assets.archived = 0
               AND board_items.asset_id IN ({})
             ORDER BY board_items.z_index ASC, board_items.id ASC)sql";

// These texts are what the status column holds, and the queries above compare against the literal
// 'ready'. Changing a text here means changing those queries and the rows already stored.
constexpr data::enum_text::Table<EmbeddingStatus, 3> kStatuses{{
    {EmbeddingStatus::Pending, "pending"},
    {EmbeddingStatus::Ready, "ready"},
    {EmbeddingStatus::Failed, "failed"},
}};

// Whole seconds since the Unix epoch; 0 when the clock reads before it.
std::int64_t unix_seconds_now() {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

// Shared by the library and the active-board query, so both must select the asset id first and the
// blob second. The braces evaluate left to right, and the outcome of the two column reads is
// settled by the final finish call.
util::Result<ActiveCanvasEmbedding> read_embedding_row(const sqlite::Row& row) {
    steps::Fields fields;
    ActiveCanvasEmbedding embedding{fields(row.i64(0)), fields(row.blob(1))};
    return fields.finish(std::move(embedding));
}

// Runs one embedding write inside a "BEGIN IMMEDIATE" transaction, after checking that the asset's stored
// original is still the one the vector was computed from. Asset ids are reused once the highest row is deleted
// (a crop undo does that), so a late index job could otherwise attach its result to a different image. A missing
// asset row is left to the write, which fails on the foreign key.
template <class Write>
util::Status write_for_original(sqlite::Connection& connection, std::int64_t asset_id, std::string_view original_path,
                                std::string_view message, Write&& write) {
    // The caller's message needs two placeholders, first for the asset id and then for the cause.
    const auto failed = [&](const std::string& cause) { return util::fail(util::format(message, asset_id, cause)); };
    // IMMEDIATE takes SQLite's write lock before the path is read, so no other connection can
    // replace the asset row between the check and the write. A deferred transaction would ask for
    // that lock at the write, after the check had already been made.
    auto transaction = sqlite::Transaction::begin(connection, "BEGIN IMMEDIATE");
    if (!transaction) return failed(transaction.error());

    auto stmt = connection.prepare(kAssetOriginalPath);
    if (!stmt) return failed(stmt.error());
    if (auto bound = stmt->bind(1, asset_id); !bound) return failed(bound.error());
    auto has_row = stmt->step();
    if (!has_row) return failed(has_row.error());
    if (*has_row) {
        auto stored = stmt->row().text(0);
        if (!stored) return failed(stored.error());
        // The texts are compared as they are, without normalising. A caller must hand back the
        // column's own text: "/a/./b.png" is refused when "/a/b.png" is stored, although both name
        // one file.
        if (*stored != original_path) {
            // A changed original gets its own wording instead of the caller's template, so the
            // refusal can be told from a database failure in the message.
            return util::fail(util::format("cannot store embedding for asset {}: its original has changed", asset_id));
        }
    }
    // After returning a row the SELECT is still active in SQLite. The reset ends it, so its read
    // is not left open across the write and the commit.
    if (auto reset = stmt->reset(); !reset) return failed(reset.error());

    // The callback has to write through the same connection, or its statement would run outside
    // this transaction and wait on the lock held here.
    if (auto written = write(); !written) return failed(written.error());
    if (auto committed = transaction->commit(); !committed) return failed(committed.error());
    return {};
}

// One "?" per value, joined with ", ".
std::string placeholder_list(std::size_t count) {
    std::string list;
    // Three characters per value are enough: the first takes one and each later one three, so a
    // count of 3 gives "?, ?, ?" with 7 characters against 9 reserved. A count of 0 gives an empty
    // string, which the two callers avoid by returning early.
    list.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) list += i == 0 ? "?" : ", ?";
    return list;
}

// Puts `list_size` anonymous placeholders into the template's "{}" and binds `values` to parameters 1, 2, ... in
// order. Only "?" enters the SQL text. The list is not split: past SQLite's variable limit the prepare fails.
template <class Read>
auto collect_with_id_list(sqlite::Connection& connection, std::string_view sql_template, std::size_t list_size,
                          std::span<const std::int64_t> values, const steps::QueryMessages& messages, Read&& read)
    -> util::Result<std::vector<typename std::invoke_result_t<Read&, const sqlite::Row&>::value_type>> {
    // The list size is passed apart from the values because a template may have parameters ahead
    // of its list. For three assets the board query passes a list size of 3 but four values.
    auto stmt = connection.prepare(util::format(sql_template, placeholder_list(list_size)));
    if (!stmt) return util::fail(util::format(messages.prepare, stmt.error()));
    int index = 0;
    for (const std::int64_t value : values) {
        // SQLite numbers parameters from 1, hence the increment before use.
        if (auto bound = stmt->bind(++index, value); !bound) {
            return util::fail(util::format(messages.read, bound.error()));
        }
    }
    // SQLite reads an unbound parameter as NULL and runs the statement anyway, so a missing value
    // would show up as silently missing rows. Comparing the counts turns such a mismatch between
    // template and values into an error.
    if (const int expected = sqlite3_bind_parameter_count(stmt->handle()); expected != index) {
        return util::fail(util::format(messages.read, util::format("statement has {} parameters but {} values were bound",
                                                                   expected, index)));
    }
    auto rows = stmt->collect(read);
    if (!rows) return util::fail(util::format(messages.collect, rows.error()));
    return rows;
}

}  // namespace

std::string_view as_str(EmbeddingStatus status) { return data::enum_text::text_of(kStatuses, status); }

// Copies the floats' memory as it stands, so the blob has four bytes per value: 1.0f becomes 00 00
// 80 3F. The two assertions stop the build on a platform where that copy would not give the stored
// format.
std::vector<std::uint8_t> pack_embedding_blob(std::span<const float> values) {
    static_assert(std::endian::native == std::endian::little, "the blob is little-endian f32, copied as it is");
    static_assert(sizeof(float) == 4, "the blob stores 4 bytes per value");
    std::vector<std::uint8_t> blob(values.size() * sizeof(float));
    // memcpy requires valid pointers even for a length of zero, and an empty span or vector may
    // hand out a null one.
    if (!values.empty()) std::memcpy(blob.data(), values.data(), blob.size());
    return blob;
}

// There are three outcomes: an error when the database work fails, an empty optional when no
// usable vector exists, and otherwise the blob's bytes, still packed.
util::Result<std::optional<std::vector<std::uint8_t>>> Library::load_asset_embedding(
    std::int64_t asset_id, std::string_view model_key) const {
    // The local variable has the name of the member function, so `this->` is required: in its own
    // initialiser the bare name already means the variable.
    auto connection = this->connection();
    if (!connection) return util::fail(std::move(connection.error()));
    auto stmt = connection->prepare(kLoadAssetEmbedding);
    if (!stmt) return util::fail(util::format("failed to prepare asset-embedding query: {}", stmt.error()));
    if (auto bound = stmt->bind_all(asset_id, model_key); !bound) {
        return util::fail(util::format("failed to read asset-embedding query: {}", bound.error()));
    }
    auto has_row = stmt->step();
    if (!has_row) return util::fail(util::format("failed to fetch asset embedding: {}", has_row.error()));
    // A missing row, a row that is not ready, a NULL blob and an archived asset all end here, and
    // the caller cannot tell them apart.
    if (!*has_row) return std::optional<std::vector<std::uint8_t>>();
    auto blob = stmt->row().blob(0);
    if (!blob) return util::fail(util::format("failed to decode asset embedding: {}", blob.error()));
    return std::optional<std::vector<std::uint8_t>>(std::move(*blob));
}

util::Result<std::vector<ActiveCanvasEmbedding>> Library::load_library_embeddings(std::string_view model_key) const {
    auto connection = this->connection();
    if (!connection) return util::fail(std::move(connection.error()));
    // The three texts belong to the prepare, read and collect steps in that order, and what
    // follows the row reader is bound to the statement's parameters.
    return steps::collect_query(*connection, kLoadLibraryEmbeddings,
                                {"failed to prepare library-embedding query: {}",
                                 "failed to read library-embedding query: {}",
                                 "failed to collect library embeddings: {}"},
                                read_embedding_row, model_key);
}

util::Result<std::vector<ActiveCanvasEmbedding>> Library::load_active_canvas_embeddings(
    std::string_view model_key) const {
    // The board id and the connection come from one call, and the query below uses both together.
    auto active = steps::open_active_board(*this);
    if (!active) return util::fail(std::move(active.error()));
    // The values follow the parameter numbers and not the SQL text: model key to ?1, board id to
    // ?2.
    return steps::collect_query(active->connection, kLoadActiveEmbeddings,
                                {"failed to prepare active-embedding query: {}",
                                 "failed to read active-embedding query: {}",
                                 "failed to collect active embeddings: {}"},
                                read_embedding_row, model_key, active->board_id);
}

util::Status Library::upsert_asset_embedding_blob(std::int64_t asset_id, std::string_view model_key,
                                                  std::span<const float> values,
                                                  std::string_view original_path) const {
    auto connection = this->connection();
    if (!connection) return util::fail(std::move(connection.error()));
    // The blob and the timestamp are made ready before the transaction begins, so the write lock
    // is not held while the values are copied.
    const std::vector<std::uint8_t> blob = pack_embedding_blob(values);
    const std::int64_t updated_at = unix_seconds_now();
    return write_for_original(*connection, asset_id, original_path, "failed to upsert embedding blob for asset {}: {}",
                              [&] {
                                  // The dimension is the number of floats and not of bytes: 512
                                  // values are stored with dimension 512 and a blob of 2048 bytes.
                                  // The status is fixed to ready here, in the same statement that
                                  // stores the vector, so the two cannot come apart.
                                  return connection->execute(kUpsertBlob, asset_id, model_key, values.size(),
                                                             as_str(EmbeddingStatus::Ready), blob, updated_at);
                              });
}

// Records progress or failure without touching the stored vector. The dimension comes from the
// caller because there are no values here to count. It goes through the same original check as the
// blob write, so a late failure report cannot mark a different image that has taken over the asset
// id.
util::Status Library::upsert_asset_embedding_status(std::int64_t asset_id, std::string_view model_key,
                                                    std::uint64_t dimension, EmbeddingStatus status,
                                                    std::optional<std::string_view> error,
                                                    std::string_view original_path) const {
    auto connection = this->connection();
    if (!connection) return util::fail(std::move(connection.error()));
    const std::int64_t updated_at = unix_seconds_now();
    return write_for_original(*connection, asset_id, original_path,
                              "failed to upsert embedding status for asset {}: {}", [&] {
                                  return connection->execute(kUpsertStatus, asset_id, model_key, dimension,
                                                             as_str(status), error, updated_at);
                              });
}

// The query does not look at board_items, so assets outside the active board are included as well.
// Ready rows of another model do not count, which means that switching to a new model key lists
// the unarchived assets again.
util::Result<std::vector<ImageEmbeddingJob>> Library::missing_live_canvas_asset_jobs_for_model(
    std::string_view model_key) const {
    auto connection = this->connection();
    if (!connection) return util::fail(std::move(connection.error()));
    return steps::collect_query(*connection, kMissingJobs,
                                {"failed to prepare embedding-backfill query: {}",
                                 "failed to read embedding-backfill query: {}",
                                 "failed to collect embedding backfill jobs: {}"},
                                [](const sqlite::Row& row) {
                                    steps::Fields fields;
                                    // The path stays plain text here. The index worker hands it
                                    // back to the upserts, where it is compared character by
                                    // character with the column.
                                    ImageEmbeddingJob job{fields(row.i64(0)), fields(row.text(1))};
                                    return fields.finish(std::move(job));
                                },
                                model_key);
}

// Archived and unknown ids are left out without an error, so the map can be smaller than the
// input: asking for 1, 2 and 3 with 2 archived gives entries for 1 and 3 at most.
util::Result<std::unordered_map<std::int64_t, std::filesystem::path>> Library::asset_original_paths_for_assets(
    std::span<const std::int64_t> asset_ids) const {
    using Paths = std::unordered_map<std::int64_t, std::filesystem::path>;
    // Besides saving a query, this keeps the placeholder list from being empty, and it answers
    // before a connection is needed.
    if (asset_ids.empty()) return Paths{};
    auto connection = this->connection();
    if (!connection) return util::fail(std::move(connection.error()));
    // The ids are the only parameters of this template, so the list size and the number of values
    // are equal.
    auto rows = collect_with_id_list(*connection, kAssetPathsTemplate, asset_ids.size(), asset_ids,
                                     {"failed to prepare asset-path query: {}", "failed to read asset-path query: {}",
                                      "failed to collect asset paths: {}"},
                                     [](const sqlite::Row& row) {
                                         steps::Fields fields;
                                         std::pair<std::int64_t, std::string> entry{fields(row.i64(0)),
                                                                                    fields(row.text(1))};
                                         return fields.finish(std::move(entry));
                                     });
    if (!rows) return util::fail(std::move(rows.error()));
    Paths paths;
    for (auto& [asset_id, original_path] : *rows) paths.insert_or_assign(asset_id, std::move(original_path));
    return paths;
}

// Gives pairs of board item id and asset id in stacking order. An asset placed twice on the board
// yields two pairs, while an asset without a live placement yields none.
util::Result<std::vector<std::pair<std::int64_t, std::int64_t>>> Library::board_item_instances_for_assets(
    std::span<const std::int64_t> asset_ids) const {
    using Instances = std::vector<std::pair<std::int64_t, std::int64_t>>;
    // Returning here means that an empty request succeeds without an active board being opened.
    if (asset_ids.empty()) return Instances{};
    auto active = steps::open_active_board(*this);
    if (!active) return util::fail(std::move(active.error()));
    // The board id is the first parameter, ahead of the list.
    std::vector<std::int64_t> values;
    values.reserve(asset_ids.size() + 1);
    values.push_back(active->board_id);
    values.insert(values.end(), asset_ids.begin(), asset_ids.end());
    // The list size stays that of the asset ids. Passing values.size() would add a placeholder too
    // many to the IN list, and the parameter count check would refuse the query.
    return collect_with_id_list(active->connection, kBoardInstancesTemplate, asset_ids.size(), values,
                                {"failed to prepare board-search-instance query: {}",
                                 "failed to read board-search-instance query: {}",
                                 "failed to collect board-search instances: {}"},
                                [](const sqlite::Row& row) {
                                    steps::Fields fields;
                                    std::pair<std::int64_t, std::int64_t> instance{fields(row.i64(0)),
                                                                                   fields(row.i64(1))};
                                    return fields.finish(instance);
                                });
}

}  // namespace storage::db
