// The system temporary folder, and files and folders created there exclusively under unpredictable names.
// Not for the library's own files, which live in the library folder.
#pragma once

#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace platform::temporary_files {

// $TMPDIR when it is an absolute path, else /tmp.
std::filesystem::path folder();

// An empty file of mode 0600 that did not exist before, named `stem`, six random characters, then `suffix`.
// The error is the system's text.
util::Result<std::filesystem::path> create_file(std::string_view stem, std::string_view suffix);

// A folder of mode 0700 that did not exist before, named `stem` then six random characters.
util::Result<std::filesystem::path> create_folder(std::string_view stem);

}  // namespace platform::temporary_files
