// A texture factory that records every upload, update and release, and keeps copies of the pixels it was
// given so that tests can see what reached the "GPU".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "canvas/render_texture.hpp"

namespace support {

class FakeTextureFactory : public canvas::render::TextureFactory {
public:
    struct Upload {
        std::uint64_t id = 0;
        std::string name;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        canvas::render::TextureOptions options;
        std::vector<std::uint8_t> rgba;
    };
    struct Update {
        std::uint64_t id = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::vector<std::uint8_t> rgba;
    };

    std::vector<Upload> uploads;
    std::vector<Update> updates;
    std::vector<std::uint64_t> releases;
    // The next creation fails with this message, when set.
    std::string fail_next_create;

protected:
    util::Result<std::uint64_t> create_texture(const std::string& name, std::uint32_t width, std::uint32_t height,
                                               std::span<const std::uint8_t> rgba,
                                               const canvas::render::TextureOptions& options) override;
    util::Status write_texture(std::uint64_t id, std::uint32_t width, std::uint32_t height,
                               std::span<const std::uint8_t> rgba) override;
    void release_texture(std::uint64_t id) override { releases.push_back(id); }

private:
    std::uint64_t next_id_ = 1;
};

}  // namespace support
