// The operating-system fallback: formats the in-process decoders lack (camera raw, HEIC, HEIF, AVIF, JPEG 2000,
// PSD, and JPEG XL or OpenEXR files they refused) are converted to PNG by the `sips` tool, JPEG 2000 first through
// a Quick Look thumbnail by `qlmanage`. On Linux both names resolve to the stand-ins in the private tool folder;
// everything Linux-specific lives there. Temporary files are created exclusively under unpredictable names and
// removed on every outcome.
#include "image_formats/image_formats_native.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <system_error>

#include "image_formats/image_formats_internal.hpp"
#include "image_formats/image_formats_text.hpp"
#include "platform/temporary_files.hpp"
#include "platform/tool_runner.hpp"
#include "util/format.hpp"
#include "util/text.hpp"

namespace jobs::image_formats {

namespace {

namespace runner = platform::tool_runner;

// Runs external tools on an image path and decodes the PNG they leave.
// decode_image_file_with_native_fallback picks the format by extension, tries
// decode_jpeg2000_quicklook_preview if the format asks for it, and otherwise or on failure uses
// convert_with_sips. Both routes end in image_from_png_output, which starts sips once more through
// native_image_dimensions to learn the source's size. The limit below, two minutes at first,
// applies to each tool run, so one decode can take several times as long; it is atomic because it
// may be changed while another thread decodes.
std::atomic<std::int64_t> g_time_limit_ms{120'000};

// "{prefix}-{pid}-{nanoseconds}-": the fixed part that the names are known by; six unpredictable characters follow.
std::string temporary_stem(std::string_view prefix) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 would give a negative count and an extra minus sign in the name; it
    // becomes 0 instead.
    const std::int64_t nanoseconds =
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
    return util::format("{}-{}-{}-", prefix, static_cast<long>(::getpid()), nanoseconds);
}

using platform::temporary_files::TemporaryEntry;

// Callers check two levels: an error here is reported as a tool that could not be run, while a run
// that ended badly comes back as an Outcome.
util::Result<runner::Outcome> run_tool(std::string tool, std::vector<std::string> arguments) {
    runner::Invocation invocation;
    invocation.tool = std::move(tool);
    invocation.arguments = std::move(arguments);
    // Read once per run, so a changed limit takes effect from the next tool start.
    invocation.time_limit = native_tool_time_limit();
    return runner::run(invocation);
}

std::string time_limit_text() {
    // Dividing as double keeps fractions: 1500 ms is 1.5 s.
    return util::format("timed out after {} s", static_cast<double>(native_tool_time_limit().count()) / 1000.0);
}

// The result of a route: the PNG's pixels with the source's true size when `sips` can tell it.
util::Result<DecodedImage> image_from_png_output(std::span<const std::uint8_t> png,
                                                 const std::filesystem::path& source, std::uint64_t source_bytes,
                                                 const NativeFallbackFormat& format) {
    auto decoded = detail::decode_png_rgba(png);
    if (!decoded) return util::fail(util::format("failed to decode native PNG output: {}", decoded.error()));
    // The PNG's own size is the default and gives way only when both source dimensions are known.
    // A 4000 x 3000 source with a 2000 x 1500 thumbnail keeps the thumbnail's pixels but records
    // 4000 x 3000.
    NativeDimensions size{decoded->width, decoded->height};
    if (const auto reported = native_image_dimensions(source)) size = *reported;
    return decoded_custom_image_from_rgba_with_source_dimensions(std::move(decoded->rgba), decoded->width,
                                                                 decoded->height, size.width, size.height,
                                                                 source_bytes, format.label, format.mime_type,
                                                                 format.extension);
}

util::Result<DecodedImage> convert_with_sips(const std::filesystem::path& path, std::uint64_t source_bytes,
                                             const NativeFallbackFormat& format) {
    // Creating the file first reserves the name; sips then writes its output to that path.
    const auto created = platform::temporary_files::create_file(temporary_stem("moodquilt-native-decode"), ".png");
    if (!created) return util::fail(util::format("failed to run sips: {}", created.error()));
    TemporaryEntry output(*created);

    const auto ran = run_tool("sips", {"-s", "format", "png", runner::path_argument(path), "--out",
                                       output.path().string()});
    if (!ran) return util::fail(util::format("failed to run sips: {}", ran.error()));
    // Tested before the general failure, so that a timeout gets its own text instead of whatever
    // the tool had printed.
    if (ran->timed_out) return util::fail(util::format("sips failed: {}", time_limit_text()));
    if (!ran->succeeded()) {
        return util::fail(util::format("sips failed: {}",
                                       util::trim_unicode_white_space(util::utf8_lossy(ran->errors))));
    }

    const auto png = detail::read_whole_file(output.path());
    if (!png) return util::fail(util::format("failed to read native PNG output: {}", png.error()));
    // The PNG is in memory now, so the file can go before the decoding and the next sips run.
    output.remove();
    return image_from_png_output(*png, path, source_bytes, format);
}

}  // namespace

std::chrono::milliseconds native_tool_time_limit() { return std::chrono::milliseconds(g_time_limit_ms.load()); }

void set_native_tool_time_limit(std::chrono::milliseconds limit) { g_time_limit_ms.store(limit.count()); }

// Decides by the extension alone and does not open the file. A missing or unlisted extension gives
// nothing, which the caller turns into an error.
std::optional<NativeFallbackFormat> native_fallback_format(const std::filesystem::path& path) {
    const auto extension = detail::lower_extension(path);
    if (!extension) return std::nullopt;
    const std::string& e = *extension;
    if (e == "avif") return NativeFallbackFormat{"AVIF", "image/avif", "avif"};
    if (e == "heic") return NativeFallbackFormat{"HEIC", "image/heic", "heic"};
    if (e == "heif") return NativeFallbackFormat{"HEIF", "image/heif", "heif"};
    // Three extensions share one format, and the final true asks for the Quick Look route first.
    if (e == "jp2" || e == "j2k" || e == "j2c") return NativeFallbackFormat{"JP2", "image/jp2", "jp2", true};
    if (e == "jxl") return NativeFallbackFormat{"JXL", "image/jxl", "jxl"};
    if (e == "psd") return NativeFallbackFormat{"PSD", "image/vnd.adobe.photoshop", "psd"};
    if (e == "exr") return NativeFallbackFormat{"OpenEXR", "image/exr", "exr"};
    for (const char* raw : {"raw", "dng", "cr2", "cr3", "nef", "arw", "orf", "rw2"}) {
        // Camera files share the label and MIME type but keep their own extension, so a nef file
        // is RAW with extension nef.
        if (e == raw) return NativeFallbackFormat{"RAW", "image/x-raw", e};
    }
    return std::nullopt;
}

util::Result<DecodedImage> decode_image_file_with_native_fallback(const std::filesystem::path& path,
                                                                  std::uint64_t source_bytes) {
    const auto format = native_fallback_format(path);
    if (!format) return util::fail("no native fallback registered for extension");
    if (format->quick_look_first) {
        // A failed preview is not reported: its error is dropped and sips gets its turn, so the
        // caller sees only the sips error.
        if (auto preview = decode_jpeg2000_quicklook_preview(path, source_bytes, *format)) return preview;
    }
    return convert_with_sips(path, source_bytes, *format);
}

util::Result<DecodedImage> decode_jpeg2000_quicklook_preview(const std::filesystem::path& path,
                                                             std::uint64_t source_bytes,
                                                             const NativeFallbackFormat& format) {
    // A folder rather than a file, because qlmanage takes an output directory and names the file
    // itself.
    const auto created = platform::temporary_files::create_folder(temporary_stem("moodquilt-quicklook-decode"));
    if (!created) return util::fail(util::format("failed to create Quick Look folder: {}", created.error()));
    TemporaryEntry folder(*created);

    // The value after -s caps the thumbnail at 2000 pixels, so a larger source comes back reduced.
    const auto ran = run_tool("qlmanage", {"-t", "-s", "2000", "-o", folder.path().string(),
                                           runner::path_argument(path)});
    if (!ran) return util::fail(util::format("failed to run qlmanage: {}", ran.error()));
    if (!ran->succeeded()) return util::fail("qlmanage failed");
    // A path that ends in a slash has no file name to build the output name from.
    if (!path.has_filename()) return util::fail("source has no file name");

    // The suffix is added to the full name, not swapped for the extension: photo.jp2 is read back
    // as photo.jp2.png.
    const auto png = detail::read_whole_file(folder.path() / (util::path_to_text(path.filename()) + ".png"));
    if (!png) return util::fail(util::format("failed to read Quick Look output: {}", png.error()));
    folder.remove();
    return image_from_png_output(*png, path, source_bytes, format);
}

// Gives both dimensions or nothing. Failures carry no text, since image_from_png_output can go on
// with the PNG's own size.
std::optional<NativeDimensions> native_image_dimensions(const std::filesystem::path& path) {
    const auto ran = run_tool("sips", {"-g", "pixelWidth", "-g", "pixelHeight", runner::path_argument(path)});
    if (!ran || !ran->succeeded()) return std::nullopt;

    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    const std::string output = util::utf8_lossy(ran->output);
    for_each_line(output, [&](std::string_view line) {
        line = util::trim_unicode_white_space(line);
        // Called only after starts_with has matched the key, so the substr offset is within the
        // line. From "pixelWidth: 4032" it cuts 11 characters, trims the space and parses 4032;
        // text that is not a number gives an empty value.
        const auto value_after = [&](std::string_view key) -> std::optional<std::uint32_t> {
            const auto parsed =
                parse_unsigned<std::uint32_t>(util::trim_unicode_white_space(line.substr(key.size())));
            return parsed ? std::optional(*parsed) : std::nullopt;
        };
        if (line.starts_with("pixelWidth:")) width = value_after("pixelWidth:");
        if (line.starts_with("pixelHeight:")) height = value_after("pixelHeight:");
        return false;
    });
    // One dimension alone is discarded, so a reported width is never paired with the PNG's height.
    if (!width || !height) return std::nullopt;
    return NativeDimensions{*width, *height};
}

}  // namespace jobs::image_formats
