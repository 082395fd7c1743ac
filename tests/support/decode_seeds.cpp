// The seed files of the decoders' robustness test and mutation fuzzer.
#include "support/decode_seeds.hpp"

#include <turbojpeg.h>

#include "storage/image_encode.hpp"

namespace support {

using fixtures::Bytes;

// Each fixture's name is also the file name that gives its extension hint.
const std::vector<std::pair<std::string, Maker>>& fixture_makers() {
    // Built once, on the first call. The makers run later, when the sample images below are gone,
    // so those that use them capture copies.
    static const std::vector<std::pair<std::string, Maker>> makers = [] {
        const Bytes rgba = fixtures::pattern_rgba(12, 10);
        const Bytes rgb = fixtures::smooth_rgb(24, 16);
        std::vector<std::pair<std::string, Maker>> out;
        const auto add = [&](std::string name, Maker make) { out.emplace_back(std::move(name), std::move(make)); };
        add("a.png", [=](const auto&) { return *storage::image_encode::encode_png(rgba, 12, 10); });
        add("a.jpg", [=](const auto&) { return *storage::image_encode::encode_jpeg_rgb(rgb, 24, 16, 85); });
        add("p.jpg", [=](const auto&) {
            return fixtures::jpeg_turbo(rgb, 24, 16, TJPF_RGB, TJSAMP_420, 85, TJFLAG_PROGRESSIVE);
        });
        add("c.jpg", [=](const auto&) {
            Bytes cmyk;
            // Reuses each RGB triple as the first three inks and adds 255 as the fourth, so 384
            // pixels grow from 1152 to 1536 bytes.
            for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
                cmyk.insert(cmyk.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
            return fixtures::jpeg_cmyk(cmyk, 24, 16);
        });
        add("a.gif", [](const auto&) {
            // A 6x4 picture with four palette colours and three frames. Each frame has one index
            // per pixel: 24 for the full 6x4, 6 for the 3x2 at 1,1 and 8 for the 2x4. No index is
            // above 3, the last palette entry.
            return fixtures::gif_file(6, 4, {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255},
                                      {{0, 0, 6, 4, std::vector<std::uint8_t>(24, 1), {}, -1, 1, 3},
                                       {1, 1, 3, 2, {2, 3, 2, 3, 2, 3}, {}, 3, 2, 5},
                                       {0, 0, 2, 4, {0, 1, 2, 3, 0, 1, 2, 3}, {}, -1, 3, 7, true}});
        });
        add("a.webp", [=](const auto&) { return *storage::image_encode::encode_webp_lossless(rgba, 12, 10); });
        add("anim.webp", [=](const auto&) {
            return fixtures::webp_animation(12, 10, {{rgba, 40}, {fixtures::pattern_rgba(12, 10, true), 60}});
        });
        add("a.tiff", [=](const auto& folder) { return fixtures::tiff_rgba_unassociated(folder, rgba, 12, 10); });
        add("b.tiff", [=](const auto&) { return fixtures::tiff_minimal_rgb(12, 10, fixtures::rgb_from_rgba(rgba)); });
        // Makes 45 float samples, three for each of 5x3 pixels. They run from -0.2 to 44 * 0.05 -
        // 0.2 = 2.0, so the decoder meets values below 0 and above 1. Sample format 3 is TIFF's
        // code for floating point.
        add("float.tiff", [](const auto& folder) {
            fixtures::TiffLayout layout;
            layout.width = 5;
            layout.height = 3;
            layout.bits = 32;
            layout.sample_format = 3;
            layout.separate_planes = true;
            for (int i = 0; i < 5 * 3 * 3; ++i) {
                const float value = static_cast<float>(i) * 0.05f - 0.2f;
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
                layout.samples.insert(layout.samples.end(), bytes, bytes + sizeof value);
            }
            return fixtures::tiff_file(folder, layout);
        });
        add("extra.tiff", [=](const auto& folder) {
            fixtures::TiffLayout layout;
            layout.width = 12;
            layout.height = 10;
            layout.samples_per_pixel = 4;
            // In TIFF, 0 marks an extra sample of unspecified meaning, so the fourth sample is
            // present but not declared as alpha.
            layout.extra_samples = {0};
            layout.tiled = true;
            layout.samples = rgba;
            return fixtures::tiff_file(folder, layout);
        });
        add("cmyk16.tiff", [=](const auto& folder) {
            fixtures::TiffLayout layout;
            layout.width = 12;
            layout.height = 10;
            layout.photometric = 5;  // separated: CMYK ink
            layout.samples_per_pixel = 4;
            layout.bits = 16;
            for (const std::uint8_t value : rgba) {
                // Multiplying by 257 spreads 8 bits over the full 16: 0 stays 0, 200 becomes 51400
                // and 255 becomes 65535.
                const auto ink = static_cast<std::uint16_t>(value * 257);
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(&ink);
                layout.samples.insert(layout.samples.end(), bytes, bytes + sizeof ink);
            }
            return fixtures::tiff_file(folder, layout);
        });
        add("a.bmp", [=](const auto&) { return fixtures::bmp_file(rgba, 12, 10, 4); });
        add("rle.bmp", [](const auto&) {
            return fixtures::bmp_rle(8, 4, 3, {255, 0, 0, 0, 255, 0, 0, 0, 255},
                                     Bytes{3, 0, 0, 2, 1, 1, 0, 0, 0, 3, 1, 2, 1, 0, 0, 1});
        });
        add("pal.bmp", [](const auto&) {
            fixtures::BmpLayout layout;
            layout.width = 5;
            // A negative height means that a BMP's rows are stored from the top down.
            layout.height = -3;
            layout.bits = 4;
            layout.colors_used = 3;
            layout.palette_rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255};
            layout.gap = 2;
            // Two pixels share a byte, so five pixels take three bytes and the last half byte is
            // unused. The indices stay below 3, the number of palette colours.
            layout.rows = {{0x01, 0x20, 0x10}, {0x22, 0x11, 0x00}, {0x12, 0x01, 0x20}};
            return fixtures::bmp_file(layout);
        });
        add("masks.bmp", [](const auto&) {
            fixtures::BmpLayout layout;
            layout.header_size = 56;
            layout.width = 3;
            layout.height = 2;
            layout.bits = 16;
            // Compression 3 tells a BMP reader to take the channels from the masks, here 5 bits of
            // red, 6 of green and 5 of blue.
            layout.compression = 3;
            layout.masks = {0xf800, 0x07e0, 0x001f, 0};
            // Three 16-bit pixels make six bytes a row, low byte first: 0x00, 0xf8 is 0xf800,
            // which is full red under the masks above.
            layout.rows = {{0x00, 0xf8, 0xe0, 0x07, 0x1f, 0x84}, {0xff, 0xff, 0x00, 0x00, 0x10, 0x42}};
            return fixtures::bmp_file(layout);
        });
        add("a.tga", [=](const auto&) { return fixtures::tga_file(rgba, 12, 10, 4); });
        add("a.hdr", [](const auto&) { return fixtures::hdr_file(std::vector<float>(24 * 16 * 3, 0.3f), 24, 16); });
        // Holds both kinds of icon entry: a small bitmap with a palette and a transparency mask,
        // and a complete PNG file.
        add("a.ico", [=](const auto&) {
            return fixtures::ico_file({{4, 2, 8,
                                        fixtures::ico_dib(4, 2, 8, {255, 0, 0, 0, 0, 255}, {{0, 1, 0, 1}, {1, 1, 0, 0}},
                                                          {{false, true, false, false}, {false, false, false, true}})},
                                       {12, 10, 32, *storage::image_encode::encode_png(rgba, 12, 10)}});
        });
        add("a.ppm", [=](const auto&) {
            // The header is text with a comment line in it, and 12 * 10 * 3 = 360 raw bytes follow
            // its last newline directly.
            Bytes p6 = fixtures::to_bytes("P6\n# c\n12 10\n255\n");
            const Bytes plain_rgb = fixtures::rgb_from_rgba(rgba);
            p6.insert(p6.end(), plain_rgb.begin(), plain_rgb.end());
            return p6;
        });
        // A plain-text picture: six values for 3x2 pixels, with a maximum of 15 and a comment
        // between the samples.
        add("a.pgm", [](const auto&) { return fixtures::to_bytes("P2 3 2 15 0 15 8 # mid\n 15 0 0"); });
        add("a.pam", [](const auto&) {
            return fixtures::to_bytes(
                "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n\x10\x20\x30\x40");
        });
        // These formats store blocks of 4x4 pixels, with sizes rounded up. DXT5 at 12x8 is 3x2
        // blocks of 16 bytes, all 96. DXT1 at 6x5 is 2x2 blocks of 8, and DXT3 at 4x8 is 1x2
        // blocks of 16, so both use the first 32.
        Bytes dxt(16 * 6, 0);
        for (std::size_t i = 0; i < dxt.size(); ++i) dxt[i] = static_cast<std::uint8_t>(i * 37 + 11);
        add("a.dds", [=](const auto&) { return fixtures::dds_file(12, 8, "DXT5", dxt); });
        add("b.dds",
            [=](const auto&) { return fixtures::dds_file(6, 5, "DXT1", Bytes(dxt.begin(), dxt.begin() + 32)); });
        add("c.dds",
            [=](const auto&) { return fixtures::dds_file(4, 8, "DXT3", Bytes(dxt.begin(), dxt.begin() + 32)); });
        add("a.ff", [](const auto&) {
            std::vector<std::uint16_t> samples(4 * 3 * 4);
            // The cast keeps the low 16 bits, so the values climb and wrap: sample 15 is 61485 and
            // sample 16 is 48.
            for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint16_t>(i * 4099);
            return fixtures::farbfeld_file(4, 3, samples);
        });
        add("a.qoi", [=](const auto&) { return fixtures::qoi_file(rgba, 12, 10, 4); });
        // Twelve values for 4x3 pixels, including a negative one and some above 1, which an EXR
        // channel can hold.
        const std::vector<float> ramp = {0.0f, 0.1f, 0.2f, 0.5f, 1.0f, 2.0f, 4.0f, -1.0f, 0.3f, 0.7f, 0.9f, 1.5f};
        add("a.exr", [=](const auto& folder) {
            return fixtures::exr_file(folder, 4, 3, {{"B", ramp}, {"G", ramp, true}, {"R", ramp}});
        });
        add("t.exr", [=](const auto& folder) {
            return fixtures::exr_file(folder, 4, 3, {{"A", ramp}, {"B", ramp}, {"G", ramp}, {"R", ramp}}, 3, 5, true);
        });
        add("a.jxl", [=](const auto&) { return fixtures::jxl_lossless(rgba, 12, 10); });
        return out;
    }();
    return makers;
}

}  // namespace support
