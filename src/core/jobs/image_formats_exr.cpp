// OpenEXR through the OpenEXR 3.1 library over the bytes in memory, with our tone map from scene values into the
// displayable range. The library throws; nothing leaves this file but a result.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputPart.h>
#include <ImfMultiPartInputFile.h>
#include <ImfPartType.h>
#include <Iex.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "jobs/image_formats_internal.hpp"
#include "jobs/import_guard.hpp"
#include "util/format.hpp"

namespace jobs::image_formats {

namespace {

// Bands of rows are read at a time so the float buffer stays small whatever the image's size.
constexpr std::size_t kBandBytes = 4u << 20;

// Serves the library's reads from the caller's span without copying or owning it, so the bytes
// must stay alive as long as the file object that reads through the stream.
class MemoryStream final : public Imf::IStream {
public:
    explicit MemoryStream(std::span<const std::uint8_t> bytes) : Imf::IStream("memory"), bytes_(bytes) {}

    // The interface requires a throw on a short read.
    bool read(char out[], int count) override {
        // seekg accepts any position, so the position is compared with the size before the
        // subtraction, which would otherwise wrap to a huge unsigned number. With 100 bytes,
        // position 96 and count 8, only 4 remain and the read throws.
        if (count < 0 || position_ > bytes_.size() || bytes_.size() - position_ < static_cast<std::size_t>(count)) {
            throw Iex::InputExc("Unexpected end of file.");
        }
        if (count > 0) std::memcpy(out, bytes_.data() + position_, static_cast<std::size_t>(count));
        position_ += static_cast<std::size_t>(count);
        // False means this read consumed the last byte; it is not a failure, since a short read
        // has already thrown.
        return position_ < bytes_.size();
    }
    std::uint64_t tellg() override { return position_; }
    void seekg(std::uint64_t position) override { position_ = position; }

private:
    std::span<const std::uint8_t> bytes_;
    std::uint64_t position_ = 0;
};

// OpenEXR allocates each header attribute at the size the file states before reading it, so a 40-byte file can
// ask for gigabytes; every stated size must fit in the bytes that follow it.
void check_exr_attribute_sizes(std::span<const std::uint8_t> bytes) {
    // Walks the headers without decoding them: each attribute is a zero-terminated name, a
    // zero-terminated type, a 32-bit little-endian size and then that many bytes of value.
    constexpr std::uint32_t kMultiPartFlag = 0x1000;
    const auto version = detail::read_le32(bytes, 4);
    if (!version) return;  // too short: OpenEXR says so itself
    const bool multi_part = (*version & kMultiPartFlag) != 0;
    // The attributes start after the 4-byte magic number and the 4-byte version field.
    std::size_t at = 8;
    // Moves past one text and its terminator and returns the bytes consumed: 1 for an empty text,
    // 0 at the end of the data. The clamp keeps `at` within the span when the terminator is
    // missing.
    const auto skip_text = [&]() -> std::size_t {
        std::size_t length = 0;
        while (at + length < bytes.size() && bytes[at + length] != 0) ++length;
        const std::size_t start = at;
        at = std::min(bytes.size(), at + length + 1);
        return at - start;
    };
    bool header_empty = true;
    while (at < bytes.size()) {
        if (skip_text() <= 1) {  // an empty name ends a header; two in a row end a multi-part file's headers
            if (!multi_part || header_empty) return;
            header_empty = true;
            continue;
        }
        header_empty = false;
        skip_text();  // the attribute's type
        const auto size = detail::read_le32(bytes, at);
        // The data ends inside a size field; as above, the error is left to the library.
        if (!size) return;
        at += 4;
        // The size is a signed number in the format, so a set top bit is refused too. `at` is not
        // past the end here because the four size bytes were just read, so the subtraction cannot
        // wrap.
        if (static_cast<std::int32_t>(*size) < 0 || *size > bytes.size() - at) {
            throw Iex::ArgExc("a header attribute is larger than the file");
        }
        at += *size;
    }
}

util::Result<DecodedImage> decode_exr_unguarded(std::span<const std::uint8_t> bytes, std::uint64_t source_bytes) {
    // Must come before the file object is built, because its constructor already reads the headers
    // and allocates their attributes.
    check_exr_attribute_sizes(bytes);
    MemoryStream stream(bytes);
    // Zero threads keeps the decoding on the calling thread. The stream is declared first so that
    // it outlives the file that reads from it.
    Imf::MultiPartInputFile file(stream, 0);

    // Takes the first part that is not deep data and has channels named exactly R, G and B; a
    // layer's prefixed name such as "diffuse.R" does not match.
    int chosen = -1;
    for (int part = 0; part < file.parts(); ++part) {
        const Imf::Header& header = file.header(part);
        if (header.hasType() && Imf::isDeepData(header.type())) continue;
        const Imf::ChannelList& channels = header.channels();
        if (channels.findChannel("R") && channels.findChannel("G") && channels.findChannel("B")) {
            chosen = part;
            break;
        }
    }
    if (chosen < 0) throw Iex::ArgExc("no layer has the channels R, G and B");

    const Imf::Header& header = file.header(chosen);
    const Imath::Box2i window = header.dataWindow();
    // Both window corners are inclusive and may be negative: min -10 and max 9 give 20 columns.
    // The 64-bit arithmetic keeps extreme corners from overflowing int.
    const std::int64_t width = std::int64_t{window.max.x} - window.min.x + 1;
    const std::int64_t height = std::int64_t{window.max.y} - window.min.y + 1;
    if (width <= 0 || height <= 0) throw Iex::ArgExc("invalid data window");
    const bool has_alpha = header.channels().findChannel("A") != nullptr;
    // Measured in the file's channels as floats, 12 or 16 bytes a pixel, and checked before any
    // pixel buffer is allocated.
    if (auto fits = detail::check_decode_limit(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                                               (has_alpha ? 4 : 3) * sizeof(float));
        !fits) {
        return util::fail(util::format("failed to decode OpenEXR: {}", fits.error()));
    }

    Imf::InputPart part(file, chosen);
    const auto out_width = static_cast<std::uint32_t>(width);
    const auto out_height = static_cast<std::uint32_t>(height);
    PixelBytes rgba = detail::allocate_rgba(out_width, out_height);

    const std::size_t pixel_stride = 4 * sizeof(float);
    const std::size_t row_stride = static_cast<std::size_t>(width) * pixel_stride;
    // At least one row, even when a single row exceeds the band, and at most the whole image. A
    // 1920-pixel row takes 30720 bytes, so a band holds 136 rows.
    const std::int64_t band_rows =
        std::clamp<std::int64_t>(static_cast<std::int64_t>(kBandBytes / row_stride), 1, height);
    std::vector<float> band(static_cast<std::size_t>(band_rows * width) * 4);
    constexpr const char* kNames[] = {"R", "G", "B", "A"};

    // `top` is 64-bit so that stepping past the last row cannot overflow. With 136-row bands, 1080
    // rows take eight passes, the last one of 128 rows.
    for (std::int64_t top = window.min.y; top <= window.max.y; top += band_rows) {
        const std::int64_t bottom = std::min<std::int64_t>(top + band_rows - 1, window.max.y);
        Imf::FrameBuffer frame;
        for (int channel = 0; channel < 4; ++channel) {
            // The origin makes pixel (min.x, top) land at the start of the band, so the slices
            // must be rebuilt for each band. The library converts other sample types to float and
            // fills a missing A with 1.0, which makes the image opaque.
            frame.insert(
                kNames[channel],
                Imf::Slice::Make(Imf::FLOAT, band.data() + channel, Imath::V2i(window.min.x, static_cast<int>(top)),
                                 width, bottom - top + 1, pixel_stride, row_stride, 1, 1, channel == 3 ? 1.0 : 0.0));
        }
        part.setFrameBuffer(frame);
        part.readPixels(static_cast<int>(top), static_cast<int>(bottom));

        for (std::int64_t y = top; y <= bottom; ++y) {
            const float* source = band.data() + static_cast<std::size_t>((y - top) * width) * 4;
            // The source row counts from the top of the band, the target row from the top of the
            // data window.
            std::uint8_t* target = rgba.data() + static_cast<std::size_t>((y - window.min.y) * width) * 4;
            for (std::int64_t x = 0; x < width; ++x, source += 4, target += 4) {
                target[0] = detail::unit_float_byte(detail::tone_map_scene_value(source[0]));
                target[1] = detail::unit_float_byte(detail::tone_map_scene_value(source[1]));
                target[2] = detail::unit_float_byte(detail::tone_map_scene_value(source[2]));
                // Alpha is coverage rather than light, so it skips the tone map.
                target[3] = detail::unit_float_byte(source[3]);
            }
        }
    }
    return decoded_custom_image_from_rgba(std::move(rgba), out_width, out_height, source_bytes, "OpenEXR", "image/exr",
                                          "exr");
}

}  // namespace

util::Result<DecodedImage> decode_exr(std::span<const std::uint8_t> bytes, std::uint64_t source_bytes) {
    // The attribute check runs inside the guard as well, since it throws like the library does.
    return import::guard_decode("failed to decode OpenEXR", [&] { return decode_exr_unguarded(bytes, source_bytes); });
}

}  // namespace jobs::image_formats
