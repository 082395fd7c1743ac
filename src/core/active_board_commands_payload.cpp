// The clipboard payload's compact writer and strict reader. The writer is our own (key order and float text are
// fixed). The reader parses with nlohmann-json's SAX interface into a small tree that keeps what its DOM loses:
// integer against float literals, the literal text of floats, and repeated keys; it also bounds the nesting.
#include <charconv>
#include <cfloat>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "active_board_commands.hpp"
#include "util/format.hpp"
#include "util/json_write.hpp"

namespace active_board_commands {

namespace {

// ---- writer ----

using util::json::ObjectWriter;
// Shared by the outer object and each record. The shortest text of a float is enough for
// read_value to get the same 32-bit value back, so positions survive copying unchanged.
constexpr auto kFloats = util::json::FloatText::Shortest;

// The names must match `kKeys` in read_item. The reader skips a name it does not know and then
// refuses the payload because the expected one is missing.
util::Status append_item(std::string& out, const ClipboardBoardItem& item) {
    return ObjectWriter(out, kFloats)
        .integer("asset_id", item.asset_id)
        .f32("x", item.x)
        .f32("y", item.y)
        .f32("scale", item.scale)
        .f32("rotation", item.rotation)
        .integer("z_index", item.z_index)
        .integer("width", item.width)
        .integer("height", item.height)
        .finish();
}

// The names must match those in read_annotation. The calls are chained without a test in between,
// so a text that cannot be written shows only in the status of finish().
util::Status append_annotation(std::string& out, const ClipboardAnnotation& annotation) {
    return ObjectWriter(out, kFloats)
        .string("kind", annotation.kind)
        .f32("start_x", annotation.start_x)
        .f32("start_y", annotation.start_y)
        .f32("end_x", annotation.end_x)
        .f32("end_y", annotation.end_y)
        .string("text", annotation.text)
        .string("text_size", annotation.text_size)
        .string("stroke_width", annotation.stroke_width)
        .string("color", annotation.color)
        .boolean("background_enabled", annotation.background_enabled)
        .finish();
}

util::Status append_stack_entry(std::string& out, const ClipboardStackEntry& entry) {
    return ObjectWriter(out, kFloats).string("kind", entry.kind).integer("index", entry.index).finish();
}

// ---- reader: the tree ----

struct JsonNode {
    enum class Type : std::uint8_t { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };

    // Says which of the fields below holds the value; the others keep their defaults. A fresh node
    // is therefore already a complete null, which is what null() passes on.
    Type type = Type::Null;
    bool boolean = false;
    std::int64_t integer = 0;         // Integer: negative literals
    std::uint64_t unsigned_value = 0;  // Unsigned: literals without a sign
    double number = 0.0;               // Float
    std::string text;                  // String; the literal as written for Float
    std::vector<JsonNode> elements;
    std::vector<std::pair<std::string, JsonNode>> members;  // in document order
};

// A tree is destroyed recursively through its nested vectors, so this bound limits the stack depth
// there and in the read functions as well as the input.
constexpr std::size_t kMaxDepth = 128;

// Builds the tree from nlohmann's SAX events. Returning false from an event stops the parse; the first error
// text is kept.
class TreeBuilder {
public:
    using Json = nlohmann::json;

    bool null() { return put(JsonNode{}); }
    bool boolean(bool value) {
        JsonNode node;
        node.type = JsonNode::Type::Boolean;
        node.boolean = value;
        return put(std::move(node));
    }
    bool number_integer(Json::number_integer_t value) {
        JsonNode node;
        node.type = JsonNode::Type::Integer;
        node.integer = value;
        return put(std::move(node));
    }
    bool number_unsigned(Json::number_unsigned_t value) {
        JsonNode node;
        node.type = JsonNode::Type::Unsigned;
        node.unsigned_value = value;
        return put(std::move(node));
    }
    // nlohmann also reports an integer literal too large for 64 bits as a float.
    // 18446744073709551616, one past the largest u64, arrives here and is later refused for an
    // integer field as the wrong type.
    bool number_float(Json::number_float_t value, const Json::string_t& literal) {
        JsonNode node;
        node.type = JsonNode::Type::Float;
        node.number = value;
        node.text = literal;
        return put(std::move(node));
    }
    bool string(Json::string_t& value) {
        JsonNode node;
        node.type = JsonNode::Type::String;
        // nlohmann passes strings and keys by mutable reference, so that a handler may move them
        // out instead of copying.
        node.text = std::move(value);
        return put(std::move(node));
    }
    // JSON text has no binary values; the SAX interface still requires this handler.
    bool binary(Json::binary_t&) { return fail("unexpected binary value"); }

    bool start_object(std::size_t) { return open(JsonNode::Type::Object); }
    bool key(Json::string_t& key) {
        // The set stores its own copy of the key before the next line moves the text away, so the
        // two steps cannot be swapped. Each open object has its own set, so the same key may
        // appear in different objects.
        if (!open_.back().keys.insert(key).second) return fail(util::format("duplicate field `{}`", key));
        open_.back().pending_key = std::move(key);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(JsonNode::Type::Array); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        // The parser only complains after a complete value when something other than white space follows.
        return fail(root_ ? "trailing characters" : error.what());
    }

    const std::string& error() const { return error_; }
    std::optional<JsonNode>& root() { return root_; }

private:
    struct OpenContainer {
        JsonNode node;
        // Holds the key until its value is complete. While reading {"a": {"b": 1}}, "a" waits here
        // in the outer object until the inner one closes, and "b" waits in the inner object's own
        // field.
        std::string pending_key;
        std::unordered_set<std::string> keys;
    };

    bool fail(std::string message) {
        if (error_.empty()) error_ = std::move(message);
        return false;
    }

    bool open(JsonNode::Type type) {
        // The container about to be opened is counted too: the 128th level is accepted and the
        // 129th refused, before anything is allocated for it.
        if (open_.size() + 1 > kMaxDepth) return fail("recursion limit exceeded");
        OpenContainer container;
        container.node.type = type;
        open_.push_back(std::move(container));
        return true;
    }

    // A finished container is handed to put() like any other value. It has to leave the stack
    // first, because put() takes the top of the stack as the parent.
    bool close() {
        JsonNode node = std::move(open_.back().node);
        open_.pop_back();
        return put(std::move(node));
    }

    bool put(JsonNode node) {
        // With no container open, the value is the outermost one and becomes the root.
        if (open_.empty()) {
            root_ = std::move(node);
            return true;
        }
        OpenContainer& parent = open_.back();
        if (parent.node.type == JsonNode::Type::Array) {
            parent.node.elements.push_back(std::move(node));
        } else {
            // Only arrays and objects are ever opened, so this parent is an object, and key() has
            // set its pending key just before this value began.
            parent.node.members.emplace_back(std::move(parent.pending_key), std::move(node));
        }
        return true;
    }

    std::vector<OpenContainer> open_;
    std::optional<JsonNode> root_;
    std::string error_;
};

// ---- reader: typed values ----

// The value as a reading failure names it.
std::string describe(const JsonNode& node) {
    switch (node.type) {
        case JsonNode::Type::Null: return "null";
        case JsonNode::Type::Boolean: return util::format("boolean `{}`", node.boolean);
        case JsonNode::Type::Integer: return util::format("integer `{}`", node.integer);
        case JsonNode::Type::Unsigned: return util::format("integer `{}`", node.unsigned_value);
        // Quotes the literal as it was written, so 1.50 is named as 1.50 and not as a converted
        // number.
        case JsonNode::Type::Float: return util::format("floating point `{}`", node.text);
        case JsonNode::Type::String: return util::format("string \"{}\"", node.text);
        case JsonNode::Type::Array: return "sequence";
        case JsonNode::Type::Object: return "map";
    }
    // Each enumerator returns above; this keeps a defined result for a value outside the
    // enumeration.
    return "value";
}

util::Status invalid_type(const JsonNode& node, std::string_view expected) {
    return util::fail(util::format("invalid type: {}, expected {}", describe(node), expected));
}

util::Status read_value(const JsonNode& node, std::string& out) {
    // The type of the target field picks the overload, and with it the one JSON type that is
    // accepted. Every overload writes `out` only on success.
    if (node.type != JsonNode::Type::String) return invalid_type(node, "a string");
    out = node.text;
    return {};
}

util::Status read_value(const JsonNode& node, bool& out) {
    // The integer template would also match bool, but a non-template overload wins, so a boolean
    // field takes true and false and not 0 or 1.
    if (node.type != JsonNode::Type::Boolean) return invalid_type(node, "a boolean");
    out = node.boolean;
    return {};
}

template <std::integral T>
constexpr std::string_view integer_name() {
    // Any integral type not listed here is called "u64", so a field of another width needs its own
    // line.
    if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
    if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
    if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
    return "u64";
}

// Integer literals only: "2.0" and "1e2" are float literals and fail, as does a value outside T.
template <std::integral T>
util::Status read_value(const JsonNode& node, T& out) {
    if (node.type == JsonNode::Type::Integer) {
        // std::in_range compares by value across signedness. -1 for an unsigned 32-bit field fails
        // here, where a plain cast would give 4294967295.
        if (!std::in_range<T>(node.integer)) {
            return util::fail(util::format("invalid value: {}, expected {}", describe(node), integer_name<T>()));
        }
        out = static_cast<T>(node.integer);
        return {};
    }
    if (node.type == JsonNode::Type::Unsigned) {
        // 3000000000 passes for an unsigned 32-bit field and fails for a signed one, whose largest
        // value is 2147483647.
        if (!std::in_range<T>(node.unsigned_value)) {
            return util::fail(util::format("invalid value: {}, expected {}", describe(node), integer_name<T>()));
        }
        out = static_cast<T>(node.unsigned_value);
        return {};
    }
    return invalid_type(node, integer_name<T>());
}

// Any number. A float literal is converted from its text straight to a 32-bit float, so a shortest float text
// reads back to the very value it was written from; one beyond the 32-bit range fails instead of becoming an
// infinite coordinate.
util::Status read_value(const JsonNode& node, float& out) {
    switch (node.type) {
        // Any 64-bit integer is within a float's range, so only precision can be lost: 16777217
        // becomes 16777216.
        case JsonNode::Type::Integer: out = static_cast<float>(node.integer); return {};
        case JsonNode::Type::Unsigned: out = static_cast<float>(node.unsigned_value); return {};
        case JsonNode::Type::Float: {
            float value = 0.0f;
            const char* first = node.text.data();
            const char* last = first + node.text.size();
            // Going through the double would round twice, which can give a neighbouring float.
            // Checking `end` makes sure the whole literal was used.
            const auto [end, ec] = std::from_chars(first, last, value);
            if (ec == std::errc() && end == last && std::isfinite(value)) {
                out = value;
                return {};
            }
            // Out of range either way: a magnitude below the smallest subnormal reads as zero (or a subnormal)
            // like any other tiny value; one above the largest float has no 32-bit value.
            if (ec == std::errc::result_out_of_range && std::fabs(node.number) <= FLT_MAX) {
                out = static_cast<float>(node.number);
                return {};
            }
            return util::fail(util::format("invalid value: {}, expected a finite f32", describe(node)));
        }
        default: return invalid_type(node, "f32");
    }
}

// ---- reader: records ----

struct RecordShape {
    std::string_view name;                 // "ClipboardBoardItem"
    // Views the static key tables of the read functions. A key's position here is the index passed
    // to `read_field` and also its place in the array form.
    std::span<const std::string_view> keys;
    std::size_t min_array_length;          // the array form may stop early only where defaults exist
    std::optional<std::size_t> defaulted;  // the one key that may be absent
};

// Reads a record from an object or an array. `read_field(i, node)` reads the value of key i.
template <class ReadField>
util::Status read_record(const JsonNode& node, const RecordShape& shape, ReadField read_field) {
    // Both forms end in `read_field` with a key's index, so each record needs only one switch. The
    // first field that fails ends the reading, and its status is returned unchanged.
    const std::string expecting = util::format("struct {}", shape.name);
    if (node.type == JsonNode::Type::Object) {
        std::vector<bool> seen(shape.keys.size(), false);
        for (const auto& [key, value] : node.members) {
            for (std::size_t i = 0; i < shape.keys.size(); ++i) {
                // A key that matches none of the names leaves this loop without a call, so its
                // value is never checked, whatever its type.
                if (key != shape.keys[i]) continue;
                // Repeated keys were refused while parsing; this guards a tree built some other way.
                if (seen[i]) return util::fail(util::format("duplicate field `{}`", key));
                seen[i] = true;
                if (auto read = read_field(i, value); !read) return read;
                break;
            }
        }
        for (std::size_t i = 0; i < shape.keys.size(); ++i) {
            // An empty `defaulted` differs from each index, so a record without a default needs
            // all its keys.
            if (!seen[i] && shape.defaulted != i) {
                return util::fail(util::format("missing field `{}`", shape.keys[i]));
            }
        }
        return {};
    }
    if (node.type == JsonNode::Type::Array) {
        const std::size_t length = node.elements.size();
        // For ClipboardBoardSelection, with a minimum of 5 and 6 keys, arrays of 5 and 6 elements
        // pass and one of 4 fails. An item has 8 for both and must be complete.
        if (length < shape.min_array_length || length > shape.keys.size()) {
            return util::fail(util::format("invalid length {}, expected {} with {} elements", length, expecting,
                                           shape.keys.size()));
        }
        for (std::size_t i = 0; i < length; ++i) {
            if (auto read = read_field(i, node.elements[i]); !read) return read;
        }
        return {};
    }
    return invalid_type(node, expecting);
}

template <class Record, class ReadRecord>
util::Status read_array(const JsonNode& node, std::vector<Record>& out, ReadRecord read_record_at) {
    if (node.type != JsonNode::Type::Array) return invalid_type(node, "a sequence");
    // The records are read into a local vector that replaces `out` only when all have been read,
    // so a failure halfway leaves no partial list.
    std::vector<Record> records(node.elements.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (auto read = read_record_at(node.elements[i], records[i]); !read) return read;
    }
    out = std::move(records);
    return {};
}

util::Status read_item(const JsonNode& node, ClipboardBoardItem& out) {
    // The order of these names, the case numbers below and the array form belong together; moving
    // a name means moving its case as well. The 8 in the shape is the number of keys.
    static constexpr std::string_view kKeys[] = {"asset_id", "x",       "y",     "scale",
                                                 "rotation", "z_index", "width", "height"};
    return read_record(node, {"ClipboardBoardItem", kKeys, 8, std::nullopt}, [&](std::size_t i, const JsonNode& v) {
        switch (i) {
            case 0: return read_value(v, out.asset_id);
            case 1: return read_value(v, out.x);
            case 2: return read_value(v, out.y);
            case 3: return read_value(v, out.scale);
            case 4: return read_value(v, out.rotation);
            case 5: return read_value(v, out.z_index);
            case 6: return read_value(v, out.width);
            // Stands for index 7, the last key, since read_record passes only indexes within the
            // key list. A key added at the end needs a case of its own, or its value would be read
            // into the height.
            default: return read_value(v, out.height);
        }
    });
}

util::Status read_annotation(const JsonNode& node, ClipboardAnnotation& out) {
    static constexpr std::string_view kKeys[] = {"kind",  "start_x",   "start_y",      "end_x", "end_y",
                                                 "text",  "text_size", "stroke_width", "color", "background_enabled"};
    // The kind, the text size, the stroke width and the colour are taken as any string here.
    // Unknown ones are turned down by style_of when the payload is pasted.
    return read_record(node, {"ClipboardAnnotation", kKeys, 10, std::nullopt},
                       [&](std::size_t i, const JsonNode& v) {
                           switch (i) {
                               case 0: return read_value(v, out.kind);
                               case 1: return read_value(v, out.start_x);
                               case 2: return read_value(v, out.start_y);
                               case 3: return read_value(v, out.end_x);
                               case 4: return read_value(v, out.end_y);
                               case 5: return read_value(v, out.text);
                               case 6: return read_value(v, out.text_size);
                               case 7: return read_value(v, out.stroke_width);
                               case 8: return read_value(v, out.color);
                               default: return read_value(v, out.background_enabled);
                           }
                       });
}

util::Status read_stack_entry(const JsonNode& node, ClipboardStackEntry& out) {
    static constexpr std::string_view kKeys[] = {"kind", "index"};
    return read_record(node, {"ClipboardStackEntry", kKeys, 2, std::nullopt}, [&](std::size_t i, const JsonNode& v) {
        return i == 0 ? read_value(v, out.kind) : read_value(v, out.index);
    });
}

util::Status read_selection(const JsonNode& node, ClipboardBoardSelection& out) {
    static constexpr std::string_view kKeys[] = {"kind",  "source_center_x", "source_center_y",
                                                 "items", "annotations",     "stack_order"};
    // An absent "stack_order" reads as empty, in the object form and at the end of the array form alike.
    return read_record(node, {"ClipboardBoardSelection", kKeys, 5, 5}, [&](std::size_t i, const JsonNode& v) {
        switch (i) {
            case 0: return read_value(v, out.kind);
            case 1: return read_value(v, out.source_center_x);
            case 2: return read_value(v, out.source_center_y);
            case 3: return read_array(v, out.items, read_item);
            case 4: return read_array(v, out.annotations, read_annotation);
            default: return read_array(v, out.stack_order, read_stack_entry);
        }
    });
}

}  // namespace

util::Result<std::string> write_clipboard_payload(const ClipboardBoardSelection& payload) {
    std::string out;
    out.reserve(128);
    // This writer and the nested record writers append to the same string, so the order of the
    // calls is the order of the text.
    ObjectWriter selection(out, kFloats);
    selection.string("kind", payload.kind)
        .f32("source_center_x", payload.source_center_x)
        .f32("source_center_y", payload.source_center_y);
    // The status of each array is handed to check() rather than tested here; the one test is on
    // finish(), below.
    selection.check(util::json::append_array(selection.key("items"), payload.items, append_item));
    selection.check(util::json::append_array(selection.key("annotations"), payload.annotations, append_annotation));
    selection.check(util::json::append_array(selection.key("stack_order"), payload.stack_order, append_stack_entry));
    if (auto written = selection.finish(); !written) return util::fail(std::move(written.error()));
    return out;
}

util::Result<ClipboardBoardSelection> read_clipboard_payload(std::string_view text) {
    // nlohmann skips a leading byte order mark; JSON text has none.
    if (text.starts_with("\xEF\xBB\xBF")) return util::fail("expected value at line 1 column 1");
    TreeBuilder builder;
    // Syntax errors come back through the builder and not as exceptions. The catch turns what is
    // still thrown, such as a failed allocation, into an ordinary error for the caller.
    try {
        // sax_parse is strict by default: it reads to the end of the text and reports anything but
        // white space after the value.
        const bool parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
        if (!parsed || !builder.root()) {
            return util::fail(builder.error().empty() ? std::string("EOF while parsing a value") : builder.error());
        }
        ClipboardBoardSelection selection;
        // The syntax is complete at this point; what can still fail is a record's shape, a value's
        // type or its range. The selection is returned only when all of it was read.
        if (auto read = read_selection(*builder.root(), selection); !read) return util::fail(read.error());
        return selection;
    } catch (const std::exception& error) {
        return util::fail(error.what());
    }
}

// The reader accepts any kind and empty lists, so this test is separate. paste_json_at runs it
// before pasting; paste_board_payload_at does not repeat it.
bool is_board_payload(const ClipboardBoardSelection& payload) {
    return payload.kind == kBoardPayloadKind && (!payload.items.empty() || !payload.annotations.empty());
}

}  // namespace active_board_commands
