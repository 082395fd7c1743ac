// What the frame loop does with files and URLs dragged over or dropped on the window, and with the end of an
// import: collecting the sources without repeats, the layout the placeholders are placed against, hover
// previews, reservations with their File requests, and taking placeholders back. Plain functions over the canvas
// state, the intake and the worker interface; the shell only gathers the frame's input and applies the results.
// GUI thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "canvas/canvas.hpp"
#include "canvas/geometry.hpp"
#include "data/board_item.hpp"
#include "data/session.hpp"
#include "import_intake/import_intake.hpp"
#include "image_formats/image_formats.hpp"
#include "jobs/import_request.hpp"
#include "storage/db.hpp"
#include "util/result.hpp"

namespace import_intake {

// A file the window reports as dragged over or dropped on it. A dropped text has no path; its text is `name`.
struct DraggedEntry {
    std::optional<std::filesystem::path> path;
    std::string name;
};

// Image sizes of hovered files, read once per path while it stays hovered; none when unreadable.
using HoverDimensions = std::map<std::filesystem::path, std::optional<jobs::image_formats::ImageDimensions>>;

// Reads an image file's size from its header; `jobs::image_formats::image_dimensions` outside tests.
using DimensionReader =
    std::function<std::optional<jobs::image_formats::ImageDimensions>(const std::filesystem::path&)>;

// The sources of the hovered entries that carry a path (a path whose text is an http or https URL is that URL),
// then the native drag layer's URLs. Each path and each normalised URL once, in first-seen order.
std::vector<ExternalImportSource> collect_hovered_sources(std::span<const DraggedEntry> hovered,
                                                          std::span<const std::string> native_urls);

// As hovered, and a dropped entry without a path counts as a URL when its text is one (else it is skipped).
std::vector<ExternalImportSource> collect_dropped_sources(std::span<const DraggedEntry> dropped,
                                                          std::span<const std::string> native_urls);

// The stored placements of the active board (none without a library), then one rectangle per canvas import
// placeholder with the ids −1, −2, … in the canvas's order. Fails with the library's message.
util::Result<std::vector<data::board_item::BoardLayoutItem>> import_layout_snapshot(
    const storage::db::Library* library, const canvas::CanvasState& canvas);

// The world rectangle the window shows of the canvas: from the canvas's top-left corner (268 points right of
// the window's while the sidebar is open) to the window's bottom-right corner.
canvas::geometry::Rect visible_world_rect(const canvas::CanvasState& canvas, const canvas::geometry::Rect& window_rect,
                                          bool sidebar_open);

// Where each source would land if dropped at `world_point`, in source order: its size from `dimensions`
// (reading a path's size once, when it has no entry) or the nominal size, scaled by the import sizing rule, and
// placed one after another against `layout`.
std::vector<canvas::geometry::CenterSize> hover_preview_rects(std::span<const ExternalImportSource> sources,
                                                              HoverDimensions& dimensions,
                                                              std::vector<data::board_item::BoardLayoutItem> layout,
                                                              canvas::geometry::Point world_point,
                                                              const ImportPlacementSettings& settings,
                                                              const DimensionReader& read_dimensions);

// The hover step of a frame. Nothing hovered: the canvas's hover previews and `dimensions` are emptied.
// Otherwise `dimensions` keeps only hovered paths and the canvas shows the previews; a layout that cannot be read
// leaves the previews as they were.
void show_hover_previews(canvas::CanvasState& canvas, HoverDimensions& dimensions,
                         std::span<const ExternalImportSource> sources, const storage::db::Library* library,
                         canvas::geometry::Point world_point, const data::session::WorkspaceSettings& settings,
                         const DimensionReader& read_dimensions = jobs::image_formats::image_dimensions);

// What a drop needs besides the sources.
struct DropContext {
    const storage::db::Library* library = nullptr;
    jobs::import::ImportRequestSink& worker;
    std::int64_t active_board_id = 0;         // the board the canvas shows
    const data::session::WorkspaceSettings& settings;
    std::size_t max_texture_side = 1;
    canvas::geometry::Point drop_point;      // world; the preferred centre of every source
    canvas::geometry::Rect visible_world;    // `visible_world_rect` of the frame
    bool traced = false;                     // "[perf]" lines are on: requests carry a start instant
    DimensionReader read_dimensions = jobs::image_formats::image_dimensions;
    std::optional<std::int64_t> board_id = std::nullopt;  // the board the sources go to; none: the active one

    std::int64_t target_board() const { return board_id.value_or(active_board_id); }
};

// The drop step of a frame: each file gets a reservation, a canvas placeholder (when its size is readable) and
// an interactive File request; each URL goes to `import_dropped_url`. Returns the status text the step leaves,
// if any: "Queued import: {path}" of the last file queued, or the last error (a layout that cannot be read ends
// the step; a refused request takes back only its own reservation); for two or more files of which any failed
// here, the drop's failure summary (`DropBatch`), which the intake keeps while its imports run.
std::optional<std::string> import_dropped_sources(ImportIntake& intake, canvas::CanvasState& canvas,
                                                  std::span<const ExternalImportSource> sources,
                                                  const DropContext& context);

// What one slice of a drop did: the status it leaves, if any, and how many sources it took.
struct DropSlice {
    std::optional<std::string> status;
    std::size_t taken = 0;
};

// `import_dropped_sources` for the sources in order until `deadline` has passed, checked after each source, so
// that at least one is taken; none: all of them. They go to the context's board, against its layout and pending
// imports. A layout that cannot be read takes them all with its error; a board that is missing or archived takes
// them all with "cannot import to missing or archived board {}", each file a failure of the drop. The
// slice counts its files' failures and imports into the drop's record (`ImportIntake::open_drop`; 0: none), and
// leaves the drop's failure summary as its status once any of them failed.
DropSlice import_dropped_slice(ImportIntake& intake, canvas::CanvasState& canvas,
                               std::span<const ExternalImportSource> sources, const DropContext& context,
                               std::optional<std::chrono::steady_clock::time_point> deadline,
                               std::uint64_t drop_id = 0);

// The dropped sources not yet reserved and queued, each drop with its own drop point, view and board. A drop of
// hundreds of files is taken over several frames, a slice a frame, so that their header reads and placements
// never hold one frame for long; the placeholders appear as the slices go, on the canvas while their board is
// shown. Main thread only.
class DropBacklog {
public:
    // `board_id`: the board shown when the drop arrived, which every slice of it lands on.
    void add(std::vector<ExternalImportSource> sources, canvas::geometry::Point drop_point,
             const canvas::geometry::Rect& visible_world, std::int64_t board_id);
    bool empty() const { return drops_.empty(); }
    // Takes sources, oldest drop first, until `budget` has passed (at least one), with `context` but each drop's
    // point, view and board. A drop whose board was deleted meanwhile is refused whole, its files counted among
    // its failures. Returns the last status a source left.
    std::optional<std::string> take(ImportIntake& intake, canvas::CanvasState& canvas, DropContext context,
                                    std::chrono::steady_clock::duration budget);

private:
    struct Drop {
        std::vector<ExternalImportSource> sources;
        std::size_t next = 0;
        canvas::geometry::Point drop_point;
        canvas::geometry::Rect visible_world;
        std::int64_t board_id = 0;
        std::optional<std::uint64_t> drop_id;  // opened when its first slice is taken
    };
    std::deque<Drop> drops_;
};

// A dropped or pasted URL: when it normalises to an http or https URL, a reservation of the nominal size at the
// drop point, its placeholder and an interactive Url request. Returns none for text that is no such URL, else the
// status: "Queued URL import: {url}" or the error (the reservation is taken back).
std::optional<std::string> import_dropped_url(ImportIntake& intake, canvas::CanvasState& canvas,
                                              const std::string& url, const DropContext& context);

// Pixels read from the clipboard: a reservation of the image's size labelled "Clipboard", its placeholder and a
// ClipboardImage request. Returns "Queued clipboard image" or the error (the reservation is taken back).
std::string import_clipboard_image(ImportIntake& intake, canvas::CanvasState& canvas, std::vector<std::uint8_t> rgba,
                                   std::uint32_t width, std::uint32_t height, const DropContext& context);

// Takes the placeholders of one pending import away: from the intake, and from the canvas when `board_id` is
// the active board.
void remove_pending_import(ImportIntake& intake, canvas::CanvasState& canvas, std::int64_t active_board_id,
                           std::int64_t board_id, std::uint64_t request_id);

// Takes back a reservation whose request was refused.
void remove_import_reservation(ImportIntake& intake, canvas::CanvasState& canvas, std::int64_t active_board_id,
                               const ImportReservation& reservation);

// Puts the intake's placeholders of `board_id` on the canvas, in the order they were added (after a switch).
void restore_import_placeholders(const ImportIntake& intake, canvas::CanvasState& canvas, std::int64_t board_id);

}  // namespace import_intake
