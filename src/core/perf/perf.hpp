// The report modes: the performance report, the decode and import reports and the start-up trace, printed on
// standard output without a window. Each prints nothing when it fails; the message is its error.
#pragma once

#include <filesystem>

#include "util/result.hpp"

namespace perf {

util::Status print_startup_trace(const std::filesystem::path& library_root);
util::Status print_report();
util::Status print_file_decode_report(const std::filesystem::path& path);
util::Status print_file_import_report(const std::filesystem::path& path);

}  // namespace perf
