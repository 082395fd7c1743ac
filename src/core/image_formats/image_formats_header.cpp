// The header-only size read (`image_dimensions`): the reader is chosen by the file's extension, and each reads
// only what its format's headers need, never the pixels nor the whole file.
#include <stdio.h>

#include <stb/stb_image.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <cstdarg>
#include <memory>
#include <vector>

#include "image_formats/image_formats_internal.hpp"
#include "util/regular_file.hpp"

namespace jobs::image_formats {

namespace {

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// Through the regular-file gate: these reads run on the window thread while files are dragged over it.
File open_file(const std::filesystem::path& path) {
    auto file = util::RegularFile::open(path);
    if (!file) return nullptr;
    std::FILE* stream = ::fdopen(file->descriptor(), "rb");
    if (stream) file->release();
    return File(stream);
}

// Up to `count` bytes from `offset`; fewer at the end of the file.
std::vector<std::uint8_t> read_at(std::FILE* file, std::uint64_t offset, std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    if (offset > static_cast<std::uint64_t>(LONG_MAX) || std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) {
        return {};
    }
    bytes.resize(std::fread(bytes.data(), 1, count, file));
    return bytes;
}

// The file header, the largest info header and the masks that may follow a smaller one.
constexpr std::size_t kBmpHeadersSize = 14 + 124 + 16;

std::optional<ImageDimensions> read_head(const std::filesystem::path& path, std::size_t count,
                                         std::optional<ImageDimensions> (*parse)(std::span<const std::uint8_t>)) {
    File file = open_file(path);
    if (!file) return std::nullopt;
    const auto head = read_at(file.get(), 0, count);
    return parse(head);
}

std::optional<ImageDimensions> stb_dimensions(const std::filesystem::path& path) {
    File file = open_file(path);
    if (!file) return std::nullopt;
    int width = 0;
    int height = 0;
    int channels = 0;
    if (!stbi_info_from_file(file.get(), &width, &height, &channels) || width < 0 || height < 0) return std::nullopt;
    return ImageDimensions{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

std::optional<ImageDimensions> webp_dimensions(std::span<const std::uint8_t> head) {
    // The RIFF header and the first chunk's header hold the canvas or frame size.
    int width = 0;
    int height = 0;
    if (!WebPGetInfo(head.data(), head.size(), &width, &height)) return std::nullopt;
    return ImageDimensions{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

std::optional<ImageDimensions> qoi_dimensions(std::span<const std::uint8_t> head) {
    if (!detail::starts_with_bytes(head, "qoif")) return std::nullopt;
    const auto width = detail::read_be32(head, 4);
    const auto height = detail::read_be32(head, 8);
    if (!width || !height) return std::nullopt;
    return ImageDimensions{*width, *height};
}

std::optional<ImageDimensions> farbfeld_dimensions(std::span<const std::uint8_t> head) {
    if (!detail::starts_with_bytes(head, "farbfeld")) return std::nullopt;
    const auto width = detail::read_be32(head, 8);
    const auto height = detail::read_be32(head, 12);
    if (!width || !height) return std::nullopt;
    return ImageDimensions{*width, *height};
}

std::optional<ImageDimensions> dds_dimensions(std::span<const std::uint8_t> head) {
    if (!detail::starts_with_bytes(head, "DDS ") || detail::read_le32(head, 4) != 124u) return std::nullopt;
    const auto height = detail::read_le32(head, 12);
    const auto width = detail::read_le32(head, 16);
    if (!width || !height) return std::nullopt;
    return ImageDimensions{*width, *height};
}

// The decoder's own header reader, so the two cannot disagree on a size (a top-down BMP's height is negative).
std::optional<ImageDimensions> bmp_dimensions(std::span<const std::uint8_t> head) {
    const auto headers = detail::read_bmp_headers(head);
    if (!headers) return std::nullopt;
    return ImageDimensions{headers->width, headers->height};
}

std::optional<ImageDimensions> pnm_dimensions(std::span<const std::uint8_t> head) {
    auto dimensions = detail::pnm_header_dimensions(head);
    if (!dimensions) return std::nullopt;
    return *dimensions;
}

std::optional<ImageDimensions> ico_dimensions(const std::filesystem::path& path) {
    File file = open_file(path);
    if (!file) return std::nullopt;
    const auto header = read_at(file.get(), 0, 6);
    const auto count = detail::read_le16(header, 4);
    if (!count) return std::nullopt;
    const auto head = read_at(file.get(), 0, 6 + std::size_t{*count} * 16);
    auto entry = detail::largest_ico_entry(head);
    if (!entry) return std::nullopt;
    // The PNG signature and size, or the fields of any bitmap header version that the reader looks at.
    const auto image = read_at(file.get(), entry->offset, 56);
    if (detail::starts_with_bytes(image, "\x89PNG\r\n\x1a\n")) {
        const auto width = detail::read_be32(image, 16);
        const auto height = detail::read_be32(image, 20);
        if (!width || !height) return std::nullopt;
        return ImageDimensions{*width, *height};
    }
    const auto bitmap = detail::read_bitmap_info_header(image);
    if (!bitmap) return std::nullopt;
    // A bitmap entry's stored height covers the colour bitmap and the AND mask.
    return ImageDimensions{static_cast<std::uint32_t>(bitmap->width), static_cast<std::uint32_t>(bitmap->height) / 2};
}

int silent_tiff_handler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

std::optional<ImageDimensions> tiff_dimensions(const std::filesystem::path& path) {
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
    if (!options) return std::nullopt;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), silent_tiff_handler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), silent_tiff_handler, nullptr);
    auto file = util::RegularFile::open(path);
    if (!file) return std::nullopt;
    // Opening reads the header and the first directory only; on success TIFFClose closes the descriptor.
    std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(
        TIFFFdOpenExt(file->descriptor(), path.c_str(), "rm", options.get()), TIFFClose);
    if (!tiff) return std::nullopt;
    file->release();
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height)) {
        return std::nullopt;
    }
    return ImageDimensions{width, height};
}

// Through the decoder's own reader, so that the size given here is the size the image decodes at.
std::optional<ImageDimensions> exr_dimensions(const std::filesystem::path& path) {
    const File file = open_file(path);
    if (!file) return std::nullopt;
    return detail::exr_dimensions(file.get());
}

}  // namespace

std::optional<ImageDimensions> image_dimensions(const std::filesystem::path& path) {
    if (!util::check_regular_file(path)) return std::nullopt;
    const auto extension = detail::lower_extension(path);
    if (!extension) return std::nullopt;
    const auto format = detail::format_from_extension(*extension);
    if (!format) return std::nullopt;
    switch (*format) {
        case RasterFormat::Png:
        case RasterFormat::Jpeg:
        case RasterFormat::Gif:
        case RasterFormat::Tga:
        case RasterFormat::Hdr: return stb_dimensions(path);
        case RasterFormat::WebP: return read_head(path, 64, webp_dimensions);
        case RasterFormat::Qoi: return read_head(path, 14, qoi_dimensions);
        case RasterFormat::Bmp: return read_head(path, kBmpHeadersSize, bmp_dimensions);
        case RasterFormat::Farbfeld: return read_head(path, 16, farbfeld_dimensions);
        case RasterFormat::Dds: return read_head(path, 128, dds_dimensions);
        case RasterFormat::Pnm: return read_head(path, 4096, pnm_dimensions);
        case RasterFormat::Ico: return ico_dimensions(path);
        case RasterFormat::Tiff: return tiff_dimensions(path);
        case RasterFormat::OpenExr: return exr_dimensions(path);
        case RasterFormat::Avif: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace jobs::image_formats
