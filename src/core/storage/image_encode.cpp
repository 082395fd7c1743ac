// Thin wrappers over libpng, TurboJPEG and libwebp that check the buffer size before any codec reads it.
#include "storage/image_encode.hpp"

#include <png.h>
#include <turbojpeg.h>
#include <webp/encode.h>

#include <cerrno>
#include <csetjmp>
#include <limits>
#include <string>

#include "util/format.hpp"

namespace storage::image_encode {

namespace {

// Encodes tightly packed 8-bit RGB or RGBA pixels as PNG, JPEG or WebP bytes in memory. Each
// encoder has check_pixel_buffer compare the length with the dimensions, runs its library, and
// gathers the output in a Bytes. TurboJPEG and libwebp return a buffer of their own, which is
// copied and then freed, while libpng delivers its output through callbacks. This struct links
// those callbacks to encode_png: libpng holds its address both as error store and as write target,
// so it must outlive the PNG writer. It does not own the vector it points to.
struct PngWriteState {
    Bytes* out;
    std::string error;
};

// libpng calls this many times per image with successive pieces of the file, so each one is
// appended. The io pointer is the state given to png_set_write_fn.
void png_write_to_vector(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<PngWriteState*>(png_get_io_ptr(png));
    state->out->insert(state->out->end(), data, data + length);
}

// Memory needs no flush, but the function has to exist: given a null flush callback, libpng's
// standard build falls back to one that treats the io pointer as a FILE.
void png_flush_nothing(png_structp) {}

// libpng requires that an error handler does not return. The message is copied into the state
// first, then the jump lands at the setjmp in encode_png, which reports it.
void png_error_to_state(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngWriteState*>(png_get_error_ptr(png));
    state->error = message ? message : "libpng error";
    png_longjmp(png, 1);
}

// Keeps warnings from reaching libpng's default handler, which prints them to stderr.
void png_ignore_warning(png_structp, png_const_charp) {}

util::Result<Bytes> encode_jpeg(const std::uint8_t* pixels, std::size_t length, std::uint32_t width,
                                std::uint32_t height, int pixel_format, int quality) {
    // Gives 3 for TJPF_RGB and 4 for TJPF_RGBA, so one length check serves both public JPEG
    // functions.
    const int channels = tjPixelSize[pixel_format];
    if (auto ok = check_pixel_buffer(length, width, height, static_cast<std::uint32_t>(channels)); !ok) {
        return util::fail(ok.error());
    }
    tjhandle handle = tjInitCompress();
    if (!handle) return util::fail(util::format("cannot create JPEG encoder: {}", tjGetErrorStr2(nullptr)));
    // A null pointer and a zero size tell TurboJPEG to allocate the output itself, which is why it
    // is released with tjFree.
    unsigned char* jpeg = nullptr;
    unsigned long jpeg_size = 0;
    // Pitch 0 means tightly packed rows; with TJPF_RGBA the fourth byte of each pixel is skipped.
    const int rc = tjCompress2(handle, pixels, static_cast<int>(width), 0, static_cast<int>(height), pixel_format,
                               &jpeg, &jpeg_size, TJSAMP_420, quality, TJFLAG_ACCURATEDCT);
    // Filled before the cleanup below, because the error text belongs to the handle and the bytes
    // belong to the jpeg buffer.
    util::Result<Bytes> result;
    if (rc != 0) {
        result = util::fail(std::string(tjGetErrorStr2(handle)));
    } else {
        result = Bytes(jpeg, jpeg + jpeg_size);
    }
    tjFree(jpeg);
    tjDestroy(handle);
    return result;
}

}  // namespace

util::Status check_pixel_buffer(std::size_t length, std::uint32_t width, std::uint32_t height,
                                std::uint32_t channels) {
    if (width == 0 || height == 0) {
        return util::fail(util::format("image has zero size {}x{}", width, height));
    }
    // width x height x channels can exceed 64 bits (4 x (2^32 - 1)^2), so the product is checked as it is formed.
    std::uint64_t expected = 0;
    if (__builtin_mul_overflow(std::uint64_t{width}, std::uint64_t{height}, &expected) ||
        __builtin_mul_overflow(expected, std::uint64_t{channels}, &expected)) {
        return util::fail(util::format("pixel buffer holds {} bytes, but {}x{} pixels need more than {}", length,
                                       width, height, std::numeric_limits<std::uint64_t>::max()));
    }
    // The length must match exactly. A 2x3 RGBA image needs 24 bytes, so 18 bytes, the size of the
    // same image in RGB, are refused.
    if (expected != length) {
        return util::fail(util::format("pixel buffer holds {} bytes, expected {} for {}x{}", length, expected, width,
                                       height));
    }
    // The codecs index pixels and rows with int.
    if (width > static_cast<std::uint32_t>(std::numeric_limits<int>::max() / 4) ||
        height > static_cast<std::uint32_t>(std::numeric_limits<int>::max() / 4)) {
        // The limit is 536870911 per side, so a row of four-byte pixels takes at most 2147483644
        // bytes and still fits an int.
        return util::fail(util::format("image is too large to encode: {}x{}", width, height));
    }
    return {};
}

util::Result<Bytes> encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
    if (auto ok = check_pixel_buffer(rgba.size(), width, height, 4); !ok) return util::fail(ok.error());

    Bytes out;
    PngWriteState state{&out, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, png_error_to_state, png_ignore_warning);
    if (!png) return util::fail("cannot create PNG writer");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return util::fail("cannot create PNG writer");
    }
    // libpng reports errors by longjmp; nothing with a destructor may be created between here and the end.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return util::fail(state.error);
    }
    png_set_write_fn(png, &state, png_write_to_vector, png_flush_nothing);
    // Without interlacing a single pass over the rows is enough, which the loop below relies on.
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // libpng's defaults (every filter tried on every row, zlib level 6) took 0.85 s of CPU for a 1750 x 1200
    // photograph and 0.44 s for noise; the Sub filter at level 1 takes 0.1 s and 0.3 s, for files 15 % and 0 %
    // larger. A pasted screenshot is stored while the user waits to see it.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    // Computed as size_t so that the row offset does not wrap at 32 bits: 50000 pixels give 200000
    // bytes per row, and row 30000 starts at byte 6000000000.
    const std::size_t stride = std::size_t{width} * 4;
    for (std::uint32_t row = 0; row < height; ++row) {
        png_write_row(png, const_cast<png_bytep>(rgba.data() + row * stride));
    }
    // Writes the closing part of the file through the same callback, so the vector is a complete
    // PNG only after this call.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

util::Result<Bytes> encode_jpeg_rgb(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
                                    int quality) {
    return encode_jpeg(rgb.data(), rgb.size(), width, height, TJPF_RGB, quality);
}

util::Result<Bytes> encode_jpeg_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                     int quality) {
    // Alpha is dropped, not blended: a fully transparent red pixel comes out as solid red.
    return encode_jpeg(rgba.data(), rgba.size(), width, height, TJPF_RGBA, quality);
}

util::Status write_png_to_stream(std::FILE* stream, std::span<const std::uint8_t> rgba, std::uint32_t width,
                                 std::uint32_t height) {
    // The whole image is encoded before the stream is touched, so a failed encode writes nothing
    // to it.
    auto png = encode_png(rgba, width, height);
    if (!png) return util::fail(png.error());
    // A short count is a failure, though part of the data may already have been written. The
    // stream is neither flushed nor closed here; that stays with the caller.
    if (std::fwrite(png->data(), 1, png->size(), stream) != png->size()) {
        return util::fail(util::errno_text(errno));
    }
    return {};
}

util::Result<Bytes> encode_webp_lossless(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                         std::uint32_t height) {
    if (auto ok = check_pixel_buffer(rgba.size(), width, height, 4); !ok) return util::fail(ok.error());
    // WebP allows at most 16383 pixels per side, far below the general limit in
    // check_pixel_buffer.
    if (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION) {
        return util::fail(util::format("image is too large for WebP: {}x{}", width, height));
    }
    std::uint8_t* output = nullptr;
    // libwebp allocates the output and returns 0 on failure. Its default lossless mode may change
    // the colour of fully transparent pixels, while visible pixels are kept exactly.
    const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), static_cast<int>(width), static_cast<int>(height),
                                                    static_cast<int>(width * 4), &output);
    if (size == 0 || output == nullptr) {
        WebPFree(output);
        return util::fail("WebP encoding failed");
    }
    Bytes out(output, output + size);
    WebPFree(output);
    return out;
}

}  // namespace storage::image_encode
