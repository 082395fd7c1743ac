// Records of the stored search embeddings and the blob format they are kept in. The operations that read and
// write them are members of storage::db::Library (db.hpp); decoding and scoring belong to the semantic search.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace storage::db {

enum class EmbeddingStatus { Pending, Ready, Failed };

std::string_view as_str(EmbeddingStatus status);

// A live asset that still lacks a ready embedding for a model. `original_path` is the column's text, which the
// index worker passes back to the embedding writes so that they can tell a reused asset id.
struct ImageEmbeddingJob {
    std::int64_t asset_id = 0;
    std::string original_path;

    bool operator==(const ImageEmbeddingJob&) const = default;
};

// One stored embedding: the asset and the blob's bytes, unchanged.
struct ActiveCanvasEmbedding {
    std::int64_t asset_id = 0;
    std::vector<std::uint8_t> embedding;

    bool operator==(const ActiveCanvasEmbedding&) const = default;
};

// The blob format: each value as 4 little-endian bytes of an IEEE 754 single, in order, with nothing else.
std::vector<std::uint8_t> pack_embedding_blob(std::span<const float> values);

}  // namespace storage::db
