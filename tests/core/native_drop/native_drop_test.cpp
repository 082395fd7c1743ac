// Reading a drag's data (file drags, the two passes, text types, decoding) and the drop state's transitions.
#include "native_drop/native_drop.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using native_drop::DragSnapshot;
using native_drop::DragType;
using Urls = std::vector<std::string>;

// ASCII text as Firefox writes its URL type: UTF-16, little-endian, without a byte-order mark.
std::string utf16le(std::string_view ascii) {
    std::string bytes;
    // Each character becomes two bytes, low byte first, so "hi" gives h, 0, i, 0. The braces
    // append both as a list of characters; a C string would stop at the zero. The zero high byte
    // is right only for ASCII.
    for (const char c : ascii) bytes += {c, '\0'};
    return bytes;
}

DragType text_type(std::string name, std::string text) { return {std::move(name), std::move(text)}; }

// Leaves the process-wide state empty whatever a test did.
class NativeDropState : public ::testing::Test {
protected:
    // Cleared before as well as after, because the state belongs to the process and another test
    // may have left something in it.
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // The state has two parts, and each call empties one: the first the hovered URLs, the second
    // the dropped ones, whose returned list is discarded here.
    static void reset() {
        native_drop::drag_exited();
        native_drop::take_dropped_url_strings();
    }
};

TEST(NativeDropTypes, TextTypesByName) {
    struct Case {
        std::string name;
        bool text;
    };
    // Case does not matter, as "public.Url" and "apple url" show, but containing the word is not
    // enough: "Apple URL pasteboard type" has URL in the middle and is no text type.
    const Case cases[] = {
        {"text/x-moz-url", true}, {"text/uri-list", true}, {"_NETSCAPE_URL", true}, {"UTF8_STRING", true},
        {"STRING", true},         {"TEXT", true},          {"public.Url", true},    {"Apple URL pasteboard type", false},
        {"Apple HTML", false},    {"apple url", true},     {"image/png", false},    {"TARGETS", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(native_drop::is_text_pasteboard_type(c.name), c.text) << c.name;
}

TEST(NativeDropTypes, DecodesEachEncoding) {
    struct Case {
        std::string type;
        std::string bytes;
        std::string text;
    };
    // Byte strings with zeros inside are given a length, since the plain constructor would stop at
    // the first zero. HTML comes in three forms: UTF-16 with a byte-order mark, UTF-16 known only
    // by its zero bytes, and UTF-8. The big-endian pair D83D DE00 is 0x10000 + 0x3D * 0x400 +
    // 0x200 = 0x1F600. STRING reads E9 as Latin-1, while a byte or surrogate that cannot be
    // decoded becomes U+FFFD and the text around it survives.
    const Case cases[] = {
        {"text/x-moz-url", std::string("h\0t\0\xE9\0\n\0", 8), "ht\u00e9\n"},
        {"text/html", std::string("\xFF\xFE<\0b\0>\0", 8), "<b>"},
        {"text/html", std::string("<\0b\0", 4), "<b"},
        {"text/html", "<b>caf\xC3\xA9</b>", "<b>caf\u00e9</b>"},
        {"text/plain", std::string("\xFE\xFF\0h\xD8\x3D\xDE\x00", 8), "h\U0001F600"},  // big-endian pair
        {"STRING", "caf\xE9", "caf\u00e9"},
        {"UTF8_STRING", "a\xFF" "b", "a\uFFFDb"},
        {"text/x-moz-url", std::string("a\0\x00\xD8", 4), "a\uFFFD"},  // a lone surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(native_drop::decode_drag_text(c.type, c.bytes), c.text) << c.type;
}

TEST(NativeDropPayload, ReadsItemsThenDragWideTypes) {
    struct Case {
        const char* what;
        DragSnapshot snapshot;
        Urls urls;
        bool claimed;
    };
    // The expected URL shows which types were read, as the later of equal scores wins. In the
    // item's order row the first pass collects 1.jpg and 2.jpg, the second adds 3.jpg from
    // custom-string although it is listed first, and 3.jpg wins. In the row with a type listed
    // twice, 1.jpg can win only if the second text/plain was skipped, because 2.jpg would beat it.
    const Case cases[] = {
        {"file drag", {.file_drag = true, .items = {{text_type("text/plain", "https://a.test/x.png")}}}, {}, false},
        {"browser image: URL, HTML and text give one URL",
         {.items = {{text_type("text/x-moz-url", "https://i.test/a.png\ntitle"),
                     text_type("text/html", R"(<img src="https://i.test/a.png">)"),
                     text_type("text/plain", "https://i.test/a.png")}}},
         {"https://i.test/a.png"},
         true},
        // plain text before the URL type: both read in the item's order in the first pass, the later of equal
        // scores wins; the second pass adds other text types after them
        {"first pass in the item's order",
         {.items = {{text_type("custom-string", "https://c.test/3.jpg"), text_type("text/plain", "https://c.test/1.jpg"),
                     text_type("text/uri-list", "https://c.test/2.jpg")}}},
         {"https://c.test/3.jpg"},
         true},
        {"a type listed twice is read once, non-text types never",
         {.items = {{text_type("text/plain", "https://c.test/1.jpg"), text_type("image/png", "https://c.test/9.jpg"),
                     text_type("text/plain", "https://c.test/2.jpg")}}},
         {"https://c.test/1.jpg"},
         true},
        {"each item has its own set of read names",
         {.items = {{text_type("text/plain", "https://c.test/1.jpg")}, {text_type("text/plain", "https://c.test/2.jpg")}}},
         {"https://c.test/2.jpg"},
         true},
        {"drag-wide types when the items give nothing",
         {.items = {{text_type("text/plain", "no link")}},
          .types = std::vector<DragType>{text_type("Apple URL", "https://c.test/0.jpg"),
                                         text_type("UTF8_STRING", "https://c.test/w.png")}},
         {"https://c.test/w.png"},
         true},
        {"claimed without a URL", {.items = {{text_type("text/plain", "just words"), {"text/html", std::nullopt}}}}, {}, true},
        {"neither items nor types", {}, {}, true},
    };
    for (const auto& c : cases) {
        const auto payload = native_drop::extract_drag_payload(c.snapshot);
        EXPECT_EQ(payload.url_strings, c.urls) << c.what;
        // Claiming does not depend on finding a URL: in these rows only the file drag is left
        // unclaimed, and even an empty snapshot is claimed.
        EXPECT_EQ(payload.claimed, c.claimed) << c.what;
    }
}

TEST(NativeDropTargets, FileListsStayWithTheWindowOthersFormOneItem) {
    using native_drop::OfferedTarget;
    struct Case {
        const char* what;
        std::vector<OfferedTarget> targets;
        bool file_drag;
        Urls urls;
    };
    // The newline ends the URL, so the title after it does not become part of the address.
    const std::string moz_url = utf16le("http://i.t/a.png\ntitle");
    // A list counts as a file drag when it names files and nothing else: comment lines are
    // skipped, FILE: in capitals still counts, and one web URI or a list without files turns it
    // into an ordinary drag. In the browser row the page link scores 0 and the .png address 100,
    // so the image wins although the HTML is also read.
    const Case cases[] = {
        {"file manager", {{"text/uri-list", "# copied\r\nfile:///a.png\r\nFILE:///b%20c.jpg\r\n"}}, true, {}},
        {"a web URI among files", {{"text/uri-list", "file:///a.png\nhttps://x.test/b.png\n"}}, false,
         {"https://x.test/b.png"}},
        {"comments only", {{"text/uri-list", "# nothing\n"}}, false, {}},
        {"browser: the image URL only in UTF-16",
         {{"text/x-moz-url", moz_url}, {"text/html", R"(<a href="https://i.t/page">)"}, {"image/png", std::nullopt}},
         false,
         {"http://i.t/a.png"}},
        {"more types than three, none converted", {{"a", {}}, {"b", {}}, {"c", {}}, {"text/plain", {}}}, false, {}},
    };
    for (const auto& c : cases) {
        const auto snapshot = native_drop::snapshot_of_targets(c.targets);
        EXPECT_EQ(snapshot.file_drag, c.file_drag) << c.what;
        const auto payload = native_drop::extract_drag_payload(snapshot);
        // Ties the two results together: a drag is either left to the window as files or claimed
        // here, even when no type was converted and there is nothing to read.
        EXPECT_EQ(payload.claimed, !c.file_drag) << c.what;
        EXPECT_EQ(payload.url_strings, c.urls) << c.what;
    }
}

TEST(NativeDropTargets, AFileListGivesTheLocalPathsItNames) {
    struct Case {
        const char* what;
        const char* uri_list;
        std::vector<std::string> paths;
    };
    // Escapes decode to raw bytes, so %C3%A9 is the two UTF-8 bytes of one letter. In
    // /bad%zz%4.png neither percent sign is followed by two hex digits, so both stay as written. A
    // web URI is left out without spoiling the rest: unlike the file drag test above, this
    // function still returns the local path of a mixed list.
    const Case cases[] = {
        {"a file manager's list", "# copied\r\nfile:///a.png\r\nFILE:///b%20c.jpg\r\n", {"/a.png", "/b c.jpg"}},
        {"this machine named", "file://localhost/srv/%C3%A9t%C3%A9.png\n", {"/srv/\u00e9t\u00e9.png"}},
        {"no authority", " file:/tmp/x.png \n\n", {"/tmp/x.png"}},
        {"escapes: a percent sign, a broken one kept", "file:///100%25.png\nfile:///bad%zz%4.png",
         {"/100%.png", "/bad%zz%4.png"}},
        {"a web URI left out", "https://x.test/b.png\nfile:///a.png", {"/a.png"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(native_drop::file_paths_of_uri_list(c.uri_list), c.paths) << c.what;
    }
}

TEST_F(NativeDropState, HoverFollowsTheDragAndDropsAccumulate) {
    // Fields are the URLs, then whether the drag is claimed. The last two both have no URL and
    // differ only in the claim, which decides whether the state may change.
    const native_drop::NativeDropPayload first{{"https://a.test/1.png"}, true};
    const native_drop::NativeDropPayload second{{"https://a.test/2.png"}, true};
    const native_drop::NativeDropPayload no_url{{}, true};
    const native_drop::NativeDropPayload file{{}, false};

    EXPECT_TRUE(native_drop::drag_entered(first));
    EXPECT_EQ(native_drop::hovered_url_strings(), Urls{"https://a.test/1.png"});
    EXPECT_FALSE(native_drop::drag_entered(file));  // a file drag leaves the state alone
    EXPECT_EQ(native_drop::hovered_url_strings(), Urls{"https://a.test/1.png"});
    // A claimed drag replaces the hovered list even with nothing to show, so the earlier URL does
    // not linger.
    EXPECT_TRUE(native_drop::drag_entered(no_url));
    EXPECT_TRUE(native_drop::hovered_url_strings().empty());

    // Hovers again first, because the list is already empty here and the check after the exit
    // would otherwise prove nothing.
    native_drop::drag_entered(first);
    native_drop::drag_exited();
    EXPECT_TRUE(native_drop::hovered_url_strings().empty());

    // two drops before one frame: both taken by it, oldest first, and never left hovered
    native_drop::drag_entered(first);
    EXPECT_TRUE(native_drop::drag_performed(first));
    EXPECT_TRUE(native_drop::hovered_url_strings().empty());
    native_drop::drag_entered(second);
    EXPECT_TRUE(native_drop::drag_performed(second));
    // Claimed without a URL: the drop is accepted but adds no entry. The file drop on the next
    // line is refused and adds none either.
    EXPECT_TRUE(native_drop::drag_performed(no_url));
    EXPECT_FALSE(native_drop::drag_performed(file));
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(native_drop::take_dropped_url_strings(), (Urls{"https://a.test/1.png", "https://a.test/2.png"}));
    // Taking empties the list, so a drop is handed out once.
    EXPECT_TRUE(native_drop::take_dropped_url_strings().empty());
}

}  // namespace
