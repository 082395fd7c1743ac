// A small mutation fuzzer of our own over the readers that take outside bytes: the image decode entry, the SVG
// bounds with librsvg behind them, and the clipboard payload reader. Deterministic: one seed gives one sequence of
// inputs, so a failing case can be replayed. The CI test runs a fixed number of cases per format; tests/fuzz/decode_fuzz runs it for as long as
// asked (scripts/fuzz).
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace support {

using FuzzBytes = std::vector<std::uint8_t>;

class Mutator {
public:
    explicit Mutator(std::uint64_t seed) : random_(seed) {}

    // One to four edits of `input`: bit flips, boundary values over 1, 2 or 4 bytes (the sizes and counts that
    // headers hold), inserted, removed or repeated runs, truncation, or a splice with another corpus entry.
    FuzzBytes mutate(std::span<const std::uint8_t> input, std::span<const FuzzBytes> corpus);

    // The same edits mixed with edits of an SVG's text that make it costly to style and draw: rules and selector
    // lists repeated, combinators and counting pseudo-classes (:nth-child() and its kin) inserted, elements
    // repeated and nested deeper.
    FuzzBytes mutate_svg(std::span<const std::uint8_t> input, std::span<const FuzzBytes> corpus);

private:
    std::size_t below(std::size_t bound);
    void edit(FuzzBytes& bytes, std::span<const FuzzBytes> corpus);
    void edit_svg(FuzzBytes& bytes);

    std::mt19937_64 random_;
};

// What is wrong with a decode's answer: empty when it is a message, or pixels whose sizes agree (frames
// included); else a description of the fault.
std::string decode_fault(std::span<const std::uint8_t> bytes, const std::string& path_hint);

// What is wrong with the way an SVG is taken: empty when the bounds refuse it with a message, or when librsvg
// then sizes it or refuses it with a message and draws it at 24 × 16 into pixels of that size.
std::string svg_fault(std::span<const std::uint8_t> bytes);

// SVG drawings with stylesheets, `use` references and nested groups. No text: fontconfig's caches, which text
// layout fills, are never freed and would read as leaks in the sanitizer build.
std::vector<FuzzBytes> svg_seeds();

// The same for the clipboard payload reader: a payload it accepts must write back and read back unchanged.
std::string payload_fault(std::span<const std::uint8_t> bytes);

// Valid clipboard payload texts of several shapes.
std::vector<FuzzBytes> payload_seeds();

// A seed for the mutator from a name, so every family has its own fixed sequence.
std::uint64_t seed_of(const std::string& name, std::uint64_t base);

}  // namespace support
