// stat and fstat gates for outside paths.
#include "util/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "util/format.hpp"

namespace util {

namespace {

Status not_regular(const std::filesystem::path& path) { return fail(format("{}: not a regular file", path)); }

}  // namespace

Status check_regular_file(const std::filesystem::path& path) {
    struct stat followed {};
    if (::stat(path.c_str(), &followed) == 0) return S_ISREG(followed.st_mode) ? Status{} : not_regular(path);
    // A link whose target is gone (or a loop of links) names no file to open.
    struct stat itself {};
    if (::lstat(path.c_str(), &itself) == 0 && S_ISLNK(itself.st_mode)) return not_regular(path);
    return {};
}

Result<RegularFile> RegularFile::open(const std::filesystem::path& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return fail(errno_text(errno));
    RegularFile file(descriptor);
    struct stat opened {};
    if (::fstat(descriptor, &opened) != 0) return fail(errno_text(errno));
    if (!S_ISREG(opened.st_mode)) return fail(format("{}: not a regular file", path));
    file.size_ = static_cast<std::uint64_t>(opened.st_size);
    // Reads from a regular file never wait anyway; cleared so that no reader meets EAGAIN.
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0) ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), size_(other.size_) {}

RegularFile::~RegularFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

int RegularFile::release() { return std::exchange(descriptor_, -1); }

Result<RegularFile> open_regular_file_within(const std::filesystem::path& path, std::uint64_t max_bytes) {
    if (auto regular = check_regular_file(path); !regular) return fail(regular.error());
    auto opened = RegularFile::open(path);
    if (!opened) return fail(format("cannot open {}: {}", path, opened.error()));
    if (opened->size() > max_bytes) return fail(format("file is larger than {} bytes", max_bytes));
    return opened;
}

}  // namespace util
