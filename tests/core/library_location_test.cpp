// Finding the library root: the bundle rule on synthetic executable paths, the environment variable, and the
// thin wrapper on the running test executable.
#include "library_location.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace {

using library_location::library_root_for;
using support::error_of;

util::Result<std::filesystem::path> exe(const char* path) { return std::filesystem::path(path); }

struct Outcome {
    bool fails;
    std::string text;  // the root, or the message
};
Outcome root(const char* text) { return {false, text}; }
Outcome message(const char* text) { return {true, text}; }

TEST(LibraryRootFor, AppliesTheBundleRuleAndTheVariable) {
    struct Case {
        util::Result<std::filesystem::path> executable;
        std::optional<std::string> variable;
        Outcome outcome;
    };
    const std::vector<Case> cases = {
        // The application bundle's parent folder holds the library.
        {exe("/Applications/Board.app/Contents/MacOS/board"), std::nullopt, root("/Applications/library")},
        {exe("/Board.app/Contents/MacOS/board"), std::nullopt, root("/library")},
        {exe("Board.app/Contents/MacOS/board"), std::nullopt, root("library")},
        // Not a bundle: the executable's own folder, tested exactly and case-sensitively.
        {exe("/opt/tools/board"), std::nullopt, root("/opt/tools/library")},
        {exe("/x/Board.app/Contents/macos/board"), std::nullopt, root("/x/Board.app/Contents/macos/library")},
        {exe("/x/Board.APP/Contents/MacOS/board"), std::nullopt, root("/x/Board.APP/Contents/MacOS/library")},
        {exe("/x/.app/Contents/MacOS/board"), std::nullopt, root("/x/.app/Contents/MacOS/library")},
        {exe("/x/Board.app/contents/MacOS/board"), std::nullopt, root("/x/Board.app/contents/MacOS/library")},
        {exe("/Contents/MacOS/board"), std::nullopt, root("/Contents/MacOS/library")},
        {exe("/board"), std::nullopt, root("/library")},
        // A bare name's folder is the empty path, which is not an error.
        {exe("board"), std::nullopt, root("library")},
        // The variable wins, unchanged, even when empty.
        {exe("/opt/tools/board"), "/tmp/lib", root("/tmp/lib")},
        {exe("/opt/tools/board"), "relative/lib", root("relative/lib")},
        {exe("/opt/tools/board"), "", root("")},
        // The executable's path is still needed when the variable is set.
        {util::fail("No such file or directory"), "/tmp/lib",
         message("Failed to resolve current executable path: No such file or directory")},
        {exe("/"), "/tmp/lib", message("Executable path has no parent: /")},
        {exe(""), std::nullopt, message("Executable path has no parent: ")},
    };
    for (const auto& c : cases) {
        const std::string label = c.executable ? c.executable->native() : c.executable.error();
        const auto resolved = library_root_for(c.executable, c.variable);
        if (c.outcome.fails) {
            EXPECT_EQ(error_of(resolved), c.outcome.text) << label;
        } else {
            ASSERT_TRUE(resolved) << label << ": " << resolved.error();
            EXPECT_EQ(resolved->native(), c.outcome.text) << label;
        }
    }
}

TEST(ResolveLibraryRoot, ReadsTheRunningExecutableAndTheEnvironment) {
    const char* saved = std::getenv("MOODQUILT_LIBRARY_ROOT");
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;

    unsetenv("MOODQUILT_LIBRARY_ROOT");
    const auto beside = library_location::resolve_library_root();
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    ASSERT_FALSE(error);
    ASSERT_TRUE(beside) << beside.error();
    EXPECT_EQ(*beside, executable.parent_path() / "library");

    setenv("MOODQUILT_LIBRARY_ROOT", "", 1);
    const auto empty = library_location::resolve_library_root();
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_TRUE(empty->empty());

    if (previous) {
        setenv("MOODQUILT_LIBRARY_ROOT", previous->c_str(), 1);
    } else {
        unsetenv("MOODQUILT_LIBRARY_ROOT");
    }
}

}  // namespace
