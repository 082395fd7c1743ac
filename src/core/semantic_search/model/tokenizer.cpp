// Reading `tokenizer.json` and encoding text with it. The file is streamed once through a SAX reader into flat
// tables (vocabulary, merge ranks keyed by the id pair, added tokens by first byte);
// encoding walks the text through the added-token split, the normalizers, the pre-tokenizers and a priority-queue
// BPE, then applies the template.
#include "semantic_search/model/tokenizer.hpp"

// Whitespace skipped sixteen bytes at a time where the baseline instruction set has SSE2 (every x86-64).
#if defined(__SSE2__)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/reader.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <queue>
#include <string>
#include <utility>
#include <variant>

#include "semantic_search/model/tokenizer_tables.hpp"
#include "util/format.hpp"
#include "util/regular_file.hpp"

namespace semantic_search::model {

namespace {

using Json = nlohmann::json;

struct Replace {
    std::string pattern;
    std::string content;
};
struct Prepend {
    std::string prefix;
};
struct Lowercase {};
using Normalizer = std::variant<Replace, Prepend, Lowercase>;

enum class SplitBehavior : std::uint8_t { Removed, Isolated, MergedWithPrevious, MergedWithNext, Contiguous };
struct Split {
    std::string pattern;
    SplitBehavior behavior = SplitBehavior::Removed;
};

struct AddedToken {
    std::string content;
    std::uint32_t id = 0;
};

// One piece of the template: the encoded text, or the ids of a special token.
struct TemplatePiece {
    bool is_sequence = false;
    std::vector<std::uint32_t> ids;
};

std::uint64_t pair_key(std::uint32_t left, std::uint32_t right) {
    return (std::uint64_t{left} << 32) | right;
}

}  // namespace

struct Tokenizer::Definition {
    TokenTable vocab;
    MergeTable merges;
    std::optional<std::uint32_t> unk_id;
    bool byte_fallback = false;
    bool fuse_unk = false;
    bool ignore_merges = false;
    std::array<std::optional<std::uint32_t>, 256> byte_ids{};
    std::vector<Normalizer> normalizers;
    std::vector<Split> splits;
    std::array<std::vector<AddedToken>, 256> added_by_first_byte;  // longest first
    std::vector<TemplatePiece> single_template{TemplatePiece{true, {}}};
};

namespace {

using Definition = Tokenizer::Definition;

util::Result<std::string> string_pattern(const Json& node, std::string_view kind) {
    const Json* pattern = node.contains("pattern") ? &node["pattern"] : nullptr;
    if (pattern == nullptr || !pattern->is_object()) return util::fail(util::format("{} without a pattern", kind));
    if (pattern->contains("String")) return (*pattern)["String"].get<std::string>();
    return util::fail(util::format("unsupported {} pattern kind {}", kind,
                                   pattern->empty() ? std::string("(none)") : pattern->begin().key()));
}

util::Status read_normalizer(const Json& node, std::vector<Normalizer>& out) {
    if (node.is_null()) return {};
    const std::string type = node.value("type", "");
    if (type == "Sequence") {
        for (const auto& child : node.at("normalizers")) {
            if (auto read = read_normalizer(child, out); !read) return read;
        }
        return {};
    }
    if (type == "Replace") {
        auto pattern = string_pattern(node, "Replace");
        if (!pattern) return util::fail(pattern.error());
        out.push_back(Replace{*pattern, node.at("content").get<std::string>()});
        return {};
    }
    if (type == "Prepend") {
        out.push_back(Prepend{node.at("prepend").get<std::string>()});
        return {};
    }
    if (type == "Lowercase") {
        out.push_back(Lowercase{});
        return {};
    }
    return util::fail(util::format("unsupported normalizer {}", type));
}

util::Result<SplitBehavior> split_behavior(std::string_view name) {
    if (name == "Removed") return SplitBehavior::Removed;
    if (name == "Isolated") return SplitBehavior::Isolated;
    if (name == "MergedWithPrevious") return SplitBehavior::MergedWithPrevious;
    if (name == "MergedWithNext") return SplitBehavior::MergedWithNext;
    if (name == "Contiguous") return SplitBehavior::Contiguous;
    return util::fail(util::format("unsupported Split behavior {}", name));
}

util::Status read_pre_tokenizer(const Json& node, std::vector<Split>& out) {
    if (node.is_null()) return {};
    const std::string type = node.value("type", "");
    if (type == "Sequence") {
        for (const auto& child : node.at("pretokenizers")) {
            if (auto read = read_pre_tokenizer(child, out); !read) return read;
        }
        return {};
    }
    if (type == "Split") {
        auto pattern = string_pattern(node, "Split");
        if (!pattern) return util::fail(pattern.error());
        if (node.value("invert", false)) return util::fail("unsupported inverted Split pre-tokenizer");
        if (pattern->empty()) return util::fail("Split pre-tokenizer with an empty pattern");
        auto behavior = split_behavior(node.value("behavior", "Removed"));
        if (!behavior) return util::fail(behavior.error());
        out.push_back(Split{*pattern, *behavior});
        return {};
    }
    return util::fail(util::format("unsupported pre-tokenizer {}", type));
}

util::Status read_post_processor(const Json& node, Definition& definition) {
    if (node.is_null()) return {};
    const std::string type = node.value("type", "");
    if (type != "TemplateProcessing") return util::fail(util::format("unsupported post-processor {}", type));
    const Json& specials = node.at("special_tokens");
    definition.single_template.clear();
    for (const auto& piece : node.at("single")) {
        if (piece.contains("Sequence")) {
            if (piece["Sequence"].value("id", "") != "A") return util::fail("template sequence other than $A");
            definition.single_template.push_back(TemplatePiece{true, {}});
        } else if (piece.contains("SpecialToken")) {
            const std::string name = piece["SpecialToken"].at("id").get<std::string>();
            if (!specials.contains(name)) return util::fail(util::format("template token {} is not defined", name));
            definition.single_template.push_back(
                TemplatePiece{false, specials[name].at("ids").get<std::vector<std::uint32_t>>()});
        } else {
            return util::fail("unsupported template piece");
        }
    }
    return {};
}

// The vocabulary and the merges as `TableReader` streams them out of the file. The vocabulary is gathered in
// order first and put into its slots once its size is known: growing a table while it fills would move every
// entry again at each doubling. The merge table is sized from the vocabulary (twice its size holds Gemma's). A
// merge is ranked as soon as it is read when the vocabulary came first, as it does in the files the hub serves;
// the texts of merges met before it are kept until it is known.
// Half a million merges each look up three texts and store a pair, and nearly every one of those is a cache miss
// in tables of tens of megabytes: merges are resolved in small batches whose look-ups are hinted to the cache
// first, so that the misses overlap instead of following one another.
struct StreamedTables {
    TokenTable vocab;
    MergeTable merges;
    std::uint32_t merge_count = 0;
    std::string early_text;  // both texts of each early merge, end to end
    std::vector<std::size_t> early_lengths;
    std::string merge_error;
    bool has_vocab = false;
    bool has_merges = false;
    bool bad_merge = false;
    // The root's "added_tokens" list, when it is one: read entry by entry (a document of its thousands of small
    // objects would cost more than the rest of the file's). A later duplicate key starts again, as in a document.
    bool added_streamed = false;
    std::vector<AddedToken> added_tokens;
    std::exception_ptr added_error;  // the first entry that could not be read, reported where the list is read

    void add_vocab(std::string_view token, std::uint32_t id) { vocab.stage(token, id); }

    void finish_vocab() {
        vocab.insert_staged();
        merges.reserve(vocab.size() * 2);
        has_vocab = true;
    }

    void add_merge(std::string_view left, std::string_view right) {
        if (!has_vocab) {
            early_lengths.push_back(left.size());
            early_lengths.push_back(right.size());
            early_text.append(left).append(right);
            return;
        }
        if (!merge_error.empty()) return;
        pending_.push_back({pending_text_.size(), left.size(), right.size()});
        pending_text_.append(left).append(right);
        if (pending_.size() == kBatch) resolve_pending();
    }

    util::Status finish_merges() {
        if (bad_merge) return util::fail("invalid merge entry");
        const std::string text = std::exchange(early_text, {});
        std::size_t at = 0;
        for (std::size_t i = 0; i + 1 < early_lengths.size(); i += 2) {
            const std::string_view left = std::string_view(text).substr(at, early_lengths[i]);
            const std::string_view right = std::string_view(text).substr(at + left.size(), early_lengths[i + 1]);
            at += left.size() + right.size();
            add_merge(left, right);
        }
        early_lengths = {};
        resolve_pending();
        if (!merge_error.empty()) return util::fail(merge_error);
        return {};
    }

private:
    static constexpr std::size_t kBatch = 32;

    // A merge read but not yet ranked: its two texts sit end to end in `pending_text_`, which also makes the
    // text of its result.
    struct PendingMerge {
        std::size_t offset;
        std::size_t left_length;
        std::size_t right_length;
    };

    // Ranks the pending merges in the order they were read; the first one naming a token outside the vocabulary
    // stops the rest.
    void resolve_pending() {
        const std::string_view text(pending_text_);
        const auto piece = [&](const PendingMerge& merge, int which) {
            const std::size_t offset = merge.offset + (which == 1 ? merge.left_length : 0);
            const std::size_t length = which == 0 ? merge.left_length
                                       : which == 1 ? merge.right_length
                                                    : merge.left_length + merge.right_length;
            return text.substr(offset, length);
        };
        std::array<std::size_t, kBatch * 3> hashes;
        const std::size_t count = merge_error.empty() ? pending_.size() : 0;
        for (std::size_t i = 0; i < count * 3; ++i) {
            hashes[i] = TokenTable::hash_of(piece(pending_[i / 3], static_cast<int>(i % 3)));
            vocab.prefetch_slot(hashes[i]);
        }
        for (std::size_t i = 0; i < count * 3; ++i) vocab.prefetch_text(hashes[i]);
        std::array<std::uint64_t, kBatch> pairs;
        std::array<std::uint32_t, kBatch> results;
        std::size_t resolved = 0;
        for (; resolved < count; ++resolved) {
            const PendingMerge& merge = pending_[resolved];
            const auto a = vocab.find(piece(merge, 0), hashes[resolved * 3]);
            const auto b = vocab.find(piece(merge, 1), hashes[resolved * 3 + 1]);
            const auto joined = vocab.find(piece(merge, 2), hashes[resolved * 3 + 2]);
            if (!a || !b || !joined) {
                merge_error = util::format("merge \"{} {}\" uses a token outside the vocabulary", piece(merge, 0),
                                           piece(merge, 1));
                break;
            }
            pairs[resolved] = pair_key(*a, *b);
            results[resolved] = *joined;
            merges.prefetch(pairs[resolved]);
        }
        for (std::size_t i = 0; i < resolved; ++i) merges.try_emplace(pairs[i], Merge{merge_count++, results[i]});
        pending_.clear();
        pending_text_.clear();
    }

    std::vector<PendingMerge> pending_;
    std::string pending_text_;
};

util::Status read_model(const Json& model, StreamedTables& tables, Definition& definition) {
    const std::string type = model.value("type", "BPE");
    if (type != "BPE") return util::fail(util::format("unsupported model {}", type));
    if (model.contains("continuing_subword_prefix") && !model["continuing_subword_prefix"].is_null() &&
        !model["continuing_subword_prefix"].get<std::string>().empty()) {
        return util::fail("unsupported BPE continuing_subword_prefix");
    }
    if (model.contains("end_of_word_suffix") && !model["end_of_word_suffix"].is_null() &&
        !model["end_of_word_suffix"].get<std::string>().empty()) {
        return util::fail("unsupported BPE end_of_word_suffix");
    }
    if (!tables.has_vocab) return util::fail("BPE model without a vocabulary object");
    if (!tables.has_merges) return util::fail("BPE model without a merges list");
    if (auto merged = tables.finish_merges(); !merged) return merged;
    definition.vocab = std::move(tables.vocab);
    definition.merges = std::move(tables.merges);
    definition.byte_fallback = model.value("byte_fallback", false);
    definition.fuse_unk = model.value("fuse_unk", false);
    definition.ignore_merges = model.value("ignore_merges", false);
    if (model.contains("unk_token") && model["unk_token"].is_string()) {
        definition.unk_id = definition.vocab.find(model["unk_token"].get<std::string>());
    }
    for (int byte = 0; byte < 256; ++byte) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        const std::string name{'<', '0', 'x', kHex[byte >> 4], kHex[byte & 15], '>'};
        definition.byte_ids[byte] = definition.vocab.find(name);
    }
    return {};
}

// Throws on an entry of another layout.
void read_added_token(const Json& token, std::vector<AddedToken>& out) {
    AddedToken added{token.at("content").get<std::string>(), token.at("id").get<std::uint32_t>()};
    if (!added.content.empty()) out.push_back(std::move(added));
}

void place_added_tokens(std::vector<AddedToken> tokens, Definition& definition) {
    for (auto& added : tokens) {
        definition.added_by_first_byte[static_cast<unsigned char>(added.content[0])].push_back(std::move(added));
    }
    for (auto& list : definition.added_by_first_byte) {
        std::stable_sort(list.begin(), list.end(),
                         [](const AddedToken& a, const AddedToken& b) { return a.content.size() > b.content.size(); });
    }
}

util::Result<std::shared_ptr<const Definition>> read_definition(const Json& root, StreamedTables& tables) {
    auto definition = std::make_shared<Definition>();
    if (!root.is_object() || !root.contains("model")) return util::fail("no model in the tokenizer file");
    if (auto read = read_model(root["model"], tables, *definition); !read) return util::fail(read.error());
    if (root.contains("normalizer")) {
        if (auto read = read_normalizer(root["normalizer"], definition->normalizers); !read) {
            return util::fail(read.error());
        }
    }
    if (root.contains("pre_tokenizer")) {
        if (auto read = read_pre_tokenizer(root["pre_tokenizer"], definition->splits); !read) {
            return util::fail(read.error());
        }
    }
    if (root.contains("post_processor")) {
        if (auto read = read_post_processor(root["post_processor"], *definition); !read) {
            return util::fail(read.error());
        }
    }
    if (tables.added_streamed) {
        if (tables.added_error) std::rethrow_exception(tables.added_error);
        place_added_tokens(std::move(tables.added_tokens), *definition);
    } else if (root.contains("added_tokens")) {
        std::vector<AddedToken> tokens;
        for (const auto& token : root["added_tokens"]) read_added_token(token, tokens);
        place_added_tokens(std::move(tokens), *definition);
    }
    return std::shared_ptr<const Definition>(std::move(definition));
}

// A SAX handler on RapidJSON's reader that streams `model.vocab` and `model.merges` into flat tables, reads the
// root's `added_tokens` one entry at a time, and hands every other event to a DOM builder, so only the small rest
// of the file becomes a document. A DOM of them (262,144 keys, 514,906 pairs and 6,415 objects in Gemma 3's
// file) would cost most of a load's time and memory. The DOM keeps the three keys, with null values. A string
// handed to a callback is valid only during that call.
class TableReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TableReader> {
public:
    TableReader(Json& root, StreamedTables& tables) : dom_(root, false), tables_(tables) {}

    bool Null() {
        return value([](Dom& dom) { return dom.null(); });
    }
    bool Bool(bool value) {
        return this->value([&](Dom& dom) { return dom.boolean(value); });
    }
    bool Int(int value) { return Int64(value); }
    bool Uint(unsigned value) { return Uint64(value); }
    bool Int64(std::int64_t value) {
        if (mode_ == Mode::Vocab) return value >= 0 && vocab_id(static_cast<std::uint64_t>(value));
        return this->value([&](Dom& dom) { return dom.number_integer(value); });
    }
    bool Uint64(std::uint64_t value) {
        if (mode_ == Mode::Vocab) return vocab_id(value);
        return this->value([&](Dom& dom) { return dom.number_unsigned(value); });
    }
    bool Double(double value) {
        return this->value([&](Dom& dom) { return dom.number_float(value, {}); });
    }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        const std::string_view value(text, length);
        switch (mode_) {
            case Mode::Dom:
            case Mode::AddedTokens:
                return this->value([&](Dom& dom) {
                    std::string copy(value);
                    return dom.string(copy);
                });
            case Mode::Merges: {
                const auto space = value.find(' ');
                if (space == std::string_view::npos) {
                    tables_.bad_merge = true;
                    return true;
                }
                tables_.add_merge(value.substr(0, space), value.substr(space + 1));
                return true;
            }
            case Mode::MergePair:
                if (pair_size_ == 0) {
                    pair_left_.assign(value);
                } else if (pair_size_ == 1) {
                    tables_.add_merge(pair_left_, value);
                }
                ++pair_size_;
                return true;
            case Mode::Vocab:
                return false;
        }
        return false;
    }
    bool StartObject() {
        if (mode_ == Mode::AddedTokens) {
            if (depth_++ == 0) start_token();
            return token_dom_->start_object(kUnknownSize);
        }
        if (mode_ != Mode::Dom) return false;
        if (in_model() && last_key_ == "vocab") {
            mode_ = Mode::Vocab;
            return true;
        }
        path_.push_back(std::exchange(last_key_, {}));
        return dom_.start_object(kUnknownSize);
    }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        if (mode_ == Mode::Vocab) {
            pending_token_.assign(text, length);
            return true;
        }
        if (mode_ == Mode::AddedTokens) {
            std::string copy(text, length);
            return token_dom_->key(copy);
        }
        if (mode_ != Mode::Dom) return false;
        last_key_.assign(text, length);
        if (in_root() && last_key_ == "added_tokens") {
            tables_.added_streamed = false;
            tables_.added_tokens.clear();
            tables_.added_error = nullptr;
        }
        std::string copy = last_key_;
        return dom_.key(copy);
    }
    bool EndObject(rapidjson::SizeType) {
        if (mode_ == Mode::Vocab) {
            mode_ = Mode::Dom;
            tables_.finish_vocab();
            return dom_.null();
        }
        if (mode_ == Mode::AddedTokens) return token_dom_->end_object() && end_nested();
        if (mode_ != Mode::Dom) return false;
        path_.pop_back();
        return dom_.end_object();
    }
    bool StartArray() {
        if (mode_ == Mode::Merges) {
            mode_ = Mode::MergePair;
            pair_size_ = 0;
            return true;
        }
        if (mode_ == Mode::AddedTokens) {
            if (depth_++ == 0) start_token();
            return token_dom_->start_array(kUnknownSize);
        }
        if (mode_ != Mode::Dom) return false;
        if (in_model() && last_key_ == "merges") {
            mode_ = Mode::Merges;
            return true;
        }
        if (in_root() && last_key_ == "added_tokens") {
            mode_ = Mode::AddedTokens;
            tables_.added_streamed = true;
            return true;
        }
        path_.push_back(std::exchange(last_key_, {}));
        return dom_.start_array(kUnknownSize);
    }
    bool EndArray(rapidjson::SizeType) {
        if (mode_ == Mode::MergePair) {
            if (pair_size_ != 2) tables_.bad_merge = true;
            mode_ = Mode::Merges;
            return true;
        }
        if (mode_ == Mode::Merges) {
            mode_ = Mode::Dom;
            tables_.has_merges = true;
            return dom_.null();
        }
        if (mode_ == Mode::AddedTokens) {
            if (depth_ > 0) return token_dom_->end_array() && end_nested();
            mode_ = Mode::Dom;
            return dom_.null();
        }
        if (mode_ != Mode::Dom) return false;
        path_.pop_back();
        return dom_.end_array();
    }

private:
    enum class Mode : std::uint8_t { Dom, Vocab, Merges, MergePair, AddedTokens };
    using Dom = nlohmann::detail::json_sax_dom_parser<Json>;
    static constexpr std::size_t kUnknownSize = static_cast<std::size_t>(-1);

    // Directly inside the root object, and inside its "model" object.
    bool in_root() const { return path_.size() == 1; }
    bool in_model() const { return path_.size() == 2 && path_[1] == "model"; }
    bool vocab_id(std::uint64_t id) {
        if (id > std::numeric_limits<std::uint32_t>::max()) return false;
        tables_.add_vocab(pending_token_, static_cast<std::uint32_t>(id));
        return true;
    }

    // A scalar goes to the document, or to the added token being read (being one itself when it stands alone
    // in the list).
    template <class Add>
    bool value(Add add) {
        if (mode_ == Mode::Dom) return add(dom_);
        if (mode_ != Mode::AddedTokens) return false;
        if (depth_ > 0) return add(*token_dom_);
        start_token();
        if (!add(*token_dom_)) return false;
        finish_token();
        return true;
    }
    void start_token() {
        token_ = Json();
        token_dom_.emplace(token_, false);
    }
    bool end_nested() {
        if (--depth_ == 0) finish_token();
        return true;
    }
    void finish_token() {
        token_dom_.reset();
        if (tables_.added_error) return;
        try {
            read_added_token(token_, tables_.added_tokens);
        } catch (const Json::exception&) {
            tables_.added_error = std::current_exception();
        }
    }

    Dom dom_;
    StreamedTables& tables_;
    Mode mode_ = Mode::Dom;
    std::vector<std::string> path_;  // the key of each open DOM container ("" inside arrays and for the root)
    std::string last_key_;
    std::string pending_token_;
    std::string pair_left_;
    std::size_t pair_size_ = 0;
    Json token_;  // the added token being read, and its builder
    std::optional<Dom> token_dom_;
    std::size_t depth_ = 0;  // containers open inside it
};

// A file read in pieces as RapidJSON's reader takes it (its stream concept), never more than `max_bytes` of it.
// Past the cap or the end the reader sees a NUL, which ends any document.
class CappedFileStream {
public:
    using Ch = char;

    CappedFileStream(std::FILE* file, std::uint64_t max_bytes) : file_(file), max_bytes_(max_bytes) { refill(); }

    // Peek and Take run for every byte of the file: inline, with only the refill out of line.
    [[gnu::always_inline]] Ch Peek() const { return *current_; }
    [[gnu::always_inline]] Ch Take() {
        const Ch c = *current_;
        advance();
        return c;
    }
    std::size_t Tell() const { return static_cast<std::size_t>(consumed_ + static_cast<std::uint64_t>(current_ - buffer_.data())); }
    // Writing is not part of reading a file.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    std::size_t PutEnd(Ch*) { return 0; }

    // Whitespace runs are long in an indented file (more than half of Gemma's): skipped within the buffer.
    void skip_whitespace() {
        for (;;) {
            while (current_ < last_ && (*current_ == ' ' || *current_ == '\n' || *current_ == '\r' || *current_ == '\t')) {
                ++current_;
            }
            if (current_ < last_ || end_ || !(*current_ == ' ' || *current_ == '\n' || *current_ == '\r' || *current_ == '\t')) {
                return;
            }
            advance();
        }
    }

    // The reader stopped at the true end of the file, not at a NUL inside it or at the cap.
    bool at_end() const { return end_ && current_ == last_ && !over_cap_ && !read_error_; }
    bool over_cap() const { return over_cap_; }
    bool read_error() const { return read_error_; }

private:
    [[gnu::always_inline]] void advance() {
        if (current_ < last_) {
            ++current_;
        } else {
            next_buffer();
        }
    }
    [[gnu::noinline]] void next_buffer() {
        if (end_) return;
        consumed_ += read_;
        refill();
    }
    void refill() {
        read_ = std::fread(buffer_.data(), 1, buffer_.size() - 1, file_);
        current_ = buffer_.data();
        if (consumed_ + read_ > max_bytes_) {
            over_cap_ = true;
            read_ = static_cast<std::size_t>(max_bytes_ - consumed_);
        }
        if (read_ == buffer_.size() - 1) {
            last_ = buffer_.data() + read_ - 1;
            return;
        }
        // The end (or the cap): a NUL after the last byte, where the reader stops.
        read_error_ = !over_cap_ && std::ferror(file_) != 0;
        buffer_[read_] = '\0';
        last_ = buffer_.data() + read_;
        end_ = true;
    }

    std::FILE* file_;
    std::uint64_t max_bytes_;
    std::array<Ch, 64 * 1024 + 1> buffer_{};
    Ch* current_ = nullptr;
    Ch* last_ = nullptr;  // the buffer's last byte, or the NUL after the end
    std::size_t read_ = 0;
    std::uint64_t consumed_ = 0;  // bytes before the buffer
    bool end_ = false;
    bool over_cap_ = false;
    bool read_error_ = false;
};

// Found by RapidJSON's reader through argument-dependent look-up, in place of its byte-by-byte loop.
void SkipWhitespace(CappedFileStream& stream) { stream.skip_whitespace(); }

// The JSON library's text without its tag: "type must be string, but is number", not
// "[json.exception.type_error.302] type must be string, but is number".
std::string layout_problem(const Json::exception& error) {
    std::string_view text = error.what();
    if (const auto tag_end = text.find("] "); text.starts_with("[json.exception.") && tag_end != text.npos) {
        text.remove_prefix(tag_end + 2);
    }
    return std::string(text);
}

// Reads a whole tokenizer definition from `stream`.
util::Result<std::shared_ptr<const Definition>> parse_definition(CappedFileStream& stream) {
    Json root;
    StreamedTables tables;
    TableReader reader(root, tables);
    rapidjson::Reader parser;
    // Iterative: nesting depth costs heap, not stack. Encoding checked: a token is UTF-8 text.
    constexpr unsigned kFlags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;
    // The reader ends at a NUL: one before the end must not hide what follows it.
    if (parser.Parse<kFlags>(stream, reader).IsError() || !stream.at_end()) {
        return util::fail("invalid JSON");
    }
    try {
        auto definition = read_definition(root, tables);
        if (!definition) return util::fail(definition.error());
        return std::move(*definition);
    } catch (const Json::exception& error) {
        return util::fail(util::format("unexpected tokenizer layout: {}", layout_problem(error)));
    }
}

// ---- Encoding ----

// One piece of the raw text: a run of ordinary text, or an added token already resolved to its id.
struct Segment {
    std::string_view text;
    std::optional<std::uint32_t> added_id;
};

std::vector<Segment> split_on_added_tokens(const Definition& definition, std::string_view text) {
    std::vector<Segment> segments;
    std::size_t start = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const AddedToken* match = nullptr;
        for (const auto& token : definition.added_by_first_byte[static_cast<unsigned char>(text[at])]) {
            if (text.substr(at).starts_with(token.content)) {
                match = &token;
                break;
            }
        }
        if (match == nullptr) {
            ++at;
            continue;
        }
        if (at > start) segments.push_back(Segment{text.substr(start, at - start), std::nullopt});
        segments.push_back(Segment{{}, match->id});
        at += match->content.size();
        start = at;
    }
    if (start < text.size()) segments.push_back(Segment{text.substr(start), std::nullopt});
    return segments;
}

std::string replace_all(std::string_view text, std::string_view pattern, std::string_view content) {
    if (pattern.empty()) return std::string(text);
    std::string out;
    std::size_t at = 0;
    while (true) {
        const auto found = text.find(pattern, at);
        if (found == std::string_view::npos) break;
        out.append(text.substr(at, found - at)).append(content);
        at = found + pattern.size();
    }
    out.append(text.substr(at));
    return out;
}

std::string normalized(const Definition& definition, std::string_view text) {
    std::string out(text);
    for (const auto& normalizer : definition.normalizers) {
        if (const auto* replace = std::get_if<Replace>(&normalizer)) {
            out = replace_all(out, replace->pattern, replace->content);
        } else if (const auto* prepend = std::get_if<Prepend>(&normalizer)) {
            if (!out.empty()) out.insert(0, prepend->prefix);
        } else {
            // ASCII only: the Gemma family never lowercases, and a Unicode table is not worth carrying for it.
            std::transform(out.begin(), out.end(), out.begin(),
                           [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
        }
    }
    return out;
}

// The pieces of `piece` around each occurrence of the pattern, each flagged as a match or not.
std::vector<std::pair<std::string, bool>> split_parts(const std::string& piece, const std::string& pattern) {
    std::vector<std::pair<std::string, bool>> parts;
    std::size_t at = 0;
    while (true) {
        const auto found = piece.find(pattern, at);
        if (found == std::string::npos) break;
        if (found > at) parts.emplace_back(piece.substr(at, found - at), false);
        parts.emplace_back(pattern, true);
        at = found + pattern.size();
    }
    if (at < piece.size()) parts.emplace_back(piece.substr(at), false);
    return parts;
}

// Joins matches to their neighbours as the behaviour says; `parts` is walked forwards (MergedWithNext walks the
// reversed list and prepends).
std::vector<std::string> join_parts(std::vector<std::pair<std::string, bool>> parts, SplitBehavior behavior) {
    std::vector<std::string> out;
    bool previous_match = false;
    const bool backwards = behavior == SplitBehavior::MergedWithNext;
    if (backwards) std::reverse(parts.begin(), parts.end());
    for (auto& [text, is_match] : parts) {
        bool glue = false;
        switch (behavior) {
            case SplitBehavior::Removed:
                if (is_match) continue;
                break;
            case SplitBehavior::Isolated:
                break;
            case SplitBehavior::MergedWithPrevious:
            case SplitBehavior::MergedWithNext:
                glue = is_match && !previous_match && !out.empty();
                break;
            case SplitBehavior::Contiguous:
                glue = is_match == previous_match && !out.empty();
                break;
        }
        if (glue) {
            out.back() = backwards ? text + out.back() : out.back() + text;
        } else {
            out.push_back(std::move(text));
        }
        previous_match = is_match;
    }
    if (backwards) std::reverse(out.begin(), out.end());
    return out;
}

std::vector<std::string> split_pieces(const std::vector<std::string>& pieces, const Split& split) {
    std::vector<std::string> out;
    for (const auto& piece : pieces) {
        for (auto& part : join_parts(split_parts(piece, split.pattern), split.behavior)) {
            if (!part.empty()) out.push_back(std::move(part));
        }
    }
    return out;
}

// The length of the UTF-8 character at `at`; a malformed byte counts as a character of its own.
std::size_t utf8_length(std::string_view text, std::size_t at) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    if (at + length > text.size()) return 1;
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
    }
    return length;
}

util::Status initial_symbols(const Definition& definition, std::string_view word, std::vector<std::uint32_t>& out) {
    bool previous_unknown = false;
    for (std::size_t at = 0; at < word.size();) {
        const std::size_t length = utf8_length(word, at);
        const std::string character(word.substr(at, length));
        at += length;
        if (const auto found = definition.vocab.find(character)) {
            out.push_back(*found);
            previous_unknown = false;
            continue;
        }
        if (definition.byte_fallback &&
            std::all_of(character.begin(), character.end(),
                        [&](char c) { return definition.byte_ids[static_cast<unsigned char>(c)].has_value(); })) {
            for (char c : character) out.push_back(*definition.byte_ids[static_cast<unsigned char>(c)]);
            previous_unknown = false;
            continue;
        }
        if (!definition.unk_id) return util::fail("text holds a character outside the vocabulary and no unknown token");
        if (!(definition.fuse_unk && previous_unknown)) out.push_back(*definition.unk_id);
        previous_unknown = true;
    }
    return {};
}

// Merges the lowest-ranked adjacent pair, leftmost first, until no pair has a merge.
void apply_merges(const Definition& definition, std::vector<std::uint32_t>& symbols) {
    const std::size_t n = symbols.size();
    if (n < 2) return;
    std::vector<std::ptrdiff_t> prev(n), next(n);
    std::vector<bool> alive(n, true);
    for (std::size_t i = 0; i < n; ++i) {
        prev[i] = static_cast<std::ptrdiff_t>(i) - 1;
        next[i] = i + 1 < n ? static_cast<std::ptrdiff_t>(i + 1) : -1;
    }
    struct Candidate {
        std::uint32_t rank;
        std::size_t left;
        std::uint32_t left_id;
        std::uint32_t right_id;
        bool operator>(const Candidate& other) const {
            return rank != other.rank ? rank > other.rank : left > other.left;
        }
    };
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> queue;
    const auto offer = [&](std::size_t left) {
        if (next[left] < 0) return;
        const auto right = static_cast<std::size_t>(next[left]);
        if (const Merge* found = definition.merges.find(pair_key(symbols[left], symbols[right]))) {
            queue.push({found->rank, left, symbols[left], symbols[right]});
        }
    };
    for (std::size_t i = 0; i + 1 < n; ++i) offer(i);
    while (!queue.empty()) {
        const Candidate top = queue.top();
        queue.pop();
        if (!alive[top.left] || next[top.left] < 0) continue;
        const auto right = static_cast<std::size_t>(next[top.left]);
        if (symbols[top.left] != top.left_id || symbols[right] != top.right_id) continue;
        symbols[top.left] = definition.merges.find(pair_key(top.left_id, top.right_id))->result;
        alive[right] = false;
        next[top.left] = next[right];
        if (next[right] >= 0) prev[static_cast<std::size_t>(next[right])] = static_cast<std::ptrdiff_t>(top.left);
        if (prev[top.left] >= 0) offer(static_cast<std::size_t>(prev[top.left]));
        offer(top.left);
    }
    std::vector<std::uint32_t> merged;
    for (std::ptrdiff_t i = 0; i >= 0; i = next[static_cast<std::size_t>(i)]) merged.push_back(symbols[i]);
    symbols = std::move(merged);
}

util::Status encode_word(const Definition& definition, std::string_view word, std::vector<std::uint32_t>& out) {
    if (definition.ignore_merges) {
        if (const auto found = definition.vocab.find(word)) {
            out.push_back(*found);
            return {};
        }
    }
    std::vector<std::uint32_t> symbols;
    if (auto made = initial_symbols(definition, word, symbols); !made) return made;
    apply_merges(definition, symbols);
    out.insert(out.end(), symbols.begin(), symbols.end());
    return {};
}

util::Status encode_text(const Definition& definition, std::string_view text, std::vector<std::uint32_t>& out) {
    std::vector<std::string> pieces{normalized(definition, text)};
    for (const auto& split : definition.splits) pieces = split_pieces(pieces, split);
    for (const auto& piece : pieces) {
        if (piece.empty()) continue;
        if (auto encoded = encode_word(definition, piece, out); !encoded) return encoded;
    }
    return {};
}

std::size_t special_count(const Definition& definition) {
    std::size_t count = 0;
    for (const auto& piece : definition.single_template) count += piece.ids.size();
    return count;
}

}  // namespace

util::Result<Tokenizer> Tokenizer::load(const std::filesystem::path& path, std::uint64_t max_bytes) {
    // A FIFO would hold the open until a writer came, and a device such as /dev/zero never ends: only a regular
    // file is opened, without waiting, and its size is checked before a byte is read.
    auto opened = util::open_regular_file_within(path, max_bytes);
    if (!opened) return util::fail(opened.error());
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::fdopen(opened->descriptor(), "rb"), &std::fclose);
    if (!file) return util::fail(util::format("cannot open {}: {}", path, util::errno_text(errno)));
    opened->release();
    // Streamed: only the tables and the small rest of the document are kept, never the file's text.
    CappedFileStream stream(file.get(), max_bytes);
    auto definition = parse_definition(stream);
    if (stream.over_cap()) return util::fail(util::format("file is larger than {} bytes", max_bytes));
    if (stream.read_error()) return util::fail(util::format("cannot read {}", path));
    if (!definition) return util::fail(definition.error());
    return Tokenizer(std::move(*definition));
}

util::Status Tokenizer::set_truncation(std::size_t max_length) {
    const std::size_t specials = special_count(*definition_);
    if (max_length < specials) {
        return util::fail(util::format("maximum length {} is shorter than the {} special tokens", max_length, specials));
    }
    max_length_ = max_length;
    return {};
}

void Tokenizer::set_padding(std::size_t length, std::uint32_t pad_id) {
    pad_length_ = length;
    pad_id_ = pad_id;
}

util::Result<std::vector<std::uint32_t>> Tokenizer::encode(std::string_view text) const {
    std::vector<std::uint32_t> content;
    for (const auto& segment : split_on_added_tokens(*definition_, text)) {
        if (segment.added_id) {
            content.push_back(*segment.added_id);
        } else if (auto encoded = encode_text(*definition_, segment.text, content); !encoded) {
            return util::fail(encoded.error());
        }
    }
    if (max_length_ > 0) {
        const std::size_t room = max_length_ - special_count(*definition_);
        if (content.size() > room) content.resize(room);
    }
    std::vector<std::uint32_t> ids;
    for (const auto& piece : definition_->single_template) {
        if (piece.is_sequence) {
            ids.insert(ids.end(), content.begin(), content.end());
        } else {
            ids.insert(ids.end(), piece.ids.begin(), piece.ids.end());
        }
    }
    if (ids.size() < pad_length_) ids.resize(pad_length_, pad_id_);
    return ids;
}

}  // namespace semantic_search::model
