// Linear probing over slot arrays of any size, not only powers of two.
#include "semantic_search/model/tokenizer_tables.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <functional>
#include <new>

namespace semantic_search::model {

namespace {

// Kept at most 70% full: probes stay short. Any slot count will do (no power of two, which could nearly double
// the memory for a table just past one): the home slot is the hash scaled to the count.
std::size_t slots_for(std::size_t count) { return std::max<std::size_t>(count * 10 / 7 + 1, 16); }
bool needs_growth(std::size_t used, std::size_t slots) { return (used + 1) * 10 > slots * 7; }
// Growing one entry at a time would move every entry at each insertion.
std::size_t grown_slots(std::size_t used) { return slots_for((used + 1) * 2); }
std::size_t home_slot(std::size_t hash, std::size_t slots) {
    return static_cast<std::size_t>((static_cast<unsigned __int128>(hash) * slots) >> 64);
}
std::size_t next_slot(std::size_t at, std::size_t slots) { return at + 1 == slots ? 0 : at + 1; }

// Every bit of both ids reaches the low bits that pick the slot. Ids are small and dense, and many merges share
// a right-hand token: a multiply alone leaves the low bits to the right id, and its probe runs grow long.
std::size_t pair_hash(std::uint64_t pair) {
    pair ^= pair >> 33;
    pair *= 0xFF51AFD7ED558CCDull;
    pair ^= pair >> 33;
    pair *= 0xC4CEB9FE1A85EC53ull;
    pair ^= pair >> 33;
    return static_cast<std::size_t>(pair);
}

// The low bits: the home slot comes from the high ones.
std::uint32_t tag_of(std::size_t hash) { return static_cast<std::uint32_t>(hash); }

}  // namespace

void* detail::allocate_slots(std::size_t bytes) {
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    void* data = nullptr;
    if (bytes >= kHugePage) {
        data = std::aligned_alloc(kHugePage, (bytes + kHugePage - 1) / kHugePage * kHugePage);
        // Only advice: without huge pages the table is the same, on small pages.
        if (data != nullptr) (void)madvise(data, bytes, MADV_HUGEPAGE);
    } else {
        data = std::malloc(std::max<std::size_t>(bytes, 1));
    }
    if (data == nullptr) throw std::bad_alloc();
    return data;
}

// ---- TokenTable ----

void TokenTable::reserve(std::size_t count) {
    if (slots_.size() < slots_for(count)) rehash(slots_for(count));
}

std::size_t TokenTable::probe(std::string_view token, std::size_t hash) const {
    const std::uint32_t tag = tag_of(hash);
    for (std::size_t at = home_slot(hash, slots_.size());; at = next_slot(at, slots_.size())) {
        const Slot& slot = slots_[at];
        if (slot.offset == kEmpty) return at;
        if (slot.tag == tag && slot.length == token.size() && text_at(slot.offset, slot.length) == token) return at;
    }
}

void TokenTable::rehash(std::size_t slot_count) {
    detail::SlotArray<Slot> old = std::move(slots_);
    slots_ = detail::SlotArray<Slot>(slot_count, Slot{});
    for (const auto& slot : old) {
        if (slot.offset == kEmpty) continue;
        const std::string_view token = text_at(slot.offset, slot.length);
        slots_[probe(token, hash_of(token))] = slot;
    }
}

std::size_t TokenTable::hash_of(std::string_view token) { return std::hash<std::string_view>{}(token); }

void TokenTable::prefetch_slot(std::size_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[home_slot(hash, slots_.size())]);
}

void TokenTable::prefetch_text(std::size_t hash) const {
    if (slots_.empty()) return;
    const Slot& slot = slots_[home_slot(hash, slots_.size())];
    if (slot.offset != kEmpty && slot.tag == tag_of(hash)) __builtin_prefetch(text_.data() + slot.offset);
}

void TokenTable::stage(std::string_view token, std::uint32_t id) {
    staged_.push_back(Staged{static_cast<std::uint32_t>(text_.size()), id});
    text_.append(token.data(), token.size());
}

void TokenTable::insert_staged() {
    const std::size_t count = staged_.size();
    reserve(used_ + count);
    const auto length_of = [&](std::size_t i) {
        const std::size_t end = i + 1 < count ? staged_.data()[i + 1].offset : text_.size();
        return static_cast<std::uint32_t>(end - staged_.data()[i].offset);
    };
    constexpr std::size_t kBatch = 32;
    std::size_t hashes[kBatch];
    for (std::size_t first = 0; first < count; first += kBatch) {
        const std::size_t batch = std::min(kBatch, count - first);
        for (std::size_t i = 0; i < batch; ++i) {
            hashes[i] = hash_of(text_at(staged_.data()[first + i].offset, length_of(first + i)));
            prefetch_slot(hashes[i]);
        }
        for (std::size_t i = 0; i < batch; ++i) {
            const Staged& staged = staged_.data()[first + i];
            const std::uint32_t length = length_of(first + i);
            if (needs_growth(used_, slots_.size())) rehash(grown_slots(used_));
            Slot& slot = slots_[probe(text_at(staged.offset, length), hashes[i])];
            if (slot.offset == kEmpty) {
                slot = Slot{staged.offset, length, staged.id, tag_of(hashes[i])};
                ++used_;
            } else {
                slot.id = staged.id;
            }
        }
    }
    staged_.release();
}

std::optional<std::uint32_t> TokenTable::find(std::string_view token, std::size_t hash) const {
    if (slots_.empty()) return std::nullopt;
    const Slot& slot = slots_[probe(token, hash)];
    if (slot.offset == kEmpty) return std::nullopt;
    return slot.id;
}

// ---- MergeTable ----

void MergeTable::reserve(std::size_t count) {
    if (slots_.size() < slots_for(count)) rehash(slots_for(count));
}

std::size_t MergeTable::probe(std::uint64_t pair) const {
    for (std::size_t slot = home_slot(pair_hash(pair), slots_.size());; slot = next_slot(slot, slots_.size())) {
        if (slots_[slot].merge.rank == kEmpty || slots_[slot].pair == pair) return slot;
    }
}

void MergeTable::rehash(std::size_t slot_count) {
    detail::SlotArray<Slot> old = std::move(slots_);
    slots_ = detail::SlotArray<Slot>(slot_count, Slot{});
    for (const auto& slot : old) {
        if (slot.merge.rank != kEmpty) slots_[probe(slot.pair)] = slot;
    }
}

void MergeTable::try_emplace(std::uint64_t pair, Merge merge) {
    if (needs_growth(used_, slots_.size())) rehash(grown_slots(used_));
    Slot& slot = slots_[probe(pair)];
    if (slot.merge.rank != kEmpty) return;
    slot = Slot{pair, merge};
    ++used_;
}

void MergeTable::prefetch(std::uint64_t pair) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[home_slot(pair_hash(pair), slots_.size())]);
}

const Merge* MergeTable::find(std::uint64_t pair) const {
    if (slots_.empty()) return nullptr;
    const Slot& slot = slots_[probe(pair)];
    return slot.merge.rank == kEmpty ? nullptr : &slot.merge;
}

}  // namespace semantic_search::model
