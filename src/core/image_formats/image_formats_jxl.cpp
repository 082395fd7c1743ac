// JPEG XL through libjxl's decoder: basic info, then the first frame as RGBA8. The input is closed up front, so a
// truncated file ends in an error rather than a wait for more bytes.
#include <jxl/decode.h>
#include <jxl/decode_cxx.h>

#include <new>

#include "image_formats/image_formats_internal.hpp"
#include "image_formats/import_guard.hpp"
#include "util/format.hpp"

namespace jobs::image_formats::detail {

namespace {

// Decodes a JPEG XL image held in memory to RGBA8 by answering the decoder's events in a loop.
// decode_jxl runs decode_jxl_unguarded inside import::guard_decode; the inner function checks the
// signature, sets up the decoder and serves JxlDecoderProcessInput until a case returns. Basic
// info has to arrive first, because its dimensions size the output buffer and, with
// bytes_per_sample, feed the memory limit.
std::uint64_t bytes_per_sample(const JxlBasicInfo& info) {
    // Floating-point samples count as 4 bytes at any depth: a 16-bit float gives 4, a 16-bit
    // integer 2.
    if (info.exponent_bits_per_sample > 0 || info.bits_per_sample > 16) return 4;
    return info.bits_per_sample > 8 ? 2 : 1;
}

util::Result<DecodedImage> decode_jxl_unguarded(std::span<const std::uint8_t> bytes, std::uint64_t source_bytes) {
    const auto header_failure = [](const std::string& cause) {
        return util::fail(util::format("failed to read JPEG XL header: {}", cause));
    };
    const auto decode_failure = [](const std::string& cause) {
        return util::fail(util::format("failed to decode JPEG XL: {}", cause));
    };

    const JxlSignature signature = JxlSignatureCheck(bytes.data(), bytes.size());
    if (signature == JXL_SIG_NOT_ENOUGH_BYTES) return header_failure("file is too short");
    if (signature == JXL_SIG_INVALID) return header_failure("not a JPEG XL file");

    JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
    if (!decoder) return header_failure("cannot create decoder");
    if (JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS) {
        return header_failure("cannot subscribe to decoder events");
    }
    // The decoder reads this memory in place, so the bytes must stay valid through the loop.
    if (JxlDecoderSetInput(decoder.get(), bytes.data(), bytes.size()) != JXL_DEC_SUCCESS) {
        return header_failure("cannot set decoder input");
    }
    JxlDecoderCloseInput(decoder.get());

    // Four channels with no row alignment, so rows are packed and the buffer is exactly width x
    // height x 4.
    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    JxlBasicInfo info{};
    bool have_info = false;
    PixelBytes pixels;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
        switch (status) {
            case JXL_DEC_BASIC_INFO: {
                if (JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS) {
                    return header_failure("cannot read basic info");
                }
                // Measures the source rather than the RGBA8 output: colour with alpha at 16 bits
                // counts (3 + 1) * 2 = 8 bytes per pixel.
                const std::uint64_t channels = info.num_color_channels + (info.alpha_bits > 0 ? 1 : 0);
                if (auto fits = check_decode_limit(info.xsize, info.ysize, channels * bytes_per_sample(info)); !fits) {
                    return decode_failure(fits.error());
                }
                // From here on, failures are reported as decoding errors instead of header errors.
                have_info = true;
                break;
            }
            case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
                std::size_t size = 0;
                if (JxlDecoderImageOutBufferSize(decoder.get(), &format, &size) != JXL_DEC_SUCCESS ||
                    size != std::size_t{info.xsize} * info.ysize * 4) {
                    return decode_failure("unexpected output buffer size");
                }
                // The decoder keeps a pointer into this buffer, so it must not be resized or moved
                // before the full image event.
                pixels = allocate_rgba(info.xsize, info.ysize);
                if (JxlDecoderSetImageOutBuffer(decoder.get(), &format, pixels.data(), pixels.size()) !=
                    JXL_DEC_SUCCESS) {
                    return decode_failure("cannot set output buffer");
                }
                break;
            }
            case JXL_DEC_FULL_IMAGE:
                // The first frame only.
                return decoded_custom_image_from_rgba(std::move(pixels), info.xsize, info.ysize, source_bytes, "JXL",
                                                      "image/jxl", "jxl");
            // The decoder finished without a full image event, which would have returned above.
            case JXL_DEC_SUCCESS: return decode_failure("file holds no image");
            case JXL_DEC_NEED_MORE_INPUT:
                return have_info ? decode_failure("file is truncated") : header_failure("file is truncated");
            case JXL_DEC_ERROR:
                return have_info ? decode_failure("invalid codestream") : header_failure("invalid header");
            // Other statuses need no answer; the loop asks the decoder to carry on.
            default: break;
        }
    }
}

}  // namespace

util::Result<DecodedImage> decode_jxl(std::span<const std::uint8_t> bytes, std::uint64_t source_bytes) {
    return import::guard_decode("failed to decode JPEG XL", [&] { return decode_jxl_unguarded(bytes, source_bytes); });
}

}  // namespace jobs::image_formats::detail
