// Still formats decoded through the codec wrappers and our own readers: TIFF, BMP (run-length too), TGA, HDR,
// ICO, PNM, DDS, farbfeld and QOI, each against the pixels the fixture was made from.
#include <gtest/gtest.h>

#include "image_formats/image_formats.hpp"
#include "storage/image_encode.hpp"
#include "support/image_fixtures.hpp"

namespace {

namespace fmt = jobs::image_formats;
using fixtures::Bytes;

// Uses EXPECT throughout because the ASSERT macros need a function that returns void. A failed
// decode returns no bytes, so a caller that goes on to index the result has to check its size
// first.
Bytes decode_as(const Bytes& file, fmt::RasterFormat format, std::uint32_t width, std::uint32_t height) {
    auto image = fmt::decode_with_codec_library(file, file.size(), format);
    EXPECT_TRUE(image) << fmt::format_name(format) << ": " << (image ? "" : image.error());
    if (!image) return {};
    EXPECT_EQ(image->width, width);
    EXPECT_EQ(image->height, height);
    EXPECT_EQ(image->format_label, fmt::format_name(format));
    EXPECT_EQ(image->rgba.size(), std::size_t{width} * height * 4);
    return fixtures::to_bytes(image->rgba);
}

TEST(ImageFormatsStill, TiffUnassociatedAlphaComesOutStraight) {
    fixtures::TempFolder folder;
    const Bytes rgba = {200, 100, 50, 255, 201, 99, 51, 128, 10, 20, 30, 0, 255, 255, 255, 64};
    const Bytes out = decode_as(fixtures::tiff_rgba_unassociated(folder, rgba, 2, 2), fmt::RasterFormat::Tiff, 2, 2);
    // The checks below slice at fixed offsets up to 16, so they may run only on a result of full
    // length.
    ASSERT_EQ(out.size(), rgba.size());
    // Opaque pixels are exact; the reader's premultiplication costs at most one step at half alpha and a few at
    // quarter alpha; a fully transparent pixel keeps no colour.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), Bytes(rgba.begin(), rgba.begin() + 4));
    EXPECT_LE(
        fixtures::max_difference(Bytes(out.begin() + 4, out.begin() + 8), Bytes(rgba.begin() + 4, rgba.begin() + 8)),
        1u);
    // Only alpha is compared for the third pixel, as multiplying by an alpha of 0 has erased its
    // colour.
    EXPECT_EQ(out[11], 0);
    EXPECT_LE(fixtures::max_difference(Bytes(out.begin() + 12, out.end()), Bytes(rgba.begin() + 12, rgba.end())), 2u);

    const Bytes rgb = fixtures::rgb_from_rgba(fixtures::pattern_rgba(5, 3));
    EXPECT_EQ(decode_as(fixtures::tiff_minimal_rgb(5, 3, rgb), fmt::RasterFormat::Tiff, 5, 3),
              fixtures::rgba_from_rgb(rgb));
}

// Three-channel files store no alpha, so they are compared with the second pattern and the
// four-channel files mostly with the first. At three bytes a pixel a row of 6 takes 18 bytes,
// which BMP pads to 20, so a reader that ignored the padding would shear the picture.
TEST(ImageFormatsStill, BmpTgaAndQoiAreExact) {
    const Bytes rgba = fixtures::pattern_rgba(6, 5);
    const Bytes opaque = fixtures::pattern_rgba(6, 5, true);
    EXPECT_EQ(decode_as(fixtures::bmp_file(fixtures::rgb_from_rgba(opaque), 6, 5, 3), fmt::RasterFormat::Bmp, 6, 5),
              opaque);
    EXPECT_EQ(decode_as(fixtures::bmp_file(rgba, 6, 5, 4), fmt::RasterFormat::Bmp, 6, 5), rgba);
    EXPECT_EQ(decode_as(fixtures::tga_file(rgba, 6, 5, 4), fmt::RasterFormat::Tga, 6, 5), rgba);
    EXPECT_EQ(decode_as(fixtures::tga_file(fixtures::rgb_from_rgba(opaque), 6, 5, 3), fmt::RasterFormat::Tga, 6, 5),
              opaque);
    EXPECT_EQ(decode_as(fixtures::qoi_file(rgba, 6, 5, 4), fmt::RasterFormat::Qoi, 6, 5), rgba);
    EXPECT_EQ(decode_as(fixtures::qoi_file(opaque, 6, 5, 3), fmt::RasterFormat::Qoi, 6, 5), opaque);
}

TEST(ImageFormatsStill, RunLengthBmp) {
    // Three RGB entries: index 0 is red, 1 is green and 2 is blue.
    const std::vector<std::uint8_t> palette = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    // 4x3, bottom-up. Row 0 (bottom): run of 3 red, a delta skips one pixel and one row; the top row: absolute
    // run green, blue, green, then end of bitmap.
    const Bytes rle8 = {3, 0, 0, 2, 1, 1, 0, 0, 0, 3, 1, 2, 1, 0, 0, 1};
    const Bytes out8 = decode_as(fixtures::bmp_rle(8, 4, 3, palette, rle8), fmt::RasterFormat::Bmp, 4, 3);
    // Listed from the top row down, the reverse of the file's order. Pixels that no run reaches
    // stay at 0, 0, 0, 0, so they are transparent and not palette entry 0, which would be red.
    const Bytes expected8 = {
        0,   255, 0, 255, 0,   0, 255, 255, 0,   255, 0, 255, 0, 0, 0, 0,  // top row, last pixel never written
        0,   0,   0, 0,   0,   0, 0,   0,   0,   0,   0, 0,   0, 0, 0, 0,  // skipped by the delta
        255, 0,   0, 255, 255, 0, 0,   255, 255, 0,   0, 255, 0, 0, 0, 0,  // bottom row
    };
    EXPECT_EQ(out8, expected8);

    // RLE4: a run alternating two indices, then an absolute run of three nibbles (padded to a word).
    const Bytes rle4 = {4, 0x01, 0, 0, 0, 3, 0x21, 0x00, 0, 1};
    const Bytes out4 = decode_as(fixtures::bmp_rle(4, 4, 2, palette, rle4), fmt::RasterFormat::Bmp, 4, 2);
    const Bytes expected4 = {
        0,   0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 0, 0,   0, 0,
        255, 0, 0,   255, 0, 255, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255,
    };
    EXPECT_EQ(out4, expected4);
}

TEST(ImageFormatsStill, HdrIsClampedLinearly) {
    // Each value is 0 or a power of two, which the shared-exponent pixels of this format hold
    // exactly. Any difference then comes from the conversion: 0.25 * 255 = 63.75 rounds to 64, 0.5
    // gives 128 and 2.0 is cut to 255, with no gamma or tone curve.
    const std::vector<float> rgb = {0.0f, 0.25f, 0.5f, 1.0f, 2.0f, 0.5f};
    const Bytes out = decode_as(fixtures::hdr_file(rgb, 2, 1), fmt::RasterFormat::Hdr, 2, 1);
    EXPECT_EQ(out, (Bytes{0, 64, 128, 255, 255, 255, 128, 255}));
}

TEST(ImageFormatsStill, IcoPicksTheLargestEntryAndAppliesTheMask) {
    const Bytes png_pixels = fixtures::pattern_rgba(32, 32);
    const Bytes png = *storage::image_encode::encode_png(png_pixels, 32, 32);
    const Bytes small_dib = fixtures::ico_dib(2, 2, 32, {}, {Bytes(8, 9), Bytes(8, 9)}, {});
    // The larger entry comes second, so taking the first one would fail. It also holds a PNG
    // stream while the small one is a bare bitmap, so both kinds of entry occur in one file.
    EXPECT_EQ(decode_as(fixtures::ico_file({{2, 2, 32, small_dib}, {32, 32, 32, png}}), fmt::RasterFormat::Ico, 32, 32),
              png_pixels);

    const std::vector<std::uint8_t> palette = {255, 0, 0, 0, 0, 255};
    // True hides a pixel: the middle one of the top row and the last one of the bottom row.
    const std::vector<std::vector<bool>> mask = {{false, true, false}, {false, false, true}};
    struct Case {
        int bits;
        std::vector<Bytes> rows;
    };
    // The same picture at four depths, rows from the top: red, blue, red, then blue, red, blue.
    // Indices are packed from the high bits down, so 0b010 and the nibbles 0, 1, 0 mean the same
    // row. The 24-bit rows are in blue, green, red order, so {0, 0, 255} is red.
    const Case cases[] = {
        {1, {{0b01000000}, {0b10100000}}},
        {4, {{0x01, 0x00}, {0x10, 0x10}}},
        {8, {{0, 1, 0}, {1, 0, 1}}},
        {24, {{0, 0, 255, 255, 0, 0, 0, 0, 255}, {255, 0, 0, 0, 0, 255, 255, 0, 0}}},
    };
    // A masked pixel keeps its blue and only its alpha drops to 0.
    const Bytes expected = {255, 0, 0, 255, 0, 0, 255, 0, 255, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0, 255, 0, 0, 255, 0};
    for (const auto& c : cases) {
        const Bytes dib =
            fixtures::ico_dib(3, 2, c.bits, c.bits <= 8 ? palette : std::vector<std::uint8_t>{}, c.rows, mask);
        // Entries of one size: the one with more bits a pixel wins, and the first on a tie.
        const Bytes lesser = fixtures::ico_dib(3, 2, 1, {0, 0, 0, 9, 9, 9}, {{0}, {0}}, {});
        const fixtures::IcoEntry chosen{3, 2, static_cast<std::uint16_t>(c.bits), dib};
        const fixtures::IcoEntry other{3, 2, 1, lesser};
        // The one-bit case ties with the other entry, so it is put first and has to win by
        // position. The deeper cases are put second and have to win by depth. The other entry is
        // black all over, so a wrong choice shows in the pixels.
        const Bytes file = c.bits == 1 ? fixtures::ico_file({chosen, other}) : fixtures::ico_file({other, chosen});
        EXPECT_EQ(decode_as(file, fmt::RasterFormat::Ico, 3, 2), expected) << c.bits << " bits";
    }
}

TEST(ImageFormatsStill, EveryPnmForm) {
    // A 3x2 image: black, white, grey 128 / red, green, blue (the grey forms use the red channel's grey).
    const Bytes rgb_expected = {0,   0, 0, 255, 255, 255, 255, 255, 128, 128, 128, 255,
                                255, 0, 0, 255, 0,   255, 0,   255, 0,   0,   255, 255};
    // With a maximum of 15 the sample 8 becomes 8 * 255 / 15 = 136, which is why this is not the
    // 128 of the RGB forms.
    const Bytes grey_expected = {0,   0,   0,   255, 255, 255, 255, 255, 136, 136, 136, 255,
                                 255, 255, 255, 255, 0,   0,   0,   255, 0,   0,   0,   255};
    // In the bitmap forms a 1 is black and a 0 is white, so the rows 0 1 0 and 1 1 0 read as
    // white, black, white and black, black, white.
    const Bytes bits_expected = {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255,
                                 0,   0,   0,   255, 0, 0, 0, 255, 255, 255, 255, 255};
    Bytes p6 = fixtures::to_bytes("P6\n# comment\n3 2\n255\n");
    for (std::uint8_t v : {0, 0, 0, 255, 255, 255, 128, 128, 128, 255, 0, 0, 0, 255, 0, 0, 0, 255}) p6.push_back(v);
    Bytes p5 = fixtures::to_bytes("P5 3 2 15\n");
    for (std::uint8_t v : {0, 15, 8, 15, 0, 0}) p5.push_back(v);
    Bytes p4 = fixtures::to_bytes("P4\n3 2\n");
    // Each row starts on a new byte with its leftmost pixel in the highest bit; the low five bits
    // are padding.
    p4.insert(p4.end(), {0b01000000, 0b11000000});
    // A maximum above 255 means two bytes a sample. Writing each byte twice multiplies it by 257,
    // so 128 is stored as 0x8080 and must come back as 128, the same pixels as in the 8-bit file.
    Bytes p6_wide = fixtures::to_bytes("P6 3 2 65535\n");
    for (std::uint8_t v : {0, 0, 0, 255, 255, 255, 128, 128, 128, 255, 0, 0, 0, 255, 0, 0, 0, 255}) {
        p6_wide.push_back(v);
        p6_wide.push_back(v);
    }
    Bytes p7 = fixtures::to_bytes("P7\nWIDTH 3\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n");
    for (std::uint8_t v :
         {0, 0, 0, 10, 255, 255, 255, 20, 128, 128, 128, 30, 255, 0, 0, 40, 0, 255, 0, 50, 0, 0, 255, 60}) {
        p7.push_back(v);
    }
    Bytes p7_alpha_expected = rgb_expected;
    for (std::size_t i = 0; i < 6; ++i) p7_alpha_expected[i * 4 + 3] = static_cast<std::uint8_t>(10 * (i + 1));
    // Here 1 is white, the opposite of P1 and P4. With a maximum of 1 both grey and alpha are
    // scaled by 255, so the pair (1, 0) is transparent white.
    Bytes p7_grey =
        fixtures::to_bytes("P7\nWIDTH 3\nHEIGHT 2\nDEPTH 2\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE_ALPHA\nENDHDR\n");
    for (std::uint8_t v : {0, 1, 1, 1, 0, 0, 1, 0, 0, 1, 1, 1}) p7_grey.push_back(v);
    const Bytes p7_grey_expected = {0,   0,   0,   255, 255, 255, 255, 255, 0,   0,   0,   0,
                                    255, 255, 255, 0,   0,   0,   0,   255, 255, 255, 255, 255};

    struct Case {
        const char* what;
        Bytes file;
        Bytes expected;
    };
    // The text forms also test the separators: P1 has digits with no space between them ("110"),
    // and P2 has a comment in the middle of its samples.
    const Case cases[] = {
        {"P1", fixtures::to_bytes("P1\n# a comment\n3 2\n0 1 0\n110"), bits_expected},
        {"P2", fixtures::to_bytes("P2 3 2 15 0 15 8 # mid\n 15 0 0"), grey_expected},
        {"P3", fixtures::to_bytes("P3\n3 2\n255\n0 0 0 255 255 255 128 128 128\n255 0 0 0 255 0 0 0 255\n"),
         rgb_expected},
        {"P4", p4, bits_expected},
        {"P5 maxval 15", p5, grey_expected},
        {"P6", p6, rgb_expected},
        {"P6 16-bit", p6_wide, rgb_expected},
        {"P7 RGB_ALPHA", p7, p7_alpha_expected},
        {"P7 BLACKANDWHITE_ALPHA", p7_grey, p7_grey_expected},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_as(c.file, fmt::RasterFormat::Pnm, 3, 2), c.expected) << c.what;

    // A sample above the declared maximum is an error and is not clamped.
    auto over = fmt::decode_with_codec_library(fixtures::to_bytes("P2 1 1 7 9"), 10, fmt::RasterFormat::Pnm);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "failed to decode PNM: PNM sample 9 exceeds maxval 7");
}

TEST(ImageFormatsStill, DdsBlockFormats) {
    // Colour endpoints red (F800) and blue (001F); indices per pixel 0, 1, 2, 3 repeating.
    const Bytes color_block = {0x00, 0xf8, 0x1f, 0x00, 0xe4, 0xe4, 0xe4, 0xe4};
    const std::uint8_t red[4] = {255, 0, 0, 255};
    const std::uint8_t blue[4] = {0, 0, 255, 255};
    const std::uint8_t two_thirds[4] = {170, 0, 85, 255};
    const std::uint8_t one_third[4] = {85, 0, 170, 255};
    // Builds one row of the four block colours with the given alphas, so the formats below share
    // the colours and differ only in how alpha is stored.
    const auto row_of = [&](std::uint8_t alpha0, std::uint8_t alpha1, std::uint8_t alpha2, std::uint8_t alpha3) {
        Bytes out;
        const std::uint8_t* colors[4] = {red, blue, two_thirds, one_third};
        const std::uint8_t alphas[4] = {alpha0, alpha1, alpha2, alpha3};
        for (int i = 0; i < 4; ++i) {
            out.insert(out.end(), colors[i], colors[i] + 3);
            out.push_back(alphas[i]);
        }
        return out;
    };
    const auto repeat_rows = [](const Bytes& row, int count) {
        Bytes out;
        for (int i = 0; i < count; ++i) out.insert(out.end(), row.begin(), row.end());
        return out;
    };

    // 0xe4 is 11 10 01 00 in binary, and the lowest bits belong to the leftmost pixel. The first
    // endpoint is numerically the larger, which selects four colours: index 2 is (2 * 255 + 0) / 3
    // = 170 red and 85 blue, index 3 the reverse.
    EXPECT_EQ(decode_as(fixtures::dds_file(4, 4, "DXT1", color_block), fmt::RasterFormat::Dds, 4, 4),
              repeat_rows(row_of(255, 255, 255, 255), 4));

    // DXT1 with c0 <= c1: three colours and transparent black.
    const Bytes three_color = {0x1f, 0x00, 0x00, 0xf8, 0xe4, 0xe4, 0xe4, 0xe4};
    // Swapping the endpoints selects the other mode. Index 2 is now the midpoint, 127.5 rounded
    // down to 127, and index 3 has alpha 0.
    const Bytes three = decode_as(fixtures::dds_file(4, 4, "DXT1", three_color), fmt::RasterFormat::Dds, 4, 4);
    EXPECT_EQ(Bytes(three.begin(), three.begin() + 16),
              (Bytes{0, 0, 255, 255, 255, 0, 0, 255, 127, 0, 127, 255, 0, 0, 0, 0}));

    // DXT3: explicit 4-bit alpha 0x0, 0x5, 0xA, 0xF per row.
    Bytes dxt3 = {0x50, 0xfa, 0x50, 0xfa, 0x50, 0xfa, 0x50, 0xfa};
    // The alpha half comes before the colour half. The low nibble is the left pixel, so 0x50 gives
    // 0 and 5, and a nibble is scaled by 17: 5 becomes 85 and 0xA becomes 170.
    dxt3.insert(dxt3.end(), color_block.begin(), color_block.end());
    EXPECT_EQ(decode_as(fixtures::dds_file(4, 4, "DXT3", dxt3), fmt::RasterFormat::Dds, 4, 4),
              repeat_rows(row_of(0, 85, 170, 255), 4));

    // DXT5: endpoints 255 and 0 (eight-step mode); indices 0, 1, 7, 2 per row (3 bits each).
    const std::uint64_t row_bits = 0 | (1 << 3) | (7 << 6) | (2 << 9);
    std::uint64_t index_bits = 0;
    // A row takes 4 * 3 = 12 bits, so four rows fill the 48 index bits, stored as six bytes with
    // the lowest first. Index 7 means 255 / 7 = 36.4, so 36, and index 2 means 6 * 255 / 7 =
    // 218.6, so 218.
    for (int row = 0; row < 4; ++row) index_bits |= row_bits << (12 * row);
    Bytes dxt5 = {255, 0};
    for (int i = 0; i < 6; ++i) dxt5.push_back(static_cast<std::uint8_t>(index_bits >> (8 * i)));
    dxt5.insert(dxt5.end(), color_block.begin(), color_block.end());
    EXPECT_EQ(decode_as(fixtures::dds_file(4, 4, "DXT5", dxt5), fmt::RasterFormat::Dds, 4, 4),
              repeat_rows(row_of(255, 0, 36, 218), 4));

    // Sizes that are not multiples of four are cut from whole blocks.
    const Bytes two_blocks = {color_block.begin(), color_block.end()};
    Bytes blocks = two_blocks;
    blocks.insert(blocks.end(), two_blocks.begin(), two_blocks.end());
    // Five pixels across need two blocks and three rows need one, 16 bytes in all. The fifth
    // pixel, at byte 16, is the first pixel of the second block and so red again.
    const Bytes cut = decode_as(fixtures::dds_file(5, 3, "DXT1", blocks), fmt::RasterFormat::Dds, 5, 3);
    EXPECT_EQ(Bytes(cut.begin() + 16, cut.begin() + 20), Bytes(red, red + 4));

    // 144 is the 128 bytes of magic and header plus 16 bytes of block data.
    auto other =
        fmt::decode_with_codec_library(fixtures::dds_file(4, 4, "ATI2", Bytes(16, 0)), 144, fmt::RasterFormat::Dds);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), "failed to decode DDS: unsupported DDS pixel format");
}

TEST(ImageFormatsStill, FarbfeldSixteenBitSamples) {
    // 0x8080 is 128 * 257 and comes out as 128. The last pixel has alpha 0 but keeps its colour 1,
    // 2, 3, so nothing is multiplied by alpha.
    const std::vector<std::uint16_t> samples = {0xffff, 0x0000, 0x8080, 0xffff, 0x0101, 0x0202, 0x0303, 0x0000};
    EXPECT_EQ(decode_as(fixtures::farbfeld_file(2, 1, samples), fmt::RasterFormat::Farbfeld, 2, 1),
              (Bytes{255, 0, 128, 255, 1, 2, 3, 0}));
}

}  // namespace
