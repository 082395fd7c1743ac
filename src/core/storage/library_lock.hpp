// The advisory lock that keeps one library to one running program. Two programs on one library would each keep
// their own board in memory and overwrite each other's session and edits; the second one must not start.
// Not a guard between the threads of one program: they share the library through their own handles as before.
#pragma once

#include <filesystem>

#include "util/result.hpp"

namespace storage::library_lock {

// The lock file's name inside the library folder.
inline constexpr const char* kLockFileName = "library.lock";

// What a second program meets on a library that another one holds.
inline constexpr const char* kHeldElsewhere = "the library is open in another MoodQuilt window";

// Holds an exclusive flock on "library.lock" in the library folder for its lifetime. The kernel drops the lock
// with the descriptor, so a program that crashed never leaves the library locked. Owned by the application state
// on the main thread; moved, never copied.
class LibraryLock {
public:
    // Creates the folder (and its parents) and the lock file when missing, then takes the lock without waiting.
    // Fails with kHeldElsewhere when another open lock holds it, or with "failed to lock library: {}".
    static util::Result<LibraryLock> acquire(const std::filesystem::path& root);

    LibraryLock(LibraryLock&& other) noexcept;
    LibraryLock& operator=(LibraryLock&& other) noexcept;
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;
    ~LibraryLock();

private:
    explicit LibraryLock(int descriptor) : descriptor_(descriptor) {}
    int descriptor_ = -1;
};

}  // namespace storage::library_lock
