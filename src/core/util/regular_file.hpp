// The gate for paths that come from outside (drops, pastes): only a regular file, after links are followed, is
// ever opened. A FIFO blocks its opener until a writer comes, a device such as /dev/zero never ends and has no
// size to check, and a folder named like an image reads as nothing.
#pragma once

#include <cstdint>
#include <filesystem>

#include "util/result.hpp"

namespace util {

// "{path}: not a regular file" for anything but a regular file, a dangling link included. A path that does not
// exist at all passes, so that the open that follows reports why with its own message.
Status check_regular_file(const std::filesystem::path& path);

// An open, read-only descriptor on a regular file. Opening never blocks (O_NONBLOCK, then cleared), and the file
// is checked again with fstat, so a path swapped for a FIFO after the check is still refused. Owns the descriptor.
class RegularFile {
public:
    // The open's own error text, or "{path}: not a regular file".
    static Result<RegularFile> open(const std::filesystem::path& path);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) = delete;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    int descriptor() const { return descriptor_; }
    // The file's length in bytes when it was opened.
    std::uint64_t size() const { return size_; }
    // Hands the descriptor over (to fdopen or a library that closes it); this object then closes nothing.
    int release();

private:
    explicit RegularFile(int descriptor) : descriptor_(descriptor) {}
    int descriptor_ = -1;
    std::uint64_t size_ = 0;
};

// A regular file of at most `max_bytes`, opened without waiting and refused unread when longer:
// "{path}: not a regular file", "cannot open {path}: {reason}" or "file is larger than {max_bytes} bytes".
Result<RegularFile> open_regular_file_within(const std::filesystem::path& path, std::uint64_t max_bytes);

}  // namespace util
