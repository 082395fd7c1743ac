// TGA and Radiance HDR through stb_image (Debian's compiled libstb). stb's global settings (flip, gamma) are never
// touched.
#include <stb/stb_image.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "image_formats/image_formats_internal.hpp"

namespace jobs::image_formats::detail {

namespace {

struct StbFree {
    void operator()(void* data) const { stbi_image_free(data); }
};

std::string stb_reason() {
    const char* reason = stbi_failure_reason();
    return reason ? std::string(reason) : std::string("unknown stb_image failure");
}

// stb takes lengths as int; its size probe runs before anything is allocated.
util::Result<int> stb_length(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return util::fail(std::string("image data too large"));
    return static_cast<int>(bytes.size());
}

// stb's run-length scanline reader never ends on a zero count, and past the end of the data it reads zeros, so a
// truncated or corrupted file would hang it. The runs are walked here first; data on which stb would stop by
// itself (flat pixels, a wrong scanline length, an overlong run) is left to it.
bool hdr_runs_terminate(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto blank = text.find("\n\n");
    if (blank == std::string_view::npos) return true;
    const auto line_end = text.find('\n', blank + 2);
    if (line_end == std::string_view::npos) return true;
    unsigned height = 0;
    unsigned width = 0;
    const std::string resolution(text.substr(blank + 2, line_end - blank - 2));
    if (std::sscanf(resolution.c_str(), "-Y %u +X %u", &height, &width) != 2) return true;
    if (width < 8 || width >= 32768) return true;  // stb reads such widths as flat pixels

    std::size_t at = line_end + 1;
    for (unsigned row = 0; row < height; ++row) {
        if (at >= bytes.size() || bytes.size() - at < 4) return true;  // stb reads zeros past the end as flat pixels
        if (bytes[at] != 2 || bytes[at + 1] != 2 || (bytes[at + 2] & 0x80)) return true;
        if (((unsigned{bytes[at + 2]} << 8) | bytes[at + 3]) != width) return true;
        at += 4;
        for (int channel = 0; channel < 4; ++channel) {
            unsigned filled = 0;
            while (filled < width) {
                if (at >= bytes.size()) return false;
                unsigned count = bytes[at++];
                if (count > 128) {
                    count -= 128;
                    ++at;
                } else if (count == 0) {
                    return false;
                } else {
                    at += count;
                }
                if (count > width - filled) return true;  // stb refuses an overlong run
                filled += count;
            }
        }
    }
    return true;
}

}  // namespace

CodecResult decode_stb_rgba(std::span<const std::uint8_t> bytes) {
    auto length = stb_length(bytes);
    if (!length) return util::fail(length.error());
    int width = 0;
    int height = 0;
    int channels = 0;
    if (!stbi_info_from_memory(bytes.data(), *length, &width, &height, &channels)) return util::fail(stb_reason());
    if (auto fits = check_decode_limit(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                       static_cast<std::uint64_t>(channels));
        !fits) {
        return util::fail(fits.error());
    }
    // stb's buffer comes from malloc (stbi_image_free is free in this build) and is kept without a copy.
    stbi_uc* data = stbi_load_from_memory(bytes.data(), *length, &width, &height, &channels, 4);
    if (!data) return util::fail(stb_reason());
    const auto out_width = static_cast<std::uint32_t>(width);
    const auto out_height = static_cast<std::uint32_t>(height);
    return RgbaImage{PixelBytes::adopt_malloced(data, std::size_t{out_width} * out_height * 4), out_width, out_height};
}

CodecResult decode_hdr_rgba(std::span<const std::uint8_t> bytes) {
    auto length = stb_length(bytes);
    if (!length) return util::fail(length.error());
    // stb's float loader would turn any other format into linear light by its own gamma.
    if (!stbi_is_hdr_from_memory(bytes.data(), *length)) return util::fail(std::string("not a Radiance HDR image"));
    if (!hdr_runs_terminate(bytes)) return util::fail(std::string("truncated or corrupt run-length data"));
    int width = 0;
    int height = 0;
    int channels = 0;
    if (!stbi_info_from_memory(bytes.data(), *length, &width, &height, &channels)) return util::fail(stb_reason());
    if (auto fits = check_decode_limit(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                       static_cast<std::uint64_t>(channels) * sizeof(float));
        !fits) {
        return util::fail(fits.error());
    }
    std::unique_ptr<float, StbFree> data(stbi_loadf_from_memory(bytes.data(), *length, &width, &height, &channels, 4));
    if (!data) return util::fail(stb_reason());
    const std::size_t pixel_count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    return RgbaImage{rgba8_from_f32({data.get(), pixel_count * 4}, SampleLayout::Rgba, pixel_count),
                     static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

}  // namespace jobs::image_formats::detail
