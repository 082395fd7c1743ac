// URLs the program accepts from outside: parsed with libcurl's URL interface, limited to http and https, and kept
// in one normalised text form (lower-case scheme and host, "/" for an empty path, dot segments removed).
#pragma once

#include <string>
#include <string_view>

#include "util/result.hpp"

namespace url {

// A parsed absolute http or https URL. Parts hold the text as written in the URL (percent escapes kept), except
// the scheme and host, which are lower-cased. A plain value: any thread may own a copy.
struct Url {
    std::string scheme;    // "http" or "https"
    std::string host;      // lower-case; IPv6 literals keep their brackets
    std::string port;      // empty when the URL names none
    std::string path;      // never empty: "/" at least
    std::string query;     // without the "?"; empty when absent
    std::string fragment;  // without the "#"; empty when absent
    std::string text;      // the serialised form of all of the above
};

// Parses an absolute URL. Fails with "cannot parse URL: {reason}" for text that is not one (including text that
// carries a NUL byte), and with "unsupported URL scheme: {scheme}" for schemes other than http and https.
util::Result<Url> parse(std::string_view text);
// The start of parse's message for a scheme other than http and https.
inline constexpr std::string_view kUnsupportedSchemeMessage = "unsupported URL scheme: ";

// The text with any user name and password left out of its authority ("https://u:p@host/x" → "https://host/x"),
// so it can be shown or logged; other text is returned as it stands.
std::string without_credentials(std::string_view text);

// The normalised text of a parsed URL.
inline const std::string& serialize(const Url& parsed) { return parsed.text; }

}  // namespace url
