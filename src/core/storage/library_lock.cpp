// flock on a file of its own: SQLite's locks on "library.db" last one transaction, and a lock on the database
// file itself would be released by SQLite's own close of any other descriptor on it (POSIX record locks).
#include "storage/library_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "util/format.hpp"

namespace storage::library_lock {

namespace {

util::Result<LibraryLock> lock_failure(const std::string& cause) {
    return util::fail(util::format("failed to lock library: {}", cause));
}

}  // namespace

util::Result<LibraryLock> LibraryLock::acquire(const std::filesystem::path& root) {
    std::error_code error;
    if (!root.empty()) std::filesystem::create_directories(root, error);
    if (error) return lock_failure(util::error_text(error));
    const auto path = root / kLockFileName;
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (descriptor < 0) return lock_failure(util::errno_text(errno));
    LibraryLock lock(descriptor);
    int locked = 0;
    do {
        locked = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        if (errno == EWOULDBLOCK) return util::fail(std::string(kHeldElsewhere));
        return lock_failure(util::errno_text(errno));
    }
    return lock;
}

LibraryLock::LibraryLock(LibraryLock&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

LibraryLock& LibraryLock::operator=(LibraryLock&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

LibraryLock::~LibraryLock() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

}  // namespace storage::library_lock
