// One timed file import into a throw-away library, for the import report.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "util/result.hpp"

namespace jobs::import {

struct FileImportPerfReport {
    std::filesystem::path source;
    std::uint64_t source_bytes = 0;  // on disk, else as the import recorded it
    std::uint32_t source_width = 0;
    std::uint32_t source_height = 0;
    std::uint32_t preview_width = 0;
    std::uint32_t preview_height = 0;
    std::optional<std::filesystem::path> cache_path;  // the "working" tier the import wrote
    std::optional<std::uint64_t> cache_bytes;         // when it could be read
    double total_ms = 0.0;
    double decode_ms = 0.0;
    double store_ms = 0.0;
    double preview_ms = 0.0;
    double worker_ms = 0.0;
};

// Imports the file as a drop onto the visible area would, with timings. The throw-away library is removed
// before this returns, on success and on failure.
util::Result<FileImportPerfReport> file_import_perf_report(const std::filesystem::path& path);

}  // namespace jobs::import
