// Thumbnails of search results that are not on the board: decoded off the main thread from the asset's cache
// tier file, fitted within 512 × 512, and made a GUI texture on the main thread once the decoder is done.
//
// Threads and ownership: each preview has one slot shared by the decoder and the overlay state; the slot's mutex
// is held only to store or take its value. Decoder threads are owned by `SearchPreviewDecoder` and joined when it
// goes; a decode still running then finishes first.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "canvas/render_texture.hpp"

namespace palette {

struct DecodedSearchAssetPreview {
    std::vector<std::uint8_t> rgba;  // width × height × 4, not premultiplied
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// What the decoder leaves for the main thread.
struct PreviewSlot {
    std::mutex mutex;
    bool finished = false;                               // guarded by mutex
    std::optional<DecodedSearchAssetPreview> preview;    // guarded by mutex; none after a failed decode
};

struct SearchAssetPreview {
    canvas::render::GuiTexture texture;
    float width = 0.0f;
    float height = 0.0f;
};

struct SearchAssetPreviewEntry {
    struct Loading {
        std::shared_ptr<PreviewSlot> slot;
    };
    struct Failed {};

    std::variant<Loading, SearchAssetPreview, Failed> value;
};

// The file decoded and scaled to the largest size within 512 × 512 with its aspect ratio kept; none when it
// cannot be read or decoded.
std::optional<DecodedSearchAssetPreview> decode_search_asset_preview(const std::filesystem::path& path);

// Runs preview decodes on at most `max_threads` threads at once (the interactive import lane's count), started
// as work arrives and kept, waiting for more, until the decoder goes. `redraw` is called from a decoder thread
// after each stored
// preview, so it must be thread-safe.
class SearchPreviewDecoder {
public:
    SearchPreviewDecoder(std::size_t max_threads, std::function<void()> redraw);
    ~SearchPreviewDecoder();
    SearchPreviewDecoder(const SearchPreviewDecoder&) = delete;
    SearchPreviewDecoder& operator=(const SearchPreviewDecoder&) = delete;

    void decode(std::filesystem::path path, std::shared_ptr<PreviewSlot> slot);

private:
    struct Job {
        std::filesystem::path path;
        std::shared_ptr<PreviewSlot> slot;
    };
    void run();

    std::size_t max_threads_;
    std::function<void()> redraw_;
    std::mutex mutex_;
    std::deque<Job> jobs_;          // guarded by mutex_
    std::size_t idle_ = 0;          // guarded by mutex_: threads waiting for a job
    bool stopping_ = false;         // guarded by mutex_
    std::condition_variable wake_;
    std::vector<std::thread> threads_;  // main thread only
};

// The overlay's lookup of one result's preview, once per frame (main thread). Starts the decode when the asset
// has no entry, turns a finished decode into a texture named "search-asset-preview-{id}", and returns the
// texture to draw, if any. `waiting` is set while the decode runs, so the overlay keeps redrawing.
std::optional<SearchAssetPreview> lookup_search_asset_preview(
    std::map<std::int64_t, SearchAssetPreviewEntry>& previews, std::int64_t asset_id,
    const std::filesystem::path& cache_path, SearchPreviewDecoder& decoder, canvas::render::TextureFactory& textures,
    bool& waiting);

}  // namespace palette
