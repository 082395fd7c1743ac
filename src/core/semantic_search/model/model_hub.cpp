// The model-hub download on libcurl: cache look-up, a transfer into an exclusive temporary file, the checks, and
// the rename that makes the file visible to later starts.
#include "semantic_search/model/model_hub.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <optional>

#include "util/format.hpp"

namespace semantic_search::model {

namespace {

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// Closes the descriptor and removes the temporary file unless it was renamed into place.
class TemporaryFile {
public:
    static util::Result<TemporaryFile> create_in(const std::filesystem::path& folder) {
        std::string pattern = (folder / ".download-XXXXXX").string();
        const int fd = mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) return util::fail(util::format("cannot create a file in {}: {}", folder, std::strerror(errno)));
        return TemporaryFile(fd, pattern);
    }
    TemporaryFile(TemporaryFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    ~TemporaryFile() {
        close();
        if (!path_.empty()) std::remove(path_.c_str());
    }
    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    util::Status rename_to(const std::filesystem::path& target) {
        close();
        if (std::rename(path_.c_str(), target.c_str()) != 0) {
            return util::fail(util::format("cannot move the download to {}: {}", target, std::strerror(errno)));
        }
        path_.clear();
        return {};
    }

private:
    TemporaryFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_;
    std::filesystem::path path_;
};

struct Sink {
    int fd = -1;
    curl_off_t written = 0;
    bool write_failed = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t total = size * count;
    std::size_t done = 0;
    while (done < total) {
        const ssize_t n = ::write(sink->fd, data + done, total - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            sink->write_failed = true;
            return 0;  // makes curl stop with a write error
        }
        done += static_cast<std::size_t>(n);
    }
    sink->written += static_cast<curl_off_t>(total);
    return total;
}

util::Status download(const HubConfig& config, const std::string& url, TemporaryFile& file) {
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return util::fail("cannot start an HTTP transfer");
    Sink sink{file.fd()};
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, config.connect_timeout_seconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, config.low_speed_bytes_per_second);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, config.low_speed_window_seconds);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "MoodQuilt");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    const CURLcode code = curl_easy_perform(c);
    if (sink.write_failed) return util::fail(util::format("cannot write {}: {}", file.path(), std::strerror(errno)));
    if (code != CURLE_OK) return util::fail(util::format("{}: {}", url, error[0] ? error : curl_easy_strerror(code)));
    curl_off_t expected = -1;
    curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    if (expected >= 0 && expected != sink.written) {
        return util::fail(util::format("{}: received {} of {} bytes", url, static_cast<long long>(sink.written),
                                       static_cast<long long>(expected)));
    }
    if (::fsync(file.fd()) != 0) return util::fail(util::format("cannot write {}: {}", file.path(), std::strerror(errno)));
    return {};
}

bool cached(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) > 0 && !ec;
}

}  // namespace

util::Result<HubConfig> hub_config_from_environment() {
    HubConfig config;
    if (auto endpoint = environment("MOODQUILT_MODEL_HUB_ENDPOINT")) config.endpoint = *endpoint;
    while (!config.endpoint.empty() && config.endpoint.back() == '/') config.endpoint.pop_back();
    if (auto folder = environment("MOODQUILT_MODEL_CACHE")) {
        config.cache_folder = *folder;
    } else if (auto xdg = environment("XDG_CACHE_HOME")) {
        config.cache_folder = std::filesystem::path(*xdg) / "moodquilt" / "models";
    } else if (auto home = environment("HOME")) {
        config.cache_folder = std::filesystem::path(*home) / ".cache" / "moodquilt" / "models";
    } else {
        return util::fail("no cache folder: neither XDG_CACHE_HOME nor HOME is set");
    }
    return config;
}

util::Result<std::filesystem::path> fetch_hub_file(const HubConfig& config, std::string_view repo,
                                                   std::string_view path, const DownloadCheck& check) {
    const auto target = config.cache_folder / std::string(repo) / config.revision / std::string(path);
    if (cached(target)) return target;
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return util::fail(util::format("cannot create {}: {}", target.parent_path(), ec));
    auto file = TemporaryFile::create_in(target.parent_path());
    if (!file) return util::fail(file.error());
    const std::string url = util::format("{}/{}/resolve/{}/{}", config.endpoint, repo, config.revision, path);
    if (auto fetched = download(config, url, *file); !fetched) return util::fail(fetched.error());
    file->close();
    if (check) {
        if (auto checked = check(file->path()); !checked) {
            return util::fail(util::format("{}: downloaded file rejected: {}", url, checked.error()));
        }
    }
    if (auto moved = file->rename_to(target); !moved) return util::fail(moved.error());
    return target;
}

}  // namespace semantic_search::model
