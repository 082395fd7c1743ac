// The libcurl side of `net::download`: option set-up, the header and body callbacks that enforce the byte limit,
// and the mapping of libcurl's outcome onto the download messages.
#include "net/http_download.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "net/url.hpp"
#include "util/format.hpp"

namespace net {

namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

// What the callbacks learn during one transfer; lives on the calling thread's stack.
struct TransferState {
    const DownloadOptions* options = nullptr;
    const BodySink* sink = nullptr;
    CURL* handle = nullptr;
    bool body_started = false;  // the final response's headers are done: failures from here on are read failures
    std::optional<curl_off_t> declared_too_large;
    bool exceeded_limit = false;
    std::optional<std::string> sink_error;
    std::uint64_t received = 0;
};

long response_code(CURL* handle) {
    long code = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

// Marks the start of the final response's body and refuses a declared length above the limit before any of it
// is read. Returns false to end the transfer.
bool begin_body(TransferState& state) {
    if (state.body_started) {
        return true;
    }
    state.body_started = true;
    curl_off_t declared = -1;
    curl_easy_getinfo(state.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
    if (declared >= 0 && static_cast<std::uint64_t>(declared) > state.options->max_bytes) {
        state.declared_too_large = declared;
        return false;
    }
    if (declared >= 0 && state.options->declared_bytes_check) {
        if (auto accepted = state.options->declared_bytes_check(static_cast<std::uint64_t>(declared)); !accepted) {
            state.sink_error = accepted.error();
            return false;
        }
    }
    return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& state = *static_cast<TransferState*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (line != "\r\n" && line != "\n") {
        return length;
    }
    // End of one response's headers. Informational and redirect responses are followed by another response;
    // error statuses are ended by libcurl itself.
    const long code = response_code(state.handle);
    if (code < 200 || code >= 300) {
        return length;
    }
    return begin_body(state) ? length : 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& state = *static_cast<TransferState*>(user);
    const std::size_t length = size * count;
    if (!begin_body(state)) {
        return 0;
    }
    state.received += length;
    if (state.received > state.options->max_bytes) {
        state.exceeded_limit = true;
        return 0;
    }
    if (auto taken = (*state.sink)({reinterpret_cast<const std::uint8_t*>(data), length}); !taken) {
        state.sink_error = taken.error();
        return 0;
    }
    return length;
}

// A header value counts as a hint only when it is plain text: tabs and visible ASCII.
std::optional<std::string> plain_content_type(CURL* handle) {
    char* raw = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &raw) != CURLE_OK || raw == nullptr) {
        return std::nullopt;
    }
    std::string value(raw);
    for (const unsigned char byte : value) {
        if (byte != '\t' && (byte < 32 || byte > 126)) {
            return std::nullopt;
        }
    }
    return value;
}

util::Status configure(CURL* handle, std::string_view url, const DownloadOptions& options, TransferState& state,
                       char* error_buffer) {
    const std::string url_text(url);
    CURLcode code = CURLE_OK;
    auto set = [&](auto option, auto value) {
        if (code == CURLE_OK) {
            code = curl_easy_setopt(handle, option, value);
        }
    };
    set(CURLOPT_ERRORBUFFER, error_buffer);
    set(CURLOPT_URL, url_text.c_str());
    // Only web schemes, also for every redirect: a redirect to file:, ftp: and the like is refused.
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, options.max_redirects);
    // Worker threads: libcurl must not use signals for its time-outs.
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count() * 1000));
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count() * 1000));
    set(CURLOPT_LOW_SPEED_LIMIT, options.stall_bytes_per_second);
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_time.count()));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // 400–599 end the transfer before any of the error page is taken as the body.
    set(CURLOPT_FAILONERROR, 1L);
    // No CURLOPT_ACCEPT_ENCODING: the limit counts bytes on the wire, and a compressed body could inflate past it.
    set(CURLOPT_HEADERFUNCTION, &on_header);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&state));
    set(CURLOPT_WRITEFUNCTION, &on_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&state));
    if (code != CURLE_OK) {
        return util::fail(util::format("failed to build HTTP client: {}", curl_easy_strerror(code)));
    }
    return {};
}

// The server as the failing request named it (after redirects): host and port, or the text as given.
std::string server_of(CURL* handle, std::string_view requested) {
    char* effective = nullptr;
    std::string_view text = requested;
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
        text = effective;
    }
    const auto parsed = url::parse(text);
    if (!parsed) return std::string(text);
    return parsed->port.empty() ? parsed->host : parsed->host + ":" + parsed->port;
}

// What went wrong in the user's words. libcurl's own texts speak of its internals ("Failed to connect to
// 127.0.0.1 port 9 after 0 ms: Couldn't connect to server", "The requested URL returned error: 404"); its text
// stays only for the rare failures that have no plainer name.
std::string client_text(CURLcode code, CURL* handle, std::string_view url, const char* error_buffer) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST: return util::format("could not find the server {}", server_of(handle, url));
        case CURLE_COULDNT_CONNECT: return util::format("could not connect to {}", server_of(handle, url));
        case CURLE_OPERATION_TIMEDOUT: return util::format("{} did not answer in time", server_of(handle, url));
        case CURLE_HTTP_RETURNED_ERROR: return util::format("the server answered {}", response_code(handle));
        case CURLE_TOO_MANY_REDIRECTS: return "the server redirected too many times";
        case CURLE_UNSUPPORTED_PROTOCOL: {
            long redirects = 0;
            curl_easy_getinfo(handle, CURLINFO_REDIRECT_COUNT, &redirects);
            return redirects > 0 ? "the server redirected to an address that is not http or https"
                                 : "the address is not http or https";
        }
        case CURLE_PEER_FAILED_VERIFICATION:
            return util::format("the certificate of {} is not trusted", server_of(handle, url));
        case CURLE_SSL_CONNECT_ERROR:
            return util::format("could not make a secure connection to {}", server_of(handle, url));
        case CURLE_GOT_NOTHING: return "the server closed the connection without an answer";
        case CURLE_PARTIAL_FILE: return "the server ended the transfer early";
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR: return util::format("the connection to {} broke", server_of(handle, url));
        default: break;
    }
    return error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
}

}  // namespace

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

util::Result<ResponseInfo> download_to(std::string_view url, const DownloadOptions& options, const BodySink& sink) {
    global_init();
    EasyHandle handle(curl_easy_init());
    if (!handle) {
        return util::fail("failed to build HTTP client: cannot create a transfer handle");
    }
    TransferState state;
    state.options = &options;
    state.sink = &sink;
    state.handle = handle.get();
    char error_buffer[CURL_ERROR_SIZE] = {};
    if (auto configured = configure(handle.get(), url, options, state, error_buffer); !configured) {
        return util::fail(configured.error());
    }
    const CURLcode code = curl_easy_perform(handle.get());
    const std::string& subject = options.subject;
    if (state.declared_too_large) {
        return util::fail(util::format("remote {} is too large ({} bytes > {} byte limit)", subject,
                                       static_cast<std::int64_t>(*state.declared_too_large), options.max_bytes));
    }
    if (state.exceeded_limit) {
        return util::fail(util::format("remote {} exceeded the {} byte download limit", subject, options.max_bytes));
    }
    if (state.sink_error) {
        return util::fail(util::format("failed to read downloaded {}: {}", subject, *state.sink_error));
    }
    if (code != CURLE_OK) {
        const char* pattern = state.body_started ? "failed to read downloaded {}: {}" : "failed to download {}: {}";
        return util::fail(util::format(pattern, subject, client_text(code, handle.get(), url, error_buffer)));
    }
    ResponseInfo info;
    info.status = response_code(handle.get());
    info.content_type = plain_content_type(handle.get());
    char* effective = nullptr;
    if (curl_easy_getinfo(handle.get(), CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
        info.effective_url = effective;
    }
    info.body_bytes = state.received;
    curl_off_t declared = -1;
    if (curl_easy_getinfo(handle.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) == CURLE_OK && declared >= 0) {
        info.declared_bytes = static_cast<std::uint64_t>(declared);
    }
    return info;
}

util::Result<Download> download(std::string_view url, const DownloadOptions& options) {
    Download result;
    const BodySink append = [&result](std::span<const std::uint8_t> piece) -> util::Status {
        result.body.insert(result.body.end(), piece.begin(), piece.end());
        return {};
    };
    auto info = download_to(url, options, append);
    if (!info) {
        return util::fail(info.error());
    }
    result.info = std::move(*info);
    return result;
}

}  // namespace net
