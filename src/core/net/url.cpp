// The URL module on libcurl's CURLU interface; the normalisations libcurl leaves out are done here.
#include "net/url.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "util/format.hpp"
#include "util/text.hpp"

namespace url {

namespace {

struct CurluDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using CurluHandle = std::unique_ptr<CURLU, CurluDeleter>;

struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

// One part of the parsed URL, or empty when the URL has none.
std::string get_part(CURLU* handle, CURLUPart part) {
    char* raw = nullptr;
    if (curl_url_get(handle, part, &raw, 0) != CURLUE_OK || raw == nullptr) {
        return {};
    }
    std::unique_ptr<char, CurlTextDeleter> owned(raw);
    return std::string(raw);
}


util::Status set_part(CURLU* handle, CURLUPart part, const std::string& value) {
    const CURLUcode code = curl_url_set(handle, part, value.c_str(), 0);
    if (code != CURLUE_OK) {
        return util::fail(util::format("cannot parse URL: {}", curl_url_strerror(code)));
    }
    return {};
}

}  // namespace

util::Result<Url> parse(std::string_view text) {
    // libcurl reads a C string, so a NUL would silently cut the URL short and change what it names.
    if (text.find('\0') != std::string_view::npos) {
        return util::fail("cannot parse URL: the text contains a NUL byte");
    }
    CurluHandle handle(curl_url());
    if (!handle) {
        return util::fail("cannot parse URL: out of memory");
    }
    // No flags: a scheme is required, white space is refused and dot segments are removed.
    if (auto set = set_part(handle.get(), CURLUPART_URL, std::string(text)); !set) {
        return util::fail(set.error());
    }
    Url parsed;
    parsed.scheme = util::ascii_lowercase(get_part(handle.get(), CURLUPART_SCHEME));
    if (parsed.scheme != "http" && parsed.scheme != "https") {
        return util::fail(util::format("unsupported URL scheme: {}", parsed.scheme));
    }
    // libcurl keeps the host's case as typed; host names are case-insensitive, so one form is kept.
    parsed.host = util::ascii_lowercase(get_part(handle.get(), CURLUPART_HOST));
    if (parsed.host.empty()) {
        return util::fail("cannot parse URL: no host");
    }
    if (auto set = set_part(handle.get(), CURLUPART_HOST, parsed.host); !set) {
        return util::fail(set.error());
    }
    if (auto set = set_part(handle.get(), CURLUPART_SCHEME, parsed.scheme); !set) {
        return util::fail(set.error());
    }
    parsed.port = get_part(handle.get(), CURLUPART_PORT);
    parsed.path = get_part(handle.get(), CURLUPART_PATH);
    if (parsed.path.empty()) {
        parsed.path.push_back('/');
    }
    parsed.query = get_part(handle.get(), CURLUPART_QUERY);
    parsed.fragment = get_part(handle.get(), CURLUPART_FRAGMENT);
    parsed.text = get_part(handle.get(), CURLUPART_URL);
    if (parsed.text.empty()) {
        return util::fail("cannot parse URL: cannot serialise it");
    }
    return parsed;
}

std::string without_credentials(std::string_view text) {
    const std::size_t scheme_end = text.find("://");
    if (scheme_end == std::string_view::npos) {
        return std::string(text);
    }
    const std::size_t authority = scheme_end + 3;
    const std::size_t authority_end = std::min(text.find_first_of("/?#", authority), text.size());
    const std::size_t at = text.substr(authority, authority_end - authority).rfind('@');
    if (at == std::string_view::npos) {
        return std::string(text);
    }
    return std::string(text.substr(0, authority)) + std::string(text.substr(authority + at + 1));
}

}  // namespace url
