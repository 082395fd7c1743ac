// The decode memory limit: headers that declare huge images fail with a message before any pixel buffer exists.
// These tests run with AddressSanitizer's 1 GiB allocation ceiling, so an unchecked allocation aborts them.
#include <gtest/gtest.h>

#include <algorithm>

#include "image_formats/image_formats.hpp"
#include "storage/image_encode.hpp"
#include "support/image_fixtures.hpp"

namespace {

namespace fmt = jobs::image_formats;
using fixtures::Bytes;

struct Case {
    const char* what;
    Bytes bytes;
    std::optional<std::filesystem::path> path;
    std::string expected;
};

// Each case's bytes fail to decode with its message.
void expect_refused(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        auto image = fmt::decode_image_bytes_with_path_hint(c.bytes, std::nullopt, std::nullopt, c.path);
        if (image) {
            ADD_FAILURE() << c.what << " decoded";
            continue;
        }
        EXPECT_EQ(image.error(), c.expected) << c.what;
    }
}

TEST(ImageFormatsLimit, HugeHeadersFailBeforeAllocating) {
    fixtures::TempFolder folder;
    const Bytes small_jpeg = *storage::image_encode::encode_jpeg_rgb(fixtures::smooth_rgb(16, 16), 16, 16, 80);
    const Bytes small_exr =
        fixtures::exr_file(folder, 2, 2, {{"B", {0, 0, 0, 0}}, {"G", {0, 0, 0, 0}}, {"R", {0, 0, 0, 0}}});
    Bytes webp_header = fixtures::to_bytes("RIFF");
    fixtures::append_le32(webp_header, 22);
    webp_header.insert(webp_header.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'});
    fixtures::append_le32(webp_header, 10);
    // Lossless header: 0x2f, then 14 bits of width - 1 and height - 1 (16384 x 16384), alpha, version.
    const std::uint32_t packed = 16383u | (16383u << 14) | (1u << 28);
    webp_header.push_back(0x2f);
    fixtures::append_le32(webp_header, packed);
    webp_header.resize(webp_header.size() + 5, 0);
    Bytes qoi = fixtures::to_bytes("qoif");
    fixtures::append_be32(qoi, 20000);
    fixtures::append_be32(qoi, 20000);
    qoi.insert(qoi.end(), {4, 0});
    qoi.resize(qoi.size() + 64, 0);
    Bytes farbfeld = fixtures::to_bytes("farbfeld");
    fixtures::append_be32(farbfeld, 70000);
    fixtures::append_be32(farbfeld, 70000);
    Bytes huge_exr = fixtures::exr_with_data_window(small_exr, 0, 0, 999999, 99);
    huge_exr.resize(huge_exr.size() + 65536, 0);
    const Bytes huge_gif = {'G', 'I', 'F', '8', '9', 'a', 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0x3b};

    const std::string limit = "more than the 536870912 byte limit";
    const std::vector<Case> cases = {
        {"PNG", fixtures::png_with_declared_size(100000, 100000), std::nullopt,
         "failed to decode PNG: image of 100000x100000 needs 40000000000 bytes, " + limit},
        {"JPEG", fixtures::jpeg_with_declared_size(small_jpeg, 65000, 65000), std::nullopt,
         "failed to decode JPEG: image of 65000x65000 needs 12675000000 bytes, " + limit},
        {"TIFF", fixtures::tiff_minimal_rgb(60000, 60000, {}), std::nullopt,
         "failed to decode TIFF: image of 60000x60000 needs 14400000000 bytes, " + limit},
        {"GIF screen", huge_gif, std::nullopt,
         "failed to decode GIF: image of 65535x65535 needs 21474181125 bytes, more than the 50000000 byte limit"},
        {"WebP", webp_header, std::nullopt,
         "failed to decode WebP: image of 16384x16384 needs 1073741824 bytes, " + limit},
        // Few rows, so the chunk offset table that the reader loads first stays short.
        {"OpenEXR", huge_exr, std::nullopt,
         "failed to decode OpenEXR: image of 1000000x100 needs 1200000000 bytes, " + limit},
        {"JPEG XL", fixtures::jxl_declared_size(65536), std::filesystem::path("big.jxl"),
         "failed to decode JPEG XL: image of 65536x65536 needs 17179869184 bytes, " + limit},
        {"QOI", qoi, std::nullopt, "failed to decode QOI: image of 20000x20000 needs 1600000000 bytes, " + limit},
        {"PNM", fixtures::to_bytes("P6 100000 100000 65535\n"), std::nullopt,
         "failed to decode PNM: image of 100000x100000 needs 60000000000 bytes, " + limit},
        {"DDS", fixtures::dds_file(100000, 100000, "DXT1", {}), std::nullopt,
         "failed to decode DDS: image of 100000x100000 needs 40000000000 bytes, " + limit},
        {"farbfeld", farbfeld, std::nullopt,
         "failed to decode farbfeld: image of 70000x70000 needs 39200000000 bytes, " + limit},
    };
    expect_refused(cases);
}

TEST(ImageFormatsLimit, GifWhoseFramesTogetherPassTheLimitFails) {
    // 3000 x 3000 keeps the GIF decoder's own buffers under 50 MB; each composed frame is 36 MB, and with the
    // decoder's canvas and the copy of the first frame the thirteenth passes the limit.
    std::vector<fixtures::GifFrame> frames(15, fixtures::GifFrame{0, 0, 1, 1, {1}, {}, -1, 0, 1});
    auto gif = fmt::decode_image_bytes_with_path_hint(fixtures::gif_file(3000, 3000, {0, 0, 0, 255, 0, 0}, frames),
                                                      std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(gif);
    EXPECT_EQ(gif.error(),
              "failed to read GIF frames: image of 3000x3000 needs 540000000 bytes, more than the "
              "536870912 byte limit");
}

TEST(ImageFormatsLimit, WebpWhoseFramesTogetherPassTheLimitFails) {
    // 4096 x 4096 frames are 64 MiB each; with the decoder's two canvases and the copy of the first frame the
    // seventh passes the limit.
    auto webp = fmt::decode_image_bytes_with_path_hint(fixtures::webp_sparse_animation(4096, 4096, 9), std::nullopt,
                                                       std::nullopt, std::nullopt);
    ASSERT_FALSE(webp);
    EXPECT_EQ(webp.error(),
              "failed to read WebP frames: image of 4096x4096 needs 603979776 bytes, more than the "
              "536870912 byte limit");
}

Bytes with_be32(Bytes bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    return bytes;
}

Bytes with_le32(Bytes bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return bytes;
}

// A side of 0 used to pass every check (0 times anything fits) and left the other side unbounded for the
// preview sizing, which then tried to allocate it.
TEST(ImageFormatsLimit, ZeroSidedImagesAreRefusedByEveryReader) {
    constexpr std::uint32_t kHuge = 0x80000005;
    Bytes farbfeld = fixtures::to_bytes("farbfeld");
    fixtures::append_be32(farbfeld, 0);
    fixtures::append_be32(farbfeld, kHuge);
    const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0xff, 0xff, 0, 0, 0, 0x3b};
    const Bytes one_pixel = fixtures::pattern_rgba(1, 1);
    const Bytes bmp = with_le32(fixtures::bmp_file(one_pixel, 1, 1, 4), 18, 0);
    const Bytes rle_bmp = fixtures::bmp_rle(8, 0, 100000, {255, 0, 0}, Bytes{0, 1});
    const Bytes ico_bitmap = with_le32(fixtures::ico_dib(1, 1, 32, {}, {{1, 2, 3, 4}}, {{false}}), 4, 0);

    const std::string zero = "image has a zero width or height";
    const std::vector<Case> cases = {
        {"farbfeld", farbfeld, std::nullopt, "failed to decode farbfeld: " + zero},
        {"DDS", fixtures::dds_file(0, kHuge, "DXT1", {}), std::nullopt, "failed to decode DDS: " + zero},
        {"PGM", fixtures::to_bytes("P5 0 2147483653 255\n"), std::nullopt, "failed to decode PNM: " + zero},
        {"PAM", fixtures::to_bytes("P7\nWIDTH 2147483653\nHEIGHT 0\nDEPTH 1\nMAXVAL 255\nENDHDR\n"), std::nullopt,
         "failed to decode PNM: " + zero},
        {"XBM", fixtures::to_bytes("#define a_width 0\n#define a_height 2147483653\nstatic char a_bits[] = {};"),
         std::filesystem::path("a.xbm"), "failed to read XBM: " + zero},
        {"XPM", fixtures::to_bytes("/* XPM */\nstatic char* a[] = {\"0 1 1 1\", \"a c #000000\", \"\"};"),
         std::filesystem::path("a.xpm"), "failed to read XPM: " + zero},
        {"BMP", bmp, std::nullopt, "failed to decode BMP: " + zero},
        {"run-length BMP", rle_bmp, std::nullopt, "failed to decode BMP: " + zero},
        {"ICO bitmap", fixtures::ico_file({{1, 1, 32, ico_bitmap}}), std::nullopt, "failed to decode ICO: " + zero},
        {"GIF", gif, std::nullopt, "failed to decode GIF: " + zero},
        {"QOI", with_be32(fixtures::qoi_file(one_pixel, 1, 1, 4), 4, 0), std::nullopt,
         "failed to decode QOI: " + zero},
    };
    expect_refused(cases);
}

// The limit counts the RGBA8 result (4 bytes a pixel), not the file's own samples: a one- or three-channel
// header below the limit in its own layout still describes a result far above it.
TEST(ImageFormatsLimit, LimitCountsTheFourBytesAPixelOfTheResult) {
    // A run-length greyscale TGA of 23000 x 23000: 529 MB as stored samples, 2.1 GB as RGBA.
    Bytes tga = {0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    fixtures::append_le16(tga, 23000);
    fixtures::append_le16(tga, 23000);
    tga.insert(tga.end(), {8, 0, 0xff, 0x80});
    Bytes qoi = fixtures::to_bytes("qoif");
    fixtures::append_be32(qoi, 13000);
    fixtures::append_be32(qoi, 13000);
    qoi.insert(qoi.end(), {3, 0, 0, 0, 0, 0, 0, 0, 0, 1});

    const std::string limit = "more than the 536870912 byte limit";
    const std::vector<Case> cases = {
        {"TGA", tga, std::filesystem::path("a.tga"),
         "failed to decode TGA: image of 23000x23000 needs 2116000000 bytes, " + limit},
        {"QOI", qoi, std::nullopt, "failed to decode QOI: image of 13000x13000 needs 676000000 bytes, " + limit},
    };
    expect_refused(cases);
}

TEST(ImageFormatsLimit, MillionsOfTinyFramesMeetTheLimit) {
    // Every kept frame is charged at least 64 KiB, so 1 x 1 frames run out after 8,190 of them. Written by hand:
    // giflib's encoder grows its frame list one frame at a time.
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 0, 0};
    const Bytes frame = {0x21, 0xf9, 4, 0, 1, 0, 0, 0,              // control block: delay 1/100 s
                         0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0,           // the 1 x 1 frame at the origin
                         2,    2, 0x4c, 1, 0};                     // LZW: clear, colour 1, end
    for (int i = 0; i < 8'200; ++i) gif.insert(gif.end(), frame.begin(), frame.end());
    gif.push_back(0x3b);
    auto decoded = fmt::decode_image_bytes_with_path_hint(gif, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(),
              "failed to read GIF frames: image of 1x1 needs 536870916 bytes, more than the 536870912 byte limit");
}

// OpenEXR's header reader allocates some values at a size the file states; each of these asked for gigabytes.
TEST(ImageFormatsLimit, OpenExrAttributesLargerThanTheFileAreRefused) {
    // Found by the fuzzer: the channel list runs on past its stated size, so the library reads the later
    // attributes from other offsets than the stated sizes give, and one of them states 1.1 GB.
    const Bytes channel_list_overrun = {
        0x76, 0x2f, 0x31, 0x01, 0x02, 0x02, 0x00, 0x00, 0x63, 0x68, 0x61, 0x6e, 0x6e, 0x65, 0x6c, 0x73, 0x00, 0x63, 0x68, 0x6c,
        0x69, 0x73, 0x74, 0x00, 0x49, 0x00, 0x00, 0x00, 0x41, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x42, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x00, 0x00, 0x93, 0x93, 0x93, 0x93, 0x93, 0x93, 0x93, 0x93, 0x93, 0x93, 0x93, 0x93, 0x93, 0x93, 0x93, 0x93,
        0x47, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x52, 0x00,
        0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x63, 0x6f, 0x6d,
        0x70, 0x72, 0x65, 0x73, 0x73, 0x69, 0x6f, 0x6e, 0x00, 0x63, 0x6f, 0x6d, 0x70, 0x72, 0x65, 0x73, 0x73, 0x69, 0x6f, 0x6e,
        0x00, 0x01, 0x00, 0x03, 0x64, 0x61, 0x74, 0x61, 0x57, 0x69, 0x6e, 0x64, 0x6f, 0x77, 0x00, 0x62, 0x6f, 0x78, 0x32, 0x69,
        0x00, 0x10, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00,
        0x00, 0x64, 0x69, 0x73, 0x70, 0x6c, 0x61, 0x79, 0x57, 0x69, 0x6e, 0x64, 0x6f, 0x77, 0x00, 0x62, 0x6f, 0x78, 0x32, 0x69,
        0x00, 0x10, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00,
        0x00, 0x6c, 0x69, 0x6e, 0x65, 0x4f, 0x72, 0x64, 0x65, 0x14, 0x75, 0xc7, 0xf9, 0x3b, 0xc3, 0xbe, 0x4e, 0xd6, 0x93, 0xcf,
        0xf7, 0x0c, 0x8b, 0x9b, 0xd8, 0x53, 0x60, 0xce, 0x03, 0x05, 0x73, 0xd1, 0xbe, 0xee, 0xa0, 0x27, 0x9e, 0x2f, 0x99, 0x36,
        0x32, 0x98, 0xa7, 0xd5, 0xf8, 0x1f, 0xb4, 0xf4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
    };
    const auto header_with = [](std::string_view name, std::string_view type, const std::vector<std::uint32_t>& value) {
        Bytes exr = {0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0};
        exr.insert(exr.end(), name.begin(), name.end());
        exr.push_back(0);
        exr.insert(exr.end(), type.begin(), type.end());
        exr.push_back(0);
        fixtures::append_le32(exr, static_cast<std::uint32_t>(value.size() * 4));
        for (const std::uint32_t word : value) fixtures::append_le32(exr, word);
        exr.resize(exr.size() + 64, 0);
        return exr;
    };
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"channel list overrun", channel_list_overrun},
        {"preview of 30000 x 30000", header_with("preview", "preview", {30000, 30000})},
        {"string vector with a 2 GB string", header_with("names", "stringvector", {0x7fffffff, 0})},
    };
    for (const auto& [what, bytes] : cases) {
        auto image = fmt::decode_image_bytes_with_path_hint(bytes, std::nullopt, std::nullopt, std::nullopt);
        ASSERT_FALSE(image) << what;
        EXPECT_EQ(image.error(), "failed to decode OpenEXR: a header attribute is larger than the file") << what;
    }
}

// The reader allocates a whole chunk, a tile or a run of rows, however few pixels the image has (found by the
// fuzzer).
TEST(ImageFormatsLimit, OpenExrChunksLargerThanTheLimitAreRefused) {
    fixtures::TempFolder folder;
    const std::vector<fixtures::ExrChannel> channels = {{"B", {0, 0, 0, 0}}, {"G", {0, 0, 0, 0}}, {"R", {0, 0, 0, 0}}};
    Bytes tiled = fixtures::exr_file(folder, 2, 2, channels, 0, 0, /*tiled=*/true);
    const std::string_view tiles = "tiledesc";
    const auto at = std::search(tiled.begin(), tiled.end(), tiles.begin(), tiles.end());
    ASSERT_NE(at, tiled.end());
    const std::size_t tile_height = static_cast<std::size_t>(at - tiled.begin()) + tiles.size() + 1 + 4 + 4;
    tiled = with_le32(tiled, tile_height, 0x02000002);
    // Two rows of a ZIP-compressed image, whose chunks hold 16.
    const Bytes wide = fixtures::exr_with_data_window(fixtures::exr_file(folder, 2, 2, channels), 0, 0, 2999999, 1);
    // The same rows with a small tile description: the file is still read as scan lines.
    Bytes wide_with_tiles = wide;
    Bytes tile_attribute = fixtures::to_bytes("tiles");
    tile_attribute.push_back(0);
    const Bytes type = fixtures::to_bytes("tiledesc");
    tile_attribute.insert(tile_attribute.end(), type.begin(), type.end());
    tile_attribute.push_back(0);
    fixtures::append_le32(tile_attribute, 9);
    fixtures::append_le32(tile_attribute, 2);
    fixtures::append_le32(tile_attribute, 2);
    tile_attribute.push_back(0);
    wide_with_tiles.insert(wide_with_tiles.begin() + 8, tile_attribute.begin(), tile_attribute.end());

    const std::string limit = "more than the 536870912 byte limit";  // three float channels: 12 bytes a pixel
    const std::vector<Case> cases = {
        {"tall tile", tiled, std::nullopt,
         "failed to decode OpenEXR: a tile of 2x33554434 needs 805306416 bytes, " + limit},
        {"wide rows", wide, std::nullopt,
         "failed to decode OpenEXR: a chunk of 3000000x16 needs 576000000 bytes, " + limit},
        {"wide rows with tiles", wide_with_tiles, std::nullopt,
         "failed to decode OpenEXR: a chunk of 3000000x16 needs 576000000 bytes, " + limit},
    };
    expect_refused(cases);
}

}  // namespace
