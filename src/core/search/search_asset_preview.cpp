// Decoding result thumbnails on a few background threads, and turning them into textures on the main thread.
#include "search/search_asset_preview.hpp"

#include <algorithm>
#include <cmath>

#include "image_formats/image_formats.hpp"
#include "util/format.hpp"

namespace palette {

namespace {

constexpr std::uint32_t kPreviewSide = 512;

// The largest size within the box with the aspect ratio kept, never enlarged, no side below 1.
std::pair<std::uint32_t, std::uint32_t> fitted(std::uint32_t width, std::uint32_t height) {
    if (width <= kPreviewSide && height <= kPreviewSide) return {width, height};
    // The tighter side decides the scale: 2048 × 1024 gives min(0.25, 0.5) = 0.25 and so 512 ×
    // 256. For a very thin image such as 5000 × 2 the short side would round to 0, and the lower
    // limit makes it 1.
    const double scale = std::min(double(kPreviewSide) / width, double(kPreviewSide) / height);
    return {std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(width * scale))),
            std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(height * scale)))};
}

// The flag and the result are set under one lock, so the main thread cannot see a finished slot
// whose preview has yet to arrive.
void store(PreviewSlot& slot, std::optional<DecodedSearchAssetPreview> preview) {
    std::lock_guard lock(slot.mutex);
    slot.finished = true;
    slot.preview = std::move(preview);
}

}  // namespace

std::optional<DecodedSearchAssetPreview> decode_search_asset_preview(const std::filesystem::path& path) {
    auto decoded = jobs::image_formats::decode_image_file(path);
    // An image with a zero side counts as a failed decode, which also keeps zero out of the
    // divisions in the fitting.
    if (!decoded || decoded->width == 0 || decoded->height == 0) return std::nullopt;
    const auto [width, height] = fitted(decoded->width, decoded->height);
    DecodedSearchAssetPreview preview{.rgba = {}, .width = width, .height = height};
    if (width == decoded->width && height == decoded->height) {
        preview.rgba.assign(decoded->rgba.begin(), decoded->rgba.end());
    } else {
        const auto resized =
            jobs::image_formats::resize_rgba_triangle(decoded->rgba, decoded->width, decoded->height, width, height);
        preview.rgba.assign(resized.begin(), resized.end());
    }
    return preview;
}

SearchPreviewDecoder::SearchPreviewDecoder(std::size_t max_threads, std::function<void()> redraw)
    : max_threads_(std::max<std::size_t>(max_threads, 1)), redraw_(std::move(redraw)) {}

SearchPreviewDecoder::~SearchPreviewDecoder() {
    {
        // The flag is set under the mutex so that a thread about to wait cannot miss the wake-up.
        // Queued jobs are dropped and their slots stay unfinished. A thread in the middle of a
        // decode still stores its result and calls `redraw_` before it stops, so whatever that
        // callback uses must outlive the joins.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void SearchPreviewDecoder::decode(std::filesystem::path path, std::shared_ptr<PreviewSlot> slot) {
    bool start_thread = false;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({std::move(path), std::move(slot)});
        // A new thread starts only when more jobs are queued than threads are waiting: with one
        // idle thread, the first job wakes it and a second one queued before it wakes starts
        // another thread, up to the limit.
        start_thread = idle_ < jobs_.size() && threads_.size() < max_threads_;
    }
    if (start_thread) {
        threads_.emplace_back([this] { run(); });
    } else {
        // If every thread is busy the notification reaches nobody, but nothing is lost, because
        // each thread checks the queue before it sleeps.
        wake_.notify_one();
    }
}

void SearchPreviewDecoder::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            ++idle_;
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            --idle_;
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Decoding runs without the queue's mutex, so other threads can take jobs and the main
        // thread can add them. The result is stored before the redraw request, so the frame it
        // causes can find it.
        store(*job.slot, decode_search_asset_preview(job.path));
        if (redraw_) redraw_();
    }
}

std::optional<SearchAssetPreview> lookup_search_asset_preview(std::map<std::int64_t, SearchAssetPreviewEntry>& previews,
                                                              std::int64_t asset_id,
                                                              const std::filesystem::path& cache_path,
                                                              SearchPreviewDecoder& decoder,
                                                              canvas::render::TextureFactory& textures,
                                                              bool& waiting) {
    auto found = previews.find(asset_id);
    if (found == previews.end()) {
        // The slot is shared, so a decode still running has somewhere to write even if the overlay
        // has dropped the entry.
        auto slot = std::make_shared<PreviewSlot>();
        decoder.decode(cache_path, slot);
        previews.emplace(asset_id, SearchAssetPreviewEntry{SearchAssetPreviewEntry::Loading{std::move(slot)}});
        waiting = true;
        return std::nullopt;
    }
    auto& entry = found->second;
    if (const auto* ready = std::get_if<SearchAssetPreview>(&entry.value)) return *ready;
    const auto* loading = std::get_if<SearchAssetPreviewEntry::Loading>(&entry.value);
    if (!loading) return std::nullopt;  // failed: nothing is drawn again while the overlay stays open

    std::optional<DecodedSearchAssetPreview> decoded;
    {
        // The lock must end with this block. Replacing the entry's value further down destroys the
        // loading state and perhaps the last reference to the slot, whose mutex must not be held
        // then. It also keeps the texture upload outside the lock.
        std::lock_guard lock(loading->slot->mutex);
        if (!loading->slot->finished) {
            waiting = true;
            return std::nullopt;
        }
        decoded = std::move(loading->slot->preview);
    }
    if (!decoded) {
        // Recording the failure stops the file from being decoded again on every frame.
        entry.value = SearchAssetPreviewEntry::Failed{};
        return std::nullopt;
    }
    auto texture = textures.upload(util::format("search-asset-preview-{}", asset_id), decoded->width,
                                   decoded->height, decoded->rgba);
    // The pixels have already been moved out of the slot, so a failed upload is final too.
    if (!texture) {
        entry.value = SearchAssetPreviewEntry::Failed{};
        return std::nullopt;
    }
    SearchAssetPreview preview{std::move(*texture), static_cast<float>(decoded->width),
                               static_cast<float>(decoded->height)};
    // This replaces the loading state and lets go of the slot; later frames return the stored
    // preview near the top of the function.
    entry.value = preview;
    return preview;
}

}  // namespace palette
