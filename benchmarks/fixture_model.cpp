// Runs the fixture generator without a shell.
#include "fixture_model.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern char** environ;

namespace bench {

void write_fixture_model(const std::filesystem::path& folder) {
    std::string script = (std::filesystem::path(MOODQUILT_SOURCE_DIR) / "tools/make_dual_encoder_fixture.py").string();
    std::string out = folder.string();
    char python[] = "/usr/bin/python3";
    // posix_spawn wants non-const char pointers, hence the local array and the strings' own
    // buffers; the null ends the list.
    char* argv[] = {python, script.data(), out.data(), nullptr};
    pid_t pid = -1;
    int status = 0;
    // The raw wait status is zero only after a normal exit with code 0, so exit code 1 (256 on
    // Linux) and death by a signal both stop the program.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) < 0 ||
        status != 0) {
        std::fprintf(stderr, "the fixture generator failed\n");
        std::exit(1);
    }
}

}  // namespace bench
