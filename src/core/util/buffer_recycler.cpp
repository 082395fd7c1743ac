// The per-thread block of the buffer recycler.
#include "util/buffer_recycler.hpp"

#include <cstdlib>
#include <new>

namespace util::buffer_recycler {

namespace {

// Freed when its thread ends.
struct KeptBlock {
    Block block;
    ~KeptBlock() { std::free(block.bytes); }
};

thread_local KeptBlock kept;

}  // namespace

Block take(std::size_t size) {
    Block& block = kept.block;
    // Testing capacity first keeps the subtraction from wrapping. The slack limit is a quarter of
    // the kept block: one of 48 MB serves requests from 36 MB to 48 MB.
    if (block.bytes && block.capacity >= size && block.capacity - size <= block.capacity / 4) {
        Block taken = block;
        // Emptying the slot passes ownership to the caller; otherwise the thread's end would free
        // bytes still in use.
        block = {};
        return taken;
    }
    auto* bytes = static_cast<std::uint8_t*>(std::malloc(size));
    if (!bytes) throw std::bad_alloc();
    return {bytes, size};
}

void give_back(std::uint8_t* bytes, std::size_t capacity) noexcept {
    Block& block = kept.block;
    if (block.bytes && block.capacity >= capacity) {
        std::free(bytes);
        return;
    }
    std::free(block.bytes);
    block = {bytes, capacity};
}

}  // namespace util::buffer_recycler
