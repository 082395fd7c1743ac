// The one queue between the threads that want GL textures and the GL thread that alone may create and delete
// them: texture uploads queued by import threads (the render state they hold) and deletions queued by whichever
// thread drops the last handle. The GL thread drains it at the start of every frame through a `TextureCreator`
// (GL in the GUI library, an in-process fake in tests). Not for drawing, and no GL types here.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/native_texture.hpp"

namespace platform::texture_queue {

// Creates and deletes textures; called by `TextureQueue::drain` on the GL thread only, without the queue lock.
class TextureCreator {
public:
    virtual ~TextureCreator() = default;
    // An RGBA8 texture of width × height from `rgba` (width × height × 4 bytes); its name, or 0 when none was
    // made (the handle then never gets a view).
    virtual std::uint64_t create_texture(std::uint32_t width, std::uint32_t height,
                                         std::span<const std::uint8_t> rgba) = 0;
    virtual void delete_texture(std::uint64_t name) = 0;
};

// Bytes of textures one drain creates at most, so a burst of imports spreads its uploads over several frames
// instead of stalling one.
inline constexpr std::size_t kUploadBudgetBytes = std::size_t{16} * 1024 * 1024;

// Which uploads a drain makes first. Overview tiers are small and show an image at all; working tiers only make
// it sharper, so a burst of large uploads never keeps the next image from showing. A held upload is made only
// once `start_held_upload` lets it go (then as a later one): a new import's working tier, which the frame that
// takes the import keeps only when the image is drawn larger than its overview. Until then no drain spends a
// frame's time on a texture that is likely to be dropped unseen.
enum class UploadOrder : std::uint8_t { First, Later, Held };

struct DrainOutcome {
    std::size_t deleted = 0;
    std::size_t created = 0;
    bool uploads_remaining = false;  // the frame loop asks for another frame while this holds
};

// Shared by the render state holders (import threads, the application) and every handle it made. One mutex
// guards the entries; it is held only to push or take them and to publish a created name into its handle,
// never during a GL call. Handles it made point back at it (shared), it points at them only while their upload
// is queued or being created, and a handle's drop removes that pointer under the lock first. Uploads are known
// by a serial number that is never handed out twice, never by the handle's address: a dropped handle's memory
// may hold the next handle at once.
class TextureQueue : public std::enable_shared_from_this<TextureQueue> {
public:
    static std::shared_ptr<TextureQueue> create();

    TextureQueue(const TextureQueue&) = delete;
    TextureQueue& operator=(const TextureQueue&) = delete;

    // Any thread. Queues `rgba` (width × height × 4 bytes, checked by the caller) for creation and returns its
    // handle, without id and view until a drain made it. After `close` the handle simply never gets one.
    std::shared_ptr<const canvas::render::NativeTextureHandle> queue_upload(canvas::render::SharedPixels rgba,
                                                                            std::uint32_t width, std::uint32_t height,
                                                                            UploadOrder order = UploadOrder::Later);
    // Any thread: a texture name for the GL thread to delete at its next drain. Ignored once closed.
    void queue_deletion(std::uint64_t name);

    // Any thread: the held upload of `handle` is made from the next drain on, after the uploads queued before.
    // Nothing for a handle whose upload is not held.
    static void start_held_upload(const canvas::render::NativeTextureHandle& handle);

    // GL thread, once per frame before import results are taken: deletes every queued name, then creates queued
    // textures, the `First` ones before the `Later` ones and each in the order queued, while the bytes made stay
    // within `budget_bytes`; the first is made whatever its size, so a texture larger than the budget is never
    // starved. Only one thread drains.
    DrainOutcome drain(TextureCreator& creator, std::size_t budget_bytes = kUploadBudgetBytes);

    // The uploads that wait for a drain; held ones do not.
    std::size_t pending_uploads() const;

    // GL thread, after its last drain, before the context goes (destroying the context frees every name): drops
    // what is queued; later uploads, deletions and drops do nothing.
    void close();

private:
    friend class canvas::render::NativeTextureHandle;

    struct Upload {
        std::uint64_t serial = 0;  // the handle's `upload_serial`
        // Valid while queued or in flight: the handle's drop takes the upload out, or marks it dropped, first.
        canvas::render::NativeTextureHandle* handle = nullptr;
        canvas::render::SharedPixels rgba;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };

    TextureQueue() = default;

    // The last owner of `handle` let go, on any thread.
    void release(const canvas::render::NativeTextureHandle& handle) noexcept;

    // The queued uploads by order.
    std::deque<Upload>& uploads(UploadOrder order) {
        switch (order) {
            case UploadOrder::First:
                return first_uploads_;
            case UploadOrder::Held:
                return held_uploads_;
            case UploadOrder::Later:
                break;
        }
        return uploads_;
    }
    // The deque a drain takes from next, or none when both are empty.
    std::deque<Upload>* next_uploads();

    mutable std::mutex mutex_;
    std::deque<Upload> first_uploads_;
    std::deque<Upload> uploads_;
    std::deque<Upload> held_uploads_;
    std::vector<std::uint64_t> deletions_;
    std::atomic<std::uint64_t> next_serial_{1};  // 0 stands for none
    // The serial of the upload a drain is creating right now (0 for none), and whether its handle was dropped
    // meanwhile.
    std::uint64_t in_flight_ = 0;
    bool in_flight_dropped_ = false;
    bool closed_ = false;
};

}  // namespace platform::texture_queue
