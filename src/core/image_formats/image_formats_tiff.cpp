// TIFF through libtiff over memory: the first directory, read with the RGBA image interface in top-left
// orientation, with per-handle error handlers (libtiff's global ones print) and straight alpha restored; float
// samples and extra samples that are not alpha go to our own sample reader instead.
#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "image_formats/image_formats_internal.hpp"
#include "image_formats/image_formats_tiff_samples.hpp"

namespace jobs::image_formats::detail {

namespace {

struct TiffInput {
    std::span<const std::uint8_t> bytes;
    std::uint64_t offset = 0;
    char error[512] = {};
};

tmsize_t tiff_read(thandle_t handle, void* out, tmsize_t size) {
    auto* input = static_cast<TiffInput*>(handle);
    if (size <= 0 || input->offset >= input->bytes.size()) return 0;
    const std::uint64_t count =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(size), input->bytes.size() - input->offset);
    std::memcpy(out, input->bytes.data() + input->offset, count);
    input->offset += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return -1; }

toff_t tiff_seek(thandle_t handle, toff_t offset, int whence) {
    auto* input = static_cast<TiffInput*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = input->offset;
    if (whence == SEEK_END) base = input->bytes.size();
    std::uint64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target)) return static_cast<toff_t>(-1);
    input->offset = target;
    return target;
}

int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t handle) { return static_cast<TiffInput*>(handle)->bytes.size(); }
int tiff_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_unmap(thandle_t, void*, toff_t) {}

// Keeps the first error of the handle; returning 1 stops libtiff from calling its printing global handler.
int on_tiff_error(TIFF*, void* user_data, const char* module, const char* format, va_list arguments) {
    auto* input = static_cast<TiffInput*>(user_data);
    if (input->error[0] == '\0') {
        char text[400];
        std::vsnprintf(text, sizeof text, format, arguments);
        std::snprintf(input->error, sizeof input->error, "%s%s%s", module ? module : "", module ? ": " : "", text);
    }
    return 1;
}

int on_tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct FreeOptions {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct CloseTiff {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

std::string error_or(const TiffInput& input, const char* fallback) {
    return input.error[0] ? std::string(input.error) : std::string(fallback);
}

// The RGBA interface premultiplies unassociated alpha; dividing restores straight alpha (associated alpha is
// stored premultiplied and comes out straight the same way).
void unpremultiply(PixelBytes& pixels) {
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const unsigned alpha = pixels[i + 3];
        if (alpha == 0 || alpha == 255) continue;
        for (std::size_t c = 0; c < 3; ++c) {
            const unsigned value = (pixels[i + c] * 255u + alpha / 2) / alpha;
            pixels[i + c] = static_cast<std::uint8_t>(std::min(value, 255u));
        }
    }
}

}  // namespace

CodecResult decode_tiff_rgba(std::span<const std::uint8_t> bytes) {
    TiffInput input{bytes, 0, {}};
    std::unique_ptr<TIFFOpenOptions, FreeOptions> options(TIFFOpenOptionsAlloc());
    if (!options) return util::fail(std::string("cannot create TIFF reader"));
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kDecodeMemoryLimit));
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_tiff_error, &input);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_tiff_warning, &input);

    // "m": no memory mapping, the bytes are already in memory.
    std::unique_ptr<TIFF, CloseTiff> tiff(TIFFClientOpenExt("image", "rm", &input, tiff_read, tiff_write, tiff_seek,
                                                            tiff_close, tiff_size, tiff_map, tiff_unmap,
                                                            options.get()));
    if (!tiff) return util::fail(error_or(input, "cannot read TIFF header"));

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t samples = 1;
    std::uint16_t bits = 1;
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height)) {
        return util::fail(error_or(input, "TIFF has no image size"));
    }
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    const std::uint64_t bytes_per_pixel = std::uint64_t{samples} * ((std::uint64_t{bits} + 7) / 8);
    if (auto fits = check_decode_limit(width, height, bytes_per_pixel); !fits) return util::fail(fits.error());

    if (const auto layout = tiff_layout_for_sample_reader(tiff.get())) {
        auto image = read_tiff_samples(tiff.get(), width, height, *layout);
        if (!image) return util::fail(error_or(input, image.error().c_str()));
        return image;
    }

    char reason[1024] = {};
    if (!TIFFRGBAImageOK(tiff.get(), reason)) return util::fail(std::string(reason));

    // Zero-filled: whatever libtiff leaves unwritten must not carry old heap contents into an image.
    RgbaImage image{PixelBytes(std::size_t{width} * height * 4, 0), width, height};
    if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, reinterpret_cast<std::uint32_t*>(image.rgba.data()),
                                   ORIENTATION_TOPLEFT, 1)) {
        return util::fail(error_or(input, "cannot read TIFF pixels"));
    }
    if constexpr (std::endian::native == std::endian::big) {
        // Each pixel is one 32-bit value with red in its low byte.
        for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
            std::swap(image.rgba[i], image.rgba[i + 3]);
            std::swap(image.rgba[i + 1], image.rgba[i + 2]);
        }
    }
    unpremultiply(image.rgba);
    return image;
}

}  // namespace jobs::image_formats::detail
