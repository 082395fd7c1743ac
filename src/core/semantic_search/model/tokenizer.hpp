// Our own reader of a Hugging Face `tokenizer.json` for the text encoder: a BPE model (byte fallback, fused
// unknowns, merges in either notation), added tokens matched in the raw text, Replace/Prepend/Lowercase/Sequence
// normalizers, Split/Sequence pre-tokenizers with string patterns, and a template post-processor; then
// truncation and fixed right padding. Kinds outside that list fail the load with a message naming the kind.
// A loaded tokenizer is immutable: any number of threads may encode with it at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace semantic_search::model {

class Tokenizer {
public:
    // A tokenizer file is tens of megabytes; a far larger one is refused unread.
    static constexpr std::uint64_t kMaxFileBytes = 64ull * 1024 * 1024;

    // The error is the reason alone (the caller says what failed).
    static util::Result<Tokenizer> load(const std::filesystem::path& path, std::uint64_t max_bytes = kMaxFileBytes);

    // At most `max_length` ids per encoding, the template's special tokens counted; content is cut at the end.
    util::Status set_truncation(std::size_t max_length);
    // Every encoding padded on the right with `pad_id` up to `length` ids.
    void set_padding(std::size_t length, std::uint32_t pad_id);

    // The ids of `text` with the template's special tokens added, truncated and padded as configured.
    util::Result<std::vector<std::uint32_t>> encode(std::string_view text) const;

    struct Definition;

private:
    explicit Tokenizer(std::shared_ptr<const Definition> definition) : definition_(std::move(definition)) {}

    std::shared_ptr<const Definition> definition_;
    std::size_t max_length_ = 0;  // 0: no truncation
    std::size_t pad_length_ = 0;  // 0: no padding
    std::uint32_t pad_id_ = 0;
};

}  // namespace semantic_search::model
