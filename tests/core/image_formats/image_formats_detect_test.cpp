// Format detection and dispatch: the route order, the hints, the records of each format and the messages.
#include <gtest/gtest.h>

#include "image_formats/image_formats.hpp"
#include "image_formats/image_formats_internal.hpp"
#include "platform/tool_runner.hpp"
#include "storage/image_encode.hpp"
#include "support/image_fixtures.hpp"

namespace {

namespace fmt = jobs::image_formats;
using fixtures::Bytes;

// The bytes open with the PNG signature, so a case that feeds them with misleading hints shows
// whether the signature or the hint decided the route.
Bytes small_png() { return *storage::image_encode::encode_png(fixtures::pattern_rgba(3, 2), 3, 2); }
// TGA has no signature at its start, so these bytes can be recognised through a MIME type or an
// extension alone. That makes them the probe for how hints are ranked and parsed.
Bytes small_tga() { return fixtures::tga_file(fixtures::pattern_rgba(3, 2), 3, 2, 4); }

// Passing nullopt withholds a hint, so each case controls which routes are open to the dispatcher.
util::Result<fmt::DecodedImage> decode(const Bytes& bytes, std::optional<std::string_view> label,
                                       std::optional<std::string_view> mime,
                                       std::optional<std::filesystem::path> path) {
    return fmt::decode_image_bytes_with_path_hint(bytes, label, mime, path);
}

// The order is proved by conflict: each row offers routes that disagree, and the resulting label
// or error prefix tells which one ran. XBM, XPM and JPEG XL are chosen by extension or MIME type
// ahead of the signature; the other formats go by signature, then MIME type, then extension.
TEST(ImageFormatsDetect, RouteOrderFollowsExtensionMimeSignatureMimeExtension) {
    const Bytes png = small_png();
    const Bytes tga = small_tga();
    // Plain text that matches no signature, so a row using it fails unless a hint supplies a
    // route.
    const Bytes garbage = fixtures::to_bytes("no image here at all");
    // Each row fills one of the two expectations and leaves the other empty. The bytes are held by
    // pointer, so the buffers above must outlive the table.
    struct Case {
        const char* why;
        const Bytes* bytes;
        std::optional<std::string_view> label;
        std::optional<std::string_view> mime;
        std::optional<std::filesystem::path> path;
        std::string expect_label;  // format label on success
        std::string expect_error;  // error prefix on failure
    };
    // In the XBM, XPM and JPEG XL rows the PNG bytes would decode if the signature were consulted
    // first, so that reader's own error is the evidence that its route won. For MIME parsing, "
    // Image/X-TGA ; q=1" is cut at the semicolon, trimmed and lower-cased to image/x-tga, while "
    // ;image/png" leaves nothing before the semicolon and the rest is ignored. Without a label the
    // message starts with "image".
    const std::vector<Case> cases = {
        {"signature beats the extension", &png, "photo.jpg", std::nullopt, std::filesystem::path("photo.jpg"), "PNG",
         ""},
        {"signature beats the MIME type", &png, std::nullopt, "image/gif", std::nullopt, "PNG", ""},
        {"MIME type beats the extension", &tga, std::nullopt, "image/tga", std::filesystem::path("x.bmp"), "TGA", ""},
        {"MIME essence is cut, trimmed and lower-cased", &tga, std::nullopt, "  Image/X-TGA ; q=1", std::nullopt, "TGA",
         ""},
        {"extension from the path", &tga, std::nullopt, std::nullopt, std::filesystem::path("dir/a.TGA"), "TGA", ""},
        {"extension from the label without a path", &tga, "https-name.tga", std::nullopt, std::nullopt, "TGA", ""},
        {"path wins over the label", &tga, "b.bmp", std::nullopt, std::filesystem::path("a.tga"), "TGA", ""},
        {"XBM by extension before any signature", &png, std::nullopt, std::nullopt, std::filesystem::path("icon.XBM"),
         "", "failed to read XBM"},
        {"XBM by MIME type with parameters", &png, std::nullopt, "IMAGE/X-XBITMAP; charset=utf-8", std::nullopt, "",
         "failed to read XBM"},
        {"XBM by the short MIME type", &png, std::nullopt, "image/xbm", std::nullopt, "", "failed to read XBM"},
        {"XPM by extension in any case", &png, std::nullopt, std::nullopt, std::filesystem::path("icon.Xpm"), "",
         "failed to read XPM"},
        {"XPM by MIME type", &png, std::nullopt, "image/x-xpixmap", std::nullopt, "", "failed to read XPM"},
        {"XBM comes before XPM and JPEG XL", &png, std::nullopt, "image/jxl", std::filesystem::path("a.xbm"), "",
         "failed to read XBM"},
        {"JPEG XL by extension before the signature", &png, std::nullopt, std::nullopt, std::filesystem::path("a.jxl"),
         "", "failed to read JPEG XL header"},
        {"JPEG XL by MIME type", &png, std::nullopt, "image/jxl", std::nullopt, "", "failed to read JPEG XL header"},
        {"empty MIME essence matches nothing", &garbage, std::nullopt, " ;image/png", std::nullopt, "",
         "image: failed to determine image format: The image format could not be determined"},
        {"no route names the label", &garbage, "download-17", std::nullopt, std::nullopt, "",
         "download-17: failed to determine image format: The image format could not be determined"},
        {"an unknown extension is no route", &garbage, std::nullopt, std::nullopt, std::filesystem::path("a.xyz"), "",
         "image: failed to determine image format: The image format could not be determined"},
    };
    for (const auto& c : cases) {
        auto result = decode(*c.bytes, c.label, c.mime, c.path);
        // An empty label marks a row that must fail. The ASSERT macros return from the test, so
        // the first wrong outcome stops the remaining rows; the text in why identifies it.
        if (!c.expect_label.empty()) {
            ASSERT_TRUE(result) << c.why << ": " << result.error();
            EXPECT_EQ(result->format_label, c.expect_label) << c.why;
        } else {
            ASSERT_FALSE(result) << c.why;
            // rfind with position 0 gives 0 just when the message starts with the prefix, so the
            // detail a decoder adds after it may vary.
            EXPECT_EQ(result.error().rfind(c.expect_error, 0), 0u) << c.why << ": " << result.error();
        }
    }
}

TEST(ImageFormatsDetect, SignatureTableMatchesLeadingBytes) {
    struct Case {
        std::string bytes;
        std::optional<fmt::RasterFormat> format;
    };
    using F = fmt::RasterFormat;
    // Strings with embedded zeros need an explicit length, or "MM\0\x2a" would end after MM. The
    // ftyp literals are split because the f would otherwise be read as another hex digit of \x1c.
    // The RIFF rows put arbitrary bytes in the size field at offsets 4 to 7, and the deciding WEBP
    // or WAVE follows at offset 8. The nullopt rows are near misses: a neighbouring digit, another
    // brand, or a PNG signature cut to four bytes.
    const std::vector<Case> cases = {
        {std::string("\x89PNG\r\n\x1a\n", 8), F::Png},
        {"\xff\xd8\xff\xe0", F::Jpeg},
        {"GIF89a", F::Gif},
        {"GIF87a", F::Gif},
        {"RIFF\x01\x02\x03\x04WEBPVP8 ", F::WebP},
        {std::string("MM\0\x2a", 4), F::Tiff},
        {std::string("II\x2a\0", 4), F::Tiff},
        {"DDS |", F::Dds},
        {"BMxx", F::Bmp},
        {std::string("\0\0\1\0", 4), F::Ico},
        {"#?RADIANCE\n", F::Hdr},
        {std::string("\0\0\0\x1c"
                     "ftypavif",
                     12),
         F::Avif},
        {"\x76\x2f\x31\x01", F::OpenExr},
        {"qoif", F::Qoi},
        {"P1", F::Pnm},
        {"P7\nWIDTH", F::Pnm},
        {"farbfeld", F::Farbfeld},
        {"P8", std::nullopt},
        {"GIF88a", std::nullopt},
        {std::string("\0\0\0\x1c"
                     "ftypheic",
                     12),
         std::nullopt},
        {"RIFF\x01\x02\x03\x04WAVE", std::nullopt},
        {"\x89PNG", std::nullopt},
    };
    for (const auto& c : cases) {
        const Bytes bytes = fixtures::to_bytes(c.bytes);
        EXPECT_EQ(fmt::detail::format_from_signature(bytes), c.format) << c.bytes;
    }
}

TEST(ImageFormatsDetect, FormatFactsAndNames) {
    using F = fmt::RasterFormat;
    struct Row {
        F format;
        const char* label;
        const char* mime;
        const char* extension;
    };
    const Row rows[] = {
        {F::Png, "PNG", "image/png", "png"},
        {F::Jpeg, "JPEG", "image/jpeg", "jpg"},
        {F::Gif, "GIF", "image/gif", "gif"},
        {F::WebP, "WebP", "image/webp", "webp"},
        {F::Pnm, "PNM", "image/x-portable-anymap", "pnm"},
        {F::Tiff, "TIFF", "image/tiff", "tiff"},
        {F::Tga, "TGA", "image/x-tga", "tga"},
        {F::Dds, "DDS", "image/vnd-ms.dds", "dds"},
        {F::Bmp, "BMP", "image/bmp", "bmp"},
        {F::Ico, "ICO", "image/vnd.microsoft.icon", "ico"},
        {F::Hdr, "HDR", "image/vnd.radiance", "hdr"},
        {F::OpenExr, "OpenEXR", "image/exr", "exr"},
        {F::Farbfeld, "farbfeld", "image/x-farbfeld", "ff"},
        {F::Avif, "AVIF", "image/avif", "avif"},
        {F::Qoi, "QOI", "image/qoi", "qoi"},
    };
    for (const auto& row : rows) {
        // Four bytes make one RGBA pixel. The 77 is unrelated to the pixel data, which shows that
        // the source size is carried through as given; the source dimensions are taken from the
        // image's own 1 by 1.
        const auto image = fmt::decoded_image_from_rgba(fmt::PixelBytes(4, 9), 1, 1, 77, row.format, std::nullopt);
        EXPECT_EQ(image.format_label, row.label);
        EXPECT_EQ(image.mime_type, row.mime);
        EXPECT_EQ(image.extension, row.extension);
        EXPECT_EQ(image.source_bytes, 77u);
        EXPECT_EQ(image.source_width, 1u);
        EXPECT_EQ(image.source_height, 1u);
    }
    // A value outside the known formats gets a generic name, which the unsupported-format message
    // in the next test also contains.
    EXPECT_EQ(fmt::format_name(static_cast<F>(200)), "unknown image format");

    // Eight bytes hold the 2 by 1 pixels while the source is stated as 4000 by 2000, so the two
    // sizes must be stored separately. Label, MIME type and extension come from the caller here,
    // not from a RasterFormat.
    const auto custom = fmt::decoded_custom_image_from_rgba_with_source_dimensions(
        fmt::PixelBytes(8, 1), 2, 1, 4000, 2000, 9, "HEIC", "image/heic", "heic");
    EXPECT_EQ(custom.source_width, 4000u);
    EXPECT_EQ(custom.source_height, 2000u);
    EXPECT_EQ(custom.width, 2u);
    EXPECT_FALSE(custom.animation);
}

TEST(ImageFormatsDetect, MessagesForAvifAndFormatsWithoutDecoder) {
    // Sixteen bytes are enough for the ftyp signature with the avif brand, although the box's size
    // field says 28. Detection succeeds and the failure comes from the decode step.
    const Bytes avif =
        fixtures::to_bytes(std::string("\0\0\0\x1c"
                                       "ftypavif\0\0\0\0",
                                       16));
    auto result = decode(avif, "photo.avif", std::nullopt, std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "failed to decode AVIF: no AVIF decoder in this build");

    // Calls the dispatcher directly with a format that detection would not return, so the AVIF
    // content plays no part. Unlike the AVIF message above, this one starts with the label.
    auto unsupported = fmt::detail::decode_detected(avif, static_cast<fmt::RasterFormat>(200), "clip");
    ASSERT_FALSE(unsupported);
    // The whole text is compared, so a change to the list of supported formats has to be made here
    // too. The list is alphabetical, ignoring case.
    EXPECT_EQ(unsupported.error(),
              "clip is not supported. Detected unknown image format. Supported formats: AVIF, BMP, DDS, farbfeld, GIF, "
              "HDR, ICO, JPEG, OpenEXR, PNG, PNM, QOI, TGA, TIFF, WebP.");
}

TEST(ImageFormatsDetect, PathExtensionIs) {
    EXPECT_TRUE(fmt::path_extension_is("a/b/icon.Xpm", "xpm"));
    EXPECT_TRUE(fmt::path_extension_is("icon.XPM", "xpm"));
    EXPECT_FALSE(fmt::path_extension_is("icon.xpm2", "xpm"));
    // A bare name without a dot has no extension, even when it equals the one asked for.
    EXPECT_FALSE(fmt::path_extension_is("xpm", "xpm"));
    EXPECT_FALSE(fmt::path_extension_is("icon.xp", "xpm"));
    // These bytes are not valid UTF-8, and such an extension does not match even an identical byte
    // sequence.
    EXPECT_FALSE(fmt::path_extension_is(std::filesystem::path("icon.\xff\xfe\xfd"), "\xff\xfe\xfd"));
}

TEST(ImageFormatsDetect, DecodeImageFileReadsDetectsAndFallsBack) {
    fixtures::TempFolder folder;
    const Bytes png = small_png();

    // The file is named .jpg but holds PNG, so the signature must decide for files as it does for
    // bytes.
    auto named_jpg = fmt::decode_image_file(folder.write("really-a-png.jpg", png));
    ASSERT_TRUE(named_jpg) << named_jpg.error();
    EXPECT_EQ(named_jpg->format_label, "PNG");
    EXPECT_EQ(named_jpg->source_bytes, png.size());

    auto missing = fmt::decode_image_file(folder.path() / "absent.png");
    ASSERT_FALSE(missing);
    // Exact equality also shows that a file that cannot be opened reports no fallback attempt.
    EXPECT_EQ(missing.error(), "failed to open image: No such file or directory");

    // Camera raw goes to the fallback at once, PNG bytes or not; its message stands alone. No sips is reachable:
    // the only tool folder is this empty one, and PATH has none.
    const platform::tool_runner::ScopedToolFolders no_tools({folder.path()});
    // The capitals in CR2 show that the raw extension is matched without regard to case. The tool
    // folder override has to stay in scope to the end, since the HEIC case below depends on it as
    // well.
    auto raw = fmt::decode_image_file(folder.write("shot.CR2", png));
    ASSERT_FALSE(raw);
    EXPECT_EQ(raw.error(), "failed to run sips: No such file or directory");

    // A file named .XBM is read as XBM whatever it holds; then the fallback is tried too.
    auto xbm = fmt::decode_image_file(folder.write("icon.XBM", png));
    ASSERT_FALSE(xbm);
    EXPECT_EQ(xbm.error().rfind("failed to read XBM", 0), 0u) << xbm.error();
    // Both errors are kept, the decoder's first and the fallback's after a semicolon. No fallback
    // exists for this extension, so sips is not mentioned.
    EXPECT_NE(xbm.error().find("; native fallback failed: no native fallback registered for extension"),
              std::string::npos);

    // The text matches no signature and heic is not a decoder route, so detection fails first.
    // Unlike XBM, this extension has a fallback, which gets as far as trying to start sips.
    auto unknown = fmt::decode_image_file(folder.write("notes.heic", fixtures::to_bytes("text")));
    ASSERT_FALSE(unknown);
    // For a file the label in the message is its full path, where bytes without a label are called
    // "image".
    EXPECT_EQ(unknown.error(), (folder.path() / "notes.heic").string() +
                                   ": failed to determine image format: The image format could not be determined; "
                                   "native fallback failed: failed to run sips: No such file or directory");
}

}  // namespace
