// The small tmpfs of one test: mount, fill, free and unmount.
#include "support/small_filesystem.hpp"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace support {

namespace {

constexpr const char* kFiller = "filler";

}  // namespace

SmallFilesystem::SmallFilesystem(std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", folder_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why_not_ = std::string("cannot mount a small tmpfs here: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallFilesystem::~SmallFilesystem() {
    // Lazily: a test that failed half-way may still hold a file open in there.
    if (mounted_) (void)::umount2(folder_.path().c_str(), MNT_DETACH);
}

bool SmallFilesystem::fill() {
    const int fd = ::open((folder_ / kFiller).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::vector<char> block(4096, 'x');
    // Page by page to the last one, then byte by byte: nothing may be left for a small write either.
    bool full = false;
    for (std::size_t size : {block.size(), std::size_t{1}}) {
        for (;;) {
            const ssize_t wrote = ::write(fd, block.data(), size);
            if (wrote > 0) continue;
            if (wrote < 0 && errno == EINTR) continue;
            full = wrote < 0 && errno == ENOSPC;
            break;
        }
    }
    ::close(fd);
    return full;
}

void SmallFilesystem::free() { (void)::unlink((folder_ / kFiller).c_str()); }

}  // namespace support
