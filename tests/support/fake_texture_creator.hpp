// An in-process stand-in for the GL texture creator: hands out increasing names, keeps each texture's bytes
// and logs deletions, so texture-queue tests run without a GL context. Called on the draining thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <vector>

#include "platform/texture_queue.hpp"

namespace support {

class FakeTextureCreator : public platform::texture_queue::TextureCreator {
public:
    struct Texture {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::vector<std::uint8_t> rgba;
        const std::uint8_t* source = nullptr;  // the queued buffer, to tell uploads apart
    };

    std::uint64_t create_texture(std::uint32_t width, std::uint32_t height,
                                 std::span<const std::uint8_t> rgba) override;
    void delete_texture(std::uint64_t name) override;

    std::map<std::uint64_t, Texture> created;  // by name
    std::vector<std::uint64_t> deleted;        // in order
    // Runs inside create_texture, after the texture exists and before its name is returned.
    std::function<void(std::uint64_t name)> during_create;

private:
    std::uint64_t next_name_ = 1;
};

}  // namespace support
