// Where the import worker joins the application: its start at creation, the frame's import steps (results,
// hovered and dropped files, tier needs), the image loads of the active board and the placeholders of imports
// in flight. The logic lives in the residency and intake modules; these methods only hand them the state.
#include <iostream>

#include "app/app.hpp"
#include "app/app_view.hpp"
#include "jobs/import_runner.hpp"
#include "net/http_download.hpp"
#include "native_drop/native_drop.hpp"
#include "util/format.hpp"

namespace app {

namespace {

// What one frame spends on reserving dropped files; the rest wait for the next frame, asked for at once.
constexpr auto kDropSliceBudget = std::chrono::milliseconds(6);

// The adapter's hovered and dropped files in the intake's terms.
template <typename File>
std::vector<import_intake::DraggedEntry> dragged_entries(const std::vector<File>& files) {
    std::vector<import_intake::DraggedEntry> entries;
    entries.reserve(files.size());
    for (const auto& file : files) {
        if constexpr (requires { file.name; }) {
            entries.push_back({file.path, file.name});
        } else {
            entries.push_back({file.path, ""});
        }
    }
    return entries;
}

}  // namespace

void MoodQuiltApp::start_import_worker() {
    net::global_init();  // libcurl's global set-up is not thread-safe: done before any import thread exists
    const portlatch::RepaintRequester repaint = repaint_;
    import_worker_ = std::make_unique<jobs::import::ImportWorker>(
        *library_, [repaint] { repaint.request_repaint(); }, texture_queue_, jobs::import::run_import_job);
    // SVG drawings are rasterised on the interactive lane; the frame shows the previous raster meanwhile.
    svg_rasters_.set_requester([this](canvas::render::SvgRasterJob job) {
        return import_worker_ && import_worker_->enqueue(jobs::import::SvgRasterRequest{std::move(job)}).has_value();
    });
}

bool MoodQuiltApp::import_worker_present() const { return import_worker_ != nullptr; }

void MoodQuiltApp::take_import_results(portlatch::Frame& frame) {
    if (!import_worker_) return;
    residency::ImportOutcomeTarget target{import_intake_, canvas_, active_board_id_, status_, perf_started_at_,
                                          first_startup_image_shown_, std::cerr, library(), &svg_rasters_,
                                          [this](const residency::IndexRequest& request) {
                                              return queue_for_indexing(request);
                                          }};
    auto drain = residency::drain_import_results(residency_, *import_worker_, *textures_, settings_, target);
    for (auto& cropped : drain.cropped) integrate_crop(std::move(cropped));
    last_drain_count_ = drain.count;
    last_drain_ms_ = drain.drain_ms;
    if (drain.count > 0 && perf_started_at_) {
        const auto drain_time = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double, std::milli>(drain.drain_ms));
        std::cerr << util::format(
            "[perf] import_result_drain count={} drain_ms={} last_visible={} last_draw_calls={} last_groups={} "
            "last_fallback={}\n",
            drain.count, residency::format_ms(drain_time), last_paint_stats_.visible, last_paint_stats_.draw_calls,
            last_paint_stats_.groups, last_paint_stats_.fallback);
    }
    if (drain.request_frame) frame.viewport.request_repaint();
}

// Hovered files come from the window adapter; the URL of a browser's drag over the window from the drop state.
void MoodQuiltApp::show_hovered_sources(const FrameState& frame) {
    // While search results are being placed, the hover placeholders are theirs.
    if (search_->overlay.drag) return;
    const auto& input = frame.shell.input;
    const auto sources =
        import_intake::collect_hovered_sources(dragged_entries(input.hovered_files), native_drop::hovered_url_strings());
    const auto world = preferred_import_world(input, frame.window_rect);
    import_intake::show_hover_previews(canvas_, hover_dimensions_, sources, library(), world, settings_);
}

// SDL's drops carry no position: the drop point is the last pointer position the window saw, else the centre
// of the visible canvas, as for a paste. A large drop is taken over several frames: each file's header read and
// placement cost a few milliseconds, and hundreds of them in one frame would freeze the window for a second. The
// drop stays on the board it was made on, whichever board is shown when its later slices are taken.
void MoodQuiltApp::take_dropped_sources(const FrameState& frame) {
    const auto& input = frame.shell.input;
    auto sources = import_intake::collect_dropped_sources(dragged_entries(input.dropped_files),
                                                          native_drop::take_dropped_url_strings());
    const auto world = preferred_import_world(input, frame.window_rect);
    if (!sources.empty()) {
        drop_backlog_.add(std::move(sources), world,
                          import_intake::visible_world_rect(canvas_, frame.window_rect, sidebar_open_),
                          active_board_id_);
    }
    if (drop_backlog_.empty()) return;
    auto status = drop_backlog_.take(import_intake_, canvas_, import_context(frame.window_rect, world),
                                     kDropSliceBudget);
    if (status) status_ = std::move(*status);
    if (!drop_backlog_.empty()) frame.shell.viewport.request_repaint();
}

// The budget goes first: it takes back the raises it has no room for before they are sent.
void MoodQuiltApp::dispatch_tier_needs(const FrameState& frame) {
    auto budgeted = residency_.apply_texture_budget(import_worker_.get(), canvas_, frame.window_rect,
                                                    active_board_id_, settings_, max_texture_side_);
    if (!budgeted) status_ = budgeted.error();
    auto dispatched = residency_.dispatch_pending_tier_requests(import_worker_.get(), canvas_, active_board_id_,
                                                                settings_, max_texture_side_);
    if (!dispatched) status_ = dispatched.error();
}

void MoodQuiltApp::queue_existing_image_loads(const std::vector<data::board_item::BoardItemWithAsset>& items) {
    if (!import_worker_) return;
    const auto view = view::nominal_view_world_rect(canvas_.pan, canvas_.zoom, false);
    auto queued = residency_.queue_startup_existing_loads(*import_worker_, items, view, active_board_id_, settings_,
                                                          max_texture_side_, perf_started_at_.has_value());
    if (!queued) status_ = queued.error();
}

void MoodQuiltApp::restore_import_placeholders_from_intake() {
    import_intake::restore_import_placeholders(import_intake_, canvas_, active_board_id_);
}

// A finished crop: the crop flow makes the asset and relinks the placement; the new asset's "working" tier is
// written in the background.
void MoodQuiltApp::integrate_crop(jobs::import::CroppedCanvasItem cropped) {
    const auto started = std::chrono::steady_clock::now();
    const std::int64_t placement_id = cropped.item_id;
    auto integrated = crop_flow_.integrate_cropped_result(
        *textures_, canvas_, library(), std::move(cropped), settings_.semantic_search_enabled,
        crop_flow::TierPixelSource{library(), max_texture_side_, settings_.canvas_image_max_side});
    if (!integrated) {
        status_ = integrated.error();
        return;
    }
    residency_.forget_load(placement_id);
    std::string status = "Cropped image";
    const auto& record = integrated->record;
    if (const auto& index = integrated->index_request) {
        if (auto error = queue_for_indexing(residency::IndexRequest{index->asset_id, index->original_path})) {
            status = std::move(*error);
        }
    }
    if (auto queued = residency_.queue_backfill(import_worker_.get(), record.asset, settings_, 1); !queued) {
        status = queued.error();
    }
    if (perf_started_at_) {
        const auto ui_time = std::chrono::steady_clock::now() - started;
        std::cerr << util::format("[perf] crop_integrated item_id={} asset_id={} file={} ui_ms={}\n", record.item.id,
                                  record.asset.id, record.asset.original_path, residency::format_ms(ui_time));
    }
    status_ = std::move(status);
}

import_intake::DropContext MoodQuiltApp::import_context(const canvas::geometry::Rect& window_rect,
                                                        canvas::geometry::Point world) const {
    return import_intake::DropContext{
        .library = library(),
        .worker = *import_worker_,
        .active_board_id = active_board_id_,
        .settings = settings_,
        .max_texture_side = max_texture_side_,
        .drop_point = world,
        .visible_world = import_intake::visible_world_rect(canvas_, window_rect, sidebar_open_),
        .traced = perf_started_at_.has_value(),
    };
}

// Paste step, second link: an http or https URL on the clipboard becomes a URL import. Other text is left to the
// clipboard image.
bool MoodQuiltApp::handle_clipboard_url_import_at(const canvas::geometry::Rect& window_rect, std::string_view text,
                                                  canvas::geometry::Point world) {
    if (!import_worker_) return false;
    auto status = import_intake::import_dropped_url(import_intake_, canvas_, std::string(text),
                                                    import_context(window_rect, world));
    if (!status) return false;
    status_ = std::move(*status);
    return true;
}

// Paste step, last link: an image on the clipboard becomes a clipboard-image import.
// `image` is what the clipboard read with the paste's text found; none when no read came with the paste.
void MoodQuiltApp::handle_external_clipboard_image_paste_at(const canvas::geometry::Rect& window_rect,
                                                            const portlatch::clipboard::ImageReadResult* image,
                                                            canvas::geometry::Point world) {
    if (!import_worker_) return;
    if (!image) {
        status_ = "Clipboard unavailable: no system clipboard";
        return;
    }
    if (!*image) {
        const bool unreachable = image->error().kind == portlatch::clipboard::ImageReadError::Kind::unavailable;
        status_ = util::format(unreachable ? "Clipboard unavailable: {}" : "Clipboard does not contain an image: {}",
                               image->error().message);
        return;
    }
    // The read is shared with copies of the paste event, so the pixels are copied once here for the import.
    status_ = import_intake::import_clipboard_image(import_intake_, canvas_, (*image)->pixels, (*image)->width,
                                                    (*image)->height, import_context(window_rect, world));
}

}  // namespace app
