// JPEG: TurboJPEG straight into the RGBA buffer, then the libjpeg API as the second try (CMYK and YCCK files,
// and files that TurboJPEG refuses or only warns about, such as truncated ones). No EXIF orientation is applied.
#include <stdio.h>  // jpeglib.h needs FILE declared first

#include <jpeglib.h>
#include <turbojpeg.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>

#include "image_formats/image_formats_internal.hpp"
#include "image_formats/import_guard.hpp"
#include "util/format.hpp"

namespace jobs::image_formats::detail {

namespace {

// Turns JPEG bytes into RGBA8 pixels by two library routes. decode_jpeg asks TurboJPEG for the
// full size and passes the same bytes to decode_with_codec_library when that yields nothing.
// decode_jpeg_fitted and decode_jpeg_covering let the decoder shrink during the IDCT, so fewer
// pixels are written, and an empty result leaves the next step to their caller. In
// decode_jpeg_libjpeg_rgba, one JpegReadState carries the data through start_libjpeg, the pixel
// allocation and read_libjpeg_rows, in that order, and each libjpeg stage sets its own jump target
// for errors.
struct TurboDecompressor {
    void operator()(void* handle) const { tjDestroy(handle); }
};

// Counts the channels stored in the file, not the four bytes written per pixel; the result goes
// only into the memory limit check.
std::uint64_t turbo_bytes_per_pixel(int colorspace) {
    switch (colorspace) {
        case TJCS_GRAY: return 1;
        case TJCS_CMYK:
        case TJCS_YCCK: return 4;
        default: return 3;
    }
}

struct TurboHeader {
    int width = 0;
    int height = 0;
    int colorspace = 0;
};

// TurboJPEG 2.1 cannot turn CMYK into RGBA, so those files go to libjpeg.
std::optional<TurboHeader> read_turbo_header(void* handle, std::span<const std::uint8_t> bytes) {
    TurboHeader header;
    int subsampling = 0;
    if (tjDecompressHeader3(handle, bytes.data(), bytes.size(), &header.width, &header.height, &subsampling,
                            &header.colorspace) != 0) {
        return std::nullopt;
    }
    if (header.colorspace == TJCS_CMYK || header.colorspace == TJCS_YCCK) return std::nullopt;
    // Later casts to unsigned types rely on both sizes being positive.
    if (header.width <= 0 || header.height <= 0) return std::nullopt;
    return header;
}

// The IDCT scaling factor that gives the smallest image still at least `target` on both axes; none when only
// the full size does.
std::optional<tjscalingfactor> smallest_scale_covering(int width, int height, FittedSize target) {
    int count = 0;
    // The table belongs to TurboJPEG and is not freed here.
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    if (!factors) return std::nullopt;
    std::optional<tjscalingfactor> best;
    std::size_t best_width = 0;
    for (int i = 0; i < count; ++i) {
        const tjscalingfactor factor = factors[i];
        // Leaves out 1/1 and the enlarging factors, so an empty result tells the caller that no
        // reduction covers the target.
        if (factor.num >= factor.denom) continue;
        // TJSCALED rounds up: a width of 1001 at 1/2 gives 501.
        const auto scaled_width = static_cast<std::size_t>(TJSCALED(width, factor));
        const auto scaled_height = static_cast<std::size_t>(TJSCALED(height, factor));
        if (scaled_width < target.width || scaled_height < target.height) continue;
        // One factor scales both axes, so comparing widths is enough. For 4000 x 3000 and a target
        // of 900 x 675, 3/8 gives 1500 x 1125 and 1/4 gives 1000 x 750, while 1/8 falls short at
        // 500 x 375; 1/4 wins.
        if (!best || scaled_width < best_width) {
            best = factor;
            best_width = scaled_width;
        }
    }
    return best;
}

// Decodes at `factor` (1/1 for the full size) straight into the RGBA buffer.
std::optional<RgbaImage> turbo_decompress(void* handle, std::span<const std::uint8_t> bytes,
                                          const TurboHeader& header, tjscalingfactor factor) {
    // tjDecompress2 takes no factor and derives the scale from the width and height it is given,
    // so these must be exact TJSCALED values.
    const int width = TJSCALED(header.width, factor);
    const int height = TJSCALED(header.height, factor);
    // Tests the scaled size, so a source too large at 1/1 can still pass at a smaller factor.
    if (!check_decode_limit(width, height, turbo_bytes_per_pixel(header.colorspace))) return std::nullopt;
    RgbaImage image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    // A failure reported by the guard becomes false and then an empty result, like the other
    // failures here.
    const bool allocated = import::guard_job(
        [&] {
            image.rgba = allocate_rgba(image.width, image.height);
            return true;
        },
        [](const std::string&) { return false; });
    if (!allocated) return std::nullopt;
    // Flags 0: the fast DCT and fast upsampling flags would change pixels.
    if (tjDecompress2(handle, bytes.data(), bytes.size(), image.rgba.data(), width, width * 4, height, TJPF_RGBA,
                      0) != 0) {
        // The buffer may be partly filled by now; it is dropped with the image, so no partial
        // picture gets out.
        return std::nullopt;
    }
    return image;
}

// The first try. Any failure, warnings included, returns nothing and the bytes go to the second try; TurboJPEG's
// own texts are never shown.
std::optional<RgbaImage> decode_with_turbojpeg(std::span<const std::uint8_t> bytes) {
    std::unique_ptr<void, TurboDecompressor> handle(tjInitDecompress());
    if (!handle) return std::nullopt;
    const auto header = read_turbo_header(handle.get(), bytes);
    if (!header) return std::nullopt;
    return turbo_decompress(handle.get(), bytes, *header, tjscalingfactor{1, 1});
}

// Lives in the caller's frame so that libjpeg's longjmp skips no destructor.
struct JpegReadState {
    // Zeroed because jpeg_destroy_decompress skips an object whose memory manager is null, which
    // covers a failure during creation.
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    // Valid only while the function that called setjmp is still running.
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
    // Tells a refusal for size from a libjpeg error, as start_libjpeg returns false for both.
    bool over_limit = false;
    bool cmyk = false;
    bool inverted_cmyk = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t bytes_per_pixel = 0;
    PixelBytes pixels;
};

// libjpeg does not expect error_exit to return. The text is formatted before the jump, because the
// caller reads it from the state afterwards.
void on_jpeg_error(j_common_ptr info) {
    auto* state = reinterpret_cast<JpegReadState*>(info->client_data);
    (*info->err->format_message)(info, state->message);
    std::longjmp(state->jump, 1);
}

// Warnings (a truncated file among them) are tolerated and never printed.
void on_jpeg_message(j_common_ptr) {}

bool start_libjpeg(JpegReadState& state, std::span<const std::uint8_t> bytes) {
    // The direct call gives zero; an error in a libjpeg call below lands here again with 1 and
    // ends the function.
    if (setjmp(state.jump)) return false;
    jpeg_create_decompress(&state.info);
    state.info.client_data = &state;
    // libjpeg reads this memory in place, so the bytes must outlive the last row read.
    jpeg_mem_src(&state.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    // With TRUE, a file that holds only tables and no image is an error.
    jpeg_read_header(&state.info, TRUE);

    state.width = state.info.image_width;
    state.height = state.info.image_height;
    state.bytes_per_pixel = static_cast<std::uint64_t>(state.info.num_components);
    // Comes before jpeg_start_decompress, which may allocate large working buffers. An overflowing
    // product saturates and so fails the test too.
    if (saturating_size(state.width, state.height, state.bytes_per_pixel) > kDecodeMemoryLimit) {
        state.over_limit = true;
        return false;
    }
    state.cmyk = state.info.jpeg_color_space == JCS_CMYK || state.info.jpeg_color_space == JCS_YCCK;
    // Adobe applications write CMYK inverted and mark it with their APP14 segment.
    state.inverted_cmyk = state.cmyk && state.info.saw_Adobe_marker;
    // Both layouts take four bytes per pixel, so one stride serves both. libjpeg converts YCCK to
    // CMYK but not to RGB; cmyk_to_rgba_in_place does the rest.
    state.info.out_color_space = state.cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&state.info);
    // The pixel buffer is sized from the header as width x height x 4; any other layout would make
    // the row writes miss it.
    if (state.info.output_components != 4 || state.info.output_width != state.width ||
        state.info.output_height != state.height) {
        std::snprintf(state.message, sizeof state.message, "unexpected output layout");
        return false;
    }
    return true;
}

bool read_libjpeg_rows(JpegReadState& state) {
    // A new jump target is needed, since the one from start_libjpeg died when that function
    // returned.
    if (setjmp(state.jump)) return false;
    const std::size_t stride = std::size_t{state.width} * 4;
    while (state.info.output_scanline < state.info.output_height) {
        JSAMPROW row = state.pixels.data() + state.info.output_scanline * stride;
        // libjpeg advances output_scanline itself, so a call that gives no row would otherwise
        // repeat forever.
        if (jpeg_read_scanlines(&state.info, &row, 1) != 1) {
            std::snprintf(state.message, sizeof state.message, "no scanline could be read");
            return false;
        }
    }
    return true;
}

// Adding 127 rounds to the nearest value: 150 * 200 is 30000, and 30127 / 255 gives 118 where
// plain division gives 117. Inputs up to 255 keep the result within a byte.
std::uint8_t mul_255(unsigned a, unsigned b) { return static_cast<std::uint8_t>((a * b + 127) / 255); }

void cmyk_to_rgba_in_place(PixelBytes& pixels, bool inverted) {
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        unsigned c = pixels[i];
        unsigned m = pixels[i + 1];
        unsigned y = pixels[i + 2];
        unsigned k = pixels[i + 3];
        // The products below need 255 to mean no ink, which inverted files already use. Plain 0,
        // 255, 255, 0 becomes 255, 0, 0, 255 and ends as pure red.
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
    state.info.err = jpeg_std_error(&state.errors);
    // Must follow jpeg_std_error, which fills in the default handlers.
    state.errors.error_exit = on_jpeg_error;
    state.errors.output_message = on_jpeg_message;
    // Set before creation as well, because on_jpeg_error needs it if jpeg_create_decompress itself
    // fails.
    state.info.client_data = &state;
    // Declared after the state, so it is destroyed first, while info still exists. It also runs if
    // the allocation below throws.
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
    state.pixels = allocate_rgba(state.width, state.height);
    if (!read_libjpeg_rows(state)) return util::fail(std::string(state.message));
    if (state.cmyk) cmyk_to_rgba_in_place(state.pixels, state.inverted_cmyk);
    return RgbaImage{std::move(state.pixels), state.width, state.height};
}

std::optional<DecodedImage> decode_jpeg_fitted(std::span<const std::uint8_t> bytes, std::uint64_t source_bytes,
                                               std::size_t max_side) {
    std::unique_ptr<void, TurboDecompressor> handle(tjInitDecompress());
    if (!handle) return std::nullopt;
    const auto header = read_turbo_header(handle.get(), bytes);
    if (!header) return std::nullopt;
    const auto source_width = static_cast<std::uint32_t>(header->width);
    const auto source_height = static_cast<std::uint32_t>(header->height);
    const FittedSize target = fitted_texture_size(source_width, source_height, max_side);
    // Goes on only if both axes shrink at least by half. A target of 1024 x 768 passes for a 4000
    // x 3000 source, which is then decoded at 3/8 to 1500 x 1125 and resized; a 1500 x 1125 source
    // gives nothing.
    if (target.width * 2 > source_width || target.height * 2 > source_height) return std::nullopt;
    const auto factor = smallest_scale_covering(header->width, header->height, target);
    if (!factor) return std::nullopt;
    auto scaled = turbo_decompress(handle.get(), bytes, *header, *factor);
    if (!scaled) return std::nullopt;

    const auto width = static_cast<std::uint32_t>(target.width);
    const auto height = static_cast<std::uint32_t>(target.height);
    PixelBytes rgba = scaled->width == width && scaled->height == height
                          ? std::move(scaled->rgba)
                          : resize_rgba_triangle(scaled->rgba, scaled->width, scaled->height, width, height);
    DecodedImage image =
        decoded_image_from_rgba(std::move(rgba), width, height, source_bytes, RasterFormat::Jpeg, std::nullopt);
    // The image was built with the reduced size, so the file's own dimensions are put in
    // afterwards.
    image.source_width = source_width;
    image.source_height = source_height;
    return image;
}

std::optional<RgbaImage> decode_jpeg_covering(std::span<const std::uint8_t> bytes, FittedSize box) {
    std::unique_ptr<void, TurboDecompressor> handle(tjInitDecompress());
    if (!handle) return std::nullopt;
    const auto header = read_turbo_header(handle.get(), bytes);
    if (!header) return std::nullopt;
    const auto factor = smallest_scale_covering(header->width, header->height, box);
    // Without a covering reduction the full size is decoded, so a source smaller than the box
    // stays smaller. No resize follows, and the result may exceed the box.
    return turbo_decompress(handle.get(), bytes, *header, factor.value_or(tjscalingfactor{1, 1}));
}

util::Result<DecodedImage> decode_jpeg(std::span<const std::uint8_t> bytes, std::uint64_t source_bytes) {
    if (auto image = decode_with_turbojpeg(bytes)) {
        return decoded_image_from_rgba(std::move(image->rgba), image->width, image->height, source_bytes,
                                       RasterFormat::Jpeg, std::nullopt);
    }
    return decode_with_codec_library(bytes, source_bytes, RasterFormat::Jpeg);
}

}  // namespace jobs::image_formats::detail
