// The library-scope scorer: the same ranking on any number of threads as the plain in-order loop with a stable
// sort, ties in list order, and a length mismatch anywhere failing the whole search.
#include "semantic_search/service/scoring.hpp"

#include <gtest/gtest.h>

#include <random>

namespace semantic_search::service {
namespace {

EmbeddingList random_list(std::size_t count, std::size_t dim) {
    std::mt19937 random(11);
    std::normal_distribution<float> normal;
    EmbeddingList list;
    for (std::size_t i = 0; i < count; ++i) {
        std::vector<float> values(dim);
        for (auto& v : values) v = normal(random);
        list.push_back({static_cast<std::int64_t>(i + 1), index::unit_or_zero(values)});
    }
    return list;
}

TEST(ScoreEmbeddingListTest, EveryThreadCountRanksExactlyAsThePlainLoop) {
    auto list = random_list(9001, 64);  // enough entries for three threads, and a ragged last block
    list[17].embedding = list[4000].embedding;  // an exact tie: the lower asset id first
    const std::vector<float> query = list[4000].embedding;

    std::vector<index::SearchHit> plain;
    for (const auto& entry : list) plain.push_back({entry.asset_id, index::dot(query, entry.embedding)});
    index::rank_hits(plain, 50);
    ASSERT_EQ(plain[0].asset_id, 18);
    ASSERT_EQ(plain[1].asset_id, 4001);

    for (const std::size_t threads : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        const auto scored = score_embedding_list(list, query, 50, threads);
        ASSERT_TRUE(scored) << scored.error();
        EXPECT_EQ(*scored, plain);
    }
}

TEST(ScoreEmbeddingListTest, ALengthMismatchAnywhereFailsAndZeroQueriesScoreZero) {
    auto list = random_list(9000, 8);
    list[8999].embedding.pop_back();
    const auto mismatch = score_embedding_list(list, list[0].embedding, 5, 3);
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error(), "embedding dimensions do not match");

    const auto zeros = score_embedding_list(random_list(3, 8), std::vector<float>(8, 0.0f), 5);
    ASSERT_TRUE(zeros);
    ASSERT_EQ(zeros->size(), 3u);
    for (const auto& hit : *zeros) EXPECT_EQ(hit.score, 0.0f);
}

}  // namespace
}  // namespace semantic_search::service
