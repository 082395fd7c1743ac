// The process entry point: runs the program and turns its error into "Error: …" and exit status 1.
#include <cstdio>
#include <string>
#include <vector>

#include "app/lib.hpp"
#include "util/allocator_tuning.hpp"

int main(int argc, char** argv) {
    util::allocator_tuning::keep_freed_image_buffers();
    // Arguments stay bytes: one that is not UTF-8 is compared and kept like any other.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (auto outcome = lib::run(arguments); !outcome) {
        std::fprintf(stderr, "Error: %s\n", outcome.error().c_str());
        return 1;
    }
    return 0;
}
