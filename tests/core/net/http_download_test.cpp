// The download module against a real HTTP server on loopback: limits, redirects, refused schemes, statuses, stalls.
#include "net/http_download.hpp"

#include <gtest/gtest.h>

#include "support/image_fixtures.hpp"
#include "support/loopback_http.hpp"

namespace {

using support::HttpRoute;
using support::LoopbackHttpServer;

// 67108864 bytes. The options below set no limit, so this has to equal the module's default;
// changing one without the other breaks the size rows and their messages.
constexpr std::uint64_t kLimit = 64ull * 1024 * 1024;

net::DownloadOptions test_options() {
    net::DownloadOptions options;
    // The word that appears in the messages, as in "failed to download image" and "remote image is
    // too large".
    options.subject = "image";
    options.stall_time = std::chrono::seconds(3);  // the stall case ends quickly, a busy machine's pauses do not
    return options;
}

// A row with a byte count expects success, and a row without one expects a failure whose message
// starts with the given text.
struct Case {
    const char* name;
    std::string path;
    std::optional<std::uint64_t> bytes;  // expected body length on success
    std::string error;                   // expected message start on failure
};

TEST(HttpDownload, AnswersEachResponseShapeWithItsBodyOrMessage) {
    // Declared before the server, so it is destroyed after it and the body file exists for as long
    // as the server may send it.
    fixtures::TempFolder folder;
    const auto small = folder.write("small.bin", fixtures::to_bytes("0123456789"));
    LoopbackHttpServer server({
        {.path = "/small", .headers = {{"Content-Type", "image/png"}}, .body_file = small},
        {.path = "/moved", .status = 302, .headers = {{"Location", "/small"}}},
        {.path = "/small-unsized", .body_file = small, .send_length = false},
        {.path = "/to-file", .status = 302, .headers = {{"Location", "file:///etc/passwd"}}},
        {.path = "/exact", .pad_to = kLimit},
        {.path = "/exact-unsized", .pad_to = kLimit, .send_length = false},
        {.path = "/over", .pad_to = kLimit + 1},
        {.path = "/over-unsized", .pad_to = kLimit + 1, .send_length = false},
        {.path = "/broken", .status = 500, .body_file = small},
        {.path = "/stall", .pad_to = 4096, .stall = true},
    });
    const std::vector<Case> cases = {
        {"plain 200", "/small", 10, ""},
        {"302 followed", "/moved", 10, ""},
        {"redirect to file: refused", "/to-file", {},
         "failed to download image: the server redirected to an address that is not http or https"},
        {"exactly the limit with length", "/exact", kLimit, ""},
        {"exactly the limit without length", "/exact-unsized", kLimit, ""},
        {"one byte over, declared", "/over", {}, "remote image is too large (67108865 bytes > 67108864 byte limit)"},
        {"one byte over, undeclared", "/over-unsized", {}, "remote image exceeded the 67108864 byte download limit"},
        {"404", "/missing", {}, "failed to download image: the server answered 404"},
        {"500", "/broken", {}, "failed to download image: the server answered 500"},
        {"stalled body", "/stall", {}, "failed to read downloaded image: " + server.url("").substr(7) + " did not answer in time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = net::download(server.url(c.path), test_options());
        if (c.bytes) {
            ASSERT_TRUE(got.has_value()) << got.error();
            EXPECT_EQ(got->body.size(), *c.bytes);
            // For the redirected row this is the status of the final answer, not the 302 that led
            // to it.
            EXPECT_EQ(got->info.status, 200);
        } else {
            ASSERT_FALSE(got.has_value());
            // A search from the end limited to position 0 finds the text only at the very start,
            // so this is a prefix test and the message may go on after it.
            EXPECT_EQ(got.error().rfind(c.error, 0), 0u) << got.error();
        }
    }
    // The redirect itself carries only a Location header, so the type, the address and the length
    // of 10 checked below must all come from the response at /small.
    const auto typed = net::download(server.url("/moved"), test_options());
    ASSERT_TRUE(typed.has_value());
    EXPECT_EQ(typed->info.content_type, "image/png");
    EXPECT_EQ(typed->info.effective_url, server.url("/small"));
    EXPECT_EQ(typed->info.declared_bytes, 10u);
    const auto unsized = net::download(server.url("/small-unsized"), test_options());
    ASSERT_TRUE(unsized.has_value()) << unsized.error();
    // The ten bytes arrive all the same; without a Content-Length there is just no declared size,
    // and the received count is not put in its place.
    EXPECT_FALSE(unsized->info.declared_bytes.has_value());
}

TEST(HttpDownload, RefusesOtherSchemesWithoutAnyRequest) {
    LoopbackHttpServer server({});
    for (const std::string scheme : {"ftp", "file", "gopher"}) {
        const auto got = net::download(scheme + "://127.0.0.1/x", test_options());
        ASSERT_FALSE(got.has_value());
        // The wording differs from that of a refused redirect, so a caller can tell a bad address
        // of its own from one the server sent.
        EXPECT_EQ(got.error(), "failed to download image: the address is not http or https");
    }
    EXPECT_EQ(server.requests_seen(), 0);
}

TEST(HttpDownload, AServerThatIsNotThereIsNamedOnce) {
    // Port 9 on loopback refuses every connection.
    const auto got = net::download("http://127.0.0.1:9/pic.png", test_options());
    ASSERT_FALSE(got.has_value());
    // Compared in full, not by prefix, so a second mention of the host later in the message would
    // fail.
    EXPECT_EQ(got.error(), "failed to download image: could not connect to 127.0.0.1:9");
}

TEST(HttpDownload, ContentTypeWithBytesOutsidePlainAsciiIsNoHint) {
    fixtures::TempFolder folder;
    const auto small = folder.write("small.bin", fixtures::to_bytes("abc"));
    // Both routes serve the same body and differ only in the type header: one has the two UTF-8
    // bytes of an accented letter, the other a tab before its parameter.
    LoopbackHttpServer server({{.path = "/odd", .headers = {{"Content-Type", "image/p\xc3\xa9ng"}}, .body_file = small},
                               {.path = "/tab", .headers = {{"Content-Type", "image/svg+xml;\tcharset=utf-8"}},
                                .body_file = small}});
    const auto odd = net::download(server.url("/odd"), test_options());
    ASSERT_TRUE(odd.has_value()) << odd.error();
    // The odd header costs only the hint: the download has succeeded and the type is reported as
    // absent.
    EXPECT_FALSE(odd->info.content_type.has_value());
    const auto tab = net::download(server.url("/tab"), test_options());
    ASSERT_TRUE(tab.has_value()) << tab.error();
    // A tab is a control character but legal white space in a header, so the value is kept with
    // the tab in it.
    EXPECT_EQ(tab->info.content_type, "image/svg+xml;\tcharset=utf-8");
}

TEST(HttpDownload, SinkErrorEndsTheTransferAsAReadFailure) {
    fixtures::TempFolder folder;
    const auto small = folder.write("small.bin", fixtures::to_bytes("0123456789"));
    LoopbackHttpServer server({{.path = "/small", .body_file = small}});
    // This sink refuses the first piece it is given, as a full disk would. Its own message has to
    // reach the caller.
    const auto got = net::download_to(server.url("/small"), test_options(),
                                      [](std::span<const std::uint8_t>) -> util::Status { return util::fail("disk full"); });
    ASSERT_FALSE(got.has_value());
    // The prefix is the one used for a stalled body, not "failed to download image": the server
    // had answered, and the failure came while the body was being read.
    EXPECT_EQ(got.error(), "failed to read downloaded image: disk full");
}

}  // namespace
