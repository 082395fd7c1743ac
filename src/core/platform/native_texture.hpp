// GPU textures made outside the GUI toolkit for the canvas to draw: the shared native texture handle that import
// threads hand over, and the three forms a loaded or cropped item's preview arrives in. GL objects belong to the
// GL thread, so a job only queues the upload (platform::texture_queue) and gets the handle at once; the handle
// gains its name when the GL thread made it. No GL types here.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "util/byte_buffer.hpp"

namespace platform::texture_queue {
class TextureQueue;
}

namespace canvas::render {

// Preview pixels (RGBA8, rows top to bottom) that the item and its queued upload share instead of copying:
// a 2000 × 1500 preview is 12 MB. Immutable once shared, so any thread may read it.
using SharedPixels = std::shared_ptr<const util::ByteBuffer>;

// A GPU texture for the canvas. Always held through a std::shared_ptr (atomic count): copies share it, and the
// last holder's drop releases the texture on whatever thread that is. A handle from the texture queue releases
// through the queue, which hands the deletion to the GL thread (or cancels an upload not yet made); a handle
// from `from_registered_texture` runs its free action. Any thread may read it: the size is fixed, and the id and
// view are atomics that the GL thread sets once when it has created the texture.
class NativeTextureHandle {
public:
    using FreeAction = std::function<void(std::uint64_t texture_id)>;

    // A handle on a texture registered under `texture_id`; `free_action` unregisters it.
    static std::shared_ptr<const NativeTextureHandle> from_registered_texture(std::uint64_t texture_id,
                                                                               std::uint32_t width,
                                                                               std::uint32_t height,
                                                                               std::optional<std::uint64_t> view,
                                                                               FreeAction free_action);

    NativeTextureHandle(const NativeTextureHandle&) = delete;
    NativeTextureHandle& operator=(const NativeTextureHandle&) = delete;
    ~NativeTextureHandle();

    // The id the GUI renderer knows the texture by (the GL name, ImGui's ImTextureID): a mesh's texture, and the
    // key that batches images. 0 while the GL thread has not created the texture yet.
    std::uint64_t texture_id() const { return texture_id_.load(std::memory_order_acquire); }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    // What the image pass binds (for GL the texture's name again); absent until the texture exists, and a handle
    // without a view is not drawn.
    std::optional<std::uint64_t> view() const {
        const std::uint64_t view = view_.load(std::memory_order_acquire);
        if (view == kNoView) return std::nullopt;
        return view;
    }

private:
    friend class platform::texture_queue::TextureQueue;

    // GL and the renderers never hand out name 0, so it stands for "no view".
    static constexpr std::uint64_t kNoView = 0;

    NativeTextureHandle(std::uint64_t texture_id, std::uint32_t width, std::uint32_t height,
                        std::optional<std::uint64_t> view, FreeAction free_action,
                        std::shared_ptr<platform::texture_queue::TextureQueue> queue, std::uint64_t upload_serial);

    // The number its queue knows its upload by; 0 for a handle from `from_registered_texture`.
    std::uint64_t upload_serial() const { return upload_serial_; }

    // The GL thread made the texture: from now on readers see its name as id and view.
    void publish_created(std::uint64_t name) {
        texture_id_.store(name, std::memory_order_release);
        view_.store(name, std::memory_order_release);
    }

    std::atomic<std::uint64_t> texture_id_;
    std::uint32_t width_;
    std::uint32_t height_;
    std::atomic<std::uint64_t> view_;
    FreeAction free_action_;
    std::shared_ptr<platform::texture_queue::TextureQueue> queue_;
    std::uint64_t upload_serial_;
};

// What comes with a loaded or cropped item for the canvas to show.
struct ImportedPreviewTexture {
    // No GPU texture: the canvas uploads the item's RGBA pixels itself.
    struct NoGpuTexture {};
    struct Native {
        std::shared_ptr<const NativeTextureHandle> handle;
    };
    // An SVG drawing: the GUI toolkit's image loader rasterises `bytes` under `uri` ("bytes://asset-svg-{}.svg").
    struct Svg {
        std::string uri;
        std::shared_ptr<const std::vector<std::uint8_t>> bytes;
        std::uint64_t width = 0;
        std::uint64_t height = 0;
    };

    std::variant<NoGpuTexture, Native, Svg> value;
};

}  // namespace canvas::render
