// The tokenizer.json reader on the fixture's Gemma-layout file and on small definitions written by the tests.
#include "semantic_search/model/tokenizer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/dual_encoder_fixture.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace semantic_search::model {
namespace {

using Ids = std::vector<std::uint32_t>;

// A definition loaded as the program loads one: from a file.
util::Result<Tokenizer> load_text(std::string_view json) {
    const support::TempDir folder;
    support::write_file(folder / "tokenizer.json", json);
    return Tokenizer::load(folder / "tokenizer.json");
}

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
        const auto loaded = load_text(c.json);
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
        auto tokenizer = load_text(definition(c.behavior));
        ASSERT_TRUE(tokenizer) << tokenizer.error();
        const auto ids = tokenizer->encode(c.text);
        ASSERT_TRUE(ids) << ids.error();
        EXPECT_EQ(*ids, c.ids) << c.behavior;
    }
}

// Every word of up to six letters over {a, b} is a token, and every split of one is a merge: 516 merges for 126
// tokens, more than the merge table is first sized for and many times the batches merges are resolved in. With
// every split there, any word of up to six letters merges into its own token whatever the ranks.
nlohmann::ordered_json ab_definition() {
    nlohmann::ordered_json vocab = nlohmann::ordered_json::object();
    nlohmann::ordered_json merges = nlohmann::ordered_json::array();
    std::vector<std::string> words{"a", "b"};
    for (std::size_t first = 0; words.back().size() < 6;) {
        const std::size_t end = words.size();
        for (std::size_t i = first; i < end; ++i) words.insert(words.end(), {words[i] + "a", words[i] + "b"});
        first = end;
    }
    for (const auto& word : words) {
        vocab[word] = vocab.size();
        for (std::size_t split = 1; split < word.size(); ++split) {
            merges.push_back({word.substr(0, split), word.substr(split)});
        }
    }
    for (const char* token : {"c", "d", "e", "cd", "de"}) vocab[token] = vocab.size();
    vocab.erase("ab");
    vocab["ab"] = 9000;  // written last, to be preceded by a duplicate
    // The first of two equal merges ranks: "c d" before "d e", so "cde" is "cd" "e".
    merges.insert(merges.end(), {"c d", "d e", "c d"});
    return {{"model", {{"type", "BPE"}, {"vocab", vocab}, {"merges", merges}}}};
}

// The file's order rules hold however the tables are filled: vocabulary before or after the merges, a later
// duplicate vocabulary key, the first of equal merges, and an unknown token named in the first merge that has one.
TEST(TokenizerTest, LargeTablesKeepTheFileOrderRules) {
    const auto definition = ab_definition();
    const auto& vocab = definition["model"]["vocab"];
    std::string vocab_first = definition.dump();
    vocab_first.insert(vocab_first.find(R"("aa":)"), R"("ab":1,)");
    const nlohmann::ordered_json merges_first = {
        {"model", {{"type", "BPE"}, {"merges", definition["model"]["merges"]}, {"vocab", vocab}}}};
    for (const auto& json : {vocab_first, merges_first.dump()}) {
        auto tokenizer = load_text(json);
        ASSERT_TRUE(tokenizer) << tokenizer.error();
        for (const auto& item : vocab.items()) {
            const auto ids = tokenizer->encode(item.key());
            ASSERT_TRUE(ids) << ids.error();
            EXPECT_EQ(*ids, Ids{item.value().get<std::uint32_t>()}) << item.key();
        }
        EXPECT_EQ(tokenizer->encode("cde").value(), (Ids{vocab["cd"].get<std::uint32_t>(), vocab["e"].get<std::uint32_t>()}));
    }

    auto unknown = definition;
    auto& merges = unknown["model"]["merges"];
    merges.insert(merges.begin() + 100, nlohmann::ordered_json::array({"ab", "z"}));
    merges.insert(merges.begin() + 200, nlohmann::ordered_json::array({"y", "b"}));
    const auto loaded = load_text(unknown.dump());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), R"(merge "ab z" uses a token outside the vocabulary)");
}

// The root's added tokens read as a document of the whole file would read them.
TEST(TokenizerTest, AddedTokensAsTheDocumentReadsThem) {
    const std::string model = R"("model": {"type": "BPE", "vocab": {"a": 0}, "merges": []})";
    const std::string x = R"({"content": "<x>", "id": 7})";
    const std::string y = R"({"content": "<y>", "id": 8})";
    const struct {
        std::string json;
        std::string text;
        Ids ids;
        std::string error;  // a part of the expected error, if the load fails
    } cases[] = {
        {"{\"added_tokens\": [" + x + ", " + y + R"(, {"content": "", "id": 9}], )" + model + "}", "a<y>a<x>",
         {0, 8, 0, 7}, ""},
        // A later duplicate key replaces the list, whatever either holds.
        {"{\"added_tokens\": [" + x + "], " + model + ", \"added_tokens\": [" + y + "]}", "<y>", {8}, ""},
        {"{\"added_tokens\": [{\"id\": 1}], \"added_tokens\": [" + y + "], " + model + "}", "<y>", {8}, ""},
        {"{\"added_tokens\": [" + x + "], \"added_tokens\": {\"one\": " + y + "}, " + model + "}", "<y>", {8}, ""},
        {"{\"added_tokens\": [[" + x + "]], \"added_tokens\": [" + y + "], " + model + "}", "<y>", {8}, ""},
        // The first entry of another layout fails the load, in our words without the JSON library's tag; errors
        // of the model come first.
        {"{\"added_tokens\": [" + x + R"(, {"id": 8}, 5], )" + model + "}", "", {},
         "unexpected tokenizer layout: key 'content' not found"},
        {"{\"added_tokens\": [" + x + R"(, [{"content": "<y>"}]], )" + model + "}", "", {},
         "unexpected tokenizer layout: cannot use at() with array"},
        {R"({"added_tokens": [3], )" + model + "}", "", {}, "unexpected tokenizer layout: cannot use at() with number"},
        {R"({"added_tokens": [{"content": 5, "id": 8}], )" + model + "}", "", {},
         "unexpected tokenizer layout: type must be string, but is number"},
        {R"({"added_tokens": [{"id": 8}], "model": {"type": "WordPiece", "vocab": {}}})", "", {},
         "unsupported model WordPiece"},
    };
    for (const auto& c : cases) {
        const auto tokenizer = load_text(c.json);
        if (!c.error.empty()) {
            ASSERT_FALSE(tokenizer) << c.json;
            EXPECT_EQ(tokenizer.error(), c.error) << c.json;
            continue;
        }
        ASSERT_TRUE(tokenizer) << c.json << ": " << tokenizer.error();
        const auto ids = tokenizer->encode(c.text);
        ASSERT_TRUE(ids) << ids.error();
        EXPECT_EQ(*ids, c.ids) << c.json;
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
