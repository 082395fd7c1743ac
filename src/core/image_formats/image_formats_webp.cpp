// WebP through libwebp: stills decoded straight into the RGBA buffer, animations composed by libwebp's animation
// decoder (single-threaded: the import threads already run in parallel).
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <memory>
#include <new>

#include "image_formats/image_formats_internal.hpp"
#include "image_formats/import_guard.hpp"
#include "util/format.hpp"

namespace jobs::image_formats::detail {

namespace {

// Checks a WebP's header with WebPGetFeatures and sends the file one of two ways. A file without
// animation goes to the shared codec path. An animated one is composed canvas by canvas, and each
// canvas goes with its delay to a FrameCollector, whose finish call builds the result. Still
// pixels are decoded by a separate entry point straight into a buffer the caller receives. Both
// decoders check the size limit before the large allocations, and libwebp's status codes become
// words for the failure messages.
std::string status_text(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OK: return "ok";
        case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
        case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
        case VP8_STATUS_SUSPENDED: return "decoding suspended";
        case VP8_STATUS_USER_ABORT: return "decoding aborted";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
    }
    // A status outside the cases above falls through to here and is reported by its number.
    return util::format("libwebp status {}", static_cast<int>(status));
}

// Lets unique_ptr release the decoder on every return path of the animation loop, and also when
// something throws.
struct DeleteAnimDecoder {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

util::Result<DecodedImage> decode_webp_animation(std::span<const std::uint8_t> bytes, std::uint64_t source_bytes,
                                                 const WebPBitstreamFeatures& features) {
    const auto decode_failure = [](const std::string& cause) {
        return util::fail(util::format("failed to decode WebP: {}", cause));
    };
    const auto frames_failure = [](const std::string& cause) {
        return util::fail(util::format("failed to read WebP frames: {}", cause));
    };

    // The animation decoder allocates its canvas on creation, so the canvas size is checked from the header.
    if (auto fits = check_decode_limit(static_cast<std::uint32_t>(features.width),
                                       static_cast<std::uint32_t>(features.height), 4);
        !fits) {
        return decode_failure(fits.error());
    }

    // The init call fills in defaults and fails when the header and the linked library disagree on
    // the ABI, so the fields are set only after it succeeds.
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return decode_failure("incompatible libwebp version");
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData data{bytes.data(), bytes.size()};
    std::unique_ptr<WebPAnimDecoder, DeleteAnimDecoder> decoder(WebPAnimDecoderNew(&data, &options));
    if (!decoder) return decode_failure("invalid animation data");
    WebPAnimInfo info{};
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info)) return decode_failure("invalid animation data");
    // Checked again because the frames are sized from the canvas the decoder reports, not from the
    // features read earlier.
    if (auto fits = check_decode_limit(info.canvas_width, info.canvas_height, 4); !fits) {
        return decode_failure(fits.error());
    }

    // libwebp's animation decoder keeps the current and the previous canvas.
    FrameCollector frames(info.canvas_width, info.canvas_height,
                          saturating_size(info.canvas_width, info.canvas_height, 8));
    // Widening the first factor makes the whole product size_t arithmetic instead of 32-bit.
    const std::size_t frame_bytes = std::size_t{info.canvas_width} * info.canvas_height * 4;
    int previous_timestamp = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder.get())) {
        std::uint8_t* pixels = nullptr;
        int timestamp = 0;
        // The pixels belong to the decoder and hold the whole composed canvas, valid only until
        // the next call on it.
        if (!WebPAnimDecoderGetNext(decoder.get(), &pixels, &timestamp) || !pixels) {
            return frames_failure("a frame could not be decoded");
        }
        // libwebp reports the time in milliseconds at which a frame ends, counted from the start,
        // so the delay is a difference: ends of 100 and 250 give delays of 100 and 150.
        const float delay = frame_delay_seconds(static_cast<float>(timestamp - previous_timestamp), 1.0f);
        previous_timestamp = timestamp;
        if (auto kept = frames.add({pixels, frame_bytes}, delay); !kept) return frames_failure(kept.error());
    }
    if (frames.size() == 0) return util::fail(std::string("WebP did not contain any frames"));
    return std::move(frames).finish(source_bytes, RasterFormat::WebP);
}

}  // namespace

// Reads the header into config.input first, since the limit check and the buffer size depend on
// it, then has WebPDecode fill the buffer.
CodecResult decode_webp_still_rgba(std::span<const std::uint8_t> bytes) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return util::fail(std::string("incompatible libwebp version"));
    if (const auto status = WebPGetFeatures(bytes.data(), bytes.size(), &config.input); status != VP8_STATUS_OK) {
        return util::fail(status_text(status));
    }
    const auto width = static_cast<std::uint32_t>(config.input.width);
    const auto height = static_cast<std::uint32_t>(config.input.height);
    if (auto fits = check_decode_limit(width, height, config.input.has_alpha ? 4 : 3); !fits) {
        return util::fail(fits.error());
    }
    RgbaImage image{allocate_rgba(width, height), width, height};
    config.output.colorspace = MODE_RGBA;
    // With external memory libwebp writes into image.rgba and never frees it, so the buffer must
    // stay in place until WebPDecode returns.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.rgba.data();
    // Rows are packed without padding; WebP sides end at 16383, so the stride is at most 65532 and
    // fits an int.
    config.output.u.RGBA.stride = static_cast<int>(width * 4);
    config.output.u.RGBA.size = image.rgba.size();
    const auto status = WebPDecode(bytes.data(), bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return util::fail(status_text(status));
    return image;
}

util::Result<DecodedImage> decode_webp(std::span<const std::uint8_t> bytes, std::uint64_t source_bytes) {
    WebPBitstreamFeatures features{};
    if (const auto status = WebPGetFeatures(bytes.data(), bytes.size(), &features); status != VP8_STATUS_OK) {
        return util::fail(util::format("failed to decode WebP: {}", status_text(status)));
    }
    if (!features.has_animation) return decode_with_codec_library(bytes, source_bytes, RasterFormat::WebP);
    // The guard turns anything thrown while composing, such as a failed allocation, into a failure
    // result with the same prefix.
    return import::guard_decode("failed to decode WebP",
                                [&] { return decode_webp_animation(bytes, source_bytes, features); });
}

}  // namespace jobs::image_formats::detail
