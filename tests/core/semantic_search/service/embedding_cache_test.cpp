// The decoded-embedding cache on a real library: what a load keeps, the generation rule of its loader, and the
// in-place join of newly indexed vectors that replaces a full reload after every indexed asset.
#include "semantic_search/service/embedding_cache.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "semantic_search/model/model_spec.hpp"
#include "support/test_library.hpp"
#include "util/text.hpp"

namespace semantic_search::service {
namespace {

constexpr std::string_view kKey = model::kModelSpec.model_id;

class EmbeddingCacheTest : public ::testing::Test {
protected:
    // A new asset with a ready row holding `values` as stored.
    std::int64_t asset_with(const std::vector<float>& values) const {
        const auto id = library_.add_asset();
        const auto asset = library_->load_asset(id);
        EXPECT_TRUE(asset) << asset.error();
        const auto stored = library_->upsert_asset_embedding_blob(id, kKey, values, util::path_to_text(asset->original_path));
        EXPECT_TRUE(stored) << stored.error();
        return id;
    }

    std::vector<std::int64_t> cached_ids() const {
        auto locked = cache_->lock();
        std::vector<std::int64_t> ids;
        if (!locked || !(*locked)->embeddings) return ids;
        for (const auto& entry : *(*locked)->embeddings) ids.push_back(entry.asset_id);
        return ids;
    }

    support::TestLibrary library_;
    SharedEmbeddingCache cache_ = make_embedding_cache();
};

TEST_F(EmbeddingCacheTest, LoadNormalisesKeepsZerosAndSkipsNonFiniteRows) {
    const auto scaled = asset_with({3.0f, 4.0f});
    const auto zeros = asset_with({0.0f, 0.0f});
    asset_with({std::numeric_limits<float>::quiet_NaN(), 1.0f});
    const auto archived = asset_with({1.0f, 0.0f});
    ASSERT_TRUE(library_->archive_assets(std::vector<std::int64_t>{archived}));

    const auto list = load_decoded_library_embeddings(library_.library(), kKey);
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(**list, (EmbeddingList{{scaled, {0.6f, 0.8f}}, {zeros, {0.0f, 0.0f}}}));

    const auto refused = normalized_embedding_blob(storage::db::pack_embedding_blob(
        std::vector<float>{std::numeric_limits<float>::infinity()}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "embedding has non-finite values");
}

TEST_F(EmbeddingCacheTest, ARaggedBlobFailsTheWholeLoad) {
    asset_with({1.0f});
    const auto id = library_.add_asset();
    library_.exec("INSERT INTO asset_embeddings (asset_id, model_key, dimension, status, embedding_blob, updated_at) "
                  "VALUES (" + std::to_string(id) + ", '" + std::string(kKey) + "', 1, 'ready', x'000000', 0)");
    const auto list = load_decoded_library_embeddings(library_.library(), kKey);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error(), "embedding blob has invalid length");
}

TEST_F(EmbeddingCacheTest, ALoaderThatSawAClearLoadsAgainButYieldsToAListStoredMeanwhile) {
    const auto first = asset_with({1.0f, 0.0f});
    {
        auto locked = cache_->lock();
        (*locked)->generation = 4;
        (*locked)->warming = true;
    }
    // Started at generation 3, finished at 4: what it read may be stale, so it reads again and stores that.
    warm_cache_worker(library_.library(), std::string(kKey), *cache_, 3);
    EXPECT_EQ(cached_ids(), std::vector<std::int64_t>{first});
    EXPECT_FALSE((*cache_->lock())->warming);

    // A search stored its own list while this loader ran, and later joins keep that one current: keep it.
    const auto held = (*cache_->lock())->embeddings;
    asset_with({0.0f, 1.0f});
    {
        auto locked = cache_->lock();
        ++(*locked)->generation;
        (*locked)->warming = true;
    }
    warm_cache_worker(library_.library(), std::string(kKey), *cache_, 0);
    EXPECT_EQ((*cache_->lock())->embeddings, held);
    EXPECT_FALSE((*cache_->lock())->warming);
}

TEST_F(EmbeddingCacheTest, JoinsGoInPlaceLeaveAHeldListAloneAndWaitForTheNextLoadedList) {
    // Nothing loaded: the vector waits, and the list stored next (read before the row existed) gets it.
    join_search_embedding_cache(*cache_, 7, {0.0f, 1.0f});
    {
        auto locked = cache_->lock();
        auto loaded = std::make_shared<EmbeddingList>(EmbeddingList{{2, {1.0f, 0.0f}}, {9, {1.0f, 0.0f}}});
        store_loaded_list(**locked, loaded);
        EXPECT_TRUE((*locked)->pending_joins.empty());
    }
    EXPECT_EQ(cached_ids(), (std::vector<std::int64_t>{2, 7, 9}));

    // A search holds the list: it keeps what it started with; the cache gets a copy with the change.
    const SharedEmbeddingList held = (*cache_->lock())->embeddings;
    join_search_embedding_cache(*cache_, 2, {0.0f, 1.0f});
    join_search_embedding_cache(*cache_, 12, {1.0f, 0.0f});
    EXPECT_EQ(held->front().embedding, (std::vector<float>{1.0f, 0.0f}));
    EXPECT_EQ(held->size(), 3u);
    EXPECT_EQ(cached_ids(), (std::vector<std::int64_t>{2, 7, 9, 12}));
    EXPECT_EQ((*cache_->lock())->embeddings->front().embedding, (std::vector<float>{0.0f, 1.0f}));
    EXPECT_EQ((*cache_->lock())->generation, 0u);
}

TEST_F(EmbeddingCacheTest, OneLoaderAtATime) {
    const auto id = asset_with({1.0f, 0.0f});
    CacheWarmer warmer(library_.library(), std::string(kKey), cache_);
    EXPECT_TRUE(warmer.warm_search_embedding_cache());
    warmer.join();
    EXPECT_EQ(cached_ids(), std::vector<std::int64_t>{id});
    EXPECT_FALSE(warmer.warm_search_embedding_cache());  // loaded: nothing to do

    clear_search_embedding_cache(*cache_);
    EXPECT_EQ((*cache_->lock())->generation, 1u);
    {
        auto locked = cache_->lock();
        (*locked)->warming = true;  // a loader is running
    }
    EXPECT_FALSE(warmer.warm_search_embedding_cache());
}

}  // namespace
}  // namespace semantic_search::service
