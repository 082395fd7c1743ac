// Our tokenizer.json reader against the JavaScript build of the same Gemma 3 tokenizer, on its 33 MB file. The
// files come from scripts/setup's test data; without them (or without node on PATH) the test is skipped, except
// under CI (MOODQUILT_CI set), where a missing part is a failure: a skip there would pass unseen.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "semantic_search/model/tokenizer.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace semantic_search::model {
namespace {

const std::filesystem::path kOracleFolder = std::filesystem::path(MOODQUILT_SOURCE_DIR) / ".deps/tokenizer-gemma3";

// The first executable `name` in PATH's folders.
std::optional<std::filesystem::path> find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const auto candidate = std::filesystem::path(folder.empty() ? "." : folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// Runs node on the oracle script; false when it did not finish cleanly.
bool run_oracle(const std::filesystem::path& node, const std::filesystem::path& texts,
                const std::filesystem::path& output) {
    const std::string script = std::string(MOODQUILT_SOURCE_DIR) + "/tests/support/tokenizer_oracle.cjs";
    const std::string bundle = (kOracleFolder / "tokenizer.global.js").string();
    std::vector<std::string> arguments{node.string(), script, bundle, texts.string(), output.string()};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(TokenizerOracleTest, GemmaTokenizerMatchesItsJavaScriptBuild) {
    const auto node = find_on_path("node");
    if (!std::filesystem::exists(kOracleFolder / "tokenizer.json") ||
        !std::filesystem::exists(kOracleFolder / "tokenizer.global.js") || !node) {
        const char* why = node ? "the Gemma tokenizer test data is absent (scripts/setup fetches it)"
                               : "node is not on PATH (scripts/setup installs it)";
        if (std::getenv("MOODQUILT_CI")) FAIL() << why;
        GTEST_SKIP() << why;
    }
    std::string long_text;
    for (int i = 0; i < 120; ++i) long_text += "a quiet harbour at dawn with fishing boats ";
    const std::vector<std::string> texts = {
        "a red car",
        "",
        " leading space",
        "trailing space ",
        "  two  spaces\tand\ttabs\nnew line\r\nwindows line",
        "\n\n\n\nmany new lines",
        "café naïve façade Ångström",
        "emoji 🎨🚗 and flags 🇫🇷",
        "<start_of_turn>user\nhello<end_of_turn>",
        "<bos>text after a special",
        "12345 3.14159 2024-01-01",
        "日本語のテキスト",
        "UPPER lower MiXeD",
        "punctuation!? (brackets) [more] {curly}",
        long_text,
    };
    support::TempDir folder;
    support::write_file(folder / "texts.json", nlohmann::json(texts).dump());
    ASSERT_TRUE(run_oracle(*node, folder / "texts.json", folder / "ids.json")) << "node could not run the oracle";
    const auto expected = nlohmann::json::parse(support::read_file(folder / "ids.json"));

    auto tokenizer = Tokenizer::load(kOracleFolder / "tokenizer.json");
    ASSERT_TRUE(tokenizer) << tokenizer.error();
    ASSERT_EQ(expected.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto ids = tokenizer->encode(texts[i]);
        ASSERT_TRUE(ids) << ids.error();
        EXPECT_EQ(*ids, expected[i].get<std::vector<std::uint32_t>>()) << "text: " << texts[i];
    }
}

}  // namespace
}  // namespace semantic_search::model
