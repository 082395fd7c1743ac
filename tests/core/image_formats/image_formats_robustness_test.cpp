// Every decoder fed truncated and corrupted copies of its fixtures: each call returns well-formed pixels or a
// message and nothing else happens (the sanitizer build turns any memory or undefined-behaviour fault into a
// failure).
#include <gtest/gtest.h>

#include <cctype>
#include <random>

#include "image_formats/image_formats.hpp"
#include "support/decode_seeds.hpp"
#include "support/image_fixtures.hpp"

namespace {

namespace fmt = jobs::image_formats;
using fixtures::Bytes;

using support::fixture_makers;

// The names double as test parameters: SetUp looks the maker up again by name, so a name has to
// identify one fixture.
std::vector<std::string> fixture_names() {
    std::vector<std::string> names;
    for (const auto& [name, make] : fixture_makers()) names.push_back(name);
    return names;
}

// Accepts either outcome of a decode, because damaged bytes may still form a readable image. A
// failure must carry a message. A success must have exactly width * height * 4 bytes, and an
// animation at least two frames, each of the full canvas size. The delay check also rejects NaN,
// for which "greater or equal" is false.
void expect_well_formed(const util::Result<fmt::DecodedImage>& result, const std::string& what) {
    if (!result) {
        EXPECT_FALSE(result.error().empty()) << what;
        return;
    }
    const std::size_t frame_bytes = std::size_t{result->width} * result->height * 4;
    EXPECT_EQ(result->rgba.size(), frame_bytes) << what;
    if (result->animation) {
        EXPECT_GE(result->animation->frames.size(), 2u) << what;
        for (const auto& frame : result->animation->frames) {
            EXPECT_EQ(frame.rgba.size(), frame_bytes) << what;
            EXPECT_GE(frame.delay_seconds, 0.01f) << what;
        }
    }
}

class ImageFormatsRobustness : public ::testing::TestWithParam<std::string> {
protected:
    // An unknown name leaves the bytes empty, and the fatal assertion then keeps the test body
    // from running. The body relies on this, since it computes size - 1.
    void SetUp() override {
        for (const auto& [name, make] : fixture_makers()) {
            if (name == GetParam()) bytes_ = make(folder_);
        }
        ASSERT_FALSE(bytes_.empty());
    }

    // The name hints stay the same for whole and damaged copies, so a different outcome comes from
    // the bytes alone.
    util::Result<fmt::DecodedImage> decode(const Bytes& bytes) const {
        return fmt::decode_image_bytes_with_path_hint(bytes, GetParam(), std::nullopt,
                                                      std::filesystem::path(GetParam()));
    }

    fixtures::TempFolder folder_;
    Bytes bytes_;
};

TEST_P(ImageFormatsRobustness, WholeTruncatedAndCorruptedCopies) {
    // The undamaged file has to decode first. Otherwise a decoder that refused everything would
    // pass all the checks that follow.
    auto whole = decode(bytes_);
    ASSERT_TRUE(whole) << whole.error();
    expect_well_formed(whole, "whole");

    const std::size_t size = bytes_.size();
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{8}, std::size_t{16}, std::size_t{33},
                            std::size_t{64}, size / 4, size / 2, size * 3 / 4, size - 1}) {
        // Small fixtures skip the fixed cuts that reach their end; a 40-byte file drops 64 and
        // keeps 10, 20, 30 and 39 from the computed ones. A cut of 0 tests empty input.
        if (cut >= size) continue;
        const Bytes truncated(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(cut));
        expect_well_formed(decode(truncated), "cut at " + std::to_string(cut));
    }

    // Single bytes at fixed places (magic, early header fields, the middle, the end), then seeded single and
    // four-byte corruptions.
    std::vector<std::vector<std::size_t>> flips;
    for (std::size_t at : {std::size_t{0}, std::size_t{3}, std::size_t{6}, std::size_t{8}, std::size_t{12},
                           std::size_t{16}, std::size_t{20}, std::size_t{24}, std::size_t{32}, size / 2, size - 2}) {
        // Also covers a one-byte file, where size - 2 wraps round to a huge value and is left out
        // here.
        if (at < size) flips.push_back({at});
    }
    // Seeding from the name keeps the damage repeatable from run to run, so a failure can be
    // reproduced. The sum wraps modulo 2^32, which is well defined for unsigned values; "ab" gives
    // 97 * 31 + 98 = 3105.
    std::uint32_t seed = 0;
    for (char c : GetParam()) seed = seed * 31 + static_cast<unsigned char>(c);
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> position(0, size - 1);
    for (int i = 0; i < 24; ++i) flips.push_back({position(random)});
    for (int i = 0; i < 8; ++i)
        flips.push_back({position(random), position(random), position(random), position(random)});
    for (const auto& places : flips) {
        Bytes corrupted = bytes_;
        std::string what = "flipped at";
        for (std::size_t at : places) {
            // The mask depends on the position and keeps the low byte of the sum: 0xa5 at 0, 0x05
            // at 0x60. A position drawn twice in one group is flipped back by the second XOR.
            corrupted[at] ^= static_cast<std::uint8_t>(0xa5 + at);
            // A false positive of GCC 12's optimiser in the inlined libstdc++ copy: the sizes are exact.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
            what += " " + std::to_string(at);
#pragma GCC diagnostic pop
        }
        expect_well_formed(decode(corrupted), what);
    }
}

INSTANTIATE_TEST_SUITE_P(EachFixture, ImageFormatsRobustness, ::testing::ValuesIn(fixture_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so "a.png" becomes "a_png". Names must still
                             // differ after this replacement. The cast is needed because isalnum
                             // is undefined for negative char values.
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

}  // namespace
