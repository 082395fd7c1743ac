// Where the library folder is: beside the executable (or beside its application bundle), unless
// MOODQUILT_LIBRARY_ROOT names it. Neither creates nor opens anything.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "util/result.hpp"

namespace library_location {

// The rule itself, on its inputs: the executable's path (or the operating system's error text for it) and the
// value of MOODQUILT_LIBRARY_ROOT (nullopt when unset; an empty value is a valid, empty root).
util::Result<std::filesystem::path> library_root_for(const util::Result<std::filesystem::path>& executable,
                                                     const std::optional<std::string>& root_variable);

// Reads /proc/self/exe and the environment, then applies library_root_for.
util::Result<std::filesystem::path> resolve_library_root();

}  // namespace library_location
