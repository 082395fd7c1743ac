// Finding, unwrapping and scoring the URLs of a drag. Parsing and serialising go through the `url` module, so a
// URL found here has the same text as one typed or pasted.
#include "native_drop/drag_urls.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "net/url.hpp"
#include "util/text.hpp"

namespace native_drop {

namespace {

// Entries must be lowercase and without the dot, because has_image_suffix compares them with the
// lowercased text after the dot.
constexpr std::array<std::string_view, 9> kImageSuffixes = {"jpg", "jpeg", "png", "gif", "webp",
                                                            "avif", "bmp", "tif", "tiff"};
// Entries must be lowercase, because is_wrapper_key lowercases the key before looking it up here.
constexpr std::array<std::string_view, 4> kWrapperKeys = {"src", "imgurl", "mediaurl", "imageurl"};
// A host holding one of these serves a search engine's result pages, whose links only carry the image.
constexpr std::array<std::string_view, 2> kSearchEngineHosts = {"google.", "bing."};

constexpr std::string_view kCandidateStops = "\"'()<>[]";
constexpr std::string_view kTrimmed = "\"'(),;<>[]";

struct QueryPair {
    std::string key;
    std::string value;
};

// Gives -1 for a character that is no hex digit; percent_decode tests for that before combining
// two digits.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Form decoding: "+" is a space, then percent escapes.
std::string form_decode(std::string_view text) {
    // Plus signs are replaced first so that an escaped one survives: "a+b%2Bc" becomes "a b%2Bc",
    // then "a b+c".
    std::string spaced(text);
    std::ranges::replace(spaced, '+', ' ');
    return percent_decode(spaced);
}

// Splits at "&", then at the first "=" of each piece: "a=1&&b&c=x=y" gives a with "1", b with an
// empty value and c with "x=y". Decoding follows the splitting, so an escaped "&" or "=" stays
// inside its key or value.
std::vector<QueryPair> query_pairs(std::string_view query) {
    std::vector<QueryPair> pairs;
    while (!query.empty()) {
        const std::size_t end = std::min(query.find('&'), query.size());
        const std::string_view pair = query.substr(0, end);
        // The last pair has no "&" after it, so the step past the separator is capped at what is
        // left.
        query.remove_prefix(std::min(end + 1, query.size()));
        if (pair.empty()) continue;
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos) {
            pairs.push_back({form_decode(pair), {}});
        } else {
            pairs.push_back({form_decode(pair.substr(0, equals)), form_decode(pair.substr(equals + 1))});
        }
    }
    return pairs;
}

bool is_wrapper_key(std::string_view key) {
    const std::string lowered = util::ascii_lowercase(key);
    return std::ranges::find(kWrapperKeys, lowered) != kWrapperKeys.end();
}

// Takes everything after the last dot of the whole path, so a dot in a folder name does not match:
// "/v1.png/raw" yields "png/raw".
bool has_image_suffix(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string suffix = util::ascii_lowercase(path.substr(dot + 1));
    return std::ranges::find(kImageSuffixes, suffix) != kImageSuffixes.end();
}

std::string_view trim_punctuation(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kTrimmed);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kTrimmed) - first + 1);
}

// A single pass whose output is not scanned again: "&amp;amp;" becomes "&amp;". Without this step,
// "?a=1&amp;src=x" would split into the keys "a" and "amp;src", and the wrapper key would be
// missed.
std::string replace_amp_entities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    constexpr std::string_view kEntity = "&amp;";
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i, kEntity.size()) == kEntity) {
            out.push_back('&');
            i += kEntity.size();
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

// Where the URL starting at `start` ends: at white space or one of the stop characters, else at the end.
std::size_t candidate_end(std::string_view text, std::size_t start) {
    std::size_t at = start;
    while (at < text.size()) {
        // Comparing single bytes works because the stops are ASCII, which never occurs inside a
        // multi-byte UTF-8 sequence.
        if (kCandidateStops.find(text[at]) != std::string_view::npos) return at;
        char32_t code_point = 0;
        const std::size_t length = util::decode_utf8_at(text, at, code_point);
        if (length == 0) {
            ++at;  // an invalid byte is part of the candidate; the parser refuses it later
            continue;
        }
        if (util::is_unicode_white_space(code_point)) return at;
        at += length;
    }
    return at;
}

// npos is the largest value, so the minimum picks whichever scheme is found first and is npos only
// when neither is left. The match is case-sensitive.
std::size_t next_url_start(std::string_view text, std::size_t from) {
    return std::min(text.find("http://", from), text.find("https://", from));
}

}  // namespace

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a trailing "%" or "%4" is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            // The loop's own increment steps over the third character. Decoded bytes are not
            // looked at again: "%2541" gives "%41".
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

void append_http_urls_from_text(std::string_view text, std::vector<std::string>& candidates) {
    for (std::size_t start = next_url_start(text, 0); start != std::string_view::npos;) {
        const std::size_t end = candidate_end(text, start);
        append_http_url_candidate(text.substr(start, end - start), candidates);
        // Resumes after the whole candidate, so an unescaped URL inside another one's query is not
        // a separate find here; it is reached through its wrapper key. The end always lies past
        // the start, because "h" is no stop, so the loop advances.
        start = next_url_start(text, end);
    }
}

void append_http_url_candidate(std::string_view candidate, std::vector<std::string>& candidates) {
    const auto parsed = url::parse(replace_amp_entities(trim_punctuation(candidate)));
    if (!parsed) return;
    for (const auto& pair : query_pairs(parsed->query)) {
        // query_pairs has removed one layer of escapes from the value, so each level of nesting is
        // parsed in its plain form.
        if (is_wrapper_key(pair.key)) append_http_url_candidate(pair.value, candidates);
    }
    const std::string& text = url::serialize(*parsed);
    // Duplicates are judged by the serialised text, and the first occurrence keeps its place in
    // the list.
    if (std::ranges::find(candidates, text) == candidates.end()) candidates.push_back(text);
}

std::int32_t drag_image_url_score(std::string_view url_text) {
    const auto parsed = url::parse(url_text);
    if (!parsed) return 0;
    std::int32_t score = has_image_suffix(parsed->path) ? 100 : 0;
    const auto pairs = query_pairs(parsed->query);
    if (std::ranges::any_of(pairs, [](const QueryPair& pair) { return is_wrapper_key(pair.key); })) score -= 25;
    if (std::ranges::any_of(kSearchEngineHosts,
                            [&](std::string_view host) { return parsed->host.find(host) != std::string::npos; })) {
        score -= 10;
    }
    return score;
}

std::vector<std::string> best_drag_image_urls(std::vector<std::string> candidates) {
    if (candidates.empty()) return {};
    std::size_t best = 0;
    std::int32_t best_score = drag_image_url_score(candidates[0]);
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        const std::int32_t score = drag_image_url_score(candidates[i]);
        if (score >= best_score) {
            best = i;
            best_score = score;
        }
    }
    return {std::move(candidates[best])};
}

}  // namespace native_drop
