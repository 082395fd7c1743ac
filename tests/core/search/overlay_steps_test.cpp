// The overlay's steps without painting: paging with Down, the typing pause, and how a drag or a keyboard
// placement ends (drop request, or preview removed and nothing placed).
#include "search/overlay_steps.hpp"

#include <gtest/gtest.h>

#include "support/canvas_fixtures.hpp"

namespace {

namespace service = semantic_search::service;
using canvas::geometry::Point;
using canvas::geometry::Rect;

// Records what the controller sends; answers nothing by itself.
class SilentBackend final : public search::SearchBackend {
public:
    // The vector belongs to the caller and is held by reference, so it must outlive the backend;
    // in return, the test can read the recorded limits after the backend has been handed over to
    // the controller.
    explicit SilentBackend(std::vector<std::size_t>& limits) : limits_(limits) {}
    util::Status enqueue_search_with_limit_in_scope(std::uint64_t, bool, std::string_view, std::size_t limit) override {
        // Text and image searches append to the same list, so its size counts requests of both
        // kinds and its front is the earliest one sent.
        limits_.push_back(limit);
        return {};
    }
    util::Status enqueue_search_with_image_pivot_with_limit_in_scope(std::uint64_t, bool, std::int64_t,
                                                                     std::optional<std::string_view>,
                                                                     std::size_t limit) override {
        limits_.push_back(limit);
        return {};
    }
    util::Status send_index_request(service::IndexRequest) override { return {}; }
    std::vector<service::IndexResult> take_index_events() override { return {}; }
    // With no reply ever delivered, a submitted query stays in flight for the rest of the test;
    // the typing test needs this to show that later frames do not send it again.
    std::vector<service::SearchQueryResult> take_search_replies() override { return {}; }
    bool model_ready() const override { return true; }
    std::optional<std::string> model_failure() const override { return std::nullopt; }
    const storage::db::Library& library() const override { return library_; }
    std::string_view model_key() const override { return "m"; }

private:
    std::vector<std::size_t>& limits_;
    storage::db::Library library_;
};

// An open overlay with seven results, assets 100 to 106, and the first one selected. The factory
// lambda captures this, so a fixture has to stay where it was built and must not be copied or
// moved.
struct StepsFixture {
    // Declared before the controller because members are destroyed in reverse order: the list is
    // then still alive while the controller and the backend that refers to it are torn down.
    std::vector<std::size_t> limits;
    search::SearchController controller{[this](const storage::db::Library&) -> std::unique_ptr<search::SearchBackend> {
        return std::make_unique<SilentBackend>(limits);
    }};
    canvas::CanvasState canvas;
    storage::db::Library library;
    const Rect window{{0, 0}, {800, 600}};
    const Rect panel{{70, 56}, {730, 300}};

    StepsFixture() {
        controller.sync_service(true, &library, &canvas);
        controller.overlay.open = true;
        for (std::int64_t i = 0; i < 7; ++i) {
            service::SearchResultGroup result;
            result.asset_id = 100 + i;
            controller.overlay.results.push_back(result);
        }
        // Query and applied query start out equal, so a test that wants a search from typing has
        // to change the query first.
        controller.overlay.query = "red";
        controller.overlay.applied_query = "red";
        controller.overlay.selection.select_only(0);
    }
    search::PlacementFrame at(std::optional<Point> pointer) const { return {pointer, window, 90000.0f, 24.0f}; }
    void press(search::OverlayKey key, bool shift = false) {
        // The middle flag stays false here; the keyboard placement test builds its own key press
        // to set it, which makes Enter take every result instead of the selection.
        const search::OverlayKeyPress keys[] = {{key, false, shift}};
        search::apply_overlay_keys(controller, canvas, keys, at(Point{400, 500}));
    }
};

TEST(OverlaySteps, DownOnTheLastRowPagesWhenThereIsMoreElseMovesToTheLastResult) {
    StepsFixture f;
    // The grid is five wide: from index 0, Down lands on 5, the first cell of the second and last
    // row, which holds only 5 and 6.
    f.press(search::OverlayKey::Down);
    EXPECT_EQ(f.controller.overlay.selection.focus, 5u);
    f.press(search::OverlayKey::Down);  // last row, nothing more: the last result
    EXPECT_EQ(f.controller.overlay.selection.focus, 6u);
    // Focus moves from 6 up one row to 1 while the anchor stays at 6, so the selection covers 1 to
    // 6.
    f.press(search::OverlayKey::Up, true);  // Shift extends from the anchor
    EXPECT_EQ(f.controller.overlay.selection.indices, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6}));

    // A plain Down from 1 reaches 6 again, which puts the focus back on the last row for the
    // paging step.
    f.press(search::OverlayKey::Down);
    EXPECT_EQ(f.controller.overlay.selection.focus, 6u);
    f.controller.overlay.has_more = true;
    f.press(search::OverlayKey::Down);
    EXPECT_EQ(f.controller.overlay.result_limit, 10u);
    ASSERT_FALSE(f.limits.empty());
    // The request asks for one result more than the new limit of 10. Only the front is checked
    // because one search can send a second request for the other scope.
    EXPECT_EQ(f.limits.front(), 11u);
    // The backend never returns the larger page, so the move Down asked for is still waiting as a
    // pending selection.
    ASSERT_TRUE(f.controller.pending_selection);
}

TEST(OverlaySteps, TheTypingPauseSubmitsOnceTheQueryDiffersAfter120Milliseconds) {
    StepsFixture f;
    // Time is passed in by hand, so the pause is tested at exact offsets without sleeping.
    const auto now = search::SearchController::Clock::now();
    f.controller.overlay.query = "blue";
    search::query_edited(f.controller, f.canvas, now);
    EXPECT_EQ(f.controller.overlay.selection.indices, std::vector<std::size_t>{0});
    // At 100 ms the pause is still running: the call returns true and nothing has been sent.
    EXPECT_TRUE(search::typing_pause(f.controller, f.canvas, now + std::chrono::milliseconds(100)));
    EXPECT_TRUE(f.limits.empty());
    search::typing_pause(f.controller, f.canvas, now + std::chrono::milliseconds(120));
    EXPECT_EQ(f.limits.size(), 2u);  // the search and the other scope's
    // The same query in flight is not sent again on later frames.
    search::typing_pause(f.controller, f.canvas, now + std::chrono::milliseconds(200));
    EXPECT_EQ(f.limits.size(), 2u);
}

// Each case starts a drag, moves it over the canvas or keeps it over the panel, then releases. The
// drag ends in all three, but only the first yields a drop request.
TEST(OverlaySteps, ADragPlacesOnlyWhenReleasedOutsideThePanelWithAKnownPointer) {
    struct Case {
        std::optional<Point> release_at;
        bool leaves_panel;
        bool drops;
    };
    // With the panel across the top of the window, y = 500 is below it and y = 200 is inside it.
    const Case cases[] = {
        {Point{400, 500}, true, true},
        {Point{400, 200}, false, false},  // back inside the panel
        {std::nullopt, true, false},      // the pointer left the window
    };
    for (const auto& c : cases) {
        StepsFixture f;
        // Index 2 is asset 102. The selection still holds only index 0, so the drop check below
        // also shows that the dragged result is placed, not the selected one.
        f.controller.start_result_drag(2, 90000.0f);
        ASSERT_TRUE(f.controller.overlay.drag);
        if (c.leaves_panel) {
            EXPECT_TRUE(search::track_drag_over_canvas(f.controller, f.canvas, f.panel, f.at(Point{400, 500})));
            // One dragged result gives one preview; the case without a pointer later needs it to
            // exist, so that its removal on release is really tested.
            EXPECT_EQ(f.canvas.interaction.hover_preview_placeholders.size(), 1u);
        } else {
            search::track_drag_over_canvas(f.controller, f.canvas, f.panel, f.at(Point{400, 200}));
            EXPECT_FALSE(f.controller.overlay.drag->outside_panel);
        }
        // Only the third flag, the release, is set; the first two are the primary and secondary
        // clicks used by the keyboard placement test.
        const auto outcome = search::apply_pointer_buttons(f.controller, f.canvas, {false, false, true}, c.release_at);
        EXPECT_FALSE(f.controller.overlay.drag);
        EXPECT_EQ(outcome.drop.has_value(), c.drops);
        if (outcome.drop) {
            EXPECT_EQ(outcome.drop->asset_ids, std::vector<std::int64_t>{102});
        }
        if (!c.drops) {
            EXPECT_TRUE(f.canvas.interaction.hover_preview_placeholders.empty());
        }
    }
}

TEST(OverlaySteps, AKeyboardPlacementEndsWithAPrimaryClickOrIsCancelledByASecondaryOne) {
    StepsFixture f;
    f.press(search::OverlayKey::Enter);
    ASSERT_TRUE(f.controller.overlay.drag && f.controller.overlay.drag->keyboard_placement);
    // Keys wait while placing.
    f.press(search::OverlayKey::Right);
    EXPECT_EQ(f.controller.overlay.selection.focus, 0u);
    // The release flag is set and the pointer is known and outside the panel, so it is the
    // secondary click alone that turns this into a cancel without a drop.
    const auto cancelled = search::apply_pointer_buttons(f.controller, f.canvas, {false, true, true}, Point{1, 1});
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_FALSE(cancelled.drop);
    EXPECT_FALSE(f.controller.overlay.drag);

    // Enter with the middle flag set takes all seven results, although only index 0 is selected.
    const search::OverlayKeyPress all[] = {{search::OverlayKey::Enter, true, false}};
    search::apply_overlay_keys(f.controller, f.canvas, all, f.at(std::nullopt));
    ASSERT_TRUE(f.controller.overlay.drag);
    EXPECT_EQ(f.controller.overlay.drag->asset_ids.size(), 7u);
    // Without a pointer the preview sits on the view's centre: the world origin at rest.
    EXPECT_FALSE(f.canvas.interaction.hover_preview_placeholders.empty());
    const auto placed = search::apply_pointer_buttons(f.controller, f.canvas, {true, false, true}, Point{300, 300});
    ASSERT_TRUE(placed.drop);
    EXPECT_EQ(placed.drop->asset_ids.size(), 7u);
    // The drop carries the point of the click, not the frame's pointer, which was empty when the
    // placement began.
    EXPECT_EQ(placed.drop->pointer, (Point{300, 300}));
}

}  // namespace
