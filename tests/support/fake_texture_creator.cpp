// The fake texture creator.
#include "support/fake_texture_creator.hpp"

namespace support {

// Hands out names counting up from 1 and stores a copy of the bytes under each.
std::uint64_t FakeTextureCreator::create_texture(std::uint32_t width, std::uint32_t height,
                                                 std::span<const std::uint8_t> rgba) {
    const std::uint64_t name = next_name_++;
    // The copy outlives the caller's buffer; the raw pointer is kept beside it for comparison.
    created[name] = Texture{width, height, std::vector<std::uint8_t>(rgba.begin(), rgba.end()), rgba.data()};
    if (during_create) during_create(name);
    return name;
}

// The entry in `created` stays, so its bytes can still be inspected.
void FakeTextureCreator::delete_texture(std::uint64_t name) { deleted.push_back(name); }

}  // namespace support
