// Image URLs in the texts of a drag: every http and https URL a text holds, the URLs nested in the query of a
// search engine's or an image proxy's link, and the one URL most likely to point straight at an image file.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace native_drop {

// Appends the normalised text of every http or https URL found in `text` (each cut at white space or at one of
// `"'()<>[]`) to `candidates`, by `append_http_url_candidate`.
void append_http_urls_from_text(std::string_view text, std::vector<std::string>& candidates);

// Trims quoting and punctuation from both ends, turns "&amp;" into "&" and parses the rest; an http or https URL
// is appended when the list does not hold it yet, after the URLs nested in its "src", "imgurl", "mediaurl" and
// "imageurl" query values (followed to any depth). Text that does not parse adds nothing.
void append_http_url_candidate(std::string_view candidate, std::vector<std::string>& candidates);

// 100 when the path ends in an image suffix, less 25 when the query carries a wrapper key, less 10 on a search
// engine's host; 0 for text that does not parse.
std::int32_t drag_image_url_score(std::string_view url_text);

// The best-scoring candidate (the later one of equal scores) as a one-element list; empty for no candidates.
std::vector<std::string> best_drag_image_urls(std::vector<std::string> candidates);

// Each valid "%XX" escape as its byte; a "%" without two hex digits stays as written.
std::string percent_decode(std::string_view text);

}  // namespace native_drop
