// The application state as the board switch sees it, for tests: a canvas, crop flow, persistence and optional
// library, with the shell's side of the session save, the active board's loading steps and a search overlay,
// each doing the canvas-side part the real application does and logging its call in order.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "board_switch.hpp"
#include "canvas/canvas.hpp"
#include "canvas/import_placeholder.hpp"
#include "crop_flow.hpp"
#include "document_persistence.hpp"
#include "search/search_overlay_control.hpp"

namespace support {

// Closes with the canvas like the search controller: drag preview, its placeholders and the highlights go.
class FakeSearchOverlay : public search::SearchOverlayControl {
public:
    bool open = true;
    std::function<void(canvas::CanvasState*)> on_close;  // called first, to log what the caller had done by then

    void close_overlay(canvas::CanvasState* canvas) override;
};

class FakeAppHost : public board_switch::BoardSwitchHost {
public:
    FakeAppHost();

    std::int64_t board = 1;
    canvas::CanvasState canvas;
    crop_flow::CropFlow crops;
    document_persistence::DocumentPersistence document;
    const storage::db::Library* storage = nullptr;
    FakeSearchOverlay search;
    std::string status;
    // Every call of the host and of its overlay, in order, with the state the call found where it matters.
    mutable std::vector<std::string> calls;
    // Import placeholders still in flight, by board id.
    std::map<std::int64_t, std::vector<import_intake::CanvasImportPlaceholder>> placeholders;
    // Placement ids whose image loads enqueue_existing_items queued.
    std::vector<std::int64_t> queued_loads;

    std::int64_t active_board_id() const override { return board; }
    canvas::CanvasState& canvas_state() override { return canvas; }
    crop_flow::CropFlow& crop_flow_state() override { return crops; }
    document_persistence::DocumentPersistence& persistence() override { return document; }
    const storage::db::Library* library() const override { return storage; }
    search::SearchOverlayControl& search_overlay() override { return search; }
    data::session::UserSession current_user_session() const override;
    void save_user_session() override;
    void set_status(std::string text) override;
    void enqueue_existing_items() override;
    void load_active_board_viewport() override;
    void restore_active_board_import_placeholders() override;

private:
    data::session::UserSession snapshot() const;
};

}  // namespace support
