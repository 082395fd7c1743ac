// The workspace state that outlives a run: camera and background of the board on screen, the active board,
// the workspace settings, the sidebar and the recent searches. Plain values; storing them is storage::db's job.
// Owned by the UI thread; snapshots are copied, never shared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/board_item.hpp"

namespace data::session {

// Field order is also the key order of the stored payload.
struct WorkspaceSettings {
    bool auto_image_scaling = true;
    float import_gap = 24.0F;
    float import_target_canvas_area = 90000.0F;
    std::uint32_t canvas_image_max_side = 2000;
    bool semantic_search_enabled = true;
    float rotation_snap_degrees = 15.0F;
    bool default_textbox_background = false;

    // Floats compare numerically: 0.0 equals -0.0 and a NaN equals nothing, so a session holding a NaN never
    // equals the copy last saved.
    bool operator==(const WorkspaceSettings&) const;
};

// A value-initialised session holds the defaults.
struct UserSession {
    float camera_pan_x = 0.0F;
    float camera_pan_y = 0.0F;
    float camera_zoom = 1.0F;
    data::board_item::CanvasBackground canvas_background = data::board_item::CanvasBackground::None;
    std::int64_t active_board_id = 1;
    WorkspaceSettings workspace_settings;
    bool sidebar_open = false;
    std::string sidebar_tab = "settings";
    std::vector<std::string> recent_searches;

    // Texts byte for byte, recent searches element by element in order.
    bool operator==(const UserSession&) const;
};

}  // namespace data::session
