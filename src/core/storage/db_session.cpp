// Loading and saving the user session, reading its older one-column-per-value layout, and filling the payload
// column of older libraries. The payload's JSON form lives in db_session_payload.cpp.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/board_item.hpp"
#include "storage/db.hpp"
#include "storage/db_board_scope.hpp"
#include "storage/db_session.hpp"
#include "storage/db_steps.hpp"
#include "storage/sqlite.hpp"
#include "util/format.hpp"
#include "util/text.hpp"

namespace storage::db {

// Rebuilds a session in layers and writes it back to the same places. A load takes the camera,
// background and board id from the board, then the settings from the row's individual columns, and
// last lets a payload that decodes replace those settings and supply the recent searches. A save
// picks a live board, encodes the payload, upserts the single session row and then updates the
// board row. The backfill shares the column reader and the encoder with those two paths, so one
// set of rules covers all three. The row readers address this select list by number, so its order
// must change together with them.
const std::string_view kUserSessionQuery =
    "SELECT auto_image_scaling, import_gap, import_target_canvas_area, semantic_search_enabled, "
    "canvas_image_max_side, rotation_snap_degrees, default_textbox_background, sidebar_open, sidebar_tab, "
    "session_payload FROM user_session WHERE id = 1";

namespace {

// The id is the literal 1, so the first save inserts the row and later ones take the conflict
// branch and overwrite it. The sixteen parameters are bound by position in save_user_session, so a
// new column needs its place in the column list, the values, the update list and the argument
// list. The query above does not select canvas_image_mode, which receives a constant on each save.
constexpr std::string_view kSaveUserSession =
    "INSERT INTO user_session ( id, camera_pan_x, camera_pan_y, camera_zoom, auto_image_scaling, import_gap, "
    "import_target_canvas_area, canvas_background, semantic_search_enabled, canvas_image_mode, "
    "canvas_image_max_side, rotation_snap_degrees, default_textbox_background, sidebar_open, sidebar_tab, "
    "session_payload, active_board_id ) VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
    "?15, ?16) ON CONFLICT(id) DO UPDATE SET camera_pan_x = excluded.camera_pan_x, camera_pan_y = "
    "excluded.camera_pan_y, camera_zoom = excluded.camera_zoom, auto_image_scaling = excluded.auto_image_scaling, "
    "import_gap = excluded.import_gap, import_target_canvas_area = excluded.import_target_canvas_area, "
    "canvas_background = excluded.canvas_background, semantic_search_enabled = excluded.semantic_search_enabled, "
    "canvas_image_mode = excluded.canvas_image_mode, canvas_image_max_side = excluded.canvas_image_max_side, "
    "rotation_snap_degrees = excluded.rotation_snap_degrees, default_textbox_background = "
    "excluded.default_textbox_background, sidebar_open = excluded.sidebar_open, sidebar_tab = "
    "excluded.sidebar_tab, session_payload = excluded.session_payload, active_board_id = excluded.active_board_id";

// A load takes these four values from the board, not from the session row, so a save has to write
// them here as well for the camera and background to come back.
constexpr std::string_view kSaveBoardViewport =
    "UPDATE boards SET camera_pan_x = ?1, camera_pan_y = ?2, camera_zoom = ?3, canvas_background = ?4 WHERE id = ?5";

// An UPDATE suffices because the backfill returns early when the session row does not exist.
constexpr std::string_view kSavePayloadBackfill = "UPDATE user_session SET session_payload = ?1 WHERE id = 1";

// Zero-based position of session_payload in kUserSessionQuery, after the nine columns numbered 0
// to 8. A column inserted before it shifts this number.
constexpr int kPayloadColumn = 9;

// The payload text of a session row when it is text that holds more than white space.
std::optional<std::string> non_blank_payload(const sqlite::Row& row) {
    // A failed read, which is how a NULL or non-text value is expected to show, and a blank text
    // both count as no payload. The caller then relies on the individual columns.
    auto text = row.text(kPayloadColumn);
    if (!text || util::is_blank(*text)) return std::nullopt;
    return std::move(*text);
}

// The default session shown on the given board with its camera and background.
data::session::UserSession default_session_on(std::int64_t board_id, const BoardViewportState& camera) {
    // Whatever is not assigned here keeps the initialiser of UserSession. When the database has no
    // session row, this object is the whole result of a load.
    data::session::UserSession session;
    session.camera_pan_x = camera.pan_x;
    session.camera_pan_y = camera.pan_y;
    session.camera_zoom = camera.zoom;
    session.canvas_background = camera.background;
    session.active_board_id = board_id;
    return session;
}

// Lenient flag: a non-zero INTEGER is true; zero, another type or an unreadable value is false.
bool lenient_flag(const sqlite::Row& row, int column) { return row.boolean(column).value_or(false); }

}  // namespace

// The row must come from a statement that has just stepped onto it. Starting from
// default_session_on means that values without a column of their own, such as the recent searches,
// are already in a valid state when the columns are laid over them.
util::Result<data::session::UserSession> legacy_user_session_from_row(const sqlite::Row& row,
                                                                       std::int64_t active_board_id,
                                                                       const BoardViewportState& camera) {
    data::session::UserSession session = default_session_on(active_board_id, camera);
    data::session::WorkspaceSettings& settings = session.workspace_settings;
    // A read error in this column or the next ends the conversion, and with it the calling load or
    // backfill. Since the columns are read before the payload is decoded, a good payload does not
    // rescue such a row.
    auto auto_image_scaling = row.boolean(0);
    if (!auto_image_scaling) return util::fail(std::move(auto_image_scaling.error()));
    settings.auto_image_scaling = *auto_image_scaling;
    auto import_gap = row.f32(1);
    if (!import_gap) return util::fail(std::move(import_gap.error()));
    settings.import_gap = *import_gap;

    // An unreadable value becomes 90000, while a stored 0 or -5 is raised to 1. std::fmax returns
    // the other operand when one is NaN, so a NaN also ends up as 1.
    settings.import_target_canvas_area = std::fmax(row.f32(2).value_or(90000.0F), 1.0F);
    settings.semantic_search_enabled = lenient_flag(row, 3);
    // Clamped as a 64-bit value before narrowing: keeping only the low 32 bits would turn 2^32 into 0.
    if (auto max_side = row.i64(4)) {
        // A stored -3 becomes 1 and 5000000000 becomes 4294967295. Only a value that cannot be
        // read as an integer reaches the 2000 below.
        settings.canvas_image_max_side =
            static_cast<std::uint32_t>(std::clamp<std::int64_t>(*max_side, 1, std::int64_t{UINT32_MAX}));
    } else {
        settings.canvas_image_max_side = 2000;
    }
    // Zero is allowed here, unlike for the canvas area: -10 becomes 0, and an unreadable value
    // becomes 15.
    settings.rotation_snap_degrees = std::fmax(row.f32(5).value_or(15.0F), 0.0F);
    settings.default_textbox_background = lenient_flag(row, 6);
    session.sidebar_open = lenient_flag(row, 7);
    session.sidebar_tab = row.text(8).value_or("settings");
    return session;
}

// Returns success without writing when there is no session row or when the payload already holds
// text. That makes it repeatable: after one successful run the payload is no longer blank, so the
// next run stops at that check.
util::Status backfill_user_session_payload(sqlite::Connection& connection) {
    // Declared outside the block so that the text outlives the SELECT. The block ends the life of
    // the statement and its row before the UPDATE runs on the same connection.
    std::string payload_text;
    {
        auto stmt = connection.prepare(kUserSessionQuery);
        if (!stmt) return util::fail(util::format("failed to prepare user-session payload backfill: {}", stmt.error()));
        auto has_row = stmt->step();
        if (!has_row) return util::fail(util::format("failed to backfill user session payload: {}", has_row.error()));
        if (!*has_row) return {};
        const sqlite::Row row = stmt->row();
        // An existing text is never rewritten, even one that does not parse: it may come from a newer writer.
        if (non_blank_payload(row)) return {};
        // Board 1 and the default camera only fill the parameters. stored_payload_for copies
        // neither, so they do not reach the stored text.
        auto session = legacy_user_session_from_row(row, 1, BoardViewportState{});
        if (!session) return util::fail(util::format("failed to backfill user session payload: {}", session.error()));
        auto encoded = encode_user_session_payload(stored_payload_for(*session));
        if (!encoded) {
            return util::fail(util::format("failed to encode user session payload backfill: {}", encoded.error()));
        }
        payload_text = std::move(*encoded);
    }
    if (auto saved = connection.execute(kSavePayloadBackfill, payload_text); !saved) {
        return util::fail(util::format("failed to save user session payload backfill: {}", saved.error()));
    }
    return {};
}

util::Result<data::session::UserSession> Library::load_user_session() const {
    auto active = steps::open_active_board(*this);
    if (!active) return util::fail(std::move(active.error()));
    const std::int64_t board_id = active->board_id;
    // Read before the session row because both outcomes below need it, the default session as well
    // as the stored one.
    auto camera = board_viewport_state(active->connection, board_id);
    if (!camera) return util::fail(util::format("failed to load active board viewport: {}", camera.error()));

    auto stmt = active->connection.prepare(kUserSessionQuery);
    if (!stmt) return util::fail(util::format("failed to prepare user-session query: {}", stmt.error()));
    auto has_row = stmt->step();
    if (!has_row) return util::fail(util::format("failed to load user session: {}", has_row.error()));
    // A library that has never saved a session is a normal case and gets defaults on the active
    // board.
    if (!*has_row) return default_session_on(board_id, *camera);

    const sqlite::Row row = stmt->row();
    // The columns are read first so that a complete session exists before the payload is tried. A
    // failed decode then needs no further handling.
    auto session = legacy_user_session_from_row(row, board_id, *camera);
    if (!session) return util::fail(util::format("failed to load user session: {}", session.error()));
    // An unreadable payload is not an error: the legacy columns stay in force.
    if (auto text = non_blank_payload(row)) {
        if (auto payload = decode_user_session_payload(*text)) {
            // The settings are replaced as a whole, not key by key. A payload that lacks
            // import_gap therefore yields the payload's default for it, not the value of the
            // column.
            session->workspace_settings = payload->workspace_settings;
            session->sidebar_open = payload->sidebar.open;
            session->sidebar_tab = std::move(payload->sidebar.tab);
            session->recent_searches = std::move(payload->recent_searches);
        }
    }
    return session;
}

util::Status Library::save_user_session(const data::session::UserSession& session) const {
    auto connection = this->connection();
    if (!connection) return util::fail(std::move(connection.error()));

    auto live = board_is_non_archived(*connection, session.active_board_id);
    if (!live) return util::fail(std::move(live.error()));
    // The session's own board is kept while it is live; otherwise the id that active_board_id
    // resolves takes its place. Both writes below use target_board, so the session row and the
    // updated board row name the same board. The caller's session object is const and keeps its
    // old id.
    std::int64_t target_board = session.active_board_id;
    if (!*live) {
        auto resolved = active_board_id(*connection);
        if (!resolved) return util::fail(std::move(resolved.error()));
        target_board = *resolved;
    }

    // Encoded before either write below, so a tab name or search that is not valid UTF-8 fails the
    // save before those statements run.
    auto payload = encode_user_session_payload(stored_payload_for(session));
    if (!payload) return util::fail(util::format("failed to encode user session payload: {}", payload.error()));

    const data::session::WorkspaceSettings& settings = session.workspace_settings;
    const std::string_view background = data::board_item::as_str(session.canvas_background);
    // A NaN is bound as NULL by SQLite and refused by the NOT NULL columns, so such a session fails to save.
    auto saved = connection->execute(
        kSaveUserSession, session.camera_pan_x, session.camera_pan_y, session.camera_zoom,
        settings.auto_image_scaling, settings.import_gap, settings.import_target_canvas_area, background,
        settings.semantic_search_enabled, std::string_view("downscale"), settings.canvas_image_max_side,
        settings.rotation_snap_degrees, settings.default_textbox_background, session.sidebar_open,
        session.sidebar_tab, *payload, target_board);
    if (!saved) return util::fail(util::format("failed to save user session: {}", saved.error()));

    // No shared transaction: when this write fails, the session row above stays written.
    auto viewport = connection->execute(kSaveBoardViewport, session.camera_pan_x, session.camera_pan_y,
                                        session.camera_zoom, background, target_board);
    if (!viewport) return util::fail(util::format("failed to save board viewport: {}", viewport.error()));
    return {};
}

}  // namespace storage::db
