// The GUI texture handle and the buffer check in front of every texture upload.
#include "canvas/render_texture.hpp"

#include "util/format.hpp"

namespace canvas::render {

// Puts one buffer check in front of both uploads and updates, then passes the pixels to the
// virtual calls of the concrete factory. An upload keeps the returned id, size and name in a block
// that copies of the handle share, and that block's destructor gives the id back to the factory.
// An update writes to the same id, so every copy sees the new size.
const std::string& GuiTexture::name() const {
    static const std::string kNoName;
    return shared_ ? shared_->name : kNoName;
}

GuiTexture::Shared::~Shared() {
    if (factory) factory->release_texture(id);
}

util::Status check_rgba_buffer(const std::string& name, std::uint32_t width, std::uint32_t height,
                               std::size_t length) {
    // width × height fits 64 bits; comparing length / 4 avoids the overflow of × 4.
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
    // A 2x2 texture needs 16 bytes, as 16 / 4 = 2 × 2. The remainder test rejects 17, which the
    // division alone would round down to 4 and accept.
    if (width == 0 || height == 0 || length % 4 != 0 || length / 4 != pixels) {
        return util::fail(util::format("cannot upload texture {}: {} bytes for {}x{} pixels", name, length, width,
                                       height));
    }
    return {};
}

util::Result<GuiTexture> TextureFactory::upload(std::string name, std::uint32_t width, std::uint32_t height,
                                                std::span<const std::uint8_t> rgba, const TextureOptions& options) {
    if (auto checked = check_rgba_buffer(name, width, height, rgba.size()); !checked) {
        return util::fail(checked.error());
    }
    auto id = create_texture(name, width, height, rgba, options);
    if (!id) return util::fail(id.error());
    // The shared block is made only once an id exists, so a failed creation never leads to a
    // release.
    GuiTexture texture;
    texture.shared_ = std::make_shared<GuiTexture::Shared>();
    texture.shared_->id = *id;
    texture.shared_->width = width;
    texture.shared_->height = height;
    texture.shared_->name = std::move(name);
    texture.shared_->factory = this;
    return texture;
}

util::Status TextureFactory::update(const GuiTexture& texture, std::uint32_t width, std::uint32_t height,
                                    std::span<const std::uint8_t> rgba) {
    if (auto checked = check_rgba_buffer(texture.name(), width, height, rgba.size()); !checked) return checked;
    if (texture.empty()) return util::fail("cannot update an empty texture");
    if (auto written = write_texture(texture.id(), width, height, rgba); !written) return written;
    // Set only after the write succeeded, so a failed update leaves the old size in place.
    texture.shared_->width = width;
    texture.shared_->height = height;
    return {};
}

}  // namespace canvas::render
