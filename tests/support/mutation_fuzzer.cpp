// The mutation fuzzer's edits and the checks that tell a fault from a refusal.
#include "support/mutation_fuzzer.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>

#include "active_board_commands.hpp"
#include "image_formats/image_formats.hpp"
#include "platform/svg_raster.hpp"

namespace support {

namespace {

// Values that sit on the edges a header check has to get right.
constexpr std::array<std::uint32_t, 12> kBoundaries = {0,          1,          2,          0x7f,       0x80,
                                                       0xff,       0x7fff,     0xffff,     0x7fffffff, 0x80000000,
                                                       0x80000005, 0xffffffff};

}  // namespace

// Draws a number from 0 to bound - 1, so `below(8)` gives 0 to 7. A bound of 0 gives 0 without
// advancing the generator, which also avoids a division by zero.
std::size_t Mutator::below(std::size_t bound) {
    return bound == 0 ? 0 : static_cast<std::size_t>(random_() % bound);
}

// Applies one randomly chosen edit in place. Some choices do nothing on empty input, at the end of
// the bytes or with an empty corpus, so an edit may leave the bytes unchanged.
void Mutator::edit(FuzzBytes& bytes, std::span<const FuzzBytes> corpus) {
    // The extra 1 lets `at` equal the size, which means the end: insertions append there, while
    // overwriting and erasing have nothing to touch.
    const std::size_t at = below(bytes.size() + 1);
    switch (below(8)) {
        case 0:
            if (!bytes.empty()) bytes[below(bytes.size())] ^= static_cast<std::uint8_t>(1u << below(8));
            break;
        // Two of the eight numbers lead here, so boundary values come up twice as often as any
        // other edit.
        case 1:
        case 2: {
            const std::uint32_t value = kBoundaries[below(kBoundaries.size())];
            const std::size_t width = std::size_t{1} << below(3);  // 1, 2 or 4 bytes
            const bool big_endian = below(2) == 0;
            // Writes the low `width` bytes of the value and stops at the end of the buffer. For
            // 0x80000005 at width 2, big-endian shifts by 8 and then 0 and writes 00 05;
            // little-endian writes 05 00.
            for (std::size_t i = 0; i < width && at + i < bytes.size(); ++i) {
                const std::size_t shift = 8 * (big_endian ? width - 1 - i : i);
                bytes[at + i] = static_cast<std::uint8_t>(value >> shift);
            }
            break;
        }
        case 3:
            if (!bytes.empty()) bytes[below(bytes.size())] = static_cast<std::uint8_t>(random_());
            break;
        case 4: {
            // One random byte repeated 1 to 16 times, not a run of different bytes.
            FuzzBytes run(1 + below(16), static_cast<std::uint8_t>(random_()));
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
            break;
        }
        case 5:
            if (at < bytes.size()) {
                // Removes 1 to 32 bytes, capped at what is left after `at`.
                const std::size_t count = std::min(bytes.size() - at, 1 + below(32));
                bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
            }
            break;
        case 6:
            if (at < bytes.size()) {
                const std::size_t count = std::min(bytes.size() - at, 1 + below(64));
                // The run is copied out first because a vector must not be given a range of its
                // own elements to insert.
                const FuzzBytes run(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
            } else {
                // Truncation happens only when `at` fell on the end. The new length is anything
                // from 0 to the present size.
                bytes.resize(below(bytes.size() + 1));
            }
            break;
        default:
            if (!corpus.empty()) {
                const FuzzBytes& other = corpus[below(corpus.size())];
                const std::size_t from = below(other.size() + 1);
                // The splice keeps the bytes before `at` and appends a tail of the other entry.
                // That tail is empty when `from` equals the other entry's size.
                bytes.resize(std::min(bytes.size(), at));
                bytes.insert(bytes.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
            }
            break;
    }
}

// Works on a copy, so the input stays as it was. Each call moves the generator on, so replaying a
// case takes the same seed and the same calls before it, not the seed alone.
FuzzBytes Mutator::mutate(std::span<const std::uint8_t> input, std::span<const FuzzBytes> corpus) {
    FuzzBytes bytes(input.begin(), input.end());
    const std::size_t edits = 1 + below(4);
    for (std::size_t i = 0; i < edits; ++i) edit(bytes, corpus);
    return bytes;
}

namespace {

// Pieces of selectors and stylesheet syntax, the costly ones among them.
constexpr std::array<std::string_view, 24> kSelectorPieces = {
    " ",     ">",       "~",          "+",         ",",        ":nth-child(2n+1)", ":nth-last-of-type(3)",
    ":not(", ")",       ":last-child", "*",        "g",        "rect",             ".a",
    "#b",    "[x]",     "@media all{", "}",        "{",        "/*",               "*/",
    "\"",    ":only-child", ":is(g,rect)"};

// Returns the last position strictly before `from` that holds `wanted`, or npos. In `a}b}`,
// searching from 3 finds the brace at 1, not the one at 3.
std::size_t find_back(const FuzzBytes& bytes, std::size_t from, std::uint8_t wanted) {
    for (std::size_t i = std::min(from, bytes.size()); i > 0; --i) {
        if (bytes[i - 1] == wanted) return i - 1;
    }
    return std::string_view::npos;
}

// Unlike `find_back`, this search includes `from` itself. A start at or past the end gives npos.
std::size_t find_forward(const FuzzBytes& bytes, std::size_t from, std::uint8_t wanted) {
    for (std::size_t i = from; i < bytes.size(); ++i) {
        if (bytes[i] == wanted) return i;
    }
    return std::string_view::npos;
}

// Builds the whole run first and inserts it once, so the bytes after `at` move a single time even
// for 1024 copies. A position past the end is clamped to the end.
void insert_text(FuzzBytes& bytes, std::size_t at, std::string_view text, std::size_t times = 1) {
    FuzzBytes run;
    for (std::size_t i = 0; i < times; ++i) run.insert(run.end(), text.begin(), text.end());
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(at, bytes.size())), run.begin(), run.end());
}

}  // namespace

// Applies one edit that works on the SVG's text. Each branch searches from a random point and
// gives up when the markup it needs is not there, so this edit can also change nothing.
void Mutator::edit_svg(FuzzBytes& bytes) {
    const std::size_t at = below(bytes.size() + 1);
    const std::size_t times = std::size_t{1} << below(11);  // 1 to 1024 copies
    switch (below(4)) {
        case 0: {  // a rule, or any run ending in `}`, repeated
            const std::size_t end = find_forward(bytes, at, '}');
            if (end == std::string_view::npos) break;
            const std::size_t previous = find_back(bytes, end, '}');
            const std::size_t open = find_back(bytes, end, '>');
            // The rule starts after the previous `}` or the last `>`, whichever is later. In
            // `<style>a{}b{}` with `at` 8, `end` is 9, there is no earlier brace and the `>` at 6
            // makes the rule `a{}`. With `at` 10 the brace at 9 wins and the rule is `b{}`. A
            // child combinator cuts as well: `g>rect{}` yields `rect{}`.
            std::size_t start = previous == std::string_view::npos ? 0 : previous + 1;
            if (open != std::string_view::npos && open + 1 > start) start = open + 1;
            const std::string rule(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(end + 1));
            insert_text(bytes, end + 1, rule, times);
            break;
        }
        case 1:  // a piece of selector syntax
            insert_text(bytes, at, kSelectorPieces[below(kSelectorPieces.size())], 1 + below(3));
            break;
        case 2: {  // an element (from `<` to the next `>`) repeated
            const std::size_t open = find_forward(bytes, at, '<');
            const std::size_t close = open == std::string_view::npos ? open : find_forward(bytes, open, '>');
            // Accepts only self-closing elements such as `<rect/>`. Repeating a lone opening or
            // closing tag would unbalance the document, and the parser would refuse it before any
            // styling. Since `close` lies after `open`, both neighbouring bytes exist.
            if (close == std::string_view::npos || bytes[open + 1] == '/' || bytes[close - 1] != '/') break;
            const std::string element(bytes.begin() + static_cast<std::ptrdiff_t>(open),
                                      bytes.begin() + static_cast<std::ptrdiff_t>(close + 1));
            insert_text(bytes, close + 1, element, times);
            break;
        }
        default: {  // what follows a tag nested in groups up to the end of the drawing
            const std::size_t tag_end = find_forward(bytes, at, '>');
            const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            const std::size_t last = text.rfind("</svg>");
            // The groups must open before the final `</svg>`, so a tag that ends after it is no
            // use.
            if (tag_end == std::string_view::npos || last == std::string_view::npos || last < tag_end) break;
            const std::size_t depth = 1 + below(64);
            // The closing tags go in first. They sit later in the text, so `tag_end` still holds
            // for the opening tags, whereas the opposite order would shift `last`. A depth of 3
            // puts `<g><g><g>` after the tag and `</g></g></g>` before `</svg>`.
            insert_text(bytes, last, "</g>", depth);
            insert_text(bytes, tag_end + 1, "<g>", depth);
            break;
        }
    }
}

FuzzBytes Mutator::mutate_svg(std::span<const std::uint8_t> input, std::span<const FuzzBytes> corpus) {
    FuzzBytes bytes(input.begin(), input.end());
    const std::size_t edits = 1 + below(4);
    for (std::size_t i = 0; i < edits; ++i) {
        // About one edit in four is a plain byte edit, the only kind here that uses the corpus.
        // The rest work on the markup.
        if (below(4) == 0) {
            edit(bytes, corpus);
        } else {
            edit_svg(bytes);
        }
    }
    return bytes;
}

// Takes the three steps in order: complexity bounds, intrinsic size, raster. A refusal at any step
// ends the check and is no fault as long as it carries the expected message, so drawing is reached
// only by input the bounds accepted.
std::string svg_fault(std::span<const std::uint8_t> bytes) {
    namespace svg = platform::svg_raster;
    if (auto bounded = svg::check_svg_complexity(bytes); !bounded) {
        return bounded.error().starts_with("SVG is too complex: ") ? "" : "a refusal without its message";
    }
    const auto size = svg::intrinsic_size(bytes);
    if (!size) return size.error().empty() ? "a failure without a message" : "";
    // Written as a negated comparison because NaN fails every comparison, so `width < 0.0` would
    // let it through. A size of zero passes.
    if (!(size->width >= 0.0) || !(size->height >= 0.0)) return "a negative or NaN size";
    const auto raster = svg::rasterize(bytes, 24, 16);
    if (!raster) {
        return raster.error().starts_with("cannot rasterize SVG: ") ? "" : "a raster failure without its message";
    }
    // Four bytes per pixel, so 24 × 16 × 4 = 1536 bytes are expected.
    if (raster->width != 24 || raster->height != 16 || raster->rgba.size() != 24u * 16 * 4) {
        return "a raster of the wrong size";
    }
    return "";
}

std::vector<FuzzBytes> svg_seeds() {
    // Left open on purpose: each text below adds its own size attributes and the closing `>`.
    const std::string_view head =
        R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )";
    // Each drawing holds a `}`, self-closing elements and a final `</svg>`, the marks that
    // `edit_svg` searches for. Between them they cover sibling and child combinators, counting
    // pseudo-classes, `@media`, CDATA, a stylesheet comment and both spellings of `href`.
    const std::vector<std::string> texts = {
        std::string(head) + R"(width="40" height="30"><style>.a{fill:red} g>rect:nth-child(2n+1){stroke:blue})"
                            R"( g rect~rect{opacity:.5} @media all{#b{fill:green}}</style><g><rect class="a")"
                            R"( width="10" height="10"/><rect id="b" x="10" width="10" height="10"/><g><rect)"
                            R"( x="20" width="5" height="5"/></g></g></svg>)",
        std::string(head) + R"(viewBox="0 0 8 8"><defs><style><![CDATA[ rect:not(.a):last-child{fill:#00f})"
                            R"( *:only-child{fill:#0f0} ]]></style><rect id="r" width="2" height="2"/></defs>)"
                            R"(<g><use xlink:href="#r"/><use href="#r" x="3"/><circle cx="6" cy="6" r="1"/></g>)"
                            R"(</svg>)",
        std::string(head) + R"(width="16" height="16"><style>g:nth-of-type(1) g>circle+rect{fill:#123})"
                            R"( /* note */ [x="1"]{stroke:red}</style><g><g><circle r="2"/><rect x="1")"
                            R"( width="3" height="3"/></g></g><path d="M2 12h4" style="stroke:#333"/></svg>)",
    };
    std::vector<FuzzBytes> seeds;
    for (const auto& text : texts) seeds.emplace_back(text.begin(), text.end());
    return seeds;
}

// A refusal with a message is a valid answer, since most mutated input is broken. Only a silent
// refusal or a result that contradicts itself is reported.
std::string decode_fault(std::span<const std::uint8_t> bytes, const std::string& path_hint) {
    namespace fmt = jobs::image_formats;
    const auto result =
        fmt::decode_image_bytes_with_path_hint(bytes, path_hint, std::nullopt, std::filesystem::path(path_hint));
    if (!result) return result.error().empty() ? "a failure without a message" : "";
    if (result->width == 0 || result->height == 0) return "an image with a zero side";
    // The first factor is widened so that the product is computed as size_t. The same figure then
    // serves for every animation frame, which must be as large as the image itself.
    const std::size_t frame_bytes = std::size_t{result->width} * result->height * 4;
    if (result->rgba.size() != frame_bytes) return "pixels of the wrong size";
    if (result->animation) {
        if (result->animation->frames.size() < 2) return "an animation of fewer than two frames";
        for (const auto& frame : result->animation->frames) {
            if (frame.rgba.size() != frame_bytes) return "a frame of the wrong size";
            // The negated form also catches a NaN delay.
            if (!(frame.delay_seconds >= 0.01f)) return "a frame delay below 0.01 s";
        }
    }
    return "";
}

// Reads, writes, reads and writes again, then compares the two written texts. The input itself is
// not compared, so the first read may normalise it, but what was written must come back exactly
// the same.
std::string payload_fault(std::span<const std::uint8_t> bytes) {
    namespace abc = active_board_commands;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto payload = abc::read_clipboard_payload(text);
    if (!payload) return payload.error().empty() ? "a failure without a message" : "";
    const auto written = abc::write_clipboard_payload(*payload);
    if (!written) return "";  // text the writer refuses (not UTF-8) is no fault of the reader
    const auto again = abc::read_clipboard_payload(*written);
    if (!again) return "an accepted payload that does not read back: " + again.error();
    const auto rewritten = abc::write_clipboard_payload(*again);
    if (!rewritten || *rewritten != *written) return "an accepted payload that changes when read back";
    return "";
}

std::vector<FuzzBytes> payload_seeds() {
    namespace abc = active_board_commands;
    abc::ClipboardBoardSelection full;
    full.kind = "moodquilt-board-items";
    // The second item mixes a huge, a tiny and a negative number, which shows whether numbers
    // survive the trip through text.
    full.items = {{3, 10.5f, -20.0f, 0.5f, 0.0f, 2, 640, 480}, {4, -1e30f, 3e-38f, 1.0f, 90.0f, -1, 1, 1}};
    full.annotations = {{"arrow", 0.0f, 0.0f, 5.0f, 5.0f, "", "m", "m", "default", false},
                        {"textbox", 1.0f, 2.0f, 3.0f, 4.0f, "caf\xC3\xA9 \"quoted\"\n", "l", "s", "red", true}};
    full.stack_order = {{"placement", 1}, {"annotation", 0}, {"placement", 0}, {"annotation", 1}};
    full.source_center_x = 7.0f;
    full.source_center_y = -7.0f;
    abc::ClipboardBoardSelection one_item = full;
    one_item.annotations.clear();
    one_item.items.resize(1);
    // The copied order still names a second placement and two annotations that this payload no
    // longer has, so it is emptied with them.
    one_item.stack_order.clear();
    std::vector<FuzzBytes> seeds;
    for (const auto* payload : {&full, &one_item}) {
        const auto text = abc::write_clipboard_payload(*payload);
        // A payload the writer refuses is left out without a word, so the list can be shorter than
        // two.
        if (text) seeds.emplace_back(text->begin(), text->end());
    }
    return seeds;
}

// Multiplies and adds for each character, so the order of letters counts; overflow wraps, as
// unsigned arithmetic does. With base 1, "a" gives 1099511628211 + 97 = 1099511628308, and an
// empty name gives the base back. The cast to unsigned char keeps seeds equal on platforms where
// char is signed and where it is not.
std::uint64_t seed_of(const std::string& name, std::uint64_t base) {
    std::uint64_t seed = base;
    for (const char c : name) seed = seed * 1099511628211ull + static_cast<unsigned char>(c);
    return seed;
}

}  // namespace support
