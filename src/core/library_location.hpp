// Where the library folder is: MOODQUILT_LIBRARY_ROOT when set; beside an application bundle on macOS; otherwise
// the user's data folder (XDG_DATA_HOME, else ~/.local/share). Neither creates nor opens anything.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "util/result.hpp"

namespace library_location {

// The environment the rule reads; nullopt means the variable is unset.
struct LibraryEnvironment {
    std::optional<std::string> root_variable;  // MOODQUILT_LIBRARY_ROOT; an empty value is a valid, empty root
    std::optional<std::string> data_home;      // XDG_DATA_HOME
    std::optional<std::string> home;           // HOME
};

// The rule itself, on its inputs: the executable's path (or the operating system's error text for it) and the
// environment.
util::Result<std::filesystem::path> library_root_for(const util::Result<std::filesystem::path>& executable,
                                                     const LibraryEnvironment& environment);

// Reads /proc/self/exe and the environment, then applies library_root_for.
util::Result<std::filesystem::path> resolve_library_root();

}  // namespace library_location
