// Query vectors into ranked hits, and hits into the result groups the controller shows. Runs on the search
// worker only; the library scope scores the cached list, the board scope reads the active board's rows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "semantic_search/index/ranking.hpp"
#include "semantic_search/service/embedding_cache.hpp"
#include "semantic_search/service/messages.hpp"
#include "semantic_search/service/model_state.hpp"
#include "storage/db.hpp"
#include "util/result.hpp"

namespace semantic_search::service {

inline constexpr std::size_t kPivotCandidates = 50;
inline constexpr const char* kPivotNotIndexedMessage = "Source image not indexed yet";

using index::SearchHit;

// Scores every entry of the list against the normalised query and keeps the best `limit`, on `threads` threads
// (0: as scan_thread_count chooses for the list's size and the machine's load at this moment). The ranking does
// not depend on the thread count.
util::Result<std::vector<SearchHit>> score_embedding_list(const EmbeddingList& list, std::span<const float> query,
                                                          std::size_t limit, std::size_t threads = 0);

// The threads a scan of `bytes` of vectors takes, the caller's own included: as many as the bytes are worth (one
// per 8 MB), at most four, and never more than the processors this process may use (`usable_processors`) that
// other threads leave free. `runnable` counts the threads runnable on the whole machine, the caller among them;
// without it no processor counts as busy. At least one.
std::size_t scan_thread_count(std::size_t bytes, std::size_t usable_processors, std::optional<std::size_t> runnable);

// What the search worker needs of the service for one search.
struct SearchContext {
    const storage::db::Library& library;
    std::string_view model_key;
    Guarded<SearchEmbeddingCache>& embedding_cache;
    Guarded<ModelState>& model_state;
    Guarded<TextEmbeddings>& text_embeddings;
    const Sender<IndexRequest>& index_requests;
};

// Library scope: the cached list (loaded now on a miss), with archived assets and assets without a live original
// left out. Board scope: the active board's stored rows.
util::Result<std::vector<SearchHit>> search_assets(const SearchContext& context, bool library_scope,
                                                   std::span<const float> query, std::size_t limit);

// The hits with their stored originals, cache files and placements on the active board; board scope leaves out
// hits without a placement there.
util::Result<std::vector<SearchResultGroup>> group_hits(const storage::db::Library& library, bool library_scope,
                                                        std::span<const SearchHit> hits);

// The answer to a typed query (an empty list for a blank one, without the model).
SearchOutcome<std::vector<SearchResultGroup>> run_text_search(const SearchContext& context,
                                                              const SearchRequest::Text& request);

// The images nearest a chosen one, the chosen one left out, optionally re-ranked by a text.
SearchOutcome<std::vector<SearchResultGroup>> run_image_pivot_search(const SearchContext& context,
                                                                     const SearchRequest::ImagePivot& request);

}  // namespace semantic_search::service
