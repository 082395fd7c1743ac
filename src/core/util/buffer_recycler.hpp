// Large pixel buffers kept per thread for the next decode of the same size class. A 12-megapixel decode writes
// 48 MB; a fresh allocation of that size is a new mapping whose every page faults on first write (glibc maps
// anything above 32 MB afresh each time), which made decoding into a fresh buffer 1.6 times slower than into a
// reused one. Each thread keeps at most one block: the last large buffer released on it. Used through
// `util::ByteBuffer::recycled`; not for small buffers, which the allocator already reuses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace util::buffer_recycler {

// Buffers below this size are ordinary allocations.
inline constexpr std::size_t kMinimumBytes = std::size_t{8} * 1024 * 1024;

struct Block {
    std::uint8_t* bytes = nullptr;  // from malloc
    std::size_t capacity = 0;
};

// A block of at least `size` bytes: the calling thread's kept block when it is no more than a quarter larger,
// else a new allocation. Throws std::bad_alloc when none can be made.
Block take(std::size_t size);

// Keeps the block for the calling thread when it has none or a smaller one (that one is freed), else frees it.
// Any thread may give back a block another thread took.
void give_back(std::uint8_t* bytes, std::size_t capacity) noexcept;

}  // namespace util::buffer_recycler
