// Hovered and dropped files and URLs: their sources, hover previews, reservations and File requests; and taking
// the placeholders of a pending import back.
#include "import_intake/import_intake_drop.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "import_intake/import_placement.hpp"
#include "sidebar/sidebar_model.hpp"
#include "util/format.hpp"
#include "util/regular_file.hpp"
#include "util/text.hpp"

namespace import_intake {

namespace {

using canvas::geometry::CenterSize;
using canvas::geometry::Point;
using canvas::geometry::Rect;
using data::board_item::BoardLayoutItem;

// The frame's sources in first-seen order, each path and each URL once.
class SourceList {
public:
    // A path whose text is an http or https URL counts as that URL.
    void add_path(const std::filesystem::path& path) {
        // The URL test comes first, so a link that the window reports as a path ends up as the
        // same source as the link reported by the drag layer. `insert(...).second` is true only on
        // the first sighting, which keeps repeats out.
        if (auto url = normalize_import_url(util::path_to_text(path))) {
            add_normalized_url(std::move(*url));
        } else if (paths_.insert(path).second) {
            // Paths are compared as written, without asking the file system: "a/./b.png" and
            // "a/b.png" count as two sources.
            sources_.push_back(ExternalImportSource::path(path));
        }
    }
    // Text that does not normalise is dropped silently, so callers may pass whatever text the drag
    // brought.
    void add_url_text(std::string_view text) {
        if (auto url = normalize_import_url(text)) add_normalized_url(std::move(*url));
    }
    void add_native_urls(std::span<const std::string> urls) {
        for (const auto& url : urls) add_url_text(url);
    }
    // Moves the list out, so it is the last call on a `SourceList`.
    std::vector<ExternalImportSource> take() { return std::move(sources_); }

private:
    void add_normalized_url(std::string url) {
        // The set takes a copy of the URL before the second statement moves the string away;
        // moving it into the set instead would leave an empty source.
        if (urls_.insert(url).second) sources_.push_back(ExternalImportSource::url(std::move(url)));
    }

    // The two sets only answer whether something was seen before. The order the callers rely on
    // lives in `sources_`.
    std::set<std::filesystem::path> paths_;
    std::set<std::string> urls_;
    std::vector<ExternalImportSource> sources_;
};

void show_placeholder(canvas::CanvasState& canvas, const CanvasImportPlaceholder& placeholder) {
    // The request id is the key by which `remove_pending_import` later finds this placeholder on
    // the canvas.
    canvas.add_import_placeholder(placeholder.request_id, placeholder.label, placeholder.center.x,
                                  placeholder.center.y, placeholder.size.x, placeholder.size.y);
}

// A reservation's placeholder goes on the canvas only while its board is the one shown; the intake keeps it for
// the switch back either way.
void show_reserved_placeholder(canvas::CanvasState& canvas, const ImportReservation& reservation,
                               const DropContext& context) {
    // A reservation has no placeholder when the image size was not readable; such an import runs
    // without being shown.
    if (reservation.placeholder && reservation.board_id == context.active_board_id) {
        show_placeholder(canvas, *reservation.placeholder);
    }
}

// Pending imports' rectangles after the stored placements, with the ids −1, −2, … in their order.
void append_placeholders(std::vector<BoardLayoutItem>& layout, std::span<const CanvasImportPlaceholder> placeholders) {
    // Counted down before use, so two placeholders get −1 and −2. The numbering restarts with each
    // call, so an id tells rectangles apart only within one layout and must not be kept.
    std::int64_t id = 0;
    for (const auto& placeholder : placeholders) {
        layout.push_back({--id, placeholder.center.x, placeholder.center.y, placeholder.size.x, placeholder.size.y});
    }
}

// The layout a drop's board places its imports against, whether or not it is the board shown: its stored
// placements and its pending imports (the canvas's placeholders are the intake's of the board shown). None once
// the board is deleted.
util::Result<std::optional<std::vector<BoardLayoutItem>>> drop_board_layout(const ImportIntake& intake,
                                                                            const canvas::CanvasState& canvas,
                                                                            const DropContext& context) {
    // A backlog drop may go to a board that is no longer shown, so the stored placements are read
    // by board id and not taken from the active board.
    const std::int64_t board_id = context.target_board();
    std::vector<BoardLayoutItem> layout;
    if (context.library) {
        auto stored = context.library->load_live_board_layout_items(board_id);
        // Two outcomes are kept apart here: a failed read is an error, while an empty optional
        // means the board is gone. `import_dropped_slice` counts the files as failures of the drop
        // only in the second case.
        if (!stored) return util::fail(std::move(stored.error()));
        if (!*stored) return std::optional<std::vector<BoardLayoutItem>>();
        layout = std::move(**stored);
    }
    // Exactly one of the two lists is used. Adding both for the board shown would enter each
    // pending import twice.
    append_placeholders(layout, board_id == context.active_board_id
                                    ? std::span<const CanvasImportPlaceholder>(canvas.interaction.import_placeholders)
                                    : intake.placeholders_for_board(board_id));
    // A live board with nothing on it still returns a filled optional holding an empty layout,
    // which must not be mistaken for a missing board.
    return std::optional(std::move(layout));
}

// The pointer refers into `source` and is valid only as long as it lives. Null means the source is
// a URL.
const std::filesystem::path* path_of(const ExternalImportSource& source) {
    const auto* path = std::get_if<ExternalImportSource::Path>(&source.value);
    return path ? &path->path : nullptr;
}

jobs::image_formats::ImageDimensions hovered_size(const ExternalImportSource& source, HoverDimensions& dimensions,
                                                  const DimensionReader& read_dimensions) {
    const auto* path = path_of(source);
    if (!path) return kNominalImportSize;
    auto entry = dimensions.find(*path);
    // A failed read is stored too, as an empty optional, so an unreadable file is not opened again
    // on each frame of the hover.
    if (entry == dimensions.end()) entry = dimensions.emplace(*path, read_dimensions(*path)).first;
    return entry->second.value_or(kNominalImportSize);
}

jobs::import::ImportPlacementContext placement_context(const ImportReservation& reservation,
                                                      const DropContext& context) {
    jobs::import::ImportPlacementContext placement;
    placement.board_id = reservation.board_id;
    placement.request_id = reservation.request_id;
    // The raw drop point travels along with the anchor. The anchor is the place actually reserved
    // and is empty when the size was unknown.
    placement.preferred_center = context.drop_point;
    placement.viewport = context.visible_world;
    placement.anchor = reservation.anchor;
    placement.max_texture_side = context.max_texture_side;
    placement.canvas_image_max_side = context.settings.canvas_image_max_side;
    placement.target_canvas_area = context.settings.import_target_canvas_area;
    placement.gap = context.settings.import_gap;
    placement.auto_image_scaling = context.settings.auto_image_scaling;
    placement.working_tier_later = true;
    placement.trace = jobs::import::new_import_trace(context.traced);
    return placement;
}

// Reserves a place for one import of `size`, shows its placeholder and queues the request built for that
// reservation. Returns the step's status: `queued` on success, else the error (the reservation is taken back).
template <class MakeRequest>
std::string reserve_and_queue(ImportIntake& intake, canvas::CanvasState& canvas, std::vector<BoardLayoutItem>& layout,
                              std::string label, jobs::image_formats::ImageDimensions size,
                              const DropContext& context, MakeRequest make_request, std::string queued) {
    // The snap radius follows the zoom, so that it stays 32 points on screen: 16 world units at
    // zoom 2, 64 at zoom 0.5.
    const ImportPlacementSettings placement = import_placement_settings(context.settings, canvas.zoom);
    const ImportReservation reservation =
        intake.reserve_import(layout, context.target_board(), std::move(label), size, placement, context.drop_point);
    show_reserved_placeholder(canvas, reservation, context);
    // `make_request` is called once, here. The clipboard caller depends on that, because its
    // lambda moves the pixels out.
    auto enqueued = context.worker.enqueue(make_request(placement_context(reservation, context)));
    if (enqueued) return queued;
    // Without this the placeholder would wait for a result that no worker will deliver, and would
    // come back at each switch to its board.
    remove_import_reservation(intake, canvas, context.active_board_id, reservation);
    return std::move(enqueued.error());
}

// A normalised URL, reserved at the nominal size: its download tells the real one.
std::string queue_url_import(ImportIntake& intake, canvas::CanvasState& canvas, std::vector<BoardLayoutItem>& layout,
                             const std::string& url, const DropContext& context) {
    return reserve_and_queue(
        intake, canvas, layout, import_source_label(ExternalImportSource::url(url)), kNominalImportSize, context,
        [&](jobs::import::ImportPlacementContext placement) {
            return jobs::import::UrlImportRequest{url, std::move(placement)};
        },
        util::format("Queued URL import: {}", url));
}

}  // namespace

std::vector<ExternalImportSource> collect_hovered_sources(std::span<const DraggedEntry> hovered,
                                                          std::span<const std::string> native_urls) {
    SourceList sources;
    for (const auto& entry : hovered) {
        // While hovering, an entry without a path is skipped and its name ignored;
        // `collect_dropped_sources` does look at the name.
        if (entry.path) sources.add_path(*entry.path);
    }
    // Added last, so a URL that an entry already gave keeps the entry's position.
    sources.add_native_urls(native_urls);
    return sources.take();
}

std::vector<ExternalImportSource> collect_dropped_sources(std::span<const DraggedEntry> dropped,
                                                          std::span<const std::string> native_urls) {
    SourceList sources;
    for (const auto& entry : dropped) {
        if (entry.path) {
            sources.add_path(*entry.path);
        } else {
            // A dropped text arrives without a path. A name that is no http or https URL adds
            // nothing.
            sources.add_url_text(entry.name);
        }
    }
    sources.add_native_urls(native_urls);
    return sources.take();
}

util::Result<std::vector<BoardLayoutItem>> import_layout_snapshot(const storage::db::Library* library,
                                                                  const canvas::CanvasState& canvas) {
    std::vector<BoardLayoutItem> layout;
    if (library) {
        // Loads without a board id, unlike `drop_board_layout`, so this snapshot serves only work
        // on the board shown.
        auto stored = library->load_board_layout_items();
        if (!stored) return util::fail(std::move(stored.error()));
        layout = std::move(*stored);
    }
    append_placeholders(layout, canvas.interaction.import_placeholders);
    return layout;
}

Rect visible_world_rect(const canvas::CanvasState& canvas, const Rect& window_rect, bool sidebar_open) {
    // Only the corner is taken from the canvas rectangle. A window 1000 points wide with the
    // sidebar open thus shows 732 points of canvas, since the first 268 lie under the sidebar.
    const Point top_left = sidebar::canvas_rect(window_rect, sidebar_open).min;
    return canvas::geometry::normalized(canvas.screen_to_world(window_rect, top_left),
                                        canvas.screen_to_world(window_rect, window_rect.max));
}

std::vector<CenterSize> hover_preview_rects(std::span<const ExternalImportSource> sources,
                                            HoverDimensions& dimensions, std::vector<BoardLayoutItem> layout,
                                            Point world_point, const ImportPlacementSettings& settings,
                                            const DimensionReader& read_dimensions) {
    std::vector<CenterSize> rects;
    rects.reserve(sources.size());
    for (const auto& source : sources) {
        // With a target area of 90000, an image of 1200 × 300 (360000) is halved to 600 × 150,
        // while the nominal 360 × 240 (86400) keeps its size.
        const Point size = import_world_size(hovered_size(source, dimensions, read_dimensions), settings.target_area);
        // Each source asks for the same `world_point`; it is the shared `layout`, passed on from
        // one call to the next, that spreads them out. `layout` is the function's own copy, so
        // previews never reach the caller's data.
        const Point center = import_placement::reserve_import_world(layout, world_point, size.x, size.y, settings.gap,
                                                                    settings.snap_radius);
        rects.push_back({center, size});
    }
    return rects;
}

void show_hover_previews(canvas::CanvasState& canvas, HoverDimensions& dimensions,
                         std::span<const ExternalImportSource> sources, const storage::db::Library* library,
                         Point world_point, const data::session::WorkspaceSettings& settings,
                         const DimensionReader& read_dimensions) {
    if (sources.empty()) {
        canvas.set_hover_preview_placeholders({});
        // The next drag reads its files afresh, so a file changed between two drags shows its new
        // size.
        dimensions.clear();
        return;
    }
    // Runs before the layout is read, so paths no longer hovered are forgotten even when that read
    // fails. An entry stays as long as one source has the same path.
    std::erase_if(dimensions, [&](const auto& entry) {
        for (const auto& source : sources) {
            if (const auto* path = path_of(source); path && *path == entry.first) return false;
        }
        return true;
    });
    auto layout = import_layout_snapshot(library, canvas);
    if (!layout) return;
    canvas.set_hover_preview_placeholders(hover_preview_rects(sources, dimensions, std::move(*layout), world_point,
                                                              import_placement_settings(settings, canvas.zoom),
                                                              read_dimensions));
}

namespace {

// URLs do not count: a drop of one file and three URLs counts as one file and gets no record.
std::size_t count_files(std::span<const ExternalImportSource> sources) {
    return static_cast<std::size_t>(std::ranges::count_if(sources, [](const auto& s) { return path_of(s) != nullptr; }));
}

}  // namespace

std::optional<std::string> import_dropped_sources(ImportIntake& intake, canvas::CanvasState& canvas,
                                                  std::span<const ExternalImportSource> sources,
                                                  const DropContext& context) {
    const std::uint64_t drop_id = intake.open_drop(count_files(sources));
    // Without a deadline the single slice takes every source, so the number taken needs no look.
    return import_dropped_slice(intake, canvas, sources, context, std::nullopt, drop_id).status;
}

namespace {

// A slice that cannot place anything takes the rest of its drop with `message`. When the drop's board is gone,
// each file left counts among the drop's failures, so that its summary, which the imports still running may
// show later, names them.
DropSlice refuse_rest(ImportIntake& intake, std::uint64_t drop_id, std::span<const ExternalImportSource> sources,
                      std::string message, bool board_gone) {
    DropBatch* drop = intake.drop_batch(drop_id);
    // Reporting all the sources as taken makes the backlog drop them; fewer would have it try the
    // same refusal again on the next frame.
    DropSlice slice{std::move(message), sources.size()};
    if (drop) {
        // Must come before `settle_drop`: `over()` is false while files are untaken, and nothing
        // would take these later, so the record would never be forgotten.
        drop->untaken = 0;
        // After a failed layout read the message is the whole status and the failure count stays
        // as it was.
        if (board_gone) {
            for (const auto& source : sources) {
                if (const auto* path = path_of(source)) drop->note_failure(util::format("{}: {}", *path, *slice.status));
            }
            // If two of five files were queued earlier and the board then goes, this reads "3 of 5
            // files did not import: …" with the first failure. The count can still be zero when
            // only URLs were left.
            if (drop->failed > 0) slice.status = drop->summary();
        }
    }
    // Keeps the record while imports of earlier slices run, since `import_ended` still needs it.
    // `drop` may dangle after this call.
    intake.settle_drop(drop_id);
    return slice;
}

}  // namespace

DropSlice import_dropped_slice(ImportIntake& intake, canvas::CanvasState& canvas,
                               std::span<const ExternalImportSource> sources, const DropContext& context,
                               std::optional<std::chrono::steady_clock::time_point> deadline,
                               std::uint64_t drop_id) {
    DropSlice slice;
    // Returns before the record is looked up, so an empty call neither changes nor settles a drop.
    if (sources.empty()) return slice;
    // The record of the whole drop, so that a failure among many is not hidden by the texts of the others. No
    // import ends while a slice runs, so the record stays put until it returns.
    DropBatch* drop = intake.drop_batch(drop_id);
    auto board_layout = drop_board_layout(intake, canvas, context);
    if (!board_layout) return refuse_rest(intake, drop_id, sources, std::move(board_layout.error()), false);
    if (!*board_layout) {
        return refuse_rest(intake, drop_id, sources,
                           util::format("cannot import to missing or archived board {}", context.target_board()), true);
    }
    // One layout serves the whole slice, so the database is read once and not per file.
    auto& layout = **board_layout;

    const ImportPlacementSettings placement = import_placement_settings(context.settings, canvas.zoom);
    auto& status = slice.status;
    // Does nothing for a drop without a record; the failure of a lone file shows through `status`
    // alone.
    const auto note_failure = [&](std::string text) {
        if (drop) drop->note_failure(std::move(text));
    };
    for (const auto& source : sources) {
        // The first source is taken even when the deadline has already passed. Without `taken > 0`
        // a backlog with a tiny budget would never shrink.
        if (slice.taken > 0 && deadline && std::chrono::steady_clock::now() >= *deadline) break;
        // Counted before the outcome is known, so a source that fails or is skipped is used up as
        // well and is not tried again in the next slice.
        ++slice.taken;
        const auto* path = path_of(source);
        if (!path) {
            // Sources can also be built by a caller directly, so the URL is normalised again here.
            // One that fails leaves `status` as it was, and URL outcomes never enter the drop's
            // record.
            if (auto url = normalize_import_url(std::get<ExternalImportSource::Url>(source.value).url)) {
                status = queue_url_import(intake, canvas, layout, *url, context);
            }
            continue;
        }
        // Lowered before the checks, so failed files count as taken too. The guard keeps the
        // unsigned count from wrapping below zero.
        if (drop && drop->untaken > 0) --drop->untaken;
        // Before the header is read for the placeholder's size: opening a FIFO here would freeze the window.
        if (auto regular = util::check_regular_file(*path); !regular) {
            // Copied first, because the next line moves the text away.
            status = regular.error();
            note_failure(std::move(regular.error()));
            continue;
        }
        // For a file whose size cannot be read the id is still handed out, and the request goes to
        // the worker without an anchor or a placeholder.
        const ImportReservation reservation =
            intake.reserve_import(layout, context.target_board(), import_source_label(source),
                                  context.read_dimensions(*path), placement, context.drop_point);
        show_reserved_placeholder(canvas, reservation, context);
        jobs::import::FileImportRequest request{*path, placement_context(reservation, context)};
        if (auto queued = context.worker.enqueue(std::move(request))) {
            status = util::format("Queued import: {}", *path);
            // Only accepted requests are entered: an id whose import never runs would never end
            // and would keep the record open.
            if (drop) drop->in_flight.insert(reservation.request_id);
        } else {
            remove_import_reservation(intake, canvas, context.active_board_id, reservation);
            // The status carries the bare message, while the drop's record puts the path in front,
            // since its summary has to say which of many files failed.
            status = queued.error();
            note_failure(util::format("{}: {}", *path, queued.error()));
        }
    }
    // Overrides the text of the last source. When the second of three files fails and the third is
    // queued, the status is "1 of 3 files did not import: …" and not "Queued import: …". A failure
    // of an earlier slice counts here too.
    if (drop && drop->failed > 0) status = drop->summary();
    // A slice that stopped at its deadline leaves files untaken, so the record survives for the
    // next one. It goes at once when all files failed.
    intake.settle_drop(drop_id);
    return slice;
}

void DropBacklog::add(std::vector<ExternalImportSource> sources, Point drop_point, const Rect& visible_world,
                      std::int64_t board_id) {
    // An empty drop is not stored, so `empty()` stays true and no frame is spent on it.
    if (sources.empty()) return;
    drops_.push_back({std::move(sources), 0, drop_point, visible_world, board_id, std::nullopt});
}

std::optional<std::string> DropBacklog::take(ImportIntake& intake, canvas::CanvasState& canvas, DropContext context,
                                             std::chrono::steady_clock::duration budget) {
    // One deadline for the whole call, shared by all the drops it reaches.
    const auto deadline = std::chrono::steady_clock::now() + budget;
    std::optional<std::string> status;
    while (!drops_.empty()) {
        Drop& drop = drops_.front();
        // Opened once and reused by each later slice. The optional is needed because 0 is a valid
        // answer of `open_drop`, meaning no record, and must not be read as not yet opened.
        if (!drop.drop_id) drop.drop_id = intake.open_drop(count_files(drop.sources));
        // `context` is a copy, so these changes do not reach the caller.
        context.drop_point = drop.drop_point;
        context.visible_world = drop.visible_world;
        context.board_id = drop.board_id;
        auto slice = import_dropped_slice(intake, canvas, std::span(drop.sources).subspan(drop.next), context,
                                          deadline, *drop.drop_id);
        // With 300 sources and slices of 120, 120 and 60, `next` goes to 120, 240 and 300, and the
        // drop then leaves the queue.
        drop.next += slice.taken;
        // A slice with nothing to say keeps the status of an earlier one.
        if (slice.status) status = std::move(slice.status);
        if (drop.next >= drop.sources.size()) drops_.pop_front();
        // Checked after a slice, so a budget of zero still takes one source.
        if (std::chrono::steady_clock::now() >= deadline) break;
    }
    return status;
}

std::optional<std::string> import_dropped_url(ImportIntake& intake, canvas::CanvasState& canvas,
                                              const std::string& url, const DropContext& context) {
    // Done before the layout is read, so ordinary text costs no database access and makes no
    // request.
    auto normalized = normalize_import_url(url);
    if (!normalized) return std::nullopt;
    auto layout = import_layout_snapshot(context.library, canvas);
    if (!layout) return std::move(layout.error());
    return queue_url_import(intake, canvas, *layout, *normalized, context);
}

std::string import_clipboard_image(ImportIntake& intake, canvas::CanvasState& canvas, std::vector<std::uint8_t> rgba,
                                   std::uint32_t width, std::uint32_t height, const DropContext& context) {
    auto layout = import_layout_snapshot(context.library, canvas);
    if (!layout) return std::move(layout.error());
    // The pixel size is known here, so the place is reserved at the image's real proportions and
    // not at the nominal size.
    return reserve_and_queue(
        intake, canvas, *layout, "Clipboard", {width, height}, context,
        [&](jobs::import::ImportPlacementContext placement) {
            return jobs::import::ClipboardImageImportRequest{std::move(rgba), width, height, std::move(placement)};
        },
        "Queued clipboard image");
}

void remove_pending_import(ImportIntake& intake, canvas::CanvasState& canvas, std::int64_t active_board_id,
                           std::int64_t board_id, std::uint64_t request_id) {
    // The intake is cleared whichever board is shown; otherwise `restore_import_placeholders`
    // would bring the finished import back at the next switch.
    intake.remove_placeholder_for_board(board_id, request_id);
    if (board_id == active_board_id) canvas.remove_import_placeholder(request_id);
}

void remove_import_reservation(ImportIntake& intake, canvas::CanvasState& canvas, std::int64_t active_board_id,
                               const ImportReservation& reservation) {
    // Uses the board stored in the reservation, which need not be the one shown.
    remove_pending_import(intake, canvas, active_board_id, reservation.board_id, reservation.request_id);
}

void restore_import_placeholders(const ImportIntake& intake, canvas::CanvasState& canvas, std::int64_t board_id) {
    // Only adds. Nothing here takes the previous board's placeholders off the canvas.
    for (const auto& placeholder : intake.placeholders_for_board(board_id)) show_placeholder(canvas, placeholder);
}

}  // namespace import_intake
