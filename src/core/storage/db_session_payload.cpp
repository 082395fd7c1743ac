// Writer and reader of the session payload JSON. The writer is our own because the key order and the float text
// are part of the stored format; the reader parses with nlohmann-json and then walks the value by hand with the
// payload's own type rules. Nothing here touches the database.
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "storage/db_session.hpp"
#include "storage/sqlite.hpp"
#include "util/format.hpp"
#include "util/json_write.hpp"

namespace storage::db {

namespace {

// ---- reader ----

using Json = nlohmann::json;

// Turns the payload struct into JSON text and back. Reading takes two passes: a parse whose
// callback notes duplicate keys, then a walk in which read_struct maps an object key or array
// position to an index and a lambda sends that index to a typed reader. The readers write into the
// caller's struct, so absent keys leave its initialisers in place. Each struct level puts its key
// before the error text, giving for example "sidebar: open: invalid type: expected a boolean".
// Each key table and the lambda beside it must keep the same order.
util::Status type_error(std::string_view expected) {
    return util::fail(util::format("invalid type: expected {}", expected));
}

// Reads a struct given as an object (keys in any order, unknown keys skipped, missing keys left at their
// defaults) or as an array (values in key order, missing trailing values left at their defaults).
template <std::size_t N>
util::Status read_struct(const Json& value, std::string_view struct_name, const std::array<std::string_view, N>& keys,
                         const std::function<util::Status(std::size_t, const Json&)>& read_field) {
    // A failure partway leaves the fields read so far written in the target, so a caller has to
    // drop the struct on error, as decode_user_session_payload does.
    if (value.is_object()) {
        // nlohmann's default object is a sorted map, so fields arrive in key order and not in
        // document order. With both "version" and "sidebar" malformed, the error names "sidebar".
        for (const auto& [key, field] : value.items()) {
            // A key that matches no entry falls out of this loop without an error, which is how
            // unknown keys are skipped.
            for (std::size_t i = 0; i < N; ++i) {
                if (key != keys[i]) continue;
                if (auto read = read_field(i, field); !read) {
                    return util::fail(util::format("{}: {}", key, read.error()));
                }
                break;
            }
        }
        return {};
    }
    if (value.is_array()) {
        // Excess elements are refused before any is read, because they have no key to belong to. A
        // short array is fine: [true] for the sidebar sets open and leaves tab at "settings".
        if (value.size() > N) {
            return util::fail(util::format("invalid length {}, expected {} with {} elements", value.size(),
                                           struct_name, N));
        }
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (auto read = read_field(i, value[i]); !read) {
                return util::fail(util::format("{}: {}", keys[i], read.error()));
            }
        }
        return {};
    }
    return type_error(struct_name);
}

util::Status read_bool(const Json& value, bool& out) {
    if (!value.is_boolean()) return type_error("a boolean");
    out = value.get<bool>();
    return {};
}

// Only an unsigned JSON integer: "12.0" and "1e3" parse as floats and fail here, as does a negative number.
util::Status read_u32(const Json& value, std::uint32_t& out) {
    // nlohmann gives a plain non-negative integer the unsigned kind. It is read as 64 bits first
    // so that the range can be tested: 4294967295 passes, while 4294967296 fails instead of
    // wrapping to 0.
    if (!value.is_number_unsigned()) return type_error("u32");
    const auto number = value.get<std::uint64_t>();
    if (number > std::numeric_limits<std::uint32_t>::max()) return type_error("u32");
    out = static_cast<std::uint32_t>(number);
    return {};
}

// Integers are accepted as well, so 12 and 12.0 both give 12.0F.
util::Status read_f32(const Json& value, float& out) {
    if (!value.is_number()) return type_error("f32");
    out = storage::sqlite::narrow_to_f32(value.get<double>());
    return {};
}

util::Status read_string(const Json& value, std::string& out) {
    if (!value.is_string()) return type_error("a string");
    out = value.get<std::string>();
    return {};
}

util::Status read_workspace_settings(const Json& value, data::session::WorkspaceSettings& out) {
    // The position in this table is the index passed to the switch below and also the position in
    // the array form. Inserting a key in the middle means renumbering the cases and changes how
    // stored arrays are read.
    static constexpr std::array<std::string_view, 7> kKeys = {
        "auto_image_scaling",      "import_gap",
        "import_target_canvas_area", "canvas_image_max_side",
        "semantic_search_enabled", "rotation_snap_degrees",
        "default_textbox_background"};
    return read_struct(value, "struct WorkspaceSettings", kKeys, [&](std::size_t i, const Json& field) {
        switch (i) {
            case 0: return read_bool(field, out.auto_image_scaling);
            case 1: return read_f32(field, out.import_gap);
            case 2: return read_f32(field, out.import_target_canvas_area);
            case 3: return read_u32(field, out.canvas_image_max_side);
            case 4: return read_bool(field, out.semantic_search_enabled);
            case 5: return read_f32(field, out.rotation_snap_degrees);
            default: return read_bool(field, out.default_textbox_background);
        }
    });
}

util::Status read_sidebar(const Json& value, StoredSidebarState& out) {
    static constexpr std::array<std::string_view, 2> kKeys = {"open", "tab"};
    return read_struct(value, "struct StoredSidebarState", kKeys, [&](std::size_t i, const Json& field) {
        // read_struct passes only indexes below the table size, here 0 or 1, so the second branch
        // is always "tab".
        return i == 0 ? read_bool(field, out.open) : read_string(field, out.tab);
    });
}

util::Status read_string_list(const Json& value, std::vector<std::string>& out) {
    if (!value.is_array()) return type_error("a sequence");
    // Built aside and moved over at the end, so a bad element, as in ["cat", 3], leaves the target
    // list unchanged.
    std::vector<std::string> list;
    list.reserve(value.size());
    for (const Json& element : value) {
        std::string text;
        if (auto read = read_string(element, text); !read) return read;
        list.push_back(std::move(text));
    }
    out = std::move(list);
    return {};
}

util::Status read_payload(const Json& value, StoredUserSessionPayload& out) {
    static constexpr std::array<std::string_view, 4> kKeys = {"version", "workspace_settings", "sidebar",
                                                              "recent_searches"};
    // The settings and the sidebar go through read_struct again with their own tables, so each of
    // them may independently be an object or an array.
    return read_struct(value, "struct StoredUserSessionPayload", kKeys, [&](std::size_t i, const Json& field) {
        switch (i) {
            case 0: return read_u32(field, out.version);
            case 1: return read_workspace_settings(field, out.workspace_settings);
            case 2: return read_sidebar(field, out.sidebar);
            default: return read_string_list(field, out.recent_searches);
        }
    });
}

}  // namespace

StoredUserSessionPayload stored_payload_for(const data::session::UserSession& session) {
    StoredUserSessionPayload payload;
    payload.version = 1;
    // The struct is copied whole, so a new setting arrives here by itself. It is still not stored
    // or read back until it is added to the encoder and to the key table in
    // read_workspace_settings.
    payload.workspace_settings = session.workspace_settings;
    payload.sidebar = StoredSidebarState{session.sidebar_open, session.sidebar_tab};
    payload.recent_searches = session.recent_searches;
    return payload;
}

util::Result<std::string> encode_user_session_payload(const StoredUserSessionPayload& payload) {
    using util::json::ObjectWriter;
    // Stored floats keep a ".0" when integral, as the payload has always been written.
    constexpr auto kFloats = util::json::FloatText::Fractional;
    const data::session::WorkspaceSettings& settings = payload.workspace_settings;
    std::string out;
    // The root writer and the nested ones append to this one string, so the order of the calls is
    // the order of the stored keys. The nested results are handed to root.check, and the result is
    // tested once, at root.finish.
    ObjectWriter root(out, kFloats);
    root.integer("version", payload.version);
    root.check(ObjectWriter(root.key("workspace_settings"), kFloats)
                   .boolean("auto_image_scaling", settings.auto_image_scaling)
                   .f32("import_gap", settings.import_gap)
                   .f32("import_target_canvas_area", settings.import_target_canvas_area)
                   .integer("canvas_image_max_side", settings.canvas_image_max_side)
                   .boolean("semantic_search_enabled", settings.semantic_search_enabled)
                   .f32("rotation_snap_degrees", settings.rotation_snap_degrees)
                   .boolean("default_textbox_background", settings.default_textbox_background)
                   .finish());
    root.check(ObjectWriter(root.key("sidebar"), kFloats)
                   .boolean("open", payload.sidebar.open)
                   .string("tab", payload.sidebar.tab)
                   .finish());
    root.check(util::json::append_array(root.key("recent_searches"), payload.recent_searches,
                                        [](std::string& text, const std::string& search) {
                                            return util::json::append_string(text, search);
                                        }));
    // The text is complete only after finish has succeeded, so a partly written string is not
    // returned.
    if (auto written = root.finish(); !written) return util::fail(std::move(written.error()));
    return out;
}

util::Result<StoredUserSessionPayload> decode_user_session_payload(std::string_view json) {
    // nlohmann keeps the last of two equal keys without a word, so duplicates are caught while parsing: one
    // set of seen keys per open object.
    std::vector<std::set<std::string>> open_objects;
    // Holds the first duplicate found; later ones do not replace it.
    std::string duplicate;
    const Json::parser_callback_t watch_keys = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
                // A set per nesting level lets the same name appear in different objects: "open"
                // at the top and "open" inside "sidebar" do not clash. The set goes away when its
                // object ends.
                open_objects.emplace_back();
                break;
            case Json::parse_event_t::object_end:
                if (!open_objects.empty()) open_objects.pop_back();
                break;
            case Json::parse_event_t::key:
                // insert reports false in second when the key was already in the set of the
                // innermost open object. This covers unknown keys too, even inside values that the
                // walk would skip.
                if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second &&
                    duplicate.empty()) {
                    duplicate = parsed.get<std::string>();
                }
                break;
            default:
                break;
        }
        // Returning false would make the parser discard the value, so the callback only observes.
        return true;
    };

    Json value;
    try {
        // Empty input, malformed JSON and trailing text all throw here, and the handler turns that
        // into a failed result.
        value = Json::parse(json.begin(), json.end(), watch_keys);
    } catch (const Json::exception& error) {
        return util::fail(error.what());
    }
    // Tested after the parse, so a syntax error is reported in preference to a duplicate key.
    if (!duplicate.empty()) return util::fail(util::format("duplicate field `{}`", duplicate));

    // Starts from the default initialisers, which is where the values of missing keys come from.
    // An empty object {} therefore decodes to a complete default payload.
    StoredUserSessionPayload payload;
    try {
        if (auto read = read_payload(value, payload); !read) return util::fail(read.error());
    } catch (const Json::exception& error) {
        return util::fail(error.what());
    }
    return payload;
}

}  // namespace storage::db
