// Bookkeeping of imports between the drop or paste and the worker's result: request ids, the reserved place and
// the labelled placeholder of each pending import, per board so that a board switch can show them again; and the
// label and URL form of outside sources. One intake per application, GUI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "canvas/geometry.hpp"
#include "canvas/import_placeholder.hpp"
#include "data/board_item.hpp"
#include "data/session.hpp"
#include "image_formats/image_formats.hpp"

namespace import_intake {

// A file path or a URL text brought in from outside the application.
struct ExternalImportSource {
    struct Path {
        std::filesystem::path path;
        bool operator==(const Path&) const = default;
    };
    struct Url {
        std::string url;
        bool operator==(const Url&) const = default;
    };

    std::variant<Path, Url> value;

    static ExternalImportSource path(std::filesystem::path path) { return {Path{std::move(path)}}; }
    static ExternalImportSource url(std::string url) { return {Url{std::move(url)}}; }
    bool operator==(const ExternalImportSource&) const = default;
};

// The size assumed for a source whose pixels are not known yet (a URL before its download, an unreadable file
// while hovered).
inline constexpr jobs::image_formats::ImageDimensions kNominalImportSize{360, 240};

// How pending imports are sized and placed. `snap_radius` is 32 screen points in world units.
struct ImportPlacementSettings {
    float target_area = 90000.0f;
    float gap = 24.0f;
    float snap_radius = 32.0f;
};

// The settings' target area and gap, with 32 / max(zoom, 0.01) as the snap radius.
ImportPlacementSettings import_placement_settings(const data::session::WorkspaceSettings& settings, float zoom);

// World width and height of an image of `pixels`: scaled down to cover at most max(target_area, 1), never
// enlarged; a zero side keeps the size as it is. Reservations and hover previews share this rule.
canvas::geometry::Point import_world_size(jobs::image_formats::ImageDimensions pixels, float target_area);

// What reserving a pending import gives back.
struct ImportReservation {
    std::int64_t board_id = 0;
    std::uint64_t request_id = 0;
    std::optional<canvas::geometry::Point> anchor;  // the reserved world centre
    std::optional<CanvasImportPlaceholder> placeholder;  // the copy the intake stored

    bool operator==(const ImportReservation&) const = default;
};

// A drop of several files, from the drop until its last import ends: how many of its files did not import and
// the first failure, so that the successes after a failure cannot hide it from the status line.
struct DropBatch {
    std::size_t files = 0;
    std::size_t untaken = 0;               // its files not yet reserved (a large drop is taken a slice a frame)
    std::size_t failed = 0;
    std::string first_failure;             // "{path}: {message}"
    std::set<std::uint64_t> in_flight;     // request ids of its imports still running

    void note_failure(std::string text);
    // "{failed} of {files} files did not import: {first failure}"
    std::string summary() const;
    bool over() const { return untaken == 0 && in_flight.empty(); }
};

class ImportIntake {
public:
    // `next_request_id` 0 counts as 1.
    explicit ImportIntake(std::uint64_t next_request_id = 0) : next_request_id_(next_request_id) {}

    // Hands out the next request id (saturating at the largest value) and, when the pixel size is known,
    // reserves a place near `preferred_center` in `layout` and stores the board's placeholder for it. Without a
    // pixel size the id is still used up, but nothing is reserved.
    ImportReservation reserve_import(std::vector<data::board_item::BoardLayoutItem>& layout, std::int64_t board_id,
                                     std::string label,
                                     std::optional<jobs::image_formats::ImageDimensions> pixel_size,
                                     const ImportPlacementSettings& settings,
                                     canvas::geometry::Point preferred_center);

    // Both remove every placeholder of the request from the board; unknown boards and requests change nothing.
    void remove_import_reservation(const ImportReservation& reservation);
    void remove_placeholder_for_board(std::int64_t board_id, std::uint64_t request_id);

    // Opens the record of a drop of `files` files, kept until every file is reserved and every import of it has
    // ended, and returns its id; a drop of one file reports on its own and gets none (0).
    std::uint64_t open_drop(std::size_t files);
    // The drop's record while it is open, else null.
    DropBatch* drop_batch(std::uint64_t drop_id);
    // Forgets the drop's record once it is over.
    void settle_drop(std::uint64_t drop_id);
    // The status text that the end of an import leaves, given the import's own (none when it has nothing to say):
    // its own, except for an import of a drop of several files of which any failed: then a failure shows the
    // drop's summary and a success leaves the status as it stands (none), so the failures stay until the next
    // action.
    std::optional<std::string> import_ended(std::uint64_t request_id, bool failed, std::optional<std::string> own);

    // The board's placeholders in the order they were added; empty for a board without any.
    std::span<const CanvasImportPlaceholder> placeholders_for_board(std::int64_t board_id) const;
    std::uint64_t next_request_id() const { return next_request_id_; }

private:
    std::uint64_t take_request_id();

    // A board's entry, once made, stays (possibly empty) for the life of the intake.
    std::map<std::int64_t, std::vector<CanvasImportPlaceholder>> placeholders_;
    std::map<std::uint64_t, DropBatch> drops_;  // the drops of several files not yet over, by drop id
    std::uint64_t next_drop_id_ = 1;
    std::uint64_t next_request_id_ = 0;
};

// The label shown for a source: a path's last component when it is valid UTF-8, else "image"; a URL's last
// path segment as written, else its host, else "image-url" (also for a text that is no URL).
std::string import_source_label(const ExternalImportSource& source);

// The text, trimmed, as the serialised absolute http or https URL; none for anything else.
std::optional<std::string> normalize_import_url(std::string_view text);

}  // namespace import_intake
