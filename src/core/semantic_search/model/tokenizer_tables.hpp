// The two large tables of a BPE tokenizer: token texts to ids and merge pairs to their rank and result. Flat,
// open-addressed tables filled once while the file is read, then only read (by any number of threads at once).
// A node-based map of Gemma 3's 262,144 tokens and 514,906 merges costs a quarter of a second to fill and tens of
// megabytes of pointers; these take one allocation per table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace semantic_search::model {

// Token texts to ids. The texts sit end to end in one buffer; each slot holds where its text is, its id and a tag
// of its hash, so a look-up reads one slot and, on a likely hit, the text.
class TokenTable {
public:
    void reserve(std::size_t count);
    // A text already present takes the new id, as a later duplicate key of the file's object would.
    void insert_or_assign(std::string_view token, std::uint32_t id);
    std::optional<std::uint32_t> find(std::string_view token) const;
    std::size_t size() const { return used_; }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;  // as an offset: the texts are far shorter
    struct Slot {
        std::uint32_t offset = kEmpty;
        std::uint32_t length = 0;
        std::uint32_t id = 0;
        std::uint32_t tag = 0;
    };
    // The slot holding `token`, or the empty slot where it would go.
    std::size_t probe(std::string_view token, std::size_t hash) const;
    void rehash(std::size_t slot_count);

    std::string text_;
    std::vector<Slot> slots_;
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

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;  // as a rank: no merge has that many before it
    struct Slot {
        std::uint64_t pair = 0;
        Merge merge{kEmpty, 0};
    };
    std::size_t probe(std::uint64_t pair) const;
    void rehash(std::size_t slot_count);

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

}  // namespace semantic_search::model
