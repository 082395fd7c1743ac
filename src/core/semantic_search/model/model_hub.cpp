// The model-hub download: cache look-up, a transfer through the shared HTTP download into an exclusive temporary
// file, the checks, and the rename that makes the file visible to later starts.
#include "semantic_search/model/model_hub.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <span>

#include "net/http_download.hpp"
#include "util/environment.hpp"
#include "util/format.hpp"

namespace semantic_search::model {

namespace {

// Closes the descriptor and removes the temporary file unless it was renamed into place.
class TemporaryFile {
public:
    // The temporary file is made in the target's own folder, because rename cannot move a file to
    // another filesystem. mkostemp picks a free name, so two processes fetching the same model
    // write to separate files, and O_CLOEXEC keeps the descriptor out of any program started
    // meanwhile.
    static util::Result<TemporaryFile> create_in(const std::filesystem::path& folder) {
        std::string pattern = (folder / ".download-XXXXXX").string();
        // mkostemp writes the chosen name over the six X characters in place, so after the call
        // the pattern holds the real path that the object keeps.
        const int fd = mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) return util::fail(util::format("cannot create a file in {}: {}", folder, util::errno_text(errno)));
        return TemporaryFile(fd, pattern);
    }
    // The source gives up its descriptor by holding -1; otherwise its destructor would close the
    // number the new owner still writes through.
    TemporaryFile(TemporaryFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    ~TemporaryFile() {
        close();
        if (!path_.empty()) std::remove(path_.c_str());
    }
    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }
    // Calling this twice is harmless because -1 marks a closed descriptor; fetch_hub_file closes
    // before the check, rename_to closes again, and the destructor does so once more.
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // On failure the path stays set, so the destructor still removes the download. A target that
    // appeared in the meantime is replaced in one step, so a reader sees either the old file or
    // the new one, never a mixture.
    util::Status rename_to(const std::filesystem::path& target) {
        close();
        if (std::rename(path_.c_str(), target.c_str()) != 0) {
            return util::fail(util::format("cannot move the download to {}: {}", target, util::errno_text(errno)));
        }
        // An empty path tells the destructor that there is nothing left to remove.
        path_.clear();
        return {};
    }

private:
    TemporaryFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_;
    std::filesystem::path path_;
};

// Writes each piece of the body to the temporary file, up to `max_bytes`; a failed write keeps its errno for our
// own message.
class FileSink {
public:
    FileSink(int fd, std::uint64_t max_bytes) : fd_(fd), max_bytes_(max_bytes) {}
    util::Status operator()(std::span<const std::uint8_t> piece) {
        // Comparing with the room left avoids an overflowing sum, and written_ never exceeds
        // max_bytes_, so the subtraction cannot wrap. With a cap of 100 and 90 bytes written, a
        // piece of 10 passes and a piece of 11 is refused before any of it is written.
        if (piece.size() > max_bytes_ - written_) return refuse();
        std::size_t done = 0;
        while (done < piece.size()) {
            // write may take only part of a piece, so the loop goes on from done; a call
            // interrupted by a signal is simply repeated.
            const ssize_t n = ::write(fd_, piece.data() + done, piece.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A result of 0 sets no errno, so it is reported as a full disk rather than with a
                // stale error number.
                write_error_ = n < 0 ? errno : ENOSPC;
                return util::fail(util::errno_text(*write_error_));
            }
            done += static_cast<std::size_t>(n);
        }
        // Counted only once the whole piece is on file, so after a failed write the total leaves
        // out that piece's bytes.
        written_ += piece.size();
        return {};
    }
    // A declared length above the cap is refused before any of the body arrives.
    util::Status check_declared(std::uint64_t declared) {
        if (declared > max_bytes_) return refuse();
        return {};
    }
    std::optional<int> write_error() const { return write_error_; }
    std::uint64_t written() const { return written_; }
    bool over_cap() const { return over_cap_; }

private:
    // The flag lets download() tell a refusal by the cap from a network failure after the transfer
    // has ended.
    util::Status refuse() {
        over_cap_ = true;
        return util::fail(util::format("larger than {} bytes", max_bytes_));
    }

    int fd_;
    std::uint64_t max_bytes_;
    std::uint64_t written_ = 0;
    std::optional<int> write_error_;
    bool over_cap_ = false;
};

// Model files are hundreds of megabytes on slow links: no limit on the whole transfer, only the connect time-out
// and the stall limit. The file's own cap is the sink's, which says it in our words.
net::DownloadOptions download_options(const HubConfig& config) {
    net::DownloadOptions options;
    options.subject = "model file";
    options.max_bytes = std::numeric_limits<std::uint64_t>::max();
    options.connect_timeout = std::chrono::seconds(config.connect_timeout_seconds);
    options.total_timeout = std::chrono::seconds(0);
    options.stall_bytes_per_second = config.low_speed_bytes_per_second;
    options.stall_time = std::chrono::seconds(config.low_speed_window_seconds);
    return options;
}

// The sink's own verdicts are read before the transfer's result, so a file over the cap or a full
// disk is reported as such and not as a failed transfer of the URL.
util::Status download(const HubConfig& config, const std::string& url, std::uint64_t max_bytes, TemporaryFile& file) {
    FileSink sink(file.fd(), max_bytes);
    // Both callbacks capture the sink by reference, so the flags and the byte count read below are
    // the ones the transfer changed.
    const net::BodySink write = [&sink](std::span<const std::uint8_t> piece) { return sink(piece); };
    auto options = download_options(config);
    options.declared_bytes_check = [&sink](std::uint64_t declared) { return sink.check_declared(declared); };
    const auto fetched = net::download_to(url, options, write);
    if (sink.over_cap()) return util::fail(util::format("larger than {} bytes", max_bytes));
    if (sink.write_error()) {
        return util::fail(util::format("cannot write {}: {}", file.path(), util::errno_text(*sink.write_error())));
    }
    if (!fetched) return util::fail(util::format("{}: {}", url, fetched.error()));
    // A transfer that ended without an error can still be short: 900 bytes received of 1000
    // declared fails here. Without a declared length this comparison is skipped.
    if (fetched->declared_bytes && *fetched->declared_bytes != sink.written()) {
        return util::fail(util::format("{}: received {} of {} bytes", url, sink.written(), *fetched->declared_bytes));
    }
    // The data must reach the disk before the rename; after a crash, a renamed file with
    // incomplete contents could otherwise pass cached(), which looks only at type and size.
    if (::fsync(file.fd()) != 0) return util::fail(util::format("cannot write {}: {}", file.path(), util::errno_text(errno)));
    return {};
}

bool cached(const std::filesystem::path& path) {
    std::error_code ec;
    // On failure file_size returns the largest value, which is above 0, so the error code has to
    // be tested after the call.
    return std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) > 0 && !ec;
}

}  // namespace

util::Result<HubConfig> hub_config_from_environment() {
    HubConfig config;
    if (auto endpoint = util::non_empty_environment_variable("MOODQUILT_MODEL_HUB_ENDPOINT")) config.endpoint = *endpoint;
    while (!config.endpoint.empty() && config.endpoint.back() == '/') config.endpoint.pop_back();
    // This folder is used exactly as given, while the two fallbacks below add moodquilt/models to
    // a folder shared with other programs.
    if (auto folder = util::non_empty_environment_variable("MOODQUILT_MODEL_CACHE")) {
        config.cache_folder = *folder;
    } else if (auto xdg = util::non_empty_environment_variable("XDG_CACHE_HOME")) {
        config.cache_folder = std::filesystem::path(*xdg) / "moodquilt" / "models";
    } else if (auto home = util::non_empty_environment_variable("HOME")) {
        config.cache_folder = std::filesystem::path(*home) / ".cache" / "moodquilt" / "models";
    } else {
        return util::fail("no cache folder: neither XDG_CACHE_HOME nor HOME is set");
    }
    return config;
}

util::Result<std::filesystem::path> fetch_hub_file(const HubConfig& config, std::string_view repo,
                                                   std::string_view path, std::uint64_t max_bytes,
                                                   const DownloadCheck& check) {
    // The repository and the file path may contain slashes, so one file can sit several folders
    // deep; onnx/text_model_int8.onnx needs an onnx folder under the revision.
    const auto target = config.cache_folder / std::string(repo) / config.revision / std::string(path);
    // A cache hit returns without applying the cap or the check, since a download gets this name
    // only after passing both.
    if (cached(target)) return target;
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return util::fail(util::format("cannot create {}: {}", target.parent_path(), ec));
    auto file = TemporaryFile::create_in(target.parent_path());
    if (!file) return util::fail(file.error());
    const std::string url = util::format("{}/{}/resolve/{}/{}", config.endpoint, repo, config.revision, path);
    if (auto fetched = download(config, url, max_bytes, *file); !fetched) return util::fail(fetched.error());
    file->close();
    // The check sees the file under its temporary name; when it rejects the file, the early return
    // destroys the owner and removes the download.
    if (check) {
        if (auto checked = check(file->path()); !checked) {
            return util::fail(util::format("{}: downloaded file rejected: {}", url, checked.error()));
        }
    }
    if (auto moved = file->rename_to(target); !moved) return util::fail(moved.error());
    return target;
}

}  // namespace semantic_search::model
