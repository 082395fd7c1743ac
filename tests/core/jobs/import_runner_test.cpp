// The real job runner inside a real import worker: each request kind reaches its job, and the kinds without a job
// yet come back as their own failure, so their placeholders are removed.
#include "jobs/import_runner.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "platform/texture_queue.hpp"
#include "support/import_job_fixture.hpp"
#include "support/poll.hpp"

namespace {

using namespace std::chrono_literals;
using jobs::import::ImportResult;

// Waits for the next result; a deadline for a broken worker, never a measurement.
ImportResult next_result(jobs::import::ImportWorker& worker) {
    // The predicate assigns while it tests, so the value that ends the polling is the one kept.
    // Receiving takes a result off the worker, so a second try_receive after the wait would ask
    // for the next result and lose this one.
    std::optional<ImportResult> result;
    if (!support::eventually([&] { return (result = worker.try_receive()).has_value(); }, 2ms)) {
        // Thrown because the function has no ImportResult to return; GoogleTest reports the
        // exception as a failure of the running test.
        throw std::runtime_error("no import result in time");
    }
    return std::move(*result);
}

TEST(RealRunner, FileLoadAndBackfillReachTheirJobs) {
    support::ImportJobFixture f;
    const auto queue = platform::texture_queue::TextureQueue::create();
    // The one general thread serves imports, loads and backfills alike, so a single worker can
    // show that each kind reaches its job.
    jobs::import::ImportWorker worker(f.library(), nullptr, queue, jobs::import::run_import_job,
                                      jobs::import::ImportWorkerConfig{.general = 1});

    ASSERT_TRUE(worker.enqueue(f.file_request(f.write_png("a.png", 50, 40))));
    const ImportResult imported = next_result(worker);
    const auto& item = support::loaded_of(imported);
    EXPECT_EQ(item.import_kind, jobs::import::ImportKind::File);
    EXPECT_TRUE(std::holds_alternative<jobs::import::ImportedPreviewTexture::Native>(item.content.value));

    // The load takes the record the import has just returned. The three steps must therefore stay
    // in this order: Cache is expected as the source only because the file was imported into the
    // same library first.
    ASSERT_TRUE(worker.enqueue(f.load_request(item.record, 1)));
    const ImportResult loaded = next_result(worker);
    EXPECT_EQ(support::loaded_of(loaded).load_diagnostics->source_kind, jobs::import::ExistingLoadSourceKind::Cache);

    ASSERT_TRUE(worker.enqueue(jobs::import::BackfillCacheTierRequest{item.record, 2000, 0}));
    const ImportResult backfilled = next_result(worker);
    // The result carries the id of the imported asset, which ties it to this backfill and not
    // merely to some finished job.
    EXPECT_EQ(std::get<ImportResult::BackfillDone>(backfilled.value),
              (ImportResult::BackfillDone{item.record.asset.id, 0}));
}

TEST(RealRunner, UrlClipboardAndCropReachTheirJobs) {
    support::ImportJobFixture f;
    jobs::import::ImportWorker worker(f.library(), nullptr, nullptr, jobs::import::run_import_job,
                                      jobs::import::ImportWorkerConfig{.general = 1});
    jobs::import::UrlImportRequest url{"ftp://example.test/a.png", {}};  // refused before any request
    url.placement.board_id = f.board_id();
    url.placement.request_id = 3;
    jobs::import::ClipboardImageImportRequest clipboard;
    clipboard.placement.board_id = f.board_id();
    clipboard.placement.request_id = 4;
    // Only the item id and the original's path are set. A crop's failure names no board or
    // request, so both are expected to be nullopt below.
    jobs::import::CropImportRequest crop;
    crop.crop.item_id = 9;
    crop.crop.asset.original_path = "/lib/originals/a.png";

    // The fields of a failure to compare. An empty message leaves the exact text open, because the
    // clipboard and crop messages come from deeper in their jobs; the last check of the loop still
    // applies to them.
    struct Expected {
        std::optional<std::int64_t> board_id;
        std::optional<std::uint64_t> request_id;
        std::optional<std::int64_t> item_id;
        std::string label;
        std::string message;
    };
    const Expected expected[] = {
        {f.board_id(), 3, std::nullopt, "ftp://example.test/a.png", "only http and https image URLs are supported"},
        // Each job's own first failure: no pixels to store, no original to decode.
        {f.board_id(), 4, std::nullopt, "clipboard", ""},
        {std::nullopt, std::nullopt, 9, "/lib/originals/a.png", ""},
    };
    // The queue order must match the order of `expected`, since each result is compared by
    // position and not looked up by its ids.
    ASSERT_TRUE(worker.enqueue(url));
    ASSERT_TRUE(worker.enqueue(clipboard));
    ASSERT_TRUE(worker.enqueue(crop));
    for (const auto& e : expected) {
        const ImportResult result = next_result(worker);  // one thread: in the order queued
        const auto& failed = support::failed_of(result);
        EXPECT_EQ(failed.board_id, e.board_id);
        EXPECT_EQ(failed.request_id, e.request_id);
        EXPECT_EQ(failed.item_id, e.item_id);
        EXPECT_EQ(failed.label, e.label);
        if (!e.message.empty()) {
            EXPECT_EQ(failed.message, e.message);
        }
        // This is what separates a real job's failure from the one given for a kind that has no
        // job.
        EXPECT_EQ(failed.message.find("not supported yet"), std::string::npos) << failed.message;
    }
}

}  // namespace
