// The mutation fuzzer's fixed short run in CI: a few hundred mutated inputs per decoded format, for SVG drawings
// and for the clipboard payload reader, each answered by a message or by well-formed values (the sanitizer build
// turns any memory or undefined-behaviour fault into a failure). scripts/fuzz runs the same fuzzer for as long as asked.
#include <gtest/gtest.h>

#include <cctype>

#include "support/decode_seeds.hpp"
#include "support/mutation_fuzzer.hpp"

namespace {

constexpr int kCasesPerFormat = 150;
constexpr std::uint64_t kBaseSeed = 32;

std::vector<std::string> seed_names() {
    std::vector<std::string> names;
    for (const auto& [name, make] : support::fixture_makers()) names.push_back(name);
    return names;
}

class DecodeFuzz : public ::testing::TestWithParam<std::string> {};

TEST_P(DecodeFuzz, MutatedInputsGetAMessageOrWellFormedPixels) {
    fixtures::TempFolder folder;
    std::vector<support::FuzzBytes> corpus;
    support::FuzzBytes seed;
    for (const auto& [name, make] : support::fixture_makers()) {
        corpus.push_back(make(folder));
        if (name == GetParam()) seed = corpus.back();
    }
    ASSERT_FALSE(seed.empty());
    support::Mutator mutator(support::seed_of(GetParam(), kBaseSeed));
    for (int i = 0; i < kCasesPerFormat; ++i) {
        const support::FuzzBytes input = mutator.mutate(seed, corpus);
        const std::string fault = support::decode_fault(input, GetParam());
        ASSERT_EQ(fault, "") << "case " << i << " of seed " << kBaseSeed;
    }
}

INSTANTIATE_TEST_SUITE_P(EachFormat, DecodeFuzz, ::testing::ValuesIn(seed_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

TEST(SvgFuzz, MutatedDrawingsAreRefusedOrSizedAndDrawn) {
    const std::vector<support::FuzzBytes> corpus = support::svg_seeds();
    ASSERT_FALSE(corpus.empty());
    support::Mutator mutator(support::seed_of("svg", kBaseSeed));
    for (int i = 0; i < 300; ++i) {
        const support::FuzzBytes input =
            mutator.mutate_svg(corpus[static_cast<std::size_t>(i) % corpus.size()], corpus);
        ASSERT_EQ(support::svg_fault(input), "") << "case " << i << " of seed " << kBaseSeed;
    }
}

TEST(PayloadFuzz, MutatedPayloadsAreRefusedOrReadBackUnchanged) {
    const std::vector<support::FuzzBytes> corpus = support::payload_seeds();
    ASSERT_FALSE(corpus.empty());
    support::Mutator mutator(support::seed_of("payload", kBaseSeed));
    for (int i = 0; i < 2000; ++i) {
        const support::FuzzBytes input = mutator.mutate(corpus[static_cast<std::size_t>(i) % corpus.size()], corpus);
        ASSERT_EQ(support::payload_fault(input), "") << "case " << i;
    }
}

}  // namespace
