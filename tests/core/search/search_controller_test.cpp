// The search controller against a fake reply source: which answers are applied, request ids, the answer cache
// and the other scope's prefetch, paging, recent searches, selection, indexing requests and the input shield.
#include "search/search_controller.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "support/canvas_fixtures.hpp"
#include "support/test_library.hpp"

namespace {

namespace service = semantic_search::service;
using search::ResultSelectionMode;
using search::SearchController;

// What the controller sent, and what the test lets it receive.
struct FakeService {
    // One recorded search. A text search leaves pivot empty; an image search sets it to the asset
    // and keeps the refining text in query.
    struct Sent {
        std::uint64_t id = 0;
        bool library_scope = false;
        std::string query;
        std::optional<std::int64_t> pivot;
        std::size_t limit = 0;
    };
    std::vector<Sent> searches{};
    std::vector<service::IndexRequest> index_requests{};
    // Tests push events and replies here, and the controller receives them on its next
    // handle_results.
    std::vector<service::IndexResult> events{};
    std::vector<service::SearchQueryResult> replies{};
    // While this is set, each of the three sends fails with its own message and records nothing,
    // so the vectors hold accepted requests only.
    bool closed = false;
    bool ready = false;
    std::optional<std::string> failure{};
    // Held by value so that the backend can hand out a reference that stays good as long as the
    // fake does.
    storage::db::Library library;
};

class FakeBackend final : public search::SearchBackend {
public:
    // The controller owns the backend through a unique_ptr, so the test could not easily look
    // inside it. The backend therefore keeps only a reference, and all the state lives in the
    // FakeService, which must outlive the controller.
    explicit FakeBackend(FakeService& fake) : fake_(fake) {}
    util::Status enqueue_search_with_limit_in_scope(std::uint64_t id, bool scope, std::string_view query,
                                                    std::size_t limit) override {
        if (fake_.closed) return util::fail("failed to queue semantic search: sending on a closed channel");
        fake_.searches.push_back({id, scope, std::string(query), std::nullopt, limit});
        return {};
    }
    util::Status enqueue_search_with_image_pivot_with_limit_in_scope(std::uint64_t id, bool scope,
                                                                     std::int64_t asset, std::optional<std::string_view> refine,
                                                                     std::size_t limit) override {
        if (fake_.closed) return util::fail("failed to queue semantic image search: sending on a closed channel");
        // A missing refinement is recorded as empty text, so an image search without one and one
        // with an empty one look the same to the tests.
        fake_.searches.push_back({id, scope, std::string(refine.value_or("")), asset, limit});
        return {};
    }
    util::Status send_index_request(service::IndexRequest request) override {
        if (fake_.closed) return util::fail("sending on a closed channel");
        fake_.index_requests.push_back(std::move(request));
        return {};
    }
    // The exchange hands the list over and leaves an empty one behind, so each event is delivered
    // once however often the controller polls.
    std::vector<service::IndexResult> take_index_events() override { return std::exchange(fake_.events, {}); }
    std::vector<service::SearchQueryResult> take_search_replies() override { return std::exchange(fake_.replies, {}); }
    bool model_ready() const override { return fake_.ready; }
    std::optional<std::string> model_failure() const override { return fake_.failure; }
    const storage::db::Library& library() const override { return fake_.library; }
    std::string_view model_key() const override { return "fixture-model"; }

private:
    FakeService& fake_;
};

// Without item ids the group stands for an asset that is in the library but not placed on a board.
// The count is read from the group after the move, since the parameter no longer holds the ids by
// then.
service::SearchResultGroup hit(std::int64_t asset, std::vector<std::int64_t> items = {}) {
    service::SearchResultGroup group;
    group.asset_id = asset;
    group.item_ids = std::move(items);
    group.item_count = group.item_ids.size();
    return group;
}

// Makes n unplaced results with the distinct assets 100, 101 and so on. The tests use it where
// only the length of an answer matters.
std::vector<service::SearchResultGroup> hits(std::size_t n) {
    std::vector<service::SearchResultGroup> list;
    for (std::size_t i = 0; i < n; ++i) list.push_back(hit(static_cast<std::int64_t>(100 + i)));
    return list;
}

// The member order matters. The library comes first because the fake is built from it, and the
// controller's factory reaches the fake through this. Destruction runs backwards, so the
// controller and its backend go before the state they refer to.
struct ControllerFixture {
    support::TestLibrary test_library;
    FakeService fake{.library = test_library.library()};
    SearchController controller{[this](const storage::db::Library&) -> std::unique_ptr<search::SearchBackend> {
        return std::make_unique<FakeBackend>(fake);
    }};
    canvas::CanvasState canvas;

    // Starting the service makes the backend and queues the first index request. The overlay is
    // opened by setting its flag, not by the shortcut, so no search has been sent when a test
    // begins.
    ControllerFixture() {
        controller.sync_service(true, &test_library.library(), &canvas);
        controller.overlay.open = true;
    }

    void type_and_submit(std::string text) {
        controller.overlay.query = std::move(text);
        controller.submit_query(canvas);
    }
    // Queues one answer and lets the controller handle it at once, so its effects can be checked
    // on the next line. A list of groups or a failure both convert to the result parameter. Any
    // events still queued in the fake are taken in the same pass.
    void reply(std::uint64_t id, service::SearchOutcome<std::vector<service::SearchResultGroup>> result) {
        fake.replies.push_back({id, std::move(result)});
        controller.handle_results(canvas);
    }
    // The ready state has no text of its own and shows the caller's fallback. The marker "<ready>"
    // makes it distinguishable from every other status the tests compare with.
    const std::string status() const { return palette::palette_status_text(controller.overlay.status, "<ready>"); }
};

TEST(SearchController, StartingTheServiceQueuesABackfillAndSaysItIsPreparing) {
    ControllerFixture f;
    ASSERT_EQ(f.fake.index_requests.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<service::IndexRequest::Backfill>(f.fake.index_requests[0].value));
    EXPECT_EQ(f.status(), "Preparing semantic search…");

    bool made = false;
    // The factory only notes that it was called. With no library it must not run at all, and the
    // controller reports an error instead of waiting for a service.
    SearchController without_library{[&](const storage::db::Library&) -> std::unique_ptr<search::SearchBackend> {
        made = true;
        return nullptr;
    }};
    without_library.sync_service(true, nullptr, nullptr);
    EXPECT_FALSE(made) << "a service without a library";
    EXPECT_EQ(palette::palette_status_text(without_library.overlay.status, ""), "Search error");
}

TEST(SearchController, OnlyTheAnswerToTheLatestRequestIsShown) {
    ControllerFixture f;
    f.type_and_submit("  red ");
    ASSERT_EQ(f.fake.searches.size(), 2u);  // the search and the other scope's prefetch
    EXPECT_EQ(f.fake.searches[0].query, "red");
    // The overlay shows five results and the controller asks for one more: a sixth answer proves
    // that there is another page, without a separate count.
    EXPECT_EQ(f.fake.searches[0].limit, 6u);
    EXPECT_FALSE(f.fake.searches[0].library_scope);
    EXPECT_TRUE(f.fake.searches[1].library_scope);
    EXPECT_EQ(f.status(), "Searching…");
    const auto first = f.fake.searches[0].id;

    f.type_and_submit("blue");
    // The first submit took entries 0 and 1, so entry 2 is the search for "blue"; the search in
    // the current scope is sent before the prefetch.
    const auto latest = f.fake.searches[2].id;
    f.reply(first, hits(3));  // no longer active, no prefetch: dropped
    EXPECT_TRUE(f.controller.overlay.results.empty());
    EXPECT_EQ(f.status(), "Searching…");
    f.reply(4242, hits(3));  // unknown id: dropped
    EXPECT_TRUE(f.controller.overlay.results.empty());

    // Asset 8 has no placement, so it adds a result but no item to highlight. The items of the
    // others are joined in result order to 70, 71, 90, and the first result takes the selection,
    // which puts the focus on its first item, 70.
    f.reply(latest, std::vector{hit(7, {70, 71}), hit(8), hit(9, {90})});
    EXPECT_EQ(f.controller.overlay.results.size(), 3u);
    EXPECT_EQ(f.controller.overlay.applied_query, "blue");
    EXPECT_EQ(f.status(), "<ready>");
    EXPECT_EQ(f.controller.overlay.selection.indices, std::vector<std::size_t>{0});
    EXPECT_EQ(f.canvas.interaction.search_result_item_ids, (std::vector<std::int64_t>{70, 71, 90}));
    EXPECT_EQ(f.canvas.interaction.search_focus_item_id, 70);

    // Submitting the same search again sends nothing; an emptied query clears everything.
    const auto sent = f.fake.searches.size();
    // The trailing space is trimmed before the comparison, so this equals the query already
    // applied.
    f.type_and_submit("blue ");
    EXPECT_EQ(f.fake.searches.size(), sent);
    f.type_and_submit("   ");
    EXPECT_TRUE(f.controller.overlay.results.empty());
    EXPECT_TRUE(f.canvas.interaction.search_result_item_ids.empty());
    EXPECT_EQ(f.fake.searches.size(), sent);
}

TEST(SearchController, RequestIdsWrapToOneAndAreUsedUpWithoutAService) {
    struct Case {
        std::uint64_t last;
        std::uint64_t expected;
    };
    // The id after the largest 64-bit value would wrap to 0; that value is skipped and 1 is used.
    // The other two cases are the plain step by one.
    for (const auto c : {Case{0, 1}, Case{41, 42}, Case{std::numeric_limits<std::uint64_t>::max(), 1}}) {
        ControllerFixture f;
        f.controller.last_request_id = c.last;
        f.type_and_submit("red");
        // Entry 0 is the search itself, which takes its id before the prefetch takes the next one.
        EXPECT_EQ(f.fake.searches.at(0).id, c.expected) << c.last;
    }
    // With no backend there is nowhere to send to, yet the submit still uses up id 1 and ends in
    // an error status, so the user is not left with a search that never answers.
    SearchController no_service;
    canvas::CanvasState canvas;
    no_service.overlay.query = "red";
    no_service.submit_query(canvas);
    EXPECT_EQ(no_service.last_request_id, 1u);
    EXPECT_EQ(palette::palette_status_text(no_service.overlay.status, ""), "Search error");
    EXPECT_TRUE(no_service.overlay.status.is_error());
}

TEST(SearchController, ThePrefetchedOtherScopeServesTabFromTheCache) {
    ControllerFixture f;
    f.type_and_submit("red");
    const auto board_id = f.fake.searches[0].id;
    const auto library_id = f.fake.searches[1].id;
    // The library's answer comes first on purpose. It belongs to the scope not on show, so it must
    // not appear in the overlay while the board's search is still running.
    f.reply(library_id, hits(6));  // the prefetch fills the cache only
    EXPECT_TRUE(f.controller.overlay.results.empty());
    f.reply(board_id, hits(2));
    EXPECT_EQ(f.controller.overlay.results.size(), 2u);

    const auto sent = f.fake.searches.size();
    f.controller.toggle_scope();
    f.controller.submit_query(f.canvas);
    EXPECT_EQ(f.fake.searches.size(), sent);
    // The six cached groups go through the same cut as a fresh answer: five are shown and the
    // sixth only sets has_more.
    EXPECT_EQ(f.controller.overlay.results.size(), 5u);
    EXPECT_TRUE(f.controller.overlay.has_more);
    EXPECT_EQ(f.status(), "<ready>");
    // And back: the board's answer was cached too.
    f.controller.toggle_scope();
    f.controller.submit_query(f.canvas);
    EXPECT_EQ(f.fake.searches.size(), sent);
    EXPECT_EQ(f.controller.overlay.results.size(), 2u);
}

TEST(SearchController, APendingPrefetchIsAdoptedInsteadOfSentAgain) {
    ControllerFixture f;
    f.type_and_submit("red");
    const auto library_id = f.fake.searches[1].id;
    f.controller.toggle_scope();
    f.controller.submit_query(f.canvas);
    // The count stays at the two searches of the first submit: the request the user now wants is
    // already on its way.
    EXPECT_EQ(f.fake.searches.size(), 2u);
    ASSERT_TRUE(f.controller.active_request);
    // Adoption turns the prefetch into the active request under its old id. Its answer then goes
    // to the overlay, where as a prefetch it would have filled the cache only.
    EXPECT_EQ(f.controller.active_request->request_id, library_id);
    f.reply(library_id, hits(1));
    EXPECT_EQ(f.controller.overlay.results.size(), 1u);
}

TEST(SearchController, PagingAsksForFiveMoreAndHasMoreFollowsTheAnswerLength) {
    struct Case {
        std::size_t answered;
        std::size_t shown;
        bool has_more;
    };
    // With a page of five, six results were asked for. Six answers mean five shown and more to
    // come; exactly five mean that the list ends there, which is the boundary a plain "page is
    // full" test would get wrong.
    for (const auto c : {Case{6, 5, true}, Case{5, 5, false}, Case{2, 2, false}}) {
        ControllerFixture f;
        f.type_and_submit("red");
        f.reply(f.fake.searches[0].id, hits(c.answered));
        EXPECT_EQ(f.controller.overlay.results.size(), c.shown) << c.answered;
        EXPECT_EQ(f.controller.overlay.has_more, c.has_more) << c.answered;
    }
    ControllerFixture f;
    f.type_and_submit("red");
    f.reply(f.fake.searches[0].id, hits(6));
    // Index 5 is the first result of the next page and does not exist yet among the indices 0 to
    // 4. The choice is therefore parked here and carried out when the longer answer arrives.
    f.controller.pending_selection = {{5, ResultSelectionMode::Replace}};
    f.controller.overlay.result_limit += 5;
    f.controller.submit_query(f.canvas);
    // The limit is now 5 + 5 = 10, plus the one extra result that tells whether more follow.
    EXPECT_EQ(f.fake.searches.back().limit, 11u);
    // Eight answers are fewer than the eleven asked for, so all are shown, the parked selection
    // lands on index 5 and the list scrolls to it.
    f.reply(f.controller.active_request->request_id, hits(8));
    EXPECT_EQ(f.controller.overlay.results.size(), 8u);
    EXPECT_EQ(f.controller.overlay.selection.focus, 5u);
    EXPECT_TRUE(f.controller.overlay.scroll_to_selection);
}

TEST(SearchController, FailedAnswersClearTheResultsButLoadingModelOnlyWaits) {
    ControllerFixture f;
    f.type_and_submit("red");
    f.reply(f.fake.searches[0].id, hits(2));
    f.type_and_submit("green");
    // This answer means "not yet" rather than a failure. The request is over, so active_request is
    // cleared, but the old results and the searching status stay until the model is ready.
    f.reply(f.controller.active_request->request_id, std::unexpected(service::SearchFailure::loading_model()));
    EXPECT_EQ(f.status(), "Searching…");
    EXPECT_EQ(f.controller.overlay.results.size(), 2u);
    EXPECT_FALSE(f.controller.active_request);

    // The model becomes ready: the query goes out again.
    const auto sent = f.fake.searches.size();
    f.fake.events.push_back({service::IndexResult::ModelReady{}});
    f.controller.handle_results(f.canvas);
    // Only growth is checked, because a prefetch may go out along with the repeated search; the
    // entry at the old size is the first one sent after the event.
    ASSERT_GT(f.fake.searches.size(), sent);
    EXPECT_EQ(f.fake.searches[sent].query, "green");

    // An ordinary failure, unlike the loading answer, empties the list, so results of an older
    // query are not left standing under an error.
    f.reply(f.controller.active_request->request_id, util::fail("Source image not indexed yet"));
    EXPECT_EQ(f.status(), "Search error");
    EXPECT_TRUE(f.controller.overlay.results.empty());

    // Progress never hides an error; a new search replaces it.
    f.fake.events.push_back({service::IndexResult::Progress{"Initializing model…"}});
    f.controller.handle_results(f.canvas);
    EXPECT_EQ(f.status(), "Search error");
    // Now the send itself is refused. The new search replaces the earlier error with its own
    // reason and does not wait for an answer.
    f.fake.closed = true;
    f.type_and_submit("blue");
    EXPECT_EQ(std::get<palette::SearchOverlayStatus::Error>(f.controller.overlay.status.value).text,
              "failed to queue semantic search: sending on a closed channel");
}

// The kind decides, not the text: a real failure that reads like the loading answer is still an error.
TEST(SearchController, AFailureWithTheLoadingTextIsStillAnError) {
    ControllerFixture f;
    f.type_and_submit("red");
    // Results are put on show first, so that the empty list at the end proves the failure cleared
    // them.
    f.reply(f.fake.searches[0].id, hits(2));
    f.type_and_submit("green");
    f.reply(f.controller.active_request->request_id, util::fail("Loading model…"));
    EXPECT_EQ(std::get<palette::SearchOverlayStatus::Error>(f.controller.overlay.status.value).text,
              "Loading model…");
    EXPECT_TRUE(f.controller.overlay.results.empty());
}

TEST(SearchController, RecentSearchesKeepEightDistinctTrimmedTextQueriesNewestFirst) {
    ControllerFixture f;
    // The repeated " a " is trimmed and moves the existing entry to the front instead of adding
    // one. After all eleven submits the order is i, h, g, f, e, d, c, a, b; the ninth, b, falls
    // off.
    for (const char* text : {"a", "b", " a ", "c", "d", "e", "f", "g", "h", "i"}) f.type_and_submit(text);
    EXPECT_EQ(f.controller.recent_searches, (std::vector<std::string>{"i", "h", "g", "f", "e", "d", "c", "a"}));
    EXPECT_TRUE(f.controller.recent_searches_dirty);

    // Image searches are not recorded.
    f.controller.recent_searches_dirty = false;
    // The pivot names asset 5 and its placement 50. With it set, the text below only refines an
    // image search and must leave the recent list alone.
    f.controller.overlay.image_pivot = search::SearchImagePivot{5, 50};
    f.type_and_submit("refine");
    EXPECT_FALSE(f.controller.recent_searches_dirty);

    // Stored lists get the same treatment as typed ones: " x" and "x" become one entry and the
    // blank ones go. That leaves x and q0 to q9, of which the first eight are kept in their stored
    // order.
    std::vector<std::string> stored{" x", "x", "", "  "};
    for (int i = 0; i < 10; ++i) stored.push_back("q" + std::to_string(i));
    // Set beforehand to show that loading resets it: a list that has just been read from the
    // settings has no change to save.
    f.controller.recent_searches_dirty = true;
    f.controller.set_recent_searches(stored);
    EXPECT_EQ(f.controller.recent_searches,
              (std::vector<std::string>{"x", "q0", "q1", "q2", "q3", "q4", "q5", "q6"}));
    EXPECT_FALSE(f.controller.recent_searches_dirty);
}

TEST(SearchController, SelectionModesAndTogglesThatNeverEmptyTheSelection) {
    struct Step {
        std::size_t index;
        ResultSelectionMode mode;
        std::vector<std::size_t> indices;
        std::size_t focus;
    };
    // The steps share one controller, so each starts from the selection the one before it left.
    // Extend replaces the range instead of adding to it: from anchor 2, going to 4 and then to 0
    // gives {0, 1, 2}, without 3 and 4. When Toggle removes the focused index 0, the focus moves
    // to 2, which is still selected.
    const Step steps[] = {
        {2, ResultSelectionMode::Replace, {2}, 2},
        {4, ResultSelectionMode::Extend, {2, 3, 4}, 4},
        {0, ResultSelectionMode::Extend, {0, 1, 2}, 0},  // the anchor stays at 2
        {1, ResultSelectionMode::Toggle, {0, 2}, 0},
        {0, ResultSelectionMode::Toggle, {2}, 2},
        {2, ResultSelectionMode::Toggle, {2}, 2},  // the only one stays selected
    };
    ControllerFixture f;
    f.controller.overlay.results = hits(5);
    for (const auto& step : steps) {
        f.controller.update_result_selection(step.index, step.mode);
        EXPECT_EQ(f.controller.overlay.selection.indices, step.indices) << step.index;
        EXPECT_EQ(f.controller.overlay.selection.focus, step.focus) << step.index;
    }
}

TEST(SearchController, ChosenResultsSplitIntoPlacementsToCopyAndAssetsToPlace) {
    ControllerFixture f;
    // Results 1 and 3 have placements, 2 and 4 do not. Result 1 has two, to show that a result is
    // copied once, by its first placement.
    f.controller.overlay.results = {hit(1, {10, 11}), hit(2), hit(3, {30}), hit(4)};
    f.controller.overlay.selection.indices = {0, 1, 2};
    f.controller.overlay.selection.focus = 0;
    // Result 2 is selected too but has no placement, so it is left out here and appears in the
    // list of assets instead. Between them the two lists cover the whole selection.
    EXPECT_EQ(f.controller.selected_result_item_ids(), (std::vector<std::int64_t>{10, 30}));
    EXPECT_EQ(f.controller.selected_unplaced_result_asset_ids(), (std::vector<std::int64_t>{2}));
    // Nothing of a kind selected: the focused result, when it is of that kind.
    f.controller.overlay.selection.indices = {3};
    f.controller.overlay.selection.focus = 3;
    // Neither the selected nor the focused result has a placement, so the fallback to the focus
    // finds nothing either and the list stays empty.
    EXPECT_TRUE(f.controller.selected_result_item_ids().empty());
    f.controller.overlay.selection.indices = {0};
    // The selection holds only a placed result, while the focus is on the unplaced result 2; the
    // asset list falls back to that one.
    f.controller.overlay.selection.focus = 1;
    EXPECT_EQ(f.controller.selected_unplaced_result_asset_ids(), (std::vector<std::int64_t>{2}));

    // Dragging an unselected result drags it alone and selects it.
    f.controller.start_result_drag(3, 90000.0f);
    ASSERT_TRUE(f.controller.overlay.drag);
    EXPECT_EQ(f.controller.overlay.selection.indices, std::vector<std::size_t>{3});
    EXPECT_TRUE(f.controller.overlay.drag->item_ids.empty());
    EXPECT_EQ(f.controller.overlay.drag->asset_ids, std::vector<std::int64_t>{4});
    EXPECT_EQ(f.controller.overlay.drag->placeholder_sizes.size(), 1u);
}

// The controller only sends: whether the asset has its embedding already is the index worker's to read.
TEST(SearchController, QueueAssetIndexSendsTheAssetAndShowsIndexing) {
    ControllerFixture f;
    const auto fresh = f.test_library.add_asset();
    // Removes the backfill queued when the service started, so the counts below are those of
    // queue_asset_index alone.
    f.fake.index_requests.clear();

    ASSERT_TRUE(f.controller.queue_asset_index(fresh, "/y.png"));
    EXPECT_EQ(f.status(), "Indexing...");
    ASSERT_EQ(f.fake.index_requests.size(), 1u);
    EXPECT_EQ(std::get<service::IndexRequest::IndexAsset>(f.fake.index_requests[0].value).asset_id, fresh);

    // A failed search keeps its error: an image loading afterwards is still sent, but says nothing over it.
    f.controller.overlay.status = palette::SearchOverlayStatus::error("model broke");
    ASSERT_TRUE(f.controller.queue_asset_index(fresh, "/y.png"));
    EXPECT_TRUE(f.controller.overlay.status.is_error());
    EXPECT_EQ(f.fake.index_requests.size(), 2u);

    f.fake.closed = true;
    // The refusal is returned to the caller, with what was being attempted put in front of the
    // channel's own text.
    const auto refused = f.controller.queue_asset_index(fresh, "/y.png");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "failed to queue asset indexing: sending on a closed channel");

    // Without a service the call fails with a message rather than dropping the asset silently, so
    // the caller can say that the image will not be found by search yet.
    SearchController no_service;
    EXPECT_EQ(no_service.queue_asset_index(1, "/z.png").error(),
              "Semantic search service unavailable; cropped image was not queued for indexing");
}

TEST(SearchController, CtrlFOpensWithTheSelectedImageAndReportsAFailedModelLoad) {
    ControllerFixture f;
    f.controller.overlay.open = false;
    support::push_image(f.canvas, {.id = 7, .asset_id = 70});
    f.canvas.select_items(std::vector<std::int64_t>{7});
    f.controller.handle_shortcut(true, true, &f.test_library.library(), f.canvas);
    EXPECT_TRUE(f.controller.overlay.open);
    EXPECT_TRUE(f.controller.overlay.opened_this_frame);
    EXPECT_EQ(f.controller.overlay.image_pivot, (search::SearchImagePivot{70, 7}));
    // The shortcut sends the image search itself; no submit is needed. The pivot is the selected
    // item's asset, while the overlay also remembers the item.
    EXPECT_EQ(f.fake.searches.at(0).pivot, 70);
    EXPECT_EQ(f.status(), "Preparing semantic search…");

    // No event announces this failure. The controller finds it by asking the backend when the
    // shortcut is pressed, so a model that failed while the overlay was closed is still reported.
    f.fake.failure = "model file missing";
    f.controller.handle_shortcut(true, true, &f.test_library.library(), f.canvas);
    EXPECT_EQ(f.status(), "Search error");
    EXPECT_EQ(std::get<palette::SearchOverlayStatus::Error>(f.controller.overlay.status.value).text,
              "model file missing");

    SearchController disabled;
    // The second argument is false here, and then the shortcut does nothing, although a library
    // and a selected image are there.
    disabled.handle_shortcut(true, false, &f.test_library.library(), f.canvas);
    EXPECT_FALSE(disabled.overlay.open);
}

TEST(SearchController, BlocksTheCanvasOverThePanelOrWhilePlacing) {
    SearchController controller;
    const canvas::geometry::Point inside{100, 100};
    EXPECT_FALSE(controller.blocks_canvas_input(inside));
    controller.overlay.open = true;
    EXPECT_FALSE(controller.blocks_canvas_input(inside));  // no panel painted yet
    // The rectangle runs from (50, 50) to (100, 100), so the point tested is exactly its far
    // corner; one unit further right is outside.
    controller.overlay.panel_rect = canvas::geometry::Rect{{50, 50}, {100, 100}};
    EXPECT_TRUE(controller.blocks_canvas_input(inside));  // edges count
    EXPECT_FALSE(controller.blocks_canvas_input(canvas::geometry::Point{101, 100}));
    EXPECT_FALSE(controller.blocks_canvas_input(std::nullopt));
    // A drag under way blocks the canvas wherever the pointer is, even when there is no position
    // for it, so the canvas does not react to the same gesture.
    controller.overlay.drag = palette::SearchResultDragState{};
    EXPECT_TRUE(controller.blocks_canvas_input(std::nullopt));
}

TEST(SearchController, ClosingKeepsTheScopeAndRecentSearchesAndClearsTheCanvas) {
    ControllerFixture f;
    f.type_and_submit("red");
    f.controller.toggle_scope();
    // These canvas fields are filled by hand, so the checks below show that closing cleared them
    // and not that they were empty all along.
    f.canvas.interaction.search_result_item_ids = {1};
    f.canvas.interaction.hover_preview_placeholders.push_back({});
    f.canvas.interaction.search_drag_preview = canvas::SearchDragPreview{};
    f.controller.close_overlay(&f.canvas);
    EXPECT_FALSE(f.controller.overlay.open);
    EXPECT_TRUE(f.controller.overlay.library_scope);
    EXPECT_TRUE(f.controller.overlay.query.empty());
    // Forgetting the prefetches also settles their late answers: an id that is neither active nor
    // listed here is dropped.
    EXPECT_TRUE(f.controller.prefetch_requests.empty());
    EXPECT_EQ(f.controller.recent_searches, std::vector<std::string>{"red"});
    EXPECT_TRUE(f.canvas.interaction.search_result_item_ids.empty());
    EXPECT_TRUE(f.canvas.interaction.hover_preview_placeholders.empty());
    EXPECT_FALSE(f.canvas.interaction.search_drag_preview);
}

}  // namespace

namespace {

TEST(SearchControllerIndexing, AnImageEmbeddedAfterAnEmptyAnswerIsSearchedForAgainNotServedFromTheCache) {
    ControllerFixture f;
    f.type_and_submit("red");
    // An empty answer is a valid one and would be cached like any other. Without the event below,
    // the same query would go on finding nothing.
    f.reply(f.fake.searches[0].id, hits(0));
    EXPECT_TRUE(f.controller.overlay.results.empty());
    const auto sent = f.fake.searches.size();
    f.fake.events.push_back({service::IndexResult::AssetIndexed{}});
    f.controller.handle_results(f.canvas);
    ASSERT_GT(f.fake.searches.size(), sent);
    EXPECT_EQ(f.fake.searches[sent].query, "red");
    // The answer is given under the new id. One result now shows for the query that had none, so
    // the cached empty answer was not used.
    f.reply(f.fake.searches[sent].id, hits(1));
    EXPECT_EQ(f.controller.overlay.results.size(), 1u);
}

TEST(SearchControllerIndexing, AnswersComputedBeforeAnImageWasEmbeddedAreNotKept) {
    ControllerFixture f;
    f.type_and_submit("red");  // the search and the other scope's prefetch are both on their way
    ASSERT_EQ(f.fake.searches.size(), 2u);
    // These are copies, not references: the event makes the controller send more searches, and the
    // growing vector may move its elements.
    const auto asked = f.fake.searches[0];
    const auto prefetch = f.fake.searches[1];
    f.fake.events.push_back({service::IndexResult::AssetIndexed{}});
    f.controller.handle_results(f.canvas);
    // Both go out again instead of waiting for answers that predate the new image.
    ASSERT_EQ(f.fake.searches.size(), 4u);
    const auto again = f.fake.searches[2];
    const auto prefetch_again = f.fake.searches[3];
    EXPECT_EQ(again.query, "red");
    EXPECT_EQ(again.library_scope, asked.library_scope);
    EXPECT_EQ(prefetch_again.library_scope, prefetch.library_scope);
    // Both old answers are sent with their old ids, one before and one after the new ones, because
    // the order of arrival must not matter.
    f.reply(asked.id, hits(0));
    f.reply(again.id, hits(1));
    f.reply(prefetch_again.id, hits(2));
    f.reply(prefetch.id, hits(0));  // late, and left out
    EXPECT_EQ(f.controller.overlay.results.size(), 1u);
    // The toggle alone is enough, as no submit follows: the other scope's answer comes from the
    // cache. Two results mean the repeated prefetch was kept; the late, empty answer would have
    // left none.
    f.controller.toggle_scope();
    EXPECT_EQ(f.controller.overlay.results.size(), 2u);
}

}  // namespace

namespace {

// Which failures are the search's own: the overlay's status after each event or answer, and the line the status
// line shows for it (none for one image that could not be embedded).
TEST(SearchControllerFailures, OnlyFailuresOfTheModelTheServiceOrTheQueryAreErrorsAndTheirReasonIsShown) {
    // Each case starts from a ready controller, does one thing and names the two places where its
    // outcome can show. An empty status_line means that no note may be given.
    struct Case {
        const char* what;
        std::function<void(ControllerFixture&)> happen;
        std::string overlay;
        std::optional<std::string> status_line;
    };
    // Builds a step that delivers one failure event. The inner lambda holds the failure by copy,
    // since it runs long after this call has returned.
    const auto event = [](service::IndexResult::Failed failed) {
        return [failed](ControllerFixture& f) {
            f.fake.events.push_back({failed});
            f.controller.handle_results(f.canvas);
        };
    };
    // The second field of Failed decides: with an asset id, here 42, only that image is affected
    // and the search stays ready. Without one the failure concerns the model as a whole and
    // becomes the overlay's error.
    const std::vector<Case> cases{
        {"one image's original is damaged (an asset's failure)",
         event({"failed to open image /lib/a.png: not a PNG file", 42}), "<ready>", std::nullopt},
        {"the model could not be fetched (the backfill's failure)",
         event({"failed to fetch tokenizer: could not connect to 127.0.0.1", std::nullopt}), "Search error",
         "Semantic search: failed to fetch tokenizer: could not connect to 127.0.0.1"},
        {"a cached model file is damaged",
         event({"failed to load text model: Protobuf parsing failed.", std::nullopt}), "Search error",
         "Semantic search: failed to load text model: Protobuf parsing failed."},
        {"a search failed",
         [](ControllerFixture& f) {
             f.type_and_submit("red");
             f.reply(f.fake.searches.at(0).id, util::fail("embedding dimensions do not match"));
         },
         "Search error", "Semantic search: embedding dimensions do not match"},
        {"the service is gone",
         [](ControllerFixture& f) {
             f.fake.closed = true;
             f.type_and_submit("red");
         },
         "Search error", "Semantic search: failed to queue semantic search: sending on a closed channel"},
        {"Ctrl+F after the model failed to load",
         [](ControllerFixture& f) {
             // The overlay is closed first, so the shortcut opens it anew and the error comes from
             // the model's state, not from an earlier search.
             f.controller.close_overlay(&f.canvas);
             f.fake.failure = "failed to load tokenizer: invalid JSON";
             f.controller.handle_shortcut(true, true, &f.test_library.library(), f.canvas);
         },
         "Search error", "Semantic search: failed to load tokenizer: invalid JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ControllerFixture f;
        // The starting point must be the ready status. A new fixture still says that it is
        // preparing, and the first case could then not show that one image's failure leaves the
        // status unchanged.
        f.fake.ready = true;
        f.fake.events.push_back({service::IndexResult::ModelReady{}});
        f.controller.handle_results(f.canvas);
        ASSERT_EQ(f.status(), "<ready>");
        c.happen(f);
        EXPECT_EQ(f.status(), c.overlay);
        // Taking the note also clears it, which is why the same call just below gets nothing. The
        // note is the error's text with "Semantic search: " in front, as the status line serves
        // other parts of the program too.
        EXPECT_EQ(f.controller.take_status_note(), c.status_line);
        EXPECT_EQ(f.controller.take_status_note(), std::nullopt) << "a failure is reported once";
    }
}

}  // namespace
