// Linear probing over power-of-two slot arrays.
#include "semantic_search/model/tokenizer_tables.hpp"

#include <algorithm>
#include <bit>
#include <functional>

namespace semantic_search::model {

namespace {

// Kept at most 70% full: probes stay short without doubling the memory for one entry too many.
std::size_t slots_for(std::size_t count) { return std::bit_ceil(std::max<std::size_t>(count * 10 / 7 + 1, 16)); }
bool needs_growth(std::size_t used, std::size_t slots) { return (used + 1) * 10 > slots * 7; }

// Spreads the pair's bits over the whole word (Fibonacci hashing); ids are small and dense.
std::size_t pair_hash(std::uint64_t pair) { return static_cast<std::size_t>((pair * 0x9E3779B97F4A7C15ull) >> 17); }

std::uint32_t tag_of(std::size_t hash) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32); }

}  // namespace

// ---- TokenTable ----

void TokenTable::reserve(std::size_t count) {
    if (slots_.size() < slots_for(count)) rehash(slots_for(count));
}

std::size_t TokenTable::probe(std::string_view token, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    const std::uint32_t tag = tag_of(hash);
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.offset == kEmpty) return at;
        if (slot.tag == tag && slot.length == token.size() &&
            std::string_view(text_).substr(slot.offset, slot.length) == token) {
            return at;
        }
    }
}

void TokenTable::rehash(std::size_t slot_count) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(slot_count, Slot{});
    for (const auto& slot : old) {
        if (slot.offset == kEmpty) continue;
        const std::string_view token = std::string_view(text_).substr(slot.offset, slot.length);
        slots_[probe(token, std::hash<std::string_view>{}(token))] = slot;
    }
}

void TokenTable::insert_or_assign(std::string_view token, std::uint32_t id) {
    if (needs_growth(used_, slots_.size())) rehash(slots_for(used_ + 1));
    const std::size_t hash = std::hash<std::string_view>{}(token);
    Slot& slot = slots_[probe(token, hash)];
    if (slot.offset != kEmpty) {
        slot.id = id;
        return;
    }
    slot = Slot{static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(token.size()), id, tag_of(hash)};
    text_.append(token);
    ++used_;
}

std::optional<std::uint32_t> TokenTable::find(std::string_view token) const {
    if (slots_.empty()) return std::nullopt;
    const Slot& slot = slots_[probe(token, std::hash<std::string_view>{}(token))];
    if (slot.offset == kEmpty) return std::nullopt;
    return slot.id;
}

// ---- MergeTable ----

void MergeTable::reserve(std::size_t count) {
    if (slots_.size() < slots_for(count)) rehash(slots_for(count));
}

std::size_t MergeTable::probe(std::uint64_t pair) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = pair_hash(pair) & mask;; slot = (slot + 1) & mask) {
        if (slots_[slot].merge.rank == kEmpty || slots_[slot].pair == pair) return slot;
    }
}

void MergeTable::rehash(std::size_t slot_count) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(slot_count, Slot{});
    for (const auto& slot : old) {
        if (slot.merge.rank != kEmpty) slots_[probe(slot.pair)] = slot;
    }
}

void MergeTable::try_emplace(std::uint64_t pair, Merge merge) {
    if (needs_growth(used_, slots_.size())) rehash(slots_for(used_ + 1));
    Slot& slot = slots_[probe(pair)];
    if (slot.merge.rank != kEmpty) return;
    slot = Slot{pair, merge};
    ++used_;
}

const Merge* MergeTable::find(std::uint64_t pair) const {
    if (slots_.empty()) return nullptr;
    const Slot& slot = slots_[probe(pair)];
    return slot.merge.rank == kEmpty ? nullptr : &slot.merge;
}

}  // namespace semantic_search::model
