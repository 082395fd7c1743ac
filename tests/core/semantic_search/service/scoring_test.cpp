// The library-scope scorer against the plain in-order loop with a stable sort: the same hits in the same order
// for any size and thread count, scores equal within float rounding, ties in list order, NaN rows ranked as the
// plain loop ranks them, and a length mismatch anywhere failing the whole search.
#include "semantic_search/service/scoring.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace semantic_search::service {
namespace {

EmbeddingList random_list(std::size_t count, std::size_t dim, std::uint32_t seed = 11) {
    std::mt19937 random(seed);
    std::normal_distribution<float> normal;
    EmbeddingList list;
    list.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::vector<float> values(dim);
        for (auto& v : values) v = normal(random);
        list.push_back({static_cast<std::int64_t>(i + 1), index::unit_or_zero(values)});
    }
    return list;
}

std::vector<index::SearchHit> plain_ranking(const EmbeddingList& list, const std::vector<float>& query,
                                            std::size_t limit) {
    std::vector<index::SearchHit> plain;
    for (const auto& entry : list) plain.push_back({entry.asset_id, index::dot(query, entry.embedding)});
    index::rank_hits(plain, limit);
    return plain;
}

TEST(ScoreEmbeddingListTest, RanksAsThePlainLoopForAnySizeAndThreadCount) {
    const struct {
        std::size_t size;
        std::size_t dim;
    } libraries[] = {{1, 768}, {7, 768}, {8, 768}, {1000, 768}, {100003, 72}};  // 72: a step and a ragged tail
    for (const auto& library : libraries) {
        for (const bool nan_rows : {false, true}) {
            SCOPED_TRACE(testing::Message() << library.size << " entries of " << library.dim
                                            << (nan_rows ? ", with NaN rows" : ""));
            auto list = random_list(library.size, library.dim, static_cast<std::uint32_t>(library.size));
            const std::vector<float> query = random_list(1, library.dim, 99).front().embedding;
            if (library.size > 1) {
                // An exact tie with the best entry, earlier in the list: the lower asset id ranks first.
                const auto best = plain_ranking(list, query, 1).front();
                list[library.size / 2].embedding = list[static_cast<std::size_t>(best.asset_id - 1)].embedding;
            }
            if (nan_rows) {
                // A NaN anywhere in a row makes its score NaN, which the total order ranks above every number.
                for (std::size_t i = 0; i < library.size; i += 3) {
                    list[i].embedding[(i * 7) % library.dim] = std::numeric_limits<float>::quiet_NaN();
                }
            }
            const auto plain = plain_ranking(list, query, 50);
            for (const std::size_t threads : {0u, 1u, 2u, 4u}) {
                SCOPED_TRACE(testing::Message() << threads << " threads");
                const auto scored = score_embedding_list(list, query, 50, threads);
                ASSERT_TRUE(scored) << scored.error();
                ASSERT_EQ(scored->size(), plain.size());
                for (std::size_t i = 0; i < plain.size(); ++i) {
                    EXPECT_EQ((*scored)[i].asset_id, plain[i].asset_id) << "rank " << i;
                    if (std::isnan(plain[i].score)) {
                        EXPECT_TRUE(std::isnan((*scored)[i].score)) << "rank " << i;
                    } else {
                        EXPECT_NEAR((*scored)[i].score, plain[i].score, 1e-5f) << "rank " << i;
                    }
                }
            }
        }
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
    EXPECT_EQ((*zeros)[0].asset_id, 1) << "equal scores in list order";
}

TEST(ScoreEmbeddingListTest, ThreadsFollowTheWorkAndTheProcessorsLeftFree) {
    constexpr std::size_t kMB = 1024 * 1024;
    const std::size_t vectors_10k = 10000 * 768 * 4;    // 30.7 MB
    const std::size_t vectors_100k = 100000 * 768 * 4;  // 307 MB
    const struct {
        const char* label;
        std::size_t bytes;
        std::size_t usable;
        std::optional<std::size_t> runnable;  // the caller among them
        std::size_t threads;
    } cases[] = {
        {"a small library on a quiet machine", 4 * kMB, 8, 1, 1},
        {"10,000 vectors on a quiet machine", vectors_10k, 8, 1, 3},
        {"100,000 vectors stop at the memory bus's four", vectors_100k, 8, 1, 4},
        {"every other processor busy", vectors_100k, 8, 8, 1},
        {"more runnable than processors", vectors_10k, 8, 20, 1},
        {"two processors left free", vectors_100k, 8, 7, 2},
        {"the process may use one processor", vectors_100k, 1, 1, 1},
        {"the load unknown", vectors_100k, 2, std::nullopt, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scan_thread_count(c.bytes, c.usable, c.runnable), c.threads) << c.label;
    }
}

}  // namespace
}  // namespace semantic_search::service
