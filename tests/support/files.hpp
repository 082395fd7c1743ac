// Small file helpers for fixtures that tests write themselves: scripts standing in for tools, and bytes to check.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace support {

// Writes `text` to `path`, creating or replacing the file; with `executable` the mode becomes 0755.
void write_file(const std::filesystem::path& path, std::string_view text, bool executable = false);

// The whole file as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace support
