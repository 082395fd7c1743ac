// The argument table: exact option names, "--name value" and "--name=value" forms, the last occurrence winning.
#include "app/app_config.hpp"

#include <string_view>

namespace app {

namespace {

// "--name" takes the next argument whatever it is; "--name=" takes the rest of the argument (maybe empty).
// A "--name" with nothing after it clears what an earlier occurrence set.
bool read_value_option(std::string_view option, std::span<const std::string> arguments, std::size_t& index,
                       std::optional<std::filesystem::path>& value) {
    const std::string_view argument = arguments[index];
    if (argument == option) {
        if (index + 1 < arguments.size()) {
            value = std::filesystem::path(arguments[++index]);
        } else {
            value.reset();
        }
        return true;
    }
    if (argument.size() > option.size() && argument.starts_with(option) && argument[option.size()] == '=') {
        value = std::filesystem::path(std::string(argument.substr(option.size() + 1)));
        return true;
    }
    return false;
}

}  // namespace

void read_arguments(AppConfig& config, std::span<const std::string> arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (read_value_option("--screenshot", arguments, i, config.screenshot_path)) continue;
        if (read_value_option("--perf-decode", arguments, i, config.perf_decode_path)) continue;
        if (read_value_option("--perf-import", arguments, i, config.perf_import_path)) continue;
        if (argument == "--perf-log") {
            config.perf_log = true;
        } else if (argument == "--perf-report") {
            config.perf_report = true;
        } else if (argument == "--startup-trace") {
            config.startup_trace = true;
        }
        // Anything else is ignored.
    }
}

Mode choose_mode(const AppConfig& config) {
    if (config.startup_trace) return Mode::startup_trace;
    if (config.perf_report) return Mode::perf_report;
    if (config.perf_decode_path) return Mode::perf_decode;
    if (config.perf_import_path) return Mode::perf_import;
    return Mode::window;
}

}  // namespace app
