// The include rules check on small source trees of its own: every include form resolved to the file it names,
// an include of a higher layer refused in the core and the GUI, and the README's layer list held to the check's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/tool_runner.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

// The check script and the README are read from the real source tree, while the files being
// checked are in a temporary one.
const std::filesystem::path kSourceDir = MOODQUILT_SOURCE_DIR;

// Creates the parent folders first, because the trees start as empty temporary folders and the
// files lie several levels down.
void write(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    support::write_file(path, text);
}

// A tree that keeps the rules: the real README, and a few files whose includes go down the layers only.
void write_tree(const std::filesystem::path& root, std::string_view readme) {
    write(root / "README.md", readme);
    write(root / "src/core/util/text.hpp", "#pragma once\n#include <string>\n");
    write(root / "src/core/search/overlay_steps.hpp", "#pragma once\n#include \"util/text.hpp\"\n");
    // Uses two include forms at once: a header beside the file, and one found from the include
    // root in angle brackets.
    write(root / "src/core/search/overlay_steps.cpp", "#include \"overlay_steps.hpp\"\n#include <util/text.hpp>\n");
    write(root / "src/gui/theme.hpp", "#pragma once\n#include <imgui.h>\n");
    write(root / "src/gui/app/status_line.hpp", "#pragma once\n#include \"theme.hpp\"\n");
    // This file is in the GUI's search folder, but overlay_steps.hpp exists only in the core's.
    // The first include therefore has to be resolved through the core's include root, and passes
    // because the GUI may include the core.
    write(root / "src/gui/search/search_overlay.cpp",
          "#include \"search/overlay_steps.hpp\"\n#include \"../theme.hpp\"\n#include <util/text.hpp>\n");
}

// Runs the check as a CMake script. The -D definition must come before -P, or the script would not
// see it. A tool that could not be run throws, so it cannot be mistaken for a check that refused
// the tree.
platform::tool_runner::Outcome check(const std::filesystem::path& root) {
    auto outcome = platform::tool_runner::run(
        {.tool = "cmake",
         .arguments = {"-DSOURCE_DIR=" + root.string(), "-P", (kSourceDir / "tests/include_rules_check.cmake").string()},
         .time_limit = std::chrono::seconds(60)});
    if (!outcome) throw std::runtime_error(outcome.error());
    return *outcome;
}

TEST(IncludeRules, ATreeWhoseIncludesGoDownPasses) {
    const support::TempDir tree;
    write_tree(tree.path(), support::read_file(kSourceDir / "README.md"));
    const auto outcome = check(tree.path());
    EXPECT_TRUE(outcome.succeeded()) << outcome.errors;
}

TEST(IncludeRules, EveryFormOfAnUpwardIncludeIsRefused) {
    const std::string readme = support::read_file(kSourceDir / "README.md");
    struct Case {
        const char* what;
        const char* file;
        const char* line;
        const char* named;  // what the failure names
    };
    // In the first five cases the failure names the header that the include resolves to. The
    // toolkit case names the including file, as imgui.h is not in the tree, and the last case
    // names the unlisted folder.
    const Case cases[] = {
        {"angle brackets through the include root", "src/core/util/a.cpp", "#include <search/overlay_steps.hpp>",
         "src/core/search/overlay_steps.hpp"},
        {"quoted through the include root", "src/core/util/a.cpp", "#include \"search/overlay_steps.hpp\"",
         "src/core/search/overlay_steps.hpp"},
        {"relative to the including file", "src/core/util/a.cpp", "#include \"../search/overlay_steps.hpp\"",
         "src/core/search/overlay_steps.hpp"},
        {"the core reaching into the GUI", "src/core/app/a.cpp", "#include \"../../gui/theme.hpp\"",
         "src/gui/theme.hpp"},
        {"a lower GUI folder including a higher one", "src/gui/search/b.cpp", "#include \"app/status_line.hpp\"",
         "src/gui/app/status_line.hpp"},
        {"a GUI toolkit header in the core", "src/core/canvas/a.cpp", "#include <imgui.h>", "src/core/canvas/a.cpp"},
        {"a folder in no layer", "src/gui/widgets/a.cpp", "#include \"theme.hpp\"", "src/gui/widgets/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh valid tree plus one file with one line, so a refusal can come
        // only from that line or the file's place.
        const support::TempDir tree;
        write_tree(tree.path(), readme);
        write(tree / c.file, std::string(c.line) + "\n");
        const auto outcome = check(tree.path());
        EXPECT_FALSE(outcome.succeeded());
        // Failing is not enough: the message must name the expected path, or the check may have
        // failed for another reason.
        EXPECT_NE(outcome.errors.find(c.named), std::string::npos) << outcome.errors;
    }
}

TEST(IncludeRules, AReadmeListingTheLayersInAnotherOrderFails) {
    std::string readme = support::read_file(kSourceDir / "README.md");
    const auto net = readme.find("\n3. `net/`");
    const auto storage = readme.find("\n4. `storage/`");
    // Both entries must be found, since npos + 1 wraps to 0 and the replacements would overwrite
    // the start of the README.
    ASSERT_NE(net, std::string::npos);
    ASSERT_NE(storage, std::string::npos);
    // The later entry is replaced first, because the other replacement changes the length from 9
    // to 13 characters and would shift this position. The + 1 steps over the newline. The numbers
    // stay 3 and 4, and only the folder names trade places.
    readme.replace(storage + 1, 13, "4. `net/`");
    readme.replace(net + 1, 9, "3. `storage/`");
    const support::TempDir tree;
    write_tree(tree.path(), readme);
    const auto outcome = check(tree.path());
    EXPECT_FALSE(outcome.succeeded());
    EXPECT_NE(outcome.errors.find("The README's Architecture section lists other layers"), std::string::npos)
        << outcome.errors;
}

}  // namespace
