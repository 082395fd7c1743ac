// Blocking HTTP(S) downloads on libcurl: one easy handle per call, http and https only (for the first request and
// every redirect), TLS peer verification on, byte limits counted on the wire, connect/total/stall time-outs.
// Not for parsing URLs (see `url`). Any thread may call `download`; each call owns its handle for its whole life.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace net {

// Call once on the main thread before any worker thread starts; later calls do nothing. `download` calls it too,
// for programs that skip it.
void global_init();

struct DownloadOptions {
    // Names what is fetched in every message ("failed to download {subject}: …"), e.g. "image" or "model file".
    std::string subject = "file";
    // Body bytes allowed; a declared length above it is refused before the body is read, and a body without a
    // declared length is cut off one byte past it.
    std::uint64_t max_bytes = 64ull * 1024 * 1024;
    std::chrono::seconds connect_timeout{10};
    std::chrono::seconds total_timeout{45};  // zero: no limit on the whole transfer, only the stall limit
    // A transfer slower than this many bytes per second for `stall_time` is ended as stalled.
    long stall_bytes_per_second = 1;
    std::chrono::seconds stall_time{15};
    long max_redirects = 10;
    // Told the final response's declared body length, when it has one, before any of the body is read; an error
    // refuses the body and becomes the download's message as a sink's error does.
    std::function<util::Status(std::uint64_t)> declared_bytes_check;
};

// What the final response said. `content_type` is the header's value only when every byte is a tab or visible
// ASCII; anything else is no hint at all.
struct ResponseInfo {
    long status = 0;
    std::optional<std::string> content_type;
    std::string effective_url;  // after redirects
    std::uint64_t body_bytes = 0;
    // The final response's Content-Length when it declared one, so a caller can tell a short body from a whole one.
    std::optional<std::uint64_t> declared_bytes;
};

struct Download {
    ResponseInfo info;
    std::vector<std::uint8_t> body;
};

// Receives the body in pieces as it arrives; an error ends the transfer and becomes the download's message.
using BodySink = std::function<util::Status(std::span<const std::uint8_t>)>;

// Messages, with `{s}` the subject and `{limit}` the byte limit:
//   "failed to build HTTP client: {}"                 the easy handle or an option could not be set up
//   "failed to download {s}: {}"                      transport failure, refused protocol or redirect, status 400–599
//   "remote {s} is too large ({} bytes > {limit} byte limit)"   declared length above the limit
//   "failed to read downloaded {s}: {}"               failure after the body began (time-out, reset, sink error)
//   "remote {s} exceeded the {limit} byte download limit"       body longer than the limit
util::Result<ResponseInfo> download_to(std::string_view url, const DownloadOptions& options, const BodySink& sink);

// The whole body in memory.
util::Result<Download> download(std::string_view url, const DownloadOptions& options);

}  // namespace net
