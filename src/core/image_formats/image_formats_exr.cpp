// OpenEXR through the OpenEXR 3.1 library over the bytes in memory, with our tone map from scene values into the
// displayable range. The library throws; nothing leaves this file but a result.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputPart.h>
#include <ImfMultiPartInputFile.h>
#include <ImfPartType.h>
#include <ImfTileDescriptionAttribute.h>
#include <Iex.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "image_formats/image_formats_internal.hpp"
#include "image_formats/import_guard.hpp"
#include "util/format.hpp"

namespace jobs::image_formats {

namespace {

// Bands of rows are read at a time so the float buffer stays small whatever the image's size.
constexpr std::size_t kBandBytes = 4u << 20;

class MemoryStream final : public Imf::IStream {
public:
    explicit MemoryStream(std::span<const std::uint8_t> bytes) : Imf::IStream("memory"), bytes_(bytes) {}

    // The interface requires a throw on a short read.
    bool read(char out[], int count) override {
        if (count < 0 || position_ > bytes_.size() || bytes_.size() - position_ < static_cast<std::size_t>(count)) {
            throw Iex::InputExc("Unexpected end of file.");
        }
        if (count > 0) std::memcpy(out, bytes_.data() + position_, static_cast<std::size_t>(count));
        position_ += static_cast<std::size_t>(count);
        return position_ < bytes_.size();
    }
    std::uint64_t tellg() override { return position_; }
    void seekg(std::uint64_t position) override { position_ = position; }

private:
    std::span<const std::uint8_t> bytes_;
    std::uint64_t position_ = 0;
};

// The same over an open file, for the size read, which reads the headers and chunk tables and never the pixels.
class FileStream final : public Imf::IStream {
public:
    explicit FileStream(std::FILE* file) : Imf::IStream("file"), file_(file) {}

    bool read(char out[], int count) override {
        if (count < 0 || ::fseeko(file_, static_cast<off_t>(position_), SEEK_SET) != 0 ||
            std::fread(out, 1, static_cast<std::size_t>(count), file_) != static_cast<std::size_t>(count)) {
            throw Iex::InputExc("Unexpected end of file.");
        }
        position_ += static_cast<std::uint64_t>(count);
        return true;
    }
    std::uint64_t tellg() override { return position_; }
    void seekg(std::uint64_t position) override { position_ = position; }

private:
    std::FILE* file_;
    std::uint64_t position_ = 0;
};

// OpenEXR allocates an attribute's value at a size the file states before reading it: an unknown type or a string
// at the attribute's stated size, a string vector at each string's size, a preview at its width × height. So a
// 40-byte file could ask for gigabytes. The headers are walked here as the library's reader walks them, and every
// such size must fit in the bytes that follow it. The walk advances past each value by what the library reads of
// it, not by the stated size, because the library ignores that size for most types: a channel list runs to its
// empty name, a box is always 16 bytes. Where the library would refuse the bytes itself the walk just stops.
class ExrHeaderWalk {
public:
    explicit ExrHeaderWalk(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    void check() {
        constexpr std::uint32_t kMultiPartFlag = 0x1000;
        const auto version = detail::read_le32(bytes_, 4);
        if (!version) return;  // too short: OpenEXR says so itself
        const bool multi_part = (*version & kMultiPartFlag) != 0;
        at_ = 8;
        bool header_empty = true;
        while (at_ < bytes_.size()) {
            const auto name = text();
            if (!name) return;
            if (name->empty()) {  // ends a header; two in a row end a multi-part file's headers
                if (!multi_part || header_empty) return;
                header_empty = true;
                continue;
            }
            header_empty = false;
            const auto type = text();
            const auto size = int32();
            if (!type || !size || *size < 0) return;
            const auto extent = value_extent(*type, static_cast<std::uint32_t>(*size));
            if (!extent) return;
            at_ += *extent;
        }
    }

private:
    // A name as the library reads it: at most 255 characters and their terminating zero.
    std::optional<std::string_view> text() {
        constexpr std::size_t kMaxName = 255;
        const std::size_t room = std::min(bytes_.size() - at_, kMaxName + 1);
        const auto* start = reinterpret_cast<const char*>(bytes_.data() + at_);
        const std::size_t length = std::string_view(start, room).find('\0');
        if (length == std::string_view::npos) return std::nullopt;
        at_ += length + 1;
        return std::string_view(start, length);
    }

    std::optional<std::int32_t> int32() { return int32_at(at_, true); }

    std::optional<std::int32_t> int32_at(std::size_t at, bool advance = false) {
        const auto value = detail::read_le32(bytes_, at);
        if (!value) return std::nullopt;
        if (advance) at_ += 4;
        return static_cast<std::int32_t>(*value);
    }

    std::uint64_t remaining(std::size_t from) const { return from < bytes_.size() ? bytes_.size() - from : 0; }

    static void refuse() { throw Iex::ArgExc("a header attribute is larger than the file"); }

    // How far the library's reader of `type` moves through a value stated as `size` bytes starting at `at_`;
    // none when it would refuse the value itself.
    std::optional<std::uint64_t> value_extent(std::string_view type, std::uint32_t size) {
        if (const auto fixed = fixed_extent(type)) return fixed;
        if (type == "chlist") return channel_list_extent();
        if (type == "preview") return preview_extent();
        if (type == "stringvector") return string_vector_extent(size);
        if (size > remaining(at_)) refuse();
        if (type == "floatvector") return size - size % 4;  // whole floats only
        return size;  // a string, an ID manifest or a type the library does not know: read at the stated size
    }

    static std::optional<std::uint64_t> fixed_extent(std::string_view type) {
        static constexpr std::pair<std::string_view, std::uint64_t> kFixed[] = {
            {"box2i", 16},     {"box2f", 16},    {"chromaticities", 32}, {"compression", 1}, {"double", 8},
            {"envmap", 1},     {"float", 4},     {"int", 4},             {"keycode", 28},    {"lineOrder", 1},
            {"m33f", 36},      {"m33d", 72},     {"m44f", 64},           {"m44d", 128},      {"rational", 8},
            {"tiledesc", 9},   {"timecode", 8},  {"v2i", 8},             {"v2f", 8},         {"v2d", 16},
            {"v3i", 12},       {"v3f", 12},      {"v3d", 24},            {"deepImageState", 1},
        };
        for (const auto& [name, extent] : kFixed) {
            if (name == type) return extent;
        }
        return std::nullopt;
    }

    // Channels of a name and 16 bytes each, up to an empty name.
    std::optional<std::uint64_t> channel_list_extent() {
        const std::size_t start = at_;
        for (;;) {
            const auto name = text();
            if (!name) return std::nullopt;
            if (name->empty()) break;
            if (remaining(at_) < 16) return std::nullopt;
            at_ += 16;
        }
        const std::size_t extent = at_ - start;
        at_ = start;
        return extent;
    }

    // Width and height, then four bytes a pixel.
    std::optional<std::uint64_t> preview_extent() {
        const auto width = int32_at(at_);
        const auto height = int32_at(at_ + 4);
        if (!width || !height || *width < 0 || *height < 0) return std::nullopt;
        const std::uint64_t pixels = std::uint64_t(*width) * std::uint64_t(*height) * 4;
        if (pixels > remaining(at_ + 8)) refuse();
        return 8 + pixels;
    }

    // Strings of a length and that many bytes, until `size` bytes are read (the last may run past it).
    std::optional<std::uint64_t> string_vector_extent(std::uint32_t size) {
        std::uint64_t read = 0;
        while (read < size) {
            const auto length = int32_at(at_ + read);
            if (!length || *length < 0) return std::nullopt;
            read += 4;
            if (std::uint64_t(*length) > remaining(at_ + read)) refuse();
            read += std::uint64_t(*length);
        }
        return read;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// Rows a scan-line chunk holds under each compression; the reader's buffers always hold a whole chunk.
std::int64_t rows_per_chunk(Imf::Compression compression) {
    switch (compression) {
        case Imf::ZIP_COMPRESSION:
        case Imf::PXR24_COMPRESSION: return 16;
        case Imf::PIZ_COMPRESSION:
        case Imf::B44_COMPRESSION:
        case Imf::B44A_COMPRESSION:
        case Imf::DWAA_COMPRESSION: return 32;
        case Imf::DWAB_COMPRESSION: return 256;
        default: return 1;
    }
}

// The part's reader allocates buffers of a whole chunk of every channel, a tile or a run of rows, whatever the
// data window: a tall tile or a wide image of fewer rows than a chunk can ask for more than the image itself.
// Both shapes are checked: a file may carry a tile description and still be read as scan lines.
util::Status check_chunk_buffers(const Imf::Header& header, std::int64_t width) {
    std::uint64_t bytes_per_pixel = 0;
    for (auto channel = header.channels().begin(); channel != header.channels().end(); ++channel) {
        bytes_per_pixel += channel.channel().type == Imf::HALF ? 2 : 4;
    }
    const auto check = [&](const char* kind, std::uint64_t chunk_width, std::uint64_t chunk_height) -> util::Status {
        const std::uint64_t needed = detail::saturating_size(chunk_width, chunk_height, bytes_per_pixel);
        if (needed <= kDecodeMemoryLimit) return {};
        return util::fail(util::format("{} of {}x{} needs {} bytes, more than the {} byte limit", kind, chunk_width,
                                       chunk_height, needed, kDecodeMemoryLimit));
    };
    if (header.hasTileDescription()) {
        const Imf::TileDescription& tile = header.tileDescription();
        if (auto fits = check("a tile", tile.xSize, tile.ySize); !fits) return fits;
    }
    return check("a chunk", static_cast<std::uint64_t>(width),
                 static_cast<std::uint64_t>(rows_per_chunk(header.compression())));
}

// The layer a decode reads, and its size: the first part that is not deep and has R, G and B. Throws as the
// library does when there is none or its data window is empty.
struct ExrLayer {
    int part = -1;
    Imath::Box2i window;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

ExrLayer chosen_layer(Imf::MultiPartInputFile& file) {
    ExrLayer layer;
    for (int part = 0; part < file.parts() && layer.part < 0; ++part) {
        const Imf::Header& header = file.header(part);
        if (header.hasType() && Imf::isDeepData(header.type())) continue;
        const Imf::ChannelList& channels = header.channels();
        if (channels.findChannel("R") && channels.findChannel("G") && channels.findChannel("B")) layer.part = part;
    }
    if (layer.part < 0) throw Iex::ArgExc("no layer has the channels R, G and B");
    layer.window = file.header(layer.part).dataWindow();
    layer.width = std::int64_t{layer.window.max.x} - layer.window.min.x + 1;
    layer.height = std::int64_t{layer.window.max.y} - layer.window.min.y + 1;
    if (layer.width <= 0 || layer.height <= 0) throw Iex::ArgExc("invalid data window");
    return layer;
}

util::Result<DecodedImage> decode_exr_unguarded(std::span<const std::uint8_t> bytes, std::uint64_t source_bytes) {
    ExrHeaderWalk(bytes).check();
    MemoryStream stream(bytes);
    Imf::MultiPartInputFile file(stream, 0);
    const ExrLayer layer = chosen_layer(file);
    const int chosen = layer.part;
    const Imf::Header& header = file.header(chosen);
    const Imath::Box2i window = layer.window;
    const std::int64_t width = layer.width;
    const std::int64_t height = layer.height;
    const bool has_alpha = header.channels().findChannel("A") != nullptr;
    if (auto fits = detail::check_decode_limit(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                                               (has_alpha ? 4 : 3) * sizeof(float));
        !fits) {
        return util::fail(util::format("failed to decode OpenEXR: {}", fits.error()));
    }

    if (auto chunk = check_chunk_buffers(header, width); !chunk) {
        return util::fail(util::format("failed to decode OpenEXR: {}", chunk.error()));
    }

    Imf::InputPart part(file, chosen);
    const auto out_width = static_cast<std::uint32_t>(width);
    const auto out_height = static_cast<std::uint32_t>(height);
    PixelBytes rgba = detail::allocate_rgba(out_width, out_height);

    const std::size_t pixel_stride = 4 * sizeof(float);
    const std::size_t row_stride = static_cast<std::size_t>(width) * pixel_stride;
    const std::int64_t band_rows =
        std::clamp<std::int64_t>(static_cast<std::int64_t>(kBandBytes / row_stride), 1, height);
    std::vector<float> band(static_cast<std::size_t>(band_rows * width) * 4);
    constexpr const char* kNames[] = {"R", "G", "B", "A"};

    for (std::int64_t top = window.min.y; top <= window.max.y; top += band_rows) {
        const std::int64_t bottom = std::min<std::int64_t>(top + band_rows - 1, window.max.y);
        Imf::FrameBuffer frame;
        for (int channel = 0; channel < 4; ++channel) {
            frame.insert(
                kNames[channel],
                Imf::Slice::Make(Imf::FLOAT, band.data() + channel, Imath::V2i(window.min.x, static_cast<int>(top)),
                                 width, bottom - top + 1, pixel_stride, row_stride, 1, 1, channel == 3 ? 1.0 : 0.0));
        }
        part.setFrameBuffer(frame);
        part.readPixels(static_cast<int>(top), static_cast<int>(bottom));

        for (std::int64_t y = top; y <= bottom; ++y) {
            const float* source = band.data() + static_cast<std::size_t>((y - top) * width) * 4;
            std::uint8_t* target = rgba.data() + static_cast<std::size_t>((y - window.min.y) * width) * 4;
            for (std::int64_t x = 0; x < width; ++x, source += 4, target += 4) {
                target[0] = detail::unit_float_byte(detail::tone_map_scene_value(source[0]));
                target[1] = detail::unit_float_byte(detail::tone_map_scene_value(source[1]));
                target[2] = detail::unit_float_byte(detail::tone_map_scene_value(source[2]));
                target[3] = detail::unit_float_byte(source[3]);
            }
        }
    }
    return decoded_custom_image_from_rgba(std::move(rgba), out_width, out_height, source_bytes, "OpenEXR", "image/exr",
                                          "exr");
}

}  // namespace

util::Result<DecodedImage> decode_exr(std::span<const std::uint8_t> bytes, std::uint64_t source_bytes) {
    return import::guard_decode("failed to decode OpenEXR", [&] { return decode_exr_unguarded(bytes, source_bytes); });
}

namespace detail {

std::optional<ImageDimensions> exr_dimensions(std::FILE* file) {
    // Headers longer than this are not vetted, and the size is left unknown.
    constexpr std::size_t kHeaderBytes = 1u << 20;
    try {
        if (std::fseek(file, 0, SEEK_END) != 0) return std::nullopt;
        const long size = std::ftell(file);
        if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) return std::nullopt;
        std::vector<std::uint8_t> head(std::min<std::size_t>(static_cast<std::size_t>(size), kHeaderBytes));
        head.resize(std::fread(head.data(), 1, head.size(), file));
        ExrHeaderWalk(head).check();
        FileStream stream(file);
        Imf::MultiPartInputFile input(stream, 0);
        const ExrLayer layer = chosen_layer(input);
        if (layer.width > UINT32_MAX || layer.height > UINT32_MAX) return std::nullopt;
        return ImageDimensions{static_cast<std::uint32_t>(layer.width), static_cast<std::uint32_t>(layer.height)};
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace detail

}  // namespace jobs::image_formats
