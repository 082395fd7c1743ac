// The two large tables of a BPE tokenizer: token texts to ids and merge pairs to their rank and result. Flat,
// open-addressed tables filled once while the file is read, then only read (by any number of threads at once).
// A node-based map of Gemma 3's 262,144 tokens and 514,906 merges costs a quarter of a second to fill and tens of
// megabytes of pointers; these take one allocation per table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace semantic_search::model {

namespace detail {

struct FreeMemory {
    void operator()(void* data) const { std::free(data); }
};

// Memory for a table's slots. A table of megabytes sits on huge pages where the system allows them: it is filled
// in one go, and the first touch of each small page is a fault of its own, which makes most of a fill's time.
void* allocate_slots(std::size_t bytes);

template <class Slot>
class SlotArray {
public:
    SlotArray() = default;
    SlotArray(std::size_t count, const Slot& value)
        : data_(static_cast<Slot*>(allocate_slots(count * sizeof(Slot)))), size_(count) {
        std::uninitialized_fill_n(data_.get(), count, value);
    }
    SlotArray(SlotArray&& other) noexcept : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}
    SlotArray& operator=(SlotArray&& other) noexcept {
        data_ = std::move(other.data_);
        size_ = std::exchange(other.size_, 0);
        return *this;
    }

    Slot& operator[](std::size_t at) { return data_.get()[at]; }
    const Slot& operator[](std::size_t at) const { return data_.get()[at]; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const Slot* begin() const { return data_.get(); }
    const Slot* end() const { return data_.get() + size_; }

private:
    static_assert(std::is_trivially_destructible_v<Slot>);
    std::unique_ptr<Slot, FreeMemory> data_;
    std::size_t size_ = 0;
};

// An array that only grows at its end, by realloc: a large block grows by remapping its pages, not by copying
// them into fresh ones as a vector does, which touches every page again.
template <class T>
class GrowingArray {
public:
    void append(const T* items, std::size_t count) {
        if (count == 0) return;
        if (count > capacity_ - size_) grow(size_ + count);
        std::memcpy(data_.get() + size_, items, count * sizeof(T));
        size_ += count;
    }
    void push_back(const T& item) { append(&item, 1); }
    const T* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    void release() {
        data_.reset();
        size_ = capacity_ = 0;
    }

private:
    static_assert(std::is_trivially_copyable_v<T>);
    void grow(std::size_t needed) {
        const std::size_t capacity = std::max({needed, capacity_ * 2, 4096 / sizeof(T)});
        void* grown = std::realloc(data_.get(), capacity * sizeof(T));
        if (grown == nullptr) throw std::bad_alloc();
        (void)data_.release();
        data_.reset(static_cast<T*>(grown));
        capacity_ = capacity;
    }

    std::unique_ptr<T, FreeMemory> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace detail

// Token texts to ids. The texts sit end to end in one buffer; each slot holds where its text is, its id and a tag
// of its hash, so a look-up reads one slot and, on a likely hit, the text.
class TokenTable {
public:
    // A vocabulary whose size is known only at its end is put in in two steps: each token kept as it is read, then
    // all of them given their slots at once, in order. A text already present takes the later id, as a later
    // duplicate key of the file's object would.
    void stage(std::string_view token, std::uint32_t id);
    void insert_staged();
    std::optional<std::uint32_t> find(std::string_view token) const { return find(token, hash_of(token)); }
    std::size_t size() const { return used_; }

    // For many look-ups in a row, each a likely cache miss: hash a batch, bring each slot into the cache, then
    // each likely text, then look them up. The hints change nothing but the time.
    static std::size_t hash_of(std::string_view token);
    std::optional<std::uint32_t> find(std::string_view token, std::size_t hash) const;
    void prefetch_slot(std::size_t hash) const;
    void prefetch_text(std::size_t hash) const;  // after prefetch_slot: reads the slot

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;  // as an offset: the texts are far shorter
    struct Slot {
        std::uint32_t offset = kEmpty;
        std::uint32_t length = 0;
        std::uint32_t id = 0;
        std::uint32_t tag = 0;
    };
    // A token kept for `insert_staged`; its text runs up to the next one's.
    struct Staged {
        std::uint32_t offset;
        std::uint32_t id;
    };
    std::string_view text_at(std::uint32_t offset, std::uint32_t length) const {
        return {text_.data() + offset, length};
    }
    // The slot holding `token`, or the empty slot where it would go.
    std::size_t probe(std::string_view token, std::size_t hash) const;
    void reserve(std::size_t count);
    void rehash(std::size_t slot_count);

    detail::GrowingArray<char> text_;  // every token's text, end to end; slots point into it
    detail::GrowingArray<Staged> staged_;
    detail::SlotArray<Slot> slots_;
    std::size_t used_ = 0;
};

struct Merge {
    std::uint32_t rank = 0;
    std::uint32_t result = 0;
};

// The merge of an adjacent id pair, keyed by (left << 32 | right).
class MergeTable {
public:
    void reserve(std::size_t count);
    // The first merge of a pair wins: a later, lower-priority duplicate never applies.
    void try_emplace(std::uint64_t pair, Merge merge);
    const Merge* find(std::uint64_t pair) const;
    // A hint before a batch of insertions: brings the pair's slot into the cache.
    void prefetch(std::uint64_t pair) const;

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;  // as a rank: no merge has that many before it
    struct Slot {
        std::uint64_t pair = 0;
        Merge merge{kEmpty, 0};
    };
    std::size_t probe(std::uint64_t pair) const;
    void rehash(std::size_t slot_count);

    detail::SlotArray<Slot> slots_;
    std::size_t used_ = 0;
};

}  // namespace semantic_search::model
