// The model load through the loopback hub: download order, progress messages, redirects, a missing file, a
// truncated transfer that must leave nothing a later start accepts, and a second start served from the cache.
#include "semantic_search/model/model.hpp"

#include <gtest/gtest.h>

#include "support/dual_encoder_fixture.hpp"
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
