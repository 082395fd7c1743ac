// Ids without textures.
#include "canvas/render_texture_ids.hpp"

namespace canvas::render {

// Meets the factory interface with a counter alone: the base class still checks each buffer, but
// the pixels are ignored.
util::Result<std::uint64_t> IdOnlyTextureFactory::create_texture(const std::string&, std::uint32_t, std::uint32_t,
                                                                 std::span<const std::uint8_t>,
                                                                 const TextureOptions&) {
    // The first id is 1, so none equals the 0 that an empty handle reports.
    return next_id_++;
}

util::Status IdOnlyTextureFactory::write_texture(std::uint64_t, std::uint32_t, std::uint32_t,
                                                 std::span<const std::uint8_t>) {
    return {};
}

void IdOnlyTextureFactory::release_texture(std::uint64_t) {}

}  // namespace canvas::render
