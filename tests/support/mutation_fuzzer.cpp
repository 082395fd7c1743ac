// The mutation fuzzer's edits and the checks that tell a fault from a refusal.
#include "support/mutation_fuzzer.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>

#include "active_board_commands.hpp"
#include "jobs/image_formats.hpp"

namespace support {

namespace {

// Values that sit on the edges a header check has to get right.
constexpr std::array<std::uint32_t, 12> kBoundaries = {0,          1,          2,          0x7f,       0x80,
                                                       0xff,       0x7fff,     0xffff,     0x7fffffff, 0x80000000,
                                                       0x80000005, 0xffffffff};

}  // namespace

std::size_t Mutator::below(std::size_t bound) {
    return bound == 0 ? 0 : static_cast<std::size_t>(random_() % bound);
}

void Mutator::edit(FuzzBytes& bytes, std::span<const FuzzBytes> corpus) {
    const std::size_t at = below(bytes.size() + 1);
    switch (below(8)) {
        case 0:
            if (!bytes.empty()) bytes[below(bytes.size())] ^= static_cast<std::uint8_t>(1u << below(8));
            break;
        case 1:
        case 2: {
            const std::uint32_t value = kBoundaries[below(kBoundaries.size())];
            const std::size_t width = std::size_t{1} << below(3);  // 1, 2 or 4 bytes
            const bool big_endian = below(2) == 0;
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
            FuzzBytes run(1 + below(16), static_cast<std::uint8_t>(random_()));
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
            break;
        }
        case 5:
            if (at < bytes.size()) {
                const std::size_t count = std::min(bytes.size() - at, 1 + below(32));
                bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
            }
            break;
        case 6:
            if (at < bytes.size()) {
                const std::size_t count = std::min(bytes.size() - at, 1 + below(64));
                const FuzzBytes run(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
            } else {
                bytes.resize(below(bytes.size() + 1));
            }
            break;
        default:
            if (!corpus.empty()) {
                const FuzzBytes& other = corpus[below(corpus.size())];
                const std::size_t from = below(other.size() + 1);
                bytes.resize(std::min(bytes.size(), at));
                bytes.insert(bytes.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
            }
            break;
    }
}

FuzzBytes Mutator::mutate(std::span<const std::uint8_t> input, std::span<const FuzzBytes> corpus) {
    FuzzBytes bytes(input.begin(), input.end());
    const std::size_t edits = 1 + below(4);
    for (std::size_t i = 0; i < edits; ++i) edit(bytes, corpus);
    return bytes;
}

std::string decode_fault(std::span<const std::uint8_t> bytes, const std::string& path_hint) {
    namespace fmt = jobs::image_formats;
    const auto result =
        fmt::decode_image_bytes_with_path_hint(bytes, path_hint, std::nullopt, std::filesystem::path(path_hint));
    if (!result) return result.error().empty() ? "a failure without a message" : "";
    if (result->width == 0 || result->height == 0) return "an image with a zero side";
    const std::size_t frame_bytes = std::size_t{result->width} * result->height * 4;
    if (result->rgba.size() != frame_bytes) return "pixels of the wrong size";
    if (result->animation) {
        if (result->animation->frames.size() < 2) return "an animation of fewer than two frames";
        for (const auto& frame : result->animation->frames) {
            if (frame.rgba.size() != frame_bytes) return "a frame of the wrong size";
            if (!(frame.delay_seconds >= 0.01f)) return "a frame delay below 0.01 s";
        }
    }
    return "";
}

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
    full.items = {{3, 10.5f, -20.0f, 0.5f, 0.0f, 2, 640, 480}, {4, -1e30f, 3e-38f, 1.0f, 90.0f, -1, 1, 1}};
    full.annotations = {{"arrow", 0.0f, 0.0f, 5.0f, 5.0f, "", "m", "m", "default", false},
                        {"textbox", 1.0f, 2.0f, 3.0f, 4.0f, "caf\xC3\xA9 \"quoted\"\n", "l", "s", "red", true}};
    full.stack_order = {{"placement", 1}, {"annotation", 0}, {"placement", 0}, {"annotation", 1}};
    full.source_center_x = 7.0f;
    full.source_center_y = -7.0f;
    abc::ClipboardBoardSelection one_item = full;
    one_item.annotations.clear();
    one_item.items.resize(1);
    one_item.stack_order.clear();
    std::vector<FuzzBytes> seeds;
    for (const auto* payload : {&full, &one_item}) {
        const auto text = abc::write_clipboard_payload(*payload);
        if (text) seeds.emplace_back(text->begin(), text->end());
    }
    return seeds;
}

std::uint64_t seed_of(const std::string& name, std::uint64_t base) {
    std::uint64_t seed = base;
    for (const char c : name) seed = seed * 1099511628211ull + static_cast<unsigned char>(c);
    return seed;
}

}  // namespace support
