// mkstemps and mkdtemp under the temporary folder: exclusive creation, so a planted file or link is never reused.
#include "platform/temporary_files.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "util/environment.hpp"
#include "util/format.hpp"

namespace platform::temporary_files {

std::filesystem::path folder() {
    if (auto configured = util::environment_variable("TMPDIR"); configured && configured->starts_with('/')) {
        return *configured;
    }
    return "/tmp";
}

util::Result<std::filesystem::path> create_file(std::string_view stem, std::string_view suffix) {
    std::string name = (folder() / stem).string();
    name.append("XXXXXX").append(suffix);
    const int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0) return util::fail(util::errno_text(errno));
    ::close(fd);
    return std::filesystem::path(name);
}

util::Result<std::filesystem::path> create_folder(std::string_view stem) {
    std::string name = (folder() / stem).string();
    name.append("XXXXXX");
    if (::mkdtemp(name.data()) == nullptr) return util::fail(util::errno_text(errno));
    return std::filesystem::path(name);
}

void TemporaryEntry::remove() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);  // removes a link inside, never its target
    path_.clear();
}

}  // namespace platform::temporary_files
