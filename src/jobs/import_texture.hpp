// The GPU preview textures that import threads hand to the canvas: the shared native texture handle and
// the three forms a loaded or cropped item's preview arrives in. Building the textures is the import jobs' work.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace jobs::import {

// A texture an import thread created and registered with the GUI renderer. Always held through a
// std::shared_ptr (atomic count): copies share it, and the last holder's drop runs the free action on
// whatever thread that is. The free action therefore must not touch GL itself; the renderer side routes
// it to its deletion queue on the GL thread. Immutable once built, so any thread may read it.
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

    // The id the GUI renderer knows the texture by: a mesh's texture, and the key that batches images.
    std::uint64_t texture_id() const { return texture_id_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    // What the image pass binds; a handle without a view is left to the mesh painter.
    std::optional<std::uint64_t> view() const { return view_; }

private:
    NativeTextureHandle(std::uint64_t texture_id, std::uint32_t width, std::uint32_t height,
                        std::optional<std::uint64_t> view, FreeAction free_action);

    std::uint64_t texture_id_;
    std::uint32_t width_;
    std::uint32_t height_;
    std::optional<std::uint64_t> view_;
    FreeAction free_action_;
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

}  // namespace jobs::import
