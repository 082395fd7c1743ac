// The recording texture factory of the canvas tests.
#include "support/fake_texture_factory.hpp"

#include <utility>

namespace test_support {

util::Result<std::uint64_t> FakeTextureFactory::create_texture(const std::string& name, std::uint32_t width,
                                                               std::uint32_t height,
                                                               std::span<const std::uint8_t> rgba,
                                                               const canvas::render::TextureOptions& options) {
    if (!fail_next_create.empty()) return util::fail(std::exchange(fail_next_create, {}));
    const std::uint64_t id = next_id_++;
    uploads.push_back({id, name, width, height, options, {rgba.begin(), rgba.end()}});
    return id;
}

util::Status FakeTextureFactory::write_texture(std::uint64_t id, std::uint32_t width, std::uint32_t height,
                                               std::span<const std::uint8_t> rgba) {
    updates.push_back({id, width, height, {rgba.begin(), rgba.end()}});
    return {};
}

}  // namespace test_support
