// JPEG: TurboJPEG straight into the RGBA buffer, then the libjpeg API as the second try (CMYK and YCCK files,
// and files that TurboJPEG refuses or only warns about, such as truncated ones). No EXIF orientation is applied.
#include <stdio.h>  // jpeglib.h needs FILE declared first

#include <jpeglib.h>
#include <turbojpeg.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>

#include "jobs/image_formats_internal.hpp"
#include "jobs/import_guard.hpp"
#include "util/format.hpp"

namespace jobs::image_formats::detail {

namespace {

// Frees the TurboJPEG handle on every return path of the first try.
struct TurboDecompressor {
    void operator()(void* handle) const { tjDestroy(handle); }
};

// Bytes per pixel as the file's components count them, not the four of the RGBA output, so a grey
// image is measured at 1. The second try measures by its component count in the same way.
std::uint64_t turbo_bytes_per_pixel(int colorspace) {
    switch (colorspace) {
        case TJCS_GRAY: return 1;
        case TJCS_CMYK:
        case TJCS_YCCK: return 4;
        default: return 3;
    }
}

// The first try. Any failure, warnings included, returns nothing and the bytes go to the second try; TurboJPEG's
// own texts are never shown.
std::optional<RgbaImage> decode_with_turbojpeg(std::span<const std::uint8_t> bytes) {
    std::unique_ptr<void, TurboDecompressor> handle(tjInitDecompress());
    if (!handle) return std::nullopt;
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(handle.get(), bytes.data(), bytes.size(), &width, &height, &subsampling, &colorspace) !=
        0) {
        return std::nullopt;
    }
    // TurboJPEG 2.1 cannot turn CMYK into RGBA.
    if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) return std::nullopt;
    // The sizes are signed here; they must be positive before they are converted to unsigned.
    if (width <= 0 || height <= 0) return std::nullopt;
    // The limit's own message is dropped here; the second try checks the limit again and reports
    // it.
    if (!check_decode_limit(width, height, turbo_bytes_per_pixel(colorspace))) return std::nullopt;

    RgbaImage image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    // A failed allocation becomes false, so it too leads to the second try instead of an
    // exception.
    const bool allocated = import::guard_job(
        [&] {
            image.rgba = allocate_rgba(image.width, image.height);
            return true;
        },
        [](const std::string&) { return false; });
    if (!allocated) return std::nullopt;
    // Flags 0: the fast DCT and fast upsampling flags would change pixels.
    if (tjDecompress2(handle.get(), bytes.data(), bytes.size(), image.rgba.data(), width, width * 4, height, TJPF_RGBA,
                      0) != 0) {
        // A warning also gives a nonzero result, so a partly decoded picture is discarded here and
        // the second try starts from the bytes again.
        return std::nullopt;
    }
    return image;
}

// Lives in the caller's frame so that libjpeg's longjmp skips no destructor.
struct JpegReadState {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    // Set anew by each function that calls into libjpeg; on_jpeg_error jumps to whichever set it
    // last.
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
    // Tells a refusal for size from a library error, because `message` stays empty in that case.
    bool over_limit = false;
    bool cmyk = false;
    bool inverted_cmyk = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t bytes_per_pixel = 0;
    PixelBytes pixels;
};

void on_jpeg_error(j_common_ptr info) {
    // libjpeg hands back only its own struct, so the state is reached through client_data, which
    // has to be set before any call that can fail.
    auto* state = reinterpret_cast<JpegReadState*>(info->client_data);
    (*info->err->format_message)(info, state->message);
    // libjpeg requires that error_exit does not return; the jump makes the active setjmp return 1,
    // and its function then returns false.
    std::longjmp(state->jump, 1);
}

// Warnings (a truncated file among them) are tolerated and never printed.
void on_jpeg_message(j_common_ptr) {}

bool start_libjpeg(JpegReadState& state, std::span<const std::uint8_t> bytes) {
    // Reached a second time through the jump. Locals with destructors must not be added below,
    // since the jump would skip them.
    if (setjmp(state.jump)) return false;
    jpeg_create_decompress(&state.info);
    state.info.client_data = &state;
    // The source reads from the span without copying it, so the bytes must stay valid until the
    // last row is read.
    jpeg_mem_src(&state.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&state.info, TRUE);

    state.width = state.info.image_width;
    state.height = state.info.image_height;
    state.bytes_per_pixel = static_cast<std::uint64_t>(state.info.num_components);
    // Comes before jpeg_start_decompress, which allocates the library's working buffers for the
    // image.
    if (saturating_size(state.width, state.height, state.bytes_per_pixel) > kDecodeMemoryLimit) {
        state.over_limit = true;
        return false;
    }
    state.cmyk = state.info.jpeg_color_space == JCS_CMYK || state.info.jpeg_color_space == JCS_YCCK;
    // Adobe applications write CMYK inverted and mark it with their APP14 segment.
    state.inverted_cmyk = state.cmyk && state.info.saw_Adobe_marker;
    // libjpeg converts YCCK to CMYK but not to RGB, so both kinds leave as CMYK and are converted
    // afterwards. Either output has four bytes per pixel.
    state.info.out_color_space = state.cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&state.info);
    // The row reader writes four bytes per pixel into a buffer sized from the header, so any other
    // layout would not fit it.
    if (state.info.output_components != 4 || state.info.output_width != state.width ||
        state.info.output_height != state.height) {
        std::snprintf(state.message, sizeof state.message, "unexpected output layout");
        return false;
    }
    return true;
}

bool read_libjpeg_rows(JpegReadState& state) {
    // A jump target is valid only while the function that set it is running, and start_libjpeg has
    // returned, so this function needs its own.
    if (setjmp(state.jump)) return false;
    const std::size_t stride = std::size_t{state.width} * 4;
    while (state.info.output_scanline < state.info.output_height) {
        JSAMPROW row = state.pixels.data() + state.info.output_scanline * stride;
        // The library advances output_scanline itself; a call that yields no row would leave it in
        // place and the loop would never end.
        if (jpeg_read_scanlines(&state.info, &row, 1) != 1) {
            std::snprintf(state.message, sizeof state.message, "no scanline could be read");
            return false;
        }
    }
    return true;
}

// Product of two 0–255 fractions, rounded to nearest: 100 × 130 gives 13127 / 255 = 51.
// Multiplying by 255 leaves a value unchanged.
std::uint8_t mul_255(unsigned a, unsigned b) { return static_cast<std::uint8_t>((a * b + 127) / 255); }

void cmyk_to_rgba_in_place(PixelBytes& pixels, bool inverted) {
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        // All four values are copied first because the results overwrite the same bytes.
        unsigned c = pixels[i];
        unsigned m = pixels[i + 1];
        unsigned y = pixels[i + 2];
        unsigned k = pixels[i + 3];
        // Brings both kinds to the inverted form, where 255 means no ink, so each colour is simply
        // its channel times k. Plain 0, 255, 255, 0 becomes 255, 0, 0, 255 and then opaque red.
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        pixels[i] = mul_255(c, k);
        pixels[i + 1] = mul_255(m, k);
        pixels[i + 2] = mul_255(y, k);
        pixels[i + 3] = 255;
    }
}

}  // namespace

CodecResult decode_jpeg_libjpeg_rgba(std::span<const std::uint8_t> bytes) {
    JpegReadState state;
    // The error table and client_data must be in place before start_libjpeg, as even creating the
    // decompressor can report an error.
    state.info.err = jpeg_std_error(&state.errors);
    state.errors.error_exit = on_jpeg_error;
    state.errors.output_message = on_jpeg_message;
    state.info.client_data = &state;
    // Declared after `state`, so it is destroyed first, while the struct it releases still exists.
    // It covers failures and success alike, including an allocation that throws.
    struct Release {
        JpegReadState& state;
        ~Release() { jpeg_destroy_decompress(&state.info); }
    } release{state};

    if (!start_libjpeg(state, bytes)) {
        if (state.over_limit) {
            return util::fail(limit_cause(state.width, state.height,
                                          saturating_size(state.width, state.height, state.bytes_per_pixel),
                                          kDecodeMemoryLimit));
        }
        return util::fail(std::string(state.message));
    }
    // Allocated between the two libjpeg stages, outside any setjmp, so a C++ exception and a
    // longjmp never cross each other.
    state.pixels = allocate_rgba(state.width, state.height);
    if (!read_libjpeg_rows(state)) return util::fail(std::string(state.message));
    if (state.cmyk) cmyk_to_rgba_in_place(state.pixels, state.inverted_cmyk);
    return RgbaImage{std::move(state.pixels), state.width, state.height};
}

util::Result<DecodedImage> decode_jpeg(std::span<const std::uint8_t> bytes, std::uint64_t source_bytes) {
    if (auto image = decode_with_turbojpeg(bytes)) {
        return decoded_image_from_rgba(std::move(image->rgba), image->width, image->height, source_bytes,
                                       RasterFormat::Jpeg, std::nullopt);
    }
    return decode_with_codec_library(bytes, source_bytes, RasterFormat::Jpeg);
}

}  // namespace jobs::image_formats::detail
