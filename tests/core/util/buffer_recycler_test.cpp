// The buffer recycler: a large buffer released on a thread serves that thread's next buffer of the same size
// class, so a run of decodes writes into pages already mapped; a block given back on another thread stays there
// until that thread ends.
#include "util/buffer_recycler.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "util/byte_buffer.hpp"

namespace {

using util::ByteBuffer;
using util::buffer_recycler::kMinimumBytes;

TEST(BufferRecycler, ALargeBufferIsReusedByTheNextOfItsSizeClassOnItsThread) {
    const std::size_t size = kMinimumBytes * 2;
    const std::uint8_t* first = nullptr;
    {
        ByteBuffer buffer = ByteBuffer::recycled(size);
        buffer[size - 1] = 7;
        first = buffer.data();
    }
    {
        // A little smaller is the same class: the same block, with the size asked for.
        ByteBuffer again = ByteBuffer::recycled(size - 4096);
        EXPECT_EQ(again.data(), first);
        EXPECT_EQ(again.size(), size - 4096);
        // Released on another thread it is kept there, and freed when that thread ends (the leak checker of the
        // sanitizer build sees nothing left behind).
        std::thread([moved = std::move(again)]() mutable { moved = ByteBuffer(); }).join();
    }
    ByteBuffer fresh = ByteBuffer::recycled(size);
    EXPECT_EQ(fresh.size(), size);
    fresh[0] = 1;
}

}  // namespace
