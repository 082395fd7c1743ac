// BMP, TGA and Radiance HDR through stb_image (Debian's compiled libstb), plus our own reader for run-length
// encoded BMPs, which stb does not read. stb's global settings (flip, gamma) are never touched.
#include <stb/stb_image.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "jobs/image_formats_internal.hpp"

namespace jobs::image_formats::detail {

namespace {

constexpr std::uint32_t kBitmapRle8 = 1;
constexpr std::uint32_t kBitmapRle4 = 2;
constexpr std::size_t kBmpFileHeaderSize = 14;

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

bool bmp_is_run_length_encoded(std::span<const std::uint8_t> bytes) {
    if (!starts_with_bytes(bytes, "BM")) return false;
    const auto header = read_bitmap_info_header(bytes.subspan(std::min<std::size_t>(bytes.size(), kBmpFileHeaderSize)));
    return header && (header->compression == kBitmapRle8 || header->compression == kBitmapRle4);
}

CodecResult decode_bmp_rgba(std::span<const std::uint8_t> bytes) {
    // stb's own checks differ by version; a zero side is refused here, the same for every BMP.
    const auto header = read_bitmap_info_header(bytes.subspan(std::min<std::size_t>(bytes.size(), kBmpFileHeaderSize)));
    if (header && (header->width == 0 || header->height == 0)) return util::fail(std::string(kZeroSideCause));
    return bmp_is_run_length_encoded(bytes) ? decode_bmp_rle_rgba(bytes) : decode_stb_rgba(bytes);
}

// Pixels that the run-length codes skip (deltas, early ends of line) stay transparent.
CodecResult decode_bmp_rle_rgba(std::span<const std::uint8_t> bytes) {
    const auto data_offset = read_le32(bytes, 10);
    const auto header = read_bitmap_info_header(bytes.subspan(std::min<std::size_t>(bytes.size(), kBmpFileHeaderSize)));
    if (!data_offset || !header) return util::fail(std::string("BMP header is truncated"));
    const bool rle8 = header->compression == kBitmapRle8;
    if (header->bit_count != (rle8 ? 8 : 4)) {
        return util::fail(std::string("BMP bit count does not match its compression"));
    }
    const std::int32_t signed_width = header->width;
    const std::int32_t signed_height = header->height;
    if (signed_width == 0 || signed_height == 0) return util::fail(std::string(kZeroSideCause));
    if (signed_width < 0 || signed_height == INT32_MIN) return util::fail(std::string("BMP has an invalid size"));
    const bool top_down = signed_height < 0;
    const auto width = static_cast<std::uint32_t>(signed_width);
    const auto height = static_cast<std::uint32_t>(top_down ? -signed_height : signed_height);
    if (auto fits = check_decode_limit(width, height, 4); !fits) return util::fail(fits.error());

    const std::uint32_t max_colors = 1u << header->bit_count;
    const std::uint32_t palette_size =
        header->colors_used == 0 ? max_colors : std::min(header->colors_used, max_colors);
    const std::uint64_t palette_at = kBmpFileHeaderSize + std::uint64_t{header->header_size};
    if (palette_at + std::uint64_t{palette_size} * 4 > bytes.size()) {
        return util::fail(std::string("BMP palette is truncated"));
    }
    const auto palette = bytes.subspan(static_cast<std::size_t>(palette_at), std::size_t{palette_size} * 4);

    RgbaImage image{PixelBytes(std::size_t{width} * height * 4, 0), width, height};
    std::uint32_t x = 0;
    std::uint32_t y = 0;  // counted from the first stored row
    const auto put = [&](std::uint32_t index) {
        if (x < width && y < height && index < palette_size) {
            const std::uint32_t row = top_down ? y : height - 1 - y;
            auto* pixel = image.rgba.data() + (std::size_t{row} * width + x) * 4;
            pixel[0] = palette[index * 4 + 2];
            pixel[1] = palette[index * 4 + 1];
            pixel[2] = palette[index * 4];
            pixel[3] = 255;
        }
        ++x;
    };

    std::size_t at = *data_offset;
    while (y < height && at < bytes.size() && bytes.size() - at >= 2) {
        const std::uint8_t count = bytes[at];
        const std::uint8_t value = bytes[at + 1];
        at += 2;
        if (count > 0) {
            for (unsigned i = 0; i < count && x < width; ++i)
                put(rle8 ? value : (i % 2 == 0 ? value >> 4 : value & 0x0f));
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            break;
        } else if (value == 2) {  // move right and down
            if (bytes.size() - at < 2) break;
            x += bytes[at];
            y += bytes[at + 1];
            at += 2;
        } else {  // a literal run of `value` pixels, padded to an even byte count
            const std::size_t literal_bytes = rle8 ? value : (value + 1u) / 2;
            if (bytes.size() - at < literal_bytes) break;
            for (unsigned i = 0; i < value; ++i) {
                const std::uint8_t packed = bytes[at + (rle8 ? i : i / 2)];
                put(rle8 ? packed : (i % 2 == 0 ? packed >> 4 : packed & 0x0f));
            }
            at += literal_bytes + (literal_bytes % 2);
        }
    }
    return image;
}

}  // namespace jobs::image_formats::detail
