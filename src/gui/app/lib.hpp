// `run`: the process after `main`. It finds the library folder, reads the command line once, then runs one
// report mode or opens the window. Nothing else happens before the window: no library is opened here.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "util/result.hpp"

namespace lib {

using LibraryRootResolver = std::function<util::Result<std::filesystem::path>()>;

// `arguments` excludes the program name. The error is a report's message, the window shell's start-up failure,
// or a failed screenshot capture; `main` prints it after "Error: " and exits with status 1.
util::Status run(std::span<const std::string> arguments, const LibraryRootResolver& resolve_library_root);

// With the library folder resolved from MOODQUILT_LIBRARY_ROOT or the user's data folder.
util::Status run(std::span<const std::string> arguments);

}  // namespace lib
