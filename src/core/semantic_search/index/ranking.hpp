// Stored embedding blobs into vectors, and vectors into ranked hits: the pure half of the semantic search's
// scoring, plus the board-scope search that reads the active board's rows. Safe on any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "storage/db.hpp"
#include "util/result.hpp"

namespace semantic_search::index {

inline constexpr float kNormEpsilon = 1.1920929e-7f;
inline constexpr const char* kDimensionMismatchMessage = "embedding dimensions do not match";

struct SearchHit {
    std::int64_t asset_id = 0;
    float score = 0.0f;

    bool operator==(const SearchHit&) const = default;
};

// Little-endian 32-bit floats, 4 bytes each, no header; "embedding blob has invalid length" otherwise.
util::Result<std::vector<float>> decode_f32_blob(std::span<const std::uint8_t> blob);

// Whether every value is a finite number. A NaN score would rank above every other hit.
bool all_finite(std::span<const float> values);

// Sum of the element products in index order, from -0.0. The lengths must match.
float dot(std::span<const float> a, std::span<const float> b);

// 0 when either vector's squared norm is at most epsilon; fails when the lengths differ.
util::Result<float> cosine(std::span<const float> a, std::span<const float> b);

// A copy scaled to unit length; a vector of norm at most epsilon becomes zeros of the same length.
std::vector<float> unit_or_zero(std::span<const float> values);

// The IEEE-754 total order of floats as an integer key: positive NaN above +inf, -0.0 below +0.0.
std::int32_t score_order_key(float value);

// A stable sort, best first, under the IEEE-754 total order of floats, then the first `limit` hits.
void rank_hits(std::vector<SearchHit>& hits, std::size_t limit);

// The active board's embeddings scored by cosine against the query, ranked. Rows with non-finite values are
// skipped.
util::Result<std::vector<SearchHit>> search_embeddings_for_scope(const storage::db::Library& library,
                                                                 std::string_view model_key,
                                                                 std::span<const float> query, std::size_t limit);

}  // namespace semantic_search::index
