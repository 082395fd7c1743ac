// A small tmpfs mounted in a temporary folder for one test, so that a full disk is real and not imagined. Mounting
// needs root (or CAP_SYS_ADMIN); where the machine refuses, `mounted()` is false and `why_not()` says why, for
// the test to skip with.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

namespace support {

class SmallFilesystem {
public:
    explicit SmallFilesystem(std::size_t bytes);
    ~SmallFilesystem();
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }
    const std::filesystem::path& path() const { return folder_.path(); }
    std::filesystem::path operator/(const std::filesystem::path& child) const { return folder_ / child; }

    // Writes a filler file until the file system has no block left; true when it ended full.
    bool fill();
    // Removes the filler: the space is back.
    void free();

private:
    TempDir folder_;
    bool mounted_ = false;
    std::string why_not_;
};

}  // namespace support
