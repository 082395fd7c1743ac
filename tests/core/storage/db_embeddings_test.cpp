// Embedding rows in a real library file: the blob format, status transitions, which rows the readers use, the
// id-list lookups, foreign keys, and the refusal of a write whose asset id now names another original.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "storage/db.hpp"
#include "storage/db_embeddings.hpp"
#include "support/result.hpp"
#include "support/test_library.hpp"

namespace {

using storage::db::ActiveCanvasEmbedding;
using storage::db::EmbeddingStatus;
using storage::db::ImageEmbeddingJob;
using storage::db::Library;
using storage::sqlite::Connection;
using storage::sqlite::Row;
using support::error_of;

// Most rows are stored and read under this key. The tests that need a row these reads must pass
// over use another key, such as "other_model".
constexpr std::string_view kModel = "siglip2_base_patch16_224_int8";

// Calls through library_ are the operations being tested and return their errors, while sql and
// row_of work on the tables directly. The tests can therefore set up states and check stored
// columns without relying on the readers they are testing.
class EmbeddingLibrary : public ::testing::Test {
protected:
    // A fatal assertion here keeps the test body from running, so no test starts with an unopened
    // db_.
    void SetUp() override {
        auto connection = lib_->connection();
        ASSERT_TRUE(connection) << connection.error();
        db_ = std::move(*connection);
    }

    void sql(const std::string& text) { lib_.exec(text); }

    // The stored path comes from path_of, the same function store and mark use for the path they
    // pass. That match is what lets their writes through the check on the original.
    void add_asset(std::int64_t id, bool archived = false) {
        sql(util::format("INSERT INTO assets (id, original_path, filename, mime_type, width, height, file_size, "
                         "imported_at, archived) VALUES ({}, '{}', 'a.png', 'image/png', 1, 1, 1, 0, {})",
                         id, path_of(id), archived ? 1 : 0));
    }

    static std::string path_of(std::int64_t id) { return util::format("/lib/originals/{}.png", id); }

    // The error is returned rather than asserted, so a test can expect success or an exact
    // message. Tests that need a wrong path or a missing asset call library_ directly.
    util::Status store(std::int64_t asset_id, std::vector<float> values, std::string_view key = kModel) {
        return library_.upsert_asset_embedding_blob(asset_id, key, values, path_of(asset_id));
    }

    // The dimension passed is 768 whatever vector the row holds, so a mark after a short store
    // leaves a dimension that does not match the blob's length.
    util::Status mark(std::int64_t asset_id, EmbeddingStatus status, std::optional<std::string_view> error = {}) {
        return library_.upsert_asset_embedding_status(asset_id, kModel, 768, status, error, path_of(asset_id));
    }

    // status|dimension|last_error|typeof(blob)|length(blob) of one row, or "" when there is none.
    std::string row_of(std::int64_t asset_id, std::string_view key = kModel) {
        // In SQLite, joining NULL with || makes the whole result NULL, hence the ifnull calls.
        // typeof tells a NULL blob ("null|0") from an empty one ("blob|0"). The sixth field is 1
        // when updated_at is past a lower bound, so the exact time never enters a comparison. Its
        // parentheses are needed because || binds tighter than >.
        auto stmt = db_.prepare(
            "SELECT status || '|' || dimension || '|' || ifnull(last_error, 'NULL') || '|' || typeof(embedding_blob) "
            "|| '|' || ifnull(length(embedding_blob), 0) || '|' || (updated_at > 1600000000) FROM asset_embeddings "
            "WHERE asset_id = ?1 AND model_key = ?2");
        EXPECT_TRUE(stmt);
        EXPECT_TRUE(stmt->bind_all(asset_id, key));
        auto has_row = stmt->step();
        // A failed step also gives "", the same as an absent row.
        if (!has_row || !*has_row) return "";
        // A value that cannot be read gets its own text, so it is not mistaken for an absent row.
        return stmt->row().text(0).value_or("unreadable");
    }

    // Besides collecting the ids, this checks that each job carries its own asset's path. A failed
    // query is reported first and then read as an empty list, so the test can go on.
    std::vector<std::int64_t> missing() {
        auto jobs = library_.missing_live_canvas_asset_jobs_for_model(kModel);
        EXPECT_TRUE(jobs) << jobs.error();
        std::vector<std::int64_t> ids;
        for (const auto& job : jobs.value_or(std::vector<ImageEmbeddingJob>{})) {
            EXPECT_EQ(job.original_path, path_of(job.asset_id));
            ids.push_back(job.asset_id);
        }
        return ids;
    }

    // The ids keep the order of the listing, so comparing them with a vector checks the order as
    // well as the contents.
    static std::vector<std::int64_t> ids_of(const util::Result<std::vector<ActiveCanvasEmbedding>>& listing) {
        EXPECT_TRUE(listing) << listing.error();
        std::vector<std::int64_t> ids;
        if (listing) {
            for (const auto& embedding : *listing) ids.push_back(embedding.asset_id);
        }
        return ids;
    }

    // The order of these members matters: library_ refers into lib_, so lib_ must be built first.
    // Destruction runs in reverse, which closes db_ before lib_ goes.
    support::TestLibrary lib_;
    const Library& library_ = lib_.library();
    Connection db_;
};

TEST_F(EmbeddingLibrary, BlobIsLittleEndianF32WithItsCountAsDimension) {
    add_asset(1);
    add_asset(2);
    // 768 floats of 4 bytes each make the 3072 bytes expected below. The first two are overwritten
    // with values whose bytes read differently when reversed, which makes the byte order visible.
    std::vector<float> values(768);
    std::iota(values.begin(), values.end(), 0.0F);
    values[0] = 1.0F;
    values[1] = -2.5F;
    ASSERT_EQ(error_of(store(1, values)), "");
    EXPECT_EQ(row_of(1), "ready|768|NULL|blob|3072|1");

    auto blob = library_.load_asset_embedding(1, kModel);
    ASSERT_TRUE(blob) << blob.error();
    ASSERT_TRUE(blob->has_value());
    ASSERT_EQ((*blob)->size(), 3072U);
    // 1.0f is 0x3F800000 and -2.5f is 0xC0200000, least significant byte first.
    EXPECT_EQ(std::vector<std::uint8_t>((*blob)->begin(), (*blob)->begin() + 8),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC0}));

    // An empty list is an empty blob, not NULL, and the row is ready.
    ASSERT_EQ(error_of(store(2, {})), "");
    EXPECT_EQ(row_of(2), "ready|0|NULL|blob|0|1");
    blob = library_.load_asset_embedding(2, kModel);
    ASSERT_TRUE(blob) << blob.error();
    ASSERT_TRUE(blob->has_value());
    EXPECT_TRUE((*blob)->empty());
    // Asset 2 is listed although its vector is empty: readiness comes from the status, not from
    // the blob's length.
    EXPECT_EQ(ids_of(library_.load_library_embeddings(kModel)), (std::vector<std::int64_t>{1, 2}));
}

TEST_F(EmbeddingLibrary, StatusTransitionsKeepTheBlobButOnlyReadyRowsAreUsed) {
    add_asset(1);
    ASSERT_EQ(error_of(mark(1, EmbeddingStatus::Pending)), "");
    EXPECT_EQ(row_of(1), "pending|768|NULL|null|0|1");
    // A pending row still counts as missing. The asset has no board placement here, so being
    // listed does not depend on one.
    EXPECT_EQ(missing(), std::vector<std::int64_t>{1});

    ASSERT_EQ(error_of(store(1, {0.5F, 0.25F})), "");
    // Storing replaces the marked dimension of 768 with the vector's own count: 2 floats, 8 bytes.
    EXPECT_EQ(row_of(1), "ready|2|NULL|blob|8|1");
    EXPECT_TRUE(missing().empty());

    // Failed keeps the vector but hides it from every reader, and the asset is listed again.
    ASSERT_EQ(error_of(mark(1, EmbeddingStatus::Failed, "model exploded")), "");
    // The status write sets the dimension back to 768 while the blob stays at 8 bytes, so the
    // dimension cannot be used to work out the blob's size.
    EXPECT_EQ(row_of(1), "failed|768|model exploded|blob|8|1");
    auto blob = library_.load_asset_embedding(1, kModel);
    ASSERT_TRUE(blob) << blob.error();
    // A row that may not be used is a successful load holding no value, not an error.
    EXPECT_FALSE(blob->has_value());
    EXPECT_TRUE(ids_of(library_.load_library_embeddings(kModel)).empty());
    EXPECT_EQ(missing(), std::vector<std::int64_t>{1});

    // Storing a vector again clears the error; a later pending mark keeps the error text it is given (none).
    ASSERT_EQ(error_of(store(1, {1.0F})), "");
    EXPECT_EQ(row_of(1), "ready|1|NULL|blob|4|1");
    // The 4-byte blob survives this mark too, while the dimension becomes the 768 that mark
    // passes.
    ASSERT_EQ(error_of(mark(1, EmbeddingStatus::Ready)), "");
    EXPECT_EQ(row_of(1), "ready|768|NULL|blob|4|1");
}

TEST_F(EmbeddingLibrary, UsableRowsNeedTheModelKeyAndALiveAsset) {
    add_asset(1);                   // ready for another model only
    add_asset(2, /*archived=*/true);  // ready, but archived
    add_asset(3);                   // ready
    add_asset(4);                   // no row
    ASSERT_EQ(error_of(store(1, {1.0F}, "other_model")), "");
    ASSERT_EQ(error_of(store(2, {2.0F})), "");
    ASSERT_EQ(error_of(store(3, {3.0F})), "");

    // Three different reasons lead to the same empty result: a row under another key, an archived
    // asset and no row at all.
    for (const std::int64_t id : {1, 2, 4}) {
        auto blob = library_.load_asset_embedding(id, kModel);
        ASSERT_TRUE(blob) << blob.error();
        EXPECT_FALSE(blob->has_value()) << id;
    }
    auto blob = library_.load_asset_embedding(3, kModel);
    ASSERT_TRUE(blob && blob->has_value());
    EXPECT_EQ(ids_of(library_.load_library_embeddings(kModel)), std::vector<std::int64_t>{3});
    // Asset 1 is missing because its ready row belongs to another model. Asset 2 is left out
    // because it is archived, and asset 3 because it has its vector.
    EXPECT_EQ(missing(), (std::vector<std::int64_t>{1, 4}));
    auto all = library_.load_library_embeddings(kModel);
    ASSERT_TRUE(all);
    // 3.0f is 0x40400000, so its bytes are stored as 00 00 40 40.
    EXPECT_EQ(*all, (std::vector<ActiveCanvasEmbedding>{{3, {0x00, 0x00, 0x40, 0x40}}}));
}

TEST_F(EmbeddingLibrary, ActiveBoardListingHasOneRowPerPlacedAsset) {
    sql("INSERT INTO boards (id, name) VALUES (2, 'Two')");
    for (const std::int64_t id : {1, 2, 3, 4, 5}) add_asset(id, id == 5);
    // All five assets get a ready vector, so the placements and the archived flags alone decide
    // what is listed.
    for (const std::int64_t id : {1, 2, 3, 4, 5}) ASSERT_EQ(error_of(store(id, {float(id)})), "");
    sql("INSERT INTO board_items (id, board_id, asset_id, x, y, scale, rotation, z_index, archived) VALUES "
        "(10, 1, 3, 0, 0, 1, 0, 0, 0), (11, 1, 3, 0, 0, 1, 0, 1, 0),"  // asset 3 placed twice
        "(12, 1, 1, 0, 0, 1, 0, 2, 0),"                                // asset 1
        "(13, 2, 2, 0, 0, 1, 0, 0, 0),"                                // asset 2 on another board only
        "(14, 1, 4, 0, 0, 1, 0, 0, 1),"                                // asset 4: an archived placement
        "(15, 1, 5, 0, 0, 1, 0, 0, 0)");                               // asset 5: an archived asset
    // Asset 3 appears once despite its two placements. It was placed first and lies lower than
    // asset 1, so the result follows asset id, not insertion or z order.
    EXPECT_EQ(ids_of(library_.load_active_canvas_embeddings(kModel)), (std::vector<std::int64_t>{1, 3}));

    // The active board is the session's: board 2 lists asset 2.
    ASSERT_EQ(error_of(library_.set_active_board(2)), "");
    EXPECT_EQ(ids_of(library_.load_active_canvas_embeddings(kModel)), std::vector<std::int64_t>{2});
}

TEST_F(EmbeddingLibrary, IdListLookups) {
    sql("INSERT INTO boards (id, name) VALUES (2, 'Two')");
    for (const std::int64_t id : {5, 6, 9}) add_asset(id, id == 9);
    sql("INSERT INTO board_items (id, board_id, asset_id, x, y, scale, rotation, z_index, archived) VALUES "
        "(30, 1, 5, 0, 0, 1, 0, 2, 0), (20, 1, 6, 0, 0, 1, 0, 2, 0), (40, 1, 5, 0, 0, 1, 0, -1, 0),"
        "(41, 1, 5, 0, 0, 1, 0, 0, 1),"  // archived placement
        "(42, 2, 5, 0, 0, 1, 0, 0, 0),"  // another board
        "(43, 1, 9, 0, 0, 1, 0, 0, 0)");  // archived asset

    // The list mixes a repeated id (5), an archived asset (9) and an id with no asset (77).
    const std::vector<std::int64_t> ids{5, 5, 9, 6, 77};
    auto paths = library_.asset_original_paths_for_assets(ids);
    ASSERT_TRUE(paths) << paths.error();
    // Ids 9 and 77 are dropped without an error, so a caller must expect fewer entries than it
    // asked for.
    EXPECT_EQ(*paths, (std::unordered_map<std::int64_t, std::filesystem::path>{{5, path_of(5)}, {6, path_of(6)}}));

    // Ascending z_index, ties by placement id.
    auto instances = library_.board_item_instances_for_assets(ids);
    ASSERT_TRUE(instances) << instances.error();
    using Pair = std::pair<std::int64_t, std::int64_t>;
    // Each pair is placement id, then asset id. Placement 40 comes first with z_index -1; 20 and
    // 30 share z_index 2, so the lower id leads although 30 was inserted first. Listing asset 5
    // twice does not repeat its placements.
    EXPECT_EQ(*instances, (std::vector<Pair>{{40, 5}, {20, 6}, {30, 5}}));

    // More ids than SQLite's per-connection limit fail at prepare; the list is not split.
    const std::vector<std::int64_t> too_many(32767, 5);
    // The limit is 32766 variables, so this list is one too long. All its ids are equal, which
    // shows that repeats are not removed before binding.
    EXPECT_EQ(error_of(library_.asset_original_paths_for_assets(too_many)),
              "failed to prepare asset-path query: too many SQL variables");
    const std::vector<std::int64_t> one_too_many(32766, 5);  // plus the board id
    EXPECT_EQ(error_of(library_.board_item_instances_for_assets(one_too_many)),
              "failed to prepare board-search-instance query: too many SQL variables");
    // Exactly at the limit the query runs, and 32766 copies of one id give a single entry.
    const std::vector<std::int64_t> at_limit(32766, 6);
    auto at_limit_paths = library_.asset_original_paths_for_assets(at_limit);
    ASSERT_TRUE(at_limit_paths) << at_limit_paths.error();
    EXPECT_EQ(at_limit_paths->size(), 1U);
}

TEST_F(EmbeddingLibrary, EmptyIdListsOpenNoConnection) {
    // With the root gone a new connection cannot be opened, so the two successes below show that
    // an empty list returns before trying.
    lib_.remove_root();
    auto paths = library_.asset_original_paths_for_assets({});
    ASSERT_TRUE(paths) << paths.error();
    EXPECT_TRUE(paths->empty());
    auto instances = library_.board_item_instances_for_assets({});
    ASSERT_TRUE(instances) << instances.error();
    EXPECT_TRUE(instances->empty());
    // Any operation that does open one fails here.
    EXPECT_FALSE(library_.load_library_embeddings(kModel).has_value());
}

TEST_F(EmbeddingLibrary, AMissingAssetFailsOnTheForeignKeyAndDeletingAnAssetCascades) {
    // With no asset row for id 99 the write gets past the check on the original, and the foreign
    // key is what rejects it.
    EXPECT_EQ(error_of(library_.upsert_asset_embedding_blob(99, kModel, std::vector<float>{1.0F}, "/x.png")),
              "failed to upsert embedding blob for asset 99: FOREIGN KEY constraint failed");
    EXPECT_EQ(error_of(library_.upsert_asset_embedding_status(99, kModel, 768, EmbeddingStatus::Pending,
                                                              std::nullopt, "/x.png")),
              "failed to upsert embedding status for asset 99: FOREIGN KEY constraint failed");

    add_asset(1);
    ASSERT_EQ(error_of(store(1, {1.0F})), "");
    ASSERT_EQ(error_of(store(1, {1.0F}, "other_model")), "");
    // SQLite enforces foreign keys per connection, so the cascade relies on the deleting
    // connection having them switched on. The rows of both models must go.
    sql("DELETE FROM assets WHERE id = 1");
    EXPECT_EQ(row_of(1), "");
    EXPECT_EQ(row_of(1, "other_model"), "");
}

TEST_F(EmbeddingLibrary, WritesForAReplacedOriginalAreRefusedAndWriteNothing) {
    add_asset(1);
    ASSERT_EQ(error_of(store(1, {1.0F})), "");
    // The refused writes below would change this text: two floats would make it 2|...|8 instead of
    // 1|...|4, and the mark would alter the status, dimension and error.
    const std::string before = row_of(1);

    // The id now names another image: a late job for the earlier one must not attach its results.
    const std::string stale = "/lib/originals/earlier.png";
    EXPECT_EQ(error_of(library_.upsert_asset_embedding_blob(1, kModel, std::vector<float>{9.0F, 9.0F}, stale)),
              "cannot store embedding for asset 1: its original has changed");
    EXPECT_EQ(error_of(library_.upsert_asset_embedding_status(1, kModel, 768, EmbeddingStatus::Failed, "late",
                                                              stale)),
              "cannot store embedding for asset 1: its original has changed");
    EXPECT_EQ(row_of(1), before);
    // Byte for byte: a path that differs only in case is another path.
    EXPECT_FALSE(library_.upsert_asset_embedding_blob(1, "new", std::vector<float>{}, "/lib/originals/1.PNG"));
    // The refusal also covers a key with no row yet, so the check guards inserts as well as
    // updates.
    EXPECT_EQ(row_of(1, "new"), "");

    // The same path writes.
    EXPECT_EQ(error_of(library_.upsert_asset_embedding_blob(1, "new", std::vector<float>{}, path_of(1))), "");
    EXPECT_EQ(row_of(1, "new"), "ready|0|NULL|blob|0|1");
}

TEST_F(EmbeddingLibrary, FailedWritesAndReadsCarryTheirMessages) {
    add_asset(1);
    // The trigger makes the insert itself fail, which shows that SQLite's message is passed on
    // after the operation's own prefix.
    lib_.inject_failure("fail_embedding", "BEFORE INSERT ON asset_embeddings");
    EXPECT_EQ(error_of(store(1, {1.0F})), "failed to upsert embedding blob for asset 1: injected");
    EXPECT_EQ(error_of(mark(1, EmbeddingStatus::Pending)), "failed to upsert embedding status for asset 1: injected");

    // A dimension that does not fit a signed 64-bit integer is refused by the binding, never wrapped.
    sql("DROP TRIGGER fail_embedding");
    // The trigger has to be dropped first, or an error could come from it instead of the binding.
    // The dimension is the third value bound, hence "parameter 3".
    EXPECT_EQ(error_of(library_.upsert_asset_embedding_status(1, kModel, UINT64_MAX, EmbeddingStatus::Pending,
                                                              std::nullopt, path_of(1))),
              "failed to upsert embedding status for asset 1: parameter 3: 18446744073709551615 out of range");
    EXPECT_EQ(row_of(1), "");

    // A ready row whose blob column holds text cannot be decoded.
    sql("INSERT INTO asset_embeddings VALUES (1, 'k', 1, 'ready', NULL, 'text', 0)");
    // The column numbers differ because each message counts within its own query: the blob is
    // column 0 in the single load and column 1 in the listing.
    EXPECT_EQ(error_of(library_.load_asset_embedding(1, "k")),
              "failed to decode asset embedding: column 0: expected BLOB, found TEXT");
    // One undecodable row fails the whole listing; it is not skipped.
    EXPECT_EQ(error_of(library_.load_library_embeddings("k")),
              "failed to collect library embeddings: column 1: expected BLOB, found TEXT");
}

}  // namespace
