// The timed decode of the decode report.
#include "perf/decode_perf.hpp"

#include <chrono>

#include "image_formats/image_formats.hpp"
#include "perf/perf_fixtures.hpp"

namespace jobs::image_formats {

// Times a single `decode_image_file` call with a steady clock and fills a report from the image it
// returns. The clock is read again before the result is tested, so only the decode is measured. A
// failed decode passes on its own message and gives no report.
util::Result<DecodePerfReport> decode_image_file_perf_report(const std::filesystem::path& path) {
    const auto started = std::chrono::steady_clock::now();
    auto decoded = decode_image_file(path);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    if (!decoded) return util::fail(decoded.error());

    DecodePerfReport report;
    report.source = path;
    report.format = decoded->format_label;
    report.source_bytes = decoded->source_bytes;
    report.rgba_bytes = decoded->rgba.size();
    report.width = decoded->width;
    report.height = decoded->height;
    // The cast comes first, so the product is a double and two large 32-bit sides cannot wrap;
    // 4000 by 3000 gives 12.0.
    report.megapixels = static_cast<double>(decoded->width) * decoded->height / 1'000'000.0;
    report.decode_ms = import::milliseconds(elapsed);
    // An image with a zero side has 0.0 megapixels, and the test avoids dividing by it; 60 ms over
    // 12 megapixels gives 5.0.
    report.ms_per_megapixel = report.megapixels == 0.0 ? 0.0 : report.decode_ms / report.megapixels;
    if (decoded->animation) report.animated_frames = decoded->animation->frames.size();
    return report;
}

}  // namespace jobs::image_formats
