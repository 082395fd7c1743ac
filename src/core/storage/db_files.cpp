// The file store of the library folder: stored originals, the cache-tier files and their removal.
// Originals are always created exclusively so that two processes sharing a library never overwrite each other's
// file, and a copied original waits under a pending name until its import's rows commit; tiers are written under a temporary name and renamed so that a reader never sees half a file.
#include "storage/db_files.hpp"

#include "storage/db.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include "storage/image_encode.hpp"
#include "util/format.hpp"
#include "util/text.hpp"

namespace storage::db {

namespace fs = std::filesystem;

namespace {

// Owns a file descriptor; close() reports the close's own error, which is where a full disk may first show.
class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    // The moved-from object is left with -1, so one object alone closes the descriptor. The move
    // is what lets create_exclusive return its result by value.
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd& operator=(UniqueFd&&) = delete;
    ~UniqueFd() {
        // An error of this close is lost. It serves the early returns, while a path that reports
        // success after writing calls close() itself and checks the result.
        if (fd_ >= 0) ::close(fd_);
    }

    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

    util::Status close() {
        // Linux releases the descriptor even when close fails, so it is never retried.
        if (::close(std::exchange(fd_, -1)) != 0) return util::fail(util::errno_text(errno));
        return {};
    }

private:
    int fd_;
};

util::Result<UniqueFd> create_exclusive(const fs::path& destination) {
    // With O_EXCL the kernel checks for the name and creates the file in one step, so of two
    // processes choosing the same name one gets EEXIST. The umask narrows the 0666 mode, and
    // O_CLOEXEC keeps the descriptor out of programs started later.
    const int fd = ::open(destination.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return util::fail(util::errno_text(errno));
    return UniqueFd(fd);
}

// One write may take fewer bytes than offered, so the loop goes on from where it stopped: if the
// first call takes 6 of 10 bytes, the next one offers the remaining 4. An empty span succeeds
// without a call.
util::Status write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + offset, bytes.size() - offset);
        if (written < 0) {
            // EINTR means that a signal arrived before anything was written, so the same range is
            // offered again.
            if (errno == EINTR) continue;
            return util::fail(util::errno_text(errno));
        }
        offset += static_cast<std::size_t>(written);
    }
    return {};
}

std::int64_t milliseconds_since_epoch() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A clock set before the epoch gives 0 instead of a minus sign in a file name. The counter
    // still tells such names apart within the process.
    return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

// Accepts ASCII alone, which is what makes the narrowing cast to char in clean_stem lossless.
bool is_stem_character(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The extension goes into the file name unchanged, unlike the stem. A slash would move the file
// into another folder, and a NUL would end the name early in the system call. An empty extension
// is accepted and gives a name that ends in a dot.
bool is_refused_extension(std::string_view extension) {
    return extension == "." || extension == ".." || extension.find('/') != std::string_view::npos ||
           extension.find('\0') != std::string_view::npos;
}

// A path component's bytes as text when they are valid UTF-8.
std::optional<std::string> utf8_component(const fs::path& component) {
    const std::string& bytes = component.native();
    if (bytes.empty() || !util::is_valid_utf8(bytes)) return std::nullopt;
    return bytes;
}

// Checked before a name is chosen or a file created: an encoder handed a short buffer would read past its end.
util::Status check_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
    return image_encode::check_pixel_buffer(rgba.size(), width, height, 4);
}

// Looks at the fourth byte of each pixel, so for two pixels at indexes 3 and 7, and stops at the
// first alpha below 255. An empty buffer counts as opaque.
bool all_opaque(std::span<const std::uint8_t> rgba) {
    const std::size_t pixels = rgba.size() / 4;
    for (std::size_t i = 0; i < pixels; ++i) {
        if (rgba[i * 4 + 3] != 255) return false;
    }
    return true;
}

std::string random_suffix() {
    // One generator per thread needs no lock. Two 32-bit draws are joined into a 64-bit seed, the
    // first one in the upper half.
    thread_local std::mt19937_64 generator{(std::uint64_t{std::random_device{}()} << 32) ^ std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::uint64_t value = generator();
    std::string out(16, '0');
    // Sixteen digits of four bits use up the 64-bit value, lowest digit first: 0x2a would begin
    // with "a2" and go on with zeros.
    for (char& c : out) {
        c = kHex[value & 0xF];
        value >>= 4;
    }
    return out;
}

fs::path without_trailing_separator(fs::path path) {
    // "/lib/originals/" has an empty last component, and its parent path is "/lib/originals". The
    // second test leaves the root "/" alone.
    if (!path.has_filename() && path.has_relative_path()) return path.parent_path();
    return path;
}

}  // namespace

// Each refused character becomes one dash, and dashes at both ends are dropped: "  My Photo (1)"
// turns into "--My-Photo--1-" and then into "My-Photo--1". Decoding by code point gives a two-byte
// letter such as "é" a single dash.
std::string clean_stem(std::string_view stem) {
    const std::string text = util::utf8_lossy(stem);
    std::string cleaned;
    cleaned.reserve(text.size());
    std::size_t offset = 0;
    while (offset < text.size()) {
        char32_t code_point = 0;
        const std::size_t length = util::decode_utf8_at(text, offset, code_point);
        // The lossy text is valid UTF-8, so length is never 0; guard anyway so the loop always advances.
        const std::size_t step = length == 0 ? 1 : length;
        cleaned.push_back(length != 0 && is_stem_character(code_point) ? static_cast<char>(code_point) : '-');
        offset += step;
    }
    const auto first = cleaned.find_first_not_of('-');
    // An empty stem, or one made up of refused characters and dashes, ends here, so a stored name
    // has some readable part.
    if (first == std::string::npos) return "image";
    const auto last = cleaned.find_last_not_of('-');
    // The time and counter come on top, and file systems refuse names past 255 bytes: a long source name (a
    // URL's last segment, a web page title) is cut rather than failing the import. Cleaned text is ASCII.
    std::string trimmed = cleaned.substr(first, std::min(last - first + 1, kMaxStoredStemBytes));
    // The cut may fall right after an inner dash, so the end is trimmed a second time.
    return trimmed.substr(0, trimmed.find_last_not_of('-') + 1);
}

// Chooses a name without creating anything, for example "1000-7-cat.png" for millisecond 1000,
// counter 7 and stem "cat". The name is not reserved: the exclusive create that follows decides
// whether it is still free.
util::Result<fs::path> destination_path(const fs::path& directory, std::string_view stem,
                                        std::string_view extension) {
    if (is_refused_extension(extension)) return util::fail(std::string(kInvalidFileExtension));
    // Two files stored within the same millisecond still get different names because the counter
    // moves on with each call. Another process has a counter of its own, so a clash between
    // processes is left to the exclusive create.
    const std::uint64_t counter = DESTINATION_PATH_COUNTER.fetch_add(1, std::memory_order_seq_cst);
    return directory /
           util::format("{}-{}-{}.{}", milliseconds_since_epoch(), counter, clean_stem(stem), extension);
}

// The flag in NewFileError tells whether this call created the file. When it is true a partial
// file is left at the destination and the caller has to remove it; when it is false the name may
// belong to someone else and must be left alone.
std::expected<void, NewFileError> write_new_file(const fs::path& destination, std::span<const std::uint8_t> bytes) {
    auto file = create_exclusive(destination);
    if (!file) return std::unexpected(NewFileError{false, std::move(file.error())});
    if (auto written = write_all(file->get(), bytes); !written) {
        return std::unexpected(NewFileError{true, std::move(written.error())});
    }
    // A write may succeed while its data is still buffered, so success is reported after the close
    // has been checked.
    if (auto closed = file->close(); !closed) return std::unexpected(NewFileError{true, std::move(closed.error())});
    return {};
}

std::expected<void, NewFileError> write_new_png(const fs::path& destination, std::span<const std::uint8_t> rgba,
                                                std::uint32_t width, std::uint32_t height) {
    auto file = create_exclusive(destination);
    if (!file) return std::unexpected(NewFileError{false, std::move(file.error())});
    std::FILE* stream = ::fdopen(file->get(), "wb");
    // A failed fdopen does not take over the descriptor, so `file` still closes it on this return.
    if (stream == nullptr) return std::unexpected(NewFileError{true, util::errno_text(errno)});
    file->release();  // the stream owns the descriptor from here on
    // The encoder's result is kept instead of returned at once, because the stream has to be
    // closed in either case.
    auto encoded = image_encode::write_png_to_stream(stream, rgba, width, height);
    // fclose flushes the stream's buffer, so a full disk can first show up here.
    const int closed = std::fclose(stream);
    // Saved right away, since later calls may overwrite errno. It is used only if fclose failed.
    const int close_error = errno;
    // The encoder's error comes first: it happened earlier and is probably the cause of a failing
    // close.
    if (!encoded) return std::unexpected(NewFileError{true, std::move(encoded.error())});
    if (closed != 0) return std::unexpected(NewFileError{true, util::errno_text(close_error)});
    return {};
}

// Unlike the two writers above, this one removes its own partial target on failure, so its caller
// has nothing to clean up.
util::Status copy_to_new_file(const fs::path& source, const fs::path& destination) {
    // Our own loop rather than fs::copy_file: libstdc++ words a short sendfile (a full disk) as "Input/output
    // error", and leaves the partial target behind.
    const int input = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0) return util::fail(util::errno_text(errno));
    // The source is opened before the target is created, so a missing or unreadable source leaves
    // no empty file behind.
    UniqueFd source_fd(input);
    auto target = create_exclusive(destination);  // an existing target fails with EEXIST and stays untouched
    if (!target) return util::fail(std::move(target.error()));
    // To be used only once the target was created by this call, as it deletes the destination. The
    // cause is already text when it arrives, so the close and the unlink cannot change the
    // reported error.
    const auto abandon = [&](std::string cause) -> util::Status {
        (void)target->close();
        ::unlink(destination.c_str());
        return util::fail(std::move(cause));
    };
    std::vector<std::uint8_t> chunk(1 << 16);
    for (;;) {
        const ssize_t got = ::read(source_fd.get(), chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return abandon(util::errno_text(errno));
        }
        // A read of 0 bytes is the end of the file. The size is not asked for beforehand, so what
        // can be read up to that point is what gets copied.
        if (got == 0) break;
        if (auto written = write_all(target->get(), {chunk.data(), static_cast<std::size_t>(got)}); !written) {
            return abandon(std::move(written.error()));
        }
    }
    // The descriptor is given up even by a failed close, so this branch unlinks directly instead
    // of closing once more through abandon.
    if (auto closed = target->close(); !closed) {
        ::unlink(destination.c_str());
        return util::fail(std::move(closed.error()));
    }
    return {};
}

// The pending name lies in the same folder as the final one and adds a prefix. That keeps both on
// one file system, which link and rename need, and lets final_original_path recover the final name
// without any record of it.
fs::path pending_original_path(const fs::path& final_path) {
    fs::path pending = final_path.parent_path();
    pending /= std::string(kPendingOriginalPrefix) + final_path.filename().native();
    return pending;
}

std::optional<fs::path> final_original_path(const fs::path& path) {
    const std::string name = path.filename().native();
    // A name consisting of the prefix alone is refused too, since removing the prefix would leave
    // the folder itself as the result.
    if (!name.starts_with(kPendingOriginalPrefix) || name.size() == kPendingOriginalPrefix.size()) return std::nullopt;
    return path.parent_path() / name.substr(kPendingOriginalPrefix.size());
}

// Takes the pending path that the store functions return. If the final name is taken, link fails
// with EEXIST and the pending file stays in place. The result of the unlink is not checked: both
// names then refer to the same file, and removing the leftover pending one later does not touch
// the final one.
util::Status publish_pending_original(const fs::path& pending) {
    const auto final_path = final_original_path(pending);
    if (!final_path) return util::fail(util::format("not a pending original: {}", util::path_to_text(pending)));
    // link, then unlink: unlike rename it never replaces a file that another import put at the final name.
    if (::link(pending.c_str(), final_path->c_str()) != 0) return util::fail(util::errno_text(errno));
    ::unlink(pending.c_str());
    return {};
}

void withdraw_published_original(const fs::path& pending) {
    // The counterpart of publishing: it takes the same pending path and moves the file back from
    // its final name. A path without the prefix is ignored, and a failed rename is not reported to
    // the caller.
    if (const auto final_path = final_original_path(pending)) ::rename(final_path->c_str(), pending.c_str());
}

// Files are recognised by name alone, so a leftover looks the same as a file whose import is still
// running. It belongs at a moment when no import is between storing and publishing.
util::Result<std::size_t> remove_pending_originals(const fs::path& originals_dir) {
    std::error_code ec;
    fs::directory_iterator entries(originals_dir, ec);
    if (ec) return util::fail(util::format("failed to read originals dir: {}", util::error_text(ec)));
    std::size_t removed = 0;
    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
        if (!final_original_path(entries->path())) continue;
        // is_regular_file follows links, so the second test is what leaves symbolic links alone.
        // An error from either test skips the entry, and the increment that follows overwrites ec,
        // so the check after the loop sees errors of the walk itself.
        if (!entries->is_regular_file(ec) || entries->is_symlink(ec)) continue;
        // A file that cannot be removed is left out of the count and does not stop the others from
        // being removed.
        if (::unlink(entries->path().c_str()) == 0) ++removed;
    }
    if (ec) return util::fail(util::format("failed to read originals entry: {}", util::error_text(ec)));
    return removed;
}

// The returned path is the pending one, so the file gets its final name through
// publish_pending_original. For "photo.tar.gz" the stem "photo.tar" is cleaned to "photo-tar" and
// the extension is "gz".
util::Result<fs::path> store_original(const fs::path& originals_dir, const fs::path& source) {
    const fs::path name = source.filename();
    const std::string stem = utf8_component(name.stem()).value_or("image");
    // libstdc++ gives the extension with its dot: "." for "foo." (present but empty), "" for none at all.
    std::string extension = "png";
    // "png" stays in place when there is no extension or when its bytes are not valid UTF-8. A
    // name such as ".cat" counts as a stem without an extension.
    if (const std::string dotted = name.extension().native(); !dotted.empty()) {
        const std::string bare = dotted.substr(1);
        if (util::is_valid_utf8(bare)) extension = bare;
    }
    auto destination = destination_path(originals_dir, stem, extension);
    if (!destination) return util::fail(util::format("failed to copy original: {}", destination.error()));
    // The final name is worked out first and the pending one derived from it, so publishing leads
    // back to exactly this destination.
    const fs::path pending = pending_original_path(*destination);
    if (auto copied = copy_to_new_file(source, pending); !copied) {
        return util::fail(util::format("failed to copy original: {}", copied.error()));
    }
    return pending;
}

util::Result<fs::path> store_original_bytes(const fs::path& originals_dir, std::string_view stem,
                                            std::string_view extension, std::span<const std::uint8_t> bytes) {
    auto destination = destination_path(originals_dir, stem, extension);
    if (!destination) return util::fail(util::format("failed to write original bytes: {}", destination.error()));
    const fs::path pending = pending_original_path(*destination);
    if (auto written = write_new_file(pending, bytes); !written) {
        // Without the flag, a clash of names would delete the file that was already there.
        if (written.error().created) ::unlink(pending.c_str());
        return util::fail(util::format("failed to write original bytes: {}", written.error().cause));
    }
    return pending;
}

util::Result<fs::path> store_clipboard_image(const fs::path& originals_dir, std::span<const std::uint8_t> rgba,
                                             std::uint32_t width, std::uint32_t height) {
    // The check runs before a name is used up or a file created, so a buffer that does not fit the
    // given size leaves no trace in the folder.
    if (auto checked = check_rgba(rgba, width, height); !checked) {
        return util::fail(util::format("failed to write clipboard image: {}", checked.error()));
    }
    auto destination = destination_path(originals_dir, "clipboard", "png");
    if (!destination) return util::fail(util::format("failed to write clipboard image: {}", destination.error()));
    const fs::path pending = pending_original_path(*destination);
    if (auto written = write_new_png(pending, rgba, width, height); !written) {
        if (written.error().created) ::unlink(pending.c_str());
        return util::fail(util::format("failed to write clipboard image: {}", written.error().cause));
    }
    return pending;
}

util::Result<fs::path> store_cropped_rgba_image(const fs::path& originals_dir, std::string_view stem,
                                                std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                std::uint32_t height) {
    if (auto checked = check_rgba(rgba, width, height); !checked) {
        return util::fail(util::format("failed to write cropped image: {}", checked.error()));
    }
    auto destination = destination_path(originals_dir, stem, "png");
    if (!destination) return util::fail(util::format("failed to create cropped image: {}", destination.error()));
    const fs::path pending = pending_original_path(*destination);
    if (auto written = write_new_png(pending, rgba, width, height); !written) {
        if (written.error().created) ::unlink(pending.c_str());
        // The flag separates the two stages: a file that could not be created is reported as such,
        // and whatever fails afterwards counts as a write error.
        const char* pattern =
            written.error().created ? "failed to write cropped image: {}" : "failed to create cropped image: {}";
        return util::fail(util::format(pattern, written.error().cause));
    }
    return pending;
}

// Tiers from 2 upwards share the name "detail". The names are part of the cache file names, so
// changing one makes the files already stored under it unfindable.
std::string_view cache_tier_name(std::uint8_t tier) {
    switch (tier) {
        case 0:
            return "overview";
        case 1:
            return "working";
        default:
            return "detail";
    }
}

// Applies to opaque previews alone, since those with transparency are stored as lossless WebP.
// Tiers from 2 upwards use the highest value.
int cache_tier_jpeg_quality(std::uint8_t tier) {
    switch (tier) {
        case 0:
            return 72;
        case 1:
            return 82;
        default:
            return 88;
    }
}

// Asset 42 in tier 1 with a longest side of 512 gives
// "asset-42-canvas-v3-downscale-working-512.jpg". Because the side length is in the name, asking
// for another size misses the old file instead of returning it.
fs::path canvas_image_cache_file(const fs::path& thumbs_dir, std::int64_t asset_id, std::uint32_t max_side,
                                 std::uint8_t tier, std::string_view extension) {
    return thumbs_dir / util::format("asset-{}-canvas-v3-downscale-{}-{}.{}", asset_id, cache_tier_name(tier),
                                     max_side, extension);
}

std::optional<fs::path> canvas_image_cache_path_for_tier(const fs::path& thumbs_dir, std::int64_t asset_id,
                                                         std::uint32_t max_side, std::uint8_t tier) {
    // Whether a tier was stored as JPEG or WebP depends on the pixels, which are not known here,
    // so both endings are tried, JPEG first.
    for (std::string_view extension : {"jpg", "webp"}) {
        fs::path candidate = canvas_image_cache_file(thumbs_dir, asset_id, max_side, tier, extension);
        std::error_code ec;
        // An error while looking, such as a missing folder, counts as a missing file, and the
        // lookup has no way to fail.
        if (fs::is_regular_file(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

// Builds the name without looking at the disk, so the caller has to check whether the file exists.
fs::path legacy_canvas_image_cache_path_for_tier(const fs::path& thumbs_dir, std::int64_t asset_id,
                                                 std::uint32_t max_side, std::uint8_t tier) {
    return thumbs_dir /
           util::format("asset-{}-canvas-v2-downscale-{}-{}.png", asset_id, cache_tier_name(tier), max_side);
}

util::Result<fs::path> store_canvas_image_cache_for_tier(const fs::path& thumbs_dir, std::int64_t asset_id,
                                                         std::uint32_t max_side, std::uint8_t tier,
                                                         std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                         std::uint32_t height) {
    if (auto checked = check_rgba(rgba, width, height); !checked) {
        return util::fail(util::format("failed to write asset preview: {}", checked.error()));
    }
    // JPEG has no alpha channel, so a single pixel with alpha 254 is enough to choose WebP.
    const bool opaque = all_opaque(rgba);
    // The image is encoded in memory first, so an encoder failure touches neither the folder nor
    // an existing preview.
    auto encoded = opaque ? image_encode::encode_jpeg_rgba(rgba, width, height, cache_tier_jpeg_quality(tier))
                          : image_encode::encode_webp_lossless(rgba, width, height);
    if (!encoded) return util::fail(util::format("failed to write asset preview: {}", encoded.error()));

    // The library opened with the folder, but it may have been deleted since.
    std::error_code folder_error;
    fs::create_directories(thumbs_dir, folder_error);
    if (folder_error) return util::fail(util::format("failed to create asset preview: {}", util::error_text(folder_error)));
    fs::path final_path = canvas_image_cache_file(thumbs_dir, asset_id, max_side, tier, opaque ? "jpg" : "webp");
    // The temporary name keeps the "asset-{id}-" prefix, so removing the asset's caches also clears a leftover.
    fs::path temporary = final_path;
    // The random part keeps two writers of the same tier off each other's temporary file. The
    // ".tmp" ending means that the lookup, which asks for exact names, does not find an unfinished
    // one.
    temporary += util::format(".{}.tmp", random_suffix());
    if (auto written = write_new_file(temporary, *encoded); !written) {
        if (!written.error().created) {
            return util::fail(util::format("failed to create asset preview: {}", written.error().cause));
        }
        ::unlink(temporary.c_str());
        return util::fail(util::format("failed to write asset preview: {}", written.error().cause));
    }
    // Both names are in one folder, so the rename replaces an older preview in a single step: a
    // reader gets either the old file or the new one.
    if (::rename(temporary.c_str(), final_path.c_str()) != 0) {
        // Kept because the unlink below may change errno.
        const int error = errno;
        ::unlink(temporary.c_str());
        return util::fail(util::format("failed to write asset preview: {}", util::errno_text(error)));
    }
    return final_path;
}

util::Status remove_asset_canvas_caches(const fs::path& thumbs_dir, std::int64_t asset_id) {
    // The dash after the id matters: "asset-4-" does not match the files of asset 42. The prefix
    // stops before the version part, so both the v2 and v3 names are covered.
    const std::string prefix = util::format("asset-{}-", asset_id);
    std::error_code ec;
    fs::directory_iterator entries(thumbs_dir, ec);
    // A folder someone deleted holds nothing stale; failing here would fail every import until a restart, and
    // the next tier write makes the folder again.
    if (ec == std::errc::no_such_file_or_directory) return {};
    if (ec) return util::fail(util::format("failed to read thumbs dir: {}", util::error_text(ec)));
    // A failed increment sets ec and ends the walk; it is reported after the loop.
    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
        const fs::path& entry = entries->path();
        if (!util::path_to_text(entry.filename()).starts_with(prefix)) continue;
        // unlink, not fs::remove: the latter would also delete an empty directory that happens to match.
        if (::unlink(entry.c_str()) != 0 && errno != ENOENT) {
            // The first failure ends the walk, and matching files not yet visited stay. A file
            // that has vanished in the meantime counts as removed.
            return util::fail(util::format("failed to remove asset preview: {}", util::errno_text(errno)));
        }
    }
    if (ec) return util::fail(util::format("failed to read thumbs entry: {}", util::error_text(ec)));
    return {};
}

// True means that the file was removed by this call. False means that the path does not lie
// directly in the originals folder or that nothing was there, which lets a caller repeat the
// removal without an error.
util::Result<bool> remove_stored_original(const fs::path& originals_dir, const fs::path& path) {
    // Normalising has to come before the comparison: "/lib/originals/../x.png" becomes
    // "/lib/x.png", whose parent is not the originals folder. It works on the text alone, so links
    // are not resolved, and an absolute path does not match a folder given as a relative one.
    const fs::path target = path.lexically_normal();
    const fs::path name = target.filename();
    if (name.empty() || name == "." || name == "..") return false;
    // Normalising keeps a trailing slash on the folder while parent_path yields none, so the two
    // would differ without this step.
    const fs::path folder = without_trailing_separator(originals_dir.lexically_normal());
    // The parent must be the folder itself, so a file in a subfolder is refused as well.
    if (target.parent_path() != folder) return false;
    if (::unlink(target.c_str()) != 0) {
        if (errno == ENOENT) return false;
        return util::fail(util::format("failed to remove stored original: {}", util::errno_text(errno)));
    }
    return true;
}

// ---- The same operations on a library's own folders ----

util::Result<fs::path> Library::destination_path(const fs::path& directory, std::string_view stem,
                                                 std::string_view extension) {
    // Inside a member the bare name finds the member and hides the free function, so without
    // `db::` the call would lead back to itself. The same holds for the wrappers below.
    return db::destination_path(directory, stem, extension);
}

util::Result<fs::path> Library::store_original(const fs::path& source) const {
    // As with the other store wrappers, the result is a pending path that still has to be
    // published.
    return db::store_original(originals_dir, source);
}

util::Result<fs::path> Library::store_original_bytes(std::string_view stem, std::string_view extension,
                                                     std::span<const std::uint8_t> bytes) const {
    return db::store_original_bytes(originals_dir, stem, extension, bytes);
}

util::Result<fs::path> Library::store_clipboard_image(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                      std::uint32_t height) const {
    return db::store_clipboard_image(originals_dir, rgba, width, height);
}

util::Result<fs::path> Library::store_cropped_rgba_image(std::string_view stem, std::span<const std::uint8_t> rgba,
                                                         std::uint32_t width, std::uint32_t height) const {
    return db::store_cropped_rgba_image(originals_dir, stem, rgba, width, height);
}

std::optional<fs::path> Library::canvas_image_cache_path_for_tier(std::int64_t asset_id, std::uint32_t max_side,
                                                                  std::uint8_t tier) const {
    return db::canvas_image_cache_path_for_tier(thumbs_dir, asset_id, max_side, tier);
}

fs::path Library::legacy_canvas_image_cache_path_for_tier(std::int64_t asset_id, std::uint32_t max_side,
                                                          std::uint8_t tier) const {
    return db::legacy_canvas_image_cache_path_for_tier(thumbs_dir, asset_id, max_side, tier);
}

util::Result<fs::path> Library::store_canvas_image_cache_for_tier(std::int64_t asset_id, std::uint32_t max_side,
                                                                  std::uint8_t tier,
                                                                  std::span<const std::uint8_t> rgba,
                                                                  std::uint32_t width, std::uint32_t height) const {
    return db::store_canvas_image_cache_for_tier(thumbs_dir, asset_id, max_side, tier, rgba, width, height);
}

util::Status Library::remove_asset_canvas_caches(std::int64_t asset_id) const {
    return db::remove_asset_canvas_caches(thumbs_dir, asset_id);
}

util::Result<bool> Library::remove_stored_original(const fs::path& path) const {
    // Passing the library's own folder limits the removal to files directly inside it, whatever
    // path the caller hands in.
    return db::remove_stored_original(originals_dir, path);
}

}  // namespace storage::db
