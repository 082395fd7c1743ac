// The URL import job: an image URL pasted or dropped in is downloaded on an import thread within fixed size and
// time limits, then imported like a file (SVG kept as bytes, everything else decoded) and stored under a name
// taken from the URL.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/import_request.hpp"
#include "jobs/import_result.hpp"
#include "net/http_download.hpp"
#include "storage/db.hpp"
#include "net/url.hpp"
#include "util/result.hpp"

namespace platform::texture_queue {
class TextureQueue;
}

namespace jobs::import {

inline constexpr std::uint64_t kRemoteImageByteLimit = 64ull * 1024 * 1024;

struct DownloadedUrlImage {
    url::Url url;
    std::vector<std::uint8_t> bytes;
    std::optional<std::string> mime_hint;  // the Content-Type value, when it is plain ASCII
};

// The download settings of image imports: the byte limit, 10 s to connect, 45 s in all, a stalled body ends.
net::DownloadOptions image_download_options();

// The last path segment without its last extension, else the host with "." → "-" and "-image" appended.
std::string remote_image_source_name(const url::Url& parsed);

// Parses, checks the scheme and downloads. Messages: "invalid image URL: {}", "only http and https image URLs are
// supported", and the download messages of `net::download_to` with the subject "image".
util::Result<DownloadedUrlImage> download_remote_image(std::string_view text, const net::DownloadOptions& options);

// The worker's URL job: `Loaded` (kind Url, tier 1), or `Failed` labelled with the URL text (credentials left out).
// `stop` gives up the raster that checks an SVG download.
ImportResult import_url(const storage::db::Library& library, const UrlImportRequest& request,
                        const std::shared_ptr<platform::texture_queue::TextureQueue>& render_state,
                        const net::DownloadOptions& options = image_download_options(), std::stop_token stop = {});

}  // namespace jobs::import
