// Join points for the report modes: the command line already chooses them, the reports come later.
#include "perf/perf.hpp"

namespace perf {

namespace {

util::Status not_built(const char* option) {
    return util::fail(std::string(option) + " is not available yet: its report has not been built");
}

}  // namespace

util::Status print_startup_trace(const std::filesystem::path&) { return not_built("--startup-trace"); }
util::Status print_report() { return not_built("--perf-report"); }
util::Status print_file_decode_report(const std::filesystem::path&) { return not_built("--perf-decode"); }
util::Status print_file_import_report(const std::filesystem::path&) { return not_built("--perf-import"); }

}  // namespace perf
