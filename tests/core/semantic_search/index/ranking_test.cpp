// Blob decoding, the cosine and the ranking order of the semantic search.
#include "semantic_search/index/ranking.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "storage/db_embeddings.hpp"

namespace semantic_search::index {
namespace {

// Packing with the storage code and decoding here checks both sides of the blob format together.
// An empty blob decodes to an empty vector and is not an error.
TEST(DecodeBlobTest, WholeFloatsDecodeInOrderAndRaggedBlobsFail) {
    const std::vector<float> values{1.5f, -2.0f, 0.25f};
    EXPECT_EQ(decode_f32_blob(storage::db::pack_embedding_blob(values)), values);
    EXPECT_EQ(decode_f32_blob({}), std::vector<float>{});
    // 0x3f800000 little-endian is 1.0f (IEEE 754 single).
    const std::vector<std::uint8_t> one{0x00, 0x00, 0x80, 0x3f};
    EXPECT_EQ(decode_f32_blob(one), std::vector<float>{1.0f});

    // 768 floats take 768 * 4 = 3072 bytes, so 3071 leaves three bytes over after 767 whole
    // floats.
    const std::vector<std::uint8_t> ragged(3071, 0);
    const auto decoded = decode_f32_blob(ragged);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), "embedding blob has invalid length");
}

TEST(CosineTest, NearZeroVectorsScoreZeroAndLengthsMustMatch) {
    const std::vector<float> query(768, 0.5f);
    std::vector<float> tiny(768, 0.0f);
    tiny[0] = 1e-4f;  // squared norm 1e-8, below float epsilon

    EXPECT_EQ(cosine(query, std::vector<float>(768, 0.0f)), 0.0f);
    EXPECT_EQ(cosine(query, tiny), 0.0f);
    // Opposite directions score -1 whatever their lengths; the tolerance covers rounding in the
    // sums over 768 terms.
    EXPECT_NEAR(*cosine(query, std::vector<float>(768, -3.0f)), -1.0f, 1e-5f);
    const auto mismatch = cosine(query, std::vector<float>{});
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error(), "embedding dimensions do not match");
}

TEST(RankHitsTest, TotalOrderBestFirstWithTiesInTheirEarlierOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<SearchHit> hits{{1, 0.5f}, {2, -0.0f}, {3, 0.5f}, {4, 0.0f}, {5, nan},
                                {6, 0.9f}, {7, 0.5f}, {8, -1.0f}};
    // Of the eight hits, 2 (-0.0) and 8 (-1.0) fall off. Were the two zeros equal, 2 would come
    // before 4 by list order and take the sixth place.
    rank_hits(hits, 6);
    std::vector<std::int64_t> order;
    for (const auto& hit : hits) order.push_back(hit.asset_id);
    // Positive NaN above everything; the three 0.5s in list order; +0.0 above -0.0; truncated to 6.
    EXPECT_EQ(order, (std::vector<std::int64_t>{5, 6, 1, 3, 7, 4}));

    std::vector<SearchHit> few{{1, 0.1f}};
    // A limit beyond the list's size keeps the list as it is.
    rank_hits(few, 10);
    EXPECT_EQ(few.size(), 1u);
}

TEST(UnitOrZeroTest, ScalesToUnitLengthAndZeroesTinyVectors) {
    // The norm of (3, 4) is 5, giving 3/5 and 4/5. For 1e-8 the squared norm is 1e-16, which
    // counts as zero.
    EXPECT_EQ(unit_or_zero(std::vector<float>{3.0f, 4.0f}), (std::vector<float>{0.6f, 0.8f}));
    EXPECT_EQ(unit_or_zero(std::vector<float>{1e-8f, 0.0f}), (std::vector<float>{0.0f, 0.0f}));
    EXPECT_FALSE(all_finite(std::vector<float>{1.0f, std::numeric_limits<float>::infinity()}));
}

}  // namespace
}  // namespace semantic_search::index
