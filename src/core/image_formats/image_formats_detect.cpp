// Format detection and the dispatch to the decoders: the route order (readers chosen by extension or MIME type,
// then signature, MIME and extension tables), and the file entry point with its operating-system fallback.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>
#include <system_error>

#include "image_formats/image_formats_internal.hpp"
#include "util/format.hpp"
#include "util/regular_file.hpp"
#include "util/text.hpp"

namespace jobs::image_formats {

namespace {

// Turns encoded image bytes into a DecodedImage by settling on one format and handing the bytes to
// that format's decoder. File entry points read the whole file into memory and continue in
// decode_file_bytes, while callers that already hold the bytes enter at the path-hint or fitted
// functions. The first reader or table to claim the input is final: if its decoder fails, the
// later tables are not tried. Only the file route has a second chance, through the native
// fallback. The fitted variants try a JPEG shortcut first and otherwise run the same full decode.
// The tables are constants and nothing is kept between calls.
constexpr std::string_view kSupportedFormats =
    "AVIF, BMP, DDS, farbfeld, GIF, HDR, ICO, JPEG, OpenEXR, PNG, PNM, QOI, TGA, TIFF, WebP";

constexpr std::string_view kUndetermined = "The image format could not be determined";

// Works without the locale and leaves bytes outside A to Z alone, so the bytes of a multi-byte
// UTF-8 character pass through unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

using util::ascii_lowercase;

// The extension exactly as stored in the file name (after the last dot), or nothing.
std::optional<std::string> raw_extension(const std::filesystem::path& path) {
    // The standard library keeps the dot, so "photo.PNG" gives ".PNG" here and "PNG" below. A name
    // such as ".png" counts as having no extension, and "photo." gives an empty string rather than
    // nothing.
    const auto dotted = path.extension().string();
    if (dotted.empty()) return std::nullopt;
    return dotted.substr(1);
}

// Parameters are cut off before trimming, so a space in front of the semicolon goes too: "
// Image/PNG ; q=1" becomes "image/png". The MIME tables and comparisons rely on this normal form.
std::string mime_essence(std::string_view hint) {
    const auto cut = hint.find(';');
    if (cut != std::string_view::npos) hint = hint.substr(0, cut);
    return ascii_lowercase(util::trim_unicode_white_space(hint));
}

// A row is compared from the first byte of the input. Both strings must have equal length because
// one index walks them together.
struct SignatureRow {
    std::string_view bytes;  // '?' stands for any byte where `wild` says so
    std::string_view wild;   // same length as bytes; 'x' marks a byte that matches any value
    RasterFormat format;
};

using namespace std::string_view_literals;

// The first matching row wins. The sv suffix is needed because several signatures contain zero
// bytes: "MM\x00\x2a"sv has length 4, while a plain literal turned into a view would stop at
// length 2. The wild bytes in the WebP row cover the RIFF size field, but the '?' in the HDR row
// is a literal character. TGA has no row, so it is found only by MIME type or extension.
constexpr std::array kSignatures = {
    SignatureRow{"\x89PNG\r\n\x1a\n"sv, "........"sv, RasterFormat::Png},
    SignatureRow{"\xff\xd8\xff"sv, "..."sv, RasterFormat::Jpeg},
    SignatureRow{"GIF89a"sv, "......"sv, RasterFormat::Gif},
    SignatureRow{"GIF87a"sv, "......"sv, RasterFormat::Gif},
    SignatureRow{"RIFF????WEBP"sv, "....xxxx...."sv, RasterFormat::WebP},
    SignatureRow{"MM\x00\x2a"sv, "...."sv, RasterFormat::Tiff},
    SignatureRow{"II\x2a\x00"sv, "...."sv, RasterFormat::Tiff},
    SignatureRow{"DDS "sv, "...."sv, RasterFormat::Dds},
    SignatureRow{"BM"sv, ".."sv, RasterFormat::Bmp},
    SignatureRow{"\x00\x00\x01\x00"sv, "...."sv, RasterFormat::Ico},
    SignatureRow{"#?RADIANCE"sv, ".........."sv, RasterFormat::Hdr},
    SignatureRow{"\x00\x00??ftypavif"sv, "..xx........"sv, RasterFormat::Avif},
    SignatureRow{"\x76\x2f\x31\x01"sv, "...."sv, RasterFormat::OpenExr},
    SignatureRow{"qoif"sv, "...."sv, RasterFormat::Qoi},
    SignatureRow{"P1"sv, ".."sv, RasterFormat::Pnm},
    SignatureRow{"P2"sv, ".."sv, RasterFormat::Pnm},
    SignatureRow{"P3"sv, ".."sv, RasterFormat::Pnm},
    SignatureRow{"P4"sv, ".."sv, RasterFormat::Pnm},
    SignatureRow{"P5"sv, ".."sv, RasterFormat::Pnm},
    SignatureRow{"P6"sv, ".."sv, RasterFormat::Pnm},
    SignatureRow{"P7"sv, ".."sv, RasterFormat::Pnm},
    SignatureRow{"farbfeld"sv, "........"sv, RasterFormat::Farbfeld},
};

// Input shorter than a row cannot match it, so three bytes can still match JPEG and an empty span
// matches nothing.
bool signature_matches(std::span<const std::uint8_t> bytes, const SignatureRow& row) {
    if (bytes.size() < row.bytes.size()) return false;
    for (std::size_t i = 0; i < row.bytes.size(); ++i) {
        // The cast matters where char is signed: '\x89' would be -119 and never equal the input
        // byte 137.
        if (row.wild[i] != 'x' && bytes[i] != static_cast<std::uint8_t>(row.bytes[i])) return false;
    }
    return true;
}

// Names are compared exactly, so keys have to be lower case and callers have to pass lower case.
struct NameRow {
    std::string_view name;
    RasterFormat format;
};

// This is not the inverse of format_mime_type: several types may lead to one format, and DDS, HDR,
// farbfeld and QOI have no row, so a hint for those leaves the choice to the extension. XBM, XPM
// and JPEG XL are claimed before this table is read.
constexpr std::array kMimeTable = {
    NameRow{"image/png", RasterFormat::Png},
    NameRow{"image/jpeg", RasterFormat::Jpeg},
    NameRow{"image/jpg", RasterFormat::Jpeg},
    NameRow{"image/gif", RasterFormat::Gif},
    NameRow{"image/webp", RasterFormat::WebP},
    NameRow{"image/tiff", RasterFormat::Tiff},
    NameRow{"image/bmp", RasterFormat::Bmp},
    NameRow{"image/x-icon", RasterFormat::Ico},
    NameRow{"image/vnd.microsoft.icon", RasterFormat::Ico},
    NameRow{"image/x-portable-anymap", RasterFormat::Pnm},
    NameRow{"image/x-portable-bitmap", RasterFormat::Pnm},
    NameRow{"image/x-portable-graymap", RasterFormat::Pnm},
    NameRow{"image/x-portable-pixmap", RasterFormat::Pnm},
    NameRow{"image/tga", RasterFormat::Tga},
    NameRow{"image/x-tga", RasterFormat::Tga},
    NameRow{"image/exr", RasterFormat::OpenExr},
    NameRow{"image/x-exr", RasterFormat::OpenExr},
    NameRow{"image/avif", RasterFormat::Avif},
};

// Keys carry no dot, as raw_extension strips it.
constexpr std::array kExtensionTable = {
    NameRow{"png", RasterFormat::Png},   NameRow{"apng", RasterFormat::Png},  NameRow{"jpg", RasterFormat::Jpeg},
    NameRow{"jpeg", RasterFormat::Jpeg}, NameRow{"jfif", RasterFormat::Jpeg}, NameRow{"gif", RasterFormat::Gif},
    NameRow{"webp", RasterFormat::WebP}, NameRow{"tif", RasterFormat::Tiff},  NameRow{"tiff", RasterFormat::Tiff},
    NameRow{"tga", RasterFormat::Tga},   NameRow{"dds", RasterFormat::Dds},   NameRow{"bmp", RasterFormat::Bmp},
    NameRow{"ico", RasterFormat::Ico},   NameRow{"hdr", RasterFormat::Hdr},   NameRow{"exr", RasterFormat::OpenExr},
    NameRow{"pbm", RasterFormat::Pnm},   NameRow{"pam", RasterFormat::Pnm},   NameRow{"ppm", RasterFormat::Pnm},
    NameRow{"pgm", RasterFormat::Pnm},   NameRow{"pnm", RasterFormat::Pnm},   NameRow{"ff", RasterFormat::Farbfeld},
    NameRow{"avif", RasterFormat::Avif}, NameRow{"qoi", RasterFormat::Qoi},
};

// Templated on the length so that both name tables can share one linear search.
template <std::size_t N>
std::optional<RasterFormat> look_up(const std::array<NameRow, N>& table, std::string_view name) {
    for (const auto& row : table) {
        if (row.name == name) return row.format;
    }
    return std::nullopt;
}

// Compared with the output of lower_extension, so entries must be lower case and without a dot.
constexpr std::array kCameraRawExtensions = {"raw"sv, "dng"sv, "cr2"sv, "cr3"sv, "nef"sv, "arw"sv, "orf"sv, "rw2"sv};

}  // namespace

namespace detail {

// Gives the entire content or an error, never a partial read. An empty file succeeds with an empty
// vector, which no signature matches but which an extension can still send to a decoder.
util::Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
    auto file = util::RegularFile::open(path);
    if (!file) return util::fail(std::move(file.error()));
    const int fd = file->descriptor();
    std::vector<std::uint8_t> bytes;
    std::string error;
    try {
        std::uint8_t chunk[65536];
        for (;;) {
            // A short read is normal and only its bytes are appended. A 150000-byte file could
            // arrive as 65536, 65536 and 18928 bytes, and a final read of 0 ends the loop.
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got < 0) {
                // An interrupted call delivered no data, so repeating it loses nothing.
                if (errno == EINTR) continue;
                // errno is turned into text at once, before another call can change it.
                error = std::error_code(errno, std::system_category()).message();
                break;
            }
            if (got == 0) break;
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
    } catch (const std::bad_alloc&) {
        // Growing the vector may throw for a huge file. That becomes an ordinary error result,
        // worded like a failed read.
        error = std::error_code(ENOMEM, std::system_category()).message();
    }
    if (!error.empty()) return util::fail(error);
    return bytes;
}

}  // namespace detail

// The views refer to string literals and stay valid for the whole run. With no default label, a
// compiler that warns about unhandled enumerators can point out a format added without a name.
std::string_view format_name(RasterFormat format) {
    switch (format) {
        case RasterFormat::Png: return "PNG";
        case RasterFormat::Jpeg: return "JPEG";
        case RasterFormat::Gif: return "GIF";
        case RasterFormat::WebP: return "WebP";
        case RasterFormat::Pnm: return "PNM";
        case RasterFormat::Tiff: return "TIFF";
        case RasterFormat::Tga: return "TGA";
        case RasterFormat::Dds: return "DDS";
        case RasterFormat::Bmp: return "BMP";
        case RasterFormat::Ico: return "ICO";
        case RasterFormat::Hdr: return "HDR";
        case RasterFormat::OpenExr: return "OpenEXR";
        case RasterFormat::Farbfeld: return "farbfeld";
        case RasterFormat::Avif: return "AVIF";
        case RasterFormat::Qoi: return "QOI";
    }
    return "unknown image format";
}

namespace detail {

// Gives a single type where kMimeTable accepts aliases: "image/x-icon" is read as Ico, but Ico
// gives "image/vnd.microsoft.icon".
std::string_view format_mime_type(RasterFormat format) {
    switch (format) {
        case RasterFormat::Png: return "image/png";
        case RasterFormat::Jpeg: return "image/jpeg";
        case RasterFormat::Gif: return "image/gif";
        case RasterFormat::WebP: return "image/webp";
        case RasterFormat::Pnm: return "image/x-portable-anymap";
        case RasterFormat::Tiff: return "image/tiff";
        case RasterFormat::Tga: return "image/x-tga";
        case RasterFormat::Dds: return "image/vnd-ms.dds";
        case RasterFormat::Bmp: return "image/bmp";
        case RasterFormat::Ico: return "image/vnd.microsoft.icon";
        case RasterFormat::Hdr: return "image/vnd.radiance";
        case RasterFormat::OpenExr: return "image/exr";
        case RasterFormat::Farbfeld: return "image/x-farbfeld";
        case RasterFormat::Avif: return "image/avif";
        case RasterFormat::Qoi: return "image/qoi";
    }
    return "application/octet-stream";
}

// Each extension returned by a case is also a key of kExtensionTable, so a file named with it maps
// back to the same format. Keep that when adding a format.
std::string_view format_extension(RasterFormat format) {
    switch (format) {
        case RasterFormat::Png: return "png";
        case RasterFormat::Jpeg: return "jpg";
        case RasterFormat::Gif: return "gif";
        case RasterFormat::WebP: return "webp";
        case RasterFormat::Pnm: return "pnm";
        case RasterFormat::Tiff: return "tiff";
        case RasterFormat::Tga: return "tga";
        case RasterFormat::Dds: return "dds";
        case RasterFormat::Bmp: return "bmp";
        case RasterFormat::Ico: return "ico";
        case RasterFormat::Hdr: return "hdr";
        case RasterFormat::OpenExr: return "exr";
        case RasterFormat::Farbfeld: return "ff";
        case RasterFormat::Avif: return "avif";
        case RasterFormat::Qoi: return "qoi";
    }
    return "";
}

// Looks at no more than the first 12 bytes, the length of the longest rows. A match says nothing
// about whether the rest of the data is valid.
std::optional<RasterFormat> format_from_signature(std::span<const std::uint8_t> bytes) {
    for (const auto& row : kSignatures) {
        if (signature_matches(bytes, row)) return row.format;
    }
    return std::nullopt;
}

// Expects the output of mime_essence, since neither case nor parameters are handled here.
std::optional<RasterFormat> format_from_mime_essence(std::string_view essence) { return look_up(kMimeTable, essence); }

// Lowers the case itself, unlike the MIME lookup, so callers can pass the extension as stored.
std::optional<RasterFormat> format_from_extension(std::string_view extension) {
    return look_up(kExtensionTable, ascii_lowercase(extension));
}

// An extension that is not valid UTF-8 counts as none, so is_camera_raw answers false for it.
std::optional<std::string> lower_extension(const std::filesystem::path& path) {
    auto extension = raw_extension(path);
    if (!extension || !util::is_valid_utf8(*extension)) return std::nullopt;
    return ascii_lowercase(*extension);
}

// The format is taken as settled and the bytes are not compared with it again. When it came from a
// MIME type or an extension, the decoder may therefore meet data of another kind and has to report
// that itself.
util::Result<DecodedImage> decode_detected(std::span<const std::uint8_t> bytes, RasterFormat format,
                                           std::string_view label) {
    const std::uint64_t source_bytes = bytes.size();
    switch (format) {
        case RasterFormat::Png:
        case RasterFormat::Pnm:
        case RasterFormat::Tiff:
        case RasterFormat::Tga:
        case RasterFormat::Dds:
        case RasterFormat::Bmp:
        case RasterFormat::Ico:
        case RasterFormat::Hdr:
        case RasterFormat::Farbfeld:
        case RasterFormat::Avif:
        case RasterFormat::Qoi: return decode_with_codec_library(bytes, source_bytes, format);
        case RasterFormat::Jpeg: return decode_jpeg(bytes, source_bytes);
        case RasterFormat::Gif: return decode_gif(bytes, source_bytes, false);
        case RasterFormat::WebP: return decode_webp(bytes, source_bytes);
        case RasterFormat::OpenExr: return decode_exr(bytes, source_bytes);
    }
    // Each format known to format_name has a case above, so only a value outside them gets here,
    // and it is shown as "unknown image format".
    return util::fail(util::format("{} is not supported. Detected {}. Supported formats: {}.", label,
                                   format_name(format), kSupportedFormats));
}

}  // namespace detail

// Parameters and case do not matter: "Image/SVG+XML; charset=utf-8" is accepted.
bool mime_type_is_svg(std::string_view mime_type) { return mime_essence(mime_type) == "image/svg+xml"; }

// Handles three-letter extensions only, given without the dot. Asking for "jpeg" is false for
// every path.
bool path_extension_is(const std::filesystem::path& path, std::string_view letters) {
    const auto extension = raw_extension(path);
    // The size checks also keep the loop below within both strings.
    if (!extension || extension->size() != 3 || letters.size() != 3 || !util::is_valid_utf8(*extension)) {
        return false;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        if (ascii_lower((*extension)[i]) != ascii_lower(letters[i])) return false;
    }
    return true;
}

util::Result<DecodedImage> decode_image_bytes_with_path_hint(std::span<const std::uint8_t> bytes,
                                                             std::optional<std::string_view> label,
                                                             std::optional<std::string_view> mime_hint,
                                                             const std::optional<std::filesystem::path>& path) {
    // A path outranks the label as the source of the extension. With path "a.bin" and label
    // "b.xbm", the XBM reader is not chosen by name.
    std::optional<std::filesystem::path> named;
    if (path) {
        named = *path;
    } else if (label) {
        named = std::filesystem::path(std::string(*label));
    }
    const auto extension_is = [&](std::string_view letters) { return named && path_extension_is(*named, letters); };
    const std::string essence = mime_hint ? mime_essence(*mime_hint) : std::string();
    const std::uint64_t source_bytes = bytes.size();

    // XBM, XPM and JPEG XL have no signature row, so only the name or the type can select them.
    // Because this happens before the bytes are inspected, PNG data named "a.xbm" goes to the XBM
    // reader and its result is returned.
    if (extension_is("xbm") || essence == "image/xbm" || essence == "image/x-xbitmap") {
        return decode_xbm(bytes, source_bytes);
    }
    if (extension_is("xpm") || essence == "image/xpm" || essence == "image/x-xpixmap") {
        return decode_xpm(bytes, source_bytes);
    }
    if (extension_is("jxl") || essence == "image/jxl") return detail::decode_jxl(bytes, source_bytes);

    const std::string_view shown = label ? *label : std::string_view("image");
    // The content outranks the remaining hints: JPEG bytes in "a.png" sent as image/png go to the
    // JPEG decoder.
    if (auto format = detail::format_from_signature(bytes)) return detail::decode_detected(bytes, *format, shown);
    if (!essence.empty()) {
        if (auto format = detail::format_from_mime_essence(essence)) {
            return detail::decode_detected(bytes, *format, shown);
        }
    }
    // The last resort, and the one that finds a TGA file such as "scan.tga" when no MIME type
    // names it.
    if (named) {
        if (auto extension = raw_extension(*named)) {
            if (auto format = detail::format_from_extension(*extension)) {
                return detail::decode_detected(bytes, *format, shown);
            }
        }
    }
    return util::fail(util::format("{}: failed to determine image format: {}", shown, kUndetermined));
}

namespace {

// Judges by name alone and does not look at the content.
bool is_camera_raw(const std::filesystem::path& path) {
    const auto extension = detail::lower_extension(path);
    if (!extension) return false;
    return std::find(kCameraRawExtensions.begin(), kCameraRawExtensions.end(), *extension) !=
           kCameraRawExtensions.end();
}

// The bytes would reach the JPEG decoder: they say JPEG, and neither the readers that the name or the type hint
// choose before any detection (XBM, XPM, JPEG XL) take them, in the same order as the full decode's.
bool decodes_as_jpeg(const std::optional<std::filesystem::path>& named, std::string_view essence,
                     std::span<const std::uint8_t> bytes) {
    const auto extension_is = [&](std::string_view letters) { return named && path_extension_is(*named, letters); };
    // This list and the types below must match the early readers in
    // decode_image_bytes_with_path_hint. A reader added only there would be bypassed by the fitted
    // JPEG shortcut.
    if (extension_is("xbm") || extension_is("xpm") || extension_is("jxl")) return false;
    if (essence == "image/xbm" || essence == "image/x-xbitmap" || essence == "image/xpm" ||
        essence == "image/x-xpixmap" || essence == "image/jxl") {
        return false;
    }
    // An empty optional never equals a format, so unrecognised bytes give false.
    return detail::format_from_signature(bytes) == RasterFormat::Jpeg;
}

// Takes the buffer by pointer because it empties it after a failed decode. The pointer must not be
// null, and the caller must not count on the content afterwards.
util::Result<DecodedImage> decode_file_bytes(const std::filesystem::path& path, std::vector<std::uint8_t>* bytes) {
    // Taken before the buffer is emptied, since the fallback still needs the encoded size.
    const std::uint64_t source_bytes = bytes->size();
    // Has to come before detection: a DNG is built on TIFF and starts with its signature, so it
    // would otherwise be sent to the TIFF decoder.
    if (is_camera_raw(path)) return decode_image_file_with_native_fallback(path, source_bytes);

    auto decoded = decode_image_bytes_with_path_hint(*bytes, util::path_to_text(path), std::nullopt, path);
    if (decoded) return decoded;
    // The encoded bytes are not needed by the fallback, which reads the file itself.
    bytes->clear();
    // Clearing alone keeps the capacity; this asks for the memory back before the fallback loads
    // the file again.
    bytes->shrink_to_fit();
    auto fallback = decode_image_file_with_native_fallback(path, source_bytes);
    if (fallback) return fallback;
    // Keeps both reasons, because the first decoder's error usually says more about the file than
    // the fallback's.
    return util::fail(util::format("{}; native fallback failed: {}", decoded.error(), fallback.error()));
}

}  // namespace

// A file that cannot be read is reported at once, without trying the native fallback. Camera raw
// files are read in full as well, which supplies their size.
util::Result<DecodedImage> decode_image_file(const std::filesystem::path& path) {
    auto bytes = detail::read_whole_file(path);
    if (!bytes) return util::fail(util::format("failed to open image: {}", bytes.error()));
    return decode_file_bytes(path, &*bytes);
}

util::Result<DecodedImage> decode_image_file_fitted(const std::filesystem::path& path, std::size_t max_side) {
    auto bytes = detail::read_whole_file(path);
    if (!bytes) return util::fail(util::format("failed to open image: {}", bytes.error()));
    // A max_side of 0 turns the shortcut off. Camera raw names are excluded first, so JPEG bytes
    // in a ".dng" still take the native route as in the full decode. The empty essence stands for
    // the absent type hint.
    if (max_side != 0 && !is_camera_raw(path) && decodes_as_jpeg(path, "", *bytes)) {
        // A failed fitted decode drops its error and continues with the full decode, whose result
        // or error is what the caller sees.
        if (auto fitted = detail::decode_jpeg_fitted(*bytes, bytes->size(), max_side)) return std::move(*fitted);
    }
    return decode_file_bytes(path, &*bytes);
}

// Unlike the file variant, this has neither a camera raw check nor a native fallback, since it
// works from the bytes alone.
util::Result<DecodedImage> decode_image_bytes_fitted(std::span<const std::uint8_t> bytes,
                                                     std::optional<std::string_view> label,
                                                     std::optional<std::string_view> mime_hint,
                                                     const std::optional<std::filesystem::path>& path,
                                                     std::size_t max_side) {
    // Resolves the name exactly as the full decode does, path before label. If the two differed,
    // the shortcut could take bytes that the full decode would give to another reader.
    std::optional<std::filesystem::path> named = path;
    if (!named && label) named = std::filesystem::path(std::string(*label));
    const std::string essence = mime_hint ? mime_essence(*mime_hint) : std::string();
    if (max_side != 0 && decodes_as_jpeg(named, essence, bytes)) {
        if (auto fitted = detail::decode_jpeg_fitted(bytes, bytes.size(), max_side)) return std::move(*fitted);
    }
    // Passes the original arguments on, so the full decode repeats the whole choice for itself.
    // Formats other than JPEG come through here without max_side being applied.
    return decode_image_bytes_with_path_hint(bytes, label, mime_hint, path);
}

}  // namespace jobs::image_formats
