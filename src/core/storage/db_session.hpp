// The stored form of the user session: the JSON payload kept in user_session.session_payload, its writer and
// strict reader, and the reading of the older one-column-per-value layout. The operations that load and save a
// session are members of storage::db::Library (db.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/session.hpp"
#include "storage/db_board_scope.hpp"
#include "storage/sqlite.hpp"
#include "util/result.hpp"

namespace storage::db {

struct StoredSidebarState {
    bool open = false;
    std::string tab = "settings";

    bool operator==(const StoredSidebarState&) const = default;
};

// The payload carries no camera, background or active board: those live on the board row.
struct StoredUserSessionPayload {
    std::uint32_t version = 1;
    data::session::WorkspaceSettings workspace_settings;
    StoredSidebarState sidebar;
    std::vector<std::string> recent_searches;

    bool operator==(const StoredUserSessionPayload&) const = default;
};

// The payload a save or the backfill writes for a session (always version 1).
StoredUserSessionPayload stored_payload_for(const data::session::UserSession& session);

// Compact JSON with the keys in declaration order. Fails, with a cause text, on a string that is not valid UTF-8.
util::Result<std::string> encode_user_session_payload(const StoredUserSessionPayload& payload);

// Strict reader: duplicate keys, wrong types, null and trailing text fail; missing keys take their defaults,
// unknown keys are skipped, and an array may stand in for any object (values in key order). The error texts are
// for diagnosis only: a load ignores an unreadable payload.
util::Result<StoredUserSessionPayload> decode_user_session_payload(std::string_view json);

// "SELECT auto_image_scaling, ..., sidebar_tab, session_payload FROM user_session WHERE id = 1": the columns that
// legacy_user_session_from_row reads, then the payload as column 9.
extern const std::string_view kUserSessionQuery;

// A session from the one-column-per-value layout of a row of kUserSessionQuery. Columns 0 and 1 are required
// (their read error is the result); the others fall back to their defaults, and a few are raised to a floor.
// The camera, background and active board are the ones given; the recent searches are empty.
util::Result<data::session::UserSession> legacy_user_session_from_row(const sqlite::Row& row,
                                                                       std::int64_t active_board_id,
                                                                       const BoardViewportState& camera);

// Fills a NULL, blank or unreadable session payload from the legacy columns; a non-blank text is never rewritten.
// Runs on the initialising connection right after the payload column has been ensured.
util::Status backfill_user_session_payload(sqlite::Connection& connection);

}  // namespace storage::db
