// The model load through the loopback hub: download order, progress messages, redirects, a missing file, a
// truncated transfer that must leave nothing a later start accepts, and a second start served from the cache.
#include "semantic_search/model/model.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/dual_encoder_fixture.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace semantic_search::model {
namespace {

const std::string kRepo(kModelSpec.hub_repo);
const std::string kResolve = "/" + kRepo + "/resolve/main/";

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
        sources.candidate_folders = {work_.path() / "no-packaged-files"};
        sources.hub = HubConfig{.endpoint = endpoint, .cache_folder = work_ / "cache"};
        return sources;
    }

    std::filesystem::path cached(std::string_view file) const { return work_ / "cache" / kRepo / "main" / file; }

    // Only the three accepted files may be in the cache: no temporary leftovers.
    std::vector<std::string> cache_files() const {
        std::vector<std::string> files;
        if (!std::filesystem::exists(work_ / "cache")) return files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(work_ / "cache")) {
            if (entry.is_regular_file()) files.push_back(entry.path().filename().string());
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    static support::TempDir* fixture_;
    support::TempDir work_;
};

support::TempDir* ModelHubTest::fixture_ = nullptr;

TEST_F(ModelHubTest, DownloadsTheThreeFilesInOrderThenLoadsFromTheCacheWithoutTheServer) {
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

    hub.stop();
    progress.clear();
    auto again = OrtDualEncoderModel::load_with_progress(
        kModelSpec, [&](const std::string& message) { progress.push_back(message); }, sources_for(hub.endpoint()));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(cache_files(), (std::vector<std::string>{"text_model_int8.onnx", "tokenizer.json",
                                                       "vision_model_int8.onnx"}));
}

TEST_F(ModelHubTest, AMissingFileEndsTheLoadWithItsMessage) {
    support::FixtureHub hub(fixture_->path(), kRepo, work_.path(), {"--missing", "onnx/vision_model_int8.onnx"});
    ASSERT_TRUE(hub.started());
    auto model = OrtDualEncoderModel::load_with_progress(kModelSpec, {}, sources_for(hub.endpoint()));
    ASSERT_FALSE(model);
    EXPECT_TRUE(model.error().starts_with("failed to fetch vision model: ")) << model.error();
    EXPECT_NE(model.error().find("404"), std::string::npos) << model.error();
}

TEST_F(ModelHubTest, ATruncatedTransferLeavesNoFileALaterStartWouldAccept) {
    {
        support::FixtureHub hub(fixture_->path(), kRepo, work_.path(), {"--truncate", "onnx/text_model_int8.onnx"});
        ASSERT_TRUE(hub.started());
        auto model = OrtDualEncoderModel::load_with_progress(kModelSpec, {}, sources_for(hub.endpoint()));
        ASSERT_FALSE(model);
        EXPECT_TRUE(model.error().starts_with("failed to fetch text model: ")) << model.error();
        EXPECT_FALSE(std::filesystem::exists(cached("onnx/text_model_int8.onnx")));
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
    sources.candidate_folders = {work_ / "app"};
    sources.hub_error = "no hub in this test";
    std::vector<std::string> progress;
    auto model = OrtDualEncoderModel::load_with_progress(
        kModelSpec, [&](const std::string& message) { progress.push_back(message); }, sources);
    ASSERT_TRUE(model) << model.error();
    EXPECT_EQ(progress, (std::vector<std::string>{"Loading packaged model assets…", "Initializing model…"}));

    sources.candidate_folders = {work_ / "elsewhere"};
    auto without = OrtDualEncoderModel::load_with_progress(kModelSpec, {}, sources);
    ASSERT_FALSE(without);
    EXPECT_EQ(without.error(), "failed to initialize Hugging Face API: no hub in this test");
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
        c.damage(cached(c.file));
        auto damaged = OrtDualEncoderModel::load_with_progress(kModelSpec, {}, sources_for(hub.endpoint()));
        ASSERT_FALSE(damaged);
        EXPECT_TRUE(damaged.error().starts_with(c.message_start)) << damaged.error();
        EXPECT_FALSE(std::filesystem::exists(cached(c.file)));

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
        EXPECT_TRUE(left.empty() || left == std::vector<std::string>{"tokenizer.json"}) << left.size();
    }
}

TEST(HubConfigTest, EnvironmentNamesTheEndpointAndTheCache) {
    const auto with = [](std::vector<std::pair<const char*, const char*>> variables) {
        for (const char* name : {"MOODQUILT_MODEL_HUB_ENDPOINT", "MOODQUILT_MODEL_CACHE", "XDG_CACHE_HOME"}) {
            unsetenv(name);
        }
        for (const auto& [name, value] : variables) setenv(name, value, 1);
        return hub_config_from_environment();
    };
    const char* home = std::getenv("HOME");
    const std::string saved_home = home ? home : "";
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(with({})->cache_folder, "/home/someone/.cache/moodquilt/models");
    EXPECT_EQ(with({})->endpoint, "https://huggingface.co");
    EXPECT_EQ(with({{"XDG_CACHE_HOME", "/xdg"}})->cache_folder, "/xdg/moodquilt/models");
    const auto both = with({{"MOODQUILT_MODEL_CACHE", "/c"}, {"MOODQUILT_MODEL_HUB_ENDPOINT", "http://h:1/"}});
    EXPECT_EQ(both->cache_folder, "/c");
    EXPECT_EQ(both->endpoint, "http://h:1");
    unsetenv("MOODQUILT_MODEL_CACHE");
    unsetenv("MOODQUILT_MODEL_HUB_ENDPOINT");
    if (saved_home.empty()) {
        unsetenv("HOME");
    } else {
        setenv("HOME", saved_home.c_str(), 1);
    }
}

}  // namespace
}  // namespace semantic_search::model
