// A texture factory that only hands out ids, for a canvas drawn without a GL context (headless runs and the
// frame benchmark): every upload succeeds and nothing is kept. Main (UI) thread only.
#pragma once

#include <cstdint>

#include "canvas/render_texture.hpp"

namespace canvas::render {

class IdOnlyTextureFactory final : public TextureFactory {
protected:
    util::Result<std::uint64_t> create_texture(const std::string& name, std::uint32_t width, std::uint32_t height,
                                               std::span<const std::uint8_t> rgba,
                                               const TextureOptions& options) override;
    util::Status write_texture(std::uint64_t id, std::uint32_t width, std::uint32_t height,
                               std::span<const std::uint8_t> rgba) override;
    void release_texture(std::uint64_t id) override;

private:
    std::uint64_t next_id_ = 1;
};

}  // namespace canvas::render
