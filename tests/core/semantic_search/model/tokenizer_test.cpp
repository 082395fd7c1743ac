// The tokenizer.json reader on the fixture's Gemma-layout file and on small definitions written by the tests.
#include "semantic_search/model/tokenizer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/dual_encoder_fixture.hpp"
#include "support/temp_dir.hpp"

namespace semantic_search::model {
namespace {

using Ids = std::vector<std::uint32_t>;

class FixtureTokenizerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new support::TempDir();
        ASSERT_TRUE(support::make_dual_encoder_fixture(folder_->path())) << "the fixture generator failed";
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }

    Tokenizer configured() const {
        auto tokenizer = Tokenizer::load(folder_->path() / "tokenizer.json");
        EXPECT_TRUE(tokenizer) << tokenizer.error();
        EXPECT_TRUE(tokenizer->set_truncation(64));
        tokenizer->set_padding(64, 0);
        return std::move(*tokenizer);
    }

    // The fixture's id of one vocabulary entry, read through an encoding of the word alone.
    std::uint32_t id_of(std::string_view word) const {
        auto raw = Tokenizer::load(folder_->path() / "tokenizer.json");
        auto ids = raw->encode(word);
        EXPECT_EQ(ids->size(), 2u) << word;  // the word and <eos>
        return ids->front();
    }

    static support::TempDir* folder_;
};

support::TempDir* FixtureTokenizerTest::folder_ = nullptr;

TEST_F(FixtureTokenizerTest, SpacesBecomeWordMarkersAndTheTemplateAddsEos) {
    const auto tokenizer = configured();
    const auto ids = tokenizer.encode("a red car");
    ASSERT_TRUE(ids) << ids.error();
    ASSERT_EQ(ids->size(), 64u);
    const Ids head(ids->begin(), ids->begin() + 4);
    // "a▁red▁car": no prefix space, so "a" stays a letter and the other words carry their marker.
    EXPECT_EQ(head, (Ids{id_of("a"), id_of("\u2581red"), id_of("\u2581car"), 1}));
    EXPECT_TRUE(std::all_of(ids->begin() + 4, ids->end(), [](std::uint32_t id) { return id == 0; }));
}

TEST_F(FixtureTokenizerTest, EmptyTextIsEosAndPadding) {
    const auto ids = configured().encode("");
    ASSERT_TRUE(ids);
    Ids expected(64, 0);
    expected[0] = 1;
    EXPECT_EQ(*ids, expected);
}

TEST_F(FixtureTokenizerTest, LongTextKeepsItsFirstSixtyThreeTokensAndEos) {
    std::string text = "red";
    for (int i = 1; i < 100; ++i) text += " blue";
    const auto ids = configured().encode(text);
    ASSERT_TRUE(ids);
    ASSERT_EQ(ids->size(), 64u);
    EXPECT_EQ((*ids)[0], id_of("red"));
    EXPECT_EQ((*ids)[62], id_of("\u2581blue"));
    EXPECT_EQ((*ids)[63], 1u);
}

TEST_F(FixtureTokenizerTest, UnknownCharactersFallBackToBytesAndAddedTokensMatchInRawText) {
    const auto tokenizer = configured();
    // U+00E9 is C3 A9 in UTF-8; byte tokens <0x00>..<0xFF> follow the four specials.
    auto ids = tokenizer.encode("\u00e9<bos>red");
    ASSERT_TRUE(ids);
    EXPECT_EQ(Ids(ids->begin(), ids->begin() + 5), (Ids{4 + 0xC3, 4 + 0xA9, 2, id_of("red"), 1}));
}

// Definitions of kinds the reader does not carry must fail and name the kind.
TEST(TokenizerTest, UnsupportedKindsFailNamingTheKind) {
    const std::string model = R"("model": {"type": "BPE", "vocab": {"a": 0}, "merges": []})";
    const struct {
        std::string json;
        std::string named;
    } cases[] = {
        {R"({"normalizer": {"type": "NFKC"}, )" + model + "}", "NFKC"},
        {R"({"pre_tokenizer": {"type": "Metaspace"}, )" + model + "}", "Metaspace"},
        {R"({"normalizer": {"type": "Replace", "pattern": {"Regex": " +"}, "content": " "}, )" + model + "}",
         "Regex"},
        {R"({"post_processor": {"type": "RobertaProcessing"}, )" + model + "}", "RobertaProcessing"},
        {R"({"model": {"type": "WordPiece", "vocab": {}}})", "WordPiece"},
        {R"({"model": )", "invalid JSON"},
    };
    for (const auto& c : cases) {
        const auto loaded = Tokenizer::from_json_text(c.json);
        ASSERT_FALSE(loaded) << c.json;
        EXPECT_NE(loaded.error().find(c.named), std::string::npos) << loaded.error();
    }
}

// Both merge notations, and the Split behaviours on a definition whose merges would cross a split.
TEST(TokenizerTest, MergeNotationsAndSplitBehaviours) {
    const auto definition = [](std::string_view behavior) {
        return std::string(R"({"pre_tokenizer": {"type": "Split", "pattern": {"String": "-"}, "behavior": ")") +
               std::string(behavior) +
               R"("}, "model": {"type": "BPE", "vocab": {"a": 0, "b": 1, "-": 2, "a-": 3, "-b": 4, "ab": 5,
               "--": 6}, "merges": ["a -", ["-", "b"], "a b", "- -"]}})";
    };
    const struct {
        std::string_view behavior;
        std::string_view text;
        Ids ids;
    } cases[] = {
        {"Removed", "a-b", {0, 1}},  // "a b" would merge, but never across pieces
        {"Isolated", "a-b", {0, 2, 1}},
        {"MergedWithPrevious", "a-b", {3, 1}},
        {"MergedWithNext", "a-b", {0, 4}},
        {"Contiguous", "a--b", {0, 6, 1}},
    };
    for (const auto& c : cases) {
        auto tokenizer = Tokenizer::from_json_text(definition(c.behavior));
        ASSERT_TRUE(tokenizer) << tokenizer.error();
        const auto ids = tokenizer->encode(c.text);
        ASSERT_TRUE(ids) << ids.error();
        EXPECT_EQ(*ids, c.ids) << c.behavior;
    }
}

// A file over the cap is refused by its size, unread: a sparse file costs neither disk nor a parse.
TEST(TokenizerTest, AFileOverTheCapIsRefusedUnread) {
    support::TempDir folder;
    const auto path = folder / "tokenizer.json";
    { std::ofstream create(path); }
    std::filesystem::resize_file(path, Tokenizer::kMaxFileBytes + 1);
    const auto loaded = Tokenizer::load(path);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), "file is larger than 67108864 bytes");

    std::filesystem::resize_file(path, Tokenizer::kMaxFileBytes);
    const auto at_cap = Tokenizer::load(path);
    ASSERT_FALSE(at_cap);
    EXPECT_EQ(at_cap.error(), "invalid JSON") << "a file at the cap is read";
}

}  // namespace
}  // namespace semantic_search::model
