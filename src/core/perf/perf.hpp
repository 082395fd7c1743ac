// The report modes: performance reports, the decode and import benchmarks and the start-up trace, printed on
// standard output without a window. Their contents arrive with the import pipeline; until then each one refuses
// with a message naming its option.
#pragma once

#include <filesystem>

#include "util/result.hpp"

namespace perf {

util::Status print_startup_trace(const std::filesystem::path& library_root);
util::Status print_report();
util::Status print_file_decode_report(const std::filesystem::path& path);
util::Status print_file_import_report(const std::filesystem::path& path);

}  // namespace perf
