// How many threads the machine is running at this moment, for work that splits itself over threads only while
// processors are free to run them. Read from Linux's /proc/loadavg; any thread may call it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace util::processor_load {

// The threads runnable on the whole machine right now, the caller among them; nothing when it cannot be read.
std::optional<std::size_t> runnable_threads();

// The fourth field of /proc/loadavg's text ("0.52 0.58 0.59 3/467 12345": 3 runnable of 467).
std::optional<std::size_t> parse_runnable_threads(std::string_view loadavg);

}  // namespace util::processor_load
