// A small HTTP server on 127.0.0.1 for download tests: Python's http.server in a child process, serving the
// routes the test gives it, on a free port it picks itself. It stops when the object goes (its standard input
// closes) and, whatever happens, after two minutes on its own.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace support {

struct HttpRoute {
    std::string path;  // matched against the request path with its query
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers{};
    std::optional<std::filesystem::path> body_file{};  // the body, read from a file the test wrote
    std::uint64_t pad_to = 0;          // zero bytes appended to the body until it is this long
    bool send_length = true;           // Content-Length header; without it the body ends when the connection does
    bool stall = false;                // sends a little of the body, then nothing more
    bool trickle = false;              // sends the body a byte at a time, four a second: never stalled, never done
};

class LoopbackHttpServer {
public:
    explicit LoopbackHttpServer(std::vector<HttpRoute> routes);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // "http://127.0.0.1:{port}" followed by `path`.
    std::string url(const std::string& path) const;
    int requests_seen() const;  // how many requests the server answered so far

private:
    pid_t pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
    int port_ = 0;
    std::filesystem::path log_;
};

}  // namespace support
