// The texture queue: uploads and deletions pushed from any thread, drained on the GL thread.
#include "platform/texture_queue.hpp"

#include <algorithm>
#include <cassert>

namespace platform::texture_queue {

using canvas::render::NativeTextureHandle;

std::shared_ptr<TextureQueue> TextureQueue::create() { return std::shared_ptr<TextureQueue>(new TextureQueue()); }

std::shared_ptr<const NativeTextureHandle> TextureQueue::queue_upload(canvas::render::SharedPixels rgba,
                                                                        std::uint32_t width, std::uint32_t height,
                                                                        UploadOrder order) {
    const std::uint64_t serial = next_serial_.fetch_add(1, std::memory_order_relaxed);
    std::shared_ptr<NativeTextureHandle> handle(
        new NativeTextureHandle(0, width, height, std::nullopt, {}, shared_from_this(), serial));
    std::lock_guard lock(mutex_);
    if (!closed_) uploads(order).push_back({serial, handle.get(), std::move(rgba), width, height});
    return handle;
}

std::deque<TextureQueue::Upload>* TextureQueue::next_uploads() {
    if (!first_uploads_.empty()) return &first_uploads_;
    if (!uploads_.empty()) return &uploads_;
    return nullptr;
}

void TextureQueue::queue_deletion(std::uint64_t name) {
    std::lock_guard lock(mutex_);
    if (!closed_) deletions_.push_back(name);
}

void TextureQueue::start_held_upload(const NativeTextureHandle& handle) {
    TextureQueue* queue = handle.queue_.get();
    if (!queue) return;
    std::lock_guard lock(queue->mutex_);
    auto& held = queue->held_uploads_;
    const std::uint64_t serial = handle.upload_serial();
    const auto found =
        std::find_if(held.begin(), held.end(), [&](const Upload& upload) { return upload.serial == serial; });
    if (found == held.end()) return;
    queue->uploads_.push_back(std::move(*found));
    held.erase(found);
}

void TextureQueue::release(const NativeTextureHandle& handle) noexcept {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    // Read under the lock: a drain publishes the name under it too, so the name is either seen here or the
    // upload is still queued or in flight.
    if (const std::uint64_t name = handle.texture_id(); name != 0) {
        try {
            deletions_.push_back(name);
        } catch (...) {
            // Out of memory in a destructor: leaking one texture beats ending the program.
        }
        return;
    }
    const std::uint64_t serial = handle.upload_serial();
    if (in_flight_ == serial) {
        in_flight_dropped_ = true;
        return;
    }
    // Not made yet: cancel the upload, so nothing is ever created for it (and its pixels go now). A failed
    // creation left nothing.
    const auto queued_for = [&](const Upload& upload) { return upload.serial == serial; };
    if (std::erase_if(first_uploads_, queued_for) > 0 || std::erase_if(uploads_, queued_for) > 0) return;
    std::erase_if(held_uploads_, queued_for);
}

DrainOutcome TextureQueue::drain(TextureCreator& creator, std::size_t budget_bytes) {
    DrainOutcome outcome;
    std::vector<std::uint64_t> deletions;
    {
        std::lock_guard lock(mutex_);
        deletions.swap(deletions_);
    }
    for (const std::uint64_t name : deletions) creator.delete_texture(name);
    outcome.deleted = deletions.size();

    std::size_t bytes_made = 0;
    std::size_t attempted = 0;
    for (;;) {
        Upload upload;
        {
            std::lock_guard lock(mutex_);
            assert(in_flight_ == 0 && "one thread drains the texture queue");
            std::deque<Upload>* queued = next_uploads();
            if (!queued) break;
            const std::size_t bytes = std::size_t{queued->front().width} * queued->front().height * 4;
            if (attempted > 0 && bytes > budget_bytes - std::min(bytes_made, budget_bytes)) {
                outcome.uploads_remaining = true;
                break;
            }
            upload = std::move(queued->front());
            queued->pop_front();
            in_flight_ = upload.serial;
            in_flight_dropped_ = false;
            bytes_made += bytes;
            ++attempted;
        }
        const std::uint64_t name = creator.create_texture(upload.width, upload.height, *upload.rgba);
        bool orphaned = false;
        {
            std::lock_guard lock(mutex_);
            orphaned = in_flight_dropped_;
            // Not dropped: its drop would have to take this lock first, so the handle is still alive here.
            if (!orphaned && name != 0) upload.handle->publish_created(name);
            in_flight_ = 0;
        }
        if (name != 0) ++outcome.created;
        if (orphaned && name != 0) {
            // Dropped while being made: it never became visible, so delete it right away.
            creator.delete_texture(name);
            ++outcome.deleted;
        }
    }
    return outcome;
}

std::size_t TextureQueue::pending_uploads() const {
    std::lock_guard lock(mutex_);
    return first_uploads_.size() + uploads_.size();
}

void TextureQueue::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    first_uploads_.clear();
    uploads_.clear();
    held_uploads_.clear();
    deletions_.clear();
}

}  // namespace platform::texture_queue
