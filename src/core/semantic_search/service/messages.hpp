// The messages of the semantic search service: the requests its two workers take, the replies and events they
// send back, and one search hit as the controller shows it. Plain values, moved between threads by the channels.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "util/result.hpp"

namespace semantic_search::service {

// One job for the search worker.
struct SearchRequest {
    // A typed query.
    struct Text {
        std::string query;  // as typed; the worker trims it
        std::uint64_t request_id = 0;
        std::size_t limit = 0;
        bool library_scope = true;  // true: the whole library; false: the active board

        bool operator==(const Text&) const = default;
    };
    // Images like a chosen one, optionally re-ranked by a text.
    struct ImagePivot {
        std::int64_t asset_id = 0;
        std::optional<std::string> refine_query;
        std::uint64_t request_id = 0;
        std::size_t limit = 0;
        bool library_scope = true;

        bool operator==(const ImagePivot&) const = default;
    };

    std::variant<Text, ImagePivot> value;

    std::uint64_t request_id() const;
    bool operator==(const SearchRequest&) const = default;
};

// One hit as the controller shows it.
struct SearchResultGroup {
    std::int64_t asset_id = 0;
    float score = 0.0f;  // higher is better
    std::optional<std::filesystem::path> original_path;  // the live asset's stored original
    std::optional<std::filesystem::path> cache_path;     // its "overview" tier file, else its "working" one
    std::vector<std::int64_t> item_ids;  // live placements on the active board, ascending z-index then id
    std::size_t item_count = 0;          // item_ids.size()

    bool operator==(const SearchResultGroup&) const = default;
};

inline constexpr const char* kLoadingModelMessage = "Loading model…";

// Why a search ended without hits. `LoadingModel` is no error: the model is not ready yet and a load has been
// asked for, so the controller waits and sends the query again. The controller tells the two apart by the kind
// alone, so a real failure whose text happens to read like the loading one is still shown as an error. A plain
// message converts to a `Failed` (implicitly, so that every `util::fail` of a search step stays one); only the
// loading answer is built by name.
struct SearchFailure {
    enum class Kind : std::uint8_t { Failed, LoadingModel };

    SearchFailure(std::string message_text, Kind failure_kind = Kind::Failed)
        : kind(failure_kind), message(std::move(message_text)) {}
    static SearchFailure loading_model() { return {kLoadingModelMessage, Kind::LoadingModel}; }

    Kind kind;
    std::string message;  // what the overlay shows: "Loading model…" for `LoadingModel`

    bool operator==(const SearchFailure&) const = default;
};

template <class T>
using SearchOutcome = std::expected<T, SearchFailure>;

// The one reply to a search request: its hits, best first, or why the search ended without them.
struct SearchQueryResult {
    std::uint64_t request_id = 0;
    SearchOutcome<std::vector<SearchResultGroup>> result;
};

// One job for the index worker.
struct IndexRequest {
    // Loads the model when it is not loaded.
    struct EnsureModel {
        bool operator==(const EnsureModel&) const = default;
    };
    // Embeds one asset from its stored original.
    struct IndexAsset {
        std::int64_t asset_id = 0;
        std::filesystem::path original_path;

        bool operator==(const IndexAsset&) const = default;
    };
    // Embeds every live raster asset without a ready embedding.
    struct Backfill {
        bool operator==(const Backfill&) const = default;
    };

    std::variant<EnsureModel, IndexAsset, Backfill> value;

    bool operator==(const IndexRequest&) const = default;
};

// One event of the index worker for the controller.
struct IndexResult {
    struct AssetIndexed {
        bool operator==(const AssetIndexed&) const = default;
    };
    // A failed job. With `asset_id` it is one asset's failure (stored as its "failed" row, tried again by the
    // next backfill): not an error of the search as a whole, so the controller need not show it as one. Without
    // it the job failed as a whole (the model did not load, the backfill could not read its jobs).
    struct Failed {
        std::string message;
        std::optional<std::int64_t> asset_id;
        bool operator==(const Failed&) const = default;
    };
    // A model-loading step ("Loading packaged model assets…", "Downloading model assets…", "Initializing model…").
    struct Progress {
        std::string message;
        bool operator==(const Progress&) const = default;
    };
    struct ModelReady {
        bool operator==(const ModelReady&) const = default;
    };

    std::variant<AssetIndexed, Failed, Progress, ModelReady> value;

    bool operator==(const IndexResult&) const = default;
};

}  // namespace semantic_search::service
