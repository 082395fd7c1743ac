// The import benchmarks on real libraries in a temporary folder: which images a first-visible measurement loads
// in each mode, and the worker-backed run leaving nothing behind once its worker is joined.
#include "perf/import_benchmarks.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "perf/perf_fixtures.hpp"
#include "support/scoped_tmpdir.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using jobs::import::kBenchmarkView;

// Asset ids with a tier file in the library's cache folder: the images that were loaded.
std::set<std::int64_t> loaded_assets(const storage::db::Library& library) {
    std::set<std::int64_t> ids;
    for (const auto& entry : fs::directory_iterator(library.thumbs_dir)) {
        const std::string name = entry.path().filename().string();
        ids.insert(std::stoll(name.substr(name.find('-') + 1)));
    }
    return ids;
}

TEST(FirstVisibleLoad, LegacyLoadsInGivenOrderCurrentLoadsTheNearestFirstAndStopsAtTheView) {
    struct Case {
        bool current;
        std::set<std::int64_t> loaded;
    };
    // Off-screen, off-screen, at the centre, near the centre: legacy reaches the view at the third image, the
    // current order starts with it.
    for (const Case& c : {Case{false, {1, 2, 3}}, Case{true, {3}}}) {
        SCOPED_TRACE(c.current ? "current" : "legacy");
        support::TempDir dir;
        auto library = storage::db::Library::initialize(dir / "library");
        ASSERT_TRUE(library) << library.error();
        std::vector<data::board_item::BoardItemWithAsset> records;
        const std::pair<float, float> centres[] = {{-2200, -2200}, {2200, 2200}, {0, 0}, {120, 60}};
        std::int64_t id = 1;
        for (const auto& [x, y] : centres) {
            auto path = jobs::import::write_png(dir / "files", "image-" + std::to_string(id) + ".png", 64, 64);
            ASSERT_TRUE(path) << path.error();
            records.push_back(jobs::import::perf_record(id++, *path, 64, 64, x, y));
        }
        auto ms = jobs::import::measure_first_visible_load_ms(*library, records, kBenchmarkView, c.current);
        ASSERT_TRUE(ms) << ms.error();
        EXPECT_GE(*ms, 0.0);
        EXPECT_EQ(loaded_assets(*library), c.loaded);
    }
}

TEST(FirstVisibleLoad, AFailedLoadIsTheError) {
    support::TempDir dir;
    auto library = storage::db::Library::initialize(dir / "library");
    ASSERT_TRUE(library) << library.error();
    const auto missing = jobs::import::perf_record(1, dir / "missing.png", 64, 64, 0, 0);
    auto ms = jobs::import::measure_first_visible_load_ms(*library, {missing}, kBenchmarkView, true);
    EXPECT_FALSE(ms);
}

TEST(WorkerInteractiveImport, ReportsTheClipboardImportAndLeavesTheTemporaryFolderEmpty) {
    support::TempDir tmp;
    support::ScopedTmpdir scoped(tmp.path().c_str());
    const jobs::import::ImportWorkerConfig configs[] = {{.general = 1}, {.interactive = 1, .background = 1}};
    for (const auto& config : configs) {
        auto ms = jobs::import::measure_worker_interactive_import_ms(config);
        ASSERT_TRUE(ms) << ms.error();
        EXPECT_GT(*ms, 0.0);
        // The backlog's loads may still run when the result arrives; the worker is joined before the folder goes.
        EXPECT_TRUE(fs::is_empty(tmp.path()));
    }
}

}  // namespace
