// GUI textures as the core sees them: a shared handle on a texture of the GUI toolkit, and the factory
// interface that creates, rewrites and releases them. The GL implementation lives with the drawing code;
// tests use an in-process fake. Main (UI) thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "util/result.hpp"

namespace canvas::render {

class TextureFactory;

enum class TextureFilter { Nearest, Linear };
enum class TextureWrap { ClampToEdge, Repeat };

// How an RGBA8 texture is sampled. The defaults are what every canvas upload uses.
struct TextureOptions {
    TextureFilter magnification = TextureFilter::Linear;
    TextureFilter minification = TextureFilter::Linear;
    TextureWrap wrap = TextureWrap::ClampToEdge;
    bool mipmaps = false;

    bool operator==(const TextureOptions&) const = default;
};

// A shared handle on one GUI texture: opaque id, pixel size and name. Copies share the texture; the last
// copy to go asks the factory to release it. A default-made handle is empty: drawing skips it.
// Owned and copied on the main thread only; the factory that made it must outlive every copy.
class GuiTexture {
public:
    GuiTexture() = default;

    bool empty() const { return !shared_; }
    explicit operator bool() const { return !empty(); }
    std::uint64_t id() const { return shared_ ? shared_->id : 0; }
    std::uint32_t width() const { return shared_ ? shared_->width : 0; }
    std::uint32_t height() const { return shared_ ? shared_->height : 0; }
    const std::string& name() const;

private:
    friend class TextureFactory;

    struct Shared {
        std::uint64_t id = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::string name;
        TextureFactory* factory = nullptr;
        ~Shared();
    };

    std::shared_ptr<Shared> shared_;
};

// Creates and updates GUI textures from unpremultiplied RGBA8 pixels. The public operations check the
// buffer before an implementation sees it: an implementation never reads a buffer whose length is not
// exactly width × height × 4, nor one with a zero side.
class TextureFactory {
public:
    virtual ~TextureFactory() = default;

    // A new texture named `name` (the toolkit's texture list shows it), or
    // "cannot upload texture {}: {} bytes for {}x{} pixels" when the buffer does not fit the size.
    util::Result<GuiTexture> upload(std::string name, std::uint32_t width, std::uint32_t height,
                                    std::span<const std::uint8_t> rgba, const TextureOptions& options = {});

    // Rewrites the pixels of an existing texture (an animation's next frame), with the same check.
    util::Status update(const GuiTexture& texture, std::uint32_t width, std::uint32_t height,
                        std::span<const std::uint8_t> rgba);

protected:
    // Called only with a checked buffer; returns the new texture's id.
    virtual util::Result<std::uint64_t> create_texture(const std::string& name, std::uint32_t width,
                                                       std::uint32_t height, std::span<const std::uint8_t> rgba,
                                                       const TextureOptions& options) = 0;
    virtual util::Status write_texture(std::uint64_t id, std::uint32_t width, std::uint32_t height,
                                       std::span<const std::uint8_t> rgba) = 0;
    // Called once per texture, by the last handle that goes.
    virtual void release_texture(std::uint64_t id) = 0;

private:
    friend struct GuiTexture::Shared;
};

// The check every upload makes: a non-zero size whose 64-bit byte count equals the buffer's length.
util::Status check_rgba_buffer(const std::string& name, std::uint32_t width, std::uint32_t height,
                               std::size_t length);

}  // namespace canvas::render
