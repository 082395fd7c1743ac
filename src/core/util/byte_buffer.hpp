// A fixed-size byte buffer whose sized constructor leaves the bytes uninitialised: for pixel buffers that a
// decoder overwrites in full, where a vector's zero-fill would cost a memset of the whole image (and, with a
// custom allocator, a per-byte loop in unoptimised builds). Copies are one memcpy. A buffer that a C library
// allocated with malloc can be adopted without a copy, and large pixel buffers can come from the calling
// thread's recycled block.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>

#include "util/buffer_recycler.hpp"

namespace util {

namespace detail {

// Frees with free or delete[], whichever allocated the bytes, or gives a recycled block back. One word, so that
// a buffer stays three words: kNew, kMalloced, or the capacity of a recycled block (never below
// buffer_recycler::kMinimumBytes, so never mistaken for the other two).
struct ByteRelease {
    static constexpr std::size_t kNew = 0;
    static constexpr std::size_t kMalloced = 1;
    std::size_t how = kNew;
    void operator()(std::uint8_t* bytes) const {
        if (how == kNew) {
            delete[] bytes;
        } else if (how == kMalloced) {
            std::free(bytes);
        } else {
            buffer_recycler::give_back(bytes, how);
        }
    }
};

}  // namespace detail

class ByteBuffer {
    using Release = detail::ByteRelease;
    using Storage = std::unique_ptr<std::uint8_t[], Release>;

public:
    ByteBuffer() = default;
    // `size` bytes of unspecified value.
    explicit ByteBuffer(std::size_t size)
        : bytes_(size > 0 ? std::make_unique_for_overwrite<std::uint8_t[]>(size).release() : nullptr,
                 Release{Release::kNew}),
          size_(size) {}
    ByteBuffer(std::size_t size, std::uint8_t fill) : ByteBuffer(size) {
        if (size_ > 0) std::memset(bytes_.get(), fill, size_);
    }
    explicit ByteBuffer(std::span<const std::uint8_t> bytes) : ByteBuffer(bytes.size()) {
        if (size_ > 0) std::memcpy(bytes_.get(), bytes.data(), size_);
    }
    // The listed bytes, as a vector would hold them: ByteBuffer{1, 2, 3} is three bytes, not a size.
    ByteBuffer(std::initializer_list<std::uint8_t> bytes)
        : ByteBuffer(std::span<const std::uint8_t>(bytes.begin(), bytes.size())) {}

    // `size` bytes of unspecified value; from the calling thread's recycled block when the size is large (see
    // buffer_recycler.hpp), so repeated decodes of one size class reuse memory whose pages are already mapped.
    static ByteBuffer recycled(std::size_t size) {
        if (size < buffer_recycler::kMinimumBytes) return ByteBuffer(size);
        const buffer_recycler::Block block = buffer_recycler::take(size);
        ByteBuffer buffer;
        buffer.bytes_ = Storage(block.bytes, Release{block.capacity});
        buffer.size_ = size;
        return buffer;
    }

    // Takes ownership of `size` bytes at `bytes`, which were allocated with malloc and are freed with free.
    static ByteBuffer adopt_malloced(std::uint8_t* bytes, std::size_t size) {
        ByteBuffer buffer;
        buffer.bytes_ = Storage(bytes, Release{Release::kMalloced});
        buffer.size_ = size;
        return buffer;
    }

    ByteBuffer(const ByteBuffer& other) : ByteBuffer(std::span<const std::uint8_t>(other)) {}
    ByteBuffer& operator=(const ByteBuffer& other) {
        if (this != &other) *this = ByteBuffer(other);
        return *this;
    }
    ByteBuffer(ByteBuffer&& other) noexcept : bytes_(std::move(other.bytes_)), size_(other.size_) { other.size_ = 0; }
    ByteBuffer& operator=(ByteBuffer&& other) noexcept {
        bytes_ = std::move(other.bytes_);
        size_ = other.size_;
        other.size_ = 0;
        return *this;
    }

    std::uint8_t* data() { return bytes_.get(); }
    const std::uint8_t* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { *this = ByteBuffer(); }
    std::uint8_t* begin() { return bytes_.get(); }
    std::uint8_t* end() { return bytes_.get() + size_; }
    const std::uint8_t* begin() const { return bytes_.get(); }
    const std::uint8_t* end() const { return bytes_.get() + size_; }
    std::uint8_t& operator[](std::size_t index) { return bytes_[index]; }
    std::uint8_t operator[](std::size_t index) const { return bytes_[index]; }

    friend bool operator==(const ByteBuffer& a, const ByteBuffer& b) {
        return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data(), b.data(), a.size_) == 0);
    }

private:
    Storage bytes_;
    std::size_t size_ = 0;
};

}  // namespace util
