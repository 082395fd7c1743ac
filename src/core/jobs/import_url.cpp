// The URL job: download, the SVG-or-raster choice from the Content-Type and the path, and the shared import steps.
#include "jobs/import_url.hpp"

#include <algorithm>
#include <utility>

#include "image_formats/image_formats_internal.hpp"
#include "image_formats/import_guard.hpp"
#include "jobs/import_job_clock.hpp"
#include "jobs/import_original.hpp"
#include "storage/db_cache_tier.hpp"
#include "util/format.hpp"
#include "util/text.hpp"

namespace jobs::import {

namespace {

using RenderState = std::shared_ptr<platform::texture_queue::TextureQueue>;

// The result is a view into `parsed.path`, so it is valid only while `parsed` lives. A path ending
// in a slash gives an empty segment, which both callers handle.
std::string_view last_path_segment(const url::Url& parsed) {
    const std::string_view path = parsed.path;
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The last segment's extension is "svg" (three bytes, any ASCII case).
bool url_path_is_svg(const url::Url& parsed) {
    const std::string_view segment = last_path_segment(parsed);
    // Only the text after the last dot counts: "logo.SVG" matches, while "logo.svg.png" gives
    // "png" and "logo.svgz" gives "svgz", and neither does.
    const std::size_t dot = segment.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view extension = segment.substr(dot + 1);
    return util::is_valid_utf8(extension) && util::ascii_lowercase(extension) == "svg";
}

// Either sign is enough. An SVG Content-Type wins over a path ending in ".png", and a path ending
// in ".svg" wins over a missing or different Content-Type.
bool takes_svg_branch(const DownloadedUrlImage& image) {
    if (image.mime_hint && original_mime_type_is_svg(*image.mime_hint)) return true;
    return url_path_is_svg(image.url);
}

util::Result<LoadedCanvasItem> import_downloaded(const storage::db::Library& library, UrlImportRequest& request,
                                                 const RenderState& render_state, const net::DownloadOptions& options,
                                                 std::stop_token stop) {
    ImportJobClock clock(request.placement.trace);
    // Started before the download, so the `decode` time recorded in either branch covers the
    // download as well as the parsing or decoding.
    const auto download_start = clock.now();
    auto image = download_remote_image(request.url, options);
    if (!image) return util::fail(image.error());
    const std::uint64_t downloaded = image->bytes.size();
    // `image->url` is the parsed request URL, so a redirect during the download does not change
    // the name the original is stored under.
    const std::string name = remote_image_source_name(image->url);

    if (takes_svg_branch(*image)) {
        // A copy, because the parser is handed its bytes by move while the store callback below
        // still needs `image->bytes` whole.
        auto shared_bytes = image->bytes;
        auto document = parse_svg_document(std::move(shared_bytes));
        if (!document) return util::fail(util::format("{}: {}", image->url.text, document.error()));
        clock.record(&ImportTrace::decode, download_start);
        // The callback captures `name` and `image` by reference, so it must run before this
        // function returns. Nothing is stored until the import step calls it, and a document that
        // failed to parse never gets that far.
        const OriginalSource source{[&] { return library.store_original_bytes(name, "svg", image->bytes); },
                                    downloaded, ImportKind::Url};
        return import_svg_document(library, request.placement, request.placement.request_id, std::move(*document),
                                   source, clock, std::move(stop));
    }
    // As for a file, nothing of the import needs more than the working tier.
    auto decoded = image_formats::decode_image_bytes_fitted(
        image->bytes, image->url.text, image->mime_hint, std::filesystem::path(image->url.text),
        storage::db::cache_tier_max_side(request.placement.canvas_image_max_side, 1));
    if (!decoded) return util::fail(decoded.error());
    clock.record(&ImportTrace::decode, download_start);
    // Copied out before `*decoded` is moved into the import call below: the store callback reads
    // it by reference during that call, when `decoded` may already be emptied.
    const std::string extension = decoded->extension;
    const OriginalSource source{[&] { return library.store_original_bytes(name, extension, image->bytes); },
                                downloaded, ImportKind::Url};
    // `stop` is not passed on here; only the SVG branch hands it to its import step.
    return import_decoded_image(library, request.placement, request.placement.request_id, std::move(*decoded),
                                source, render_state, clock);
}

}  // namespace

net::DownloadOptions image_download_options() {
    net::DownloadOptions options;
    options.subject = "image";
    // 64 MiB, that is 67,108,864 bytes. Settings not assigned here keep the defaults of
    // `net::DownloadOptions`.
    options.max_bytes = kRemoteImageByteLimit;
    return options;
}

std::string remote_image_source_name(const url::Url& parsed) {
    std::string_view segment = last_path_segment(parsed);
    // Only the last extension goes: "cat.final.jpg" becomes "cat.final". A segment such as ".png"
    // becomes empty and falls through to the host name, as does a path ending in a slash.
    if (const std::size_t dot = segment.rfind('.'); dot != std::string_view::npos) segment = segment.substr(0, dot);
    if (!segment.empty()) return std::string(segment);
    std::string host = parsed.host;
    // Dots become dashes, so the host "a.b.c" gives "a-b-c-image" and no part of it can be taken
    // for an extension.
    std::replace(host.begin(), host.end(), '.', '-');
    return host + "-image";
}

util::Result<DownloadedUrlImage> download_remote_image(std::string_view text, const net::DownloadOptions& options) {
    auto parsed = url::parse(text);
    if (!parsed) {
        // Matched by prefix, so whatever the parser adds after the fixed message does not matter.
        // Other parse errors keep their text behind "invalid image URL: ".
        if (parsed.error().starts_with(url::kUnsupportedSchemeMessage)) {
            return util::fail("only http and https image URLs are supported");
        }
        return util::fail(util::format("invalid image URL: {}", parsed.error()));
    }
    auto fetched = net::download(parsed->text, options);
    if (!fetched) return util::fail(fetched.error());
    // `*parsed` may be moved only now, since the download above reads `parsed->text`.
    return DownloadedUrlImage{std::move(*parsed), std::move(fetched->body), std::move(fetched->info.content_type)};
}

ImportResult import_url(const storage::db::Library& library, const UrlImportRequest& request,
                        const RenderState& render_state, const net::DownloadOptions& options, std::stop_token stop) {
    // The job works on its own copy because the clock and the import steps take the placement as
    // mutable. The caller's `request` stays whole for the failure result below.
    UrlImportRequest owned = request;
    // An exception inside the job comes back as a failed result through the second callback, so
    // thrown and returned errors both end in the same `Failed` path.
    auto item = guard_job([&] { return import_downloaded(library, owned, render_state, options, stop); },
                          [](std::string message) -> util::Result<LoadedCanvasItem> {
                              return util::fail(std::move(message));
                          });
    if (!item) return failure_result(ImportRequest{request}, std::move(item.error()));
    return {ImportResult::Loaded{std::move(*item)}};
}

}  // namespace jobs::import
