// The clipboard payload: the compact text the writer makes, float round trips, and what the strict reader takes
// and refuses.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "active_board_commands.hpp"

namespace {

using active_board_commands::ClipboardAnnotation;
using active_board_commands::ClipboardBoardItem;
using active_board_commands::ClipboardBoardSelection;
using active_board_commands::ClipboardStackEntry;
using active_board_commands::is_board_payload;
using active_board_commands::read_clipboard_payload;
using active_board_commands::write_clipboard_payload;

// Checks the text form of the clipboard payload from both sides. The writer tests build a
// selection in memory, write it, and compare the text or read it back. The reader tests mostly
// start from document(), a valid text, and change one piece of it with with(), so that a refusal
// points to that piece. Expected reader errors are matched as parts of the message, not as the
// whole of it.
ClipboardAnnotation textbox(std::string text) {
    return {"textbox", 10.0f, 20.0f, 110.0f, 80.0f, std::move(text), "xl", "m", "coral", true};
}

// The values are chosen to show up in the text: a negative z_index, a float that needs an
// exponent, a height at the 32-bit maximum, and an annotation text with quotes, a newline, a
// backslash and a two-byte character. The stack order names placement 1 before placement 0, so an
// order rebuilt from the item list would not match.
ClipboardBoardSelection two_images_and_a_textbox() {
    ClipboardBoardSelection selection;
    selection.kind = "moodquilt-board-items";
    selection.source_center_x = 0.1f;
    selection.source_center_y = -2.5f;
    selection.items = {{7, 1.0f, 2.0f, 0.5f, 0.25f, -3, 640, 480}, {9, -100.0f, 1e30f, 2.0f, 0.0f, 12, 1, 4294967295u}};
    selection.annotations = {textbox("say \"hi\"\n\\ \xC3\xA9")};
    selection.stack_order = {{"placement", 1}, {"annotation", 0}, {"placement", 0}};
    return selection;
}

// Gives the expected float text without using the writer. std::to_chars with no format picks the
// shortest text that reads back as the same float, so 0.1f gives "0.1" and 1e30f gives "1e+30".
// The buffer is longer than any such text, so the error code is not looked at.
std::string shortest(float value) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

TEST(ClipboardPayloadWriter, WritesEveryKeyInOrderWithoutWhiteSpaceAndReadsBack) {
    const ClipboardBoardSelection selection = two_images_and_a_textbox();
    const auto text = write_clipboard_payload(selection);
    ASSERT_TRUE(text) << text.error();
    // The whole text is compared, so the key order and the lack of white space count as well.
    // Integral floats carry no ".0" (10.0f is written 10), and the bytes C3 A9 are copied without
    // an escape.
    EXPECT_EQ(*text,
              "{\"kind\":\"moodquilt-board-items\",\"source_center_x\":0.1,\"source_center_y\":-2.5,"
              "\"items\":[{\"asset_id\":7,\"x\":1,\"y\":2,\"scale\":0.5,\"rotation\":0.25,\"z_index\":-3,"
              "\"width\":640,\"height\":480},{\"asset_id\":9,\"x\":-100,\"y\":1e+30,\"scale\":2,\"rotation\":0,"
              "\"z_index\":12,\"width\":1,\"height\":4294967295}],"
              "\"annotations\":[{\"kind\":\"textbox\",\"start_x\":10,\"start_y\":20,\"end_x\":110,\"end_y\":80,"
              "\"text\":\"say \\\"hi\\\"\\n\\\\ \xC3\xA9\",\"text_size\":\"xl\",\"stroke_width\":\"m\","
              "\"color\":\"coral\",\"background_enabled\":true}],"
              "\"stack_order\":[{\"kind\":\"placement\",\"index\":1},{\"kind\":\"annotation\",\"index\":0},"
              "{\"kind\":\"placement\",\"index\":0}]}");

    const auto read = read_clipboard_payload(*text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, selection);
    EXPECT_TRUE(is_board_payload(*read));
}

TEST(ClipboardPayloadWriter, FloatsReadBackBitForBitInTheShortestText) {
    const float cases[] = {
        0.1f,                                       // not exact in binary
        1.0f / 3.0f,                                // nine significant digits
        16777216.0f,                                // 2^24, integral
        -123456792.0f,                              // negative integral, written as an integer literal
        1e30f,                                      // exponent form
        1e-7f,                                      // small exponent form
        std::numeric_limits<float>::max(),          // top of the range
        std::numeric_limits<float>::min(),          // smallest normal
        std::numeric_limits<float>::denorm_min(),   // smallest subnormal
        std::nextafter(1.0f, 2.0f),                 // one ulp above 1
    };
    for (const float value : cases) {
        ClipboardBoardSelection selection = two_images_and_a_textbox();
        selection.items[0].x = value;
        // The negated value goes through the same trip, so each case covers both signs.
        selection.items[0].y = -value;
        const auto text = write_clipboard_payload(selection);
        ASSERT_TRUE(text) << text.error();
        // The comma pins the end of the number. Without it, an expected "1" would also match a
        // longer text that only begins with 1.
        EXPECT_NE(text->find("\"x\":" + shortest(value) + ","), std::string::npos) << *text;
        const auto read = read_clipboard_payload(*text);
        ASSERT_TRUE(read) << *text << ": " << read.error();
        // Comparing bit patterns makes the last bit and the sign count. The float one step above 1
        // is 0x3F800001, and a text with too few digits would bring it back as 0x3F800000.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(read->items[0].x), std::bit_cast<std::uint32_t>(value)) << *text;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(read->items[0].y), std::bit_cast<std::uint32_t>(-value)) << *text;
    }
}

TEST(ClipboardPayloadWriter, NegativeZeroKeepsItsSign) {
    // "-0" would read back as the integer 0; "-0.0" is the one text two bytes longer than the shortest.
    ClipboardBoardSelection selection = two_images_and_a_textbox();
    selection.items[0].rotation = -0.0f;
    const auto text = write_clipboard_payload(selection);
    ASSERT_TRUE(text) << text.error();
    // Negative zero is the exception to the shortest text, so the expected text is spelled out
    // here and not taken from shortest().
    EXPECT_NE(text->find("\"rotation\":-0.0,"), std::string::npos) << *text;
    const auto read = read_clipboard_payload(*text);
    ASSERT_TRUE(read) << read.error();
    // An equality check would not do, because -0.0f == 0.0f is true and a lost sign would pass.
    EXPECT_TRUE(std::signbit(read->items[0].rotation));
}

TEST(ClipboardPayloadWriter, NonFiniteCoordinateIsNullAndThenNotAPayload) {
    const float cases[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    for (const float value : cases) {
        ClipboardBoardSelection selection = two_images_and_a_textbox();
        selection.annotations[0].end_y = value;
        const auto text = write_clipboard_payload(selection);
        ASSERT_TRUE(text) << text.error();
        // Writing succeeds even though the value has no JSON number. The null shows up as a
        // failure only when the text is read, since the reader takes no null for a float.
        EXPECT_NE(text->find("\"end_y\":null,"), std::string::npos) << *text;
        EXPECT_FALSE(read_clipboard_payload(*text)) << *text;
    }
}

TEST(ClipboardPayloadWriter, InvalidUtf8TextFailsWithTheCause) {
    ClipboardBoardSelection selection = two_images_and_a_textbox();
    // 0xC3 opens a two-byte sequence and the string ends before the second byte, so the text is
    // cut off in the middle of a character.
    selection.annotations[0].text = "bad \xC3";
    const auto text = write_clipboard_payload(selection);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), "string is not valid UTF-8");
}

// A valid document with one of each record, the item and annotation texts replaceable.
const std::string kItem =
    R"({"asset_id":7,"x":1,"y":2.5,"scale":0.5,"rotation":0,"z_index":3,"width":640,"height":480})";
// The kind "arrow" differs from the kind of the whole document, so a search for "kind":"arrow"
// reaches the annotation and not the top-level key.
const std::string kAnnotation =
    R"({"kind":"arrow","start_x":0,"start_y":0,"end_x":10,"end_y":5,"text":"","text_size":"m",)"
    R"("stroke_width":"s","color":"sky","background_enabled":false})";
const std::string kStack = R"([{"kind":"placement","index":0},{"kind":"annotation","index":0}])";

// Joins the pieces without checking them, so a test can pass broken ones. An empty item or
// annotation gives an empty array. The tail brings its own leading comma, and an empty tail leaves
// stack_order out of the document.
std::string document(const std::string& item = kItem, const std::string& annotation = kAnnotation,
                     const std::string& tail = R"(,"stack_order":)" + kStack) {
    return R"({"kind":"moodquilt-board-items","source_center_x":1.5,"source_center_y":-2,"items":[)" + item +
           R"(],"annotations":[)" + annotation + "]" + tail + "}";
}

// Replaces the first match only, so the search text decides which record changes: "index":0
// reaches the first stack entry and leaves the second alone. A search text that is not found fails
// the test, since the unchanged document would otherwise be read as if it were the altered case.
// EXPECT is used because GoogleTest's ASSERT macros need a function that returns void.
std::string with(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The depth counts opening brackets, so nested_arrays(2) is "[[]]".
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The rows run through extra, repeated and missing keys, records written as arrays, wrong types,
// the limits of each number type, nesting depth, and what may stand before or after the document.
TEST(ClipboardPayloadReader, AcceptsAndRefusesAsTheFormatSays) {
    struct Case {
        const char* what;
        std::string text;
        const char* error;  // nullptr: reads
    };
    // The values of kItem in the order the array form expects: asset id, x, y, scale, rotation,
    // z_index, width, height.
    const std::string item_array = R"([7,1,2.5,0.5,0,3,640,480])";
    // Limits are tested on both sides. For nesting, the outer object counts as one level, so 127
    // arrays inside it make 128 levels and are read, while 128 arrays make 129 and are refused. An
    // array of five is accepted because only the last field, the stack order, may be left out.
    // Integer fields go by how the number is written, so 2.0 and 1e2 are refused although their
    // values are whole.
    const Case cases[] = {
        {"the base document", document(), nullptr},
        {"extra key with any value, top level", with(document(), "{\"kind\"", R"({"x":{"a":[1,null,{}]},"kind")"),
         nullptr},
        {"extra key in an item", with(document(), "\"asset_id\"", "\"extra\":\"?\",\"asset_id\""), nullptr},
        {"keys in another order", document(R"({"height":480,"width":640,"z_index":3,"rotation":0,"scale":0.5,)"
                                           R"("y":2.5,"x":1,"asset_id":7})"),
         nullptr},
        {"repeated key in an item", with(document(), "\"y\":2.5", "\"y\":2.5,\"y\":3"), "duplicate field `y`"},
        {"repeated top-level key", with(document(), "\"source_center_y\":-2", R"("source_center_y":-2,"kind":"x")"),
         "duplicate field `kind`"},
        {"missing z_index", with(document(), "\"z_index\":3,", ""), "missing field `z_index`"},
        {"missing text", with(document(), "\"text\":\"\",", ""), "missing field `text`"},
        {"missing background_enabled", with(document(), ",\"background_enabled\":false", ""),
         "missing field `background_enabled`"},
        {"missing items", with(document(), "\"items\":[" + kItem + "],", ""), "missing field `items`"},
        {"missing stack_order", document(kItem, kAnnotation, ""), nullptr},
        {"selection as an array of six", "[\"moodquilt-board-items\",1.5,-2,[" + item_array + "],[]," + kStack + "]",
         nullptr},
        {"selection as an array of five", "[\"moodquilt-board-items\",1.5,-2,[" + item_array + "],[]]", nullptr},
        {"selection as an array of four", "[\"moodquilt-board-items\",1.5,-2,[]]",
         "invalid length 4, expected struct ClipboardBoardSelection with 6 elements"},
        {"selection as an array of seven", "[\"moodquilt-board-items\",1.5,-2,[],[],[],1]", "invalid length 7"},
        {"item as an array of seven", document("[7,1,2.5,0.5,0,3,640]"),
         "invalid length 7, expected struct ClipboardBoardItem with 8 elements"},
        {"selection as a string", "\"moodquilt-board-items\"",
         "invalid type: string \"moodquilt-board-items\", expected struct ClipboardBoardSelection"},
        {"kind as a number", with(document(), "\"kind\":\"arrow\"", "\"kind\":5"), "invalid type: integer `5`"},
        {"text size as null", with(document(), "\"text_size\":\"m\"", "\"text_size\":null"), "invalid type: null"},
        {"background flag as 1", with(document(), "\"background_enabled\":false", "\"background_enabled\":1"),
         "invalid type"},
        {"background flag as text", with(document(), "\"background_enabled\":false", "\"background_enabled\":\"true\""),
         "invalid type"},
        {"items as an object", with(document(), "\"items\":[" + kItem + "]", "\"items\":{}"), "invalid type: map"},
        {"z_index as text", with(document(), "\"z_index\":3", "\"z_index\":\"3\""), "invalid type"},
        {"null for a float", with(document(), "\"x\":1,", "\"x\":null,"), "invalid type: null, expected f32"},
        {"z_index 2.5", with(document(), "\"z_index\":3", "\"z_index\":2.5"), "invalid type: floating point `2.5`"},
        {"z_index 2.0", with(document(), "\"z_index\":3", "\"z_index\":2.0"), "invalid type: floating point `2.0`"},
        {"z_index 1e2", with(document(), "\"z_index\":3", "\"z_index\":1e2"), "invalid type: floating point `1e2`"},
        {"asset id 7.0", with(document(), "\"asset_id\":7", "\"asset_id\":7.0"), "invalid type"},
        {"z_index at i32 max", with(document(), "\"z_index\":3", "\"z_index\":2147483647"), nullptr},
        {"z_index at i32 min", with(document(), "\"z_index\":3", "\"z_index\":-2147483648"), nullptr},
        {"z_index above i32", with(document(), "\"z_index\":3", "\"z_index\":2147483648"),
         "invalid value: integer `2147483648`, expected i32"},
        {"z_index below i32", with(document(), "\"z_index\":3", "\"z_index\":-2147483649"), "invalid value"},
        {"width at u32 max", with(document(), "\"width\":640", "\"width\":4294967295"), nullptr},
        {"width above u32", with(document(), "\"width\":640", "\"width\":4294967296"), "invalid value"},
        {"asset id above i64", with(document(), "\"asset_id\":7", "\"asset_id\":9223372036854775808"),
         "invalid value"},
        {"index at u64 max", with(document(), "\"index\":0", "\"index\":18446744073709551615"), nullptr},
        {"index above u64", with(document(), "\"index\":0", "\"index\":18446744073709551616"), "invalid type"},
        {"negative width", with(document(), "\"width\":640", "\"width\":-1"), "invalid value: integer `-1`"},
        {"negative index", with(document(), "\"index\":0", "\"index\":-1"), "invalid value"},
        {"float at the 32-bit maximum", with(document(), "\"x\":1,", "\"x\":3.4028235e38,"), nullptr},
        {"float beyond 32 bits", with(document(), "\"x\":1,", "\"x\":1e39,"),
         "invalid value: floating point `1e39`, expected a finite f32"},
        {"float beyond 64 bits", with(document(), "\"x\":1,", "\"x\":1e400,"), "number overflow"},
        {"nesting of 128 levels", with(document(), "{\"kind\"", "{\"deep\":" + nested_arrays(127) + ",\"kind\""),
         nullptr},
        {"nesting of 129 levels", with(document(), "{\"kind\"", "{\"deep\":" + nested_arrays(128) + ",\"kind\""),
         "recursion limit exceeded"},
        {"trailing white space", document() + " \t\r\n", nullptr},
        {"trailing text", document() + " x", "trailing characters"},
        {"a second value", document() + "{}", "trailing characters"},
        {"trailing form feed", document() + "\f", "trailing characters"},
        {"byte order mark", "\xEF\xBB\xBF" + document(), "expected value"},
        {"empty text", "", "syntax error"},
    };
    for (const Case& c : cases) {
        const auto read = read_clipboard_payload(c.text);
        if (c.error == nullptr) {
            // GoogleTest evaluates the streamed message only when the check fails, so error() is
            // not asked of a result that holds a value.
            EXPECT_TRUE(read) << c.what << ": " << read.error();
        } else if (read) {
            // A text that was read has no error to search, so this case is reported before the
            // branch below looks at the message.
            ADD_FAILURE() << c.what << ": read without failure";
        } else {
            // A partial match lets a row name just the part of the message that matters, such as
            // "invalid value". The row's name is printed because all rows share this line.
            EXPECT_NE(read.error().find(c.error), std::string::npos) << c.what << ": " << read.error();
        }
    }
}

// Both forms must lead to the same values, so the array form is compared with the result of the
// object form and not with a second list of numbers.
TEST(ClipboardPayloadReader, ReadsTheValuesOfEachForm) {
    const auto object_form = read_clipboard_payload(document(kItem, kAnnotation, ""));
    ASSERT_TRUE(object_form) << object_form.error();
    EXPECT_EQ(object_form->items, (std::vector<ClipboardBoardItem>{{7, 1.0f, 2.5f, 0.5f, 0.0f, 3, 640, 480}}));
    EXPECT_EQ(object_form->annotations,
              (std::vector<ClipboardAnnotation>{{"arrow", 0, 0, 10, 5, "", "m", "s", "sky", false}}));
    // The empty tail left the stack_order key out, which reads as an empty list and not as a
    // failure.
    EXPECT_TRUE(object_form->stack_order.empty());
    EXPECT_EQ(object_form->source_center_y, -2.0f);

    // The array form applies at each level here: the selection, its item and its stack entry are
    // all arrays, with each value known by its position alone.
    const auto array_form = read_clipboard_payload(R"(["moodquilt-board-items",1.5,-2,[[7,1,2.5,0.5,0,3,640,480]],)"
                                                   R"([],[["placement",0]]])");
    ASSERT_TRUE(array_form) << array_form.error();
    EXPECT_EQ(array_form->items, object_form->items);
    EXPECT_EQ(array_form->stack_order, (std::vector<ClipboardStackEntry>{{"placement", 0}}));

    // A value below the smallest subnormal is as near zero as a float gets.
    const auto tiny = read_clipboard_payload(with(document(), "\"x\":1,", "\"x\":-1e-50,"));
    ASSERT_TRUE(tiny) << tiny.error();
    // The smallest subnormal float is about 1.4e-45, so -1e-50 rounds to zero. This check accepts
    // either zero, and the next one shows that the minus sign was kept.
    EXPECT_EQ(tiny->items[0].x, 0.0f);
    EXPECT_TRUE(std::signbit(tiny->items[0].x));
}

// The kind is compared exactly, so a change of case or one trailing space is enough to turn a
// document into something that is not a board payload.
TEST(ClipboardPayloadReader, BoardPayloadNeedsTheExactKindAndSomethingToPaste) {
    const struct {
        std::string text;
        bool payload;
    } cases[] = {
        {document(), true},
        {with(document(), "moodquilt-board-items", "Moodquilt-Board-Items"), false},
        {with(document(), "moodquilt-board-items", "moodquilt-board-items "), false},
        {document("", "", ""), false},                // neither items nor annotations
        {document("", kAnnotation, ""), true},        // an annotation alone
        {document(kItem, "", ""), true},              // an item alone
    };
    for (const auto& c : cases) {
        const auto read = read_clipboard_payload(c.text);
        // Each row must be read without failure, those with another kind included. The reader
        // takes any text as the kind, and is_board_payload makes the decision afterwards.
        ASSERT_TRUE(read) << c.text << ": " << read.error();
        EXPECT_EQ(is_board_payload(*read), c.payload) << c.text;
    }
}

}  // namespace
