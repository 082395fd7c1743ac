// The URL import job against a real HTTP server on loopback and a real library: each response shape either
// imports (stored original, asset row, placement) or is refused with nothing stored.
#include "jobs/import_url.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/import_job_fixture.hpp"
#include "support/loopback_http.hpp"
#include "util/format.hpp"

namespace {

namespace fs = std::filesystem;
using support::HttpRoute;

// The expected messages below spell this limit out as 67108864, which is 64 * 1024 * 1024. A
// change of the constant has to be carried into those strings.
constexpr std::uint64_t kLimit = jobs::import::kRemoteImageByteLimit;

// Counts the direct entries only, subfolders included but not entered. A missing folder throws,
// which fails the test instead of counting as zero.
std::size_t file_count(const fs::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
    return count;
}

jobs::import::UrlImportRequest url_request(const support::ImportJobFixture& f, std::string url) {
    // The file request is built only for its placement, whose request id 7 is what the refusal
    // check below expects. Its path is dropped.
    const auto file = f.file_request("unused");
    return {std::move(url), file.placement};
}

net::DownloadOptions quick_stall_options() {
    // Starts from the job's own options so that the stall time is the only difference from a
    // normal download.
    auto options = jobs::import::image_download_options();
    options.stall_time = std::chrono::seconds(3);  // the stall case ends quickly
    return options;
}

// An empty `error` selects the import checks, which read `mime` and `stored_name`; otherwise only
// the refusal checks run. A `url` starting with "/" is put on the test server, while any other is
// passed on unchanged.
struct Case {
    const char* name;
    std::string url;                  // a path on the server, or a whole URL
    std::string mime;                 // imported: the asset's type
    std::string stored_name;          // imported: the stored file name after time and counter
    std::string error;                // refused: the start of the message
};

TEST(UrlImport, EachResponseImportsOrIsRefusedWithNothingStored) {
    support::ImportJobFixture f;
    const auto png = f.write_png("p.png", 40, 30);
    const auto jpeg = f.write_jpeg("j.jpg", 32, 24);
    const auto svg = f.write_text("d.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10"/>)");
    // The charset parameter is deliberate: the "/vector" path has no extension, so the type must
    // be recognised from this header even with text after the media type.
    const std::pair<std::string, std::string> svg_type{"Content-Type", "image/svg+xml; charset=utf-8"};
    // The pairs around the limit differ only in `send_length`, so the same body size is met once
    // as a declared length and once only while reading. "/missing.png" has no route on purpose and
    // yields the 404 case.
    support::LoopbackHttpServer server({
        {.path = "/cat.large.png", .body_file = png},
        {.path = "/moved", .status = 302, .headers = {{"Location", "/photo.jpg"}}},
        {.path = "/photo.jpg", .body_file = jpeg},
        {.path = "/to-file", .status = 302, .headers = {{"Location", "file:///etc/hostname"}}},
        {.path = "/exact.png", .body_file = png, .pad_to = kLimit},
        {.path = "/exact-unsized.png", .body_file = png, .pad_to = kLimit, .send_length = false},
        {.path = "/over.png", .body_file = png, .pad_to = kLimit + 1},
        {.path = "/over-unsized.png", .body_file = png, .pad_to = kLimit + 1, .send_length = false},
        {.path = "/broken.png", .status = 500, .body_file = png},
        {.path = "/stall.png", .body_file = png, .pad_to = 4096, .stall = true},
        {.path = "/drawing.SVG?size=2", .body_file = svg},
        {.path = "/vector", .headers = {svg_type}, .body_file = svg},
        {.path = "/", .body_file = png},
        {.path = "/.png", .body_file = png},
    });
    const std::string download = "failed to download image: ";
    // The stored names show the rules: "cat.large.png" becomes "cat-large.png", a redirect keeps
    // the name first asked for ("moved") with the extension of what arrived, the query is dropped,
    // and a path without a usable name falls back to the host, as in "127-0-0-1-image.png". One
    // byte over the limit gives 67108865 when declared; undeclared, the message can name only the
    // limit.
    const std::vector<Case> cases = {
        {"PNG 200", "/cat.large.png", "image/png", "cat-large.png", ""},
        {"JPEG behind a 302", "/moved", "image/jpeg", "moved.jpg", ""},
        {"redirect to file:", "/to-file", "", "", download},
        {"ftp:", "ftp://127.0.0.1/x.png", "", "", "only http and https image URLs are supported"},
        {"no URL", "not a url", "", "", "invalid image URL: "},
        {"limit, declared", "/exact.png", "image/png", "exact.png", ""},
        {"limit, undeclared", "/exact-unsized.png", "image/png", "exact-unsized.png", ""},
        {"over, declared", "/over.png", "", "", "remote image is too large (67108865 bytes > 67108864 byte limit)"},
        {"over, undeclared", "/over-unsized.png", "", "", "remote image exceeded the 67108864 byte download limit"},
        {"404", "/missing.png", "", "", download + "the server answered 404"},
        {"500", "/broken.png", "", "", download + "the server answered 500"},
        {"stalled body", "/stall.png", "", "", "failed to read downloaded image: "},
        {"SVG by path with a query", "/drawing.SVG?size=2", "image/svg+xml", "drawing.svg", ""},
        {"SVG by Content-Type", "/vector", "image/svg+xml", "vector.svg", ""},
        {"root path", "/", "image/png", "127-0-0-1-image.png", ""},
        {"dot-only segment", "/.png", "image/png", "127-0-0-1-image.png", ""},
    };
    const auto& lib = f.test_library();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = c.url.starts_with("/") ? server.url(c.url) : c.url;
        // All cases share one server and one library, so earlier imports leave requests, rows and
        // files behind. The counts are taken anew for each case and compared with these, not with
        // zero.
        const auto requests_before = server.requests_seen();
        const auto assets_before = lib.scalar("SELECT count(*) FROM assets");
        const auto files_before = file_count(f.library().originals_dir);
        // Only the stalled body gets the short stall limit: a 64 MiB body on a loaded machine can pause longer.
        const auto options = c.url == "/stall.png" ? quick_stall_options() : jobs::import::image_download_options();
        const auto result = jobs::import::import_url(f.library(), url_request(f, url), nullptr, options);
        if (c.error.empty()) {
            const auto& item = support::loaded_of(result);
            EXPECT_EQ(item.import_kind, jobs::import::ImportKind::Url);
            EXPECT_EQ(item.record.asset.mime_type, c.mime);
            const auto& stored = item.record.asset.original_path;
            EXPECT_TRUE(fs::is_regular_file(stored));
            // The whole name must match two groups of digits, each followed by a dash, and then
            // the rest. The next check pins that rest, so together they accept
            // "<digits>-<digits>-cat-large.png".
            EXPECT_TRUE(std::regex_match(stored.filename().string(), std::regex("[0-9]+-[0-9]+-(.*)")));
            EXPECT_TRUE(stored.filename().string().ends_with("-" + c.stored_name)) << stored;
            EXPECT_EQ(item.record.asset.file_size, fs::file_size(stored));
            // The id and the board are both in the query, so an item placed on another board gives
            // 0 and fails.
            EXPECT_EQ(lib.scalar(util::format("SELECT count(*) FROM board_items WHERE id = {} AND board_id = {}",
                                              item.record.item.id, f.board_id())),
                      1);
        } else {
            const auto& failed = support::failed_of(result);
            // With a start position of 0, rfind can match only at the very beginning, which makes
            // this a prefix test. Whatever detail follows the prefix is left open.
            EXPECT_EQ(failed.message.rfind(c.error, 0), 0u) << failed.message;
            // The label is the URL as requested, also after a redirect: "/to-file" is named, not
            // the file: address it led to.
            EXPECT_EQ(failed.label, url);
            EXPECT_EQ(failed.request_id, std::optional<std::uint64_t>(7));
            // Rows and files are both compared, because a refusal that came after the body was
            // stored could leave one without the other.
            EXPECT_EQ(lib.scalar("SELECT count(*) FROM assets"), assets_before);
            EXPECT_EQ(file_count(f.library().originals_dir), files_before);
        }
        // These are the ftp and "not a url" cases, which must be refused from the text of the URL
        // alone.
        if (!c.url.starts_with("/")) {
            EXPECT_EQ(server.requests_seen(), requests_before) << "no request was made";
        }
    }
}

TEST(UrlImport, FailedLabelLeavesOutUserNameAndPassword) {
    support::ImportJobFixture f;
    // There are no routes, so the download is certain to fail and there is a label to inspect.
    support::LoopbackHttpServer server({});
    const std::string url = server.url("/missing.png").insert(7, "alice:s3cret@");
    const auto result = jobs::import::import_url(f.library(), url_request(f, url), nullptr);
    const auto& failed = support::failed_of(result);
    // Equality with the plain URL also shows that host, port and path stay in the label; only the
    // login part is removed.
    EXPECT_EQ(failed.label, server.url("/missing.png"));
    EXPECT_EQ(failed.label.find("s3cret"), std::string::npos);
}

TEST(UrlImport, LongLastSegmentIsStoredUnderACutName) {
    support::ImportJobFixture f;
    // The segment without its slash is 254 characters. That fits the usual 255-byte limit for a
    // file name by itself, but not with the time and counter put in front.
    const std::string segment = "/" + std::string(250, 'n') + ".png";
    support::LoopbackHttpServer server({{.path = segment, .body_file = f.write_png("p.png", 8, 8)}});
    const auto result = jobs::import::import_url(f.library(), url_request(f, server.url(segment)), nullptr);
    const auto& item = support::loaded_of(result);
    // The dash before the 100 letters makes the length exact, since a name cut at 101 would have a
    // letter in that place. The extension survives the cut.
    EXPECT_TRUE(item.record.asset.original_path.filename().string().ends_with("-" + std::string(100, 'n') + ".png"));
}

}  // namespace
