// PNG through libpng's low-level read API, converted to RGBA8 with the pixels exactly as stored: no gamma or
// colour-profile processing (the simplified API would apply the file's gAMA chunk). An APNG gives its default image.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "image_formats/image_formats_internal.hpp"

namespace jobs::image_formats::detail {

namespace {

// Text and ancillary chunks beyond this size are refused by libpng; pixels stream through IDAT and are unaffected.
constexpr png_alloc_size_t kChunkMallocMax = 64u << 20;

// Compressed chunks whose contents the image never uses: libpng would inflate each one (up to the limit above)
// before the first row, so twenty 100 MB text chunks in a 2 MB file cost seconds. Skipped unread instead.
constexpr png_byte kSkippedChunks[] = "tEXt\0zTXt\0iTXt\0iCCP";

// Everything libpng's callbacks touch. Lives in the caller's frame, outside the function that calls setjmp,
// so the longjmp skips no destructor.
struct PngReadState {
    std::span<const std::uint8_t> input;
    std::size_t offset = 0;
    char error[256] = {};
    bool over_limit = false;
    png_structp png = nullptr;
    png_infop info = nullptr;
    PixelBytes pixels;
    std::vector<png_bytep> rows;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

void on_png_error(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngReadState*>(png_get_error_ptr(png));
    std::snprintf(state->error, sizeof state->error, "%s", message ? message : "libpng error");
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void read_png_bytes(png_structp png, png_bytep out, png_size_t length) {
    auto* state = static_cast<PngReadState*>(png_get_io_ptr(png));
    if (state->input.size() - state->offset < length) png_error(png, "unexpected end of PNG data");
    std::memcpy(out, state->input.data() + state->offset, length);
    state->offset += length;
}

// Channels after palette and tRNS expansion, for the size check in the file's own sample layout.
std::uint64_t stored_bytes_per_pixel(png_structp png, png_infop info) {
    const int color_type = png_get_color_type(png, info);
    const bool has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    std::uint64_t channels = 0;
    switch (color_type) {
        case PNG_COLOR_TYPE_GRAY: channels = has_trns ? 2 : 1; break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
        case PNG_COLOR_TYPE_PALETTE: channels = has_trns ? 4 : 3; break;
        case PNG_COLOR_TYPE_RGB: channels = has_trns ? 4 : 3; break;
        default: channels = 4; break;
    }
    return channels * (png_get_bit_depth(png, info) == 16 ? 2 : 1);
}

// Holds the only setjmp; no object with a destructor is created in this function. Returns false on a libpng
// error (message in state.error) or a refused size (state.over_limit).
bool read_png(PngReadState& state) {
    if (setjmp(png_jmpbuf(state.png))) return false;

    png_set_read_fn(state.png, &state, read_png_bytes);
    // Our own limit governs the size, so libpng's default million-pixel side limit is lifted.
    png_set_user_limits(state.png, 0x7fffffff, 0x7fffffff);
    png_set_chunk_malloc_max(state.png, kChunkMallocMax);
    png_set_keep_unknown_chunks(state.png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks, sizeof kSkippedChunks / 5);
    png_read_info(state.png, state.info);

    state.width = png_get_image_width(state.png, state.info);
    state.height = png_get_image_height(state.png, state.info);
    if (saturating_size(state.width, state.height, stored_bytes_per_pixel(state.png, state.info)) >
        kDecodeMemoryLimit) {
        state.over_limit = true;
        return false;
    }

    const int color_type = png_get_color_type(state.png, state.info);
    const int bit_depth = png_get_bit_depth(state.png, state.info);
    if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(state.png);
    if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(state.png);
    if (png_get_valid(state.png, state.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(state.png);
    if (bit_depth == 16) png_set_scale_16(state.png);
    if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(state.png);
    png_set_filler(state.png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(state.png);
    png_read_update_info(state.png, state.info);
    if (png_get_rowbytes(state.png, state.info) != std::size_t{state.width} * 4) {
        png_error(state.png, "unexpected row layout after conversion to RGBA");
    }
    return true;
}

bool read_png_rows(PngReadState& state) {
    if (setjmp(png_jmpbuf(state.png))) return false;
    png_read_image(state.png, state.rows.data());
    return true;
}

}  // namespace

CodecResult decode_png_rgba(std::span<const std::uint8_t> bytes) {
    PngReadState state;
    state.input = bytes;
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_png_error, on_png_warning);
    if (!state.png) return util::fail(std::string("cannot create PNG reader"));
    state.info = png_create_info_struct(state.png);
    struct Release {
        PngReadState& state;
        ~Release() { png_destroy_read_struct(&state.png, &state.info, nullptr); }
    } release{state};
    if (!state.info) return util::fail(std::string("cannot create PNG reader"));

    if (!read_png(state)) {
        if (state.over_limit) {
            return util::fail(
                limit_cause(state.width, state.height,
                            saturating_size(state.width, state.height, stored_bytes_per_pixel(state.png, state.info)),
                            kDecodeMemoryLimit));
        }
        return util::fail(std::string(state.error));
    }
    // Allocated between the two libpng phases, where a std::bad_alloc may unwind normally.
    state.pixels = allocate_rgba(state.width, state.height);
    state.rows.resize(state.height);
    for (std::uint32_t y = 0; y < state.height; ++y) {
        state.rows[y] = state.pixels.data() + std::size_t{y} * state.width * 4;
    }
    if (!read_png_rows(state)) return util::fail(std::string(state.error));
    return RgbaImage{std::move(state.pixels), state.width, state.height};
}

}  // namespace jobs::image_formats::detail
