// The search overlay frame by frame in the application, with the fixture dual encoder on a real library:
// indexed pictures on the board, Ctrl+F, a typed query answered after the pause, the key table, and results
// placed from the keyboard as new placements and as copies.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>
#include <thread>

#include "gui_support/app_frames.hpp"
#include "support/search_library.hpp"
#include "support/temp_dir.hpp"
#include "semantic_search/service/service.hpp"

namespace {

using namespace std::chrono_literals;
using gui_support::AppFrames;
using gui_support::frames_until;

class AppSearchTest : public ::testing::Test {
protected:
    support::SearchLibrary pictures;
    AppFrames frames;

    void SetUp() override {
        if (support::dual_encoder_fixture_folder().empty()) GTEST_SKIP() << "the fixture model generator failed";
        semantic_search::service::ServiceOptions options;
        options.model_loader = support::fixture_model_loader();
        frames.search_service = search::service_backend_factory(std::move(options));
    }

    const search::SearchController& search() { return frames.app->search(); }
    const palette::SearchOverlayState& overlay() { return search().overlay; }
    canvas::CanvasState& canvas() { return frames.app->canvas_state(); }

    // Three pictures on the board, then the `extra` files imported after them, embedded before the application
    // starts so that no indexing runs beside the test (an asset being embedded again is "pending" for that time
    // and drops out of board searches).
    void start_with_indexed_pictures(const std::vector<std::filesystem::path>& extra = {}) {
        pictures.import_solid("red.png", {255, 0, 0});
        pictures.import_solid("green.png", {0, 255, 0});
        pictures.import_solid("blue.png", {0, 0, 255});
        for (const auto& file : extra) pictures.import_file(file);
        const std::size_t count = 3 + extra.size();
        {
            namespace service = semantic_search::service;
            service::ServiceOptions options;
            options.model_loader = support::fixture_model_loader();
            service::SemanticSearchService indexer(pictures.library(), std::move(options));
            ASSERT_TRUE(indexer.index_requests().send({service::IndexRequest::Backfill{}}));
            std::size_t indexed = 0;
            while (indexed < count) {
                auto event = indexer.index_results().receive_for(60s);
                ASSERT_TRUE(event) << "no index event within the wait";
                ASSERT_FALSE(std::holds_alternative<service::IndexResult::Failed>(event->value));
                if (std::holds_alternative<service::IndexResult::AssetIndexed>(event->value)) ++indexed;
            }
        }
        frames.start(pictures.test_library().root());
        ASSERT_TRUE(frames_until(frames, [&] { return canvas().document.images.size() == count; }))
            << frames.status();
    }

    std::int64_t asset_named(const std::string& name) {
        return pictures.test_library().scalar("SELECT id FROM assets WHERE filename LIKE '%" + name + "%'");
    }

    // Ctrl+F, the scope chosen with Tab, the query typed, and frames until its answer is on show.
    void search_for(const std::string& text, bool library_scope = false) {
        frames.command_tap(SDLK_f, SDL_SCANCODE_F);
        ASSERT_TRUE(overlay().open);
        if (overlay().library_scope != library_scope) frames.tap(SDLK_TAB, SDL_SCANCODE_TAB);
        ASSERT_EQ(overlay().library_scope, library_scope);
        frames.type(text);
        ASSERT_TRUE(frames_until(frames, [&] {
            return overlay().applied_query == text && !overlay().results.empty() && !search().active_request;
        })) << palette::palette_status_text(overlay().status, "");
    }

    void key(SDL_Keycode code, SDL_Scancode scancode) { frames.tap(code, scancode); }
};

TEST_F(AppSearchTest, TypingRedShowsTheRedPictureFirstAndTheKeysMoveScopeAndClose) {
    start_with_indexed_pictures();
    search_for("red");
    EXPECT_EQ(overlay().results.front().asset_id, asset_named("red"));
    EXPECT_EQ(overlay().results.size(), 3u);
    EXPECT_EQ(overlay().selection.focus, 0u);
    EXPECT_TRUE(frames.window_rect("##search_overlay"));
    // The focused result's placement carries the stronger highlight on the canvas.
    EXPECT_EQ(canvas().interaction.search_focus_item_id, overlay().results.front().item_ids.front());
    EXPECT_EQ(search().recent_searches, std::vector<std::string>{"red"});

    key(SDLK_RIGHT, SDL_SCANCODE_RIGHT);
    EXPECT_EQ(overlay().selection.focus, 1u);
    key(SDLK_DOWN, SDL_SCANCODE_DOWN);  // one row only, no more to fetch: the last result
    EXPECT_EQ(overlay().selection.focus, 2u);
    key(SDLK_UP, SDL_SCANCODE_UP);
    EXPECT_EQ(overlay().selection.focus, 0u);

    key(SDLK_TAB, SDL_SCANCODE_TAB);
    EXPECT_TRUE(overlay().library_scope);
    EXPECT_EQ(overlay().query, "red");  // the field never saw the Tab
    ASSERT_TRUE(frames_until(frames, [&] { return !overlay().results.empty(); }));
    EXPECT_EQ(overlay().results.front().asset_id, asset_named("red"));

    key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(overlay().open);
    EXPECT_TRUE(canvas().interaction.search_result_item_ids.empty());
    EXPECT_TRUE(overlay().library_scope);  // the scope outlives the overlay
}

TEST_F(AppSearchTest, EnterPlacesAResultFromAnotherBoardAtThePointerAndCopiesOneAlreadyOnTheBoard) {
    start_with_indexed_pictures();
    frames.app->create_and_switch_board(false);
    ASSERT_TRUE(canvas().document.images.empty());
    const auto board = frames.app->active_board_id();

    search_for("red", true);  // the library: the red picture is not on this board
    ASSERT_TRUE(overlay().results.front().item_ids.empty());

    // The harness's window is 960 x 640 with the camera at rest: world = screen - (480, 320).
    frames.move_to(700, 500);
    key(SDLK_RETURN, SDL_SCANCODE_RETURN);
    ASSERT_TRUE(overlay().drag && overlay().drag->keyboard_placement);
    EXPECT_EQ(canvas().interaction.hover_preview_placeholders.size(), 1u);
    // Escape cancels the placement and keeps the overlay; Enter starts it again.
    key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(overlay().open);
    EXPECT_FALSE(overlay().drag);
    EXPECT_TRUE(canvas().interaction.hover_preview_placeholders.empty());
    key(SDLK_RETURN, SDL_SCANCODE_RETURN);
    frames.click(700, 500);
    EXPECT_EQ(frames.status(), "Added 1 search image");
    EXPECT_FALSE(overlay().open);
    EXPECT_EQ(pictures.test_library().rows("SELECT asset_id, x, y FROM board_items WHERE archived = 0 AND board_id = " +
                                  std::to_string(board)),
              std::to_string(asset_named("red")) + "|220.0|180.0\n");

    // Once loaded, the picture is on this board: the board's search offers it, and Enter copies it.
    ASSERT_TRUE(frames_until(frames, [&] { return canvas().document.images.size() == 1; }));
    search_for("red", false);
    ASSERT_FALSE(overlay().results.front().item_ids.empty());
    frames.move_to(200, 150);
    key(SDLK_RETURN, SDL_SCANCODE_RETURN);
    ASSERT_TRUE(canvas().interaction.search_drag_preview);
    frames.click(200, 150);
    EXPECT_EQ(frames.status(), "Added 1 search image");
    ASSERT_EQ(canvas().document.images.size(), 2u);
    EXPECT_EQ(pictures.test_library().scalar("SELECT COUNT(*) FROM board_items WHERE archived = 0 AND board_id = " +
                                    std::to_string(board)),
              2);
    const auto copy = canvas().record_for_item_id(canvas().selected_item_ids().at(0));
    ASSERT_TRUE(copy);
    EXPECT_EQ((canvas::geometry::Point{copy->item.x, copy->item.y}), (canvas::geometry::Point{-280, -170}));
}

// Each action's text outlasts the image loads that follow it: a copy, a cropped or restored image and a placed
// result all ask the worker for a tier, and only the user's own imports may answer with "Imported image". After
// each action a sharper tier of the image it touched is asked for, as zooming in would, and the status is read
// once that load has arrived and a few frames more have passed.
TEST_F(AppSearchTest, EachActionsStatusOutlastsTheTierLoadsThatFollowIt) {
    const auto photo_file = pictures.write_png("photo.png", 400, 300);
    start_with_indexed_pictures({photo_file});
    const auto item_of = [&](const std::string& name) {
        return pictures.test_library().scalar(
            "SELECT board_items.id FROM board_items JOIN assets ON assets.id = asset_id WHERE board_items.archived = 0 AND "
            "filename LIKE '%" + name + "%' ORDER BY board_items.id LIMIT 1");
    };
    const std::int64_t red = item_of("red");
    const std::int64_t blue = item_of("blue");
    const std::int64_t photo = item_of("photo");
    const auto select = [&](std::initializer_list<std::int64_t> ids) {
        canvas().clear_selection();
        for (const auto id : ids) canvas().add_to_selection(id);
    };
    const auto newest_item = [&] { return pictures.test_library().scalar("SELECT MAX(id) FROM board_items"); };
    const auto until_shown = [&](std::int64_t id) {
        EXPECT_TRUE(frames_until(frames, [&] { return canvas().find_image(id) != nullptr; })) << id;
        return id;
    };
    struct Case {
        const char* action;
        std::function<std::int64_t()> act;  // runs the action; returns the placement whose load follows
        std::string status;
    };
    const Case cases[] = {
        {"crop",
         [&] {
             // The middle of the photo, as the C-drag over it asks for it; the frame queues it and takes its result.
             const auto record = canvas().record_for_item_id(photo);
             if (!record) throw std::runtime_error("the photo is not on the canvas");
             canvas().interaction.pending_crop_request = canvas::CropRequest{record->asset, photo, 100, 75, 200, 150};
             EXPECT_TRUE(frames_until(frames, [&] { return frames.status() == "Cropped image"; })) << frames.status();
             return photo;
         },
         "Cropped image"},
        {"undo of the crop",
         [&] {
             frames.command_tap(SDLK_z, SDL_SCANCODE_Z);
             return photo;
         },
         "Undid crop"},
        {"delete",
         [&] {
             select({item_of("green")});
             frames.tap(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
             return blue;
         },
         "Deleted 1 image from board"},
        {"arrangement",
         [&] {
             select({red, blue});
             frames.command_tap(SDLK_h, SDL_SCANCODE_H);
             return red;
         },
         "Arranged 2 images in a row"},
        // The copy's load comes with a fresh load of every image of the board.
        {"duplicate",
         [&] {
             select({red});
             frames.command_tap(SDLK_d, SDL_SCANCODE_D);
             return until_shown(newest_item());
         },
         "Duplicated 1 item"},
        // Last: the result is placed on a board of its own, where it is new and has to be loaded.
        {"search placement",
         [&] {
             frames.app->create_and_switch_board(false);
             search_for("red", true);
             frames.move_to(700, 500);
             key(SDLK_RETURN, SDL_SCANCODE_RETURN);
             frames.click(700, 500);
             return until_shown(newest_item());
         },
         "Added 1 search image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        frames.move_to(900, 600);
        frames.app->set_status("before");
        const std::int64_t loaded = c.act();
        EXPECT_EQ(frames.status(), c.status);
        // The detail tier, unless the canvas asked for it itself already (then its load is the one that followed),
        // zoomed in on the image: one drawn no larger than its overview never rises.
        const auto* image = canvas().find_image(loaded);
        ASSERT_NE(image, nullptr);
        const float zoom = canvas().zoom;
        const auto pan = canvas().pan;
        canvas().zoom = 64.0f;  // the 8-pixel squares drawn at 512 points
        canvas().pan = {-image->record.item.x * canvas().zoom, -image->record.item.y * canvas().zoom};
        canvas().request_image_tier_load(loaded, 2);
        ASSERT_TRUE(frames_until(frames, [&] {
            const auto* shown = canvas().find_image(loaded);
            return shown && shown->tier == 2;
        })) << "the detail tier never arrived";
        for (int i = 0; i < 5; ++i) frames.frame();
        EXPECT_EQ(frames.status(), c.status);
        canvas().zoom = zoom;
        canvas().pan = pan;
    }
}

TEST(AppSearchWithoutLibrary, CtrlFOpensTheOverlaySayingTheSearchFailed) {
    AppFrames frames;
    frames.start(util::fail("no folder"));
    frames.command_tap(SDLK_f, SDL_SCANCODE_F);
    const auto& overlay = frames.app->search().overlay;
    EXPECT_TRUE(overlay.open);
    EXPECT_EQ(std::get<palette::SearchOverlayStatus::Error>(overlay.status.value).text, "Storage unavailable");
    EXPECT_TRUE(frames.window_rect("##search_overlay"));
}

}  // namespace

namespace {

// A model load that waits until the test lets it go, as a slow model would.
struct HeldLoad {
    std::mutex mutex;
    std::condition_variable released_changed;
    bool released = false;
    bool started = false;

    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        released_changed.notify_all();
    }
};

TEST(AppSearchSlowModel, FramesKeepComingWhileTheModelLoadsAndTheOverlaySaysSo) {
    if (support::dual_encoder_fixture_folder().empty()) GTEST_SKIP() << "the fixture model generator failed";
    auto held = std::make_shared<HeldLoad>();
    semantic_search::service::ServiceOptions options;
    options.model_loader = [held, load = support::fixture_model_loader()](
                               const semantic_search::model::ModelSpec& model_spec,
                               const semantic_search::model::ProgressSink& progress) {
        std::unique_lock lock(held->mutex);
        held->started = true;
        held->released_changed.wait(lock, [&] { return held->released; });
        lock.unlock();
        return load(model_spec, progress);
    };
    AppFrames frames;
    frames.search_service = search::service_backend_factory(std::move(options));
    // Released however the test ends, before the application joins the index worker.
    const std::unique_ptr<HeldLoad, void (*)(HeldLoad*)> release_at_end(held.get(), [](HeldLoad* h) { h->release(); });
    frames.start();
    // The index worker is now inside the load; the window goes on drawing frames and takes Ctrl+F.
    ASSERT_TRUE(frames_until(frames, [&] {
        std::lock_guard lock(held->mutex);
        return held->started;
    }));
    for (int i = 0; i < 20; ++i) frames.frame();
    frames.command_tap(SDLK_f, SDL_SCANCODE_F);
    const auto& overlay = frames.app->search().overlay;
    EXPECT_TRUE(overlay.open);
    EXPECT_EQ(palette::palette_status_text(overlay.status, ""), "Preparing semantic search…");
    frames.type("red");
    for (int i = 0; i < 20; ++i) frames.frame();
    EXPECT_EQ(overlay.query, "red");

    held->release();
    EXPECT_TRUE(frames_until(frames, [&] { return !overlay.status.is_message() && !frames.app->search().active_request; }))
        << palette::palette_status_text(overlay.status, "");
}

}  // namespace

namespace {

constexpr ImU32 kReadyDot = IM_COL32(0x7A, 0xC9, 0x7A, 255);
constexpr ImU32 kFailedDot = IM_COL32(0xCA, 0x3C, 0x25, 255);

// How many vertices of the last frame's drawing carry exactly this colour.
int vertices_coloured(ImU32 colour) {
    int count = 0;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; data && i < data->CmdListsCount; ++i) {
        for (const ImDrawVert& vertex : data->CmdLists[i]->VtxBuffer) count += vertex.col == colour ? 1 : 0;
    }
    return count;
}

// Why the search does not work reaches the status line, and the overlay's dot does not stay green; one image that
// cannot be embedded does not make the whole search an error.
TEST(AppSearchFailures, AModelThatCannotBeFetchedIsNamedOnTheStatusLine) {
    semantic_search::service::ServiceOptions options;
    options.model_loader = [](const semantic_search::model::ModelSpec&, const semantic_search::model::ProgressSink&)
        -> util::Result<semantic_search::service::ModelHandle> {
        return util::fail("failed to fetch tokenizer: could not connect to 127.0.0.1");
    };
    AppFrames frames;
    frames.search_service = search::service_backend_factory(std::move(options));
    frames.start();
    const std::string expected = "Semantic search: failed to fetch tokenizer: could not connect to 127.0.0.1";
    // The failure in the background leaves the status line to the user's own actions...
    ASSERT_TRUE(frames_until(frames, [&] { return frames.app->search().overlay.status.is_error(); }));
    EXPECT_EQ(frames.status(), "Library ready");
    // ...until the user turns to the search: the overlay says "Search error" and the status line why.
    frames.command_tap(SDLK_f, SDL_SCANCODE_F);
    ASSERT_TRUE(frames_until(frames, [&] { return frames.status() == expected; })) << frames.status();
    EXPECT_EQ(palette::palette_status_text(frames.app->search().overlay.status, ""), "Search error");
    frames.frame();
    EXPECT_EQ(vertices_coloured(kReadyDot), 0) << "a green dot beside the error";
    EXPECT_GT(vertices_coloured(kFailedDot), 0);
}

// A model whose files cannot be used loads nothing: the board's red picture is not offered under "red", and the
// status line gives the reason in our words, not the JSON library's.
TEST(AppSearchFailures, AnUnusableTokenizerShowsNoResultsAndItsReasonOnTheStatusLine) {
    if (support::dual_encoder_fixture_folder().empty()) GTEST_SKIP() << "the fixture model generator failed";
    support::TempDir packaged;
    const auto model = packaged / "models" / std::string(semantic_search::model::kModelSpec.model_id);
    std::filesystem::create_directories(model);
    const auto fixture = support::dual_encoder_fixture_folder() / "models" /
                         std::string(semantic_search::model::kModelSpec.model_id);
    std::filesystem::copy(fixture, model, std::filesystem::copy_options::recursive);
    {
        std::ifstream in(model / "tokenizer.json");
        auto tokenizer = nlohmann::json::parse(in);
        tokenizer["added_tokens"][0]["content"] = 5;
        std::ofstream(model / "tokenizer.json", std::ios::trunc) << tokenizer.dump();
    }
    support::SearchLibrary pictures;
    pictures.import_solid("red.png", {255, 0, 0});
    semantic_search::service::ServiceOptions options;
    options.model_loader = semantic_search::service::model_loader_from({{packaged.path()}, std::nullopt, "no hub"});
    AppFrames frames;
    frames.search_service = search::service_backend_factory(std::move(options));
    frames.start(pictures.test_library().root());

    frames.command_tap(SDLK_f, SDL_SCANCODE_F);
    frames.type("red");
    const std::string expected =
        "Semantic search: failed to load tokenizer: unexpected tokenizer layout: type must be string, but is number";
    ASSERT_TRUE(frames_until(frames, [&] { return frames.status() == expected; })) << frames.status();
    const auto& overlay = frames.app->search().overlay;
    // The failed answer is final for this query: it is not sent again frame after frame.
    for (int i = 0; i < 20; ++i) {
        frames.frame();
        EXPECT_EQ(palette::palette_status_text(overlay.status, ""), "Search error");
        EXPECT_FALSE(frames.app->search().active_request);
        EXPECT_EQ(vertices_coloured(kReadyDot), 0);
    }
    EXPECT_TRUE(overlay.results.empty());
}

TEST(AppSearchFailures, OneDamagedOriginalLeavesTheSearchReady) {
    if (support::dual_encoder_fixture_folder().empty()) GTEST_SKIP() << "the fixture model generator failed";
    support::SearchLibrary pictures;
    pictures.import_solid("red.png", {255, 0, 0});
    const auto damaged = pictures.import_solid("green.png", {0, 255, 0});
    {
        std::ofstream file(damaged.original_path, std::ios::binary | std::ios::trunc);
        file << "not a picture";
    }
    semantic_search::service::ServiceOptions options;
    options.model_loader = support::fixture_model_loader();
    AppFrames frames;
    frames.search_service = search::service_backend_factory(std::move(options));
    frames.start(pictures.test_library().root());
    // The start-up backfill embeds the red picture and fails on the damaged one.
    ASSERT_TRUE(frames_until(frames, [&] {
        return pictures.test_library().scalar("SELECT COUNT(*) FROM asset_embeddings WHERE status = 'failed'") == 1 &&
               pictures.test_library().scalar("SELECT COUNT(*) FROM asset_embeddings WHERE status = 'ready'") == 1;
    }));
    for (int i = 0; i < 5; ++i) frames.frame();
    frames.command_tap(SDLK_f, SDL_SCANCODE_F);
    EXPECT_EQ(palette::palette_status_text(frames.app->search().overlay.status, "<ready>"), "<ready>");
    EXPECT_EQ(frames.status().find("Semantic search"), std::string::npos) << frames.status();
    frames.frame();
    EXPECT_GT(vertices_coloured(kReadyDot), 0) << "a ready search keeps its green dot";
}

}  // namespace
