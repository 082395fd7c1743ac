// Fixture file writes that fail the test loudly, and whole-file reads.
#include "support/files.hpp"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace support {

// Writes and reads whole files in binary mode, so bytes pass unchanged; a failed write throws.
void write_file(const std::filesystem::path& path, std::string_view text, bool executable) {
    {
        // The inner block closes the stream before the chmod, since Linux refuses to execute a
        // file that is still open for writing.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out) throw std::runtime_error("cannot write " + path.string());
    }
    if (executable) ::chmod(path.c_str(), 0755);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace support
