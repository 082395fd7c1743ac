// The model load through the loopback hub: download order, progress messages, redirects, a missing file, a
// truncated transfer that must leave nothing a later start accepts, and a second start served from the cache.
#include "semantic_search/model/model.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>

#include "support/dual_encoder_fixture.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace semantic_search::model {
namespace {

const std::string kRepo(kModelSpec.hub_repo);
// Built from kRepo, so it must stay below it: globals of one file are initialized in the order
// they are written.
const std::string kResolve = "/" + kRepo + "/resolve/main/";

// The generated model files are made once and shared by the whole suite, while each test gets its
// own work folder. Every test therefore starts with an empty cache, and damage done to cached or
// packaged copies stays out of the shared files.
class ModelHubTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fixture_ = new support::TempDir();
        ASSERT_TRUE(support::make_dual_encoder_fixture(fixture_->path())) << "the fixture generator failed";
    }
    static void TearDownTestSuite() {
        delete fixture_;
        fixture_ = nullptr;
    }

    // Sources with no packaged folder that serves, and the hub at `endpoint` with this test's cache.
    ModelSources sources_for(const std::string& endpoint) const {
        ModelSources sources;
        // No test creates this folder, so the search for packaged files finds nothing and the load
        // goes on to the hub.
        sources.candidate_folders = {work_.path() / "no-packaged-files"};
        sources.hub = HubConfig{.endpoint = endpoint, .cache_folder = work_ / "cache"};
        return sources;
    }

    // Mirrors the cache layout: repository, then the revision "main", then the file's path in the
    // repository, including a subfolder such as onnx/.
    std::filesystem::path cached(std::string_view file) const { return work_ / "cache" / kRepo / "main" / file; }

    // Only the three accepted files may be in the cache: no temporary leftovers.
    std::vector<std::string> cache_files() const {
        std::vector<std::string> files;
        // The directory iterator throws on a folder that does not exist, and a load that failed
        // early may not have created the cache.
        if (!std::filesystem::exists(work_ / "cache")) return files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(work_ / "cache")) {
            if (entry.is_regular_file()) files.push_back(entry.path().filename().string());
        }
        // Directory iteration has no fixed order; sorting lets the tests compare against a literal
        // list. Only file names are kept, without their folders.
        std::sort(files.begin(), files.end());
        return files;
    }

    static support::TempDir* fixture_;
    support::TempDir work_;
};

support::TempDir* ModelHubTest::fixture_ = nullptr;

TEST_F(ModelHubTest, DownloadsTheThreeFilesInOrderThenLoadsFromTheCacheWithoutTheServer) {
    // With the redirect switch each ONNX file costs two requests, first the resolve path and then
    // the blob path it points to. The tokenizer is served directly, which makes five requests in
    // all.
    support::FixtureHub hub(fixture_->path(), kRepo, work_.path(), {"--redirect-onnx"});
    ASSERT_TRUE(hub.started());
    std::vector<std::string> progress;
    auto model = OrtDualEncoderModel::load_with_progress(
        kModelSpec, [&](const std::string& message) { progress.push_back(message); }, sources_for(hub.endpoint()));
    ASSERT_TRUE(model) << model.error();
    EXPECT_EQ(progress, (std::vector<std::string>{"Downloading model assets…", "Initializing model…"}));
    EXPECT_EQ(hub.requests(), (std::vector<std::string>{kResolve + "tokenizer.json",
                                                        kResolve + "onnx/text_model_int8.onnx",
                                                        "/blobs/onnx/text_model_int8.onnx",
                                                        kResolve + "onnx/vision_model_int8.onnx",
                                                        "/blobs/onnx/vision_model_int8.onnx"}));
    EXPECT_TRUE((*model)->embed_text("red"));

    // With the server gone, the second load can only succeed if all three files come from the
    // cache, although it is still given the same endpoint.
    hub.stop();
    progress.clear();
    auto again = OrtDualEncoderModel::load_with_progress(
        kModelSpec, [&](const std::string& message) { progress.push_back(message); }, sources_for(hub.endpoint()));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(cache_files(), (std::vector<std::string>{"text_model_int8.onnx", "tokenizer.json",
                                                       "vision_model_int8.onnx"}));
}

TEST_F(ModelHubTest, AMissingFileEndsTheLoadWithItsMessage) {
    // The vision model is the last of the three to be fetched, so the tokenizer and the text model
    // have already arrived when the 404 ends the load.
    support::FixtureHub hub(fixture_->path(), kRepo, work_.path(), {"--missing", "onnx/vision_model_int8.onnx"});
    ASSERT_TRUE(hub.started());
    auto model = OrtDualEncoderModel::load_with_progress(kModelSpec, {}, sources_for(hub.endpoint()));
    ASSERT_FALSE(model);
    EXPECT_TRUE(model.error().starts_with("failed to fetch vision model: ")) << model.error();
    EXPECT_NE(model.error().find("404"), std::string::npos) << model.error();
}

TEST_F(ModelHubTest, ATruncatedTransferLeavesNoFileALaterStartWouldAccept) {
    {
        // The enclosing block ends this hub's life before the second one starts with the same work
        // folder. The cache folder outlives both, which is what lets the second load show what the
        // first left behind.
        support::FixtureHub hub(fixture_->path(), kRepo, work_.path(), {"--truncate", "onnx/text_model_int8.onnx"});
        ASSERT_TRUE(hub.started());
        auto model = OrtDualEncoderModel::load_with_progress(kModelSpec, {}, sources_for(hub.endpoint()));
        ASSERT_FALSE(model);
        EXPECT_TRUE(model.error().starts_with("failed to fetch text model: ")) << model.error();
        EXPECT_FALSE(std::filesystem::exists(cached("onnx/text_model_int8.onnx")));
        // The tokenizer was complete before the text model broke off, so it stays; a partial or
        // temporary file would show up here as an extra name.
        EXPECT_EQ(cache_files(), std::vector<std::string>{"tokenizer.json"});
    }
    support::FixtureHub hub(fixture_->path(), kRepo, work_.path());
    ASSERT_TRUE(hub.started());
    auto model = OrtDualEncoderModel::load_with_progress(kModelSpec, {}, sources_for(hub.endpoint()));
    ASSERT_TRUE(model) << model.error();
    // The tokenizer came from the cache; only the two models were asked for again.
    EXPECT_EQ(hub.requests().front(), kResolve + "onnx/text_model_int8.onnx");
}

TEST_F(ModelHubTest, PackagedFilesNeedNoHub) {
    const auto packaged = work_ / "app" / "models" / std::string(kModelSpec.model_id);
    ASSERT_TRUE(support::make_dual_encoder_fixture(packaged));
    ModelSources sources;
    // The candidate is the parent folder: the load looks below it for models/ and the model id,
    // where the files were just generated.
    sources.candidate_folders = {work_ / "app"};
    sources.hub_error = "no hub in this test";
    std::vector<std::string> progress;
    auto model = OrtDualEncoderModel::load_with_progress(
        kModelSpec, [&](const std::string& message) { progress.push_back(message); }, sources);
    ASSERT_TRUE(model) << model.error();
    EXPECT_EQ(progress, (std::vector<std::string>{"Loading packaged model assets…", "Initializing model…"}));

    // With no packaged files and no hub configured, the load has nowhere left to go and reports
    // hub_error behind its own prefix.
    sources.candidate_folders = {work_ / "elsewhere"};
    auto without = OrtDualEncoderModel::load_with_progress(kModelSpec, {}, sources);
    ASSERT_FALSE(without);
    EXPECT_EQ(without.error(), "failed to initialize Hugging Face API: no hub in this test");
}

// Lets a reader stuck in the open of a FIFO go, should the code under test ever wait there: once the wait has run
// out, the FIFO's writing end is opened and closed, and the reader sees an empty file. A regression then fails the
// test instead of hanging it.
class StuckFifoRelease {
public:
    // The thread starts in the constructor. Destroying the object requests a stop and joins, so a
    // test that ends early does not sit out the 20 seconds.
    explicit StuckFifoRelease(std::filesystem::path fifo)
        : thread_([this, fifo = std::move(fifo)](std::stop_token stop) {
              // Nothing else uses this mutex or condition; they exist only to make a sleep that a
              // stop request can interrupt. The predicate is always false, so only the timeout or
              // the stop ends the wait.
              std::mutex mutex;
              std::condition_variable_any stopped;
              std::unique_lock lock(mutex);
              (void)stopped.wait_for(lock, stop, std::chrono::seconds(20), [] { return false; });
              // Tells the two ends of the wait apart: a stop means the load returned in time, and
              // used_ stays false.
              if (stop.stop_requested()) return;
              used_ = true;
              // Without O_NONBLOCK this open would itself block until a reader came. With it, the
              // open fails at once if nobody is reading, hence the check before the close.
              const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
              if (writer >= 0) ::close(writer);
          }) {}
    bool used() const { return used_; }

private:
    // Written by the thread and read by the test, so it is atomic. It must be declared before
    // thread_: members are destroyed in reverse order, so the thread is joined while the flag
    // still exists.
    std::atomic<bool> used_{false};
    std::jthread thread_;
};

// Packaged files that are there but cannot be the model fail the load with their reason, unread and without
// waiting: the load neither skips them for the hub (whose model would then answer searches unasked) nor hangs.
TEST_F(ModelHubTest, PackagedFilesThatCannotBeUsedFailTheLoadWithoutAskingTheHub) {
    support::FixtureHub hub(fixture_->path(), kRepo, work_.path());
    ASSERT_TRUE(hub.started());
    const auto packaged = work_ / "app" / "models" / std::string(kModelSpec.model_id);
    const auto make_fifo = [](const std::filesystem::path& path) {
        // mkfifo fails on a path that already exists, so the generated file has to go first.
        std::filesystem::remove(path);
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    };
    // Growing a file with resize_file writes no data, so on file systems with holes even the 20
    // GiB case takes hardly any disk space. The sizes lie well above the caps: 1 GiB against 64
    // MiB for the tokenizer, 20 GiB against 1 GiB for a model.
    const auto sparse = [](std::uint64_t bytes) {
        return [bytes](const std::filesystem::path& path) { std::filesystem::resize_file(path, bytes); };
    };
    const struct {
        std::string file;
        std::function<void(const std::filesystem::path&)> damage;
        std::string message;  // "{}" stands for the damaged file's path
    } cases[] = {
        {"tokenizer.json", sparse(1ull << 30), "failed to load tokenizer: file is larger than 67108864 bytes"},
        {"tokenizer.json", make_fifo, "failed to load tokenizer: {}: not a regular file"},
        {"onnx/text_model_int8.onnx", make_fifo, "failed to load text model: {}: not a regular file"},
        {"onnx/vision_model_int8.onnx",
         [](const std::filesystem::path& path) {
             std::filesystem::remove(path);
             // /dev/zero never reaches an end, so a load that read it through the link would not
             // finish. The expected message shows that the link's target is judged, not the link.
             std::filesystem::create_symlink("/dev/zero", path);
         },
         "failed to load vision model: {}: not a regular file"},
        {"onnx/vision_model_int8.onnx", sparse(20ull << 30),
         "failed to load vision model: file is larger than 1073741824 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Each case starts from a complete, intact set, so the one damaged file is the only
        // possible reason for the failure.
        std::filesystem::remove_all(work_ / "app");
        ASSERT_TRUE(support::make_dual_encoder_fixture(packaged));
        const auto damaged = packaged / c.file;
        c.damage(damaged);
        // The hub is running and could serve a whole model. A load that wrongly fell back to it
        // would succeed, and the assertions below would catch it.
        auto sources = sources_for(hub.endpoint());
        sources.candidate_folders = {work_ / "app"};

        // Only a FIFO can make an open wait, so the other cases start no thread. Declared inside
        // the loop, the release is stopped and joined before the next case rebuilds the folder.
        std::optional<StuckFifoRelease> release;
        if (std::filesystem::is_fifo(damaged)) release.emplace(damaged);
        const auto model = OrtDualEncoderModel::load_with_progress(kModelSpec, {}, sources);
        if (release) {
            EXPECT_FALSE(release->used()) << "the load waited for a writer";
        }
        ASSERT_FALSE(model);
        std::string message = c.message;
        // Replaces the two characters of the placeholder with the real path, which is known only
        // at run time; messages about size contain none and stay unchanged.
        if (const auto at = message.find("{}"); at != std::string::npos) message.replace(at, 2, damaged.string());
        EXPECT_EQ(model.error(), message);
        EXPECT_TRUE(hub.requests().empty());
        EXPECT_TRUE(cache_files().empty());
    }
}

TEST_F(ModelHubTest, AnUnreachableHubFailsTheTokenizerFetch) {
    // Port 9 (discard) on loopback has no listener here, so the connection is refused at once.
    auto model = OrtDualEncoderModel::load_with_progress(kModelSpec, {}, sources_for("http://127.0.0.1:9"));
    ASSERT_FALSE(model);
    EXPECT_TRUE(model.error().starts_with("failed to fetch tokenizer: ")) << model.error();
}

// A cached file that fails to load would be taken from the cache at every start: it leaves the cache, and the next
// load fetches it again. Packaged files are never touched.
TEST_F(ModelHubTest, ACachedFileThatFailsToLoadIsFetchedAgainByTheNextLoad) {
    support::FixtureHub hub(fixture_->path(), kRepo, work_.path());
    ASSERT_TRUE(hub.started());
    // Fills the cache with three good files, which the cases then damage one at a time.
    ASSERT_TRUE(OrtDualEncoderModel::load_with_progress(kModelSpec, {}, sources_for(hub.endpoint())));
    const struct {
        std::string file;
        std::string message_start;
        std::function<void(const std::filesystem::path&)> damage;
    } cases[] = {
        {"onnx/text_model_int8.onnx", "failed to load text model: ",
         [](const std::filesystem::path& path) { support::write_file(path, "not a model, but not empty either"); }},
        {"onnx/vision_model_int8.onnx", "failed to load vision model: ",
         [](const std::filesystem::path& path) { std::filesystem::resize_file(path, 100); }},
        {"tokenizer.json", "failed to load tokenizer: invalid JSON",
         [](const std::filesystem::path& path) { support::write_file(path, "{\"model\": "); }},
        // Over the reading cap: refused by its size, and nothing of it stays in the cache.
        {"tokenizer.json", "failed to load tokenizer: file is larger than 67108864 bytes",
         [](const std::filesystem::path& path) { std::filesystem::resize_file(path, Tokenizer::kMaxFileBytes + 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message_start);
        // Relies on the cache being whole again: the second load of the previous case has put back
        // the file that case damaged.
        c.damage(cached(c.file));
        auto damaged = OrtDualEncoderModel::load_with_progress(kModelSpec, {}, sources_for(hub.endpoint()));
        ASSERT_FALSE(damaged);
        EXPECT_TRUE(damaged.error().starts_with(c.message_start)) << damaged.error();
        EXPECT_FALSE(std::filesystem::exists(cached(c.file)));

        // The hub's list keeps growing over all cases, so its length is noted after the failed
        // load. What follows that position belongs to the next load alone, and must be exactly the
        // one file that left the cache.
        const auto asked = hub.requests().size();
        auto again = OrtDualEncoderModel::load_with_progress(kModelSpec, {}, sources_for(hub.endpoint()));
        ASSERT_TRUE(again) << again.error();
        const auto requests = hub.requests();
        EXPECT_EQ(std::vector<std::string>(requests.begin() + static_cast<std::ptrdiff_t>(asked), requests.end()),
                  std::vector<std::string>{kResolve + c.file});
        EXPECT_TRUE((*again)->embed_text("red"));
    }
}

// Each download is capped, by its declared length and while it streams; over the cap nothing is left in the cache.
TEST_F(ModelHubTest, AFileOverItsCapIsRefusedAndLeavesNothing) {
    // Each cap is tried twice, once with the length declared and once with --no-length, where the
    // excess only shows while the data streams. Both ways must give the same message. The ONNX
    // cases keep the normal tokenizer cap, because the tokenizer is fetched first and has to get
    // through.
    const struct {
        std::vector<std::string> switches;
        std::uint64_t max_tokenizer_bytes;
        std::uint64_t max_onnx_bytes;
        std::string message;
    } cases[] = {
        {{}, 1000, kMaxOnnxFileBytes, "failed to fetch tokenizer: larger than 1000 bytes"},
        {{"--no-length", "tokenizer.json"}, 1000, kMaxOnnxFileBytes, "failed to fetch tokenizer: larger than 1000 bytes"},
        {{}, Tokenizer::kMaxFileBytes, 2000, "failed to fetch text model: larger than 2000 bytes"},
        {{"--no-length", "onnx/text_model_int8.onnx"}, Tokenizer::kMaxFileBytes, 2000,
         "failed to fetch text model: larger than 2000 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // A file accepted in an earlier case would otherwise come from the cache and never meet
        // the cap under test.
        std::filesystem::remove_all(work_ / "cache");
        support::FixtureHub hub(fixture_->path(), kRepo, work_.path(), c.switches);
        ASSERT_TRUE(hub.started());
        auto sources = sources_for(hub.endpoint());
        sources.max_tokenizer_bytes = c.max_tokenizer_bytes;
        sources.max_onnx_bytes = c.max_onnx_bytes;
        auto model = OrtDualEncoderModel::load_with_progress(kModelSpec, {}, sources);
        ASSERT_FALSE(model);
        EXPECT_EQ(model.error(), c.message);
        const auto left = cache_files();
        // Depends on which cap was hit: nothing is left when the tokenizer was refused, and only
        // the complete tokenizer when the text model was.
        EXPECT_TRUE(left.empty() || left == std::vector<std::string>{"tokenizer.json"}) << left.size();
    }
}

TEST(HubConfigTest, EnvironmentNamesTheEndpointAndTheCache) {
    // Clears all three variables before setting the given ones, so neither the caller's
    // environment nor an earlier call can leak into a result. HOME is not among them and is
    // handled separately below.
    const auto with = [](std::vector<std::pair<const char*, const char*>> variables) {
        for (const char* name : {"MOODQUILT_MODEL_HUB_ENDPOINT", "MOODQUILT_MODEL_CACHE", "XDG_CACHE_HOME"}) {
            unsetenv(name);
        }
        for (const auto& [name, value] : variables) setenv(name, value, 1);
        return hub_config_from_environment();
    };
    const char* home = std::getenv("HOME");
    // Copied into a string, because the pointer from getenv may no longer be valid once setenv
    // changes HOME.
    const std::string saved_home = home ? home : "";
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(with({})->cache_folder, "/home/someone/.cache/moodquilt/models");
    EXPECT_EQ(with({})->endpoint, "https://huggingface.co");
    // XDG_CACHE_HOME replaces only the $HOME/.cache part, and moodquilt/models is still appended.
    EXPECT_EQ(with({{"XDG_CACHE_HOME", "/xdg"}})->cache_folder, "/xdg/moodquilt/models");
    const auto both = with({{"MOODQUILT_MODEL_CACHE", "/c"}, {"MOODQUILT_MODEL_HUB_ENDPOINT", "http://h:1/"}});
    // The program's own cache variable is taken as the whole path, with nothing appended. The
    // endpoint loses its trailing slash, so paths that begin with a slash can be joined to it.
    EXPECT_EQ(both->cache_folder, "/c");
    EXPECT_EQ(both->endpoint, "http://h:1");
    unsetenv("MOODQUILT_MODEL_CACHE");
    unsetenv("MOODQUILT_MODEL_HUB_ENDPOINT");
    // The environment belongs to the whole process, so HOME is put back for tests that run later.
    // An unset HOME was saved as an empty string and is unset again.
    if (saved_home.empty()) {
        unsetenv("HOME");
    } else {
        setenv("HOME", saved_home.c_str(), 1);
    }
}

}  // namespace
}  // namespace semantic_search::model
