// The search service end to end on a real library with the fixture model: backfill and its events, text and
// image searches in both scopes, grouping, the model's load states, poisoned state and the ordered shutdown.
#include "semantic_search/service/service.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <stdexcept>

#include "semantic_search/service/indexing.hpp"
#include "semantic_search/service/scoring.hpp"
#include "storage/db_cache_tier.hpp"
#include "storage/db_files.hpp"
#include "support/files.hpp"
#include "support/search_library.hpp"

namespace semantic_search::service {
namespace {

using namespace std::chrono_literals;
constexpr auto kWait = 60s;  // a loaded machine; never reached when the service answers

// The answer while the model loads: the overlay's text, and the kind the controller waits on.
const SearchFailure kLoadingAnswer{"Loading model…", SearchFailure::Kind::LoadingModel};

template <class T>
T next(Receiver<T>& receiver) {
    auto value = receiver.receive_for(kWait);
    if (!value) throw std::runtime_error("no message within the wait");
    return std::move(*value);
}

// The events up to and including `ModelReady` (the load's progress messages).
std::vector<IndexResult> until_model_ready(SemanticSearchService& service) {
    std::vector<IndexResult> events;
    do {
        events.push_back(next(service.index_results()));
    } while (!std::holds_alternative<IndexResult::ModelReady>(events.back().value));
    return events;
}

std::vector<std::int64_t> ids_of(const std::vector<SearchResultGroup>& groups) {
    std::vector<std::int64_t> ids;
    for (const auto& group : groups) ids.push_back(group.asset_id);
    return ids;
}

class SearchServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (support::dual_encoder_fixture_folder().empty()) GTEST_SKIP() << "the fixture model generator failed";
    }

    std::unique_ptr<SemanticSearchService> start(ModelLoader loader = support::fixture_model_loader()) {
        return std::make_unique<SemanticSearchService>(library_.library(),
                                                       ServiceOptions{.model_loader = std::move(loader), .wake = {}});
    }

    // Starts the service, waits for the model and backfills, returning the backfill's events.
    std::vector<IndexResult> start_and_backfill(std::size_t expected_events) {
        service_ = start();
        until_model_ready(*service_);
        EXPECT_TRUE(service_->index_requests().send(IndexRequest{IndexRequest::Backfill{}}));
        std::vector<IndexResult> events;
        for (std::size_t i = 0; i < expected_events; ++i) events.push_back(next(service_->index_results()));
        return events;
    }

    SearchOutcome<std::vector<SearchResultGroup>> text_outcome(std::string_view query, bool library_scope,
                                                               std::size_t limit = 10) {
        const auto id = ++request_id_;
        EXPECT_TRUE(service_->enqueue_search_with_limit_in_scope(id, library_scope, query, limit));
        auto reply = next(service_->search_results());
        EXPECT_EQ(reply.request_id, id);
        return std::move(reply.result);
    }

    // Most checks read a failure's message only.
    static util::Result<std::vector<SearchResultGroup>> message_of(
        SearchOutcome<std::vector<SearchResultGroup>>&& outcome) {
        if (!outcome) return util::fail(std::move(outcome.error().message));
        return std::move(*outcome);
    }

    util::Result<std::vector<SearchResultGroup>> text(std::string_view query, bool library_scope,
                                                      std::size_t limit = 10) {
        return message_of(text_outcome(query, library_scope, limit));
    }

    util::Result<std::vector<SearchResultGroup>> pivot(std::int64_t asset_id, std::optional<std::string_view> refine,
                                                       bool library_scope = true, std::size_t limit = 10) {
        const auto id = ++request_id_;
        EXPECT_TRUE(
            service_->enqueue_search_with_image_pivot_with_limit_in_scope(id, library_scope, asset_id, refine, limit));
        auto reply = next(service_->search_results());
        EXPECT_EQ(reply.request_id, id);
        return message_of(std::move(reply.result));
    }

    std::string embedding_row(std::int64_t asset_id) const {
        return library_.test_library().rows(
            "SELECT status, last_error IS NULL, embedding_blob IS NOT NULL FROM asset_embeddings WHERE asset_id = " +
            std::to_string(asset_id));
    }

    support::SearchLibrary library_;
    std::unique_ptr<SemanticSearchService> service_;
    std::uint64_t request_id_ = 0;
};

TEST_F(SearchServiceTest, BackfillIndexesRasterPicturesInOrderSkipsSvgAndStoresTheBrokenFilesFailure) {
    const auto red = library_.import_solid("red.png", {255, 0, 0});
    const auto broken = library_.import_solid("broken.png", {9, 9, 9});
    const auto svg = library_.import_svg("shape.svg");
    const auto green = library_.import_solid("green.png", {0, 255, 0});
    support::write_file(broken.original_path, "not a picture any more");

    const auto events = start_and_backfill(3);
    ASSERT_TRUE(std::holds_alternative<IndexResult::AssetIndexed>(events[0].value));
    const auto* failed = std::get_if<IndexResult::Failed>(&events[1].value);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->asset_id, broken.asset_id);
    EXPECT_NE(failed->message.find(broken.original_path.filename().string()), std::string::npos) << failed->message;
    ASSERT_TRUE(std::holds_alternative<IndexResult::AssetIndexed>(events[2].value));

    EXPECT_EQ(embedding_row(red.asset_id), "'ready'|1|1\n");
    EXPECT_EQ(embedding_row(green.asset_id), "'ready'|1|1\n");
    EXPECT_EQ(embedding_row(svg.asset_id), "");
    EXPECT_EQ(library_.test_library().rows("SELECT status, last_error FROM asset_embeddings WHERE asset_id = " +
                                           std::to_string(broken.asset_id)),
              "'failed'|'" + failed->message + "'\n");

    // Each indexed vector joined the cached list in place: no clear, no reload.
    {
        auto cache = service_->embedding_cache()->lock();
        ASSERT_TRUE(cache);
        ASSERT_TRUE((*cache)->embeddings);
        std::vector<std::int64_t> cached;
        for (const auto& entry : *(*cache)->embeddings) cached.push_back(entry.asset_id);
        EXPECT_EQ(cached, (std::vector<std::int64_t>{red.asset_id, green.asset_id}));
        EXPECT_EQ((*cache)->generation, 0u);
    }

    // Single requests for the SVG and for a picture that has its embedding already are skipped without an event
    // (a second event would be taken below in place of the backfill's); the new picture after them is indexed.
    const auto blue = library_.import_solid("blue.png", {0, 0, 255});
    ASSERT_TRUE(service_->index_requests().send(IndexRequest{IndexRequest::IndexAsset{svg.asset_id, svg.original_path}}));
    ASSERT_TRUE(service_->index_requests().send(IndexRequest{IndexRequest::IndexAsset{red.asset_id, red.original_path}}));
    ASSERT_TRUE(service_->index_requests().send(IndexRequest{IndexRequest::IndexAsset{blue.asset_id, blue.original_path}}));
    EXPECT_TRUE(std::holds_alternative<IndexResult::AssetIndexed>(next(service_->index_results()).value));
    EXPECT_EQ(embedding_row(svg.asset_id), "");
    EXPECT_EQ(embedding_row(blue.asset_id), "'ready'|1|1\n");

    // The next backfill tries the broken file again, and only it.
    ASSERT_TRUE(service_->index_requests().send(IndexRequest{IndexRequest::Backfill{}}));
    const auto again = next(service_->index_results());
    ASSERT_TRUE(std::holds_alternative<IndexResult::Failed>(again.value));
    EXPECT_EQ(std::get<IndexResult::Failed>(again.value).asset_id, broken.asset_id);
    EXPECT_EQ(service_->index_results().receive_for(50ms), std::nullopt);
}

// A large original is read from its stored working tier when that still covers the model's input: each case's
// tier is blue over a red original, so the colour found tells which file the embedding came from.
TEST_F(SearchServiceTest, ALargeOriginalIsEmbeddedFromItsWorkingTierWhenTheTierCoversTheModelsInput) {
    constexpr std::uint32_t kTierSide = 400;  // the setting; the model's input is 224 square
    auto session = library_.library().load_user_session();
    ASSERT_TRUE(session) << session.error();
    session->workspace_settings.canvas_image_max_side = kTierSide;
    ASSERT_TRUE(library_.library().save_user_session(*session));

    enum class Tier { Blue, Damaged, Missing };
    struct Case {
        std::string name;
        std::uint32_t width, height;
        Tier tier;
        bool read_from_tier;
    };
    const std::vector<Case> cases{
        {"covering.png", 800, 600, Tier::Blue, true},
        {"too-thin.png", 1600, 300, Tier::Blue, false},     // its tier would be 400 × 75
        {"no-reduction.png", 400, 300, Tier::Blue, false},  // the tier is no smaller than the original
        {"damaged-tier.png", 800, 600, Tier::Damaged, false},
        {"no-tier.png", 800, 600, Tier::Missing, false},
    };
    std::vector<std::int64_t> ids;
    const auto& thumbs = library_.library().thumbs_dir;
    for (const auto& c : cases) {
        const auto picture = library_.import_solid(c.name, {255, 0, 0}, c.width, c.height);
        ids.push_back(picture.asset_id);
        for (const auto& file : std::filesystem::directory_iterator(thumbs)) {
            if (file.path().filename().string().starts_with("asset-" + std::to_string(picture.asset_id) + "-")) {
                std::filesystem::remove(file.path());  // only the tier this case writes counts
            }
        }
        const auto scale = std::min(1.0, double(kTierSide) / std::max(c.width, c.height));
        const auto tier_width = std::uint32_t(c.width * scale), tier_height = std::uint32_t(c.height * scale);
        if (c.tier == Tier::Blue) {
            std::vector<std::uint8_t> blue;
            for (std::size_t i = 0; i < std::size_t{tier_width} * tier_height; ++i) blue.insert(blue.end(), {0, 0, 255, 255});
            ASSERT_TRUE(storage::db::store_canvas_image_cache_for_tier(thumbs, picture.asset_id, kTierSide, 1, blue,
                                                                       tier_width, tier_height));
        } else if (c.tier == Tier::Damaged) {
            support::write_file(storage::db::canvas_image_cache_file(thumbs, picture.asset_id, kTierSide, 1, "jpg"),
                                "not a picture");
        }
    }
    start_and_backfill(cases.size());

    const auto blues = text("blue", true);
    ASSERT_TRUE(blues) << blues.error();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto group = std::find_if(blues->begin(), blues->end(), [&](const auto& g) { return g.asset_id == ids[i]; });
        ASSERT_NE(group, blues->end());
        EXPECT_NEAR(group->score, cases[i].read_from_tier ? 1.0f : 0.0f, 0.05f);
        EXPECT_EQ(embedding_row(ids[i]), "'ready'|1|1\n");
    }
}

TEST_F(SearchServiceTest, TextSearchRanksByColourInBothScopesAndTiesKeepAscendingAssetIds) {
    const auto red = library_.import_solid("red.png", {255, 0, 0});
    const auto green = library_.import_solid("green.png", {0, 255, 0});
    const auto blue = library_.import_solid("blue.png", {0, 0, 255});
    start_and_backfill(3);

    for (const bool library_scope : {true, false}) {
        SCOPED_TRACE(library_scope ? "library scope" : "board scope");
        const auto reds = text("  red ", library_scope);
        ASSERT_TRUE(reds) << reds.error();
        ASSERT_FALSE(reds->empty());
        EXPECT_EQ(reds->front().asset_id, red.asset_id);
        EXPECT_NEAR(reds->front().score, 1.0f, 1e-5f);
        // Red and green score 0 against "blue": ascending asset id decides between them.
        EXPECT_EQ(ids_of(*text("blue", library_scope)),
                  (std::vector<std::int64_t>{blue.asset_id, red.asset_id, green.asset_id}));
        // "car" lies on an axis no picture has.
        EXPECT_EQ(ids_of(*text("car", library_scope)),
                  (std::vector<std::int64_t>{red.asset_id, green.asset_id, blue.asset_id}));
    }

    const auto blank = text(" \t ", true);
    ASSERT_TRUE(blank);
    EXPECT_TRUE(blank->empty());
    // "  red " is cached as "red"; the blank query never reached the model.
    EXPECT_EQ((*service_->text_embeddings()->lock())->size(), 3u);
}

TEST_F(SearchServiceTest, AnArchivedAssetLeavesLibraryResultsAtOnce) {
    const auto red = library_.import_solid("red.png", {255, 0, 0});
    const auto dark_red = library_.import_solid("dark-red.png", {128, 0, 0});
    start_and_backfill(2);
    ASSERT_EQ(ids_of(*text("red", true)), (std::vector<std::int64_t>{red.asset_id, dark_red.asset_id}));

    ASSERT_TRUE(library_.library().archive_assets(std::vector<std::int64_t>{red.asset_id}));
    EXPECT_EQ(ids_of(*text("red", true)), std::vector<std::int64_t>{dark_red.asset_id});
    // Its original file gone, an asset is left out too: placing it would fail.
    std::filesystem::remove(dark_red.original_path);
    EXPECT_TRUE(text("red", true)->empty());
}

TEST_F(SearchServiceTest, ImagePivotFindsTheNearestOthersAndRefinesByText) {
    const auto red = library_.import_solid("red.png", {255, 0, 0});
    const auto orange = library_.import_solid("orange.png", {255, 128, 0});
    const auto blue = library_.import_solid("blue.png", {0, 0, 255});
    service_ = start();
    until_model_ready(*service_);

    const auto early = pivot(red.asset_id, std::nullopt);
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error(), "Source image not indexed yet");

    ASSERT_TRUE(service_->index_requests().send(IndexRequest{IndexRequest::Backfill{}}));
    for (int i = 0; i < 3; ++i) next(service_->index_results());

    const auto nearest = pivot(red.asset_id, "   ");  // a blank refinement needs no model
    ASSERT_TRUE(nearest) << nearest.error();
    EXPECT_EQ(ids_of(*nearest), (std::vector<std::int64_t>{orange.asset_id, blue.asset_id}));

    const auto refined = pivot(red.asset_id, "blue");
    ASSERT_TRUE(refined) << refined.error();
    EXPECT_EQ(ids_of(*refined), (std::vector<std::int64_t>{blue.asset_id, orange.asset_id}));

    const auto limited = pivot(red.asset_id, std::nullopt, true, 1);
    ASSERT_TRUE(limited);
    EXPECT_EQ(ids_of(*limited), std::vector<std::int64_t>{orange.asset_id});
}

TEST_F(SearchServiceTest, GroupsListPlacementsInStackingOrderAndTheSmallestCacheTier) {
    const auto red = library_.import_solid("red.png", {255, 0, 0});
    const auto green = library_.import_solid("green.png", {0, 255, 0});
    const auto unplaced = library_.import_solid("blue.png", {0, 0, 255});
    ASSERT_TRUE(library_.library().archive_board_items(std::vector<std::int64_t>{unplaced.item_id}));
    // A second placement of red, below the first.
    const auto below = library_.test_library().add_item(library_.board_id(), red.asset_id, -5);
    // The import writes the overview tier beside the working tier: red keeps both, green only its working tier.
    const std::uint32_t overview_side = storage::db::cache_tier_max_side(2000, 0);
    const auto overview = library_.library().canvas_image_cache_path_for_tier(red.asset_id, overview_side, 0);
    ASSERT_TRUE(overview);
    const auto green_overview = library_.library().canvas_image_cache_path_for_tier(green.asset_id, overview_side, 0);
    ASSERT_TRUE(green_overview);
    std::filesystem::remove(*green_overview);
    start_and_backfill(3);

    const auto groups = group_hits(library_.library(), true,
                                   std::vector<SearchHit>{{green.asset_id, 0.5f}, {red.asset_id, 0.25f},
                                                          {unplaced.asset_id, 0.125f}});
    ASSERT_TRUE(groups) << groups.error();
    ASSERT_EQ(groups->size(), 3u);
    EXPECT_EQ((*groups)[1].item_ids, (std::vector<std::int64_t>{below, red.item_id}));
    EXPECT_EQ((*groups)[1].item_count, 2u);
    EXPECT_EQ((*groups)[1].cache_path, *overview);
    EXPECT_EQ((*groups)[1].original_path, red.original_path);
    EXPECT_EQ((*groups)[0].cache_path,
              library_.library().canvas_image_cache_path_for_tier(green.asset_id, 2000, 1));
    EXPECT_TRUE((*groups)[0].cache_path.has_value());
    EXPECT_TRUE((*groups)[2].item_ids.empty());

    // The board scope leaves out what has no placement on the active board.
    const auto board = text("blue", false);
    ASSERT_TRUE(board) << board.error();
    EXPECT_EQ(ids_of(*board), (std::vector<std::int64_t>{red.asset_id, green.asset_id}));
    const auto library_scope = text("blue", true);
    ASSERT_TRUE(library_scope);
    EXPECT_EQ(library_scope->front().asset_id, unplaced.asset_id);
    EXPECT_TRUE(library_scope->front().item_ids.empty());
}

TEST_F(SearchServiceTest, AQueryDuringTheLoadIsAnsweredLoadingAndWorksAfterModelReady) {
    library_.import_solid("red.png", {255, 0, 0});
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto fixture = support::fixture_model_loader();
    service_ = start([released, fixture](const model::ModelSpec& model_spec, const model::ProgressSink& progress) {
        released.wait();
        return fixture(model_spec, progress);
    });

    for (int i = 0; i < 3; ++i) {
        const auto waiting = text_outcome("red", true);
        ASSERT_FALSE(waiting);
        EXPECT_EQ(waiting.error(), kLoadingAnswer);
    }
    release.set_value();
    const auto events = until_model_ready(*service_);
    // Progress of the one load, then ready: the repeated queries did not queue further loads that report.
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        EXPECT_TRUE(std::holds_alternative<IndexResult::Progress>(events[i].value));
    }
    const auto answered = text("red", true);
    ASSERT_TRUE(answered) << answered.error();
}

// The GUI thread sleeps until something happens: a reply or event that does not wake it stays unseen (the overlay
// kept showing "No results" until the next pointer move).
TEST_F(SearchServiceTest, EveryReplyAndIndexEventWakesThePoller) {
    library_.import_solid("red.png", {255, 0, 0});
    auto [woken, wakes] = make_channel<int>();
    service_ = std::make_unique<SemanticSearchService>(
        library_.library(), ServiceOptions{support::fixture_model_loader(), [woken] { (void)woken.send(1); }});
    // Each event (progress, then ready) and each reply is followed by its own wake.
    const std::size_t events = until_model_ready(*service_).size();
    for (std::size_t i = 0; i < events; ++i) EXPECT_TRUE(wakes.receive_for(kWait)) << "event " << i;
    ASSERT_TRUE(text("red", true));
    EXPECT_TRUE(wakes.receive_for(kWait)) << "the reply";
    EXPECT_FALSE(wakes.try_receive()) << "a wake without a message";
}

TEST(TextEmbeddingTest, OneLoadRequestIsOutstandingAtATime) {
    auto state = make_model_state();
    auto embeddings = make_text_embeddings();
    auto [sender, receiver] = make_channel<IndexRequest>();
    for (int i = 0; i < 3; ++i) {
        const auto answer = text_embedding("red", *state, sender, *embeddings);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), kLoadingAnswer);
    }
    EXPECT_EQ(receiver.try_receive(), IndexRequest{IndexRequest::EnsureModel{}});
    EXPECT_EQ(receiver.try_receive(), std::nullopt);

    // Once the index worker has taken the request up (the load begins), a failed load is final.
    const auto failing = [](const model::ModelSpec&, const model::ProgressSink&) -> util::Result<ModelHandle> {
        return util::fail("model files are missing");
    };
    auto [results, result_receiver] = make_channel<IndexResult>();
    EXPECT_EQ(ensure_model(*state, model::kModelSpec, failing, results).error(), "model files are missing");
    EXPECT_EQ(text_embedding("red", *state, sender, *embeddings).error(), SearchFailure{"model files are missing"});
    EXPECT_EQ(receiver.try_receive(), std::nullopt);
}

TEST_F(SearchServiceTest, AFailedLoadAnswersItsMessageAndNeverLoadsAgain) {
    auto loads = std::make_shared<std::atomic<int>>(0);
    service_ = start([loads](const model::ModelSpec&, const model::ProgressSink&) -> util::Result<ModelHandle> {
        ++*loads;
        return util::fail("model files are missing");
    });
    ASSERT_TRUE(service_->index_requests().send(IndexRequest{IndexRequest::Backfill{}}));
    const auto failed = next(service_->index_results());
    ASSERT_TRUE(std::holds_alternative<IndexResult::Failed>(failed.value));
    EXPECT_EQ(std::get<IndexResult::Failed>(failed.value), (IndexResult::Failed{"model files are missing", std::nullopt}));

    EXPECT_EQ(text_outcome("red", true).error(), SearchFailure{"model files are missing"});
    ASSERT_TRUE(service_->index_requests().send(IndexRequest{IndexRequest::EnsureModel{}}));
    ASSERT_TRUE(service_->index_requests().send(IndexRequest{IndexRequest::Backfill{}}));
    next(service_->index_results());
    EXPECT_EQ(loads->load(), 1);
    EXPECT_FALSE(service_->model_ready());
}

TEST_F(SearchServiceTest, PoisonedStateGivesItsMessageToEverySearch) {
    library_.import_solid("red.png", {255, 0, 0});
    start_and_backfill(1);
    ASSERT_TRUE(text("red", true));  // its embedding is cached from here on
    const auto poison = [](const auto& shared) {
        try {
            auto locked = shared->lock();
            throw std::runtime_error("a thread failed while holding the lock");
        } catch (const std::runtime_error&) {
        }
    };

    poison(service_->model_state());
    EXPECT_EQ(text("green", true).error(), "semantic-search model state poisoned");
    EXPECT_FALSE(service_->model_ready());

    poison(service_->embedding_cache());
    EXPECT_EQ(text("red", true).error(), "semantic-search embedding cache poisoned");

    poison(service_->text_embeddings());
    EXPECT_EQ(text("red", true).error(), "semantic-search text embedding cache poisoned");
}

TEST_F(SearchServiceTest, DroppingTheServiceDuringABackfillEndsEveryThreadAndLeavesNoHalfDoneRow) {
    for (int i = 0; i < 6; ++i) library_.import_solid("grey" + std::to_string(i) + ".png", {90, 90, 90});
    service_ = start();
    ASSERT_TRUE(service_->index_requests().send(IndexRequest{IndexRequest::Backfill{}}));
    ASSERT_TRUE(service_->enqueue_search_with_limit_in_scope(1, true, "red", 5));
    const SharedModelState model_state = service_->model_state();
    const SharedEmbeddingCache cache = service_->embedding_cache();
    const SharedTextEmbeddings texts = service_->text_embeddings();
    service_.reset();

    // Every thread held these; each has ended and let go by the time the drop returns.
    EXPECT_EQ(model_state.use_count(), 1);
    EXPECT_EQ(cache.use_count(), 1);
    EXPECT_EQ(texts.use_count(), 1);
    // The asset in hand when the drop came was finished, not abandoned as "pending".
    EXPECT_EQ(library_.test_library().scalar("SELECT COUNT(*) FROM asset_embeddings WHERE status = 'pending'"), 0);
}

}  // namespace
}  // namespace semantic_search::service
