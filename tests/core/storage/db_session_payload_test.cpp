// The session payload's writer and strict reader, without a database: the stored text, float round trips,
// escapes, and the shapes the reader accepts or refuses.
#include "storage/db_session.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using storage::db::decode_user_session_payload;
using storage::db::encode_user_session_payload;
using storage::db::StoredUserSessionPayload;

TEST(SessionPayloadWriter, DefaultSessionGivesTheCompactKeyOrderedText) {
    // Key order and defaults of the stored format; integral floats keep a ".0".
    const auto text = encode_user_session_payload(storage::db::stored_payload_for(data::session::UserSession{}));
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text,
              "{\"version\":1,\"workspace_settings\":{\"auto_image_scaling\":true,\"import_gap\":24.0,"
              "\"import_target_canvas_area\":90000.0,\"canvas_image_max_side\":2000,"
              "\"semantic_search_enabled\":true,\"rotation_snap_degrees\":15.0,"
              "\"default_textbox_background\":false},\"sidebar\":{\"open\":false,\"tab\":\"settings\"},"
              "\"recent_searches\":[]}");
}

TEST(SessionPayloadWriter, FloatsReadBackAsTheSameValue) {
    const float cases[] = {
        24.0F,                                   // integral
        0.1F,                                    // fractional, not exact in binary
        1e20F,                                   // very large: exponent form
        1e-7F,                                   // very small: exponent form
        123456792.0F,                            // integral with nine digits
        -3.75F,                                  // negative
        -0.0F,                                   // negative zero keeps its sign
        3.0e38F,                                 // near the top of the float range
        std::numeric_limits<float>::denorm_min() // smallest subnormal
    };
    for (const float value : cases) {
        StoredUserSessionPayload payload;
        payload.workspace_settings.import_gap = value;
        payload.workspace_settings.import_target_canvas_area = -value;
        payload.workspace_settings.rotation_snap_degrees = value;
        const auto text = encode_user_session_payload(payload);
        ASSERT_TRUE(text.has_value()) << text.error();
        const auto read = decode_user_session_payload(*text);
        ASSERT_TRUE(read.has_value()) << value << ": " << *text << ": " << read.error();
        EXPECT_EQ(read->workspace_settings.import_gap, value) << *text;
        EXPECT_EQ(std::signbit(read->workspace_settings.import_gap), std::signbit(value)) << *text;
        EXPECT_EQ(read->workspace_settings.import_target_canvas_area, -value) << *text;
        EXPECT_EQ(read->workspace_settings.rotation_snap_degrees, value) << *text;
    }
}

TEST(SessionPayloadWriter, NonFiniteFloatsAreWrittenAsNullWhichDoesNotReadBack) {
    const float cases[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
    for (const float value : cases) {
        StoredUserSessionPayload payload;
        payload.workspace_settings.rotation_snap_degrees = value;
        const auto text = encode_user_session_payload(payload);
        ASSERT_TRUE(text.has_value()) << text.error();
        EXPECT_NE(text->find("\"rotation_snap_degrees\":null,"), std::string::npos) << *text;
        EXPECT_FALSE(decode_user_session_payload(*text).has_value()) << *text;
    }
}

TEST(SessionPayloadWriter, EscapesQuotesBackslashesAndControlCharactersOnly) {
    StoredUserSessionPayload payload;
    // A false positive of GCC 12's optimiser in the inlined libstdc++ copy: the sizes are exact.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
    payload.sidebar.tab = std::string("a\"b\\c\b\f\n\r\t") + '\x01' + '\x1f' + '\x7f' + "/\xC3\xA9\xF0\x9F\x8E\xA8";
#pragma GCC diagnostic pop
    payload.recent_searches = {"", "red \"fox\"", std::string(1, '\0')};
    const auto text = encode_user_session_payload(payload);
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_NE(text->find("\"tab\":\"a\\\"b\\\\c\\b\\f\\n\\r\\t\\u0001\\u001f\x7f/\xC3\xA9\xF0\x9F\x8E\xA8\""),
              std::string::npos)
        << *text;
    EXPECT_NE(text->find("\"recent_searches\":[\"\",\"red \\\"fox\\\"\",\"\\u0000\"]"), std::string::npos)
        << *text;
    const auto read = decode_user_session_payload(*text);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, payload);
}

TEST(SessionPayloadWriter, RefusesTextThatIsNotUtf8) {
    StoredUserSessionPayload bad_tab;
    bad_tab.sidebar.tab = "\xFF";
    EXPECT_FALSE(encode_user_session_payload(bad_tab).has_value());

    StoredUserSessionPayload bad_search;
    bad_search.recent_searches = {"fine", "\xC0\xAF"};  // overlong "/"
    EXPECT_FALSE(encode_user_session_payload(bad_search).has_value());
}

TEST(SessionPayloadReader, MissingKeysTakeDefaultsAndUnknownKeysAndVersionsAreAccepted) {
    const StoredUserSessionPayload defaults;

    const auto empty = decode_user_session_payload("{}");
    ASSERT_TRUE(empty.has_value()) << empty.error();
    EXPECT_EQ(*empty, defaults);

    // Another version, keys out of order, unknown keys at every level holding any value, the same key name in
    // different objects, and values without bounds.
    const auto read = decode_user_session_payload(
        " {\"sidebar\":{\"tab\":\"boards\",\"width\":null},\"future\":{\"open\":[1,{\"open\":2}],\"tab\":3},"
        "\"workspace_settings\":{\"canvas_image_max_side\":0,\"import_gap\":-8,\"zoom\":{\"x\":1},"
        "\"rotation_snap_degrees\":1e300},\"version\":7,\"recent_searches\":[\"b\",\"a\",\"b\"]}\n");
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->version, 7U);
    EXPECT_EQ(read->workspace_settings.canvas_image_max_side, 0U);
    EXPECT_EQ(read->workspace_settings.import_gap, -8.0F);
    EXPECT_EQ(read->workspace_settings.rotation_snap_degrees, std::numeric_limits<float>::infinity());
    EXPECT_EQ(read->workspace_settings.import_target_canvas_area, 90000.0F);
    EXPECT_TRUE(read->workspace_settings.auto_image_scaling);
    EXPECT_FALSE(read->sidebar.open);
    EXPECT_EQ(read->sidebar.tab, "boards");
    EXPECT_EQ(read->recent_searches, (std::vector<std::string>{"b", "a", "b"}));

    const auto largest = decode_user_session_payload("{\"workspace_settings\":{\"canvas_image_max_side\":4294967295}}");
    ASSERT_TRUE(largest.has_value()) << largest.error();
    EXPECT_EQ(largest->workspace_settings.canvas_image_max_side, 4294967295U);
}

TEST(SessionPayloadReader, ArraysStandInForObjectsAtEveryLevel) {
    const auto short_form = decode_user_session_payload("[1]");
    ASSERT_TRUE(short_form.has_value()) << short_form.error();
    EXPECT_EQ(*short_form, StoredUserSessionPayload{});

    const auto full = decode_user_session_payload("[3,[false,1.5,2,3,false,4,true],[true,\"boards\"],[\"q\"]]");
    ASSERT_TRUE(full.has_value()) << full.error();
    EXPECT_EQ(full->version, 3U);
    EXPECT_EQ(full->workspace_settings,
              (data::session::WorkspaceSettings{false, 1.5F, 2.0F, 3, false, 4.0F, true}));
    EXPECT_EQ(full->sidebar, (storage::db::StoredSidebarState{true, "boards"}));
    EXPECT_EQ(full->recent_searches, std::vector<std::string>{"q"});

    const auto partial_nested = decode_user_session_payload("{\"sidebar\":[true]}");
    ASSERT_TRUE(partial_nested.has_value()) << partial_nested.error();
    EXPECT_EQ(partial_nested->sidebar, (storage::db::StoredSidebarState{true, "settings"}));

    EXPECT_FALSE(decode_user_session_payload("[1,{},{},[],5]").has_value());
    EXPECT_FALSE(decode_user_session_payload("{\"sidebar\":[true,\"a\",1]}").has_value());
    EXPECT_FALSE(decode_user_session_payload("{\"workspace_settings\":[true,1,1,1,true,1,true,0]}").has_value());
}

TEST(SessionPayloadReader, RefusesWrongShapes) {
    const char* const cases[] = {
        "",                                                           // empty text
        "not json",                                                   // invalid JSON
        "{\"version\":1,}",                                           // trailing comma
        "{} {}",                                                      // trailing text
        "{}x",                                                        // trailing text without blank
        "null", "true", "1", "\"{}\"",                                // not a struct
        "{\"version\":1,\"version\":1}",                              // duplicate key at the top
        "{\"workspace_settings\":{\"import_gap\":1,\"import_gap\":2}}",  // duplicate key nested
        "{\"future\":{\"a\":1,\"a\":1}}",                             // duplicate key inside an unknown value
        "{\"version\":null}",                                         // null for an integer
        "{\"version\":-1}",                                           // negative integer
        "{\"version\":\"1\"}",                                        // string for an integer
        "{\"workspace_settings\":{\"canvas_image_max_side\":12.0}}",  // float for an integer
        "{\"workspace_settings\":{\"canvas_image_max_side\":12.5}}",
        "{\"workspace_settings\":{\"canvas_image_max_side\":1e3}}",   // exponent makes a float
        "{\"workspace_settings\":{\"canvas_image_max_side\":4294967296}}",
        "{\"workspace_settings\":{\"import_gap\":\"24\"}}",           // string for a float
        "{\"workspace_settings\":{\"import_gap\":null}}",             // null for a float
        "{\"workspace_settings\":{\"import_gap\":true}}",             // bool for a float
        "{\"workspace_settings\":{\"auto_image_scaling\":1}}",        // integer for a flag
        "{\"workspace_settings\":{\"auto_image_scaling\":null}}",
        "{\"workspace_settings\":null}",                              // null for a struct
        "{\"workspace_settings\":\"x\"}",                             // string for a struct
        "{\"sidebar\":{\"tab\":5}}",                                  // number for a string
        "{\"sidebar\":{\"tab\":null}}",
        "{\"recent_searches\":null}",                                 // null for a list
        "{\"recent_searches\":\"a\"}",                                // string for a list
        "{\"recent_searches\":{\"0\":\"a\"}}",                        // object for a list
        "{\"recent_searches\":[\"a\",1]}",                            // number inside the list
        "{\"sidebar\":{\"tab\":\"\xFF\"}}",                           // invalid UTF-8 inside a string
    };
    for (const char* text : cases) {
        EXPECT_FALSE(decode_user_session_payload(text).has_value()) << text;
    }
}

}  // namespace
