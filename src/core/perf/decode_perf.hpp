// One timed decode of a file, for the decode report.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "util/result.hpp"

namespace jobs::image_formats {

struct DecodePerfReport {
    std::filesystem::path source;
    std::string format;
    std::uint64_t source_bytes = 0;
    std::uint64_t rgba_bytes = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double megapixels = 0.0;
    double decode_ms = 0.0;
    double ms_per_megapixel = 0.0;  // 0 for an empty image
    std::optional<std::size_t> animated_frames;  // animated images only
};

// Decodes the file as an import would; the decoder's message is the error.
util::Result<DecodePerfReport> decode_image_file_perf_report(const std::filesystem::path& path);

}  // namespace jobs::image_formats
