// Blob decoding, the vector arithmetic of the scores, the stable ranking and the board-scope search.
#include "semantic_search/index/ranking.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

namespace semantic_search::index {

// Scores the active board's stored embeddings against a query vector. search_embeddings_for_scope
// loads the rows for one model key, decodes each blob, scores it by cosine and passes the hits to
// rank_hits, which compares integer keys rather than floats, so even a NaN score has a fixed place
// in the order. One malformed blob, or one finite vector whose length differs from the query's,
// fails the whole search.
std::int32_t score_order_key(float value) {
    const auto bits = std::bit_cast<std::int32_t>(value);
    // Negative floats grow in magnitude as their lower bits grow, so those 31 bits are flipped
    // when the sign is set; positives pass unchanged. -0.0 becomes -1 and +0.0 stays 0.
    return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

util::Result<std::vector<float>> decode_f32_blob(std::span<const std::uint8_t> blob) {
    static_assert(std::endian::native == std::endian::little, "the blob is little-endian f32, copied as it is");
    if (blob.size() % sizeof(float) != 0) return util::fail("embedding blob has invalid length");
    std::vector<float> values(blob.size() / sizeof(float));
    // An empty blob may have a null data pointer, which memcpy must not get even for zero bytes.
    if (!blob.empty()) std::memcpy(values.data(), blob.data(), blob.size());
    return values;
}

bool all_finite(std::span<const float> values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

float dot(std::span<const float> a, std::span<const float> b) {
    float sum = -0.0f;
    for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
    return sum;
}

util::Result<float> cosine(std::span<const float> a, std::span<const float> b) {
    if (a.size() != b.size()) return util::fail(kDimensionMismatchMessage);
    float d = -0.0f;
    float sa = -0.0f;
    float sb = -0.0f;
    for (std::size_t i = 0; i < a.size(); ++i) {
        d += a[i] * b[i];
        sa += a[i] * a[i];
        sb += b[i] * b[i];
    }
    // Tested on the squared norms before the division, so a zero vector scores 0 instead of
    // dividing 0 by 0.
    if (sa <= kNormEpsilon || sb <= kNormEpsilon) return 0.0f;
    return d / (std::sqrt(sa) * std::sqrt(sb));
}

std::vector<float> unit_or_zero(std::span<const float> values) {
    const float norm = std::sqrt(dot(values, values));
    std::vector<float> out(values.size(), 0.0f);
    if (norm <= kNormEpsilon) return out;
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = values[i] / norm;
    return out;
}

void rank_hits(std::vector<SearchHit>& hits, std::size_t limit) {
    const auto better = [](const SearchHit& a, const SearchHit& b) {
        return score_order_key(a.score) > score_order_key(b.score);
    };
    // Hits with equal keys keep the order in which the rows were loaded.
    std::stable_sort(hits.begin(), hits.end(), better);
    if (limit < hits.size()) hits.resize(limit);
}

util::Result<std::vector<SearchHit>> search_embeddings_for_scope(const storage::db::Library& library,
                                                                 std::string_view model_key,
                                                                 std::span<const float> query, std::size_t limit) {
    auto rows = library.load_active_canvas_embeddings(model_key);
    if (!rows) return util::fail(std::move(rows.error()));
    std::vector<SearchHit> hits;
    hits.reserve(rows->size());
    for (const auto& row : *rows) {
        auto values = decode_f32_blob(row.embedding);
        if (!values) return util::fail(std::move(values.error()));
        // Comes before the length check in cosine, so a non-finite row of the wrong length is
        // skipped too.
        if (!all_finite(*values)) continue;
        auto score = cosine(query, *values);
        if (!score) return util::fail(std::move(score.error()));
        hits.push_back({row.asset_id, *score});
    }
    rank_hits(hits, limit);
    return hits;
}

}  // namespace semantic_search::index
