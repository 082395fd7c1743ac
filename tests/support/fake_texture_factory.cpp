// The recording texture factory of the canvas tests.
#include "support/fake_texture_factory.hpp"

#include <utility>

namespace support {

namespace {

// Reads width × height × 4 bytes from the pointer alone, as a GL upload does, so that the sanitizer run
// catches any buffer that reaches an implementation unchecked.
std::vector<std::uint8_t> read_like_gl(const std::uint8_t* data, std::uint32_t width, std::uint32_t height) {
    const std::size_t length = static_cast<std::size_t>(width) * height * 4;
    return {data, data + length};
}

}  // namespace

util::Result<std::uint64_t> FakeTextureFactory::create_texture(const std::string& name, std::uint32_t width,
                                                               std::uint32_t height,
                                                               std::span<const std::uint8_t> rgba,
                                                               const canvas::render::TextureOptions& options) {
    if (!fail_next_create.empty()) return util::fail(std::exchange(fail_next_create, {}));
    const std::uint64_t id = next_id_++;
    uploads.push_back({id, name, width, height, options, read_like_gl(rgba.data(), width, height)});
    return id;
}

util::Status FakeTextureFactory::write_texture(std::uint64_t id, std::uint32_t width, std::uint32_t height,
                                               std::span<const std::uint8_t> rgba) {
    updates.push_back({id, width, height, read_like_gl(rgba.data(), width, height)});
    return {};
}

}  // namespace support
