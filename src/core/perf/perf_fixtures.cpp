// Throw-away libraries, generated PNG files and placement records for the report modes.
#include "perf/perf_fixtures.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/temporary_files.hpp"
#include "storage/image_encode.hpp"
#include "util/format.hpp"
#include "util/text.hpp"

namespace jobs::import {

namespace fs = std::filesystem;

namespace {

// Bounded so that a folder full of planted names ends the report instead of spinning.
constexpr int kNameAttempts = 64;

// Produces the material that measurements run on: uniquely named temporary folders, PNG files with
// a computed pattern and the records describing them. A folder's name joins a label with a clock
// reading, this function being the default clock, and the returned TempLibraryRoot owns the folder
// until it is destroyed. write_png has to run before perf_record if the record is to carry the
// file's real size.
std::int64_t nanoseconds_since_epoch() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Falls back to a fixed name when the path is empty or ends in a separator, or when its last part
// is not valid UTF-8.
std::string fixture_file_name(const fs::path& path) {
    if (!path.has_filename()) return "image.png";
    const std::string name = path.filename().string();
    return util::is_valid_utf8(name) ? name : "image.png";
}

}  // namespace

TempLibraryRoot::~TempLibraryRoot() {
    // A moved-from value has an empty path, so only the final owner deletes the folder.
    if (path_.empty()) return;
    std::error_code ignored;
    // The error-code overload is needed because a filesystem exception leaving a destructor would
    // end the program.
    fs::remove_all(path_, ignored);
}

util::Result<TempLibraryRoot> temp_library_root(std::string_view label) {
    return temp_library_root(label, nanoseconds_since_epoch);
}

util::Result<TempLibraryRoot> temp_library_root(std::string_view label, const std::function<std::int64_t()>& clock) {
    const fs::path folder = platform::temporary_files::folder();
    int error = 0;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        // The clock is read again on each attempt. One that keeps returning a taken stamp uses up
        // all the attempts and ends in the "exists" error.
        fs::path candidate = folder / util::format("moodquilt-{}-{}", label, clock());
        if (::mkdir(candidate.c_str(), 0700) == 0) return TempLibraryRoot(std::move(candidate));
        error = errno;
        // Another name only helps against a clash; a missing parent or a lack of permission would
        // fail the same way again.
        if (error != EEXIST) break;
    }
    return util::fail(util::format("failed to create temp perf root: {}", std::strerror(error)));
}

std::vector<std::uint8_t> solid_rgba(std::uint32_t width, std::uint32_t height) {
    // Widening the first factor makes the whole product 64-bit on 64-bit platforms: 40000 × 40000
    // × 4 would overflow 32 bits.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    std::size_t at = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // The cast keeps the low eight bits: at (300, 5) the XOR is 297, stored as 41, and the
            // next channel is 88.
            const auto value = static_cast<std::uint8_t>(x ^ y);
            rgba[at++] = value;
            rgba[at++] = static_cast<std::uint8_t>(value + 47);
            rgba[at++] = 255;
            rgba[at++] = 255;
        }
    }
    return rgba;
}

util::Result<fs::path> write_png(const fs::path& folder, std::string_view file_name, std::uint32_t width,
                                 std::uint32_t height) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return util::fail(util::format("failed to create temp perf root: {}", error.message()));
    auto png = storage::image_encode::encode_png(solid_rgba(width, height), width, height);
    if (!png) return util::fail(util::format("failed to write perf fixture image: {}", png.error()));
    fs::path path = folder / fs::path(std::string(file_name));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    out.close();
    // Checked after close, which flushes the last buffered bytes and marks the stream as failed if
    // that does not work.
    if (!out) return util::fail(util::format("failed to write perf fixture image: {}", std::strerror(errno)));
    return path;
}

data::board_item::BoardItemWithAsset perf_record(std::int64_t id, const fs::path& path, std::uint32_t width,
                                                 std::uint32_t height, float x, float y) {
    data::board_item::BoardItemWithAsset record;
    record.item.id = id;
    record.item.asset_id = id;
    record.item.x = x;
    record.item.y = y;
    record.item.z_index = static_cast<std::int32_t>(id);
    record.asset.id = id;
    record.asset.original_path = path;
    record.asset.filename = fixture_file_name(path);
    record.asset.mime_type = "image/png";
    record.asset.width = width;
    record.asset.height = height;
    std::error_code error;
    const auto size = fs::file_size(path, error);
    // On error file_size returns the largest possible value, so the error has to be tested before
    // the size is used.
    record.asset.file_size = error ? 0 : static_cast<std::uint64_t>(size);
    return record;
}

double milliseconds(std::chrono::steady_clock::duration duration) {
    // The floating-point duration keeps the fraction: 1500000 ns give 1.5, not 1.
    return std::chrono::duration<double, std::milli>(duration).count();
}

}  // namespace jobs::import
