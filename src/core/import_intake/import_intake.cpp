// Request ids, reservations and per-board placeholders of pending imports; labels and URL form of outside sources.
#include "import_intake/import_intake.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "import_intake/import_placement.hpp"
#include "net/url.hpp"
#include "util/format.hpp"
#include "util/text.hpp"

namespace import_intake {

namespace {

using canvas::geometry::Point;

// The last component that names something, skipping a trailing "/" or "."; none for "..", the root or nothing.
std::optional<std::filesystem::path> final_name(const std::filesystem::path& path) {
    std::optional<std::filesystem::path> last;
    for (const auto& part : path) {
        // Iterating a path with a trailing separator ends in an empty part, so "a/b/" still yields
        // "b".
        if (part.empty() || part == ".") continue;
        last = part;
    }
    if (!last || *last == ".." || last->has_root_directory() || last->has_root_name()) return std::nullopt;
    return last;
}

std::string path_label(const std::filesystem::path& path) {
    const auto name = final_name(path);
    // The label is shown as text, so a name that is not valid UTF-8 gets the generic word instead.
    if (!name || !util::is_valid_utf8(name->native())) return "image";
    return name->native();
}

// Prefers the last path segment, then the host: a path of "/a/cat.png" gives "cat.png", while
// "/a/" has an empty last segment and gives the host.
std::string url_label(const std::string& text) {
    const auto parsed = url::parse(text);
    if (!parsed) return "image-url";
    const std::string& path = parsed->path;
    const auto slash = path.rfind('/');
    const std::string segment = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!segment.empty()) return segment;
    if (!parsed->host.empty()) return parsed->host;
    return "image-url";
}

}  // namespace

ImportPlacementSettings import_placement_settings(const data::session::WorkspaceSettings& settings, float zoom) {
    // The snap radius shrinks as the zoom grows: zoom 2 gives 16. The floor of 0.01 avoids a
    // division by zero and caps the radius at 3200.
    return {settings.import_target_canvas_area, settings.import_gap, 32.0f / std::fmax(zoom, 0.01f)};
}

Point import_world_size(jobs::image_formats::ImageDimensions pixels, float target_area) {
    const auto width = static_cast<float>(pixels.width);
    const auto height = static_cast<float>(pixels.height);
    // Returns before the division below, which a zero side would turn into a division by zero.
    if (pixels.width == 0 || pixels.height == 0) return {width, height};
    // Scales both sides by the root of the area ratio, which keeps the proportions, and never
    // enlarges: 400 × 100 with a target of 10000 gives 0.5, so 200 × 50.
    const float scale = std::fmin(std::sqrt(std::fmax(target_area, 1.0f) / (width * height)), 1.0f);
    return {width * scale, height * scale};
}

void DropBatch::note_failure(std::string text) {
    // Counts every failure but keeps only the first text, which the summary quotes.
    if (failed++ == 0) first_failure = std::move(text);
}

std::string DropBatch::summary() const {
    return util::format("{} of {} files did not import: {}", failed, files, first_failure);
}

std::uint64_t ImportIntake::open_drop(std::size_t files) {
    // Fewer than two files open no batch, and 0 tells the caller so.
    if (files < 2) return 0;
    const std::uint64_t id = next_drop_id_++;
    DropBatch& batch = drops_[id];
    batch.files = files;
    batch.untaken = files;
    return id;
}

// The pointer refers to the stored batch, so it must not be used after that batch is erased by
// settle_drop or import_ended.
DropBatch* ImportIntake::drop_batch(std::uint64_t drop_id) {
    const auto found = drops_.find(drop_id);
    return found == drops_.end() ? nullptr : &found->second;
}

void ImportIntake::settle_drop(std::uint64_t drop_id) {
    if (const auto found = drops_.find(drop_id); found != drops_.end() && found->second.over()) drops_.erase(found);
}

// Finds the batch that holds the request in flight, takes the request out, and decides which
// status to show. A request in no batch keeps its own status.
std::optional<std::string> ImportIntake::import_ended(std::uint64_t request_id, bool failed,
                                                      std::optional<std::string> own) {
    const auto entry = std::ranges::find_if(drops_, [&](const auto& open) {
        return open.second.in_flight.contains(request_id);
    });
    if (entry == drops_.end()) return own;
    DropBatch& drop = entry->second;
    drop.in_flight.erase(request_id);
    // Copies the text, since own is moved from just below.
    if (failed) drop.note_failure(own.value_or(""));
    std::optional<std::string> status = std::move(own);
    // Once a batch has a failure, a later success returns no status, and each failure returns the
    // running summary, such as "2 of 5 files did not import: " and the first cause.
    if (drop.failed > 0) {
        status.reset();
        if (failed) status = drop.summary();
    }
    // The erase comes last because drop refers into this entry and the summary reads from it.
    if (drop.over()) drops_.erase(entry);
    return status;
}

std::uint64_t ImportIntake::take_request_id() {
    // Raises a counter of 0 to 1, so 0 is never handed out as a request id.
    const std::uint64_t id = std::max<std::uint64_t>(next_request_id_, 1);
    // At the largest id the counter stays put, so that id is handed out again rather than wrapping to 0.
    next_request_id_ = id == std::numeric_limits<std::uint64_t>::max() ? id : id + 1;
    return id;
}

ImportReservation ImportIntake::reserve_import(std::vector<data::board_item::BoardLayoutItem>& layout,
                                               std::int64_t board_id, std::string label,
                                               std::optional<jobs::image_formats::ImageDimensions> pixel_size,
                                               const ImportPlacementSettings& settings, Point preferred_center) {
    const std::uint64_t request_id = take_request_id();
    // Without a known pixel size there is nothing to place: the caller gets an id but no centre
    // and no placeholder.
    if (!pixel_size) return {board_id, request_id, std::nullopt, std::nullopt};

    const Point size = import_world_size(*pixel_size, settings.target_area);
    const Point center = import_placement::reserve_import_world(layout, preferred_center, size.x, size.y,
                                                                settings.gap, settings.snap_radius);
    CanvasImportPlaceholder placeholder{std::move(label), request_id, center, size};
    auto& board = placeholders_[board_id];
    // Drops an older placeholder with the same id first, as the id can repeat once the counter
    // reaches its maximum; a board thus holds one per request.
    std::erase_if(board, [&](const CanvasImportPlaceholder& p) { return p.request_id == request_id; });
    board.push_back(placeholder);
    return {board_id, request_id, center, std::move(placeholder)};
}

void ImportIntake::remove_import_reservation(const ImportReservation& reservation) {
    remove_placeholder_for_board(reservation.board_id, reservation.request_id);
}

// Removing an unknown board or request does nothing, so repeated calls are harmless. The board's
// entry stays even when its list becomes empty.
void ImportIntake::remove_placeholder_for_board(std::int64_t board_id, std::uint64_t request_id) {
    const auto board = placeholders_.find(board_id);
    if (board == placeholders_.end()) return;
    std::erase_if(board->second, [&](const CanvasImportPlaceholder& p) { return p.request_id == request_id; });
}

// The span views the stored list, so adding or removing a placeholder on this board can invalidate
// it.
std::span<const CanvasImportPlaceholder> ImportIntake::placeholders_for_board(std::int64_t board_id) const {
    const auto board = placeholders_.find(board_id);
    if (board == placeholders_.end()) return {};
    return board->second;
}

std::string import_source_label(const ExternalImportSource& source) {
    if (const auto* path = std::get_if<ExternalImportSource::Path>(&source.value)) return path_label(path->path);
    return url_label(std::get<ExternalImportSource::Url>(source.value).url);
}

// Trims, parses and writes the URL back from its parsed parts; text that does not parse gives
// nothing.
std::optional<std::string> normalize_import_url(std::string_view text) {
    const auto parsed = url::parse(util::trim_unicode_white_space(text));
    if (!parsed) return std::nullopt;
    return url::serialize(*parsed);
}

}  // namespace import_intake
