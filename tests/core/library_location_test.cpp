// Finding the library root: the bundle rule on synthetic executable paths, the environment variables, and the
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

// Wraps a path in a successful Result, so a plain row can sit in the same table as the util::fail
// row that stands for a failed lookup of the executable.
util::Result<std::filesystem::path> exe(const char* path) { return std::filesystem::path(path); }

// One expected result of a row. The flag decides how the text is checked: against the error when
// it is true, against the root's native string when it is false.
struct Outcome {
    bool fails;
    std::string text;  // the root, or the message
};
Outcome root(const char* text) { return {false, text}; }
Outcome message(const char* text) { return {true, text}; }

// Only the home folder is known, as on a desktop session that sets no XDG_DATA_HOME.
library_location::LibraryEnvironment home_only(std::optional<std::string> root_variable = std::nullopt) {
    // With no data home, a root outside a bundle can only come from the variable or from /home/u,
    // so the rows that expect the user's folder get /home/u/.local/share plus the library's own
    // subfolders.
    return {.root_variable = std::move(root_variable), .data_home = std::nullopt, .home = "/home/u"};
}

TEST(LibraryRootFor, AppliesTheBundleRuleAndTheVariable) {
    struct Case {
        util::Result<std::filesystem::path> executable;
        std::optional<std::string> variable;
        Outcome outcome;
    };
    constexpr const char* user_root = "/home/u/.local/share/moodquilt/library";
    // Worked example: dropping board, MacOS, Contents and Board.app from the first path leaves
    // /Applications, to which library is added. The relative bundle leaves an empty folder, so its
    // root is library without a leading slash. The last rows need care with std::filesystem: the
    // parent of "/" is "/" itself and the parent of "" is "", the same as for the bare name board,
    // so an empty parent alone cannot tell an error from a valid name.
    const std::vector<Case> cases = {
        // The application bundle's parent folder holds the library.
        {exe("/Applications/Board.app/Contents/MacOS/board"), std::nullopt, root("/Applications/library")},
        {exe("/Board.app/Contents/MacOS/board"), std::nullopt, root("/library")},
        {exe("Board.app/Contents/MacOS/board"), std::nullopt, root("library")},
        // Not a bundle, tested exactly and case-sensitively: the user's data folder.
        {exe("/opt/tools/board"), std::nullopt, root(user_root)},
        {exe("/x/Board.app/Contents/macos/board"), std::nullopt, root(user_root)},
        {exe("/x/Board.APP/Contents/MacOS/board"), std::nullopt, root(user_root)},
        {exe("/x/.app/Contents/MacOS/board"), std::nullopt, root(user_root)},
        {exe("/x/Board.app/contents/MacOS/board"), std::nullopt, root(user_root)},
        {exe("/Contents/MacOS/board"), std::nullopt, root(user_root)},
        {exe("/board"), std::nullopt, root(user_root)},
        // A bare name's folder is the empty path, which is not an error.
        {exe("board"), std::nullopt, root(user_root)},
        // The variable wins, unchanged, even when empty, and over the bundle rule.
        {exe("/opt/tools/board"), "/tmp/lib", root("/tmp/lib")},
        {exe("/opt/tools/board"), "relative/lib", root("relative/lib")},
        {exe("/opt/tools/board"), "", root("")},
        {exe("/Applications/Board.app/Contents/MacOS/board"), "/tmp/lib", root("/tmp/lib")},
        // The executable's path is still needed when the variable is set.
        {util::fail("No such file or directory"), "/tmp/lib",
         message("Failed to resolve current executable path: No such file or directory")},
        {exe("/"), "/tmp/lib", message("Executable path has no parent: /")},
        {exe(""), std::nullopt, message("Executable path has no parent: ")},
    };
    for (const auto& c : cases) {
        // A Result holds either a path or an error, so the label is taken from whichever side the
        // row filled.
        const std::string label = c.executable ? c.executable->native() : c.executable.error();
        const auto resolved = library_root_for(c.executable, home_only(c.variable));
        if (c.outcome.fails) {
            EXPECT_EQ(error_of(resolved), c.outcome.text) << label;
        } else {
            // ASSERT rather than EXPECT because the next line dereferences the result. The
            // streamed error is evaluated only when the check fails, so it is not read from a
            // success.
            ASSERT_TRUE(resolved) << label << ": " << resolved.error();
            // Compares the text, not the paths: path equality works element by element and would
            // accept a doubled separator, while the variable has to come back unchanged.
            EXPECT_EQ(resolved->native(), c.outcome.text) << label;
        }
    }
}

// The executable is fixed to one outside a bundle, so a row's result depends on its environment
// alone. An absolute data home is enough without HOME, and an empty HOME counts as none.
TEST(LibraryRootFor, OutsideABundleUsesTheUserDataFolder) {
    using Env = library_location::LibraryEnvironment;
    struct Case {
        const char* label;
        // Rows fill this by position: root variable, data home, home. Reordering the fields of
        // LibraryEnvironment would change what the rows mean while they still compile.
        Env environment;
        Outcome outcome;
    };
    // XDG base directory rules: an unset, empty or relative XDG_DATA_HOME means ~/.local/share.
    const std::vector<Case> cases = {
        {"data home set", Env{std::nullopt, "/data", "/home/u"}, root("/data/moodquilt/library")},
        {"data home unset", Env{std::nullopt, std::nullopt, "/home/u"},
         root("/home/u/.local/share/moodquilt/library")},
        {"data home empty", Env{std::nullopt, "", "/home/u"}, root("/home/u/.local/share/moodquilt/library")},
        {"data home relative", Env{std::nullopt, "data", "/home/u"}, root("/home/u/.local/share/moodquilt/library")},
        {"data home without home", Env{std::nullopt, "/data", std::nullopt}, root("/data/moodquilt/library")},
        {"variable set", Env{"/tmp/lib", "/data", "/home/u"}, root("/tmp/lib")},
        {"variable empty", Env{"", "/data", "/home/u"}, root("")},
        {"nothing known", Env{std::nullopt, std::nullopt, std::nullopt},
         message("cannot find the library folder: neither XDG_DATA_HOME nor HOME is set")},
        {"home empty", Env{std::nullopt, std::nullopt, ""},
         message("cannot find the library folder: neither XDG_DATA_HOME nor HOME is set")},
    };
    for (const auto& c : cases) {
        const auto resolved = library_root_for(exe("/opt/tools/board"), c.environment);
        if (c.outcome.fails) {
            EXPECT_EQ(error_of(resolved), c.outcome.text) << c.label;
        } else {
            ASSERT_TRUE(resolved) << c.label << ": " << resolved.error();
            EXPECT_EQ(resolved->native(), c.outcome.text) << c.label;
        }
    }
}

TEST(ResolveLibraryRoot, ReadsTheRunningExecutableAndTheEnvironment) {
    const char* saved = std::getenv("MOODQUILT_LIBRARY_ROOT");
    // Copied before the first setenv or unsetenv, which may invalidate the pointer from getenv.
    // The optional keeps an unset variable apart from one set to the empty string.
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;

    const char* saved_data_home = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> previous_data_home =
        saved_data_home ? std::optional<std::string>(saved_data_home) : std::nullopt;

    // Has to be unset first, since this variable wins over the data home and would hide the value
    // set on the next line.
    unsetenv("MOODQUILT_LIBRARY_ROOT");
    setenv("XDG_DATA_HOME", "/xdg-data", 1);
    const auto in_data_home = library_location::resolve_library_root();
    ASSERT_TRUE(in_data_home) << in_data_home.error();
    EXPECT_EQ(in_data_home->native(), "/xdg-data/moodquilt/library");

    // The data home is still set here, so an empty root proves that a variable set to nothing is
    // read as set rather than skipped.
    setenv("MOODQUILT_LIBRARY_ROOT", "", 1);
    const auto empty = library_location::resolve_library_root();
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_TRUE(empty->empty());

    // Puts back the exact earlier state for later tests in this process: a variable that was empty
    // becomes empty again, and one that was unset is removed.
    if (previous) {
        setenv("MOODQUILT_LIBRARY_ROOT", previous->c_str(), 1);
    } else {
        unsetenv("MOODQUILT_LIBRARY_ROOT");
    }
    if (previous_data_home) {
        setenv("XDG_DATA_HOME", previous_data_home->c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
}

}  // namespace
