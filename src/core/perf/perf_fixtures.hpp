// What the report modes build their measurements from: throw-away library folders, generated PNG files and the
// placement records that stand for them. Plain functions on the calling thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "data/board_item.hpp"
#include "util/result.hpp"

namespace jobs::import {

// A throw-away library folder, created when the value is made and removed with everything in it when the value
// goes away, whether the report succeeded or not. Movable, not copyable.
class TempLibraryRoot {
public:
    explicit TempLibraryRoot(std::filesystem::path path) : path_(std::move(path)) {}
    ~TempLibraryRoot();
    TempLibraryRoot(TempLibraryRoot&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    TempLibraryRoot& operator=(TempLibraryRoot&&) = delete;
    TempLibraryRoot(const TempLibraryRoot&) = delete;
    TempLibraryRoot& operator=(const TempLibraryRoot&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// "moodquilt-{label}-{ns since the Unix epoch}" in $TMPDIR (else /tmp), made with an exclusive mkdir of mode
// 0700: a name that already exists is never reused, another time stamp is tried instead, so nobody can hand the
// report a folder prepared in advance. Failure: "failed to create temp perf root: {}".
util::Result<TempLibraryRoot> temp_library_root(std::string_view label);
// The same with the time stamps taken from `clock` (nanoseconds since the Unix epoch).
util::Result<TempLibraryRoot> temp_library_root(std::string_view label, const std::function<std::int64_t()>& clock);

// The fixture pixels of a width × height image, rows top to bottom: pixel (x, y) is
// (x ^ y, (x ^ y) + 47, 255, 255), each channel modulo 256.
std::vector<std::uint8_t> solid_rgba(std::uint32_t width, std::uint32_t height);

// Writes `file_name` in `folder` (created with its parents) as an RGBA8 PNG of the fixture pixels; returns its
// path. Failures: "failed to create temp perf root: {}", "failed to write perf fixture image: {}".
util::Result<std::filesystem::path> write_png(const std::filesystem::path& folder, std::string_view file_name,
                                              std::uint32_t width, std::uint32_t height);

// A placement of an image file at (x, y): placement id, asset id and z-index `id`, MIME type "image/png", the
// file's size on disk (0 when unreadable), scale 1, no rotation.
data::board_item::BoardItemWithAsset perf_record(std::int64_t id, const std::filesystem::path& path,
                                                 std::uint32_t width, std::uint32_t height, float x, float y);

// Milliseconds as the reports print them: seconds + nanoseconds / 1e9, times 1000.
double milliseconds(std::chrono::steady_clock::duration duration);

}  // namespace jobs::import
