// The texture queue and the preview textures of import jobs, driven by the fake texture creator: the forms of
// build_preview_texture, the release of a handle's texture (deleted once, or its upload cancelled), the byte
// budget of a drain, closing, and producers racing a drainer.
#include "platform/texture_queue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "import_items/import_items.hpp"
#include "jobs/import_texture.hpp"
#include "support/fake_texture_creator.hpp"

namespace {

using jobs::import::build_preview_texture;
using jobs::import::ImportedPreviewTexture;
using jobs::import::LoadedCanvasItem;
using jobs::import::NativeTextureHandle;
using jobs::import::SharedPixels;
using platform::texture_queue::TextureQueue;
using support::FakeTextureCreator;

// The bytes count up from first and wrap after 255: pixels(4, 9) holds 9, 10, 11, 12. A different
// first value makes an upload recognisable by its contents. Length 0 gives an empty buffer, not a
// null pointer.
SharedPixels pixels(std::size_t length, std::uint8_t first = 1) {
    auto bytes = std::make_shared<jobs::image_formats::PixelBytes>(length);
    for (std::size_t i = 0; i < length; ++i) (*bytes)[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

// Gives null for a preview without a GPU texture. Otherwise the returned pointer is one more owner
// of the handle, so the preview, often a temporary, may go while the upload stays wanted.
std::shared_ptr<const NativeTextureHandle> native_of(const ImportedPreviewTexture& preview) {
    const auto* native = std::get_if<ImportedPreviewTexture::Native>(&preview.value);
    return native ? native->handle : nullptr;
}

TEST(BuildPreviewTexture, QueuesAnUploadThatTheDrainMakes) {
    auto queue = TextureQueue::create();
    FakeTextureCreator creator;
    const SharedPixels rgba = pixels(16);
    auto preview = build_preview_texture(queue, rgba, 2, 2);
    ASSERT_TRUE(preview) << preview.error();
    auto handle = native_of(*preview);
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->width(), 2u);
    EXPECT_EQ(handle->height(), 2u);
    EXPECT_EQ(handle->view(), std::nullopt) << "not drawable before the GL thread made it";
    EXPECT_EQ(handle->texture_id(), 0u);
    EXPECT_EQ(queue->pending_uploads(), 1u);

    const auto outcome = queue->drain(creator);
    EXPECT_EQ(outcome.created, 1u);
    EXPECT_FALSE(outcome.uploads_remaining);
    ASSERT_EQ(creator.created.size(), 1u);
    const auto& [name, texture] = *creator.created.begin();
    EXPECT_EQ(handle->texture_id(), name);
    EXPECT_EQ(handle->view(), name);
    EXPECT_EQ(texture.rgba, std::vector<std::uint8_t>(rgba->begin(), rgba->end()));
    EXPECT_EQ(texture.source, rgba->data()) << "the item's buffer itself is uploaded, not a copy";
    EXPECT_EQ(texture.width, 2u);
    EXPECT_EQ(texture.height, 2u);
}

TEST(BuildPreviewTexture, RefusesBuffersOfTheWrongLengthAndGivesNoneWithoutRenderState) {
    auto queue = TextureQueue::create();
    // The right length is 2 * 2 * 4 = 16. 15 and 17 miss it by one on either side, and 12 is what
    // three bytes a pixel would give.
    for (const std::size_t length : {15u, 17u, 0u, 12u}) {
        auto preview = build_preview_texture(queue, pixels(length), 2, 2);
        ASSERT_FALSE(preview) << length;
        EXPECT_EQ(preview.error(), "preview pixel buffer did not match preview dimensions");
    }
    // 2^32 × 2^32 × 4 bytes wraps to 0 in 64 bits; an empty buffer must not pass for it.
    EXPECT_FALSE(build_preview_texture(queue, pixels(0), 0xffffffffu, 0xffffffffu));
    EXPECT_FALSE(build_preview_texture(queue, nullptr, 2, 2));
    // A refusal must leave nothing behind in the queue for a later drain to make.
    EXPECT_EQ(queue->pending_uploads(), 0u);

    // Without a queue the length is not judged: the wrong 15 bytes succeed like the right 16, both
    // without a texture.
    for (const std::size_t length : {16u, 15u}) {
        auto preview = build_preview_texture(nullptr, pixels(length), 2, 2);
        ASSERT_TRUE(preview);
        EXPECT_TRUE(std::holds_alternative<ImportedPreviewTexture::NoGpuTexture>(preview->value));
    }
}

// The item and its queued upload share the same 24 bytes (2 * 3 * 4). The queue is left with one
// upload waiting, which lives as long as some copy of the item holds the handle.
LoadedCanvasItem loaded_item(const std::shared_ptr<TextureQueue>& queue) {
    LoadedCanvasItem item;
    item.pixels = pixels(2 * 3 * 4);
    item.width = 2;
    item.height = 3;
    item.content = *build_preview_texture(queue, item.pixels, 2, 3);
    return item;
}

TEST(NativeTextureHandle, DroppingEveryCopyOfAnUnintegratedItemDeletesItsTextureOnce) {
    auto queue = TextureQueue::create();
    FakeTextureCreator creator;
    {
        LoadedCanvasItem item = loaded_item(queue);
        queue->drain(creator);
        LoadedCanvasItem copy = item;
        // With the item and its first copy this makes five owners of a single handle. All go at
        // the closing brace, and only the last of them may release the texture.
        std::vector<LoadedCanvasItem> more(3, item);
    }
    EXPECT_TRUE(creator.deleted.empty()) << "deletion waits for the GL thread";
    const auto outcome = queue->drain(creator);
    EXPECT_EQ(outcome.deleted, 1u);
    ASSERT_EQ(creator.created.size(), 1u);
    EXPECT_EQ(creator.deleted, std::vector<std::uint64_t>{creator.created.begin()->first});
    // A further drain shows that the deletion left the queue when it was carried out.
    queue->drain(creator);
    EXPECT_EQ(creator.deleted.size(), 1u);
}

TEST(NativeTextureHandle, DroppingBeforeTheDrainCancelsTheUpload) {
    auto queue = TextureQueue::create();
    FakeTextureCreator creator;
    { LoadedCanvasItem item = loaded_item(queue), copy = item; }
    // The last drop takes the upload out of the queue itself, so the count is zero before any
    // drain has run.
    EXPECT_EQ(queue->pending_uploads(), 0u);
    const auto outcome = queue->drain(creator);
    EXPECT_EQ(outcome.created, 0u);
    EXPECT_TRUE(creator.created.empty());
    EXPECT_TRUE(creator.deleted.empty());
}

TEST(NativeTextureHandle, DroppedWhileTheGlThreadMakesItIsDeletedAtOnce) {
    auto queue = TextureQueue::create();
    FakeTextureCreator creator;
    auto keep = native_of(*build_preview_texture(queue, pixels(4), 1, 1));
    auto dropped = native_of(*build_preview_texture(queue, pixels(4), 1, 1));
    std::uint64_t dropped_name = 0;
    // The queue makes the uploads in order, so two entries in the creator mean that the second
    // handle's texture has just been made but not yet handed over. Letting go at this moment
    // leaves that texture without an owner, and the drain has to notice it when it comes back from
    // the creator.
    creator.during_create = [&](std::uint64_t name) {
        // Stands in for another thread letting go while the GL calls run without the lock.
        if (dropped && creator.created.size() == 2) {
            dropped_name = name;
            dropped.reset();
        }
    };
    const auto outcome = queue->drain(creator);
    // The orphan counts as created too, since it really was made before the same drain deleted it.
    EXPECT_EQ(outcome.created, 2u);
    EXPECT_EQ(creator.deleted, std::vector<std::uint64_t>{dropped_name});
    EXPECT_TRUE(keep->view());
    queue->drain(creator);
    EXPECT_EQ(creator.deleted.size(), 1u) << "never deleted twice";
}

// The handle being made is dropped, and the next handle, queued and dropped before the drain takes its lock
// again, is allocated where the first one lived (glibc's malloc, and AddressSanitizer without its quarantine,
// hand the freed block straight back). That second upload must be cancelled like any other.
TEST(NativeTextureHandle, AHandleAtTheAddressOfOneDroppedInFlightIsCancelledByItsDrop) {
    auto queue = TextureQueue::create();
    FakeTextureCreator creator;
    auto in_flight = queue->queue_upload(pixels(4), 1, 1);
    // Kept as a bare address for the comparison below and never read through, as the handle is
    // freed by then.
    const void* freed_address = in_flight.get();
    bool address_came_back = false;
    creator.during_create = [&](std::uint64_t) {
        // Acts on the first texture only. Were the second upload made by mistake, the hook would
        // return here, and the count of created textures would show it.
        if (!in_flight) return;
        // The order matters: the first handle must be freed before the second is queued, or its
        // address could not be given out again. The second is then dropped before the drain learns
        // the fate of the first, so the two must not be confused by their address.
        in_flight.reset();
        auto next = queue->queue_upload(pixels(4, 9), 1, 1);
        address_came_back = next.get() == freed_address;
        next.reset();
    };
    const auto outcome = queue->drain(creator);
    // Recorded, not asserted, because the allocator decides whether the address comes back; the
    // checks below have to hold either way.
    RecordProperty("address_came_back", address_came_back ? "yes" : "no");

    ASSERT_EQ(creator.created.size(), 1u) << "nothing is made for the dropped second handle";
    const std::uint64_t first = creator.created.begin()->first;
    EXPECT_EQ(outcome.created, 1u);
    EXPECT_EQ(outcome.deleted, 1u);
    EXPECT_EQ(creator.deleted, std::vector<std::uint64_t>{first}) << "the orphan deleted at once";
    EXPECT_EQ(queue->pending_uploads(), 0u);
    EXPECT_EQ(queue->drain(creator).created, 0u);
    EXPECT_EQ(creator.deleted.size(), creator.created.size());
}

TEST(TextureQueue, DrainKeepsToTheByteBudget) {
    auto queue = TextureQueue::create();
    FakeTextureCreator creator;
    std::vector<std::shared_ptr<const NativeTextureHandle>> handles;
    // A square of side s costs 4 * s * s bytes, so side 3 is 36. The handles are kept in the
    // vector because dropping one would cancel its upload.
    const auto add = [&](std::uint32_t side) {
        handles.push_back(queue->queue_upload(pixels(std::size_t{side} * side * 4), side, side));
    };
    add(8);  // 256 bytes, more than the whole budget
    add(2);  // 16
    add(3);  // 36
    add(2);  // 16
    add(2);  // 16

    // The first upload of a drain is exempt from the budget. Without that the 256 bytes could
    // never be made at 64 a drain and would hold up the queue for good.
    auto outcome = queue->drain(creator, 64);
    EXPECT_EQ(outcome.created, 1u) << "the first texture is made whatever its size";
    EXPECT_TRUE(outcome.uploads_remaining);
    // 16 + 36 = 52 fits, and 16 more would make 68, so the fourth upload waits. The last drain
    // then takes the remaining 16 + 16 = 32.
    outcome = queue->drain(creator, 64);
    EXPECT_EQ(outcome.created, 2u) << "16 + 36, and 16 more would pass 64";
    EXPECT_TRUE(outcome.uploads_remaining);
    EXPECT_FALSE(handles[3]->view());
    outcome = queue->drain(creator, 64);
    EXPECT_EQ(outcome.created, 2u);
    EXPECT_FALSE(outcome.uploads_remaining);
    for (const auto& handle : handles) EXPECT_TRUE(handle->view());
    // Made in the order queued.
    std::vector<std::uint32_t> sides;
    // The creator's textures are walked by rising name, which gives the order of making because
    // each new texture gets a higher name than the one before.
    for (const auto& [name, texture] : creator.created) sides.push_back(texture.width);
    EXPECT_EQ(sides, (std::vector<std::uint32_t>{8, 2, 3, 2, 2}));
}

// What one frame's drain makes of the uploads waiting at the real budget (16 MiB): working tiers of 2000 × 1500
// (12,000,000 bytes), overview tiers of 256 × 192 (196,608 bytes) and a detail tier of 4096 × 3072 (50,331,648).
TEST(TextureQueue, OneFrameTakesOverviewsFirstAndKeepsToTheBudget) {
    using platform::texture_queue::kUploadBudgetBytes;
    using platform::texture_queue::UploadOrder;
    // A run of count equal uploads. The order says whether they go ahead of the others in a drain
    // or wait behind them, whichever was queued first.
    struct Waiting {
        std::uint32_t width;
        std::uint32_t height;
        UploadOrder order;
        std::size_t count;
    };
    constexpr Waiting kWorking{2000, 1500, UploadOrder::Later, 1};
    constexpr Waiting kOverview{256, 192, UploadOrder::First, 1};
    // Takes the entry by value, so the two constants stay as they are and only the returned copy
    // has the new count.
    const auto times = [](Waiting waiting, std::size_t count) {
        waiting.count = count;
        return waiting;
    };
    struct Case {
        const char* what;
        std::vector<Waiting> queued;  // in the order the import threads queued them
        std::vector<std::uint32_t> made_widths;  // what the frame makes, in order
    };
    // The budget is 16,777,216 bytes. Two working tiers need 24,000,000, so one is made. Three
    // overviews and a working tier come to 12,589,824 and fit together, while 30 overviews take
    // 5,898,240 and a working tier on top would reach 17,898,240. 85 overviews make 16,711,680,
    // and one more would make 16,908,288.
    const std::vector<Case> cases{
        {"four working tiers: one a frame, as a second would pass 16 MiB", {times(kWorking, 4)}, {2000}},
        {"a detail tier beyond the whole budget is still made, alone", {{4096, 3072, UploadOrder::Later, 2}},
         {4096}},
        {"overviews queued behind working tiers are made first, then what room is left",
         {times(kWorking, 2), times(kOverview, 3)},
         {256, 256, 256, 2000}},
        {"30 overviews (5.9 MB) leave no room for a 12 MB working tier",
         {kWorking, times(kOverview, 30)},
         std::vector<std::uint32_t>(30, 256)},
        {"100 overviews: the 85 that fit in 16 MiB", {times(kOverview, 100)}, std::vector<std::uint32_t>(85, 256)},
        {"nothing waiting", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto queue = TextureQueue::create();
        FakeTextureCreator creator;
        // Holds the handles until the end of the case; without an owner each upload would be
        // cancelled before the drain.
        std::vector<std::shared_ptr<const NativeTextureHandle>> handles;
        std::size_t waiting = 0;
        for (const Waiting& w : c.queued) {
            for (std::size_t i = 0; i < w.count; ++i, ++waiting) {
                // Only the buffer's size matters here, as the test looks at widths and counts and
                // never at the pixels.
                auto rgba = std::make_shared<jobs::image_formats::PixelBytes>(std::size_t{w.width} * w.height * 4);
                handles.push_back(queue->queue_upload(std::move(rgba), w.width, w.height, w.order));
            }
        }
        const auto outcome = queue->drain(creator, kUploadBudgetBytes);
        std::vector<std::uint32_t> made;
        for (const auto& [name, texture] : creator.created) made.push_back(texture.width);
        EXPECT_EQ(made, c.made_widths);
        EXPECT_EQ(outcome.created, c.made_widths.size());
        // True only when something is left over, so a queue emptied by this drain, or empty from
        // the start, asks for no further frame.
        EXPECT_EQ(outcome.uploads_remaining, waiting > c.made_widths.size()) << "the next frame is asked for";
        EXPECT_EQ(queue->pending_uploads(), waiting - c.made_widths.size());
    }
}

// A held upload waits through every drain until it is let go, then comes after what was queued before it;
// dropped while held it is never made.
TEST(TextureQueue, AHeldUploadIsMadeOnlyOnceLetGoAndNeverWhenDroppedFirst) {
    auto queue = TextureQueue::create();
    FakeTextureCreator creator;
    // The first bytes 10, 20, 30 and 40 mark the four uploads, so the list at the end tells which
    // were made and in what order.
    auto kept = native_of(*jobs::import::build_held_preview_texture(queue, pixels(16, 10), 2, 2));
    auto dropped = native_of(*jobs::import::build_held_preview_texture(queue, pixels(16, 20), 2, 2));
    auto earlier = native_of(*build_preview_texture(queue, pixels(4, 30), 1, 1));
    EXPECT_EQ(queue->pending_uploads(), 1u) << "held uploads wait for no drain";
    queue->drain(creator);
    EXPECT_EQ(creator.created.size(), 1u);
    EXPECT_EQ(kept->texture_id(), 0u);

    // Queued before kept is let go, so it goes first: a held upload takes its place in the queue
    // when it is released, not when it was handed in.
    auto later = native_of(*build_preview_texture(queue, pixels(4, 40), 1, 1));
    TextureQueue::start_held_upload(*kept);
    TextureQueue::start_held_upload(*later);  // not held: nothing changes
    // Still held when its last owner goes, so it is discarded without a texture, and there is
    // nothing to delete either.
    dropped.reset();
    const auto outcome = queue->drain(creator);
    EXPECT_EQ(outcome.created, 2u);
    EXPECT_NE(kept->texture_id(), 0u);
    EXPECT_LT(later->texture_id(), kept->texture_id()) << "made after the upload queued before it was let go";
    std::vector<std::uint8_t> first_bytes;
    for (const auto& [name, texture] : creator.created) first_bytes.push_back(texture.rgba.front());
    // 30 comes from the first drain; 40 and then 10 come from the second.
    EXPECT_EQ(first_bytes, (std::vector<std::uint8_t>{30, 40, 10})) << "the dropped one was never made";
    EXPECT_TRUE(creator.deleted.empty());
}

TEST(TextureQueue, AfterCloseDropsAndUploadsDoNothing) {
    auto queue = TextureQueue::create();
    FakeTextureCreator creator;
    // One handle with a finished texture and one whose upload still waits, so that closing is met
    // in both states.
    auto made = queue->queue_upload(pixels(4), 1, 1);
    queue->drain(creator);
    auto waiting = queue->queue_upload(pixels(4), 1, 1);
    // Names 99 and 98 belong to no texture of the creator. They stand for a deletion queued before
    // the close and one after it, and neither may reach the creator.
    queue->queue_deletion(99);
    queue->close();
    made.reset();
    waiting.reset();
    queue->queue_deletion(98);
    // A closed queue still gives a handle, so a late caller needs no special case, but its view
    // stays empty.
    auto late = queue->queue_upload(pixels(4), 1, 1);
    const auto outcome = queue->drain(creator);
    EXPECT_EQ(outcome.created, 0u);
    EXPECT_EQ(outcome.deleted, 0u);
    // The one texture is from the drain before the close; its handle was dropped afterwards and
    // still no deletion followed.
    EXPECT_EQ(creator.created.size(), 1u);
    EXPECT_TRUE(creator.deleted.empty());
    EXPECT_FALSE(late->view());
}

// One pixel whose bytes are a serial number, so that every upload is told apart by its contents even when a
// freed buffer's address comes back.
SharedPixels unique_pixel() {
    // Shared by the producer threads, hence atomic: each call gets its own number. The bytes are
    // taken from the lowest up, so 258 becomes 2, 1, 0, 0. The 1,200 uploads of the test below
    // stay far from a wrap.
    static std::atomic<std::uint32_t> serial{0};
    const std::uint32_t n = serial++;
    auto bytes = std::make_shared<jobs::image_formats::PixelBytes>(4);
    for (int i = 0; i < 4; ++i) (*bytes)[i] = static_cast<std::uint8_t>(n >> (8 * i));
    return bytes;
}

TEST(TextureQueue, ProducersAndADrainerNeverDeadlockAndReleaseEachTextureOnce) {
    auto queue = TextureQueue::create();
    FakeTextureCreator creator;
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 300;
    // Tells the drainer when to stop. Each producer lowers it once, as its last step.
    std::atomic<int> producers_left{kProducers};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            std::vector<std::shared_ptr<const NativeTextureHandle>> held;
            for (int i = 0; i < kPerProducer; ++i) {
                // The preview is a temporary, so after this line the vector holds the handle's
                // only owner and every removal below is a real release.
                held.push_back(native_of(*build_preview_texture(queue, unique_pixel(), 1, 1)));
                // Drop some at once, some a little later, and pass some through a copy, as results and canvases do.
                if (i % 3 == 0) held.pop_back();
                // Keeps at most five handles. The place erased moves with i, so handles are let go
                // out of the order in which they were queued.
                if (held.size() > 5) held.erase(held.begin() + (i % held.size()));
                if (i % 7 == 0 && !held.empty()) {
                    auto copy = held.back();
                    held.pop_back();
                    // The pointer is moved, not copied, into the new thread, so the last release
                    // happens there, on a thread that neither queued the upload nor drains. The
                    // join keeps the handle from outliving the producer.
                    std::thread([copy = std::move(copy)]() mutable { copy.reset(); }).join();
                }
            }
            // Cleared before the count goes down, so once the drainer sees zero no producer holds
            // a handle any more.
            held.clear();
            --producers_left;
        });
    }
    std::thread drainer([&] {
        while (producers_left > 0) {
            // 64 bytes are 16 single pixels a turn. The small budget keeps a backlog, so drops can
            // meet uploads that wait, that are being made and that are finished.
            queue->drain(creator, 64);
            std::this_thread::yield();
        }
    });
    for (auto& producer : producers) producer.join();
    // The creator has been used by the drainer alone until here. After this join the main thread
    // may drain with it and read its lists without a lock.
    drainer.join();
    queue->drain(creator);  // the deletions queued by the last drops

    // With every handle gone, an upload that still waits would be one whose cancellation was lost.
    EXPECT_EQ(queue->pending_uploads(), 0u);
    std::set<std::vector<std::uint8_t>> uploads;
    for (const auto& [name, texture] : creator.created) {
        // A false positive of GCC 12's optimiser in the inlined libstdc++ copy: the sizes are exact.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"
        EXPECT_TRUE(uploads.insert(texture.rgba).second) << "an upload was made twice";
#pragma GCC diagnostic pop
    }
    // Deletions come in whatever order the threads let go, so they are sorted to match the created
    // names, which are already walked in rising order. A texture never deleted shortens this list
    // and one deleted twice lengthens it, so equality rules out both.
    std::vector<std::uint64_t> deleted = creator.deleted;
    std::sort(deleted.begin(), deleted.end());
    std::vector<std::uint64_t> created;
    for (const auto& [name, texture] : creator.created) created.push_back(name);
    EXPECT_EQ(deleted, created) << "every made texture deleted exactly once; the rest cancelled";
}

}  // namespace
