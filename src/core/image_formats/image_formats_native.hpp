// The operating-system fallback's pieces beyond its entry point (declared with the dispatch): the table row of a
// handled extension, the Quick Look route, the size query, and the time limit of the tools it runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "image_formats/image_formats.hpp"
#include "util/result.hpp"

namespace jobs::image_formats {

// What a fallback conversion records about its source, chosen by the source's lower-case extension.
struct NativeFallbackFormat {
    std::string label;
    std::string mime_type;
    std::string extension;
    bool quick_look_first = false;  // JPEG 2000: a Quick Look thumbnail, then `sips` when that fails
};

// The table row for a path, or nothing when its extension is missing, not UTF-8 or not handled.
std::optional<NativeFallbackFormat> native_fallback_format(const std::filesystem::path& path);

// The Quick Look route: a thumbnail of at most 2000 pixels, recorded as JPEG 2000. Its message is never shown.
util::Result<DecodedImage> decode_jpeg2000_quicklook_preview(const std::filesystem::path& path,
                                                             std::uint64_t source_bytes,
                                                             const NativeFallbackFormat& format);

struct NativeDimensions {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const NativeDimensions&, const NativeDimensions&) = default;
};

// The source's true pixel size as `sips -g pixelWidth -g pixelHeight` reports it, or nothing.
std::optional<NativeDimensions> native_image_dimensions(const std::filesystem::path& path);

// How long each `sips` or `qlmanage` run may take before its process group is killed: 120 s unless changed.
// Process-wide; tests shorten it.
std::chrono::milliseconds native_tool_time_limit();
void set_native_tool_time_limit(std::chrono::milliseconds limit);

}  // namespace jobs::image_formats
