// Library root resolution. Paths are walked by component: parent_path() of "/" is "/" again, which would make
// "has a parent" true forever.
#include "library_location.hpp"

#include <system_error>
#include <vector>

#include "util/environment.hpp"
#include "util/format.hpp"

namespace library_location {

namespace {

// The path without its last component; none for the empty path and for the root "/" alone.
// A bare name's parent is the empty path, which is a parent all the same.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> parts(path.begin(), path.end());
    if (parts.empty() || (parts.size() == 1 && path.has_root_path() && parts.front() == path.root_path())) {
        return std::nullopt;
    }
    std::filesystem::path parent;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) parent /= parts[i];
    return parent;
}

std::string last_component(const std::filesystem::path& path) {
    if (path.empty()) return {};
    return std::prev(path.end())->native();
}

// The folder that holds X.app when `folder` is X.app/Contents/MacOS; otherwise nothing. Case-sensitive.
std::optional<std::filesystem::path> bundle_parent(const std::filesystem::path& folder) {
    if (last_component(folder) != "MacOS") return std::nullopt;
    const auto contents = parent_of(folder);
    if (!contents || last_component(*contents) != "Contents") return std::nullopt;
    const auto bundle = parent_of(*contents);
    if (!bundle) return std::nullopt;
    const std::string name = last_component(*bundle);
    if (name.size() <= 4 || !name.ends_with(".app")) return std::nullopt;
    return parent_of(*bundle);
}

// The per-user data folder of the XDG base directory rules: XDG_DATA_HOME when it is an absolute path (the rules
// say a relative one is to be ignored), else ~/.local/share. A folder beside the executable would sit inside the
// build tree, wiped by a clean build, or beside an installed program, where the user cannot write.
util::Result<std::filesystem::path> user_data_folder(const LibraryEnvironment& environment) {
    if (environment.data_home && std::filesystem::path(*environment.data_home).is_absolute()) {
        return std::filesystem::path(*environment.data_home);
    }
    if (environment.home && !environment.home->empty()) {
        return std::filesystem::path(*environment.home) / ".local" / "share";
    }
    return util::fail(std::string("cannot find the library folder: neither XDG_DATA_HOME nor HOME is set"));
}

}  // namespace

util::Result<std::filesystem::path> library_root_for(const util::Result<std::filesystem::path>& executable,
                                                     const LibraryEnvironment& environment) {
    if (!executable) return util::fail(util::format("Failed to resolve current executable path: {}", executable.error()));
    const auto folder = parent_of(*executable);
    if (!folder) return util::fail(util::format("Executable path has no parent: {}", *executable));
    if (environment.root_variable) return std::filesystem::path(*environment.root_variable);
    if (const auto bundle = bundle_parent(*folder)) return *bundle / "library";
    const auto data = user_data_folder(environment);
    if (!data) return util::fail(data.error());
    return *data / "moodquilt" / "library";
}

util::Result<std::filesystem::path> resolve_library_root() {
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    const util::Result<std::filesystem::path> exe =
        error ? util::Result<std::filesystem::path>(util::fail(error.message())) : std::move(executable);
    return library_root_for(exe, LibraryEnvironment{.root_variable = util::environment_variable("MOODQUILT_LIBRARY_ROOT"),
                                                    .data_home = util::environment_variable("XDG_DATA_HOME"),
                                                    .home = util::environment_variable("HOME")});
}

}  // namespace library_location
