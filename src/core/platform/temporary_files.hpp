// The system temporary folder, and files and folders created there exclusively under unpredictable names.
// Not for the library's own files, which live in the library folder.
#pragma once

#include <filesystem>
#include <string_view>
#include <utility>

#include "util/result.hpp"

namespace platform::temporary_files {

// $TMPDIR when it is an absolute path, else /tmp.
std::filesystem::path folder();

// An empty file of mode 0600 that did not exist before, named `stem`, six random characters, then `suffix`.
// The error is the system's text.
util::Result<std::filesystem::path> create_file(std::string_view stem, std::string_view suffix);

// A folder of mode 0700 that did not exist before, named `stem` then six random characters.
util::Result<std::filesystem::path> create_folder(std::string_view stem);

// A file or folder made for one use, removed with whatever is inside by `remove` once its contents are read, and
// on every early return. Removal errors are ignored.
class TemporaryEntry {
public:
    explicit TemporaryEntry(std::filesystem::path path) : path_(std::move(path)) {}
    ~TemporaryEntry() { remove(); }
    void remove();
    TemporaryEntry(const TemporaryEntry&) = delete;
    TemporaryEntry& operator=(const TemporaryEntry&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace platform::temporary_files
