// Application creation on a real library in a temporary folder: the stored session applied by its rules, the
// defaults without one, "Storage unavailable" for a root that cannot be opened or resolved, the session saved on
// exit (and on a full disk, reported and saved once there is room), and the screenshot steps closing the window
// with the capture's error.
#include "app/app.hpp"

#include <gtest/gtest.h>

#include "gui_support/headless.hpp"
#include "support/files.hpp"
#include "support/small_filesystem.hpp"
#include "support/temp_dir.hpp"
#include "support/test_library.hpp"

namespace {

// Runs the application's creation, exit and frame steps without a window, and checks what the user
// would see and what ends up on disk. Most tests first write a session into a library, then build
// the application over the same folder, because the session is read during creation and later
// changes to the file would go unnoticed. The helper's members depend on their order: the ImGui
// context must exist before the creation context that takes its pointer, and the application
// state, declared last, is destroyed before both.
struct Created {
    gui_support::HeadlessContext imgui;
    portlatch::CreationContext context{imgui.get(), 4096, 1.0f, false, portlatch::RepaintRequester(),
                                       std::make_shared<portlatch::clipboard::FakeClipboard>()};
    std::unique_ptr<app::MoodQuiltApp> state;

    // The root is a Result so that a test can hand in a failure as well as a path. A root that
    // fails does not make creation fail: the application still comes up, without a library. The
    // throw is therefore reached only when creation itself returns an error, and it ends the test
    // before a null state can be used.
    explicit Created(util::Result<std::filesystem::path> root, std::optional<std::filesystem::path> screenshot = {}) {
        app::AppConfig config;
        config.library_root = std::move(root);
        config.screenshot_path = std::move(screenshot);
        auto made = app::MoodQuiltApp::create(context, config);
        if (!made) throw std::runtime_error(made.error());
        state = std::move(*made);
    }
};

TEST(AppCreation, StoredSessionIsAppliedByItsRules) {
    support::TestLibrary library;
    const auto board = library.add_board("Second");
    data::session::UserSession stored;
    stored.active_board_id = board;
    stored.workspace_settings.semantic_search_enabled = false;
    // A negative gap shows that loading neither clamps nor rejects the value.
    stored.workspace_settings.import_gap = -5;
    stored.sidebar_open = true;
    stored.sidebar_tab = "boards";
    stored.recent_searches = {"red chairs"};
    ASSERT_TRUE(library->save_user_session(stored));

    Created created(library.root());
    const auto& state = *created.state;
    EXPECT_EQ(state.status(), "Library ready");
    ASSERT_TRUE(state.library());
    EXPECT_EQ(state.active_board_id(), board);
    EXPECT_TRUE(state.settings().semantic_search_enabled) << "switched on whatever was stored";
    EXPECT_EQ(state.settings().import_gap, -5) << "kept in the settings as stored";
    EXPECT_TRUE(state.sidebar_open());
    EXPECT_EQ(state.sidebar_tab(), sidebar::SidebarTab::Boards);
    // The 4096 given to the creation context above comes back here.
    EXPECT_EQ(state.max_texture_side(), 4096u);
}

// The texts differ from "boards" by case, by a trailing space and altogether, and each falls back
// to Settings. Every pass has its own library, so no session carries over to the next text.
TEST(AppCreation, OnlyTheExactTabTextOpensTheBoardsTab) {
    for (const std::string tab : {"Boards", "boards ", "unknown"}) {
        SCOPED_TRACE(tab);
        support::TestLibrary library;
        data::session::UserSession stored;
        stored.sidebar_tab = tab;
        ASSERT_TRUE(library->save_user_session(stored));
        Created created(library.root());
        EXPECT_EQ(created.state->sidebar_tab(), sidebar::SidebarTab::Settings);
    }
}

TEST(AppCreation, NoStoredSessionKeepsTheDefaults) {
    support::TestLibrary library;
    Created created(library.root());
    const auto& state = *created.state;
    EXPECT_EQ(state.status(), "Library ready");
    // A new library already holds one board, with id 1.
    EXPECT_EQ(state.active_board_id(), 1);
    EXPECT_FALSE(state.sidebar_open());
    EXPECT_EQ(state.sidebar_tab(), sidebar::SidebarTab::Settings);
    EXPECT_EQ(state.settings(), data::session::WorkspaceSettings{});
}

TEST(AppCreation, StorageUnavailableCarriesTheMessage) {
    support::TempDir dir;
    support::write_file(dir / "a-file", "not a folder");
    Created unopenable(dir / "a-file");
    // rfind with position 0 tests for a prefix: it gives 0 only when the status starts with this
    // text. The rest of the message is left open.
    EXPECT_EQ(unopenable.state->status().rfind("Storage unavailable: failed to", 0), 0u) << unopenable.state->status();
    EXPECT_FALSE(unopenable.state->library());

    Created unresolved(util::fail("Executable path has no parent: /"));
    EXPECT_EQ(unresolved.state->status(), "Storage unavailable: Executable path has no parent: /");
    EXPECT_FALSE(unresolved.state->library());
}

TEST(AppCreation, ASecondProgramOnTheLibraryTouchesNothing) {
    support::TempDir dir;
    const auto root = dir / "library";
    {
        Created first(root);
        ASSERT_TRUE(first.state->library());
        // Taken once the first program has finished opening, so its own start-up writes do not
        // count as a change.
        const auto before = std::filesystem::last_write_time(root / "library.db");
        // SQLite's side files come and go with the first program's own connections (its workers open and close
        // theirs), so only the other entries are counted.
        const auto lasting_entries = [&] {
            std::size_t count = 0;
            for (const auto& entry : std::filesystem::directory_iterator(root)) {
                const auto name = entry.path().filename().string();
                if (!name.ends_with("-wal") && !name.ends_with("-shm") && !name.ends_with("-journal")) ++count;
            }
            return count;
        };
        const std::size_t entries_before = lasting_entries();

        // Both programs live in this one process, so the lock has to refuse a second holder even
        // there.
        Created second(root);
        EXPECT_EQ(second.state->status(), "Storage unavailable: the library is open in another MoodQuilt window");
        EXPECT_FALSE(second.state->library());
        second.state->on_exit();  // its session save has nowhere to go
        EXPECT_EQ(std::filesystem::last_write_time(root / "library.db"), before);
        EXPECT_EQ(lasting_entries(), entries_before);
    }
    Created after_the_first(root);
    EXPECT_EQ(after_the_first.state->status(), "Library ready") << "the lock ends with the program that held it";
}

TEST(AppCreation, ExitSavesTheFullSession) {
    support::TestLibrary library;
    data::session::UserSession stored;
    stored.camera_zoom = 2.5f;
    stored.recent_searches = {"kites", "boats"};
    // Stored as false and expected back as true: the value is switched on at creation, so finding
    // it true proves that exit wrote the live settings over the stored row.
    stored.workspace_settings.semantic_search_enabled = false;
    ASSERT_TRUE(library->save_user_session(stored));
    {
        Created created(library.root());
        created.state->on_exit();
    }
    // Read through the fixture's own handle, which stays open beside the application's and is not
    // refused as a second program.
    auto saved = library->load_user_session();
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->camera_zoom, 2.5f);
    EXPECT_EQ(saved->recent_searches, stored.recent_searches);
    EXPECT_TRUE(saved->workspace_settings.semantic_search_enabled);
}

TEST(AppCreation, AFullDiskOpensTheLibraryAndTheSessionIsSavedOnceThereIsRoom) {
    support::SmallFilesystem disk(2 << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    const auto root = disk / "library";
    {
        // The inner scope closes this library before the disk is filled, so the board and the
        // session are stored while there is still room.
        auto library = storage::db::Library::initialize(root);
        ASSERT_TRUE(library) << library.error();
        ASSERT_TRUE(library->create_board("Sketches"));
        data::session::UserSession stored;
        stored.sidebar_open = true;
        ASSERT_TRUE(library->save_user_session(stored));
    }
    ASSERT_TRUE(disk.fill());

    Created created(root);
    auto& state = *created.state;
    EXPECT_EQ(state.status(), "Library ready");
    ASSERT_TRUE(state.library());
    EXPECT_TRUE(state.sidebar_open()) << "the stored session was read";
    const auto boards = state.library()->list_board_summaries();
    ASSERT_TRUE(boards) << boards.error();
    // The board every new library starts with, plus "Sketches".
    EXPECT_EQ(boards->size(), 2u);

    // A session save that fails is reported, and the next commit tries it again.
    state.canvas_state().pan = {40.0f, 0.0f};
    state.persist_canvas_changes();
    EXPECT_NE(state.status().find("the disk is full"), std::string::npos) << state.status();
    // Nothing on the canvas changes between the two calls, so the second one saves only if the
    // failed save left the session marked as still to be written.
    disk.free();
    state.persist_canvas_changes();
    auto saved = state.library()->load_user_session();
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->camera_pan_x, 40.0f);
}

TEST(AppFrame, AFailedCaptureClosesTheWindowWithItsError) {
    support::TempDir dir;
    support::write_file(dir / "file", "x");
    // "file" is a regular file, so the folder meant to hold shot.png cannot be created. The failed
    // root keeps storage out of the test.
    Created created(util::fail("unresolved"), dir / "file" / "shot.png");
    std::optional<std::string> error;
    // At most four frames run. The third (i == 2) delivers the capture, and the loop stops at the
    // first frame that sets an exit error; if none does, the assertion after it fails instead of
    // the test hanging.
    for (int i = 0; i < 4 && !error; ++i) {
        portlatch::FrameInput input;
        if (i == 2) {
            // One pixel, 1 x 1, as four RGBA bytes.
            input.events.emplace_back(portlatch::event::Screenshot{
                1, 1, std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3, 255})});
        }
        portlatch::PlatformOutput output;
        // Made anew for each frame, so an exit error found below was set by that very frame.
        portlatch::ViewportCommands viewport;
        portlatch::RepaintRequester repaint;
        portlatch::Frame frame{input, output, viewport, created.imgui.get(), repaint};
        ImGui::NewFrame();
        created.state->ui(frame);
        ImGui::Render();
        error = viewport.exit_error();
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "failed to create " + (dir / "file").string() + ": Not a directory");
    EXPECT_EQ(created.state->status(), *error);
    const auto clear = created.state->clear_color();
    EXPECT_FLOAT_EQ(clear[0], 10.0f / 255.0f);
    EXPECT_FLOAT_EQ(clear[3], 1.0f);
}

}  // namespace
