// Rasterising in a child process: the drawing goes to a temporary file, the helper tool draws it, and its raw
// pixels come back on standard output. Any thread; the calling thread waits, bounded by the child's limits.
#include <algorithm>
#include <csignal>
#include <fstream>
#include <optional>
#include <string>

#include "platform/svg_raster.hpp"
#include "platform/temporary_files.hpp"
#include "platform/tool_runner.hpp"
#include "util/format.hpp"
#include "util/text.hpp"

namespace platform::svg_raster {

namespace {

std::unexpected<std::string> refused(const std::string& why) {
    return util::fail(util::format("cannot rasterize SVG: {}", why));
}

// Wall-clock time a child may take: its processor time limit with room for a machine loaded by other work.
constexpr std::chrono::seconds kRasterTimeLimit = kRasterCpuTimeLimit * 6;
// The longest message of the child's that is passed on: it ends on the status line.
constexpr std::size_t kChildMessageLimit = 1024;

// The child's own message when it is one of `rasterize`'s: the prefix and a reason, whole (shorter than the part
// of the stream the runner keeps) and short; not a flood.
std::optional<std::string> child_message(const std::string& errors, std::size_t kept_bytes) {
    if (errors.size() >= kept_bytes || errors.size() > kChildMessageLimit) return std::nullopt;
    const std::string message(util::trim_unicode_white_space(util::utf8_lossy(errors)));
    if (!message.starts_with("cannot rasterize SVG: ")) return std::nullopt;
    return message;
}

}  // namespace

util::Result<RgbaRaster> rasterize_in_child(std::span<const std::uint8_t> svg, std::uint32_t width,
                                            std::uint32_t height, std::stop_token stop) {
    const auto created = temporary_files::create_file("moodquilt-svg-raster-", ".svg");
    if (!created) return refused(created.error());
    temporary_files::TemporaryEntry input(*created);
    {
        std::ofstream out(input.path(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(svg.data()), static_cast<std::streamsize>(svg.size()));
        if (!out.flush()) return refused("cannot write the drawing to a temporary file");
    }

    const std::size_t raster_bytes = std::size_t{width} * height * 4;
    tool_runner::Invocation invocation;
    invocation.tool = kRasterTool;
    invocation.arguments = {input.path().string(), std::to_string(width), std::to_string(height)};
    invocation.time_limit = kRasterTimeLimit;
    invocation.cpu_time_limit = kRasterCpuTimeLimit;
    // One more than the raster shows a child that wrote too much; small rasters still keep a whole message.
    invocation.max_output_bytes = std::max(raster_bytes, kChildMessageLimit) + 1;
    invocation.stop = std::move(stop);
    const auto ran = tool_runner::run(invocation);
    if (!ran) return refused(util::format("failed to run {}: {}", kRasterTool, ran.error()));
    if (ran->stopped) return refused("abandoned");
    if (ran->timed_out || ran->signal == SIGXCPU || ran->signal == SIGKILL) {
        return refused(util::format("it took more than {} s of processor time", kRasterCpuTimeLimit.count()));
    }
    if (!ran->succeeded()) {
        // The child words its own failures as `rasterize` does; anything else (a crash) is named by its status.
        if (auto message = child_message(ran->errors, invocation.max_output_bytes)) {
            return util::fail(std::move(*message));
        }
        return refused(ran->signal != 0 ? util::format("{} ended by signal {}", kRasterTool, ran->signal)
                                        : util::format("{} ended with status {}", kRasterTool, ran->exit_status));
    }
    if (ran->output.size() != raster_bytes) {
        return refused(util::format("{} gave {} bytes for {}x{} pixels", kRasterTool, ran->output.size(), width,
                                    height));
    }
    RgbaRaster raster{width, height, util::ByteBuffer(raster_bytes)};
    std::copy(ran->output.begin(), ran->output.end(), raster.rgba.data());
    return raster;
}

}  // namespace platform::svg_raster
