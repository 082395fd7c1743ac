// The header-only size read: right for every supported format, unaffected by garbage after the header (so no
// pixels are read), and nothing for unknown extensions, AVIF and unreadable files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "image_formats/image_formats.hpp"
#include "storage/image_encode.hpp"
#include "support/image_fixtures.hpp"

namespace {

namespace fmt = jobs::image_formats;
using fixtures::Bytes;

// One image file to measure. The extension in the name matters as much as the bytes, since the
// same PNG bytes under an unlisted extension give no size in the second test.
struct Case {
    std::string name;
    Bytes bytes;
    std::size_t header_bytes;  // 0: the whole file is needed (directory at the end)
};

TEST(ImageFormatsHeader, SizesFromHeadersOnly) {
    fixtures::TempFolder folder;
    const std::uint32_t w = 13;
    const std::uint32_t h = 7;
    const Bytes rgba = fixtures::pattern_rgba(w, h);
    const Bytes rgb = fixtures::rgb_from_rgba(rgba);
    const Bytes jpeg = fixtures::jpeg_with_exif_orientation(*storage::image_encode::encode_jpeg_rgb(rgb, w, h, 90), 1);
    std::size_t jpeg_header = 0;
    // Starts at 2 to pass the start-of-image marker, then looks for the baseline frame marker ff
    // c0. From there 19 bytes reach the end of that header: marker 2, length 2, precision 1,
    // height 2, width 2, component count 1, and 3 bytes for each of three components.
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) {
            jpeg_header = i + 19;  // the frame header with its three components
            break;
        }
    }
    // The comment line makes the reader skip text between the magic and the size. The length is
    // taken before the pixels are appended, so it ends right after the newline that follows 255.
    Bytes ppm = fixtures::to_bytes("P6\n# made by a test\n13 7\n255\n");
    const std::size_t ppm_header = ppm.size();
    ppm.insert(ppm.end(), rgb.begin(), rgb.end());
    const Bytes exr = fixtures::exr_file(folder, static_cast<int>(w), static_cast<int>(h),
                                         {{"B", std::vector<float>(w * h, 0.5f)},
                                          {"G", std::vector<float>(w * h, 0.5f)},
                                          {"R", std::vector<float>(w * h, 0.5f)}},
                                         4, 9);
    const Bytes png = *storage::image_encode::encode_png(rgba, w, h);
    // A smaller first entry for a.ico: the expected 13 x 7 then shows that the larger entry gives
    // the size, not the first one.
    const Bytes small_dib = fixtures::ico_dib(2, 2, 32, {}, {Bytes(8, 1), Bytes(8, 1)}, {});

    // Some prefixes add up from their parts: PNG 33 is an 8-byte signature and a 25-byte IHDR
    // chunk, BMP 54 is 14 + 40, DDS 128 is 4 + 124. For a.ico it is the 6-byte directory header,
    // two 16-byte entries, the whole small bitmap, then 24 bytes of the PNG, which end just after
    // its width and height.
    const std::vector<Case> cases = {
        {"a.png", png, 33},
        {"a.jpeg", jpeg, jpeg_header},
        {"a.gif",
         fixtures::gif_file(static_cast<int>(w), static_cast<int>(h), {0, 0, 0, 9, 9, 9},
                            {{0, 0, 1, 1, {1}, {}, -1, 0, 0}}),
         13},
        {"a.bmp", fixtures::bmp_file(rgb, static_cast<int>(w), static_cast<int>(h), 3), 54},
        {"a.tga", fixtures::tga_file(rgba, static_cast<int>(w), static_cast<int>(h), 4), 18},
        {"a.hdr", fixtures::hdr_file(std::vector<float>(w * h * 3, 0.5f), static_cast<int>(w), static_cast<int>(h)), 0},
        {"a.webp", *storage::image_encode::encode_webp_lossless(rgba, w, h), 30},
        {"a.tif", fixtures::tiff_minimal_rgb(w, h, rgb), 140},
        {"b.tiff", fixtures::tiff_rgba_unassociated(folder, rgba, w, h), 0},
        {"a.exr", exr, 0},
        {"a.qoi", fixtures::qoi_file(rgba, w, h, 4), 14},
        {"a.ff", fixtures::farbfeld_file(w, h, std::vector<std::uint16_t>(w * h * 4, 7)), 16},
        {"a.dds", fixtures::dds_file(w, h, "DXT1", Bytes(4 * 2 * 8, 0)), 128},
        {"a.ppm", ppm, ppm_header},
        {"a.ico", fixtures::ico_file({{2, 2, 32, small_dib}, {13, 7, 32, png}}), 6 + 32 + small_dib.size() + 24},
        {"b.ico",
         fixtures::ico_file({{13, 7, 24, fixtures::ico_dib(13, 7, 24, {}, std::vector<Bytes>(7, Bytes(39, 5)), {})}}),
         6 + 16 + 40},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fmt::image_dimensions(folder.write(c.name, c.bytes)), (fmt::ImageDimensions{w, h})) << c.name;
        if (c.header_bytes == 0) continue;
        // The header, then garbage where the pixels were.
        Bytes garbled(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(c.header_bytes));
        // A fixed pattern keeps failures repeatable: 17, 148, 23 and so on, modulo 256. The
        // garbled copy keeps its extension because the prefix goes in front of the name.
        for (std::size_t i = 0; i < 4096; ++i) garbled.push_back(static_cast<std::uint8_t>(i * 131 + 17));
        EXPECT_EQ(fmt::image_dimensions(folder.write("garbled-" + c.name, garbled)), (fmt::ImageDimensions{w, h}))
            << c.name << " with garbage";
    }
}

TEST(ImageFormatsHeader, NothingForUnknownUnsupportedOrUnreadable) {
    fixtures::TempFolder folder;
    // A valid PNG, so the refusals of a.heic, a.avif and noext below come from the name and not
    // from the content.
    const Bytes png = *storage::image_encode::encode_png(fixtures::pattern_rgba(3, 3), 3, 3);
    EXPECT_FALSE(fmt::image_dimensions(folder.write("a.heic", png)));
    EXPECT_FALSE(fmt::image_dimensions(folder.write("a.avif", png)));
    EXPECT_FALSE(fmt::image_dimensions(folder.write("noext", png)));
    EXPECT_FALSE(fmt::image_dimensions(folder.path() / "missing.png"));
    EXPECT_FALSE(fmt::image_dimensions(folder.write("text.png", fixtures::to_bytes("hello"))));
    EXPECT_FALSE(fmt::image_dimensions(folder.write("empty.qoi", {})));
    // Read on the window thread while files are dragged over it: a FIFO must not block the open.
    for (const char* name : {"pipe.png", "pipe.tif", "pipe.webp"}) {
        // Opening a FIFO for reading normally waits until a writer opens it. No writer ever comes
        // here, so a blocking open would hang the test instead of failing it.
        const auto fifo = folder.path() / name;
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        EXPECT_FALSE(fmt::image_dimensions(fifo)) << name;
    }
    // A directory exists and has a supported extension, so a check for existence alone would not
    // be enough to reject it.
    std::filesystem::create_directory(folder.path() / "x.png");
    EXPECT_FALSE(fmt::image_dimensions(folder.path() / "x.png"));
}

}  // namespace
